// platform/rasterpix.h - the rasteriser's inside: prepared triangles, the
// per-pixel pipeline and the span programs that run it.
//
// One pipeline (sShade) serves every state combination. The span programs
// are instances of it with some choices fixed at compile time (target
// format, the common one-stage texture modulate, blending), so the common
// cases run without per-pixel state tests; the arithmetic is the same code,
// so every instance gives the same bytes as the general one.
#pragma once

#include <cstdint>

#include "platform/raster.h"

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
};

struct sTriangle {
  sEdge edge[3];
  int32_t x0, x1, y0, y1;       // pixel bounds inside the scissor, exclusive ends
  sPlane p[P_COUNT];            // z, rhw, u*rhw, v*rhw (two sets), colour*rhw (A, R, G, B)
  uint32_t flatColor;           // the first vertex's diffuse
};

struct sSpanProgram;
typedef void (*sSpanFunction)(const sSpanProgram& program, const sTriangle& t, int32_t y, int32_t x0, int32_t x1);

struct sSpanProgram {
  const sRasterState* state;
  sSpanFunction span;
};

// Chooses the span function for the state (general: always the general one).
void sMakeSpanProgram(const sRasterState& state, bool general, sSpanProgram& program);

// Shades one pixel from the triangle's planes (lines: planes without slope).
void sPixelAt(const sSpanProgram& program, const sTriangle& t, int32_t x, int32_t y);
