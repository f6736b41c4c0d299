// Triangle setup and the walk of a triangle's rows (see pipeline.h).
#include <algorithm>
#include <cmath>

#include "platform/device/raster/pipeline.h"

namespace {

// WRAPn: coordinates of vertices b and c move by whole units so that each
// lies within one half of a's: the short way across the 0/1 seam.
void sWrapShort(float& a, float& b, float& c)
{
  b += std::nearbyint(a - b);
  c += std::nearbyint(a - c);
}

// invDet: 1 / the doubled signed area (one division per triangle, not two
// per plane).
void sMakePlane(sPlane& p, const double* x, const double* y, double invDet, double a0, double a1, double a2)
{
  double d1 = a1 - a0, d2 = a2 - a0;
  double dx = (d1 * (y[2] - y[0]) - d2 * (y[1] - y[0])) * invDet;
  double dy = (d2 * (x[1] - x[0]) - d1 * (x[2] - x[0])) * invDet;
  p.dx = float(dx);
  p.dy = float(dy);
  p.base = a0 - double(p.dx) * x[0] - double(p.dy) * y[0];
}

} // namespace

// Prepares one triangle; false when it draws nothing.
bool sSetupTriangle(const sRasterState& st, uint32_t planes, const sD3DTLVertex* in[3], sTriangle& t)
{
  for (int i = 0; i < 3; i++)
    if (!sFiniteVertex(*in[i]))
      return false;
  int64_t X[3], Y[3];
  for (int i = 0; i < 3; i++)
    if (!sSnap(in[i]->x, &X[i]) || !sSnap(in[i]->y, &Y[i]))
      return false;
  int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
  if (area == 0)
    return false;
  // Screen y points down: area > 0 is clockwise as seen.
  if (st.cullMode == D3DCULL_CCW && area < 0)
    return false;
  if (st.cullMode == D3DCULL_CW && area > 0)
    return false;
  const sD3DTLVertex* v[3] = {in[0], in[1], in[2]};
  if (area < 0) {
    std::swap(v[1], v[2]);
    std::swap(X[1], X[2]);
    std::swap(Y[1], Y[2]);
  }
  for (int i = 0; i < 3; i++) {
    int j = (i + 1) % 3;
    sEdge& e = t.edge[i];
    e.dx = X[j] - X[i];
    e.dy = Y[j] - Y[i];
    e.xa = X[i];
    e.ya = Y[i];
    e.bias = (e.dy < 0 || (e.dy == 0 && e.dx > 0)) ? 0 : 1;
    // One row's step of the edge's bound (see sEdgeWalk).
    int64_t d = 16 * std::llabs(e.dy);
    e.stepQ = d ? sFloorDiv(16 * e.dx, d) : 16 * e.dx;
    e.stepR = d ? 16 * e.dx - e.stepQ * d : 0;
  }
  int64_t minX = std::min({X[0], X[1], X[2]}), maxX = std::max({X[0], X[1], X[2]});
  int64_t minY = std::min({Y[0], Y[1], Y[2]}), maxY = std::max({Y[0], Y[1], Y[2]});
  // Pixel bounds: ceil(min / 16) and floor(max / 16) (shifts floor).
  t.x0 = int32_t(std::max<int64_t>((minX + 15) >> 4, st.clipX0));
  t.x1 = int32_t(std::min<int64_t>((maxX >> 4) + 1, st.clipX1));
  t.y0 = int32_t(std::max<int64_t>((minY + 15) >> 4, st.clipY0));
  t.y1 = int32_t(std::min<int64_t>((maxY >> 4) + 1, st.clipY1));
  if (t.x0 >= t.x1 || t.y0 >= t.y1)
    return false;

  double x[3], y[3];
  for (int i = 0; i < 3; i++) {
    x[i] = double(X[i]) / 16.0;
    y[i] = double(Y[i]) / 16.0;
  }
  double invDet = 1.0 / ((x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]));
  float uv[2][2][3];            // [set][u or v][vertex]
  for (int i = 0; i < 3; i++) {
    uv[0][0][i] = v[i]->u0;
    uv[0][1][i] = v[i]->v0;
    uv[1][0][i] = v[i]->u1;
    uv[1][1][i] = v[i]->v1;
  }
  for (int set = 0; set < 2; set++) {
    if (st.wrap[set] & D3DWRAP_U)
      sWrapShort(uv[set][0][0], uv[set][0][1], uv[set][0][2]);
    if (st.wrap[set] & D3DWRAP_V)
      sWrapShort(uv[set][1][0], uv[set][1][1], uv[set][1][2]);
  }
  double q[3] = {v[0]->rhw, v[1]->rhw, v[2]->rhw};
  // Planes the state does not read are left zero (cheaper than made).
  if (planes & (1u << P_Z))
    sMakePlane(t.p[P_Z], x, y, invDet, double(v[0]->z) + st.zBias, double(v[1]->z) + st.zBias,
               double(v[2]->z) + st.zBias);
  else
    t.p[P_Z] = {0.0f, 0.0f, 0.0};
  sMakePlane(t.p[P_Q], x, y, invDet, q[0], q[1], q[2]);
  for (int set = 0; set < 2; set++)
    for (int c = 0; c < 2; c++) {
      sPlane& p = t.p[P_U0 + set * 2 + c];
      if (planes & (1u << (P_U0 + set * 2)))
        sMakePlane(p, x, y, invDet, uv[set][c][0] * q[0], uv[set][c][1] * q[1], uv[set][c][2] * q[2]);
      else
        p = {0.0f, 0.0f, 0.0};
    }
  t.flatColor = in[0]->diffuse;         // the first vertex as given
  for (int c = 0; c < 4; c++) {
    int shift = 24 - 8 * c;             // A, R, G, B
    if (!(planes & (1u << P_A))) {
      t.p[P_A + c] = {0.0f, 0.0f, 0.0};
      continue;
    }
    double a[3];
    for (int i = 0; i < 3; i++)
      a[i] = double((v[i]->diffuse >> shift) & 0xFF) * q[i];
    sMakePlane(t.p[P_A + c], x, y, invDet, a[0], a[1], a[2]);
  }
  return true;
}

