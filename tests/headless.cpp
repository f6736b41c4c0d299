// Every test program runs headless and never waits on a person, also when it
// is started by hand: no window, no sound device. A test that wants another
// setting sets the variable itself before the platform first reads it.
#include <cstdlib>

static const bool gHeadless = [] {
  setenv("PLATFORM_DISPLAY", "headless", 0);
  setenv("PLATFORM_AUDIO", "none", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  return true;
}();
