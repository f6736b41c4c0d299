// scene/director.h - the director: the show's clock, its timeline and its
// visibility stream, and the editing tool that lives inside it.
//
// The show makes one sDirector with new, calls Init once, Play on the first
// frame and Update on every frame, and deletes it at the end. The director
// owns the show's scene, plays the song through the music library (gVok),
// takes the show's time in milliseconds from the song's clock, evaluates the
// scene's 16 tracks at that time and writes view 0's camera, the visible bits
// of object records 0-31, the objects that paths move, fade, post effect,
// line colour and 16 animation parameters into the engine's records. It
// records the visibility stream ("tulbrine.vis") and plays it back into the
// engine's visibility counters. The tool's panes, menu, list and timelines
// are drawn and driven from here too (scene/tool/).
#pragma once

#include "base/loadsave.h"
#include "base/log.h"
#include "base/math.h"
#include "engine/engine.h"
#include "scene/scene.h"

#include <string>

class sBitmap;
class sFont;

enum sDirectorMode : i32 {
  MODE_IDLE = 0,
  MODE_PLAY = 1,                 // "Start"
  MODE_SPLINE_PREVIEW = 2,
  MODE_EVENT_PREVIEW = 3,
  MODE_RECORD = 4,
  MODE_RENDER_VISIBILITY = 5,    // recording the visibility stream
  MODE_PLAY_VISIBILITY = 6,      // playing it back (the shipped show)
};

// --- The visibility stream ---------------------------------------------------

// A 16-bit code: kind in bits 12-15, value in bits 0-11.
typedef u16 sVisCode;

enum : u16 {
  VIS_KIND = 0xF000,
  VIS_VALUE = 0x0FFF,
  VIS_TIME_LOW = 0x1000,         // bits 0-11 of a stamp (ms)
  VIS_TIME_HIGH = 0x2000,        // bits 12-23 of the same stamp
  VIS_APPEAR = 0x3000,           // model index becomes visible
  VIS_DISAPPEAR = 0x4000,        // model index stops being visible
};

enum : i32 {
  VIS_STREAM_CODES = 2097152,
  VIS_FRAME_CODES = 1028,        // the most one recorded frame adds
  VIS_STEP_MS = 100,             // recording step
  VIS_APPEAR_AHEAD = 400,        // playback raises a counter this early
  VIS_DISAPPEAR_AHEAD = 100,     // and lowers it this early
  VIS_WARM_UP = 3,               // frames drawn before recording starts
};

#define VIS_FILE_NAME "tulbrine.vis"

// How a loose data set's stream is made again, for the messages over a
// stream that is missing or cannot be taken: 'Make it again with
// "build/bin/recordvis build/data/loose/tulbrine", ...', the recorder beside
// this program on the data set's folder, as typed in the folder the program
// was started in. Empty while a pack is open, which the recorder refuses.
std::string sVisRemakeAdvice();

// The commands those messages give (advice.cpp), as typed in the folder the
// program was started in: sShellPath is a path as one word of a shell
// command (quoted where the shell would split or expand it); sShellCommand
// runs program (a path) with arguments already in shell words, "./" before
// a bare name; sBesideCommand runs tool, the program of that name beside
// this one ("" when this program's path is unknown).
std::string sShellPath(const std::string& path);
std::string sShellCommand(const std::string& program, const std::string& arguments);
std::string sBesideCommand(const char* tool, const std::string& arguments);
// The repository this program was built from, absolute: the source folder
// the build recorded, wherever the build folder is, when it still holds
// scripts/play.sh; else the repository the program sits in (build/bin/show,
// three folders down) when that holds it; "" otherwise (a program moved
// away from both).
std::string sRepositoryRoot();

// --- Timelines -----------------------------------------------------------------

// One time axis of the tool: the event timeline or the spline timeline.
struct sTimeline {
  u8 shown;                      // always 1
  i32 time;                      // current time, ms, within 0 ... length
  i32 length;                    // ms
  i32 minorTick, majorTick;      // ms between small and tall ticks
  i32 viewStart, viewEnd;        // ms: the part of the axis shown
  i32 spare[2];
};

// --- Command and page ids (editid) ------------------------------------------------

// A page is 0xPP00; while open, page holds 0xPP000000; its commands are 0xPP0000NN.
enum : u32 {
  PAGE_EVENT_TIMING_OPEN = 0x4000000,

  ID_STOP = 0x4000003,
  ID_RENDER_VISIBILITY = 0x4000021,
  ID_PLAY_VISIBILITY = 0x4000022,
  ID_SAVE_VISIBILITY = 0x4000023,
  ID_LOAD_VISIBILITY = 0x4000024,
};

// --- Texts that the timeline can trigger ----------------------------------------

struct sTextLine {
  i32 unused[6];                 // read by nothing
  i32 slot;                      // entry of gTextSlots
  const char* text;              // first letter A or B; null for none
};

struct sTextSlot {
  const sTextLine* line;
  i32 start;                     // sGetTime at the trigger, ms
  i32 fade;                      // 500
  i32 duration;                  // ms
};

enum { TEXT_LINES = 32, TEXT_SLOTS = 5 };

extern const sTextLine gTextLines[TEXT_LINES];
extern sTextSlot gTextSlots[TEXT_SLOTS];

// value += sFixMul(target - value, t).
void sBlend(i32* value, i32 target, i32 t);
// The same for angles in 16-bit turns, the shorter way round; result in 0 ... 0x10000.
void sBlendAngle(i32* angle, i32 target, i32 t);
// Puts a text row into its slot; nothing for a row outside 0-31 or without text.
void sTriggerText(i32 row, i32 duration);

// --- The director -------------------------------------------------------------------

enum {
  TOOL_TEMPLATES = 52,
  TOOL_SPLINES = 256,
  TOOL_PATTERN_TIMES = 1536,     // sixteenths of patterns, 16 per pattern
  TOOL_SCROLL_PAGES = 5,
  ANIMATION_PARAMS = EVENT_ANIMATION_PARAMS,
};

class sDirector {
 public:
  const char* sceneFileName;     // stored, never read
  const char* songFileName;
  sScene* scene;                 // owned
  u8 musicReady;                 // the library was initialised and the song loaded
  sFont* font;                   // the tool's font

  // Tool panes.
  sBitmap *menuBitmap, *titleBitmap, *listBitmap, *timelineBitmap;
  i32 menuDirty, titleDirty, listDirty, timelineDirty;
  sRect menuRect, titleRect, listRect, timelineRect;
  sRect viewRect;                // view 0's viewport
  sBitmap *pointerBitmap, *logoBitmap;
  i32 overlayBuffer;
  i32 pointerOverlay;

  // The visibility stream.
  i32 recordedCounts[MAX_MODELS];  // pixel count when the model last appeared; 0 = not visible
  i32 warmUp;
  sVisCode visStream[VIS_STREAM_CODES];
  i32 visLength;
  i32 appearCursor, disappearCursor;
  i32 visPlayTime;               // T of the last playback step: a step back rewinds the cursors
  u8 recordingRaw;               // the stream is a recording not yet settled (SettleRecording)
  const char* saveRefusal;       // why Save Visibility keeps the file for this stream; null: it writes it

  i32 currentSpline;
  sDirectorMode mode;
  i32 modeStart;                 // song ms when the mode started (preview clocks)

  i32 seenRow;
  u8 fullScreenLayout;
  i32 splineClipboard;
  i32 rangeEnd;
  sEvent eventClipboard;
  i32 viewDragMode;
  u32 viewDragButtons;
  i32 viewDragA, viewDragB;
  i32 viewDragVector[3];
  i32 viewDragStartX, viewDragStartY;
  sMarker* viewDragKey;

  // The camera.
  i32 yaw, pitch, roll;          // 16-bit turns
  i32 zoom;                      // 16.16
  i32 orbitDistance;
  i32 zoomBlend;                 // FX_ZOOM value, 16.16
  i32 camPosition[3];            // 16.16
  sMatrix camMatrix;
  i32 shakeAmount, shakeRotX, shakeRotY, shakeRotZ;

  // Menu and list pane.
  i32 page, subPage, clickedId;
  i32 rowCount, scroll;
  i32* listScrollSave;           // TOOL_SCROLL_PAGES saved scroll offsets
  i32 maxScroll;
  u8 scrollDrag;
  i32 scrollDragStartY, scrollDragStart;
  i32 selectedRow;
  i32 editKind, editFirst, editEnd;
  void* editValue;
  i32 editMin, editMax, editCursor;

  // Timelines.
  sTimeline* activeTimeline;     // null on pages without one
  sTimeline eventTimeline, splineTimeline;
  i32 timelineDrag, timelineDragScale, timelineDragStart, timelineDragSpare;
  i32 timelineDragX, timelineDragY;

  i32 patternTimes[TOOL_PATTERN_TIMES];  // ms of every sixteenth of a pattern

  // Tool input, templates, keys and file browser.
  u8 showPatterns;
  i32 mouseX, mouseY, rawX, rawY;
  u32 lastButtons;
  i32 pressOwner;
  sEvent templates[TOOL_TEMPLATES];
  sMarker* keyCache[TOOL_SPLINES][SPLINE_MAX_KEYS];
  i32 keyCount[TOOL_SPLINES];
  char splineNames[TOOL_SPLINES][64];
  char folder[512];
  char fileName[256];
  char path[1024];
  sDirEntry* listing;            // owned
  i32 listingCount;

  i32 animationParams[ANIMATION_PARAMS];  // 16.16, read by the show

  // Events whose target lies outside its table are skipped with one log
  // line each: what was last refused, per track, and the refused focus.
  struct sRefusal {
    i32 kind, nr, frame, start;
  } refused[SCENE_TRACKS];
  i32 refusedFocus;

  sDirector();
  ~sDirector();
  sDirector(const sDirector&) = delete;
  sDirector& operator=(const sDirector&) = delete;

  // Called by the show.
  void Init(const char* sceneFile, const char* songFile);
  void Play();
  void Update();
  i32 GetTime();                 // song ms, never negative
  void HandleKey(u32 key);
  void CreatePanes();
  void Layout();

  // Inside the subsystem.
  void Evaluate(i32 t, bool fire);
  void SetTime(i32 ms);          // seeks the song
  void ResetEffects();
  // Runs a command; the low byte of the result is its row's new toggle state.
  u32 DoCommand(u32 id, u8 toggle);
  void DrawOverlay();

  // The tool (scene/tool/).
  u32 ReadMouse();
  void CollectKeys();
  void ToolStep();
  void DrawMenu();
  void ClickMenu(i32 x, i32 y);
  void SelectMenuItem(struct sMenuItem* row);
  void DrawList();
  void ClickList(i32 x, i32 y);
  void DragListScroll(i32 rawY, u32 buttons);
  void DrawTimeline();
  void PressTimeline(i32 x, u32 presses);
  void DragTimeline(i32 rawX, u32 buttons);
  sMarker* GetSelectedKey();
  void ClearSpline(i32 spline);
  void PasteSpline(i32 source, i32 target);
  void ReadFolder();
  void MakePath();
  void PressView(u32 presses);
  void DragView(i32 rawX, i32 rawY, u32 buttons);

  // The music library (musiccalls.cpp).
  void StartMusic(const char* songFile);
  void PlayMusic();
  void StopMusic();
  void SetVolume(i32 volume);

  // Evaluation (evaluate.cpp).
  void ApplyStartSpline(i32 track, i32* best, i32* cameraEnd);
  void ApplySpecialFx(i32 track);
  void ApplyFadeSpline(i32 track, i32 t, i32 cameraEnd);
  void TakeCameraPose(const sMarker& pose);
  void ApplyFocus();
  void Refuse(i32 track, const char* what, i32 value);
  bool HasPath(const sTrack& track) const;

  // The frame (director.cpp).
  void PlayStep(bool fire);
  void CameraToView();

  // The tool's parts (scene/tool/).
  void RedrawPanes();
  u8 ToolLayoutByte() const;
  void InsertKey(sMarker* key);
  void OrbitKeys(u32 id);
  void DoFileCommand(u32 id);
  void LoadSceneFile();
  u32 DoSplineCommand(u32 id, u8 toggle);
  u32 DoEventCommand(u32 id, u8 toggle);
  void ResetCamera();
  void SortEvents();
  const char* ListHeader(char* text, i32 size);
  i32 ListRows() const;
  void ListRow(i32 row, char* text, i32 size);
  void ArmValue(u32 id, i32 row, i32 column);
  void EnterListEntry(i32 row);
  sEvent* EventAt(i32 row) const;
  i32 TimelineX(i32 t, i32 width) const;
  void ShownView(i32* start, i32* end) const;
  void DrawMark(sBitmap* b, i32 x, i32 mid, bool highlight, u32 white);

  // The visibility stream (visibility.cpp).
  void StartRecording();
  void StartPlayback();
  void SaveVisibility();
  void LoadVisibility();
  void LoadShowVisibility();
  void DropStream();
  void StopModes();
  // Ends Render Visibility as Stop does, with a log line naming the command
  // or page row id; nothing in other modes.
  void StopRecordingFor(u32 id);
  // Ends Render Visibility or Play Visibility as Stop does, with a log line
  // naming the command or page row id, before it sets another mode; nothing
  // in other modes.
  void EndVisibilityModesFor(u32 id);
  const char* SettleRecording();
  void EndRecording();
  void RecordStep();
  void PlaybackStep();
  void RecordStamp(i32 t);
  void RecordCode(u32 code);
  void PlaybackPass(i32* cursor, i32 until, u32 kind, i32 change, i32 lowLine, i32 highLine);
  void ClearCounters();
};
