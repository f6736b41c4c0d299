// The part of the view renderer's set-up that the benchmarks need to
// transform and emit into a view without the device: the pool and the index
// buffers emptied, every object's matrix out of date, the clip rectangle,
// the centre and the projection of the view.
#pragma once

#include "engine/engine.h"

inline void sBenchBeginView(const sView& view)
{
  sEngine& e = gEngine;
  e.vertexCount = 0;
  for (i32 i = 0; i < e.indexBufferCount; i++)
    e.indexBuffers[i].top = e.indexBuffers[i].indices;
  for (sObject& o : gObjects)
    o.flags &= ~u32(OBJ_MATRIX_DONE);
  e.clipLeft = f32(view.x0);
  e.clipTop = f32(view.y0);
  e.clipRight = f32(view.x1);
  e.clipBottom = f32(view.y1);
  e.centreXf = f32((view.x0 + view.x1) / 2);
  e.centreYf = f32((view.y0 + view.y1) / 2);
  e.projScale = f32(f64(view.x1 - view.x0) * f64(u32(view.zoom)) * (1.0 / 70368744177664.0));
  e.invProjScale = 1.0f / e.projScale;
}
