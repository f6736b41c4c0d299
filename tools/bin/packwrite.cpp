// packwrite FOLDER PACK: packs every file below FOLDER into the pack file
// PACK, named by its path relative to FOLDER with '/' between folders, in
// name order. Entries are coded where that makes them smaller.
#include "tools/pack.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
  if (argc != 3) {
    std::fprintf(stderr, "usage: packwrite FOLDER PACK\n");
    return 2;
  }
  fs::path folder = argv[1];
  std::error_code error;
  std::vector<std::string> names;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (it->is_regular_file())
      names.push_back(fs::relative(it->path(), folder).generic_string());
  if (error) {
    std::fprintf(stderr, "packwrite: cannot list %s: %s\n", argv[1], error.message().c_str());
    return 1;
  }
  std::sort(names.begin(), names.end());

  std::string why;
  if (!sPackFiles(folder.string(), names, argv[2], &why)) {
    std::fprintf(stderr, "packwrite: %s\n", why.c_str());
    return 1;
  }
  std::printf("packwrite: %zu entries into %s\n", names.size(), argv[2]);
  return 0;
}
