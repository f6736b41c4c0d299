// platform/device/raster/pipeline.h - the rasteriser's inside: prepared triangles and
// lines, the per-pixel pipeline and the span programs that run it.
//
// A scene's draws sort their primitives into bins of rows and draw bin by
// bin (scene.cpp), each primitive set up once (triangles.cpp, lines.cpp)
// and drawn by every bin its rows reach; a primitive draws only the rows of
// the bin at hand, and every value a pixel reads is the same whichever rows
// a bin holds, so binning never changes a byte.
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
//
// Lines shade their pixels in runs (spans.cpp): the same values and
// arithmetic as the general pipeline's, with what is the same for every
// pixel of a line (the level of detail, a flat line's untextured stages)
// taken once.
#pragma once

#include <cmath>
#include <cstdint>

#include "platform/device/raster/raster.h"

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

// --- Setup helpers ---------------------------------------------------------------

const double RASTER_MAX_COORD = 4194304.0;      // 2^22 pixels: beyond this a primitive is skipped

// floor(n / d) for d > 0: a double estimate (within a step or two of the
// quotient), made exact by its remainder; far cheaper than a 64-bit idiv.
inline int64_t sFloorDiv(int64_t n, int64_t d)
{
  int64_t q = int64_t(double(n) / double(d));
  int64_t r = n - q * d;
  while (r < 0) {
    q--;
    r += d;
  }
  while (r >= d) {
    q++;
    r -= d;
  }
  return q;
}

// floor(v) of a double well inside the int64 range, without a library call.
inline int64_t sFloorToInt64(double v)
{
  int64_t i = int64_t(v);
  return double(i) > v ? i - 1 : i;
}

// A screen coordinate in 1/16 pixel; false when it is not finite or too far.
inline bool sSnap(float v, int64_t* out)
{
  double d = double(v);
  if (!(d > -RASTER_MAX_COORD && d < RASTER_MAX_COORD))       // also false for NaN
    return false;
  *out = sFloorToInt64(d * 16.0 + 0.5);
  return true;
}

inline bool sFiniteVertex(const sD3DTLVertex& v)
{
  return std::isfinite(v.z) && std::isfinite(v.rhw) && v.rhw > 0.0f && std::isfinite(v.u0) &&
         std::isfinite(v.v0) && std::isfinite(v.u1) && std::isfinite(v.v1);
}

// A line's attributes at fraction f of the way: at + slope * f (z plus the
// bias), perspective-correct through rhw as the triangles' planes are.
struct sLineValues {
  double at[P_COUNT], slope[P_COUNT];
};

// A line set up (lines.cpp): pixels along the major axis m from the first
// end up to the second, the minor coordinate n rounded; 1/16 pixel.
struct sLine {
  int64_t am, bm, an, dm;       // the major ends, the minor start, bm - am
  int64_t m0;                   // the first pixel's major coordinate inside the scissor
  int64_t step;                 // +1 or -1 along the major axis
  int64_t den, dnSigned;        // |dm|, the minor slope's numerator signed with dm
  bool xMajor;
  int32_t y0, y1;               // rows it may touch, exclusive end (bounds for the bins)
  uint32_t flatColor;
  sLineValues values;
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

// --- Walking a triangle's rows ------------------------------------------------

// Rows walk each edge's bound incrementally: for an edge with dy != 0 the
// bound on row y is q = floor((k(y) - bias) / d), d = 16 |dy|, where k grows
// by 16 dx per row; q and its remainder r step without a division. Left
// bounds (dy < 0) give x >= -q, right bounds (dy > 0) x <= q; a horizontal
// edge (dy = 0) excludes the whole row while k - bias < 0.
struct sEdgeWalk {
  int64_t q, r, d;              // d = 0: horizontal, q holds k - bias
  int64_t dq, dr;               // one row's step of q and r
};

inline void sStartWalk(const sEdge& e, int32_t y, sEdgeWalk& w)
{
  int64_t n = e.dx * (int64_t(y) * 16 - e.ya) + e.dy * e.xa - e.bias;
  w.d = 16 * std::llabs(e.dy);
  if (w.d == 0) {
    w.q = n;
    w.dq = e.stepQ;
    w.r = w.dr = 0;
    return;
  }
  w.q = sFloorDiv(n, w.d);
  w.r = n - w.q * w.d;
  w.dq = e.stepQ;
  w.dr = e.stepR;
}

inline void sStepWalk(sEdgeWalk& w)
{
  w.q += w.dq;
  w.r += w.dr;
  if (w.d != 0 && w.r >= w.d) {
    w.r -= w.d;
    w.q++;
  }
}

// The span of the current row, x0 <= x < x1; false when empty.
inline bool sWalkSpan(const sTriangle& t, const sEdgeWalk* w, int32_t* outX0, int32_t* outX1)
{
  int64_t lo = t.x0, hi = int64_t(t.x1) - 1;
  for (int i = 0; i < 3; i++) {
    const sEdge& e = t.edge[i];
    if (e.dy < 0)
      lo = std::max(lo, -w[i].q);
    else if (e.dy > 0)
      hi = std::min(hi, w[i].q);
    else if (w[i].q < 0)
      return false;
  }
  if (lo > hi)
    return false;
  *outX0 = int32_t(lo);
  *outX1 = int32_t(hi + 1);
  return true;
}

// The three edges' walks from row y0, and their step to the next row.
inline void sStartRows(const sTriangle& t, int32_t y0, sEdgeWalk* w)
{
  for (int i = 0; i < 3; i++)
    sStartWalk(t.edge[i], y0, w[i]);
}

inline void sStepRows(sEdgeWalk* w)
{
  for (int i = 0; i < 3; i++)
    sStepWalk(w[i]);
}

// Calls span(y, x0, x1) for every row y of y0..y1-1 (inside the triangle's
// bounds) that has pixels, x0 <= x < x1.
template <typename Span>
inline void sForEachSpan(const sTriangle& t, int32_t y0, int32_t y1, Span&& span)
{
  sEdgeWalk w[3];
  sStartRows(t, y0, w);
  for (int32_t y = y0; y < y1; y++, sStepRows(w)) {
    int32_t x0, x1;
    if (sWalkSpan(t, w, &x0, &x1))
      span(y, x0, x1);
  }
}

struct sSpanProgram;

// Prepares one triangle; false when it draws nothing.
bool sSetupTriangle(const sRasterState& state, uint32_t planes, const sD3DTLVertex* v[3], sTriangle& t);
// Prepares one line from a to b; false when it draws nothing.
bool sSetupLine(const sRasterState& state, const sD3DTLVertex& a, const sD3DTLVertex& b, sLine& l);
// Draws the line's pixels on rows y0..y1-1.
void sDrawLineRows(const sSpanProgram& program, const sLine& l, int32_t y0, int32_t y1);
// Draws rows y0..y1-1 of a triangle (inside its bounds).
typedef void (*sRowsFunction)(const sSpanProgram& program, const sTriangle& t, int32_t y0, int32_t y1);

// Shades one pixel of a line from its values (t: planes without slope).
typedef void (*sPixelFunction)(const sSpanProgram& program, const sTriangle& t, const float* val, int32_t x,
                               int32_t y);

// A pixel of a line and its fraction of the way, f (lines.cpp).
struct sLinePoint {
  int32_t x, y;
  double f;
};

// Shades a run of a line's pixels; each reads the values pixel reads.
typedef void (*sLinePixelsFunction)(const sSpanProgram& program, const sLine& l, const sLinePoint* points,
                                    int32_t count);

struct sSpanProgram {
  const sRasterState* state;
  sRowsFunction rows;
  sPixelFunction pixel;
  uint32_t planes;              // the planes the state reads, bits 1 << P_*; the others stay zero
  sLinePixelsFunction linePixels;       // null: every line pixel through pixel
  int32_t lineLod[RASTER_STAGES];       // each stage's level of detail on a line (no slopes)
  uint32_t lineFixedStages;     // flat: the stages before the first textured one, the same for every pixel
};

// Chooses the rows function and the line shading for the state (general:
// always the general pipeline, lines pixel by pixel through pixel).
void sMakeSpanProgram(const sRasterState& state, bool general, sSpanProgram& program);

// The AVX2 program for the state, or null when it has none or the
// processor lacks AVX2.
sRowsFunction sWideProgram(const sRasterState& state);

