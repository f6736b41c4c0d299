/*
 * Draws lines and triangles from snapped 1/16 pixel positions, and keeps 32-bit copies of
 * textures. sRasterDraw prepares triangles whose edges give each row's span and whose planes give
 * the attributes; the span program chosen for the state shades the spans, split into bands over
 * threads when the area is large. Lines are shaded pixel by pixel. The texture cache is keyed by
 * surface address and converts again when generation, size, level count or keying differs.
 */
#include "platform/raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "platform/rasterpix.h"
#include "platform/rasterthreads.h"

namespace {

// The bound also keeps integer products in range: snapped values stay within 2^26 and their
// differences within 2^27, so a product is at most 2^54.
const double MAX_COORD = 4194304.0;     // 2^22 pixels: beyond this a primitive is skipped

bool gForceGeneral = false;

// --- Setup -------------------------------------------------------------------

int64_t sFloorDiv(int64_t n, int64_t d)         // d > 0
{
  // C++ division rounds toward zero, so -5 / 16 gives 0 and is lowered to -1. Callers get a
  // ceiling by negating both n and the result.
  int64_t q = n / d;
  return (n % d != 0 && n < 0) ? q - 1 : q;
}

bool sSnap(float v, int64_t* out)
{
  double d = double(v);
  if (!(d > -MAX_COORD && d < MAX_COORD))       // also false for NaN
    return false;
  *out = int64_t(std::floor(d * 16.0 + 0.5));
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
  // With a = 0.9 and b = 0.1, the difference 0.8 rounds to 1 and b becomes 1.1, a step of 0.2
  // instead of -0.8.
  b += std::nearbyint(a - b);
  c += std::nearbyint(a - c);
}

// Solves for the plane through three vertex values; det is twice the signed area and must not be
// 0. base uses the gradients already rounded to float, so the plane still meets a0 at vertex 0.
void sMakePlane(sPlane& p, const double* x, const double* y, double det, double a0, double a1, double a2)
{
  double d1 = a1 - a0, d2 = a2 - a0;
  double dx = (d1 * (y[2] - y[0]) - d2 * (y[1] - y[0])) / det;
  double dy = (d2 * (x[1] - x[0]) - d1 * (x[2] - x[0])) / det;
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
  // From here on the area is positive, with the inside on the positive side of each edge.
  // Coordinates swap along with vertices so attributes stay with their corners.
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
    // Neighbouring triangles run along their shared edge in opposite directions, so one gets 0 and
    // the other 1, and a pixel exactly on it is drawn once.
    e.bias = (e.dy < 0 || (e.dy == 0 && e.dx > 0)) ? 0 : 1;
  }
  int64_t minX = std::min({X[0], X[1], X[2]}), maxX = std::max({X[0], X[1], X[2]});
  int64_t minY = std::min({Y[0], Y[1], Y[2]}), maxY = std::max({Y[0], Y[1], Y[2]});
  // From the first whole pixel at or after the minimum to one past the last at or before the
  // maximum: 20/16 to 80/16 gives 2 to 6.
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
  double det = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
  float uv[2][2][3];            // [set][u or v][vertex]
  for (int i = 0; i < 3; i++) {
    uv[0][0][i] = v[i]->u0;
    uv[0][1][i] = v[i]->v0;
    uv[1][0][i] = v[i]->u1;
    uv[1][1][i] = v[i]->v1;
  }
  for (int set = 0; set < 2; set++) {
    // This must come before the product with rhw, after which a whole texture unit is no longer 1.
    // Shifting the copy leaves shared vertices alone.
    if (st.wrap[set] & D3DWRAP_U)
      sWrapShort(uv[set][0][0], uv[set][0][1], uv[set][0][2]);
    if (st.wrap[set] & D3DWRAP_V)
      sWrapShort(uv[set][1][0], uv[set][1][1], uv[set][1][2]);
  }
  double q[3] = {v[0]->rhw, v[1]->rhw, v[2]->rhw};
  // z is linear across the screen and goes in without rhw; texture coordinates and colours are
  // linear there only once multiplied by it.
  sMakePlane(t.p[P_Z], x, y, det, double(v[0]->z) + st.zBias, double(v[1]->z) + st.zBias,
             double(v[2]->z) + st.zBias);
  sMakePlane(t.p[P_Q], x, y, det, q[0], q[1], q[2]);
  for (int set = 0; set < 2; set++)
    for (int c = 0; c < 2; c++)
      sMakePlane(t.p[P_U0 + set * 2 + c], x, y, det, uv[set][c][0] * q[0], uv[set][c][1] * q[1],
                 uv[set][c][2] * q[2]);
  t.flatColor = in[0]->diffuse;         // the first vertex as given
  for (int c = 0; c < 4; c++) {
    int shift = 24 - 8 * c;             // A, R, G, B
    double a[3];
    for (int i = 0; i < 3; i++)
      a[i] = double((v[i]->diffuse >> shift) & 0xFF) * q[i];
    sMakePlane(t.p[P_A + c], x, y, det, a[0], a[1], a[2]);
  }
  return true;
}

// The span of row y inside the triangle, x0 <= x < x1; false when empty.
bool sRowSpan(const sTriangle& t, int32_t y, int32_t* outX0, int32_t* outX1)
{
  int64_t lo = t.x0, hi = int64_t(t.x1) - 1;
  for (int i = 0; i < 3; i++) {
    const sEdge& e = t.edge[i];
    // The edge value at pixel x is k - 16 * dy * x, and the pixel is inside when that is at least
    // bias. An upward edge bounds x from below, a downward one from above. A vertical edge at x =
    // 5 with dy = 32 has k = 2560 and bias 1, so hi = floor(2559 / 512) = 4; with dy = -32 the
    // bias is 0 and lo = 5.
    int64_t k = e.dx * (int64_t(y) * 16 - e.ya) + e.dy * e.xa;
    if (e.dy < 0)
      lo = std::max(lo, -sFloorDiv(-(e.bias - k), -16 * e.dy));
    else if (e.dy > 0)
      hi = std::min(hi, sFloorDiv(k - e.bias, 16 * e.dy));
    else if (k < e.bias)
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
  const std::vector<sTriangle>* triangles;
};

// Each band keeps the triangles' order and a row belongs to one band only, so overlaps are drawn
// in the order given whatever the number of bands. With 3 bands, rows 0-7 and 24-31 go to band 0.
void sDrawRows(const sDrawJob& job, int32_t band, int32_t bandStep)
{
  for (const sTriangle& t : *job.triangles) {
    int32_t first = t.y0;
    for (int32_t y = first; y < t.y1; y++) {
      if (((y / RASTER_BAND) % bandStep) != band) {
        y = (y / RASTER_BAND + 1) * RASTER_BAND - 1;   // to the band's end
        continue;
      }
      int32_t x0, x1;
      if (sRowSpan(t, y, &x0, &x1))
        job.program->span(*job.program, t, y, x0, x1);
    }
  }
}

void sDrawBand(void* context, uint32_t band, uint32_t bands)
{
  sDrawRows(*static_cast<const sDrawJob*>(context), int32_t(band), int32_t(bands));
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
  // First whole pixel at or past the start in the direction of travel: a start at 20/16 gives 2
  // going up and 1 going down.
  int64_t m = dm > 0 ? -sFloorDiv(-am, 16) : sFloorDiv(am, 16);
  int32_t clipM0 = xMajor ? st.clipX0 : st.clipY0, clipM1 = xMajor ? st.clipX1 : st.clipY1;
  int32_t clipN0 = xMajor ? st.clipY0 : st.clipX0, clipN1 = xMajor ? st.clipY1 : st.clipX1;
  // Skip to the clip range quickly.
  if (step > 0 && m < clipM0)
    m = clipM0;
  if (step < 0 && m >= clipM1)
    m = clipM1 - 1;
  sTriangle t;                  // a degenerate "triangle" carrying the line's attributes
  std::memset(&t, 0, sizeof(t));
  t.flatColor = a.diffuse;
  for (; step > 0 ? m * 16 < bm : m * 16 > bm; m += step) {
    // m moves one way, so leaving the clip range ends the line. A minor coordinate outside skips
    // just that pixel, since a sloping line may still enter.
    if (m < clipM0 || m >= clipM1)
      break;
    int64_t along = m * 16 - am;
    int64_t num = along * dn, den = dm;
    if (den < 0) {
      num = -num;
      den = -den;
    }
    // Rounded to 1/16 pixel, then to a whole pixel, halves upward: from (0, 0) to (4, 1), x = 2
    // gives n16 = 8 and n = 1.
    int64_t n16 = an + sFloorDiv(2 * num + den, 2 * den);
    int64_t n = sFloorDiv(n16 + 8, 16);
    if (n < clipN0 || n >= clipN1)
      continue;
    // Attributes at this pixel, perspective-correct along the line; the
    // planes are flat (no gradient), so they hold the pixel's values.
    double f = double(along) / double(dm);
    double qa = a.rhw, qb = b.rhw;
    auto lerp = [&](double va, double vb) { return va * qa + (vb * qb - va * qa) * f; };
    int32_t px = int32_t(xMajor ? m : n), py = int32_t(xMajor ? n : m);
    t.p[P_Z].base = double(a.z) + (double(b.z) - double(a.z)) * f + st.zBias;
    t.p[P_Q].base = qa + (qb - qa) * f;
    t.p[P_U0].base = lerp(a.u0, b.u0);
    t.p[P_V0].base = lerp(a.v0, b.v0);
    t.p[P_U1].base = lerp(a.u1, b.u1);
    t.p[P_V1].base = lerp(a.v1, b.v1);
    for (int c = 0; c < 4; c++) {
      int shift = 24 - 8 * c;
      t.p[P_A + c].base = lerp(double((a.diffuse >> shift) & 0xFF), double((b.diffuse >> shift) & 0xFF));
    }
    sPixelAt(prog, t, px, py);
  }
}

} // namespace

// count is the number of indices, or of vertices when indices is null, not of primitives. A
// primitive with an index outside the vertices is dropped and the rest go on.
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

  // Keeps its capacity from draw to draw. Other threads must reach it through the job's pointer,
  // because the name would mean their own vector.
  static thread_local std::vector<sTriangle> triangles;
  triangles.clear();
  uint64_t area = 0;
  // The test for 3 keeps count - 2 from wrapping below zero; a list ignores leftovers, so 8
  // vertices give 2 triangles.
  uint32_t n = type == D3DPT_TRIANGLESTRIP ? (count >= 3 ? count - 2 : 0) : count / 3;
  for (uint32_t p = 0; p < n; p++) {
    uint32_t i0, i1, i2;
    // Strip 0 1 2 3 gives 0, 1, 2 and then 1, 3, 2. Vertex p stays first, so it supplies the flat
    // colour.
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
    triangles.emplace_back();
    if (!sSetupTriangle(st, v, triangles.back())) {
      triangles.pop_back();
      continue;
    }
    const sTriangle& t = triangles.back();
    area += uint64_t(t.x1 - t.x0) * uint64_t(t.y1 - t.y0);
  }
  if (triangles.empty())
    return;
  sDrawJob job = {&st, &prog, &triangles};
  uint32_t threads = sRasterThreads();
  if (threads > 1 && area >= 16384)
    sRasterRunBands(sDrawBand, &job, threads);
  else
    sDrawRows(job, 0, 1);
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

// A new map entry has no levels, so it fails here and gets converted. keyed must match because a
// keyed copy has its key texels set to 0.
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
          // The key is compared with the raw texel, before unpacking, and both ends of its range
          // count.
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
  // Pointers are set anew after each conversion because resize may move the vectors. Levels of
  // 4x4, 2x2 and 1x1 start at 0, 16 and 20.
  for (uint32_t i = 0; i < c.texture.levels; i++) {
    c.texture.level[i].texels = &c.texels[at];
    c.texture.level[i].keep = keyed ? &c.keep[at] : nullptr;
    at += size_t(c.texture.level[i].width) * c.texture.level[i].height;
  }
}

} // namespace

// The pointer leads into the cache and lasts until the surface is forgotten, but a later call can
// rewrite what it points to.
const sRasterTexture* sRasterTextureOf(const sDDSurface* surface, bool keyed)
{
  if (!surface)
    return nullptr;
  sCachedTexture& c = sCache()[surface];
  if (!sCacheValid(c, surface, keyed))
    sConvert(c, surface, keyed);
  return &c.texture;
}

// The address is the key, so a surface must be forgotten before another can take its address, or
// the old entry could match.
void sRasterForgetTexture(const sDDSurface* surface)
{
  sCache().erase(surface);
}
