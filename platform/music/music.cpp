// The music library's twelve operations, its clock and its ordinal table.
#include "platform/music/music.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

enum sMusicOutput {
  MUSIC_OUT_CLOCK,                    // no sound; the clock follows the program's clock
  MUSIC_OUT_WAV,                      // as MUSIC_OUT_CLOCK, the mix written to a file
  MUSIC_OUT_DEVICE,                   // the SDL audio device; the clock is its position
};

struct sMusicState {
  bool initialised = false;
  void* client = nullptr;
  sWinHandle window = nullptr;
  sMusicOutput output = MUSIC_OUT_CLOCK;
  bool playing = false;
  int32_t volume = 100;               // percent; read by the device's callback
  int64_t baseTicks = 0;              // song time when playback last (re)started
  uint32_t baseMs = 0;                // the program's clock at that moment
  uint64_t rendered = 0;              // MUSIC_OUT_WAV: frames written since then
  int64_t heldTicks = 0;              // song time while not playing
};

sMusicState gMusic;

enum : uint32_t { MIX_CHUNK_FRAMES = 4096 };
int16_t gMixBuffer[MIX_CHUNK_FRAMES * 2];

// Until the program lends its services: the real clock and stderr.
uint32_t sFallbackMilliseconds()
{
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint32_t(int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}

bool sFallbackIsStepped()
{
  return false;
}

void sFallbackLog(const char* text)
{
  std::fputs(text, stderr);
}

// A path as given.
bool sFallbackStartPath(const char* path, char* buffer, int32_t size)
{
  return std::snprintf(buffer, size_t(size), "%s", path) < size;
}

// Only said in the log.
void sFallbackSoundLost(const char* line)
{
  sFallbackLog(line);
}

const sVokHost gFallbackHost = {sFallbackMilliseconds, sFallbackIsStepped, sFallbackLog, sFallbackStartPath,
                                sFallbackSoundLost};
sVokHost gHost = gFallbackHost;

void sMusicAttach(const sVokHost* host)
{
  gHost = gFallbackHost;
  if (host && host->milliseconds)
    gHost.milliseconds = host->milliseconds;
  if (host && host->isStepped)
    gHost.isStepped = host->isStepped;
  if (host && host->log)
    gHost.log = host->log;
  if (host && host->startPath)
    gHost.startPath = host->startPath;
  if (host && host->soundLost)
    gHost.soundLost = host->soundLost;
}

// Milliseconds to ticks, rounded up so that a time read back in whole
// milliseconds (truncating) gives the same milliseconds.
int64_t sMsToTicks(uint64_t ms)
{
  return int64_t((ms * MUSIC_TICKS + 999) / 1000);
}

int64_t sSecondsToTicks(double seconds)
{
  return int64_t(std::ceil(seconds * MUSIC_TICKS - 1e-6));
}

int32_t sClampTicks(int64_t ticks)
{
  if (ticks > INT32_MAX)
    return INT32_MAX;
  return ticks < INT32_MIN ? INT32_MIN : int32_t(ticks);
}

uint32_t sElapsedMs()
{
  return sMusicMilliseconds() - gMusic.baseMs;
}

// MUSIC_OUT_WAV: writes the mix up to the program's current time.
void sMusicCatchUp()
{
  if (gMusic.output != MUSIC_OUT_WAV || !gMusic.playing)
    return;
  uint64_t target = uint64_t(sElapsedMs()) * (MUSIC_RATE / 100) / 10;
  while (gMusic.rendered < target) {
    uint64_t n = target - gMusic.rendered;
    if (n > MIX_CHUNK_FRAMES)
      n = MIX_CHUNK_FRAMES;
    sMusicMix(gMixBuffer, size_t(n));
    sWavWrite(gMixBuffer, size_t(n));
    gMusic.rendered += n;
  }
}

int64_t sMusicNow()
{
  if (!gMusic.playing)
    return gMusic.heldTicks;
  if (gMusic.output == MUSIC_OUT_DEVICE) {
    sDeviceLock();
    uint64_t frames = sDeviceFrames();
    sDeviceUnlock();
    return gMusic.baseTicks + int64_t(frames * MUSIC_TICKS / MUSIC_RATE);
  }
  sMusicCatchUp();
  return gMusic.baseTicks + sMsToTicks(sElapsedMs());
}

// Playback (re)starts at ticks from now on.
void sMusicRebase(int64_t ticks)
{
  gMusic.baseTicks = ticks;
  gMusic.baseMs = sMusicMilliseconds();
  gMusic.rendered = 0;
  sDeviceRestart();
}

void sMusicChooseOutput()
{
  const char* setting = std::getenv("PLATFORM_AUDIO");
  if (!setting || !*setting)
    setting = "sdl";
  gMusic.output = MUSIC_OUT_CLOCK;
  if (std::strncmp(setting, "wav:", 4) == 0 && setting[4]) {
    // The program has changed into its data set's folder by now: a relative
    // path names a file in the folder it was started in.
    char path[4096];
    if (!gHost.startPath(setting + 4, path, sizeof path)) {
      sMusicSoundLost("music: the WAV path is too long (%zu characters); playing in silence\n",
                      std::strlen(setting + 4));
    } else if (sWavOpen(path)) {
      gMusic.output = MUSIC_OUT_WAV;
    }
  } else if (std::strcmp(setting, "none") == 0) {
    sMusicLog("music: PLATFORM_AUDIO=none, playing in silence\n");
  } else if (std::strcmp(setting, "sdl") != 0) {
    sMusicLog("music: PLATFORM_AUDIO=%s is not sdl, none or wav:PATH; playing in silence\n", setting);
  } else if (sMusicIsStepped()) {
    sMusicLog("music: the clock is stepped, so no audio device (PLATFORM_AUDIO=wav:PATH writes the sound)\n");
  } else if (sDeviceOpen()) {
    gMusic.output = MUSIC_OUT_DEVICE;
  }
}

// --- The operations ----------------------------------------------------------

void vokSetClient(void* client)
{
  gMusic.client = client;
}

int32_t vokInit(sWinHandle window, void* client)
{
  gMusic.window = window;
  gMusic.client = client;
  if (gMusic.initialised)
    return 0;
  gMusic.initialised = true;
  gMusic.playing = false;
  gMusic.volume = 100;
  gMusic.heldTicks = 0;
  sMusicChooseOutput();
  return 0;
}

// mode: how the original library was to hold the song; one way here.
void vokLoadSong(const char* fileName, int32_t)
{
  sMusicCatchUp();
  sDeviceLock();
  sSongLoad(fileName);
  sDeviceUnlock();
}

void vokPlay()
{
  if (gMusic.playing)
    return;
  sDeviceLock();
  sMusicRebase(gMusic.heldTicks);
  gMusic.playing = true;
  sDeviceUnlock();
  if (gMusic.output == MUSIC_OUT_DEVICE)
    sDevicePause(false);
}

void vokSetVar(const char* name, int32_t value)
{
  if (!name || std::strcmp(name, "__vokcvol") != 0)
    return;
  sMusicCatchUp();
  sDeviceLock();
  gMusic.volume = value < 0 ? 0 : value > 100 ? 100 : value;
  sDeviceUnlock();
}

int32_t vokGetTime()
{
  return sClampTicks(sMusicNow());
}

int32_t vokPositionToTime(int32_t order, int32_t row, int32_t)
{
  double seconds = sSongPositionSeconds(order, row);
  return sClampTicks(sSecondsToTicks(seconds));
}

int32_t vokTimeToPosition(int32_t time)
{
  uint32_t position = sSongPositionAt(double(time) / MUSIC_TICKS);
  return int32_t(position);
}

void vokSetPosition(int32_t order, int32_t row)
{
  sMusicCatchUp();
  sDeviceLock();
  int64_t ticks = sSecondsToTicks(sSongSeek(order, row));
  sMusicRebase(ticks);
  gMusic.heldTicks = ticks;
  sDeviceUnlock();
}

void vokStop()
{
  if (!gMusic.playing)
    return;
  gMusic.heldTicks = sMusicNow();
  gMusic.playing = false;
  if (gMusic.output == MUSIC_OUT_DEVICE)
    sDevicePause(true);
}

void vokFreeSong()
{
  sMusicCatchUp();
  sDeviceLock();
  sSongFree();
  sDeviceUnlock();
}

void vokExit()
{
  vokStop();
  sDeviceClose();
  sWavClose();
  sSongFree();
  gMusic = sMusicState();
}

template <typename T>
sVokEntry sEntry(uint32_t ordinal, const char* name, T* proc)
{
  return {ordinal, name, reinterpret_cast<sVokProc>(proc)};
}

const sVokEntry gEntries[VOK_ORD_COUNT] = {
  {0, nullptr, nullptr},
  sEntry(VOK_ORD_SET_CLIENT, "vokSetClient", vokSetClient),
  sEntry(VOK_ORD_EXIT, "vokExit", vokExit),
  sEntry(VOK_ORD_INIT, "vokInit", vokInit),
  {4, nullptr, nullptr},
  sEntry(VOK_ORD_LOAD_SONG, "vokLoadSong", vokLoadSong),
  {6, nullptr, nullptr},
  sEntry(VOK_ORD_STOP, "vokStop", vokStop),
  sEntry(VOK_ORD_PLAY, "vokPlay", vokPlay),
  sEntry(VOK_ORD_FREE_SONG, "vokFreeSong", vokFreeSong),
  {10, nullptr, nullptr},
  {11, nullptr, nullptr},
  sEntry(VOK_ORD_GET_TIME, "vokGetTime", vokGetTime),
  sEntry(VOK_ORD_SET_POSITION, "vokSetPosition", vokSetPosition),
  {14, nullptr, nullptr},
  sEntry(VOK_ORD_POSITION_TO_TIME, "vokPositionToTime", vokPositionToTime),
  sEntry(VOK_ORD_TIME_TO_POSITION, "vokTimeToPosition", vokTimeToPosition),
  {17, nullptr, nullptr},
  sEntry(VOK_ORD_SET_VAR, "vokSetVar", vokSetVar),
};

} // namespace

extern "C" __attribute__((visibility("default"))) const sVokLibrary vokOrdinalTable = {
  VOK_ORD_COUNT, gEntries, sMusicAttach,
};

uint32_t sMusicMilliseconds()
{
  return gHost.milliseconds();
}

bool sMusicIsStepped()
{
  return gHost.isStepped();
}

// A printf-style line handed to one of the host's services.
static void sMusicSay(void (*say)(const char* line), const char* format, va_list args)
{
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  say(text);
}

void sMusicSoundLost(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  sMusicSay(gHost.soundLost, format, args);
  va_end(args);
}

void sMusicLog(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  sMusicSay(gHost.log, format, args);
  va_end(args);
}

void sMusicMix(int16_t* frames, size_t count)
{
  size_t n = sSongRender(frames, count);
  std::memset(frames + n * 2, 0, (count - n) * 4);
  if (gMusic.volume == 100)
    return;
  for (size_t i = 0; i < n * 2; i++)
    frames[i] = int16_t(frames[i] * gMusic.volume / 100);
}
