#include "base/shell.h"

#ifdef SHOW_VARIANT_POST
enum { DEFAULT_TBUFFER = 8 };   // show_post runs the post-production
#else
enum { DEFAULT_TBUFFER = 0 };
#endif

sOptions gOptions = {
  640, 480, 32, 1,
  "Loader", "models/full.wdo", "tulbrine",
  DEFAULT_TBUFFER, 0x7FFFFFFF, 0x7FFFFFFF, 0,
};

static bool gQuitRequest = false;

void sRequestQuit()
{
  gQuitRequest = true;
}
