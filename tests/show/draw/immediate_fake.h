// A recording fake of the engine's immediate drawing operations: every call
// is kept in order with its arguments, the vertex batches copied. The
// sphere test and the pool's acceptance are set by the test.
#pragma once

#include <vector>

#include "engine/engine.h"

enum sImmediateOp { IM_SPHERE, IM_VERTICES, IM_LIT_VERTICES, IM_SELECT, IM_LINE, IM_TRIANGLE, IM_SPRITE };

struct sImmediateCall {
  sImmediateOp op;
  i32 buffer;                              // the buffer selected when the call came
  i32 index[3];                            // a line's, a triangle's corners; SELECT: the buffer
  std::vector<sImmediateVertex> vertices;  // a batch
  i32 centre[3];                           // a sphere's (whole units) or a sprite's (16.16)
  i32 size;                                // a sphere's radius or a sprite's size
  u32 colour;
  sObject* object;
};

struct sImmediateFake {
  std::vector<sImmediateCall> calls;
  bool sphereVisible = true;
  bool acceptVertices = true;
  i32 selected = -1;

  void Reset() { *this = sImmediateFake{}; }

  // Calls of one kind, in order.
  std::vector<sImmediateCall> Of(sImmediateOp op) const;
};
extern sImmediateFake gImmediate;
