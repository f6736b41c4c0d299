// The PLATFORM_SOFTWARE setting: the program draws with its own software
// rasteriser, and the device only stands by.
#include <cstdlib>
#include <cstring>

#include "platform/device/d3d.h"

bool sD3DSoftwareRequested()
{
  static const bool requested = [] {
    const char* env = std::getenv("PLATFORM_SOFTWARE");
    return env && std::strcmp(env, "1") == 0;
  }();
  return requested;
}
