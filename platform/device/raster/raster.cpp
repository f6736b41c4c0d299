#include "platform/device/raster/raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "platform/device/raster/pipeline.h"
#include "platform/device/raster/bands.h"

namespace {

const double MAX_COORD = 4194304.0;     // 2^22 pixels: beyond this a primitive is skipped

bool gForceGeneral = false;

// --- Setup -------------------------------------------------------------------

// floor(n / d) for d > 0: a double estimate (within a step or two of the
// quotient), made exact by its remainder; far cheaper than a 64-bit idiv.
int64_t sFloorDiv(int64_t n, int64_t d)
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
int64_t sFloorToInt64(double v)
{
  int64_t i = int64_t(v);
  return double(i) > v ? i - 1 : i;
}

bool sSnap(float v, int64_t* out)
{
  double d = double(v);
  if (!(d > -MAX_COORD && d < MAX_COORD))       // also false for NaN
    return false;
  *out = sFloorToInt64(d * 16.0 + 0.5);
  return true;
}

bool sFiniteVertex(const sD3DTLVertex& v)
{
  return std::isfinite(v.z) && std::isfinite(v.rhw) && v.rhw > 0.0f && std::isfinite(v.u0) &&
         std::isfinite(v.v0) && std::isfinite(v.u1) && std::isfinite(v.v1);
}

// WRAPn: coordinates of vertices b and c move by whole units so that each
// lies within one half of a's: the short way across the 0/1 seam.
void sWrapShort(float& a, float& b, float& c)
{
  b += std::nearbyint(a - b);
  c += std::nearbyint(a - c);
}

// invDet: 1 / the doubled signed area (one division per triangle, not two
// per plane).
void sMakePlane(sPlane& p, const double* x, const double* y, double invDet, double a0, double a1, double a2)
{
  double d1 = a1 - a0, d2 = a2 - a0;
  double dx = (d1 * (y[2] - y[0]) - d2 * (y[1] - y[0])) * invDet;
  double dy = (d2 * (x[1] - x[0]) - d1 * (x[2] - x[0])) * invDet;
  p.dx = float(dx);
  p.dy = float(dy);
  p.base = a0 - double(p.dx) * x[0] - double(p.dy) * y[0];
}

// Prepares one triangle; false when it draws nothing.
bool sSetupTriangle(const sRasterState& st, const sD3DTLVertex* in[3], sTriangle& t)
{
  for (int i = 0; i < 3; i++)
    if (!sFiniteVertex(*in[i]))
      return false;
  int64_t X[3], Y[3];
  for (int i = 0; i < 3; i++)
    if (!sSnap(in[i]->x, &X[i]) || !sSnap(in[i]->y, &Y[i]))
      return false;
  int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
  if (area == 0)
    return false;
  // Screen y points down: area > 0 is clockwise as seen.
  if (st.cullMode == D3DCULL_CCW && area < 0)
    return false;
  if (st.cullMode == D3DCULL_CW && area > 0)
    return false;
  const sD3DTLVertex* v[3] = {in[0], in[1], in[2]};
  if (area < 0) {
    std::swap(v[1], v[2]);
    std::swap(X[1], X[2]);
    std::swap(Y[1], Y[2]);
  }
  for (int i = 0; i < 3; i++) {
    int j = (i + 1) % 3;
    sEdge& e = t.edge[i];
    e.dx = X[j] - X[i];
    e.dy = Y[j] - Y[i];
    e.xa = X[i];
    e.ya = Y[i];
    e.bias = (e.dy < 0 || (e.dy == 0 && e.dx > 0)) ? 0 : 1;
    // One row's step of the edge's bound (see sEdgeWalk).
    int64_t d = 16 * std::llabs(e.dy);
    e.stepQ = d ? sFloorDiv(16 * e.dx, d) : 16 * e.dx;
    e.stepR = d ? 16 * e.dx - e.stepQ * d : 0;
  }
  int64_t minX = std::min({X[0], X[1], X[2]}), maxX = std::max({X[0], X[1], X[2]});
  int64_t minY = std::min({Y[0], Y[1], Y[2]}), maxY = std::max({Y[0], Y[1], Y[2]});
  t.x0 = int32_t(std::max<int64_t>(-sFloorDiv(-minX, 16), st.clipX0));
  t.x1 = int32_t(std::min<int64_t>(sFloorDiv(maxX, 16) + 1, st.clipX1));
  t.y0 = int32_t(std::max<int64_t>(-sFloorDiv(-minY, 16), st.clipY0));
  t.y1 = int32_t(std::min<int64_t>(sFloorDiv(maxY, 16) + 1, st.clipY1));
  if (t.x0 >= t.x1 || t.y0 >= t.y1)
    return false;

  double x[3], y[3];
  for (int i = 0; i < 3; i++) {
    x[i] = double(X[i]) / 16.0;
    y[i] = double(Y[i]) / 16.0;
  }
  double invDet = 1.0 / ((x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]));
  float uv[2][2][3];            // [set][u or v][vertex]
  for (int i = 0; i < 3; i++) {
    uv[0][0][i] = v[i]->u0;
    uv[0][1][i] = v[i]->v0;
    uv[1][0][i] = v[i]->u1;
    uv[1][1][i] = v[i]->v1;
  }
  for (int set = 0; set < 2; set++) {
    if (st.wrap[set] & D3DWRAP_U)
      sWrapShort(uv[set][0][0], uv[set][0][1], uv[set][0][2]);
    if (st.wrap[set] & D3DWRAP_V)
      sWrapShort(uv[set][1][0], uv[set][1][1], uv[set][1][2]);
  }
  double q[3] = {v[0]->rhw, v[1]->rhw, v[2]->rhw};
  sMakePlane(t.p[P_Z], x, y, invDet, double(v[0]->z) + st.zBias, double(v[1]->z) + st.zBias,
             double(v[2]->z) + st.zBias);
  sMakePlane(t.p[P_Q], x, y, invDet, q[0], q[1], q[2]);
  for (int set = 0; set < 2; set++)
    for (int c = 0; c < 2; c++)
      sMakePlane(t.p[P_U0 + set * 2 + c], x, y, invDet, uv[set][c][0] * q[0], uv[set][c][1] * q[1],
                 uv[set][c][2] * q[2]);
  t.flatColor = in[0]->diffuse;         // the first vertex as given
  for (int c = 0; c < 4; c++) {
    int shift = 24 - 8 * c;             // A, R, G, B
    double a[3];
    for (int i = 0; i < 3; i++)
      a[i] = double((v[i]->diffuse >> shift) & 0xFF) * q[i];
    sMakePlane(t.p[P_A + c], x, y, invDet, a[0], a[1], a[2]);
  }
  return true;
}

// Rows walk each edge's bound incrementally: for an edge with dy != 0 the
// bound on row y is q = floor((k(y) - bias) / d), d = 16 |dy|, where k grows
// by 16 dx per row; q and its remainder r step without a division. Left
// bounds (dy < 0) give x >= -q, right bounds (dy > 0) x <= q; a horizontal
// edge (dy = 0) excludes the whole row while k - bias < 0.
struct sEdgeWalk {
  int64_t q, r, d;              // d = 0: horizontal, q holds k - bias
  int64_t dq, dr;               // one row's step of q and r
};

void sStartWalk(const sEdge& e, int32_t y, sEdgeWalk& w)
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

// --- Drawing -------------------------------------------------------------------

struct sDrawJob {
  const sRasterState* state;
  const sSpanProgram* program;
  const sTriangle* triangles;
  size_t count;
};

// Draws the rows of this band: runs of RASTER_BAND rows taken in turn by
// the bands, each run starting its edge walks afresh.
void sDrawRows(const sDrawJob& job, int32_t band, int32_t bandStep)
{
  for (size_t k = 0; k < job.count; k++) {
    const sTriangle& t = job.triangles[k];
    int32_t run = t.y0 / RASTER_BAND;
    run += ((band - run) % bandStep + bandStep) % bandStep;     // this band's first run
    for (; run * RASTER_BAND < t.y1; run += bandStep) {
      int32_t y = std::max(t.y0, run * RASTER_BAND), end = std::min(t.y1, (run + 1) * RASTER_BAND);
      sEdgeWalk w[3];
      for (int i = 0; i < 3; i++)
        sStartWalk(t.edge[i], y, w[i]);
      for (; y < end; y++) {
        int32_t x0, x1;
        if (sWalkSpan(t, w, &x0, &x1))
          job.program->span(*job.program, t, y, x0, x1);
        for (int i = 0; i < 3; i++)
          sStepWalk(w[i]);
      }
    }
  }
}

void sDrawBand(void* context, uint32_t band, uint32_t bands)
{
  sDrawRows(*static_cast<const sDrawJob*>(context), int32_t(band), int32_t(bands));
}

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

// A line's attributes at fraction f of the way: at + slope * f (z plus the
// bias), perspective-correct through rhw as the triangles' planes are.
struct sLineValues {
  double at[P_COUNT], slope[P_COUNT];
};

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

// Lines: pixels along the major axis from the first end to (not including)
// the second, the minor coordinate rounded; attributes follow the line.
void sDrawLine(const sRasterState& st, const sSpanProgram& prog, const sD3DTLVertex& a, const sD3DTLVertex& b)
{
  if (!sFiniteVertex(a) || !sFiniteVertex(b))
    return;
  int64_t ax, ay, bx, by;
  if (!sSnap(a.x, &ax) || !sSnap(a.y, &ay) || !sSnap(b.x, &bx) || !sSnap(b.y, &by))
    return;
  int64_t dx = bx - ax, dy = by - ay;
  if (dx == 0 && dy == 0)
    return;
  bool xMajor = std::llabs(dx) >= std::llabs(dy);
  int64_t am = xMajor ? ax : ay, bm = xMajor ? bx : by, an = xMajor ? ay : ax;
  int64_t dm = bm - am, dn = xMajor ? dy : dx;
  int64_t step = dm > 0 ? 1 : -1;
  int64_t m = dm > 0 ? -sFloorDiv(-am, 16) : sFloorDiv(am, 16);
  int32_t clipM0 = xMajor ? st.clipX0 : st.clipY0, clipM1 = xMajor ? st.clipX1 : st.clipY1;
  int32_t clipN0 = xMajor ? st.clipY0 : st.clipX0, clipN1 = xMajor ? st.clipY1 : st.clipX1;
  // Skip to the clip range quickly.
  if (step > 0 && m < clipM0)
    m = clipM0;
  if (step < 0 && m >= clipM1)
    m = clipM1 - 1;
  sTriangle t;                  // a degenerate "triangle": planes without slope, level of detail 0
  std::memset(&t, 0, sizeof(t));
  t.flatColor = a.diffuse;
  sLineValues lv;
  sLineValuesOf(a, b, lv);
  // The minor coordinate in 1/16 pixel, an + round(along * dn / dm), is
  // floor((2 along dn' + den) / (2 den)) with den = |dm|, dn' = dn sign(dm).
  int64_t den = std::llabs(dm), dnSigned = dm > 0 ? dn : -dn;
  sFloorStep minor;
  sStartFloorStep(minor, 2 * (m * 16 - am) * dnSigned + den, 2 * den, 2 * 16 * step * dnSigned);
  for (; step > 0 ? m * 16 < bm : m * 16 > bm; m += step, sNextFloorStep(minor)) {
    if (m < clipM0 || m >= clipM1)
      break;
    int64_t n = (an + minor.q + 8) >> 4;          // floor division by 16
    if (n < clipN0 || n >= clipN1)
      continue;
    double f = double(m * 16 - am) / double(dm);
    float val[P_COUNT];
    for (int k = 0; k < P_COUNT; k++)
      val[k] = float(lv.at[k] + lv.slope[k] * f);
    val[P_Z] = float(lv.at[P_Z] + lv.slope[P_Z] * f + st.zBias);
    sPixelAt(prog, t, val, int32_t(xMajor ? m : n), int32_t(xMajor ? n : m));
  }
}

} // namespace

void sRasterDraw(const sRasterState& st, uint32_t type, const sD3DTLVertex* vertices, uint32_t vertexCount,
                 const uint16_t* indices, uint32_t count)
{
  if (st.clipX0 >= st.clipX1 || st.clipY0 >= st.clipY1)
    return;
  sSpanProgram prog;
  sMakeSpanProgram(st, gForceGeneral, prog);
  auto index = [&](uint32_t i) { return indices ? uint32_t(indices[i]) : i; };

  if (type == D3DPT_LINELIST) {
    for (uint32_t i = 0; i + 1 < count; i += 2) {
      uint32_t a = index(i), b = index(i + 1);
      if (a < vertexCount && b < vertexCount)
        sDrawLine(st, prog, vertices[a], vertices[b]);
    }
    return;
  }

  // Kept between draws and never shrunk; entries past used are set up in
  // place, so a draw neither allocates once warm nor clears what it overwrites.
  static thread_local std::vector<sTriangle> triangles;
  size_t used = 0;
  uint64_t area = 0;
  uint32_t n = type == D3DPT_TRIANGLESTRIP ? (count >= 3 ? count - 2 : 0) : count / 3;
  for (uint32_t p = 0; p < n; p++) {
    uint32_t i0, i1, i2;
    if (type == D3DPT_TRIANGLESTRIP) {
      i0 = index(p);
      i1 = index(p + ((p & 1) ? 2 : 1));   // odd triangles keep the winding
      i2 = index(p + ((p & 1) ? 1 : 2));
    } else {
      i0 = index(3 * p);
      i1 = index(3 * p + 1);
      i2 = index(3 * p + 2);
    }
    if (i0 >= vertexCount || i1 >= vertexCount || i2 >= vertexCount)
      continue;
    const sD3DTLVertex* v[3] = {&vertices[i0], &vertices[i1], &vertices[i2]};
    if (used == triangles.size())
      triangles.emplace_back();
    sTriangle& t = triangles[used];
    if (!sSetupTriangle(st, v, t))
      continue;
    used++;
    area += uint64_t(t.x1 - t.x0) * uint64_t(t.y1 - t.y0);
  }
  if (used == 0)
    return;
  sDrawJob job = {&st, &prog, triangles.data(), used};
  uint32_t threads = sRasterThreads();
  if (threads > 1 && area >= 16384)
    sRasterRunBands(sDrawBand, &job, threads);
  else
    sDrawRows(job, 0, 1);
}

namespace {

struct sFillJob {
  uint8_t* bits;
  int32_t pitch;
  uint32_t bpp;
  int32_t x0, y0, x1, y1;
  uint32_t value;
};

void sFillBand(void* context, uint32_t band, uint32_t bands)
{
  const sFillJob& f = *static_cast<const sFillJob*>(context);
  int64_t rows = f.y1 - f.y0;
  int32_t a = f.y0 + int32_t(rows * band / bands), b = f.y0 + int32_t(rows * (band + 1) / bands);
  sRasterFillRect(f.bits, f.pitch, f.bpp, f.x0, a, f.x1, b, f.value);
}

} // namespace

void sRasterFill(uint8_t* bits, int32_t pitch, uint32_t bpp, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                 uint32_t value)
{
  sFillJob job = {bits, pitch, bpp, x0, y0, x1, y1, value};
  uint64_t area = uint64_t(x1 - x0) * uint64_t(y1 - y0);
  uint32_t threads = sRasterThreads();
  sRasterRunBands(sFillBand, &job, area >= 65536 && threads > 1 ? threads : 1);
}

void sRasterForceGeneral(bool on)
{
  gForceGeneral = on;
}

// --- Texture cache -------------------------------------------------------------------

namespace {

struct sCachedTexture {
  sRasterTexture texture;
  uint64_t generation[RASTER_MAX_LEVELS];
  bool keyed;
  std::vector<uint32_t> texels;
  std::vector<uint8_t> keep;
};

std::unordered_map<const sDDSurface*, sCachedTexture>& sCache()
{
  static std::unordered_map<const sDDSurface*, sCachedTexture> cache;
  return cache;
}

bool sCacheValid(const sCachedTexture& c, const sDDSurface* s, bool keyed)
{
  if (c.keyed != keyed || c.texture.levels != std::min<uint32_t>(s->Levels(), RASTER_MAX_LEVELS))
    return false;
  const sDDSurface* l = s;
  for (uint32_t i = 0; i < c.texture.levels; i++, l = l->NextLevel())
    if (c.generation[i] != l->Generation() || c.texture.level[i].width != int32_t(l->Width()) ||
        c.texture.level[i].height != int32_t(l->Height()))
      return false;
  return true;
}

void sConvert(sCachedTexture& c, const sDDSurface* s, bool keyed)
{
  c.keyed = keyed;
  c.texture.levels = std::min<uint32_t>(s->Levels(), RASTER_MAX_LEVELS);
  size_t total = 0;
  const sDDSurface* l = s;
  for (uint32_t i = 0; i < c.texture.levels; i++, l = l->NextLevel())
    total += size_t(l->Width()) * l->Height();
  c.texels.resize(total);
  c.keep.resize(keyed ? total : 0);
  sDDColorKey key = s->ColorKey();
  sRasterKind kind = sRasterKindOf(s->Format());
  size_t at = 0;
  l = s;
  for (uint32_t i = 0; i < c.texture.levels; i++, l = l->NextLevel()) {
    uint32_t w = l->Width(), h = l->Height(), bpp = l->BytesPerPixel();
    for (uint32_t y = 0; y < h; y++) {
      const uint8_t* row = l->Bits() + uint64_t(y) * l->Pitch();
      uint32_t* out = &c.texels[at + size_t(y) * w];
      for (uint32_t x = 0; x < w; x++) {
        uint32_t v = 0;
        std::memcpy(&v, row + x * bpp, bpp);
        out[x] = kind == RK_ARGB8888 ? v : sRasterUnpack(l->Format(), v);
        if (keyed) {
          bool isKey = v >= key.low && v <= key.high;
          c.keep[at + size_t(y) * w + x] = isKey ? 0 : 255;
          if (isKey)
            out[x] = 0;
        }
      }
    }
    sRasterTexture::Level& lv = c.texture.level[i];
    lv.width = int32_t(w);
    lv.height = int32_t(h);
    lv.pitch = int32_t(w);
    c.generation[i] = l->Generation();
    at += size_t(w) * h;
  }
  at = 0;
  for (uint32_t i = 0; i < c.texture.levels; i++) {
    c.texture.level[i].texels = &c.texels[at];
    c.texture.level[i].keep = keyed ? &c.keep[at] : nullptr;
    at += size_t(c.texture.level[i].width) * c.texture.level[i].height;
  }
}

} // namespace

const sRasterTexture* sRasterTextureOf(const sDDSurface* surface, bool keyed)
{
  if (!surface)
    return nullptr;
  sCachedTexture& c = sCache()[surface];
  if (!sCacheValid(c, surface, keyed))
    sConvert(c, surface, keyed);
  return &c.texture;
}

void sRasterForgetTexture(const sDDSurface* surface)
{
  sCache().erase(surface);
}
