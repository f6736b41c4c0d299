// platform/device/raster/pipeline.h - the rasteriser's inside: prepared triangles, the
// per-pixel pipeline and the span programs that run it.
//
// The general pipeline (spans.cpp, one pixel at a time) serves every
// state combination. The common combinations (untextured or one texture
// modulating the diffuse colour, optionally a second texture; linear fog or
// none; no blend or one of the two usual blends) get AVX2 programs that
// shade eight pixels at once (widespans.cpp) where the processor has AVX2.
// Both read
// the same attribute values: along a span of row y starting at x0, pixel
// x0 + i reads plane k as start_k + dx_k * float(i) in float, w = 1 / rhw,
// and the level of detail is taken once per eight pixels (i = 0, 8, 16, ...)
// at the first of them; the 8-bit arithmetic after that is the same integer
// arithmetic lane by lane, so a program gives the same bytes as the general
// pipeline.
#pragma once

#include <cstdint>

#include "platform/device/raster/raster.h"

enum { RASTER_BAND = 8 };       // rows per thread band

enum { P_Z, P_Q, P_U0, P_V0, P_U1, P_V1, P_A, P_R, P_G, P_B, P_COUNT };

// value(px, py) = base + dx * px + dy * py; along a span the float steps.
struct sPlane {
  float dx, dy;
  double base;
};

struct sEdge {
  int64_t dx, dy, xa, ya;       // 1/16 pixel
  int64_t bias;                 // 0 on top and left edges (E >= 0 drawn), else 1 (E > 0)
  int64_t stepQ, stepR;         // one row's step of the bound along the edge (raster.cpp)
};

struct sTriangle {
  sEdge edge[3];
  int32_t x0, x1, y0, y1;       // pixel bounds inside the scissor, exclusive ends
  sPlane p[P_COUNT];            // z, rhw, u*rhw, v*rhw (two sets), colour*rhw (A, R, G, B)
  uint32_t flatColor;           // the first vertex's diffuse
};

// A plane's value at the start of a span (x, y).
inline float sPlaneStart(const sPlane& p, int32_t x, int32_t y)
{
  return float(p.base + double(p.dx) * x + double(p.dy) * y);
}

// What the general pipeline reads for one pixel.
struct sPixelIn {
  float val[P_COUNT];
  float w;                      // 1 / rhw
  int32_t lod[RASTER_STAGES];   // level of detail (8.8) of each textured stage
};

struct sSpanProgram;
typedef void (*sSpanFunction)(const sSpanProgram& program, const sTriangle& t, int32_t y, int32_t x0, int32_t x1);

struct sSpanProgram {
  const sRasterState* state;
  sSpanFunction span;
};

// Chooses the span function for the state (general: always the general one).
void sMakeSpanProgram(const sRasterState& state, bool general, sSpanProgram& program);

// The AVX2 program for the state, or null when it has none or the
// processor lacks AVX2.
sSpanFunction sWideProgram(const sRasterState& state);

// Shades one pixel of a line from its values (t: planes without slope).
void sPixelAt(const sSpanProgram& program, const sTriangle& t, const float* val, int32_t x, int32_t y);
