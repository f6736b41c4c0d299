// The scanline rasteriser of the software path: edges stepped per row in
// 16.16, attributes in 8.16 with per-pixel steps from one reciprocal per
// triangle, the top-left rule with pixel centres on integer coordinates.
// Spans are cut to the target; channels saturate at 255.
#include "engine/software/raster.h"

#include "base/log.h"
#include "images/bitmap.h"

static const char* const kSource = "engsoft";

// --- Rasteriser state -----------------------------------------------------------

namespace {

struct sEdgeState {
  i32 x, xStep;
  i32 red, redStep, green, greenStep, blue, blueStep;
  i32 u, uStep, v, vStep;
};

u32* gTarget;
i32 gPitch, gWidth, gHeight;
const u32* gTexels;
sEdgeState gLeft;
i32 gRightX, gRightStep;
i32 gRedX, gGreenX, gBlueX, gUX, gVX;   // per-pixel steps

} // namespace

void sSoftSetTarget(sBitmap* bitmap)
{
  gTarget = reinterpret_cast<u32*>(bitmap->data);
  gPitch = i32(bitmap->pitch / 4);
  gWidth = bitmap->width;
  gHeight = bitmap->height;
}

void sSoftSetTexture(const sBitmap* bitmap)
{
  if (!bitmap)
    sAssert(71, kSource);
  if (bitmap->width != 256)
    sAssert(72, kSource);
  if (bitmap->height != 256)
    sAssert(73, kSource);
  gTexels = reinterpret_cast<const u32*>(bitmap->data);
}

// --- Set-up -----------------------------------------------------------------------

bool sSoftGradients(const sSoftVertex* v)
{
  const sSoftVertex &p = v[0], &q = v[1], &r = v[2];
  f64 area = f64(p.x - r.x) * f64(q.y - r.y) - f64(q.x - r.x) * f64(p.y - r.y);
  if (area == 0)
    return false;   // zero area: no steps, nothing drawn
  f64 d = 65536.0 / area;
  auto step = [&](i32 fp, i32 fq, i32 fr) {
    f64 s = d * (f64(fp - fr) * f64(q.y - r.y) - f64(fq - fr) * f64(p.y - r.y));
    return i32(s > 2147483647.0 ? 2147483647.0 : s < -2147483648.0 ? -2147483648.0 : s);
  };
  gRedX = step(p.red, q.red, r.red);
  gGreenX = step(p.green, q.green, r.green);
  gBlueX = step(p.blue, q.blue, r.blue);
  gUX = step(p.u, q.u, r.u);
  gVX = step(p.v, q.v, r.v);
  return true;
}

// The row step of an attribute over dy, coarser on short edges.
static i32 sEdgeStep(i32 delta, i32 dy, bool fine)
{
  i64 scaled = i64(delta) * 65536;
  return fine ? i32(scaled / dy) : i32((scaled / (i64(dy) * 256)) * 256);
}

static i32 sPrestepped(i32 start, i32 step, i32 prestep)
{
  return start + i32((i64(step) * prestep) >> 16);
}

void sSoftLeftEdge(const sSoftVertex* top, const sSoftVertex* bottom)
{
  i32 dy = bottom->y - top->y, prestep = (top->row << 16) - top->y;
  sEdgeState& e = gLeft;
  if (dy <= 0x80) {
    // At most 1/512 pixel high: a row it still covers takes the top's values.
    e = sEdgeState{top->x, 0, top->red, 0, top->green, 0, top->blue, 0, top->u, 0, top->v, 0};
    return;
  }
  bool fine = dy > 0x8000;
  e.xStep = sEdgeStep(bottom->x - top->x, dy, fine);
  e.redStep = sEdgeStep(bottom->red - top->red, dy, fine);
  e.greenStep = sEdgeStep(bottom->green - top->green, dy, fine);
  e.blueStep = sEdgeStep(bottom->blue - top->blue, dy, fine);
  e.uStep = sEdgeStep(bottom->u - top->u, dy, fine);
  e.vStep = sEdgeStep(bottom->v - top->v, dy, fine);
  e.x = sPrestepped(top->x, e.xStep, prestep);
  e.red = sPrestepped(top->red, e.redStep, prestep);
  e.green = sPrestepped(top->green, e.greenStep, prestep);
  e.blue = sPrestepped(top->blue, e.blueStep, prestep);
  e.u = sPrestepped(top->u, e.uStep, prestep);
  e.v = sPrestepped(top->v, e.vStep, prestep);
}

void sSoftRightEdge(const sSoftVertex* top, const sSoftVertex* bottom)
{
  if (top->row == bottom->row)
    return;
  i32 dy = bottom->y - top->y, prestep = (top->row << 16) - top->y;
  if (dy <= 0)
    sAssert(194, kSource);
  if (dy < 0x80) {
    gRightX = top->x;
    gRightStep = 0;
    return;
  }
  gRightStep = sEdgeStep(bottom->x - top->x, dy, dy >= 0x8000);
  gRightX = sPrestepped(top->x, gRightStep, prestep);
}

// --- Spans ------------------------------------------------------------------------

static inline u32 sChannel(i64 value)
{
  return value < 0 ? 0 : value > 255 ? 255 : u32(value);
}

static void sAdvanceEdges(i32 rows)
{
  sEdgeState& e = gLeft;
  e.x += e.xStep * rows;
  e.red += e.redStep * rows;
  e.green += e.greenStep * rows;
  e.blue += e.blueStep * rows;
  e.u += e.uStep * rows;
  e.v += e.vStep * rows;
  gRightX += gRightStep * rows;
}

// Rows first to end - 1 cut to the target: the edges move over the rows
// outside it at once. Calls span(row, xs, xe, p) for each row with its
// pixels cut to the target and p the prestep of xs from the left edge.
template <typename Span>
static void sForRows(i32 first, i32 end, Span span)
{
  i32 from = first < 0 ? 0 : first, to = end < gHeight ? end : gHeight;
  if (from >= to) {
    sAdvanceEdges(end - first);
    return;
  }
  sAdvanceEdges(from - first);
  for (i32 y = from; y < to; y++) {
    i32 xs = (gLeft.x + 0xFFFF) >> 16, xe = (gRightX + 0xFFFF) >> 16;
    if (xs < 0)
      xs = 0;
    if (xe > gWidth)
      xe = gWidth;
    if (xs < xe)
      span(gTarget + i64(y) * gPitch, xs, xe, (xs << 16) - gLeft.x);
    sAdvanceEdges(1);
  }
  sAdvanceEdges(end - to);
}

void sSoftSpanGouraud(i32 first, i32 end)
{
  sForRows(first, end, [](u32* row, i32 xs, i32 xe, i32 p) {
    i32 r = sPrestepped(gLeft.red, gRedX, p), g = sPrestepped(gLeft.green, gGreenX, p);
    i32 b = sPrestepped(gLeft.blue, gBlueX, p);
    for (i32 x = xs; x < xe; x++) {
      row[x] = 0xFF000000 | sChannel(r >> 16) << 16 | sChannel(g >> 16) << 8 | sChannel(b >> 16);
      r += gRedX, g += gGreenX, b += gBlueX;
    }
  });
}

// Each channel becomes texel x colour / 128 (colour 128 keeps the texel),
// saturated at 255; the texel's alpha stays.
void sSoftSpanTextured(i32 first, i32 end)
{
  sForRows(first, end, [](u32* row, i32 xs, i32 xe, i32 p) {
    i32 r = sPrestepped(gLeft.red, gRedX, p), g = sPrestepped(gLeft.green, gGreenX, p);
    i32 b = sPrestepped(gLeft.blue, gBlueX, p);
    i32 u = sPrestepped(gLeft.u, gUX, p), v = sPrestepped(gLeft.v, gVX, p);
    for (i32 x = xs; x < xe; x++) {
      u32 t = gTexels[((v >> 16) & 0xFF) * 256 + ((u >> 16) & 0xFF)];
      i64 tr = (t >> 16) & 0xFF, tg = (t >> 8) & 0xFF, tb = t & 0xFF;
      row[x] = (t & 0xFF000000) | sChannel((tr * r) >> 23) << 16 | sChannel((tg * g) >> 23) << 8 |
               sChannel((tb * b) >> 23);
      r += gRedX, g += gGreenX, b += gBlueX, u += gUX, v += gVX;
    }
  });
}

// --- Triangles ----------------------------------------------------------------------

void sSoftTriangle(sSoftVertex* v, i32 kind)
{
  if (kind < 0 || kind > 3)
    return;
  i32 top = 0, bottom = 0;
  for (i32 i = 0; i < 3; i++) {
    v[i].row = (v[i].y + 0xFFFF) >> 16;
    if (v[i].y < v[top].y)
      top = i;
    if (v[i].y > v[bottom].y)
      bottom = i;
  }
  if (v[top].row == v[bottom].row || !sSoftGradients(v))
    return;
  void (*span)(i32, i32) = (kind & 1) ? sSoftSpanTextured : sSoftSpanGouraud;
  i32 l = (top + 1) % 3, r = (top + 2) % 3;
  sSoftLeftEdge(&v[top], &v[l]);
  sSoftRightEdge(&v[top], &v[r]);
  i32 mid = v[l].row < v[r].row ? v[l].row : v[r].row;
  span(v[top].row, mid);
  if (l == bottom)
    sSoftRightEdge(&v[r], &v[bottom]);
  else
    sSoftLeftEdge(&v[l], &v[bottom]);
  span(mid, v[bottom].row);
}
