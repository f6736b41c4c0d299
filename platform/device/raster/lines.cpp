// Line setup and drawing (see pipeline.h): pixels along the major axis from
// the first end to (not including) the second, the minor coordinate
// rounded; attributes follow the line. A bin draws only the pixels on its
// rows, each computed as if the whole line were drawn.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/device/raster/pipeline.h"

namespace {

// floor(n / d), d > 0, while n grows by a constant step: n = q d + r,
// 0 <= r < d, stepped without a division.
struct sFloorStep {
  int64_t q, r, d, dq, dr;
};

void sStartFloorStep(sFloorStep& s, int64_t n, int64_t d, int64_t step)
{
  s.d = d;
  s.q = sFloorDiv(n, d);
  s.r = n - s.q * d;
  s.dq = sFloorDiv(step, d);
  s.dr = step - s.dq * d;
}

inline void sNextFloorStep(sFloorStep& s)
{
  s.q += s.dq;
  s.r += s.dr;
  if (s.r >= s.d) {
    s.r -= s.d;
    s.q++;
  }
}

void sLineValuesOf(const sD3DTLVertex& a, const sD3DTLVertex& b, sLineValues& l)
{
  double qa = a.rhw, qb = b.rhw;
  auto set = [&](int k, double va, double vb) {
    l.at[k] = va * qa;
    l.slope[k] = vb * qb - va * qa;
  };
  l.at[P_Z] = double(a.z);
  l.slope[P_Z] = double(b.z) - double(a.z);
  l.at[P_Q] = qa;
  l.slope[P_Q] = qb - qa;
  set(P_U0, a.u0, b.u0);
  set(P_V0, a.v0, b.v0);
  set(P_U1, a.u1, b.u1);
  set(P_V1, a.v1, b.v1);
  for (int c = 0; c < 4; c++) {
    int shift = 24 - 8 * c;
    set(P_A + c, double((a.diffuse >> shift) & 0xFF), double((b.diffuse >> shift) & 0xFF));
  }
}

} // namespace

bool sSetupLine(const sRasterState& st, const sD3DTLVertex& a, const sD3DTLVertex& b, sLine& l)
{
  if (!sFiniteVertex(a) || !sFiniteVertex(b))
    return false;
  int64_t ax, ay, bx, by;
  if (!sSnap(a.x, &ax) || !sSnap(a.y, &ay) || !sSnap(b.x, &bx) || !sSnap(b.y, &by))
    return false;
  int64_t dx = bx - ax, dy = by - ay;
  if (dx == 0 && dy == 0)
    return false;
  l.xMajor = std::llabs(dx) >= std::llabs(dy);
  l.am = l.xMajor ? ax : ay;
  l.bm = l.xMajor ? bx : by;
  l.an = l.xMajor ? ay : ax;
  l.dm = l.bm - l.am;
  int64_t dn = l.xMajor ? dy : dx;
  l.step = l.dm > 0 ? 1 : -1;
  l.m0 = l.dm > 0 ? (l.am + 15) >> 4 : l.am >> 4;       // ceil or floor of am / 16
  // Skip to the scissor quickly.
  int32_t clipM0 = l.xMajor ? st.clipX0 : st.clipY0, clipM1 = l.xMajor ? st.clipX1 : st.clipY1;
  if (l.step > 0 && l.m0 < clipM0)
    l.m0 = clipM0;
  if (l.step < 0 && l.m0 >= clipM1)
    l.m0 = clipM1 - 1;
  // The minor coordinate in 1/16 pixel, an + round(along * dn / dm), is
  // floor((2 along dn' + den) / (2 den)) with den = |dm|, dn' = dn sign(dm).
  l.den = std::llabs(l.dm);
  l.dnSigned = l.dm > 0 ? dn : -dn;
  // Rows: within a pixel of the ends' rows (the bins need only bounds).
  int64_t lo = (std::min(ay, by) >> 4) - 1, hi = (std::max(ay, by) >> 4) + 2;
  l.y0 = int32_t(std::max<int64_t>(lo, st.clipY0));
  l.y1 = int32_t(std::min<int64_t>(hi, st.clipY1));
  if (l.y0 >= l.y1)
    return false;
  l.flatColor = a.diffuse;
  sLineValuesOf(a, b, l.values);
  return true;
}

namespace {

// Calls pixel(x, y, f) for the line's pixels on rows y0..y1-1 in order
// along the line, f the pixel's fraction of the way.
template <typename Pixel>
inline void sWalkLine(const sRasterState& st, const sLine& l, int32_t y0, int32_t y1, Pixel&& pixel)
{
  int32_t clipM0 = l.xMajor ? st.clipX0 : st.clipY0, clipM1 = l.xMajor ? st.clipX1 : st.clipY1;
  int32_t clipN0 = l.xMajor ? y0 : st.clipX0, clipN1 = l.xMajor ? y1 : st.clipX1;
  int64_t m = l.m0;
  if (!l.xMajor) {
    // The major axis is the row: start on the bin's first row on the way.
    clipM0 = std::max(clipM0, y0);
    clipM1 = std::min(clipM1, y1);
    if (l.step > 0 && m < clipM0)
      m = clipM0;
    if (l.step < 0 && m >= clipM1)
      m = clipM1 - 1;
  }
  int64_t down = l.dm > 0 ? l.dnSigned : -l.dnSigned;   // the minor delta: rows on an x-major line
  sFloorStep minor;
  sStartFloorStep(minor, 2 * (m * 16 - l.am) * l.dnSigned + l.den, 2 * l.den, 2 * 16 * l.step * l.dnSigned);
  for (; l.step > 0 ? m * 16 < l.bm : m * 16 > l.bm; m += l.step, sNextFloorStep(minor)) {
    if (m < clipM0 || m >= clipM1)
      break;
    int64_t n = (l.an + minor.q + 8) >> 4;        // floor division by 16
    if (n < clipN0 || n >= clipN1) {
      // Past the bin's rows for good: the row moves one way along the line.
      if (l.xMajor && (n < clipN0 ? down <= 0 : down >= 0))
        break;
      continue;
    }
    double f = double(m * 16 - l.am) / double(l.dm);
    pixel(int32_t(l.xMajor ? m : n), int32_t(l.xMajor ? n : m), f);
  }
}

} // namespace

void sDrawLineRows(const sSpanProgram& prog, const sLine& l, int32_t y0, int32_t y1)
{
  const sRasterState& st = *prog.state;
  if (prog.linePixels) {
    // The program shades the pixels in runs.
    enum { RUN = 64 };
    sLinePoint run[RUN];
    int32_t count = 0;
    sWalkLine(st, l, y0, y1, [&](int32_t x, int32_t y, double f) {
      run[count++] = {x, y, f};
      if (count == RUN) {
        prog.linePixels(prog, l, run, count);
        count = 0;
      }
    });
    if (count)
      prog.linePixels(prog, l, run, count);
    return;
  }
  sTriangle t;                  // a degenerate "triangle": planes without slope, level of detail 0
  std::memset(&t, 0, sizeof(t));
  t.flatColor = l.flatColor;
  const sLineValues& lv = l.values;
  sWalkLine(st, l, y0, y1, [&](int32_t x, int32_t y, double f) {
    float val[P_COUNT] = {};                    // planes the state does not read stay zero
    for (int k = 0; k < P_COUNT; k++)
      if (prog.planes & (1u << k))
        val[k] = float(lv.at[k] + lv.slope[k] * f);
    val[P_Z] = float(lv.at[P_Z] + lv.slope[P_Z] * f + st.zBias);
    prog.pixel(prog, t, val, x, y);
  });
}
