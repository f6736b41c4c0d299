// The immediate drawing operations: effects and the tool's 3D overlay hand
// over vertices in an object's model units, have them transformed into the
// vertex pool as a batch, and add lines, triangles and quads by indices
// relative to that batch into an index buffer of their choice. They run only
// from the show's draw hook, after the models' emission and before the view
// is drawn, so models and effects are drawn alike by the buffers' sort keys.
//
// This file holds nothing else, so that tests of the effects can link a
// recording fake in its place.
#include "base/log.h"
#include "base/math.h"
#include "engine/engine.h"

static const char* const kSource = "engine";

static inline i32 WrapAdd(i32 a, i32 b) { return i32(u32(a) + u32(b)); }

// The pool vertex a batch-relative index names, or null when it names none
// in use: such a primitive is dropped.
static sVertex* BatchVertex(sEngine& e, i32 index)
{
  i64 at = i64(e.batchBase) + index;
  return at >= 0 && at < e.vertexCount ? &e.pool[at] : nullptr;
}

// Room for `bytes` more bytes in the buffer (the emitters' rule: the write
// ends strictly before the array's end), growing it once when it has not
// grown yet. False: the primitive is dropped, nothing is written.
static bool ImmediateRoom(sEngine& e, sIndexBuffer* buffer, i32 bytes)
{
  e.BeginFill(buffer);
  if (e.HasRoom(bytes))
    return true;
  if (buffer->capacity >= INDEX_BUFFER_EXTENDED)
    return false;
  buffer->top = e.clipOut;
  e.ExtendIndexBuffer(buffer);
  e.BeginFill(buffer);
  return e.HasRoom(bytes);
}

static bool AddBatch(sEngine& e, i32 count, const sImmediateVertex* vertices, sObject* object, bool lit)
{
  e.batchBase = e.vertexCount;
  if (count < 0 || e.vertexCount + count >= POOL_SIZE)
    return false;
  for (i32 k = 0; k < count; k++) {
    const sImmediateVertex& in = vertices[k];
    sVertex& out = e.pool[e.vertexCount + k];
    const i32 position[3] = {in.x, in.y, in.z};
    out.colour = in.colour;
    out.u = in.u;
    out.v = in.v;
    out.u2 = in.u2;
    out.v2 = in.v2;
    if (lit)
      e.ApplyLights(&out.colour, position);
    i32 cam[3];
    e.TransformVertex(position, &out, cam, object);
  }
  e.batch = e.pool + e.batchBase;
  e.vertexCount += count;
  return true;
}

bool sEngine::AddVertices(i32 count, const sImmediateVertex* vertices, sObject* object)
{
  return AddBatch(*this, count, vertices, object, false);
}

bool sEngine::AddLitVertices(i32 count, const sImmediateVertex* vertices, sObject* object)
{
  return AddBatch(*this, count, vertices, object, true);
}

void sEngine::SelectIndexBuffer(i32 index)
{
  if (index < 0 || index >= indexBufferCount)
    sAssert(1542, kSource);
  currentBuffer = &indexBuffers[index];
  uvMode = currentBuffer->UvMode();
}

bool sEngine::SphereVisible(const i32* centre, i32 radius, sObject* object)
{
  i32 cam[3];
  ToCameraSpace(centre, cam, object);
  if (SphereCulled(cam, u32(radius)))
    return false;
  CollectLights(object, cam[0], cam[1], cam[2], i32(u32(radius) << 14));
  return true;
}

void sEngine::AddLine(i32 a, i32 b)
{
  sIndexBuffer* buffer = currentBuffer;
  sVertex* va = BatchVertex(*this, a);
  sVertex* vb = BatchVertex(*this, b);
  if (!buffer || !va || !vb)
    return;
  u32 oa = va->outcode, ob = vb->outcode;
  if ((oa | ob) == 0) {
    if (gSoftwareRendering || !ImmediateRoom(*this, buffer, 2))
      return;
    clipOut[0] = u16(va - pool);
    clipOut[1] = u16(vb - pool);
    buffer->top = clipOut + 2;
    return;
  }
  if ((oa & ob) != 0 || !ImmediateRoom(*this, buffer, 4))
    return;
  ClipLine(va, vb, oa | ob, buffer->flags, buffer->texture);
  buffer->top = clipOut;
}

void sEngine::AddTriangle(i32 a, i32 b, i32 c)
{
  sIndexBuffer* buffer = currentBuffer;
  sVertex* va = BatchVertex(*this, a);
  sVertex* vb = BatchVertex(*this, b);
  sVertex* vc = BatchVertex(*this, c);
  if (!buffer || !va || !vb || !vc)
    return;
  u32 codeOr = va->outcode | vb->outcode | vc->outcode;
  if (codeOr == 0) {
    if (gSoftwareRendering) {
      SoftAddFace(buffer->flags, buffer->texture, va, vb, vc);
      return;
    }
    if (!ImmediateRoom(*this, buffer, 4))
      return;
    clipOut[0] = u16(va - pool);
    clipOut[1] = u16(vb - pool);
    clipOut[2] = u16(vc - pool);
    buffer->top = clipOut + 3;
    return;
  }
  if ((va->outcode & vb->outcode & vc->outcode) != 0)
    return;
  // The margin crossing model faces get: the clipper's fan of a triangle
  // cut by every edge stays well inside it.
  if (!ImmediateRoom(*this, buffer, 64))
    return;
  ClipTriangle(va, vb, vc, codeOr, buffer->flags, buffer->texture);
  buffer->top = clipOut;
}

void sEngine::AddQuad(i32 a, i32 b, i32 c, i32 d)
{
  AddTriangle(a, b, c);
  AddTriangle(a, c, d);
}

void sEngine::AddSprite(const i32* centre, sObject* object, sView*, i32 size, u32 colour)
{
  batchBase = vertexCount;
  if (vertexCount + 4 >= POOL_SIZE)
    return;
  vertexCount += 4;
  batch = pool + batchBase;
  const sMatrix& m = object->camMatrix;
  const i32* t = object->camTranslation;
  i32 cam[3];
  for (i32 j = 0; j < 3; j++)
    cam[j] = WrapAdd(WrapAdd(WrapAdd(sFixMul(m.m[0][j], centre[0]), sFixMul(m.m[1][j], centre[1])),
                             sFixMul(m.m[2][j], centre[2])),
                     t[j]);
  sVertex* v = batch;
  u32 depth = (cam[2] < NEAR_Z ? u32(OUT_NEAR) : 0) | (cam[2] > FAR_Z ? u32(OUT_FAR) : 0);
  v[0].outcode = depth;
  if (depth) {
    v[0].x = f32(cam[0]);
    v[0].y = f32(cam[1]);
    v[0].z = f32(cam[2]);
    v[0].rhw = 0.0f;
    return;
  }
  f32 rhw = 524288.0f / f32(cam[2]);
  f32 s = rhw * projScale * 2048.0f;
  f32 px = centreXf - f32(cam[0]) * s;
  f32 py = centreYf - f32(cam[1]) * s;
  f32 half = f32(size / 8) * rhw * projScale * 65536.0f;
  static const f32 kCorner[4][4] = {{-1, -1, 0, 0}, {-1, 1, 0, 1}, {1, 1, 1, 1}, {1, -1, 1, 0}};
  for (i32 k = 0; k < 4; k++) {
    v[k].x = px + kCorner[k][0] * half;
    v[k].y = py + kCorner[k][1] * half;
    v[k].z = v[k].rhw = rhw;
    v[k].colour = colour;
    v[k].u = kCorner[k][2];
    v[k].v = kCorner[k][3];
    v[k].SetOutcode();
  }
  AddQuad(3, 2, 1, 0);
}
