// The transform of vertex streams into the vertex pool: object matrices,
// vertices, point lights, morph frames and sphere culling.
#include "engine/engine.h"

#include <bit>

#include "base/log.h"

// Turns a model's packed word stream into lit vertices with clip codes in the shared pool.
// ComputeObjectMatrix comes first, for the model's object and for the light objects, because
// TransformModel and CollectLights read the stored camera matrices and translations.
// TransformModel then sets the morph state and walks the stream record by record, with lights,
// outcodes and the pool count held in the engine between steps. Camera space is 16.16 in quarter
// units, and integer sums there may wrap.
static const char* const kSource = "engine";

// 32-bit sums and products that the transform lets wrap around.
static inline i32 WrapAdd(i32 a, i32 b) { return i32(u32(a) + u32(b)); }
static inline i32 WrapSub(i32 a, i32 b) { return i32(u32(a) - u32(b)); }
static inline i32 WrapMul(i32 a, i32 b) { return i32(u32(a) * u32(b)); }
// Shift counts taken modulo 32, as the processor does.
static inline i32 ShiftLeft(i32 a, i32 n) { return i32(u32(a) << (n & 31)); }
static inline i32 ShiftRight(i32 a, i32 n) { return a >> (n & 31); }

// --- Object matrices --------------------------------------------------------

// Clamped so that the conversion to 16.16 stays defined for any plane.
static f32 ShadowElement(f64 value)
{
  // The negated comparison is also true for NaN, which becomes 0; infinities end at the limits.
  if (!(value > -32767.0))
    return value != value ? 0.0f : -32767.0f;
  return value < 32767.0 ? f32(value) : 32767.0f;
}

// S maps a row vector w to w - ((w . n) / d) L, T = L (p . n) / d, d = n . L:
// together they project a point along L onto the plane through p with normal n.
// A light direction parallel to the plane has no projection; the model then
// stays where it is (S identity, T zero).
static void ShadowProjection(const sObject* o, sMatrix* s, sVector* t)
{
  f64 n[3], p[3], l[3];
  for (i32 i = 0; i < 3; i++) {
    n[i] = o->planeNormal[i] / 65536.0;
    p[i] = o->planePoint[i] / 65536.0;
    l[i] = o->lightDir[i] / 65536.0;
  }
  f64 d = n[0] * l[0] + n[1] * l[1] + n[2] * l[2];
  f32 values[9];
  f32 offset[3] = {0, 0, 0};
  for (i32 i = 0; i < 3; i++)
    for (i32 j = 0; j < 3; j++)
      values[i * 3 + j] = (i == j) ? 1.0f : 0.0f;
  // With n = (0,1,0), p = (0,3,0) and L = (1,-1,0), d is -1 and T is (-3,3,0). The point (0,5,0)
  // maps to (5,0,0) by S and to (2,3,0) after T, which lies on the plane.
  if (d != 0.0) {
    f64 pn = p[0] * n[0] + p[1] * n[1] + p[2] * n[2];
    for (i32 i = 0; i < 3; i++) {
      for (i32 j = 0; j < 3; j++)
        values[i * 3 + j] = ShadowElement((i == j ? 1.0 : 0.0) - n[i] * l[j] / d);
      offset[i] = ShadowElement(l[i] * pn / d);
    }
  }
  s->SetFromFloats(values);
  // The clamp in ShadowElement keeps this in range: 32767 * 65536 = 2147418112 still fits an i32.
  t->x = sFixed(offset[0] * 65536.0f);
  t->y = sFixed(offset[1] * 65536.0f);
  t->z = sFixed(offset[2] * 65536.0f);
}

// Runs once per object until OBJ_MATRIX_DONE is cleared, which does not happen here. While the
// flag is set, a changed position, rotation or view has no effect.
void sEngine::ComputeObjectMatrix(sObject* object, sView* view)
{
  if (object->flags & OBJ_MATRIX_DONE)
    return;
  sMatrix c;
  c.SetTransposed(view->camMatrix);
  // 0x4000 is 1/4 in 16.16. Radii are brought to the same scale by << 14, so the two must change
  // together.
  c.Scale(0x4000);
  sVector t = {0, 0, 0};
  sMatrix& m = object->camMatrix;
  switch (object->GetPlacement()) {
  case PLACE_WORLD:
    t = {WrapSub(object->position[0], view->camPosition[0]), WrapSub(object->position[1], view->camPosition[1]),
         WrapSub(object->position[2], view->camPosition[2])};
    t.Transform(c);
    m.SetProduct(object->rotation, c);
    break;
  // The translation stays zero, so the model follows the camera's turning but not its movement.
  case PLACE_CAMERA:
    m = c;
    break;
  // TransformVertex ignores the matrix for this placement, but the VF_ENVMAP step of
  // TransformModel still reads it.
  case PLACE_SCREEN:
    m.SetIdentity();
    break;
  // Row vectors apply left to right: rotation, projection, camera. The position must be projected
  // and shifted before the camera position is subtracted, since the plane is given in world space.
  case PLACE_SHADOW: {
    sMatrix s, rs;
    sVector shift;
    ShadowProjection(object, &s, &shift);
    t = {object->position[0], object->position[1], object->position[2]};
    t.Transform(s);
    t = {WrapSub(WrapAdd(t.x, shift.x), view->camPosition[0]), WrapSub(WrapAdd(t.y, shift.y), view->camPosition[1]),
         WrapSub(WrapAdd(t.z, shift.z), view->camPosition[2])};
    t.Transform(c);
    rs.SetProduct(object->rotation, s);
    m.SetProduct(rs, c);
    break;
  }
  case PLACE_LOCKED:
    t = {object->position[0], object->position[1], object->position[2]};
    m = object->rotation;
    m.Scale(0x4000);
    break;
  default:
    sAssert(2461, kSource);
  }
  object->camTranslation[0] = t.x;
  object->camTranslation[1] = t.y;
  object->camTranslation[2] = t.z;
  object->flags |= OBJ_MATRIX_DONE;
}

// --- Vertex transform -------------------------------------------------------

u32 sEngine::EdgeOutcode(f32 x, f32 y) const
{
  u32 code = 0;
  if (x < clipLeft)
    code |= OUT_LEFT;
  if (y < clipTop)
    code |= OUT_TOP;
  if (x > clipRight)
    code |= OUT_RIGHT;
  if (y > clipBottom)
    code |= OUT_BOTTOM;
  return code;
}

// Stream positions are whole numbers and the matrix is 16.16, so the products need no shift: 100 *
// 0x4000 = 1638400, which is 25.0 in quarter units.
void sEngine::ToCameraSpace(const i32* p, i32* cam, const sObject* object) const
{
  const sMatrix& m = object->camMatrix;
  const i32* t = object->camTranslation;
  for (i32 j = 0; j < 3; j++)
    cam[j] = WrapAdd(WrapAdd(WrapMul(m.m[0][j], p[0]), WrapMul(m.m[1][j], p[1])),
                     WrapAdd(WrapMul(m.m[2][j], p[2]), t[j]));
}

// For PLACE_SCREEN cam is left untouched. A vertex outside the depth range keeps camera-space x
// and y with rhw 0 and gets no edge bits, so depth bits and edge bits never occur together.
void sEngine::TransformVertex(const i32* p, sVertex* out, i32* cam, const sObject* object)
{
  u32 placement = object->GetPlacement();
  if (placement == PLACE_SCREEN) {
    out->x = f32(p[0]) * scale2DX;
    out->y = f32(p[1]) * scale2DY;
    out->z = out->rhw = 1.0f;
    out->outcode = EdgeOutcode(out->x, out->y);
    return;
  }
  ToCameraSpace(p, cam, object);
  u32 code = 0;
  if (cam[2] < NEAR_Z)
    code |= OUT_NEAR;
  if (cam[2] > FAR_Z)
    code |= OUT_FAR;
  if (code) {
    out->x = f32(cam[0]);
    out->y = f32(cam[1]);
    out->z = f32(cam[2]);
    out->rhw = 0.0f;
  } else {
    // A depth of 100 units is cam[2] = 1638400 and gives rhw 0.32. 524288 * 2048 is 2^30, the same
    // factor SphereCulled uses, so both project alike.
    out->rhw = out->z = 524288.0f / f32(cam[2]);
    f32 s = projScale * out->rhw * 2048.0f;
    out->x = centreXf - f32(cam[0]) * s;
    out->y = centreYf - f32(cam[1]) * s;
    code = EdgeOutcode(out->x, out->y);
  }
  out->outcode = code;
  // z otherwise equals rhw, so 0 is the value of an infinitely distant point; 1 matches
  // screen-placed vertices. rhw keeps the real depth.
  if (placement == PLACE_CAMERA)
    out->z = 0.0f;
  else if (placement == PLACE_LOCKED)
    out->z = 1.0f;
}

// --- Lights -----------------------------------------------------------------

i32 sEngine::CollectLights(const sObject* object, i32 x, i32 y, i32 z, i32 radius)
{
  // Lights are taken in object order, so once MAX_LIGHTS are found the later ones are ignored,
  // however near they are.
  lightCount = 0;
  for (i32 i = FIRST_LIGHT_OBJECT; i <= LAST_LIGHT_OBJECT && lightCount < MAX_LIGHTS; i++) {
    const sObject& light = gObjects[i];
    if (light.lightType == 1 || !(light.flags & OBJ_VISIBLE))
      continue;
    sVector d = {WrapSub(light.camTranslation[0], x), WrapSub(light.camTranslation[1], y),
                 WrapSub(light.camTranslation[2], z)};
    i32 f = light.lightRange;
    // The factor 4 undoes the quarter units. With f = 24 the range is 256 units, so a sphere of
    // radius 10 is reached from less than 266 units away.
    if (!(WrapMul(4, d.GetLength()) < WrapAdd(ShiftLeft(1, f), WrapMul(4, radius))))
      continue;
    sLight& l = lights[lightCount++];
    sVector at = {WrapSub(light.position[0], object->position[0]), WrapSub(light.position[1], object->position[1]),
                  WrapSub(light.position[2], object->position[2])};
    // The transposed rotation takes the offset into model space, and >> 16 leaves whole model
    // units, so ApplyLights can compare it with raw stream positions.
    at.TransformTransposed(object->rotation);
    l.type = light.lightType;
    l.x = at.x >> 16;
    l.y = at.y >> 16;
    l.z = at.z >> 16;
    l.rangeExp = f;
    // Chosen so that the squared distance equal to the squared range shifts down to 256. For f =
    // 24 the range is 256 units and the shift 8: at distance 128, 16384 >> 8 = 64 leaves a
    // strength of 192 of 256.
    l.shift = WrapSub(WrapMul(2, f), 40);
    l.range = ShiftLeft(1, f);
    l.range2 = ShiftLeft(1, WrapSub(WrapMul(2, f), 32));
    for (i32 k = 0; k < 4; k++)
      l.colour[k] = light.lightColor[k];
  }
  return lightCount;
}

void sEngine::ApplyLights(u32* colour, const i32* p) const
{
  i32 channel[3] = {i32(*colour & 0xFF), i32((*colour >> 8) & 0xFF), i32((*colour >> 16) & 0xFF)};
  for (i32 i = 0; i < lightCount; i++) {
    const sLight& l = lights[i];
    i32 dx = WrapSub(p[0], l.x), dy = WrapSub(p[1], l.y), dz = WrapSub(p[2], l.z);
    i32 q = WrapAdd(WrapAdd(WrapMul(dx, dx), WrapMul(dy, dy)), WrapMul(dz, dz));
    i32 m = WrapSub(256, ShiftRight(q, l.shift));
    if (m <= 0)
      continue;
    // Only a squared distance that wrapped to a negative number gets here.
    if (m > 256)
      m = 256;
    channel[0] += (l.colour[2] * m) >> 8;   // blue
    channel[1] += (l.colour[1] * m) >> 8;   // green
    channel[2] += (l.colour[0] * m) >> 8;   // red
  }
  u32 result = *colour & 0xFF000000;
  for (i32 k = 0; k < 3; k++)
    result |= u32(channel[k] > 255 ? 255 : channel[k]) << (8 * k);
  *colour = result;
}

// --- Model transform --------------------------------------------------------

void sEngine::SetMorphState(const sModelData* block, const sObject* object)
{
  gMorphFrame = 0;
  gMorphWeight = 0;
  if (block->morphFrames == 0)
    return;
  const sMorphFrames* frames = reinterpret_cast<const sMorphFrames*>(block->Section(block->morphFrames));
  u32 count = frames->frameCount;
  const u32* key = frames->KeyTimes();
  switch (object->animMode & ANIM_MASK) {
  case ANIM_LOOP: {
    // The last key is the loop length and the divisor of the modulo below.
    if (key[count - 1] == 0)
      sAssert(610, kSource);
    // A single frame blends with itself: there is no second key to time it by.
    if (count < 2)
      break;
    // Picks the first key after t as the segment's end. Keys 0, 100, 300 and time 450 give t =
    // 150, i = 2, frame 1 and weight 50 * 65536 / 200 = 16384.
    u32 t = object->animTime % key[count - 1];
    u32 i = 1;
    if (count > 2) {
      i = count - 1;
      for (u32 k = 1; k <= count - 2; k++)
        if (key[k] > t) {
          i = k;
          break;
        }
    }
    gMorphFrame = i32(i - 1);
    i64 step = i32(key[i] - key[i - 1]);
    // Two equal keys leave the weight at 0 instead of dividing by zero.
    if (step != 0)
      gMorphWeight = i32(i64(i32(t - key[i - 1])) * 65536 / step);
    break;
  }
  // animTime is 16.16 here: 0x28000 is frame 2 at weight 32768, halfway to the next.
  // TransformModel wraps the frame number by the frame count.
  case ANIM_FRAME:
    gMorphFrame = i32(object->animTime >> 16);
    gMorphWeight = i32(object->animTime & 0xFFFF);
    break;
  default:
    break;
  }
}

static inline i32 LowHalf(u32 w) { return i16(w & 0xFFFF); }
static inline i32 HighHalf(u32 w) { return i16(w >> 16); }

static inline f32 WordAsFloat(u32 w) { return std::bit_cast<f32>(w); }

// The model-index colour of the visibility recording: 4 bits per channel.
static u32 ModelIndexColour(i32 i)
{
  // The added 8 puts each channel in the middle of its 16-wide step, so small rounding keeps the
  // digit. Index 0x123 gives 0xFF182838; indices repeat from 4096.
  u32 b = u32((i & 0xF) << 4 | 8);
  u32 g = u32(((i >> 4) & 0xF) << 4 | 8);
  u32 r = u32(((i >> 8) & 0xF) << 4 | 8);
  return 0xFF000000 | r << 16 | g << 8 | b;
}

// Its nearest projected offset from the camera axis is compared with the
// viewport's whole size.
bool sEngine::SphereCulled(const i32* cam, u32 radius) const
{
  i32 r = i32(radius << 14);
  if (WrapAdd(cam[2], r) < NEAR_Z || WrapSub(cam[2], r) > FAR_Z)
    return true;
  // Uses the sphere's far side, where the scale is smallest, so the offset is never overestimated.
  f32 k = projScale / (f32(WrapAdd(cam[2], r)) * (1.0f / 1073741824.0f));
  f32 ax = f32(cam[0] < 0 ? -i64(cam[0]) : i64(cam[0]));
  f32 ay = f32(cam[1] < 0 ? -i64(cam[1]) : i64(cam[1]));
  return (ax - f32(r)) * k > clipRight - clipLeft || (ay - f32(r)) * k > clipBottom - clipTop;
}

// Returns 0 when nothing is to be drawn, 2 when no record had an outcode, and 1 otherwise.
i32 sEngine::TransformModel(sModelData* block, sObject* object, i32 modelIndex)
{
  u32 placement = object->GetPlacement();
  if (vertexCount > POOL_MODEL_LIMIT)
    return 0;
  SetMorphState(block, object);
  const u32* frameA = nullptr;
  const u32* frameB = nullptr;
  if (block->morphFrames != 0) {
    const sMorphFrames* frames = reinterpret_cast<const sMorphFrames*>(block->Section(block->morphFrames));
    u32 count = frames->frameCount;
    frameA = frames->Frame(u32(gMorphFrame) % count);
    frameB = frames->Frame((u32(gMorphFrame) + 1) % count);
  }

  // Otherwise the previous model's lights would colour vertices up to this model's first sphere
  // record.
  lightCount = 0;
  u32 outOr = 0, outAnd = 0xFFFFFFFF;
  batchBase = vertexCount;
  i32 position[3] = {0, 0, 0};
  i32 cam[3] = {0, 0, 0};
  u32 normal = 0, baseColour = 0xFFFFFFFF, colour = 0xFFFFFFFF;
  u32 uv[2] = {0, 0}, uv2[2] = {0, 0};
  sVertex work = {};
  const u32* w = reinterpret_cast<const u32*>(block->Section(block->vertexStream));

  for (;;) {
    // Operands follow the flag word in the order of these tests, so the order is part of the
    // stream format. Values a record omits carry over from earlier records.
    u32 flags = *w++;
    u32 changed = 0;
    if (flags & VF_POSITION) {
      position[0] = LowHalf(w[0]);
      position[1] = HighHalf(w[0]);
      position[2] = LowHalf(w[1]);
      w += 2;
      changed |= 1;
    }
    if (flags & VF_NORMAL) {
      normal = *w++;
      changed |= 2;
    }
    if (flags & VF_COLOUR) {
      baseColour = colour = *w++;
      changed |= 2;
    }
    if (flags & VF_UV) {
      uv[0] = w[0];
      uv[1] = w[1];
      w += 2;
    }
    if (flags & VF_UV2) {
      uv2[0] = w[0];
      uv2[1] = w[1];
      w += 2;
    }
    u32 radius = (flags & VF_SPHERE) ? *w++ : 0;
    if (flags & VF_MORPH) {
      i32 weight = gMorphWeight;
      i32 a[3] = {LowHalf(frameA[0]), HighHalf(frameA[0]), LowHalf(frameA[1])};
      i32 b[3] = {LowHalf(frameB[0]), HighHalf(frameB[0]), LowHalf(frameB[1])};
      // With a = 100, b = 200 and weight 16384 the sum is 8192000, and >> 16 gives 125.
      for (i32 k = 0; k < 3; k++)
        position[k] = WrapAdd(WrapMul(WrapSub(65536, weight), a[k]), WrapMul(weight, b[k])) >> 16;
      frameA += 2;
      frameB += 2;
      changed |= 1;
    }
    if (changed & 1)
      TransformVertex(position, &work, cam, object);
    if (changed && lightCount > 0) {
      // Starts from the unlit colour, so light does not add up from vertex to vertex.
      colour = baseColour;
      ApplyLights(&colour, position);
    }
    if (visibilityRender)
      colour = ModelIndexColour(modelIndex);
    // A screen-placed model has no camera-space centre: it is never culled
    // and collects no lights.
    if ((flags & VF_SPHERE) && placement != PLACE_SCREEN) {
      if (SphereCulled(cam, radius))
        return 0;
      // This follows the lighting step, so the lights found act only from the next record on.
      CollectLights(object, cam[0], cam[1], cam[2], i32(radius << 14));
    }
    if (flags & VF_ENVMAP) {
      const sMatrix& m = object->camMatrix;
      // Signed normal bytes, doubled and turned by the quarter-scale matrix, land in 0 to 1: along
      // an axis, -128 gives 0 and 127 about 0.996.
      i32 nx = 2 * i8(normal & 0xFF), ny = 2 * i8((normal >> 8) & 0xFF), nz = 2 * i8((normal >> 16) & 0xFF);
      i32 su = WrapAdd(WrapAdd(WrapMul(nx, m.m[0][0]), WrapMul(ny, m.m[1][0])), WrapMul(nz, m.m[2][0]));
      i32 sv = WrapAdd(WrapAdd(WrapMul(nx, m.m[0][1]), WrapMul(ny, m.m[1][1])), WrapMul(nz, m.m[2][1]));
      uv2[0] = std::bit_cast<u32>(f32(su) * (1.0f / 8388608.0f) + 0.5f);
      uv2[1] = std::bit_cast<u32>(f32(sv) * (1.0f / 8388608.0f) + 0.5f);
    }
    if (flags & VF_EMIT) {
      // A model whose vertices do not all fit the pool is skipped whole.
      if (vertexCount >= POOL_SIZE) {
        vertexCount = batchBase;
        return 0;
      }
      sVertex& out = pool[vertexCount++];
      out = work;
      out.colour = placement == PLACE_SHADOW ? object->shadowColor : colour;
      out.u = WordAsFloat(uv[0]);
      out.v = WordAsFloat(uv[1]);
      out.u2 = WordAsFloat(uv2[0]);
      out.v2 = WordAsFloat(uv2[1]);
    }
    // Records that emit nothing count too. One before the first position has outcode 0, which
    // keeps outAnd at 0 and so disables VF_REJECT.
    outOr |= work.outcode;
    outAnd &= work.outcode;
    if ((flags & VF_REJECT) && outAnd != 0) {
      vertexCount = batchBase;
      return 0;
    }
    if (flags & VF_LAST)
      return outOr == 0 ? 2 : 1;
  }
}
