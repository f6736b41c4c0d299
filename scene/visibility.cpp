// The visibility stream: recorded in 100 ms steps from the engine's counts of
// each model's pixels, saved to and loaded from "tulbrine.vis", and played
// back into the engine's counters ahead of time (400 ms before a model
// appears, 100 ms before it disappears), so that the engine skips models that
// are not in view.
//
// The stream is a sequence of records: a time pair (low and high 12 bits of a
// stamp in ms), then one or more appear or disappear codes of model indices.
// The file is outside input: it is checked whole when it is loaded, and
// playback checks every code again for the streams recorded in memory.
//
// A recording ends settled (sSettleRecording): when it is stopped, has
// played through the timeline, or is saved, loaded over or played, the
// stream in memory becomes the one Save Visibility writes, so that Play
// Visibility shows what the saved file shows.
#include "scene/director.h"

#include "engine/engine.h"
#include "platform/system/files.h"
#include "scene/visstream.h"

#include <new>

void sDirector::ClearCounters()
{
  sSetMem(recordedCounts, 0, sizeof recordedCounts);
  sSetMem(gEngine.visibilityCounts, 0, sizeof gEngine.visibilityCounts);
}

// --- The commands ------------------------------------------------------------

// Recording counts what the engine draws, so it draws every model: started
// while a stream plays back, culling by counters that recording clears would
// hide every model and record an empty stream. The software path draws the
// faces textured, shaded and blended over their index colours, so its read
// back names no model or the wrong one: there nothing is recorded, and the
// tool goes on as it was, with the stream in memory kept for Save.
void sDirector::StartRecording()
{
  if (gSoftwareRendering) {
    sLog("Render Visibility: recording needs the 3D device's drawing; the software path cannot draw every model "
         "in its index colour, so nothing is recorded and the stream is kept\n");
    return;
  }
  gEngine.visibilityRender = 1;
  gEngine.visibilityCull = 0;
  fullScreenLayout = ToolLayoutByte();
  Layout();
  if (activeTimeline) {
    activeTimeline->time = 0;
    timelineDirty = 1;
  }
  mode = MODE_RENDER_VISIBILITY;
  visLength = 0;
  recordingRaw = 1;
  saveRefusal = nullptr;
  ClearCounters();
  warmUp = VIS_WARM_UP;
}

void sDirector::StartPlayback()
{
  if (visLength == 0)
    return;
  if (!activeTimeline) {
    sLog("Play Visibility: no timeline on this page\n");
    return;
  }
  EndRecording();
  gEngine.visibilityRender = 0;
  gEngine.visibilityCull = 1;
  fullScreenLayout = ToolLayoutByte();
  Layout();
  activeTimeline->time = 0;
  // From its start as the show plays it: the mask up to the first event is
  // a fresh start's, not the one the timeline was left with.
  sRestartTimeline(*scene);
  ResetEffects();
  SetTime(0);
  SetVolume(100);
  modeStart = GetTime();
  mode = MODE_PLAY_VISIBILITY;
  appearCursor = disappearCursor = 0;
  visPlayTime = 0;
  ClearCounters();
}

void sDirector::StopModes()
{
  SetVolume(0);
  mode = MODE_IDLE;
  gEngine.visibilityRender = 0;
  gEngine.visibilityCull = 0;
  timelineDirty = 1;
  EndRecording();
}

// The recording in memory, when it is not settled yet, becomes the stream
// Save writes (the clock-placed models' codes replaced by their spans). One
// that cannot be settled stays as recorded, and Save refuses it: null, or
// why.
const char* sDirector::SettleRecording()
{
  if (!recordingRaw)
    return nullptr;
  recordingRaw = 0;
  if (visLength == 0)
    return nullptr;
  std::vector<u16> settled;
  const char* why =
      sSettleRecording(std::vector<u16>(visStream, visStream + visLength), *scene, eventTimeline.length, &settled);
  if (why) {
    saveRefusal = why;
    return why;
  }
  std::copy(settled.begin(), settled.end(), visStream);
  visLength = i32(settled.size());
  appearCursor = disappearCursor = 0;
  return nullptr;
}

void sDirector::EndRecording()
{
  if (const char* why = SettleRecording())
    sLog("Render Visibility: the recording stays as it was recorded: %s; Save Visibility keeps %s\n", why,
         VIS_FILE_NAME);
}

static const char kCutRecording[] = "an engine load (a resize or a restore) cut the recording";

// Every engine load drops the stream. A recording that one cuts cannot go
// on: the load also ends the engine's drawing in index colours, so what the
// recording appends from then on would be disappear codes of models whose
// appear codes are gone, or appear codes of the counts the frame before the
// load gathered, with nothing after them. At any frame of the recording
// (inside the warm-up too) it stays cut until a new recording or a load.
void sDirector::DropStream()
{
  if (mode == MODE_RENDER_VISIBILITY && saveRefusal != kCutRecording) {
    saveRefusal = kCutRecording;
    sLog("Render Visibility: an engine load (a resize or a restore) cut the recording at %d ms; Save Visibility "
         "keeps %s until Render Visibility records again\n",
         activeTimeline ? activeTimeline->time : 0, VIS_FILE_NAME);
  }
  // Other refusals were of the stream dropped here.
  if (saveRefusal != kCutRecording)
    saveRefusal = nullptr;
  recordingRaw = 0;
  visLength = appearCursor = disappearCursor = 0;
}

// The tool's Save Visibility writes the stream in memory: a loaded one as
// it is, a recording settled (one still running is stopped first, since it
// would append to a stream that settling has finished). A save logs what
// it wrote, or why it wrote nothing, keeping the file: an empty
// stream (nothing recorded yet, or dropped by an engine load; the show
// cannot start from an empty file), a recording an engine load cut, whose
// models would be hidden where they are in view, one that settles to no
// codes, and one whose stamps go back.
void sDirector::SaveVisibility()
{
  SettleRecording();
  StopRecordingFor(ID_SAVE_VISIBILITY);
  if (saveRefusal) {
    sLog("save <%s> failed: %s, the file is kept%s\n", VIS_FILE_NAME, saveRefusal,
         saveRefusal == kCutRecording ? "; run Render Visibility again and save when it has played through" : "");
    return;
  }
  if (visLength == 0) {
    sLog("save <%s> failed: the stream is empty (nothing recorded), the file is kept\n", VIS_FILE_NAME);
    return;
  }
  std::vector<u16> stream(visStream, visStream + visLength);
  if (const char* why = sVisStreamFault(stream)) {
    sLog("save <%s> failed: %s, the file is kept\n", VIS_FILE_NAME, why);
    return;
  }
  std::vector<u8> bytes = sVisStreamBytes(stream);
  if (sSaveFile(VIS_FILE_NAME, bytes.data(), i32(bytes.size())))
    sLog("save <%s>\n", VIS_FILE_NAME);
  else
    sLog("save <%s> failed: %s\n", VIS_FILE_NAME, sSaveFileError());
}

// Reads "tulbrine.vis" into codes (room for VIS_STREAM_CODES) and checks it
// whole: the number of codes, or -1 with why holding what is wrong, naming
// the file. An empty stream is refused too: it would play nothing, and the
// show would stand still on its first picture.
static i32 sReadStream(sVisCode* codes, char* why, i32 size)
{
  const i32 room = VIS_STREAM_CODES * i32(sizeof(sVisCode));
  i32 bytes = 0;
  if (!sLoadFile(VIS_FILE_NAME, &bytes, codes, room)) {
    sFormat(why, size, "could not load the visibility stream %s", VIS_FILE_NAME);
    return -1;
  }
  if (bytes < 0 || bytes > room) {
    sFormat(why, size, "visibility stream %s is too large (%d bytes, at most %d)", VIS_FILE_NAME, bytes, room);
    return -1;
  }
  if (bytes & 1) {
    sFormat(why, size, "visibility stream %s has an odd size (%d bytes)", VIS_FILE_NAME, bytes);
    return -1;
  }
  i32 at = 0;
  char detail[96] = "the stream is empty";
  if (bytes == 0 || !sVisStreamIsWhole(codes, bytes / 2, &at, detail, sizeof detail)) {
    sFormat(why, size, "visibility stream %s is damaged at byte %d: %s", VIS_FILE_NAME, 2 * at, detail);
    return -1;
  }
  return bytes / 2;
}

std::string sVisRemakeAdvice()
{
  char folder[4096];
  if (sPackfileEntries() > 0 || !sFileGetCurrentFolder(folder, sizeof folder))
    return "";
  std::string command = sBesideCommand("recordvis", sShellPath(folder));
  if (command.empty())
    return "";
  return "Make it again with \"" + command + "\", which records it from the data set's timeline.";
}

// Why a stream is refused, and for a loose data set how to record it again.
static std::string sStreamRefusal(const char* why)
{
  std::string advice = sVisRemakeAdvice();
  return std::string(why) + (advice.empty() ? "" : ". " + advice) + "\n";
}

// The show cannot play without its stream, so at the start a stream that
// cannot be taken ends the program, before the show plays rather than at
// the code playback would stop at.
void sDirector::LoadShowVisibility()
{
  char why[192];
  i32 length = sReadStream(visStream, why, sizeof why);
  if (length < 0)
    sFatalExit(sStreamRefusal(why).c_str());
  visLength = length;
  appearCursor = disappearCursor = 0;
  recordingRaw = 0;
  saveRefusal = nullptr;
}

// The tool's "Load Visibility": a stream that cannot be taken is refused
// with a log line (saying how to record it again), and the stream in
// memory stays as it was. A stream taken while Render Visibility runs ends
// the recording, which would append to it from a time its stamps have passed.
void sDirector::LoadVisibility()
{
  sVisCode* codes = new (std::nothrow) sVisCode[VIS_STREAM_CODES];
  if (!codes) {
    sLog("Load Visibility refused: no memory for the visibility stream %s\n", VIS_FILE_NAME);
    return;
  }
  char why[192];
  i32 length = sReadStream(codes, why, sizeof why);
  if (length < 0) {
    sLogText(("Load Visibility refused: " + sStreamRefusal(why)).c_str());
  } else {
    sCopyMem(visStream, codes, length * i32(sizeof(sVisCode)));
    visLength = length;
    appearCursor = disappearCursor = 0;
    recordingRaw = 0;   // the recording is replaced, not settled
    saveRefusal = nullptr;
    if (mode == MODE_RENDER_VISIBILITY) {
      StopModes();
      sLog("Load Visibility: the recording is stopped; the stream is %s's\n", VIS_FILE_NAME);
    }
  }
  delete[] codes;
}

// --- Recording -------------------------------------------------------------------

void sDirector::RecordCode(u32 code)
{
  visStream[visLength++] = sVisCode(code);
}

void sDirector::RecordStamp(i32 t)
{
  RecordCode(VIS_TIME_LOW | (t & VIS_VALUE));
  RecordCode(VIS_TIME_HIGH | ((t >> 12) & VIS_VALUE));
}

// The counts read here are those the engine gathered while drawing the last
// frame, which showed the scene at T - 100. The first step whose T passes
// the timeline's length reads the picture of its end: the recording has
// played through and stops there, settled (later steps would count times
// the show never plays, into a stream already settled).
void sDirector::RecordStep()
{
  if (!activeTimeline)
    return;
  i32& t = activeTimeline->time;
  Evaluate(t, true);
  i32* counts = gEngine.visibilityCounts;
  if (warmUp > 0) {
    warmUp--;
    sSetMem(counts, 0, sizeof gEngine.visibilityCounts);
    return;
  }
  if (visLength + VIS_FRAME_CODES > VIS_STREAM_CODES)
    sAssert(3121, "director");

  bool stamped = false;
  for (i32 i = 0; i < MAX_MODELS; i++) {
    if (recordedCounts[i] == 0 && counts[i] != 0) {
      if (!stamped)
        RecordStamp(t);
      stamped = true;
      RecordCode(VIS_APPEAR + i);
      recordedCounts[i] = counts[i];
    }
  }
  bool end = t > activeTimeline->length;
  t += VIS_STEP_MS;
  stamped = false;
  for (i32 i = 0; i < MAX_MODELS; i++) {
    if (recordedCounts[i] != 0 && counts[i] == 0) {
      if (!stamped)
        RecordStamp(t);
      stamped = true;
      RecordCode(VIS_DISAPPEAR + i);
      recordedCounts[i] = 0;
    }
  }
  sSetMem(counts, 0, sizeof gEngine.visibilityCounts);
  timelineDirty = 1;
  if (!end)
    return;
  t = activeTimeline->length;
  StopModes();
  sLog("Render Visibility: the recording has played through the timeline (%d ms) and is stopped%s\n", t,
       saveRefusal ? "" : "; Save Visibility saves it");
}

// --- Playback ----------------------------------------------------------------------

// Takes every record stamped until (ms) or earlier: codes of kind change
// the counter of their model by change, the other kind is passed over.
void sDirector::PlaybackPass(i32* cursor, i32 until, u32 kind, i32 change, i32 lowLine, i32 highLine)
{
  i32 c = *cursor;
  while (c < visLength) {
    if ((visStream[c] & VIS_KIND) != VIS_TIME_LOW)
      sAssert(lowLine, "director");
    if (c + 1 >= visLength || (visStream[c + 1] & VIS_KIND) != VIS_TIME_HIGH)
      sAssert(highLine, "director");
    i32 stamp = (visStream[c + 1] & VIS_VALUE) << 12 | (visStream[c] & VIS_VALUE);
    if (until < stamp)
      break;
    for (c += 2; c < visLength && visStream[c] >= VIS_APPEAR; c++) {
      u32 code = visStream[c];
      u32 model = code & VIS_VALUE;
      if ((code & VIS_KIND) > VIS_DISAPPEAR || model >= MAX_MODELS)
        sFatal("error in visibility at %d, code %04x", c, code);
      if ((code & VIS_KIND) == kind)
        gEngine.visibilityCounts[model] += change;
    }
  }
  *cursor = c;
}

void sDirector::PlaybackStep()
{
  PlayStep(true);
  if (!activeTimeline)
    return;
  i32 t = activeTimeline->time;
  // The cursors only move forward; a step back in time (a seek, a timeline
  // drag) counts the stream again from its start, so that the models of the
  // new time are drawn.
  if (t < visPlayTime) {
    appearCursor = disappearCursor = 0;
    sSetMem(gEngine.visibilityCounts, 0, sizeof gEngine.visibilityCounts);
  }
  visPlayTime = t;
  PlaybackPass(&appearCursor, t + VIS_APPEAR_AHEAD, VIS_APPEAR, 1, 3184, 3185);
  PlaybackPass(&disappearCursor, t + VIS_DISAPPEAR_AHEAD, VIS_DISAPPEAR, -1, 3211, 3212);
}
