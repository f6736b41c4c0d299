// tools/dataset/files.cpp - writing the data set's loose files.
#include "tools/dataset/dataset.h"

#include "tools/imagewrite.h"

#include <cstdio>
#include <filesystem>

// Creates the parent folders, then writes the file; a failure sets failed, which later successes
// don't clear, and keeps the name out of names, which the packing reads.
void sDataSetFiles::Put(const std::string& name, const std::vector<u8>& bytes)
{
  std::filesystem::path path = PathOf(name);
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  if (error || !sSaveBytes(path.string(), bytes)) {
    std::fprintf(stderr, "makedata: cannot write %s\n", path.string().c_str());
    failed = true;
    return;
  }
  names.push_back(name);
}
