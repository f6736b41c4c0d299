// The outputs: the SDL audio device, whose callback mixes the song and counts
// the frames it hands over, and the WAV file the stepped runs write.
#include "platform/music/music.h"

#include <SDL.h>

#include <cstdio>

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

struct sWavState {
  FILE* file = nullptr;
  uint64_t dataBytes = 0;
  bool full = false;
};

sWavState gWav;

void sWavPut32(uint8_t* at, uint32_t v)
{
  at[0] = uint8_t(v);
  at[1] = uint8_t(v >> 8);
  at[2] = uint8_t(v >> 16);
  at[3] = uint8_t(v >> 24);
}

bool sWavHeader(FILE* f, uint32_t dataBytes)
{
  uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                   16, 0, 0, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                   4, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
  sWavPut32(h + 4, 36 + dataBytes);
  sWavPut32(h + 24, MUSIC_RATE);
  sWavPut32(h + 28, MUSIC_RATE * 4);
  sWavPut32(h + 40, dataBytes);
  return std::fwrite(h, 1, sizeof h, f) == sizeof h;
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
  FILE* f = std::fopen(path, "wb");
  if (!f || !sWavHeader(f, 0)) {
    sMusicLog("music: could not write \"%s\"; playing in silence\n", path);
    if (f)
      std::fclose(f);
    return false;
  }
  gWav.file = f;
  sMusicLog("music: writing the sound to \"%s\"\n", path);
  return true;
}

bool sWavIsOpen()
{
  return gWav.file != nullptr;
}

void sWavWrite(const int16_t* frames, size_t count)
{
  if (!gWav.file || gWav.full)
    return;
  // The header's sizes are 32-bit: the file ends a little short of 4 GB.
  if (gWav.dataBytes + count * 4 > 0xFFFFFFFFull - 36) {
    gWav.full = true;
    sMusicLog("music: the sound file is full; the rest is not written\n");
    return;
  }
  uint8_t bytes[4];
  for (size_t i = 0; i < count * 2; i++) {
    bytes[0] = uint8_t(frames[i]);
    bytes[1] = uint8_t(uint16_t(frames[i]) >> 8);
    std::fwrite(bytes, 1, 2, gWav.file);
  }
  gWav.dataBytes += count * 4;
}

void sWavClose()
{
  if (!gWav.file)
    return;
  if (std::fseek(gWav.file, 0, SEEK_SET) == 0)
    sWavHeader(gWav.file, uint32_t(gWav.dataBytes));
  std::fclose(gWav.file);
  gWav = sWavState();
}
