// The show's hooks as the shell tests define them: they write the order in
// which the shell's calls reach the engine and the show into a trace.
//
// The hooks note their own calls; between two notes the trace also takes what
// the engine and the presenter did, read from their state:
//   I sShowInit (the end of sEngine::Init)   L sShowLoad (inside sEngine::Load)
//   X sShowExit (the start of sEngine::Exit) F sShowFrame
//   K a key the frame hook handed to the key handler
//   V sShowDraw (a view drawn)                D a frame presented
//   R the engine released: the texture each load registers is gone (Exit
//     keeps its texture count, only sEngine::Release clears it)
// Every definition of show/hooks.cpp is here, so that object is not linked.
#include "shell_fixture.h"

namespace {

enum : u32 { LOAD_TEXTURE = 0x5EED };

std::string gTrace;
u32 gPresentsSeen = 0;
i32 gTexturesSeen = 0;

void sLook()
{
  for (; gPresentsSeen < sDDPresents(); gPresentsSeen++)
    gTrace += 'D';
  if (gTexturesSeen > 0 && gEngine.textureCount == 0)
    gTrace += 'R';
  gTexturesSeen = gEngine.textureCount;
}

void sNote(char letter)
{
  sLook();
  gTrace += letter;
}

} // namespace

void sShowInit() { sNote('I'); }
void sShowExit() { sNote('X'); }
void sShowDraw(i32) { sNote('V'); }
void sRemapTextureId(u32&) {}

void sShowLoad()
{
  sNote('L');
  gEngine.AddTexture(LOAD_TEXTURE, 0);
  sLook();
}

void sShowFrame()
{
  sNote('F');
  while (sKeyCode key = sGetKey()) {
    sNote('K');
    if (key == 27)   // Escape quits, as with the director's key handler
      sRequestQuit();
  }
}

void sResetShowTrace()
{
  gTrace.clear();
  gPresentsSeen = sDDPresents();
  gTexturesSeen = gEngine.textureCount;
}

std::string sShowTrace()
{
  sLook();
  return gTrace;
}
