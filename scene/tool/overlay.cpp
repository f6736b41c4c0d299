// The tool's 3D overlay in view 0: the current spline as a red polyline with
// each key's three axes (the selected key's in light yellow), and the orbit
// centre's cross while a view drag mode is chosen.
#include "scene/tool/tool.h"

#include "engine/engine.h"

// Builds line batches from camera and key positions held in 16.16 fixed point. DrawOverlay first
// selects the buffer and matrix through sBeginOverlay, then adds vertices, then the lines, which
// number each batch's vertices from 0. The cross does not depend on the open page, while the
// spline is drawn only on the Spline Editor page and with at least one key.
enum { OVERLAY_SAMPLES = 512 };

static sImmediateVertex sPoint(i32 x, i32 y, i32 z, u32 colour)
{
  sImmediateVertex v = {};
  v.x = x >> 16;
  v.y = y >> 16;
  v.z = z >> 16;
  v.colour = colour;
  return v;
}

static void sBeginOverlay(i32 buffer)
{
  gEngine.SelectIndexBuffer(buffer);
  gEngine.ComputeObjectMatrix(&gObjects[0], &gViews[0]);
}

void sDirector::DrawOverlay()
{
  // 0x1000000 is 256 units in 16.16, so the cross, whose arms are 128 long, is left out when the
  // centre is no farther than that.
  if (viewDragMode != VDRAG_NONE && orbitDistance > 0x1000000) {
    sImmediateVertex cross[7];
    i32 c[3];
    for (i32 i = 0; i < 3; i++)
      c[i] = camPosition[i] + sFixMul(camMatrix.m[2][i], orbitDistance);
    for (sImmediateVertex& v : cross)
      v = sPoint(c[0], c[1], c[2], 0xFFFFFF00);
    cross[1].x += 128;
    cross[2].x -= 128;
    cross[3].y += 128;
    cross[4].y -= 128;
    cross[5].z += 128;
    cross[6].z -= 128;
    sBeginOverlay(overlayBuffer);
    gEngine.AddVertices(7, cross, &gObjects[0]);
    for (i32 i = 1; i <= 6; i++)
      gEngine.AddLine(0, i);
  }
  if (page != sOpenPage(PAGE_SPLINE_EDITOR) || !sValidSpline(currentSpline))
    return;
  i32 n = keyCount[currentSpline];
  if (n < 1)
    return;
  sMarker* const* keys = keyCache[currentSpline];
  // Eight samples per key, so 64 keys reach the limit of 512; one key still gives 8, which keeps
  // count - 1 below from being zero.
  i32 count = 8 * n < OVERLAY_SAMPLES ? 8 * n : OVERLAY_SAMPLES;
  i32 t0 = keys[0]->time, t1 = keys[n - 1]->time;
  static sImmediateVertex vertices[OVERLAY_SAMPLES * 4];
  sPath path;
  path.Build(n, keys);
  for (i32 j = 0; j < count; j++) {
    // The last sample stops one unit short of the last key: with times 0 to 1000 and 16 samples, j
    // = 15 gives 15 * 999 / 15 = 999.
    i32 t = i32(i64(j) * (t1 - t0 - 1) / (count - 1) + t0);
    path.Evaluate(t);
    sMarker pose;
    path.GetPose(pose);
    vertices[j] = sPoint(pose.x, pose.y, pose.z, 0xFFFF0000);
  }
  sBeginOverlay(overlayBuffer);
  gEngine.AddVertices(count, vertices, &gObjects[0]);
  for (i32 j = 0; j + 1 < count; j++)
    gEngine.AddLine(j, j + 1);

  i32 axes = n < count ? n : count;
  for (i32 i = 0; i < axes; i++) {
    const sMarker& k = *keys[i];
    sMatrix r;
    r.SetRotation(k.a, k.b, k.c);
    u32 colour = i == selectedRow ? 0xFFFFFF80 : 0xFFFF8080;
    // A unit axis is 512 world units long.
    for (i32 a = 0; a < 4; a++) {
      sImmediateVertex& v = vertices[4 * i + a];
      v = sPoint(k.x, k.y, k.z, colour);
      if (a > 0) {
        v.x += r.m[a - 1][0] >> 7;
        v.y += r.m[a - 1][1] >> 7;
        v.z += r.m[a - 1][2] >> 7;
      }
    }
  }
  gEngine.AddVertices(4 * axes, vertices, &gObjects[0]);
  for (i32 i = 0; i < axes; i++)
    for (i32 a = 1; a <= 3; a++)
      gEngine.AddLine(4 * i, 4 * i + a);
}
