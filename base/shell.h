// base/shell.h - the program's spine: start-up settings, window, main loop.
//
// gOptions holds the start-up settings that the command line changes; the
// rest of this module (WinMain, the window procedure, the loop) is the order
// in which everything is set up, run and torn down. One frame (the show's
// step, then sPresent) runs in every loop turn that finds no message waiting
// while the application is active and the device ready.
#pragma once

#include "base/types.h"
#include "platform/system/shell.h"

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
  u8 editor;                // -e: the editing tool's panes stay shown
};

extern sOptions gOptions;

extern sWinHandle gMainWindow;   // the one window
extern sWinHandle gInstance;
extern bool gActive;             // active and not minimised: frames run only then

enum { OPTION_WORD_SIZE = 256 };   // the buffers of -p and -s, terminator included

// The program entry: start-up, the message loop, shutdown; the exit code.
i32 WinMain(sWinHandle instance, sWinHandle previous, const char* commandLine, i32 showCommand);
sWinResult sWindowProc(sWinHandle window, u32 message, sWinWParam wParam, sWinLParam lParam);
void sParseCommandLine(const char* commandLine);
// The "Command line error at <...>" the parse logged (without the line end),
// empty when the command line was good.
const char* sCommandLineError();
// Blanks and tabs, then decimal digits (32-bit, wrapping); false without
// moving the cursor when no digit follows.
bool sParseNumber(const char** cursor, i32* value);
void sRequestQuit();
// The show's frame hook (defined by the show): the loop calls it once per
// frame, before sPresent.
void sShowFrame();
void sSetScreenSaverRunning();
void sClearScreenSaverRunning();

// WinMain's three stages, for tests. sStartUp is false when no window could
// be made (WinMain then returns 1); sLoopTurn runs one turn of the message
// loop and is false once it took WM_QUIT; sShutDown returns the exit code.
bool sStartUp(sWinHandle instance, const char* commandLine);
bool sLoopTurn();
i32 sShutDown();

// For tests: gOptions, the word buffers and the shell's flags back to start.
void sResetShell();
