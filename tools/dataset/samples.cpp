// tools/dataset/samples.cpp - the song's six synthesized instruments.
//
// Drums are one-shot samples at 33,452 Hz (8,363 x 4: note C-4 with a
// relative note of +24 plays them at that rate). The tonal instruments are
// looped waves of period 128 samples tuned so that C-4 sounds at 261.6 Hz,
// shaped by volume envelopes with a sustain point and a fade-out after the
// note-off. Noise comes from a fixed linear congruential generator, so the
// samples are the same on every build.
#include "tools/dataset/song.h"

#include <algorithm>
#include <cmath>

static const double kPi = 3.14159265358979323846;
static const double kRate = 33452.0;

namespace {

struct sNoise {
  uint32_t state;
  double Next()   // -1 ... 1
  {
    state = state * 1664525u + 1013904223u;
    return double(int32_t(state)) / 2147483648.0;
  }
};

}  // namespace

static int16_t sToSample(double v)
{
  return int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 30000));
}

static sXmInstrument sOneShot(const char* name, std::vector<int16_t> data, uint8_t volume)
{
  sXmInstrument ins;
  ins.name = name;
  sXmSample s;
  s.name = name;
  s.data = std::move(data);
  s.volume = volume;
  s.relativeNote = 24;
  ins.samples.push_back(s);
  return ins;
}

static sXmInstrument sKick()
{
  std::vector<int16_t> d;
  double phase = 0;
  for (int i = 0; i < int(kRate * 0.35); i++) {
    double t = i / kRate;
    double f = 45 + 110 * std::exp(-t * 30);
    phase += 2 * kPi * f / kRate;
    double click = i < 40 ? (1 - i / 40.0) * 0.4 : 0;
    d.push_back(sToSample(std::sin(phase) * std::exp(-t * 9) + click));
  }
  return sOneShot("kick", d, 64);
}

static sXmInstrument sSnare()
{
  std::vector<int16_t> d;
  sNoise noise = {12345};
  double low = 0;
  for (int i = 0; i < int(kRate * 0.25); i++) {
    double t = i / kRate;
    double n = noise.Next();
    low += (n - low) * 0.35;   // a soft low-pass keeps the body, n - low the rattle
    double tone = std::sin(2 * kPi * 185 * t) * std::exp(-t * 30);
    d.push_back(sToSample((0.5 * low + 0.4 * (n - low)) * std::exp(-t * 14) + 0.6 * tone));
  }
  return sOneShot("snare", d, 52);
}

static sXmInstrument sHat()
{
  std::vector<int16_t> d;
  sNoise noise = {777};
  double previous = 0;
  for (int i = 0; i < int(kRate * 0.06); i++) {
    double t = i / kRate;
    double n = noise.Next();
    d.push_back(sToSample((n - previous) * 0.5 * std::exp(-t * 70)));   // high-passed noise
    previous = n;
  }
  return sOneShot("hat", d, 40);
}

// A tonal instrument: one loop of `length` samples (a multiple of 128) and
// an envelope of (tick, volume) points whose `sustain`th point holds.
static sXmInstrument sTonal(const char* name, std::vector<int16_t> loop,
                            std::vector<sXmEnvelopePoint> envelope, uint8_t sustain, uint16_t fadeout,
                            uint8_t volume)
{
  sXmInstrument ins;
  ins.name = name;
  sXmSample s;
  s.name = name;
  s.loopStart = 0;
  s.loopLength = uint32_t(loop.size());
  s.loopType = XM_LOOP_FORWARD;
  s.data = std::move(loop);
  s.volume = volume;
  s.relativeNote = 24;   // period 128 at 8,363 x 4 Hz is 261.3 Hz; the fine tune adds the rest
  s.finetune = 2;
  ins.samples.push_back(s);
  ins.volumeEnvelope = std::move(envelope);
  ins.volumeSustain = sustain;
  ins.fadeout = fadeout;
  return ins;
}

// Sum of harmonics 1..n of a saw over `cycles` periods of 128 samples in a
// loop of `length` samples (so the loop closes without a click).
static double sSaw(int i, int length, int cycles, int harmonics)
{
  double sum = 0;
  for (int h = 1; h <= harmonics; h++)
    sum += std::sin(2 * kPi * h * cycles * double(i) / length) / h;
  return sum * 0.55;
}

static sXmInstrument sBass()
{
  std::vector<int16_t> d;
  for (int i = 0; i < 128; i++) {
    double square = 0;
    for (int h = 1; h <= 9; h += 2)
      square += std::sin(2 * kPi * h * i / 128.0) / h;
    d.push_back(sToSample(0.6 * sSaw(i, 128, 1, 6) + 0.5 * square));
  }
  return sTonal("bass", d, {{0, 64}, {4, 48}, {24, 36}}, 2, 2000, 56);
}

static sXmInstrument sPad()
{
  const int length = 16384;   // 128 and 129 cycles: a slow chorus inside one loop
  std::vector<int16_t> d;
  for (int i = 0; i < length; i++)
    d.push_back(sToSample(0.45 * sSaw(i, length, 128, 7) + 0.45 * sSaw(i, length, 129, 7)));
  return sTonal("pad", d, {{0, 0}, {40, 48}, {80, 40}}, 2, 300, 36);
}

static sXmInstrument sLead()
{
  std::vector<int16_t> d;
  for (int i = 0; i < 128; i++) {
    double pulse = i < 40 ? 0.7 : -0.3;   // a narrow pulse, then a soft sine to round it
    d.push_back(sToSample(0.6 * pulse + 0.4 * std::sin(2 * kPi * i / 128.0)));
  }
  return sTonal("lead", d, {{0, 0}, {2, 64}, {12, 44}}, 2, 1200, 40);
}

std::vector<sXmInstrument> sMakeSongInstruments()
{
  std::vector<sXmInstrument> all;
  all.push_back(sKick());    // 1
  all.push_back(sSnare());   // 2
  all.push_back(sHat());     // 3
  all.push_back(sBass());    // 4
  all.push_back(sPad());     // 5
  all.push_back(sLead());    // 6
  return all;
}
