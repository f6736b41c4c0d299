// A scratch data folder for tests whose engine loads textures: the engine
// reads "textures/%08x.jpg" / ".bmp" and writes "textures/cache.raw" and
// "textures/%08x.raw" relative to the current folder. Made once per test
// program, removed at its exit.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "images/bitmap.h"
#include "tools/imagewrite.h"

inline const std::string& sTestDataFolder()
{
  static const std::string* dir = [] {
    char pattern[] = "/tmp/show-data-XXXXXX";
    const std::string* made = new std::string(mkdtemp(pattern));
    std::filesystem::create_directory(*made + "/textures");
    static pid_t owner = getpid();   // death-test children exit through here too
    std::atexit([] {
      if (getpid() == owner)
        std::filesystem::remove_all(sTestDataFolder());
    });
    return made;
  }();
  return *dir;
}

// Into the data folder, with its texture cache and per-texture files gone.
inline void sTestEnterDataFolder()
{
  const std::string& dir = sTestDataFolder();
  if (chdir(dir.c_str()) != 0)
    std::abort();
  for (const auto& f : std::filesystem::directory_iterator(dir + "/textures"))
    if (f.path().extension() == ".raw")
      std::filesystem::remove(f.path());
}

// "textures/<id>.<ending>" in the data folder: a 24-bit BMP of an RGB888
// bitmap or an 8-bit one of an INDEX8 bitmap ("bmp"), a JPEG of an RGB888
// bitmap ("jpg"), or the alpha pair of an ARGB8888 bitmap ("bmp").
inline std::string sTestTexturePath(u32 id, const char* ending)
{
  char name[64];
  std::snprintf(name, sizeof name, "%s/textures/%08x.%s", sTestDataFolder().c_str(), id, ending);
  return name;
}

inline void sTestWriteTexture(u32 id, const sBitmap& picture, const char* ending = "bmp")
{
  std::string path = sTestTexturePath(id, ending);
  if (std::string(ending) == "jpg")
    sSaveBytes(path, sWriteJPEG(picture));
  else if (picture.kind == ARGB8888)
    sWriteAlphaPair(path, picture);
  else
    sSaveBytes(path, sWriteBMP(picture, sBMPOptions{picture.kind == INDEX8 ? 8 : 24}));
}

// A plain w x h RGB888 picture of one colour (0xRRGGBB).
inline void sTestWritePlainTexture(u32 id, i32 width, i32 height, u32 colour = 0x808080)
{
  sBitmap* b = sNewBitmap(RGB888, width, height);
  for (i32 y = 0; y < height; y++)
    for (i32 x = 0; x < width; x++) {
      u8* p = b->data + y * b->pitch + 3 * x;
      p[0] = u8(colour >> 16), p[1] = u8(colour >> 8), p[2] = u8(colour);
    }
  sTestWriteTexture(id, *b);
  delete b;
}
