// base/shell.h - the program's spine: start-up settings, window, main loop.
//
// gOptions holds the start-up settings that the command line changes; the
// rest of this module (WinMain, the window procedure, the loop) is the order
// in which everything is set up, run and torn down.
#pragma once

#include "base/types.h"

struct sOptions {
  i32 width;                // full-screen mode width (-f)
  i32 height;               // full-screen mode height (-f)
  i32 depth;                // full-screen mode bits per pixel (-f)
  u8 fullScreen;            // -f sets 1, -w sets 0
  const char* title;        // window title and caption of the fatal box
  const char* sceneName;    // -s; stored only
  const char* dataSetName;  // -p; the pack "%s.dat" and its folder
  i32 tbuffer;              // above 0 asks for the two render-target textures
  u32 featureBits;          // sFeature bits; -c N stores N | FEATURE_GIVEN
  u32 featureMask;          // readers use featureBits & featureMask
  u8 monoConsole;           // -h: log to the monochrome console
};

extern sOptions gOptions;

void sRequestQuit();
