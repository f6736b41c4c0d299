// scene/visstream.h - visibility streams as records ("tulbrine.vis": time
// pairs, each followed by appear and disappear codes of model indices), and
// the stream a recording is saved as.
//
// The director's Render Visibility and the recorder (tools/bin/recordvis)
// record the stream from the engine's counts while the timeline steps 100 ms
// a frame. Some models are placed by the song or the wall clock, not by the
// timeline (the walker bodies, the quad clouds): where they stood during a
// recording says nothing about where they stand when the show plays, since
// the recording runs at its own pace. Before a recording is saved, their
// codes are replaced by ones that keep them visible for every span in which
// their switch bits are on, found by playing the timeline
// (sSettleRecording).
#pragma once

#include "base/types.h"

#include <vector>

struct sScene;

struct sVisRecord {
  i32 time;                   // ms, at most 16,777,215
  std::vector<u16> codes;     // 0x3000 + model (appears), 0x4000 + model (disappears)
};

// The records of a stream; false when it breaks the format.
bool sDecodeVisStream(const std::vector<u16>& stream, std::vector<sVisRecord>* records);
// The stream of records (sorted by time; records of one time merged).
std::vector<u16> sEncodeVisStream(std::vector<sVisRecord> records);

// The stream in which models 0 to models - 1 appear at 0 ms and stay: the
// show plays it drawing every model, so it can start before a stream of its
// own has been recorded.
std::vector<u16> sVisibleFromStart(i32 models);
// A stream as its file holds it: each code in two bytes, low byte first.
std::vector<u8> sVisStreamBytes(const std::vector<u16>& stream);

// Spans [on, off) in ms, in 100 ms steps up to end, in which the scene's
// visibility mask (played with firing, as the director plays it) has any of
// the bits of mask.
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
// clock replaced by the spans of timeline up to end, in which their
// switches are on. The timeline is played to find them and left at its
// time before. Null, or why the recording cannot be saved: it breaks the
// stream's format, or its stamps go back (two recordings run into one).
const char* sSettleRecording(const std::vector<u16>& recorded, sScene& timeline, i32 end, std::vector<u16>* out);
