// The director's life cycle and its frame: the mode clocks, the camera into
// view 0 with zoom and shake; the text tables and the blend helpers.
#include "scene/director.h"

#include <new>

#include "base/input.h"
#include "engine/engine.h"
#include "images/bitmap.h"
#include "images/font.h"

// --- Texts ---------------------------------------------------------------------

#define TEXT_ROW(slot, text) {{0, 0, 0, 0, 0, 0}, slot, text}

// The row number is the index sTriggerText takes. Rows 1 to 15 share slot 1, so each new message
// replaces the one before; rows 16 to 31 alternate between slots 3 and 4, so a heading and the
// name under it can stand together. Row 0 has no text and triggers nothing.
const sTextLine gTextLines[TEXT_LINES] = {
  TEXT_ROW(1, nullptr),
  TEXT_ROW(1, "Baudio buffer overflow"),
  TEXT_ROW(1, "Bsystem failure"),
  TEXT_ROW(1, "Bvideo buffer overflow"),
  TEXT_ROW(1, "Bneurological circuits offline"),
  TEXT_ROW(1, "Bcpu overload"),
  TEXT_ROW(1, "Bmotion control system returned"),
  TEXT_ROW(1, "Bincompatible data"),
  TEXT_ROW(1, "Breinitializing object detection"),
  TEXT_ROW(1, "Bmemory check retry cancelled"),
  TEXT_ROW(1, "Bwarning - backup device does not reply"),
  TEXT_ROW(1, "Bwarning - power supply not stable"),
  TEXT_ROW(1, "Bwarning - internal system check does not respond"),
  TEXT_ROW(1, "Bfield of view level critical"),
  TEXT_ROW(1, "Bvideo subsystem failure"),
  TEXT_ROW(1, "Bblah"),
  TEXT_ROW(3, "B  engine/effects/editor"),
  TEXT_ROW(4, "A the engine crew"),
  TEXT_ROW(3, "B  motion & modelling"),
  TEXT_ROW(4, "A the motion crew"),
  TEXT_ROW(3, "B  music"),
  TEXT_ROW(4, "A the music crew"),
  TEXT_ROW(3, "B  modelling & code"),
  TEXT_ROW(4, "A the modelling crew"),
  TEXT_ROW(3, "B  modelling"),
  TEXT_ROW(4, "A the model makers"),
  TEXT_ROW(3, "B  editor & motion"),
  TEXT_ROW(4, "A the tool crew"),
  TEXT_ROW(3, "B  musicsystem"),
  TEXT_ROW(4, "A the vok crew"),
  TEXT_ROW(3, "B  add. code"),
  TEXT_ROW(4, "A the show crew"),
};

sTextSlot gTextSlots[TEXT_SLOTS];

void sTriggerText(i32 row, i32 duration)
{
  if (row < 0 || row >= TEXT_LINES || !gTextLines[row].text)
    return;
  const sTextLine& line = gTextLines[row];
  // Overwrites the whole slot, so triggering a row again restarts its clock. The start comes from
  // sGetTime, not from the song's time.
  gTextSlots[line.slot] = {&line, i32(sGetTime()), 500, duration};
}

// --- Blending -------------------------------------------------------------------

void sBlend(i32* value, i32 target, i32 t)
{
  *value += sFixMul(target - *value, t);
}

// Moves the start by one full turn when it lies more than half a turn from the target, blends,
// then wraps the result back. From 0xF000 to 0x1000 with t 0x4000: c becomes -0x1000, d is -0x800,
// and the result is 0xF800. One turn is the most it corrects, so both angles must already lie
// within a single turn.
void sBlendAngle(i32* angle, i32 target, i32 t)
{
  i32 c = *angle;
  if (c > target + 0x8000)
    c -= 0x10000;
  if (c < target - 0x8000)
    c += 0x10000;
  i32 d = c + sFixMul(target - c, t);
  if (d < 0)
    d += 0x10000;
  else if (d > 0x10000)
    d -= 0x10000;
  *angle = d;
}

// --- Life cycle --------------------------------------------------------------------

static void sSetTimeline(sTimeline& t, i32 length, i32 minorTick, i32 majorTick, i32 viewEnd)
{
  t = {};
  t.shown = 1;
  t.length = length;
  t.minorTick = minorTick;
  t.majorTick = majorTick;
  t.viewStart = 0;
  t.viewEnd = viewEnd;
}

// Every owned pointer starts as null or allocated, so the destructor works even when Init was
// never called.
sDirector::sDirector()
{
  scene = new sScene;
  sceneFileName = songFileName = nullptr;
  musicReady = 0;
  font = nullptr;
  menuBitmap = titleBitmap = listBitmap = timelineBitmap = nullptr;
  pointerBitmap = logoBitmap = nullptr;
  pointerOverlay = 0;
  activeTimeline = nullptr;
  sSetTimeline(splineTimeline, 30000, 100, 1000, 6000);
  sSetTimeline(eventTimeline, 720000, 1000, 10000, 60000);
  for (sEvent& e : templates)
    e = sEvent();
  sSetMem(keyCount, 0, sizeof keyCount);
  currentSpline = 1;
  seenRow = 1;
  splineClipboard = -1;
  mode = MODE_IDLE;
  page = subPage = clickedId = -1;
  // Not among the fields the tool sets first, but read by its first step.
  selectedRow = rangeEnd = -1;
  mouseX = mouseY = 0;
  rawX = rawY = 0;
  lastButtons = 0;
  pressOwner = 0;
  scroll = rowCount = editKind = timelineDrag = 0;
  scrollDrag = showPatterns = 0;
  viewDragMode = 0;
  viewDragButtons = 0;
  listScrollSave = nullptr;
  sSetMem(patternTimes, 0, sizeof patternTimes);
  // Half a turn, the same yaw that goes into camMatrix below; the angles and the matrix have to
  // describe one pose.
  yaw = 0x8000;
  pitch = roll = 0;
  zoom = 0x10000;
  ResetEffects();
  orbitDistance = 0x4000000;
  camMatrix.SetRotation(0x8000, 0, 0);
  camPosition[0] = camPosition[1] = camPosition[2] = 0;
  sStrCopy(folder, "softexp", sizeof folder);
  sStrCopy(fileName, "splines.3d", sizeof fileName);
  listing = nullptr;
  listingCount = 0;
  fullScreenLayout = 0;
  visLength = appearCursor = disappearCursor = 0;
  visPlayTime = 0;
  recordingRaw = 0;
  saveRefusal = nullptr;
  for (sRefusal& r : refused)
    r = {-1, -1, -1, -1};
  refusedFocus = 0;
  // Comes last because the folder name and the empty listing must be set first.
  ReadFolder();
}

sDirector::~sDirector()
{
  delete scene;
  if (musicReady)
    StopMusic();
  delete menuBitmap;
  delete titleBitmap;
  delete listBitmap;
  delete timelineBitmap;
  delete pointerBitmap;
  delete logoBitmap;
  delete font;
  delete[] listing;
  delete[] listScrollSave;
}

// Keeps the two name pointers without copying the strings, so the caller's strings must outlive
// the director.
void sDirector::Init(const char* sceneFile, const char* songFile)
{
  sceneFileName = sceneFile;
  songFileName = songFile;
  StartMusic(songFile);
  font = new sFont;
  font->Load("fonts/quz_08.scl");
  // With nothrow a failed allocation gives null and reaches the message below; plain new would
  // throw before the test.
  listScrollSave = new (std::nothrow) i32[TOOL_SCROLL_PAGES];
  if (!listScrollSave)
    sFatal("oops, no memory for ListScrollSave!\n");
  sSetMem(listScrollSave, 0, TOOL_SCROLL_PAGES * sizeof(i32));
  scene->Load("softexp/tulbrine.3d");
  // The tool shows the loaded scene's keys from the start.
  CollectKeys();
}

// The stream must be loaded before the playback command runs. Without music the show still starts,
// only PlayMusic is skipped.
void sDirector::Play()
{
  if (musicReady)
    PlayMusic();
  activeTimeline = &eventTimeline;
  page = PAGE_EVENT_TIMING_OPEN;
  // "Load Visibility" as the show's start takes it: a stream it cannot
  // play ends the program.
  LoadShowVisibility();
  DoCommand(ID_PLAY_VISIBILITY, 0);
}

void sDirector::ResetEffects()
{
  shakeAmount = shakeRotX = shakeRotY = shakeRotZ = 0;
  zoomBlend = 0;
  sSetMem(animationParams, 0, sizeof animationParams);
}

// --- The frame ------------------------------------------------------------------------

// The song's time onto the active timeline, then the scene at that time.
void sDirector::PlayStep(bool fire)
{
  if (!activeTimeline)
    return;
  // During a drag the song's clock must not overwrite the time the user is setting.
  if (!timelineDrag)
    activeTimeline->time = GetTime();
  if (activeTimeline->time > activeTimeline->length)
    activeTimeline->time = activeTimeline->length;
  timelineDirty = 1;
  Evaluate(activeTimeline->time, fire);
}

// The mode step comes before CameraToView, so the view gets the pose of this frame and not of the
// last one.
void sDirector::Update()
{
  switch (mode) {
  case MODE_PLAY:
  case MODE_RECORD:
    PlayStep(true);
    break;
  case MODE_SPLINE_PREVIEW:
    if (activeTimeline) {
      i32 now = GetTime();
      // Adds only the time since the last frame. modeStart moves on even during a drag, so letting
      // go causes no jump: with modeStart 5000 and now 5040, time grows by 40.
      if (!timelineDrag)
        activeTimeline->time += now - modeStart;
      modeStart = now;
      if (activeTimeline->time > activeTimeline->length)
        activeTimeline->time = activeTimeline->length;
      timelineDirty = 1;
      Evaluate(activeTimeline->time, false);
    }
    break;
  case MODE_EVENT_PREVIEW:
    // Here modeStart stays fixed, so the difference is the time since the preview began.
    Evaluate(GetTime() - modeStart, false);
    break;
  case MODE_RENDER_VISIBILITY:
    RecordStep();
    break;
  case MODE_PLAY_VISIBILITY:
    PlaybackStep();
    break;
  default:
    break;
  }
  CameraToView();
  ToolStep();
}

// Two sines at neighbouring frequencies, so that the shake never repeats quickly.
static i32 sWobble(i32 t, i32 f1, i32 f2)
{
  return sSin(f1 * t) + sSin(f2 * t);
}

// Copies the director's pose afresh each frame and shakes only the view's copy, so offsets never
// add up from frame to frame.
void sDirector::CameraToView()
{
  sView& view = gViews[0];
  view.camMatrix = camMatrix;
  for (i32 i = 0; i < 3; i++)
    view.camPosition[i] = camPosition[i];
  // The view's zoom is the reciprocal of the camera's; FX_ZOOM pulls it to 1/256.
  i32 c = sFixMul(zoom - 256, 0x10000 - zoomBlend) + 256;
  // 2^32 / c is the 16.16 reciprocal and needs 64 bits: c 0x20000 gives 0x8000. The lower limit of
  // 256 also keeps zero and negative values out of the division, and its result, 0x1000000, is
  // what c = 256 gives.
  view.zoom = c < 256 ? 0x1000000 : i32((u64(1) << 32) / u64(c));

  if (!shakeAmount && !shakeRotX && !shakeRotY && !shakeRotZ)
    return;
  i32 t = GetTime();
  if (shakeAmount) {
    view.camPosition[0] += sWobble(t, 1200, 1100) * shakeAmount;
    view.camPosition[1] += sWobble(t, 1400, 1300) * shakeAmount;
    view.camPosition[2] += sWobble(t, 1600, 1500) * shakeAmount;
  }
  if (shakeRotX || shakeRotY || shakeRotZ) {
    sMatrix r;
    r.SetRotation(sFixMul(sWobble(t, 1200, 1100), shakeRotX), sFixMul(sWobble(t, 1400, 1300), shakeRotY),
                  sFixMul(sWobble(t, 1600, 1500), shakeRotZ));
    // Multiplies from camMatrix, which stays unshaken for the next frame.
    view.camMatrix.SetProduct(camMatrix, r);
  }
}
