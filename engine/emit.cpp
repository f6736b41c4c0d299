// Face and line emission: a transformed model's triangles and lines go into
// their index buffers, raised by batchBase to pool indices. Models wholly
// inside the view are copied unchanged; crossing ones go through the clipper.
#include "base/log.h"
#include "engine/engine.h"

static const char* const kSource = "enghard";

// The emitters write through clipOut and clipLimit; a buffer's top is current
// again once a group or list is done.
void sEngine::BeginFill(sIndexBuffer* buffer)
{
  clipOut = buffer->top ? buffer->top : buffer->indices;
  clipLimit = buffer->indices + buffer->capacity;
}

void sEngine::MakeRoom(sIndexBuffer* buffer, i32 bytes, i32 assertLine)
{
  if (HasRoom(bytes))
    return;
  buffer->top = clipOut;
  ExtendIndexBuffer(buffer);
  BeginFill(buffer);
  if (!HasRoom(bytes))
    sAssert(assertLine, kSource);
}

// Shadow-placed objects draw every face into buffer 0.
static sIndexBuffer* GroupBuffer(sEngine& e, const sFaceGroup* group, const sObject* object)
{
  i32 index = object->GetPlacement() == PLACE_SHADOW ? 0 : group->indexBuffer;
  if (index >= e.indexBufferCount)
    sAssert(__LINE__, kSource);
  return &e.indexBuffers[index];
}

static sIndexBuffer* LineBuffer(sEngine& e, const sObject* object)
{
  if (object->lineBuffer < 0 || object->lineBuffer >= e.indexBufferCount)
    sAssert(__LINE__, kSource);
  return &e.indexBuffers[object->lineBuffer];
}

i32 sIndexBuffer::UvMode() const
{
  i32 mode = 0;
  if (texture)
    mode = (texture->flags & TEX_WRAP) ? 2 : 1;
  if (texture2)
    mode |= (texture2->flags & TEX_WRAP) ? 8 : 4;
  return mode;
}

void sEngine::EmitFaces(sModelData* block, sObject* object)
{
  u16 base = u16(batchBase);
  for (sFaceGroup* group = reinterpret_cast<sFaceGroup*>(block->Section(block->faceGroups));; group = group->Next()) {
    sIndexBuffer* buffer = GroupBuffer(*this, group, object);
    i32 corners = 3 * group->triangleCount;
    BeginFill(buffer);
    MakeRoom(buffer, 2 * corners, 137);
    const u16* in = group->Corners();
    for (i32 i = 0; i < corners; i++)
      clipOut[i] = u16(in[i] + base);
    clipOut += corners;
    buffer->top = clipOut;
    if (group->IsLast())
      break;
  }
}

void sEngine::EmitFacesClipped(sModelData* block, sObject* object)
{
  for (sFaceGroup* group = reinterpret_cast<sFaceGroup*>(block->Section(block->faceGroups));; group = group->Next()) {
    sIndexBuffer* buffer = GroupBuffer(*this, group, object);
    uvMode = buffer->UvMode();
    BeginFill(buffer);
    const u16* in = group->Corners();
    for (i32 i = 0; i < group->triangleCount; i++, in += 3) {
      u16 a = u16(in[0] + batchBase), b = u16(in[1] + batchBase), c = u16(in[2] + batchBase);
      u32 oa = pool[a].outcode, ob = pool[b].outcode, oc = pool[c].outcode;
      if ((oa | ob | oc) == 0) {
        MakeRoom(buffer, 6, 79);
        clipOut[0] = a;
        clipOut[1] = b;
        clipOut[2] = c;
        clipOut += 3;
      } else if ((oa & ob & oc) == 0) {
        MakeRoom(buffer, 64, 93);
        ClipTriangle(&pool[a], &pool[b], &pool[c], oa | ob | oc, buffer->extraFlags, nullptr);
      }
    }
    buffer->top = clipOut;
    if (group->IsLast())
      break;
  }
}

// Room for the whole list, checked again after the one extension, so that a
// list that cannot fit is never written past the array.
static const u32* BeginLines(sEngine& e, sModelData* block, sIndexBuffer* buffer, i32 assertLine, u32* count)
{
  const u32* list = reinterpret_cast<const u32*>(block->Section(block->lines));
  *count = list[0];
  e.BeginFill(buffer);
  e.MakeRoom(buffer, i32(4 * *count), assertLine);   // counts were checked against the block
  return list + 1;
}

void sEngine::EmitLines(sModelData* block, sObject* object)
{
  if (block->lines == 0)
    return;
  sIndexBuffer* buffer = LineBuffer(*this, object);
  u32 count;
  const u32* line = BeginLines(*this, block, buffer, __LINE__, &count);
  for (u32 i = 0; i < count; i++) {
    clipOut[0] = u16((line[i] & 0xFFFF) + batchBase);
    clipOut[1] = u16((line[i] >> 16) + batchBase);
    clipOut += 2;
  }
  buffer->top = clipOut;
}

void sEngine::EmitLinesClipped(sModelData* block, sObject* object)
{
  if (block->lines == 0)
    return;
  sIndexBuffer* buffer = LineBuffer(*this, object);
  u32 count;
  const u32* line = BeginLines(*this, block, buffer, __LINE__, &count);
  for (u32 i = 0; i < count; i++) {
    u16 a = u16((line[i] & 0xFFFF) + batchBase), b = u16((line[i] >> 16) + batchBase);
    u32 oa = pool[a].outcode, ob = pool[b].outcode;
    if ((oa | ob) == 0) {
      clipOut[0] = b;
      clipOut[1] = a;
      clipOut += 2;
    } else if ((oa & ob) == 0) {
      ClipLine(&pool[b], &pool[a], oa | ob, 0, nullptr);
    }
  }
  buffer->top = clipOut;
}
