// The PLATFORM_SOFTWARE setting: the program draws with its own software
// rasteriser, and the device only stands by.
#include "platform/device/d3d.h"
#include "platform/system/settings.h"

bool sD3DSoftwareRequested()
{
  static const bool requested = [] {
    static const char* const kWords[] = {"0", "1"};
    return sSettingChoice("PLATFORM_SOFTWARE", kWords, 2, 0, "the 3D device draws") == 1;
  }();
  return requested;
}
