// The tool's one command dispatcher: every command id of the menu, also run
// by the director itself for the visibility commands at the first frame.
#include "scene/director.h"

u32 sDirector::DoCommand(u32 id, u8 toggle)
{
  switch (id) {
  case ID_STOP:
    StopModes();
    break;
  case ID_RENDER_VISIBILITY:
    StartRecording();
    break;
  case ID_PLAY_VISIBILITY:
    StartPlayback();
    break;
  case ID_SAVE_VISIBILITY:
    SaveVisibility();
    break;
  case ID_LOAD_VISIBILITY:
    LoadVisibility();
    break;
  default:
    break;
  }
  return toggle;
}
