// The recording fake of the immediate operations (see immediate_fake.h).
// AddQuad is recorded as its two triangles, as the engine makes them.
#include "tests/show/draw/immediate_fake.h"

// Stands in for the sEngine drawing methods: each call appends an entry to gImmediate.calls, which
// tests read whole or filtered through Of. Record stamps every entry with the buffer selected at
// that moment, so a test can check where a triangle or sprite went without replaying the
// selections.
sImmediateFake gImmediate;

std::vector<sImmediateCall> sImmediateFake::Of(sImmediateOp op) const
{
  std::vector<sImmediateCall> out;
  for (const sImmediateCall& c : calls)
    if (c.op == op)
      out.push_back(c);
  return out;
}

// The entry starts zeroed, so fields an operation doesn't fill read as 0 or null. The reference
// holds only until the next Record, which may move the vector's storage.
static sImmediateCall& Record(sImmediateOp op)
{
  gImmediate.calls.push_back(sImmediateCall{});
  sImmediateCall& c = gImmediate.calls.back();
  c.op = op;
  c.buffer = gImmediate.selected;
  return c;
}

bool sEngine::SphereVisible(const i32* centre, i32 radius, sObject* object)
{
  sImmediateCall& c = Record(IM_SPHERE);
  for (i32 k = 0; k < 3; k++)
    c.centre[k] = centre[k];
  c.size = radius;
  c.object = object;
  return gImmediate.sphereVisible;
}

// A refused batch is still recorded, so a test can tell it from one that was not offered.
static bool Batch(sImmediateOp op, i32 count, const sImmediateVertex* vertices, sObject* object)
{
  sImmediateCall& c = Record(op);
  c.vertices.assign(vertices, vertices + count);
  c.object = object;
  return gImmediate.acceptVertices;
}

bool sEngine::AddVertices(i32 count, const sImmediateVertex* vertices, sObject* object)
{
  return Batch(IM_VERTICES, count, vertices, object);
}

bool sEngine::AddLitVertices(i32 count, const sImmediateVertex* vertices, sObject* object)
{
  return Batch(IM_LIT_VERTICES, count, vertices, object);
}

void sEngine::SelectIndexBuffer(i32 index)
{
  // Set before Record, so the select entry carries the new buffer.
  gImmediate.selected = index;
  Record(IM_SELECT).index[0] = index;
}

void sEngine::AddLine(i32 a, i32 b)
{
  sImmediateCall& c = Record(IM_LINE);
  c.index[0] = a;
  c.index[1] = b;
}

void sEngine::AddTriangle(i32 a, i32 b, i32 c)
{
  sImmediateCall& t = Record(IM_TRIANGLE);
  t.index[0] = a;
  t.index[1] = b;
  t.index[2] = c;
}

void sEngine::AddQuad(i32 a, i32 b, i32 c, i32 d)
{
  AddTriangle(a, b, c);
  AddTriangle(a, c, d);
}

void sEngine::AddSprite(const i32* centre, sObject* object, sView*, i32 size, u32 colour)
{
  sImmediateCall& c = Record(IM_SPRITE);
  for (i32 k = 0; k < 3; k++)
    c.centre[k] = centre[k];
  c.size = size;
  c.colour = colour;
  c.object = object;
}
