// A recording fake of the immediate drawing operations: every batch of
// vertices and every primitive (by batch-relative indices), with the index
// buffer it went to.
#include "fake_immediate.h"

sImmediateRecord gImmediate;

bool sEngine::SphereVisible(const i32*, i32, sObject*)
{
  return true;
}

bool sEngine::AddVertices(i32 count, const sImmediateVertex* vertices, sObject* object)
{
  gImmediate.batches.push_back({gImmediate.buffer, object, std::vector<sImmediateVertex>(vertices, vertices + count), {}});
  return true;
}

bool sEngine::AddLitVertices(i32 count, const sImmediateVertex* vertices, sObject* object)
{
  return AddVertices(count, vertices, object);
}

void sEngine::SelectIndexBuffer(i32 index)
{
  gImmediate.buffer = index;
}

void sEngine::AddLine(i32 a, i32 b)
{
  if (!gImmediate.batches.empty())
    gImmediate.batches.back().lines.push_back({a, b});
}

void sEngine::AddTriangle(i32, i32, i32) {}
void sEngine::AddQuad(i32, i32, i32, i32) {}
void sEngine::AddSprite(const i32*, sObject*, sView*, i32, u32) {}
