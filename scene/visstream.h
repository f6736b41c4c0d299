// scene/visstream.h - visibility streams as records ("tulbrine.vis": time
// pairs, each followed by appear and disappear codes of model indices), and
// the stream a recording is saved as.
//
// The director's Render Visibility and the recorder (tools/bin/recordvis)
// record the stream from the engine's counts while the timeline steps 100 ms
// a frame. Some models are placed by the song or the wall clock, not by the
// timeline (the walker bodies, the quad clouds): where they stood during a
// recording says nothing about where they stand when the show plays, since
// the recording runs at its own pace. When a recording ends, before it is
// played or saved, their codes are replaced by ones that keep them visible
// for every span in which their switch bits are on, found by playing the
// timeline (sSettleRecording).
#pragma once

#include "base/types.h"

#include <vector>

struct sScene;

struct sVisRecord {
  i32 time;                   // ms, at most 16,777,215
  std::vector<u16> codes;     // 0x3000 + model (appears), 0x4000 + model (disappears)
};

// Whether codes[0 ... length) form a whole stream as the show's start and
// Load Visibility take it: every record a time pair (the low half, then the
// high half) and then appear or disappear codes of models below 1024, none
// at all too. False with at, the index of the code where it breaks, and
// why (a text of at most size bytes).
bool sVisStreamIsWhole(const u16* codes, i32 length, i32* at, char* why, i32 size);
// The records of a stream; false when it is not whole.
bool sDecodeVisStream(const std::vector<u16>& stream, std::vector<sVisRecord>* records);
// Why a stream cannot be saved: it is not whole, or its stamps go back (two
// recordings run into one); null when it can.
const char* sVisStreamFault(const std::vector<u16>& stream);
// The stream of records (sorted by time; records of one time merged).
std::vector<u16> sEncodeVisStream(std::vector<sVisRecord> records);

// The stream in which models 0 to models - 1 appear at 0 ms and stay: the
// show plays it drawing every model, so it can start before a stream of its
// own has been recorded.
std::vector<u16> sVisibleFromStart(i32 models);
// A stream as its file holds it: each code in two bytes, low byte first.
std::vector<u8> sVisStreamBytes(const std::vector<u16>& stream);

// The scene as a fresh start of its timeline has it (the show's own start):
// the tracks reset (sScene::ResetTracks) and the visibility mask of a new
// scene, which ResetTracks keeps.
void sRestartTimeline(sScene& scene);

// The stamps at which a model the show places by the song or the clock
// appears (on) and disappears (off) so that it is drawn for as long as the
// scene's visibility mask has any of the bits of mask, for every time from
// 0 to end at which the show can play the timeline. The mask is played as
// the director plays it, with firing, from the state of a fresh start of
// the timeline (the mask a new scene has); it changes only when events
// fire, so the exact event times decide, not a grid of steps. on is the
// first 100 ms step after the switch goes on (playback raises a count 400
// ms early); off lies a step beyond the first 100 ms step after it goes
// off, so that playback, which lowers a count 100 ms early, culls the
// model only once the switch is off; a switch still on at end gets the
// same stamp beyond end, which playback never reaches (at most the
// stream's last stamp, 16,777,215 ms). Spans that would overlap are one.
// The scene is left at time 0 with the mask it had.
struct sVisSpan {
  i32 on, off;
};
std::vector<sVisSpan> sSwitchSpans(sScene& scene, u32 mask, i32 end);

// The records without any code of model, plus an appear at each span's
// start and a disappear at its end.
void sOverrideModel(std::vector<sVisRecord>& records, i32 model, const std::vector<sVisSpan>& spans);

// The show's hook (show/placed.cpp): the switch bits of records 0-31 that
// decide whether a model first instanced on object record first is drawn,
// for a model the show places by the song or the wall clock; 0 for a model
// the timeline places.
u32 sClockPlacedSwitches(i32 first);

// The stream a recording is saved as: the recorded one with the codes of
// every registered model (gModels) that the show places by the song or the
// clock replaced by their spans of timeline up to end (sSwitchSpans). It
// depends only on the recording, the timeline and the models: settling a
// settled stream gives the same codes. The timeline is played to find the
// spans and left at its time before, with the mask it had. Null, or why
// the recording cannot be saved (out is then untouched): what
// sVisStreamFault says, it settles to no codes at all, or to more than the
// show loads.
const char* sSettleRecording(const std::vector<u16>& recorded, sScene& timeline, i32 end, std::vector<u16>* out);
