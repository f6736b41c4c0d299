// packwrite FOLDER PACK: packs every file below FOLDER into the pack file
// PACK, named by its path relative to FOLDER with '/' between folders, in
// name order. Entries are coded where that makes them smaller.
#include "tools/pack.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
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

  sPackWriter pack;
  for (const std::string& name : names) {
    std::ifstream in(folder / name, std::ios::binary);
    std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
      std::fprintf(stderr, "packwrite: cannot read %s\n", name.c_str());
      return 1;
    }
    if (data.size() > 0x7FFFFFF0 || !pack.Add(name.c_str(), data.data(), int(data.size()))) {
      std::fprintf(stderr, "packwrite: cannot add %s (name of 32 characters or more, too large, or pack full)\n",
                   name.c_str());
      return 1;
    }
  }
  if (!pack.Write(argv[2])) {
    std::fprintf(stderr, "packwrite: cannot write %s\n", argv[2]);
    return 1;
  }
  std::printf("packwrite: %d entries into %s\n", pack.Count(), argv[2]);
  return 0;
}
