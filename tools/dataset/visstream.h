// tools/dataset/visstream.h - reading, changing and writing visibility
// streams ("tulbrine.vis": time pairs, each followed by appear and
// disappear codes of model indices).
//
// The recorder (tools/bin/recordvis) records the stream with the system's
// own record mode. Some models are placed by the song or the wall clock,
// not by the timeline (the walker bodies, the quad clouds): where they stand
// during a recording says nothing about where they stand when the show
// plays. Their codes are replaced by ones that keep them visible for every
// span in which their switch bits are on, found by playing the timeline.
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

// The switch bits that decide whether a model instanced first on record
// first is drawn: the walker bodies follow records 16 and 20, the cloud
// groups 18 and 19. 0 for a model the timeline places itself.
u32 sClockPlacedSwitches(i32 first);
