// Shared helpers of the image tests: a scratch folder for fixture files made
// with the writers, small bitmaps, and the fatal path's box text.
#pragma once

#include "base/log.h"
#include "images/bitmap.h"
#include "tools/imagewrite.h"
#include "tests/fataltext.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

// The folder fixture files go into; made once per test program, removed at exit.
inline const std::string& ScratchDir()
{
  // Kept on the heap so that it outlives the exit handler that removes it.
  static const std::string* dir = [] {
    char pattern[] = "/tmp/images-test-XXXXXX";
    const std::string* made = new std::string(mkdtemp(pattern));
    static pid_t owner = getpid();   // death-test children exit through here too
    std::atexit([] {
      if (getpid() == owner)
        std::filesystem::remove_all(ScratchDir());
    });
    return made;
  }();
  return *dir;
}

inline std::string Scratch(const std::string& name)
{
  return ScratchDir() + "/" + name;
}

// Writes bytes as a scratch file and returns its full name.
inline std::string Fixture(const std::string& name, const std::vector<u8>& bytes)
{
  std::string path = Scratch(name);
  EXPECT_TRUE(sSaveBytes(path, bytes));
  return path;
}

typedef std::unique_ptr<sBitmap> BitmapPtr;

inline BitmapPtr MakeBitmap(u32 kind, i32 width, i32 height)
{
  return BitmapPtr(sNewBitmap(kind, width, height));
}

// A bitmap of the kind with every data byte (padding too) a function of its
// offset, so that shears and swaps show.
inline BitmapPtr PatternBitmap(u32 kind, i32 width, i32 height, u32 seed = 1)
{
  BitmapPtr b = MakeBitmap(kind, width, height);
  for (u32 i = 0; i < b->pitch * u32(height); i++)
    b->data[i] = u8(i * 37 + seed * 11 + (i >> 8));
  if (b->palette) {
    for (u32 i = 0; i < 256; i++)
      b->palette[i] = 0xFF000000 | ((i * 0x9E3779B1u + seed) & 0xFFFFFF);
  }
  return b;
}

// Pixel bytes of row y (without padding).
inline std::vector<u8> Row(const sBitmap& b, i32 y)
{
  const u8* p = b.data + size_t(y) * b.pitch;
  return std::vector<u8>(p, p + size_t(b.width) * sBytesPerPixel(b.kind));
}

