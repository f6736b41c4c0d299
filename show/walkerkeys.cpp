// show's debug keys of walker 192: its next pose from the waypoint table, a
// swing of either tripod, target nudges, and row 0 logged in the table's own
// form. show_post builds the tuning keys in their place.
#include "show/walkers.h"

#if !SHOW_VARIANT_POST

#include "base/log.h"

i32 gDebugWaypoint;

void sShowKey(sKeyCode code)
{
  sWalker& w = gWalkers[FLOOR_WALKER_FIRST];
  // Modifiers, keypad and repeat bits go; a release matches nothing.
  switch (code & 0x8001FFFF) {
  case 'e': {
    const sWaypoint& row = gWaypoints[gDebugWaypoint];
    w.nextPose = {row.x, row.y, row.z, row.angleA, row.angleB};
    w.phase = 1;
    gDebugWaypoint = (gDebugWaypoint + 1) % 12;
    break;
  }
  case 'q':
    w.legs[0].progress = w.legs[3].progress = w.legs[4].progress = 0;
    break;
  case 'w':
    w.legs[1].progress = w.legs[2].progress = w.legs[5].progress = 0;
    break;
  case 'r':
    sLog("  { 0x%04x,0x%04x,0x%08x,0x%08x,0x%08x },\n", gDebugPose.angleA, gDebugPose.angleB, gDebugPose.x,
         gDebugPose.y, gDebugPose.z);
    break;
  case KEY_UP: w.target.z += w.size / 4; break;
  case KEY_DOWN: w.target.z += -(w.size / 4); break;
  case KEY_LEFT: w.target.x += w.size / 2; break;   // half a size, not a quarter
  case KEY_RIGHT: w.target.x += -(w.size / 4); break;
  default: break;
  }
}

#endif
