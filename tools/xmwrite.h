// tools/xmwrite.h - writes extended tracker modules (XM, version 1.04).
//
// A module is a list of patterns played in the order table's sequence, a
// number of channels and instruments with 16-bit samples. Everything is made
// in memory by the caller (the tests, the data-set builder), so no song file
// is ever committed. Cells are written packed: an empty cell takes one byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum : uint8_t {
  XM_NOTE_NONE = 0,
  XM_NOTE_C4 = 49,        // notes 1-96 are C-0 ... B-7
  XM_NOTE_OFF = 97,
};

enum : uint8_t {
  XM_LOOP_NONE = 0,
  XM_LOOP_FORWARD = 1,
  XM_LOOP_PINGPONG = 2,
};

// One cell of a pattern: note, instrument (1-based, 0 = none), volume column
// (0 = none, 0x10-0x50 = volume 0-64), effect and its parameter.
struct sXmCell {
  uint8_t note = XM_NOTE_NONE;
  uint8_t instrument = 0;
  uint8_t volume = 0;
  uint8_t effect = 0;
  uint8_t param = 0;
};

struct sXmPattern {
  uint16_t rows = 64;                 // 1-256
  std::vector<sXmCell> cells;         // rows x channels, row after row; missing cells are empty

  // The cell at (row, channel), growing the cell list as needed.
  sXmCell& At(int row, int channel, int channels);
};

struct sXmEnvelopePoint {
  uint16_t tick = 0;
  uint16_t value = 0;                 // 0-64
};

struct sXmSample {
  std::string name;
  std::vector<int16_t> data;          // 16-bit signed sample values
  uint32_t loopStart = 0;             // in sample values
  uint32_t loopLength = 0;            // 0 = no loop
  uint8_t loopType = XM_LOOP_NONE;
  uint8_t volume = 64;                // 0-64
  int8_t finetune = 0;                // -128 ... 127 (1/128 semitone)
  uint8_t panning = 128;
  int8_t relativeNote = 0;            // semitones; 0 plays C-4 at 8363 Hz
};

struct sXmInstrument {
  std::string name;
  std::vector<sXmSample> samples;     // at most 16
  uint8_t keymap[96] = {};            // sample index (0-based) for every note
  std::vector<sXmEnvelopePoint> volumeEnvelope;   // at most 12 points; empty = off
  uint8_t volumeSustain = 0;          // point index; 0xFF = no sustain
  uint16_t fadeout = 0;
};

struct sXmModule {
  std::string name;
  uint16_t channels = 2;              // even, 2-32
  uint16_t speed = 6;                 // ticks per row
  uint16_t bpm = 125;                 // a tick lasts 2.5 / bpm seconds
  uint16_t restart = 0;               // order index the song loops back to
  bool linearFrequencies = true;
  std::vector<uint8_t> orders;        // pattern numbers, 1-256 of them
  std::vector<sXmPattern> patterns;
  std::vector<sXmInstrument> instruments;
};

// The module as XM file bytes. Empty when the module breaks a limit above.
std::vector<uint8_t> sXmWrite(const sXmModule& module);

// Writes the module to path; false when it cannot be encoded or written.
bool sXmWriteFile(const char* path, const sXmModule& module);

// The tests' song: two channels, pattern 0 of 64 rows and pattern 1 of 32
// rows played in that order, at speed 3 and 250 bpm (a row lasts 30 ms, so
// pattern 0 lasts 1.92 s and the song 2.88 s), one instrument whose looped
// square wave is made here, a note every fourth row in both patterns.
sXmModule sXmTestModule();

// Seconds one row lasts in module at its initial speed and tempo.
double sXmRowSeconds(const sXmModule& module);
