// The clipper: triangles and lines whose pool vertices straddle the near
// plane or the view's edges are cut before they reach an index array.
//
// Vertices behind the near plane still hold camera-space x, y, z (rhw 0), so
// the near pass interpolates linearly along the 3D edge; the edge passes work
// in screen space and weight coordinates and colours with rhw. New vertices
// come from the pool; when it is full the primitive is dropped. On the
// software path the resulting triangles are queued as software faces.
#include "base/log.h"
#include "engine/engine.h"

static const char* const kSource = "engclip";

enum { CLIP_LIST = 16 };

sVertex* sEngine::NewVertex()
{
  if (vertexCount >= POOL_SIZE)
    return nullptr;
  return &pool[vertexCount++];
}


// A colour channel truncated toward zero, kept inside a byte.
static u32 Channel(f32 value)
{
  if (!(value > 0.0f))
    return 0;
  return value >= 255.0f ? 255 : u32(value);
}

static u32 ChannelOf(u32 colour, i32 k) { return (colour >> (8 * k)) & 0xFF; }

// With wrapped coordinates the start moves by one toward the end, so that the
// shorter way across the texture edge is taken; the result is brought back.
static void MoveToward(f32& from, f32 to)
{
  if (from > to + 0.5f)
    from -= 1.0f;
  if (from < to - 0.5f)
    from += 1.0f;
}

static f32 BringBack(f32 q)
{
  if (q < 0.0f)
    return q + 1.0f;
  if (q > 1.0f)
    return q - 1.0f;
  return q;
}

static f32 LerpLinear(f32 a, f32 b, f32 t, bool wrapped)
{
  if (wrapped)
    MoveToward(a, b);
  f32 q = a + (b - a) * t;
  return wrapped ? BringBack(q) : q;
}

static f32 LerpPerspective(f32 a, f32 ra, f32 b, f32 rb, f32 t, f32 rhw, bool wrapped)
{
  if (wrapped)
    MoveToward(a, b);
  f32 q = (a * ra + (b * rb - a * ra) * t) / rhw;
  return wrapped ? BringBack(q) : q;
}

void sEngine::ClipLerpLinear(sVertex* out, const sVertex* a, const sVertex* b, f32 t)
{
  if (uvMode & 3) {
    bool wrapped = (uvMode & 2) != 0;
    out->u = LerpLinear(a->u, b->u, t, wrapped);
    out->v = LerpLinear(a->v, b->v, t, wrapped);
  }
  if (uvMode & 12) {
    bool wrapped = (uvMode & 8) != 0;
    out->u2 = LerpLinear(a->u2, b->u2, t, wrapped);
    out->v2 = LerpLinear(a->v2, b->v2, t, wrapped);
  }
  u32 colour = a->colour & 0xFF000000;
  for (i32 k = 0; k < 3; k++) {
    f32 ca = f32(ChannelOf(a->colour, k)), cb = f32(ChannelOf(b->colour, k));
    colour |= Channel(ca + (cb - ca) * t) << (8 * k);
  }
  out->colour = colour;
  out->outcode = EdgeOutcode(out->x, out->y);
}

void sEngine::ClipLerpPerspective(sVertex* out, const sVertex* a, const sVertex* b, f32 t)
{
  out->rhw = a->rhw + (b->rhw - a->rhw) * t;
  out->z = a->z + (b->z - a->z) * t;
  f32 ra = a->rhw, rb = b->rhw, r = out->rhw;
  if (uvMode & 3) {
    bool wrapped = (uvMode & 2) != 0;
    out->u = LerpPerspective(a->u, ra, b->u, rb, t, r, wrapped);
    out->v = LerpPerspective(a->v, ra, b->v, rb, t, r, wrapped);
  }
  if (uvMode & 12) {
    bool wrapped = (uvMode & 8) != 0;
    out->u2 = LerpPerspective(a->u2, ra, b->u2, rb, t, r, wrapped);
    out->v2 = LerpPerspective(a->v2, ra, b->v2, rb, t, r, wrapped);
  }
  u32 colour = a->colour & 0xFF000000;
  for (i32 k = 0; k < 3; k++) {
    f32 ca = f32(ChannelOf(a->colour, k)), cb = f32(ChannelOf(b->colour, k));
    colour |= Channel((ca * ra + (cb * rb - ca * ra) * t) / r) << (8 * k);
  }
  out->colour = colour;
  out->outcode = EdgeOutcode(out->x, out->y);
}

// The point at camera z = 8.0 between a vertex behind the plane and one in
// front of it, projected at rhw 1.0.
void sEngine::NearCrossing(sVertex* out, const sVertex* behind, const sVertex* front)
{
  f32 k = projScale * front->rhw * 2048.0f;
  f32 fx = (centreXf - front->x) / k;
  f32 fy = (centreYf - front->y) / k;
  f32 zn = behind->z * (1.0f / 524288.0f);
  f32 zf = 1.0f / front->rhw;
  f32 t = (zn - 1.0f) / (zn - zf);
  f32 x = behind->x + (fx - behind->x) * t;
  f32 y = behind->y + (fy - behind->y) * t;
  out->x = centreXf - x * projScale * 2048.0f;
  out->y = centreYf - y * projScale * 2048.0f;
  out->z = out->rhw = 1.0f;
  ClipLerpLinear(out, behind, front, t);
}

void sEngine::EdgeCrossing(sVertex* out, const sVertex* o, const sVertex* in, u32 edge)
{
  if (edge == OUT_LEFT || edge == OUT_RIGHT) {
    f32 e = edge == OUT_LEFT ? clipLeft : clipRight;
    f32 t = (o->x - e) / (o->x - in->x);
    out->x = e;
    out->y = o->y + (in->y - o->y) * t;
    ClipLerpPerspective(out, o, in, t);
  } else {
    f32 e = edge == OUT_TOP ? clipTop : clipBottom;
    f32 t = (o->y - e) / (o->y - in->y);
    out->y = e;
    out->x = o->x + (in->x - o->x) * t;
    ClipLerpPerspective(out, o, in, t);
  }
}

// One pass of the polygon against one plane (OUT_NEAR or an edge bit): a
// vertex outside (it has the bit) is left out, and a crossing is added
// wherever the polygon passes the plane. False when the pool or the list has
// no room for another vertex.
bool sEngine::ClipPass(sVertex** in, i32 n, sVertex** out, i32* m, u32 bit, u32* outcodeOr)
{
  i32 count = 0;
  for (i32 i = 0; i < n; i++) {
    sVertex* cur = in[i];
    sVertex* prev = in[i == 0 ? n - 1 : i - 1];
    bool curOut = (cur->outcode & bit) != 0;
    bool prevOut = (prev->outcode & bit) != 0;
    if (curOut != prevOut) {
      sVertex* v = count < CLIP_LIST ? NewVertex() : nullptr;
      if (!v)
        return false;
      sVertex* outside = curOut ? cur : prev;
      sVertex* inside = curOut ? prev : cur;
      if (bit == OUT_NEAR)
        NearCrossing(v, outside, inside);
      else
        EdgeCrossing(v, outside, inside, bit);
      *outcodeOr |= v->outcode;
      out[count++] = v;
    }
    if (!curOut) {
      if (count == CLIP_LIST)
        return false;
      out[count++] = cur;
    }
  }
  *m = count;
  return true;
}

void sEngine::ClipTriangle(sVertex* a, sVertex* b, sVertex* c, u32 outcodeOr, u32 flags, sTexture* texture)
{
  if (outcodeOr & OUT_FAR)
    return;
  i32 first = vertexCount;
  sVertex* lists[2][CLIP_LIST] = {{a, b, c}, {}};
  sVertex** in = lists[0];
  sVertex** out = lists[1];
  i32 n = 3;
  if (outcodeOr & OUT_NEAR) {
    if (!ClipPass(in, n, out, &n, OUT_NEAR, &outcodeOr)) {
      vertexCount = first;
      return;
    }
    if (n < 3)
      return;
    sVertex** t = in;
    in = out;
    out = t;
    // Near-clipped triangles are culled here: only those running clockwise
    // on the screen go on.
    const sVertex *p0 = in[0], *p1 = in[1], *p2 = in[2];
    if (!(flags & EXTRA_TWO_SIDED) && !((p0->y - p1->y) * (p1->x - p2->x) < (p1->y - p2->y) * (p0->x - p1->x)))
      return;
  }
  static const u32 kEdges[4] = {OUT_LEFT, OUT_RIGHT, OUT_TOP, OUT_BOTTOM};
  for (u32 edge : kEdges) {
    if (!(outcodeOr & edge))
      continue;
    if (!ClipPass(in, n, out, &n, edge, &outcodeOr)) {
      vertexCount = first;
      return;
    }
    if (n < 3)
      return;
    sVertex** t = in;
    in = out;
    out = t;
  }
  for (i32 i = 1; i + 1 < n; i++) {
    if (gSoftwareRendering) {
      SoftAddFace(flags, texture, in[0], in[i], in[i + 1]);
      continue;
    }
    if (!HasRoom(6))
      sAssert(428, kSource);
    clipOut[0] = u16(in[0] - pool);
    clipOut[1] = u16(in[i] - pool);
    clipOut[2] = u16(in[i + 1] - pool);
    clipOut += 3;
  }
}

void sEngine::ClipLine(sVertex* a, sVertex* b, u32 outcodeOr, u32, sTexture*)
{
  if (outcodeOr & OUT_FAR)
    return;
  i32 first = vertexCount;
  sVertex* v;
  if (a->outcode & OUT_NEAR) {
    if (!(v = NewVertex()))
      return;
    NearCrossing(v, a, b);
    a = v;
  }
  if (b->outcode & OUT_NEAR) {
    if (!(v = NewVertex())) {
      vertexCount = first;
      return;
    }
    NearCrossing(v, b, a);
    b = v;
  }
  static const u32 kEdges[4] = {OUT_LEFT, OUT_RIGHT, OUT_TOP, OUT_BOTTOM};
  for (u32 edge : kEdges) {
    sVertex** ends[2] = {&a, &b};
    for (sVertex** end : ends) {
      if (!((*end)->outcode & edge))
        continue;
      if (!(v = NewVertex())) {
        vertexCount = first;
        return;
      }
      EdgeCrossing(v, *end, end == &a ? b : a, edge);
      *end = v;
    }
  }
  if (!HasRoom(4))
    sAssert(588, kSource);
  clipOut[0] = u16(a - pool);
  clipOut[1] = u16(b - pool);
  clipOut += 2;
}
