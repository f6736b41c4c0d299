// The tool's one command dispatcher, with the file, event and mode commands;
// the spline commands are in splinecommands.cpp. Also run by the director
// itself for the visibility commands at the first frame.
#include "scene/tool/tool.h"

#include "base/loadsave.h"
#include "base/shell.h"
#include "engine/engine.h"

u32 sDirector::DoCommand(u32 id, u8 toggle)
{
  switch (id & 0xFF000000) {
  case 0x1000000:
    DoFileCommand(id);
    return toggle;
  case 0x2000000:
  case 0x5000000:
    return DoSplineCommand(id, toggle);
  case 0x3000000:
  case 0x4000000:
    return DoEventCommand(id, toggle);
  default:
    // Page rows: opening or closing "Spline Overview" selects the current spline.
    if (id == PAGE_SPLINE_OVERVIEW)
      selectedRow = rangeEnd = currentSpline;
    return toggle;
  }
}

// The text of the menu row with this id, as the menu shows it.
static const char* sRowLabel(u32 id)
{
  for (const sMenuItem* row = gMenuItems; row->kind != MENU_END; row++)
    if (row->id == id)
      return row->label;
  return "";
}

// A recording is ended as Stop ends it, settled for Save: one left behind
// would keep drawing every model flat in its index colour.
void sDirector::StopRecordingFor(u32 id)
{
  if (mode != MODE_RENDER_VISIBILITY)
    return;
  StopModes();
  sLog("%s: the recording is stopped\n", sRowLabel(id));
}

// Called where a command or a page row is about to set another mode. Both
// visibility modes end first as Stop ends them: a recording as above, and a
// playback, whose culling would otherwise go on skipping every model whose
// counter stood at 0 while no step moves the counters any more.
void sDirector::EndVisibilityModesFor(u32 id)
{
  if (mode == MODE_PLAY_VISIBILITY) {
    StopModes();
    sLog("%s: Play Visibility is stopped, every model is drawn\n", sRowLabel(id));
    return;
  }
  StopRecordingFor(id);
}

void sDirector::ResetCamera()
{
  roll = 0;
  zoom = 0x10000;
  camMatrix.SetRotation(yaw, pitch, 0);
  ResetEffects();
}

sEvent* sDirector::EventAt(i32 row) const
{
  return row >= 0 && u32(row) < scene->eventCount ? scene->events[row] : nullptr;
}

// The scene's events back in time order after a retiming (equal times keep
// their order); the selection follows its events.
void sDirector::SortEvents()
{
  sEvent* first = EventAt(selectedRow);
  sEvent* last = EventAt(rangeEnd);
  sEvent** e = scene->events;
  for (u32 i = 1; i < scene->eventCount; i++) {
    sEvent* moving = e[i];
    u32 j = i;
    for (; j > 0 && e[j - 1]->time > moving->time; j--)
      e[j] = e[j - 1];
    e[j] = moving;
  }
  for (u32 i = 0; i < scene->eventCount; i++) {
    if (e[i] == first)
      selectedRow = i32(i);
    if (e[i] == last)
      rangeEnd = i32(i);
  }
}

u32 sDirector::DoEventCommand(u32 id, u8 toggle)
{
  sEvent* selected = EventAt(selectedRow);
  switch (id) {
  case ID_EVENT_PLAY: {
    bool preview = mode != MODE_EVENT_PREVIEW && selectedRow >= 0 && selectedRow < TOOL_TEMPLATES;
    if (preview)
      EndVisibilityModesFor(id);
    scene->ResetTracks();
    if (mode == MODE_EVENT_PREVIEW) {
      mode = MODE_IDLE;
      ResetEffects();
    } else if (preview) {
      mode = MODE_EVENT_PREVIEW;
      sEvent e = templates[selectedRow];
      e.time = 0;
      e.track = 0;
      scene->ApplyEvent(e);
      modeStart = GetTime();
    }
    break;
  }
  case ID_COPY_TEMPLATE:
    if (selectedRow >= 0 && selectedRow < TOOL_TEMPLATES)
      eventClipboard = templates[selectedRow];
    break;
  case ID_RESET_CAMERA_DEFINE:
  case ID_RESET_CAMERA_TIMING:
    ResetCamera();
    break;
  case ID_START:
    EndVisibilityModesFor(id);
    scene->ResetTracks();
    ResetEffects();
    mode = MODE_PLAY;
    SetTime(activeTimeline ? activeTimeline->time : 0);
    SetVolume(100);
    modeStart = GetTime();
    break;
  case ID_RECORD:
    EndVisibilityModesFor(id);
    mode = MODE_RECORD;
    SetTime(activeTimeline ? activeTimeline->time : 0);
    modeStart = GetTime();
    SetVolume(100);
    break;
  case ID_STOP:
    StopModes();
    break;
  case ID_INSERT_EVENT:
    if (activeTimeline) {
      sEvent* e = new sEvent(eventClipboard);
      e->time = activeTimeline->time;
      scene->AddEvent(e);
      timelineDirty = listDirty = 1;
    }
    break;
  case ID_DELETE_EVENT:
    if (activeTimeline && selected) {
      scene->RemEvent(selected);
      timelineDirty = listDirty = 1;
    }
    break;
  case ID_SET_EVENT_TIME:
    if (activeTimeline && selected) {
      selected->time = activeTimeline->time;
      SortEvents();
      timelineDirty = listDirty = 1;
    }
    break;
  case ID_RESET_TIME:
    if (activeTimeline) {
      activeTimeline->time = 0;
      timelineDirty = 1;
    }
    break;
  case ID_SHOW_PATTERNS:
    toggle = !toggle;
    showPatterns = toggle;
    timelineDirty = 1;
    break;
  case ID_COPY_EVENT:
    if (selected)
      eventClipboard = *selected;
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
    if (id >= ID_FILTER_12 && id <= ID_FILTER_15) {
      scene->FilterEvents(i32(id - ID_FILTER_12) + 12);
      CollectKeys();
      timelineDirty = listDirty = 1;
    }
    break;
  }
  return toggle;
}

// The file the user picked would end the program and lose the edits if it
// could not be read (the listing's "new file", a folder: sLoadFile logs
// it) or were malformed: it is refused with a log line and nothing changes.
void sDirector::LoadSceneFile()
{
  i32 size = 0;
  u8* data = sLoadFile(path, &size);
  if (!data)
    return;
  char reason[256];
  bool loaded = scene->Read(data, size, reason, sizeof reason);
  delete[] data;
  if (!loaded) {
    i32 n = sStrLen(reason);
    if (n > 0 && reason[n - 1] == '\n')
      reason[n - 1] = 0;
    sLog("Load %s Failed: %s\n", path, reason);
    return;
  }
  CollectKeys();
}

void sDirector::DoFileCommand(u32 id)
{
  switch (id) {
  case ID_EXIT:
    sRequestQuit();
    break;
  case ID_PARENT_FOLDER: {
    // The folder loses its last element and keeps the slash before it.
    i32 n = sStrLen(folder);
    if (n > 0 && folder[n - 1] == '/')
      n--;
    while (n > 0 && folder[n - 1] != '/')
      n--;
    folder[n] = 0;
    ReadFolder();
    listDirty = 1;
    break;
  }
  case ID_ROOT_FOLDER:
    sStrCopy(folder, "c:/", sizeof folder);
    ReadFolder();
    listDirty = 1;
    break;
  case ID_LOAD:
    MakePath();
    LoadSceneFile();
    break;
  case ID_SAVE:
    MakePath();
    // Logged after the save, so that a save that wrote nothing says so.
    if (scene->Save(path))
      sLog("save <%s>\n", path);
    else
      sLog("save <%s> failed: %s\n", path, sSaveFileError());
    ReadFolder();
    listDirty = 1;
    break;
  default:
    break;
  }
}
