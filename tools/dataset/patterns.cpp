// tools/dataset/patterns.cpp - fields, ramps and the pictures made from them.
#include "tools/dataset/patterns.h"

#include "images/bitmap.h"

#include <algorithm>
#include <cmath>

static const double kPi = 3.14159265358979323846;

static double sClamp01(double v)
{
  return v < 0 ? 0 : v > 1 ? 1 : v;
}

// Eases 0..1 with zero slope at both ends, so neighbouring noise cells meet without a visible
// crease; 0.25 becomes 0.0625 * 2.5 = 0.15625.
static double sSmooth(double t)
{
  return t * t * (3 - 2 * t);
}

// Hashes seed and position with unsigned arithmetic, where wrap-around is well defined; negative
// coordinates simply convert to large u32 values. Changing any constant or shift changes every
// picture that uses noise.
double sLatticeNoise(u32 seed, i32 x, i32 y)
{
  u32 h = seed * 0x9E3779B1u ^ u32(x) * 0x85EBCA77u ^ u32(y) * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  // Dividing the low 24 bits by their largest value makes both 0 and 1 reachable.
  return (h & 0xFFFFFF) / double(0xFFFFFF);
}

double sValueNoise(u32 seed, double x, double y, i32 period)
{
  // Floor, not a plain cast, keeps the fractions in 0..1 left of zero too: x = -0.25 gives cell -1
  // and fraction 0.75.
  i32 x0 = i32(std::floor(x)), y0 = i32(std::floor(y));
  double fx = sSmooth(x - x0), fy = sSmooth(y - y0);
  auto at = [&](i32 ix, i32 iy) {
    // Wrapping the corners makes the last cell blend into the first. A remainder keeps its sign in
    // C++, hence the second step: with period 4, -1 becomes -1 + 4 = 3. A period of 0 or less
    // turns wrapping off.
    if (period > 0) {
      ix = ((ix % period) + period) % period;
      iy = ((iy % period) + period) % period;
    }
    return sLatticeNoise(seed, ix, iy);
  };
  double a = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * fx;
  double b = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * fx;
  return a + (b - a) * fy;
}

double sFractalNoise(u32 seed, double x, double y, i32 period)
{
  double sum = 0, weight = 0, amplitude = 1;
  for (i32 octave = 0; octave < 4; octave++) {
    // Each octave gets its own seed, so the layers don't repeat one lattice at different sizes.
    sum += amplitude * sValueNoise(seed + u32(octave) * 101, x, y, period);
    weight += amplitude;
    amplitude *= 0.5;
    x *= 2;
    y *= 2;
    // The period doubles along with the coordinates, so all octaves repeat over the same distance.
    period *= 2;
  }
  // The weights add up to 1.875; dividing by them brings the sum back to 0..1.
  return sum / weight;
}

u32 sRamp::At(double t) const
{
  if (stops.empty())
    return 0xFF000000;
  if (stops.size() == 1)
    return 0xFF000000 | stops[0];
  double p = sClamp01(t) * double(stops.size() - 1);
  // At t = 1 the position equals the last index; the cap keeps i + 1 valid and f = 1 then yields
  // the last stop exactly. With three stops, t = 0.75 gives p = 1.5, halfway between stops 1 and
  // 2.
  size_t i = std::min(size_t(p), stops.size() - 2);
  double f = p - double(i);
  u32 a = stops[i], b = stops[i + 1], out = 0xFF000000;
  for (i32 shift = 0; shift < 24; shift += 8) {
    double ca = (a >> shift) & 255, cb = (b >> shift) & 255;
    out |= u32(std::lround(ca + (cb - ca) * f)) << shift;
  }
  return out;
}

// --- Fields ---------------------------------------------------------------------

static double sStripes(const sPattern& p, double u, double v)
{
  // The noise bends the stripes by at most 0.15 of the picture's height before the sine is taken.
  double wave = 0.15 * sValueNoise(p.seed, u * 4, v * 4, 4);
  return 0.5 + 0.5 * std::sin((v + wave) * p.scale * 2 * kPi);
}

static double sWood(const sPattern& p, double u, double v, i32 period)
{
  double n = sFractalNoise(p.seed, u * period, v * period, period);
  // The cube below keeps the sine's sign but flattens its middle, leaving narrow light and dark
  // rings.
  double r = std::sin((u * 0.3 + v + 0.25 * n) * p.scale * 2 * kPi);
  double grain = sValueNoise(p.seed + 7, u * 64, v * 4, 64);
  return sClamp01(0.55 + 0.35 * r * r * r + 0.15 * (grain - 0.5));
}

static double sMetal(const sPattern& p, double u, double v)
{
  // Few cells along u and many along v stretch the noise into streaks; the weights sum to 1.
  double streak = sValueNoise(p.seed, u * 2, v * 96, 96) * 0.6 + sValueNoise(p.seed + 3, u * 8, v * 24, 24) * 0.4;
  double cell = p.scale;
  double cu = u * cell - std::floor(u * cell) - 0.5, cv = v * cell - std::floor(v * cell) - 0.5;
  double rivet = std::hypot(cu, cv) < 0.06 ? 0.35 : 0.0;
  return sClamp01(0.35 + 0.45 * streak + rivet);
}

static double sTiles(const sPattern& p, double u, double v, i32 period)
{
  double cu = u * p.scale - std::floor(u * p.scale), cv = v * p.scale - std::floor(v * p.scale);
  // Distance to the nearest cell edge, from 0 on the edge to 0.5 in the middle.
  double joint = std::min(std::min(cu, 1 - cu), std::min(cv, 1 - cv));
  // One lattice value per cell gives each tile a single base brightness.
  double tile = sLatticeNoise(p.seed, i32(std::floor(u * p.scale)), i32(std::floor(v * p.scale)));
  double n = sFractalNoise(p.seed + 5, u * period, v * period, period);
  return joint < 0.05 ? 0.05 : sClamp01(0.35 + 0.4 * tile + 0.25 * n);
}

static double sPlates(const sPattern& p, double u, double v, i32 period)
{
  double cu = u * p.scale - std::floor(u * p.scale), cv = v * p.scale * 0.5 - std::floor(v * p.scale * 0.5);
  double seam = std::min(std::min(cu, 1 - cu), std::min(cv, 1 - cv));
  double n = sFractalNoise(p.seed, u * period, v * period, period);
  // The narrower test must come first: it cuts a dark groove, and the next one leaves a bright rim
  // on both sides of it.
  if (seam < 0.03)
    return 0.1;
  if (seam < 0.06)
    return 0.85;
  return sClamp01(0.3 + 0.5 * n);
}

static double sScales(const sPattern& p, double u, double v, i32 period)
{
  // Odd rows move by half a cell, as in brickwork.
  double row = v * p.scale, shift = (i32(std::floor(row)) & 1) * 0.5;
  double cu = u * p.scale + shift - std::floor(u * p.scale + shift) - 0.5;
  double cv = row - std::floor(row);
  double d = std::hypot(cu, cv) * 1.6;
  double n = sFractalNoise(p.seed, u * period, v * period, period);
  return sClamp01((1 - d) * 0.8 + 0.3 * n);
}

double sPatternValue(const sPattern& p, i32 x, i32 y, i32 width, i32 height)
{
  // Sampling at pixel centres keeps u and v strictly between 0 and 1 and symmetric about the
  // middle.
  double u = (x + 0.5) / width, v = (y + 0.5) / height;
  // At least 1, because sValueNoise takes 0 as "do not wrap" and the noise coordinates would
  // collapse to a single point.
  i32 period = std::max(1, i32(p.scale));
  switch (p.kind) {
  case PATTERN_NOISE:
    return sFractalNoise(p.seed, u * period, v * period, period);
  case PATTERN_STRIPES:
    return sStripes(p, u, v);
  case PATTERN_CHECKER:
    return ((x * 8 / width) + (y * 8 / height)) & 1 ? 1.0 : 0.0;
  case PATTERN_WOOD:
    return sWood(p, u, v, period);
  case PATTERN_METAL:
    return sMetal(p, u, v);
  case PATTERN_BLOB: {
    double d = std::hypot(u - 0.5, v - 0.5) * 2;
    double f = sClamp01(1 - d);
    return f * f * (0.85 + 0.15 * sValueNoise(p.seed, u * 8, v * 8, 8));
  }
  case PATTERN_RING: {
    double d = std::hypot(u - 0.5, v - 0.5) * 2;
    // Peaks at d = 0.75 and reaches 0 a sixth to either side, at about 0.58 and 0.92.
    double f = sClamp01(1 - std::fabs(d - 0.75) * 6);
    return f * f;
  }
  case PATTERN_GRADIENT:
    return sClamp01(v * 0.9 + 0.1 * sValueNoise(p.seed, u * period, v * period, period));
  case PATTERN_TILES:
    return sTiles(p, u, v, period);
  case PATTERN_PLATES:
    return sPlates(p, u, v, period);
  case PATTERN_CLOUDS: {
    double band = std::sin(std::fmod(v * 4, 1.0) * kPi);
    return sClamp01(band * (sFractalNoise(p.seed, u * period, v * period * 4, period) * 1.4 - 0.2));
  }
  case PATTERN_GRILLE: {
    double cu = u * p.scale - std::floor(u * p.scale), cv = v * p.scale - std::floor(v * p.scale);
    bool bar = cu < 0.3 || cv < 0.3;
    // Bars never drop below 0.3, so value 0 marks holes alone; sMakeARGB turns that into full
    // transparency.
    return bar ? 0.3 + 0.7 * sFractalNoise(p.seed, u * period, v * period, period) : 0.0;
  }
  case PATTERN_SCALES:
    return sScales(p, u, v, period);
  }
  return 0;
}

// --- Pictures -------------------------------------------------------------------

std::unique_ptr<sBitmap> sMakeRGB(const sPattern& pattern, i32 width, i32 height)
{
  std::unique_ptr<sBitmap> b(sNewBitmap(RGB888, width, height));
  for (i32 y = 0; y < height; y++) {
    u8* row = b->data + size_t(y) * b->pitch;
    for (i32 x = 0; x < width; x++) {
      u32 c = pattern.ramp.At(sPatternValue(pattern, x, y, width, height));
      row[3 * x + 0] = u8(c >> 16);
      row[3 * x + 1] = u8(c >> 8);
      row[3 * x + 2] = u8(c);
    }
  }
  return b;
}

std::unique_ptr<sBitmap> sMakeIndexed(const sPattern& pattern, i32 width, i32 height, i32 levels)
{
  std::unique_ptr<sBitmap> b(sNewBitmap(INDEX8, width, height));
  // Dividing by levels - 1 puts the ramp's two ends on the first and last used entries: 5 levels
  // sample 0, 0.25, 0.5, 0.75 and 1. Unused entries are opaque black.
  for (i32 i = 0; i < 256; i++)
    b->palette[i] = i < levels ? pattern.ramp.At(levels > 1 ? double(i) / (levels - 1) : 0) : 0xFF000000;
  for (i32 y = 0; y < height; y++) {
    u8* row = b->data + size_t(y) * b->pitch;
    for (i32 x = 0; x < width; x++) {
      double t = sPatternValue(pattern, x, y, width, height);
      // Splits 0..1 into equal bands; the cap catches t = 1, which would otherwise index one past
      // the last level. Levels must stay within 1..256, as an index is one byte.
      row[x] = u8(std::min(levels - 1, i32(t * levels)));
    }
  }
  return b;
}

std::unique_ptr<sBitmap> sMakeARGB(const sPattern& pattern, i32 width, i32 height)
{
  std::unique_ptr<sBitmap> b(sNewBitmap(ARGB8888, width, height));
  for (i32 y = 0; y < height; y++) {
    u32* row = reinterpret_cast<u32*>(b->data + size_t(y) * b->pitch);
    for (i32 x = 0; x < width; x++) {
      double t = sPatternValue(pattern, x, y, width, height);
      u32 c = pattern.ramp.At(t);
      // The value replaces the ramp's opaque alpha, and the colour is not premultiplied. The shift
      // relies on t lying in 0..1, so that the rounded alpha fits in eight bits.
      row[x] = (c & 0xFFFFFF) | u32(std::lround(t * 255)) << 24;
    }
  }
  return b;
}
