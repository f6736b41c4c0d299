// The show's hooks: the engine's life cycle calls sShowInit, sShowExit and
// sShowLoad (load.cpp), the engine's view rendering sShowDraw and the main
// loop sShowFrame. The director writes the visible bits of object records
// 0-31; the frame hook reads some of them as the switches of the effects.
#include "base/input.h"
#include "base/shell.h"
#include "engine/engine.h"
#include "scene/director.h"
#include "show/hooks.h"
#include "show/procedural.h"
#include "show/rig.h"
#include "show/swarm.h"
#include "show/walkers.h"
#include "show/water.h"

#include <initializer_list>

sDirector* gDirector;
u8 gStartShow = 1;

// Object records the hooks read as switches or write themselves.
enum {
  OBJ_RIG_SWITCH = 4,
  OBJ_WATER1_SWITCH = 8,
  OBJ_MORPH_SWITCH = 13,
  OBJ_WATER0_SWITCH = 15,
  OBJ_TERRAIN = 16,              // also the switch of the swarm and walkers 0-191
  OBJ_CLOUDS0_SWITCH = 18,
  OBJ_CLOUDS1_SWITCH = 19,
  OBJ_FLOOR_WALKERS_SWITCH = 20,
  OBJ_TERRAIN_LIGHT = 85,
  OBJ_MORPH = 86,
};

static bool sVisible(i32 record)
{
  return (gObjects[record].flags & OBJ_VISIBLE) != 0;
}

static void sSetFlags(i32 first, i32 last, u32 flags)
{
  for (i32 i = first; i <= last; i++)
    gObjects[i].flags = flags;
}

static void sPlaceAtOrigin(sObject& o, u32 flags)
{
  o.flags = flags;
  o.viewMask = 1;
  o.position[0] = o.position[1] = o.position[2] = 0;
  o.rotation.SetIdentity();
}

void sShowInit()
{
  for (i32 v = 0; v < 2; v++) {
    sView& view = gViews[v];
    view.camMatrix.SetIdentity();
    view.camPosition[0] = view.camPosition[1] = 0;
    view.camPosition[2] = 0xD000000;
    view.active = 1;
    view.clearColor &= 0xFF000000;
    view.fogEnable = 0;
    view.fogStart = 0x1000000;
    view.fogEnd = 0x10000000;
    view.fogColor = (view.fogColor & 0xFF000000) | 0xBEBEFF;
  }
  gViews[1].clearEnable = 0;   // view 1 draws over view 0
  for (i32 i = 0; i < 16; i++)
    sPlaceAtOrigin(gObjects[i], OBJ_VISIBLE);
  for (i32 i : {11, 12}) {
    gObjects[i].SetPlacement(PLACE_CAMERA);
    gObjects[i].position[1] -= 0x20000000;
  }
  sPlaceAtOrigin(gObjects[16], OBJ_VISIBLE);
  sPlaceAtOrigin(gObjects[17], OBJ_VISIBLE | (PLACE_CAMERA << OBJ_PLACEMENT_SHIFT));
  sCheckDataSet();
  gDirector = new sDirector;
  gDirector->Init("softexp/domecam.3d", "tulbrine.xm");
}

void sShowExit()
{
  sFreeShowModels();
  delete gDirector;   // stops the music
  gDirector = nullptr;
}

// --- The frame ---------------------------------------------------------------

static void sLightTerrain()
{
  sObject& light = gObjects[OBJ_TERRAIN_LIGHT];
  if (!sVisible(OBJ_TERRAIN)) {
    light.flags = 0;
    return;
  }
  light.flags = OBJ_VISIBLE;
  light.lightType = 2;
  light.lightColor[0] = light.lightColor[1] = light.lightColor[2] = 0xC0;
  light.lightColor[3] = 0xFF;
  light.lightRange = 28;
  light.position[0] = 0;
  light.position[1] = 0x3000000;
  light.position[2] = 0;
  gEngine.ComputeObjectMatrix(&light, &gViews[0]);
}

// show takes the walker debug keys, show_post the tuning keys in their place.
static void sHandleKeys()
{
  while (sKeyCode key = sGetKey()) {
    gDirector->HandleKey(key);
#ifdef SHOW_VARIANT_POST
    sTuneParticlesKey(key);
#else
    sShowKey(key);
#endif
  }
}

// The effects that the director's visible bits switch on, in frame order.
static void sMoveEffects()
{
  sLightTerrain();
  if (sVisible(OBJ_TERRAIN)) {
    sMoveSwarm();
    sMoveWalkers(0, 192, gDirector->GetTime());
  } else {
    sSetFlags(256, 447, 0);
    sSetFlags(512, 703, 0);
  }
  if (sVisible(OBJ_WATER0_SWITCH))
    sMoveWater(0);
  if (sVisible(OBJ_WATER1_SWITCH))
    sMoveWater(1);
  if (sVisible(OBJ_FLOOR_WALKERS_SWITCH)) {
    sMoveWalkers(192, 4, gDirector->GetTime());
  } else {
    sSetFlags(448, 451, 0);
    sSetFlags(704, 707, 0);
    sSetFlags(73, 76, gObjects[OBJ_FLOOR_WALKERS_SWITCH].flags);
  }
  sSetFlags(32, 43, gObjects[OBJ_CLOUDS0_SWITCH].flags);
  sSetFlags(88, 99, gObjects[OBJ_CLOUDS1_SWITCH].flags);
  sSetFlags(44, 72, gObjects[OBJ_RIG_SWITCH].flags);
  if (sVisible(OBJ_RIG_SWITCH))
    sAnimateCrane();
  // Each scroll places both cloud groups.
  if (sVisible(OBJ_CLOUDS0_SWITCH))
    sScrollQuadClouds();
  if (sVisible(OBJ_CLOUDS1_SWITCH))
    sScrollQuadClouds();
}

// Record 86 shows the morph frame that animation parameter 13 picks: 1.0 is
// frame 119 at weight 0.
static void sAnimateMorph()
{
  sObject& o = gObjects[OBJ_MORPH];
  o.flags = gObjects[OBJ_MORPH_SWITCH].flags;
  o.animMode = ANIM_FRAME | 1;
  o.animTime = u32(gDirector->animationParams[13]) * 119u;
}

void sShowFrame()
{
  if (gStartShow) {
    gDirector->Play();
    gStartShow = 0;
  }
  gDirector->Update();
  gViews[1].x0 = gViews[0].x0;
  gViews[1].y0 = gViews[0].y0;
  gViews[1].x1 = gViews[0].x1;
  gViews[1].y1 = gViews[0].y1;
  sHandleKeys();
  sMoveEffects();
  sAnimateMorph();
}

// --- Drawing -----------------------------------------------------------------

void sDrawNothing() {}

// View 0 carries the tool's 3D overlay and the effects; view 1 draws
// nothing of its own.
void sShowDraw(i32 view)
{
  if (view == 1) {
    sDrawNothing();
    return;
  }
  if (view != 0)
    return;
  if (gDirector)
    gDirector->DrawOverlay();
  if (sVisible(OBJ_TERRAIN))
    sDrawWalkers(0, 192, gDirector->GetTime());
  if (sVisible(OBJ_WATER0_SWITCH))
    sDrawWater(0);
  if (sVisible(OBJ_WATER1_SWITCH))
    sDrawWater(1);
  if (sVisible(OBJ_FLOOR_WALKERS_SWITCH))
    sDrawWalkers(192, 4, gDirector->GetTime());
}
