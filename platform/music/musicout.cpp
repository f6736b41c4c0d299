// The outputs: the SDL audio device, whose callback mixes the song and counts
// the frames it hands over, and the WAV file the stepped runs write.
#include "platform/music/music.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

enum : uint32_t { DEVICE_BUFFER_FRAMES = 1024 };

struct sDeviceState {
  SDL_AudioDeviceID id = 0;
  uint64_t handed = 0;                // frames mixed since the restart
  uint64_t callbackFrames = 0;        // frames handed before the latest callback
  uint64_t callbackCounter = 0;       // performance counter at that callback
  uint64_t bufferFrames = 0;          // frames the device takes at a time
  uint64_t reported = 0;              // the last answer of sDeviceFrames
};

sDeviceState gDevice;

// The frames handed before this buffer are taken as played now.
void SDLCALL sDeviceCallback(void*, Uint8* stream, int length)
{
  size_t frames = size_t(length) / 4;
  gDevice.callbackFrames = gDevice.handed;
  gDevice.callbackCounter = SDL_GetPerformanceCounter();
  gDevice.bufferFrames = frames;
  sMusicMix(reinterpret_cast<int16_t*>(stream), frames);
  gDevice.handed += frames;
}

// The WAV file is written through a buffer with the file's own calls, so that
// what reached the file is known exactly: its header is rewritten after
// every buffer, and a write that fails leaves the file with the whole frames
// it holds and a header that says so.
enum : uint32_t { WAV_HEADER_BYTES = 44, WAV_BUFFER_BYTES = 64 * 1024 };

struct sWavState {
  int fd = -1;
  char path[4096] = {};
  uint64_t dataBytes = 0;             // sound in the file, whole frames
  uint8_t buffer[WAV_BUFFER_BYTES];   // sound not yet in the file
  size_t buffered = 0;
  bool stopped = false;               // the file takes no more sound (failed or full)
};

sWavState gWav;

void sWavPut32(uint8_t* at, uint32_t v)
{
  at[0] = uint8_t(v);
  at[1] = uint8_t(v >> 8);
  at[2] = uint8_t(v >> 16);
  at[3] = uint8_t(v >> 24);
}

// Writes count bytes at offset; returns how many went, errno saying why not all.
size_t sWavPut(const uint8_t* bytes, size_t count, uint64_t offset)
{
  size_t done = 0;
  while (done < count) {
    ssize_t n = pwrite(gWav.fd, bytes + done, count - done, off_t(offset + done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      if (n == 0)
        errno = ENOSPC;
      break;
    }
    done += size_t(n);
  }
  return done;
}

// The header for the sound in the file; false (errno set) when it could not be written.
bool sWavHeader()
{
  uint8_t h[WAV_HEADER_BYTES] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                 16, 0, 0, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                 4, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
  sWavPut32(h + 4, uint32_t(36 + gWav.dataBytes));
  sWavPut32(h + 24, MUSIC_RATE);
  sWavPut32(h + 28, MUSIC_RATE * 4);
  sWavPut32(h + 40, uint32_t(gWav.dataBytes));
  return sWavPut(h, sizeof h, 0) == sizeof h;
}

// The file takes no more sound: it keeps the whole frames it holds and its
// header says so; the loss is said once, with the system's reason.
void sWavStop(int error)
{
  gWav.stopped = true;
  gWav.buffered = 0;
  gWav.dataBytes &= ~uint64_t(3);
  if (ftruncate(gWav.fd, off_t(WAV_HEADER_BYTES + gWav.dataBytes)) == 0)
    sWavHeader();
  sMusicSoundLost("music: could not write \"%s\": %s; it holds the first %.2f s of the sound\n", gWav.path,
                  std::strerror(error), double(gWav.dataBytes) / (MUSIC_RATE * 4));
}

// The buffer into the file, then the header for it.
void sWavFlush()
{
  if (gWav.stopped || !gWav.buffered)
    return;
  size_t put = sWavPut(gWav.buffer, gWav.buffered, WAV_HEADER_BYTES + gWav.dataBytes);
  int error = errno;
  gWav.dataBytes += put;
  if (put < gWav.buffered) {
    sWavStop(error);
    return;
  }
  gWav.buffered = 0;
  if (!sWavHeader())
    sWavStop(errno);
}

// Completes the header when the program ends or the library is unloaded
// without vokExit.
struct sWavCloser {
  ~sWavCloser() { sWavClose(); }
};

sWavCloser gWavCloser;

} // namespace

bool sDeviceOpen()
{
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    sMusicLog("music: no audio device (%s); the clock follows the program's clock\n", SDL_GetError());
    return false;
  }
  SDL_AudioSpec want = {};
  want.freq = MUSIC_RATE;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = DEVICE_BUFFER_FRAMES;
  want.callback = sDeviceCallback;
  SDL_AudioSpec have = {};
  gDevice = sDeviceState();
  gDevice.id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!gDevice.id) {
    sMusicLog("music: no audio device (%s); the clock follows the program's clock\n", SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  gDevice.bufferFrames = have.samples;
  sMusicLog("music: playing through the %s audio driver\n", SDL_GetCurrentAudioDriver());
  return true;
}

void sDeviceClose()
{
  if (!gDevice.id)
    return;
  SDL_CloseAudioDevice(gDevice.id);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  gDevice = sDeviceState();
}

void sDevicePause(bool paused)
{
  if (gDevice.id)
    SDL_PauseAudioDevice(gDevice.id, paused ? 1 : 0);
}

void sDeviceLock()
{
  if (gDevice.id)
    SDL_LockAudioDevice(gDevice.id);
}

void sDeviceUnlock()
{
  if (gDevice.id)
    SDL_UnlockAudioDevice(gDevice.id);
}

void sDeviceRestart()
{
  gDevice.handed = 0;
  gDevice.callbackFrames = 0;
  gDevice.callbackCounter = SDL_GetPerformanceCounter();
  gDevice.reported = 0;
}

// Between callbacks the position moves on with the real clock, but never past
// the frames handed over and never back.
uint64_t sDeviceFrames()
{
  uint64_t elapsed = SDL_GetPerformanceCounter() - gDevice.callbackCounter;
  double frames = double(elapsed) * MUSIC_RATE / double(SDL_GetPerformanceFrequency());
  uint64_t estimate = gDevice.callbackFrames + uint64_t(frames);
  if (estimate > gDevice.callbackFrames + gDevice.bufferFrames)
    estimate = gDevice.callbackFrames + gDevice.bufferFrames;
  if (estimate < gDevice.reported)
    estimate = gDevice.reported;
  gDevice.reported = estimate;
  return estimate;
}

bool sWavOpen(const char* path)
{
  sWavClose();
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  int error = errno;
  gWav.fd = fd;
  if (fd >= 0 && !sWavHeader()) {
    // A file that cannot hold even the header is not left behind.
    error = errno;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
      unlink(path);
    close(fd);
    fd = -1;
  }
  if (fd < 0) {
    gWav.fd = -1;
    sMusicSoundLost("music: could not write \"%s\": %s; playing in silence\n", path, std::strerror(error));
    return false;
  }
  std::snprintf(gWav.path, sizeof gWav.path, "%s", path);
  gWav.dataBytes = 0;
  gWav.buffered = 0;
  gWav.stopped = false;
  sMusicLog("music: writing the sound to \"%s\"\n", path);
  return true;
}

bool sWavIsOpen()
{
  return gWav.fd >= 0;
}

void sWavWrite(const int16_t* frames, size_t count)
{
  if (gWav.fd < 0 || gWav.stopped)
    return;
  // The header's sizes are 32-bit: the file ends a little short of 4 GB.
  if (gWav.dataBytes + gWav.buffered + count * 4 > 0xFFFFFFFFull - 36) {
    sWavFlush();
    if (!gWav.stopped) {
      gWav.stopped = true;
      sMusicSoundLost("music: the sound file is full; the rest is not written\n");
    }
    return;
  }
  for (size_t i = 0; i < count * 2; i++) {
    if (gWav.buffered == WAV_BUFFER_BYTES) {
      sWavFlush();
      if (gWav.stopped)
        return;
    }
    gWav.buffer[gWav.buffered++] = uint8_t(frames[i]);
    gWav.buffer[gWav.buffered++] = uint8_t(uint16_t(frames[i]) >> 8);
  }
}

void sWavClose()
{
  if (gWav.fd < 0)
    return;
  sWavFlush();
  if (close(gWav.fd) != 0 && !gWav.stopped)
    sMusicSoundLost("music: could not write \"%s\": %s\n", gWav.path, std::strerror(errno));
  gWav.fd = -1;
  gWav.stopped = false;
  gWav.buffered = 0;
  gWav.dataBytes = 0;
}
