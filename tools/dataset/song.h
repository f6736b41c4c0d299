// tools/dataset/song.h - the show's song "tulbrine.xm" and its plan.
//
// 30 orders of one pattern each, 64 rows at speed 6 and 125 BPM (a row is
// 120 ms, a beat 4 rows, a bar 16 rows, a pattern 7,680 ms; the song lasts
// 3 minutes 50). The storyboard's 14 segments start on the orders of
// gSegmentOrders, so the timeline's cuts fall on pattern starts.
#pragma once

#include "tools/xmwrite.h"

constexpr int SONG_ORDERS = 30;
constexpr int SONG_ROWS = 64;
constexpr int SONG_CHANNELS = 8;
constexpr int SONG_ROW_MS = 120;
constexpr int SONG_BEAT_MS = 4 * SONG_ROW_MS;
constexpr int SONG_BAR_MS = 16 * SONG_ROW_MS;
constexpr int SONG_PATTERN_MS = SONG_ROWS * SONG_ROW_MS;
constexpr int SONG_SEGMENTS = 14;

// First order of each segment 1-14, and the song's end.
extern const int gSegmentOrders[SONG_SEGMENTS + 1];

// Instruments 1-6: kick, snare, hat, bass, pad, lead (tools/dataset/samples.cpp).
std::vector<sXmInstrument> sMakeSongInstruments();
sXmModule sMakeSong();
