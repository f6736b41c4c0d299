// The show's hooks of director_run: they create the director, play it from
// the first frame, update it every frame, hand it the keys and, at the end,
// write how many frames ran since Play and the director's time at the last
// one into "director_run.txt". View 0 shows the tool's 3D overlay.
#include <cstdio>

#include "base/input.h"
#include "engine/engine.h"
#include "scene/director.h"

namespace {
sDirector* gDirector = nullptr;
bool gStartShow = true;
int gFramesSincePlay = -1;
i32 gLastTime = -1;
} // namespace

void sShowInit()
{
  sView& view = gViews[0];
  view.active = 1;
  view.clearEnable = 1;
  view.clearColor = 0xFF102030;
  gDirector = new sDirector;
  gDirector->Init("softexp/domecam.3d", "tulbrine.xm");
}

void sShowExit()
{
  if (FILE* f = std::fopen("director_run.txt", "w")) {
    std::fprintf(f, "frames %d time %d mode %d\n", gFramesSincePlay, gLastTime, gDirector->mode);
    std::fclose(f);
  }
  delete gDirector;
  gDirector = nullptr;
}

void sShowLoad()
{
  gDirector->CreatePanes();
}

void sShowDraw(i32 view)
{
  if (view == 0 && gDirector)
    gDirector->DrawOverlay();
}
void sRemapTextureId(u32&) {}

void sShowFrame()
{
  if (gStartShow) {
    gDirector->Play();
    gStartShow = false;
  }
  gDirector->Update();
  gFramesSincePlay++;
  gLastTime = gDirector->GetTime();
  while (sKeyCode key = sGetKey())
    gDirector->HandleKey(key);
}
