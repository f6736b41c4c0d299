// platform/music/music.h - inside the music library "tulbrine.so".
//
// The library plays one song with libopenmpt and sends the mix to one of
// three outputs: the SDL audio device, a WAV file, or nowhere. Its clock is
// the song's playback position: on the device the samples the device has
// consumed; otherwise the program's clock (the host's, stepped or real) since
// playback started, with the WAV file rendered up to that time.
//
// Only music.cpp keeps the operations' state; the song and the outputs are
// small modules of their own. Everything runs on the program's thread except
// the device's callback, which mixes under the device lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/music/vok.h"

constexpr uint32_t MUSIC_RATE = 44100;    // frames per second, stereo 16-bit
constexpr uint32_t MUSIC_TICKS = 65536;   // the clock's ticks per second

// --- Host services (music.cpp) ---------------------------------------------

// The program's clock in milliseconds, and whether it is stepped.
uint32_t sMusicMilliseconds();
bool sMusicIsStepped();
// printf-style into the program's log; one line per call.
void sMusicLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The sound file lost sound: printf-style, one line on why, said by the
// program, which then ends with a non-zero exit code.
void sMusicSoundLost(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Mixes count stereo frames of the song at the current volume: the song's
// frames, then silence after its end. Called by both outputs.
void sMusicMix(int16_t* frames, size_t count);

// --- The song (musicsong.cpp) -----------------------------------------------

// Reads and opens the song; false (and logged) when it cannot be played. A
// song that is cut short, loaded with errors or has no playable length is
// logged and kept.
bool sSongLoad(const char* fileName);
void sSongFree();
bool sSongLoaded();
// Renders up to count stereo frames; fewer (0) once the song has ended.
size_t sSongRender(int16_t* frames, size_t count);
// Moves playback to (order, row); returns the seconds of that position.
double sSongSeek(int32_t order, int32_t row);
// Seconds of (order, row) without moving playback. A row past its pattern's
// end is the next order's start; an order past the end is the song's length.
double sSongPositionSeconds(int32_t order, int32_t row);
// The position playing at seconds (the row that contains that time), packed
// as order << 16 | row << 8; the song's end past its length.
uint32_t sSongPositionAt(double seconds);

// --- The outputs (musicout.cpp) ---------------------------------------------

// The SDL audio device, paused when opened. false (why logged) without one.
bool sDeviceOpen();
void sDeviceClose();
void sDevicePause(bool paused);
void sDeviceLock();
void sDeviceUnlock();
// Under the lock: the clock starts again from frame 0 (after a seek or play).
void sDeviceRestart();
// Under the lock: frames consumed since the restart, smoothed between
// callbacks on the real clock; never less than the last answer.
uint64_t sDeviceFrames();

// The WAV file (44.1 kHz, stereo, 16-bit). Its header always says how much
// sound the file holds: it is rewritten after every 64 KB written, when the
// file is closed (at the latest when the library is unloaded or the program
// ends) and when a write fails, which leaves the whole frames written and
// is reported once with the system's reason. A file that cannot be opened or
// written whole counts as lost sound (sMusicSoundLost).
bool sWavOpen(const char* path);
bool sWavIsOpen();
void sWavWrite(const int16_t* frames, size_t count);
void sWavClose();
