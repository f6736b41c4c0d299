// tests/pngread.h - reads the PNG frames that headless runs dump, for the
// whole-program tests.
#pragma once

#include <png.h>

#include <cstdint>
#include <filesystem>
#include <vector>

struct sPicture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;   // 0xAARRGGBB
  uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// Empty (width 0) when the file cannot be read.
inline sPicture ReadPng(const std::filesystem::path& path)
{
  sPicture p;
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str()))
    return p;
  image.format = PNG_FORMAT_BGRA;   // little-endian words 0xAARRGGBB
  p.width = int(image.width);
  p.height = int(image.height);
  p.pixels.resize(size_t(p.width) * size_t(p.height));
  if (!png_image_finish_read(&image, nullptr, p.pixels.data(), 0, nullptr))
    p.pixels.clear();
  return p;
}
