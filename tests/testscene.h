// The camera and point light of the small drawing test scene, shared by the
// whole-program frame scene (tests/frame_run) and the engine's software-path
// test, so that both look at their models the same way.
#pragma once

#include "engine/engine.h"

// View 0 looks down onto the scene from behind and above: the rows of its
// matrix are the camera's x, y and z axes in the world.
inline void sPlaceTestCamera(u32 clearColour)
{
  sView& v = gViews[0];
  v.active = 1;
  v.clearColor = clearColour;
  i32 c = i32(0.939693 * 65536), s = i32(0.342020 * 65536);
  v.camMatrix.SetIdentity();
  v.camMatrix.m[1][1] = c;
  v.camMatrix.m[1][2] = s;
  v.camMatrix.m[2][1] = -s;
  v.camMatrix.m[2][2] = c;
  v.camPosition[0] = 0;
  v.camPosition[1] = 320 << 16;
  v.camPosition[2] = -(900 << 16);
}

// The first light object: a visible point light above the models, to the
// right and in front of them.
inline sObject& sPlaceTestLight()
{
  sObject& light = gObjects[FIRST_LIGHT_OBJECT];
  light.Reset();
  light.flags |= OBJ_VISIBLE;
  light.lightType = 0;
  light.lightRange = 23;
  light.position[0] = 260 << 16;
  light.position[1] = 160 << 16;
  light.position[2] = -(200 << 16);
  return light;
}
