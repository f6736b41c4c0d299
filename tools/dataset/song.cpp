// tools/dataset/song.cpp - the patterns of the show's song.
//
// A minor over Am - F - C - G, one chord a bar. Every order has a pattern of
// its own, made from the parts its section plays: four-on-the-floor kick,
// snare on beats 2 and 4, off-beat hats, an octave-jumping bass in eighths,
// a three-voice pad held through each bar, a lead motif or an arpeggio.
// Intro and outro are quiet, the break (orders 20-21) is the pad alone.
// Every channel has a place of its own between left and right.
#include "tools/dataset/song.h"

#include <algorithm>

#include "tools/dataset/dataset.h"

const int gSegmentOrders[SONG_SEGMENTS + 1] = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 30};

enum {
  CH_KICK, CH_SNARE, CH_HAT, CH_BASS, CH_PAD0, CH_PAD1, CH_PAD2, CH_LEAD,
};
enum {
  INS_KICK = 1, INS_SNARE, INS_HAT, INS_BASS, INS_PAD, INS_LEAD,
};

enum : unsigned {
  KICK = 1, SNARE = 2, HAT = 4, BASS = 8, PAD = 16, LEAD = 32, ARP = 64, ROLL = 128,
};

// What each order plays, and its loudness (0-64 in the volume column).
struct sSection {
  unsigned parts;
  int volume;
};

static const sSection kOrders[SONG_ORDERS] = {
  {PAD, 36}, {PAD | HAT, 44},                                                      // 1 intro
  {KICK | PAD | BASS, 52}, {KICK | HAT | BASS | PAD, 56},                          // 2 torus
  {KICK | HAT | BASS | SNARE, 60}, {KICK | HAT | BASS | SNARE, 60},                // 3 terrain
  {KICK | HAT | BASS | SNARE | PAD, 60}, {KICK | HAT | BASS | SNARE | PAD, 60},    // 4 clouds
  {KICK | HAT | BASS | SNARE, 64}, {KICK | HAT | BASS | SNARE | ARP, 64},          // 5 floor walkers
  {PAD | LEAD | HAT, 52}, {PAD | LEAD | HAT, 52},                                  // 6 water
  {KICK | HAT | BASS | LEAD, 58}, {KICK | HAT | BASS | LEAD | PAD, 58},            // 7 fountains
  {KICK | HAT | BASS | SNARE | LEAD, 64}, {KICK | HAT | BASS | SNARE | LEAD, 64},  // 8 rig
  {KICK | HAT | BASS | ARP, 60}, {KICK | HAT | BASS | ARP | PAD, 60},              // 9 morph
  {KICK | HAT | BASS | SNARE | PAD, 64}, {KICK | HAT | BASS | SNARE | ROLL, 64},   // 10 set pieces
  {PAD, 36}, {PAD | LEAD, 36},                                                     // 11 break
  {KICK | BASS | SNARE, 60}, {KICK | HAT | BASS | SNARE | ARP | ROLL, 64},         // 12 post effects
  {KICK | HAT | BASS | SNARE | PAD | LEAD, 64}, {KICK | HAT | BASS | SNARE | PAD | LEAD, 64},  // 13 all
  {KICK | BASS | PAD, 52}, {KICK | HAT | PAD, 44}, {PAD | HAT, 36}, {PAD, 28},     // 14 outro
};

// Chord of bar b: root (semitones from C) and the two tones above it.
static const int kRoots[4] = {9, 5, 0, 7};
static const int kThirds[4] = {3, 4, 4, 4};

static uint8_t sNote(int octave, int semitone)
{
  return uint8_t(1 + octave * 12 + semitone);
}

// Where each channel stands between left (0) and right (255): kick and bass
// in the middle, snare and hat apart, the pad's three voices spread wide,
// the lead a little left.
static const uint8_t kChannelPanning[SONG_CHANNELS] = {128, 96, 192, 128, 48, 128, 208, 88};

// A note on the channel, placed by its panning (effect 8, set panning: it
// changes neither tempo nor timing).
static void sPut(sXmPattern& p, int row, int channel, uint8_t note, uint8_t instrument, int volume)
{
  sXmCell& c = p.At(row, channel, SONG_CHANNELS);
  c.note = note;
  c.instrument = instrument;
  c.volume = uint8_t(0x10 + std::min(volume, 64));
  c.effect = 0x8;
  c.param = kChannelPanning[channel];
}

static void sDrums(sXmPattern& p, const sSection& s)
{
  for (int row = 0; row < SONG_ROWS; row++) {
    if (s.parts & KICK && row % 4 == 0)
      sPut(p, row, CH_KICK, XM_NOTE_C4, INS_KICK, s.volume);
    bool backbeat = row % 16 == 4 || row % 16 == 12;
    bool roll = s.parts & ROLL && row >= 56 && row % 2 == 0;
    if (s.parts & SNARE && (backbeat || roll))
      sPut(p, row, CH_SNARE, XM_NOTE_C4, INS_SNARE, roll ? s.volume * (row - 40) / 24 : s.volume);
    if (s.parts & HAT && row % 2 == 0)
      sPut(p, row, CH_HAT, XM_NOTE_C4, INS_HAT, row % 4 == 2 ? s.volume : s.volume / 2);
  }
}

static void sBassLine(sXmPattern& p, const sSection& s)
{
  for (int row = 0; row < SONG_ROWS; row += 2) {
    int root = kRoots[row / 16];
    sPut(p, row, CH_BASS, sNote(1, root) + (row % 4 == 2 ? 12 : 0), INS_BASS, s.volume);
  }
  p.At(SONG_ROWS - 1, CH_BASS, SONG_CHANNELS).note = XM_NOTE_OFF;   // no bass rings into the next section
}

static void sPadChords(sXmPattern& p, const sSection& s)
{
  for (int bar = 0; bar < 4; bar++) {
    int root = kRoots[bar], third = root + kThirds[bar], fifth = root + 7;
    const int tones[3] = {root, third, fifth};
    for (int v = 0; v < 3; v++) {
      sPut(p, bar * 16, CH_PAD0 + v, sNote(3, tones[v]), INS_PAD, s.volume - 8);
      p.At(bar * 16 + 15, CH_PAD0 + v, SONG_CHANNELS).note = XM_NOTE_OFF;
    }
  }
}

// The lead: a motif of chord-tone steps on chosen rows of each bar.
static void sLeadLine(sXmPattern& p, const sSection& s, int order)
{
  static const int kRows[7] = {0, 3, 6, 8, 10, 12, 14};
  static const int kSteps[2][7] = {{0, 2, 1, 2, 4, 2, 1}, {2, 1, 0, 1, 2, 4, 5}};
  for (int bar = 0; bar < 4; bar++) {
    int root = kRoots[bar], third = root + kThirds[bar];
    const int scale[6] = {root, third, root + 7, root + 12, third + 12, root + 19};
    for (int i = 0; i < 7; i++) {
      int step = kSteps[(order + bar) & 1][i];
      sPut(p, bar * 16 + kRows[i], CH_LEAD, sNote(4, scale[step]), INS_LEAD, s.volume - 4);
    }
    p.At(bar * 16 + 15, CH_LEAD, SONG_CHANNELS).note = XM_NOTE_OFF;
  }
}

static void sArpeggio(sXmPattern& p, const sSection& s)
{
  for (int row = 0; row < SONG_ROWS; row++) {
    int bar = row / 16, root = kRoots[bar];
    const int tones[4] = {root, root + kThirds[bar], root + 7, root + 12};
    sPut(p, row, CH_LEAD, sNote(5, tones[row % 4]), INS_LEAD, s.volume / 2 + (row % 4 == 0 ? 8 : 0));
  }
  p.At(SONG_ROWS - 1, CH_LEAD, SONG_CHANNELS) = sXmCell{XM_NOTE_OFF, 0, 0, 0, 0};
}

sXmModule sMakeSong()
{
  sXmModule m;
  m.name = "tulbrine";
  m.channels = SONG_CHANNELS;
  m.speed = 6;
  m.bpm = 125;
  m.instruments = sMakeSongInstruments();
  for (int order = 0; order < SONG_ORDERS; order++) {
    const sSection& s = kOrders[order];
    sXmPattern p;
    p.rows = SONG_ROWS;
    p.At(SONG_ROWS - 1, SONG_CHANNELS - 1, SONG_CHANNELS);   // the whole grid, so every row exists
    sDrums(p, s);
    if (s.parts & BASS)
      sBassLine(p, s);
    if (s.parts & PAD)
      sPadChords(p, s);
    if (s.parts & LEAD)
      sLeadLine(p, s, order);
    else if (s.parts & ARP)
      sArpeggio(p, s);
    m.patterns.push_back(p);
    m.orders.push_back(uint8_t(order));
  }
  return m;
}

void sMakeSongFile(sDataSetFiles& files)
{
  files.Put(SONG_FILE, sXmWrite(sMakeSong()));
}
