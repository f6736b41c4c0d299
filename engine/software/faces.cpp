// The software path's face queue: a view's triangles go into 256 depth
// buckets of face records instead of index buffers. Models queue their face
// groups here (SoftAddFaces); the clipper and the immediate triangles queue
// single faces (SoftAddFace).
#include <cmath>

#include "base/log.h"
#include "engine/engine.h"
#include "engine/software/raster.h"

static const char* const kSource = "engsoft";

static_assert(sizeof(sSoftFaceGouraudTextured) <= 88, "the face store is sized for records of 88 bytes");

// A screen or texture coordinate as a truncated integer; false when it is
// not finite or outside what 16.16 screen positions can hold.
static bool sTruncate(f32 value, f32 limit, i32* out)
{
  if (!std::isfinite(value) || value <= -limit || value >= limit)
    return false;
  *out = i32(value);
  return true;
}

static bool sScreenXY(const sVertex* v, i32* x, i32* y)
{
  return sTruncate(v->x * 65536.0f, 2147483648.0f, x) && sTruncate(v->y * 65536.0f, 2147483648.0f, y);
}

static u32 sPackedUv(const sVertex* v)
{
  i32 u = 0, w = 0;
  sTruncate(v->u, 2147483648.0f, &u);
  sTruncate(v->v, 2147483648.0f, &w);
  return u32(w & 0xFFFF) << 16 | u32(u & 0xFFFF);
}

// Room for a record of this size in the store; counts what does not fit.
template <typename Record>
static Record* sNewRecord(sEngine& e, i32 bucket, u32 type)
{
  if (e.softTop + sizeof(Record) > e.softFaces + sizeof(e.softFaces)) {
    e.softDropped++;
    return nullptr;
  }
  Record* r = reinterpret_cast<Record*>(e.softTop);
  e.softTop += sizeof(Record);
  r->type = type;
  r->next = e.softLists[bucket];
  e.softLists[bucket] = r;
  return r;
}

void sEngine::SoftAddFace(u32 flags, sTexture* texture, sVertex* a, sVertex* b, sVertex* c)
{
  f32 depth = (a->z + b->z + c->z) * 85.0f;
  if (!(depth >= 0.0f && depth < 256.0f))
    sAssert(464, kSource);
  i32 bucket = i32(depth);
  u32 kind = flags & 0x7FF1;
  bool flat = kind == 0x4000 || kind == 0x4010 || kind == 0x4040 || kind == 0x4050;
  bool gouraud = kind == 0x4001 || kind == 0x4011 || kind == 0x4041 || kind == 0x4051;
  if (!flat && !gouraud) {
    sLog("Softwarerendering: wrong face kind %04x (%04x)\n", kind, flags);
    return;
  }
  sVertex* in[3] = {a, b, c};
  i32 x[3], y[3];
  for (i32 k = 0; k < 3; k++)
    if (!sScreenXY(in[k], &x[k], &y[k]))
      return;   // off any screen: nothing to draw
  if (flat && texture) {
    auto* r = sNewRecord<sSoftFaceFlatTextured>(*this, bucket, SOFT_FLAT_TEXTURED);
    if (!r)
      return;
    r->texture = texture;
    r->colour = a->colour;
    for (i32 k = 0; k < 3; k++)
      r->v[k] = {x[k], y[k], sPackedUv(in[k]), in[k]->rhw};
  } else if (flat) {
    auto* r = sNewRecord<sSoftFaceFlat>(*this, bucket, SOFT_FLAT);
    if (!r)
      return;
    r->colour = a->colour;
    for (i32 k = 0; k < 3; k++)
      r->v[k] = {x[k], y[k], in[k]->rhw};
  } else if (texture) {
    auto* r = sNewRecord<sSoftFaceGouraudTextured>(*this, bucket, SOFT_GOURAUD_TEXTURED);
    if (!r)
      return;
    r->texture = texture;
    for (i32 k = 0; k < 3; k++)
      r->v[k] = {x[k], y[k], in[k]->rhw, sPackedUv(in[k]), in[k]->colour};
  } else {
    auto* r = sNewRecord<sSoftFaceGouraud>(*this, bucket, SOFT_GOURAUD);
    if (!r)
      return;
    for (i32 k = 0; k < 3; k++)
      r->v[k] = {x[k], y[k], in[k]->rhw, in[k]->colour};
  }
}

void sEngine::SoftAddFaces(sModelData* block, sObject*)
{
  const sTextureRef* refs = reinterpret_cast<const sTextureRef*>(block->Section(block->textureRefs));
  for (sFaceGroup* group = reinterpret_cast<sFaceGroup*>(block->Section(block->faceGroups));; group = group->Next()) {
    sTexture* texture = group->textureSlot == NO_SLOT ? nullptr : GetRefTexture(&refs[group->textureSlot]);
    uvMode = texture ? 1 : 0;   // page texels: interpolated, never wrapped
    const u16* in = group->Corners();
    for (i32 i = 0; i < group->triangleCount; i++, in += 3) {
      sVertex *a = &pool[u16(in[0] + batchBase)], *b = &pool[u16(in[1] + batchBase)], *c = &pool[u16(in[2] + batchBase)];
      u32 orCodes = a->outcode | b->outcode | c->outcode;
      if (a->outcode & b->outcode & c->outcode)
        continue;
      // Front faces run clockwise on the screen (y down).
      if (!(orCodes & OUT_NEAR) && !((a->y - b->y) * (b->x - c->x) < (b->y - c->y) * (a->x - b->x)))
        continue;
      if (orCodes == 0)
        SoftAddFace(group->flags, texture, a, b, c);
      else
        ClipTriangle(a, b, c, orCodes, group->flags, texture);
    }
    if (group->IsLast())
      break;
  }
}
