// tools/dataset/patterns.h - procedural pictures for the default data set.
//
// A picture is made from a field (a value 0..1 per pixel: noise, stripes,
// checkers, wood rings, brushed metal, a blob ...) and a colour ramp that
// maps the value to a colour. Everything is integer-seeded and computed in
// double precision from the pixel position alone, so a picture is the same
// bytes on every run. The texture table and the tool's pictures use it.
#pragma once

#include "base/types.h"

#include <memory>
#include <vector>

class sBitmap;

enum sPatternKind {
  PATTERN_NOISE,      // fractal value noise
  PATTERN_STRIPES,    // soft stripes across, slightly wavy
  PATTERN_CHECKER,    // 8 x 8 checkers
  PATTERN_WOOD,       // rings around a point off the picture, grain
  PATTERN_METAL,      // brushed metal: streaks along x, rivets
  PATTERN_BLOB,       // radial fall-off from the centre
  PATTERN_RING,       // a bright ring (splashes)
  PATTERN_GRADIENT,   // top to bottom
  PATTERN_TILES,      // square tiles with dark joints
  PATTERN_PLATES,     // metal plates with seams and noise
  PATTERN_CLOUDS,     // soft noise bands, dark at the edges of each band
  PATTERN_GRILLE,     // a grid of bars; holes have value 0
  PATTERN_SCALES,     // overlapping round scales (skin, fur)
};

// Colours at evenly spaced stops from value 0 to 1, 0xRRGGBB.
struct sRamp {
  std::vector<u32> stops;

  u32 At(double t) const;           // 0xFFRRGGBB
};

struct sPattern {
  sPatternKind kind = PATTERN_NOISE;
  u32 seed = 1;
  double scale = 4;                 // features across the picture
  sRamp ramp;
};

// The field of the pattern at pixel (x, y) of a width x height picture, 0..1.
double sPatternValue(const sPattern& pattern, i32 x, i32 y, i32 width, i32 height);

// Pictures made from a pattern, ready for the writers: RGB888; INDEX8 with
// `levels` palette entries (the ramp sampled evenly; the value quantised);
// ARGB8888 whose alpha is the value and whose colour is the ramp's.
std::unique_ptr<sBitmap> sMakeRGB(const sPattern& pattern, i32 width, i32 height);
std::unique_ptr<sBitmap> sMakeIndexed(const sPattern& pattern, i32 width, i32 height, i32 levels);
std::unique_ptr<sBitmap> sMakeARGB(const sPattern& pattern, i32 width, i32 height);

// Deterministic hash noise: a value 0..1 for integer lattice points.
double sLatticeNoise(u32 seed, i32 x, i32 y);
// Smooth value noise tiling every `period` lattice steps, 0..1.
double sValueNoise(u32 seed, double x, double y, i32 period);
// Four octaves of value noise, tiling at period, 0..1.
double sFractalNoise(u32 seed, double x, double y, i32 period);
