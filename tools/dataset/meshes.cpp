// tools/dataset/meshes.cpp - the solids of the data set's models.
#include "tools/dataset/meshes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Builds boxes, cylinders, ellipsoids and rings as lists of vertices and faces, and copies a
// finished mesh into an sSceneModel. Each solid appends its vertices first and then passes their
// indices to Face with a point inside the solid; Face alone settles the winding, so the solids
// need not order corners for it. Translate and RotateY act on the tail of the vertex list, so a
// caller notes vertices.size() before adding the part it wants to move. sMeshModel comes last,
// since it copies the lists as they stand.
static const double kPi = 3.14159265358979323846;

static sPlace sSub(sPlace a, sPlace b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
static sPlace sCross(sPlace a, sPlace b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
static double sDot(sPlace a, sPlace b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

i32 sMesh::Vertex(sPlace p, double u, double v, u32 colour)
{
  vertices.push_back({p, u, v, colour});
  return i32(vertices.size() - 1);
}

// Takes three or four existing vertex indices in order around the outline. The normal comes from
// the first three corners alone, so they must not lie on one line, and inside must lie off the
// face's plane, or the sign test cannot tell the sides apart.
void sMesh::Face(std::initializer_list<i32> corners, const sMaterial& m, sPlace inside, bool inward)
{
  sMeshFace f = {i32(corners.size()), {0, 0, 0, 0}, m.texture, m.flags};
  i32 k = 0;
  for (i32 c : corners)
    f.index[k++] = c;
  const sPlace& p0 = vertices[f.index[0]].p;
  sPlace n = sCross(sSub(vertices[f.index[1]].p, p0), sSub(vertices[f.index[2]].p, p0));
  sPlace centre = {0, 0, 0};
  for (i32 i = 0; i < f.count; i++) {
    centre.x += vertices[f.index[i]].p.x / f.count;
    centre.y += vertices[f.index[i]].p.y / f.count;
    centre.z += vertices[f.index[i]].p.z / f.count;
  }
  // The engine's camera x axis points to the screen's left, so a face seen
  // from outside runs clockwise on the screen when this cross product points
  // inside.
  bool towardInside = sDot(n, sSub(centre, inside)) < 0;
  // In a box of half size 1 around the origin, the top corners (-1,1,-1), (1,1,-1), (1,1,1) give n
  // = (0,-4,0); with the centre (0,1,0) the product is -4, so the order stays. The bottom has the
  // same n but the centre (0,-1,0), which gives 4, so it is reversed.
  if (towardInside == inward) {
    // Exchanging corners 1 and 3 runs the same outline backwards, 0-3-2-1; exchanging 1 and 2 in a
    // quad would cross its edges.
    if (f.count == 4)
      std::swap(f.index[1], f.index[3]);
    else
      std::swap(f.index[1], f.index[2]);
  }
  faces.push_back(f);
}

// One flat quad with texture coordinates along its two edges.
static void sQuad(sMesh& mesh, sPlace a, sPlace b, sPlace c, sPlace d, const sMaterial& m, sPlace inside)
{
  // With repeat 2, a 500-unit edge gets one whole repeat. Only a-b and a-d are measured, so on a
  // tapered side the texture narrows with the top edge.
  double s = m.repeat / 1000.0;
  double w = std::sqrt(sDot(sSub(b, a), sSub(b, a))) * s, h = std::sqrt(sDot(sSub(d, a), sSub(d, a))) * s;
  i32 i0 = mesh.Vertex(a, 0, 0, m.colour), i1 = mesh.Vertex(b, w, 0, m.colour);
  i32 i2 = mesh.Vertex(c, w, h, m.colour), i3 = mesh.Vertex(d, 0, h, m.colour);
  mesh.Face({i0, i1, i2, i3}, m, inside);
}

void sMesh::TaperedBox(sPlace lo, sPlace hi, double taper, const sMaterial& m)
{
  sPlace c = {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
  double hx = (hi.x - lo.x) / 2, hz = (hi.z - lo.z) / 2;
  sPlace b[4] = {{c.x - hx, lo.y, c.z - hz}, {c.x + hx, lo.y, c.z - hz}, {c.x + hx, lo.y, c.z + hz}, {c.x - hx, lo.y, c.z + hz}};
  sPlace t[4];
  for (i32 i = 0; i < 4; i++)
    t[i] = {c.x + (b[i].x - c.x) * taper, hi.y, c.z + (b[i].z - c.z) * taper};
  // Every side gets four vertices of its own, 24 for the box, because neighbouring sides need
  // different texture coordinates at a shared corner.
  for (i32 i = 0; i < 4; i++)
    sQuad(*this, b[i], b[(i + 1) % 4], t[(i + 1) % 4], t[i], m, c);
  sQuad(*this, t[0], t[1], t[2], t[3], m, c);
  sQuad(*this, b[0], b[1], b[2], b[3], m, c);
}

void sMesh::Box(sPlace lo, sPlace hi, const sMaterial& m)
{
  TaperedBox(lo, hi, 1.0, m);
}

void sMesh::Cylinder(sPlace base, double r0, double r1, double height, i32 segments, const sMaterial& m)
{
  sPlace centre = {base.x, base.y + height / 2, base.z};
  double s = m.repeat / 1000.0;
  i32 first = i32(vertices.size());
  // One column more than there are segments: the last stands where the first does but carries the
  // final u, so the closing segment does not run the texture backwards.
  for (i32 i = 0; i <= segments; i++) {
    // Whole repeats make the pattern meet at the seam, with one as the least: radius 90 and repeat
    // 3 give 1.70, rounded to 2.
    double a = 2 * kPi * i / segments, u = double(i) / segments * std::max(1.0, std::round(2 * kPi * r0 * s));
    Vertex({base.x + r0 * std::sin(a), base.y, base.z + r0 * std::cos(a)}, u, 0, m.colour);
    Vertex({base.x + r1 * std::sin(a), base.y + height, base.z + r1 * std::cos(a)}, u, height * s, m.colour);
  }
  for (i32 i = 0; i < segments; i++) {
    i32 k = first + 2 * i;
    sPlace axis = {base.x, base.y + height / 2, base.z};
    Face({k, k + 2, k + 3, k + 1}, m, axis);
  }
  for (i32 cap = 0; cap < 2; cap++) {
    double y = cap ? base.y + height : base.y, r = cap ? r1 : r0;
    // A cone's point gets no cap, whose triangles would have no area.
    if (r <= 0)
      continue;
    // The caps need vertices apart from the side's, as they lay the texture flat across the disc
    // once, whatever repeat says. There is no seam here, so the ring index simply wraps.
    i32 mid = Vertex({base.x, y, base.z}, 0.5, 0.5, m.colour), ring = i32(vertices.size());
    for (i32 i = 0; i < segments; i++) {
      double a = 2 * kPi * i / segments;
      Vertex({base.x + r * std::sin(a), y, base.z + r * std::cos(a)}, 0.5 + 0.5 * std::sin(a), 0.5 + 0.5 * std::cos(a),
             m.colour);
    }
    for (i32 i = 0; i < segments; i++)
      Face({mid, ring + i, ring + (i + 1) % segments}, m, centre);
  }
}

void sMesh::Ellipsoid(sPlace c, double rx, double ry, double rz, i32 rings, i32 segments, const sMaterial& m)
{
  // Rows run from the +y pole down to the -y pole. Unlike on the other sides, the repeats do not
  // depend on the size: u covers 2 * repeat around and v covers repeat from pole to pole.
  i32 first = i32(vertices.size());
  for (i32 r = 0; r <= rings; r++) {
    double t = kPi * r / rings;
    for (i32 s = 0; s <= segments; s++) {
      double a = 2 * kPi * s / segments;
      Vertex({c.x + rx * std::sin(t) * std::sin(a), c.y + ry * std::cos(t), c.z + rz * std::sin(t) * std::cos(a)},
             double(s) / segments * 2 * m.repeat, double(r) / rings * m.repeat, m.colour);
    }
  }
  i32 row = segments + 1;
  for (i32 r = 0; r < rings; r++)
    for (i32 s = 0; s < segments; s++) {
      i32 k = first + r * row + s;
      // A pole's row falls on a single point, so the first and last bands are triangles. This
      // needs at least two rings; with one, the band would join pole to pole.
      if (r == 0)
        Face({k, k + row, k + row + 1}, m, c);
      else if (r == rings - 1)
        Face({k, k + row, k + 1}, m, c);
      else
        Face({k, k + row, k + row + 1, k + 1}, m, c);
    }
}

void sMesh::Ring(sPlace c, double radius, double thickness, i32 segments, bool upright, const sMaterial& m)
{
  auto at = [&](double a, double dr, double dy) -> sPlace {
    double r = radius + dr;
    if (upright)
      return {c.x + r * std::sin(a), c.y + r * std::cos(a), c.z + dy};
    return {c.x + r * std::sin(a), c.y + dy, c.z + r * std::cos(a)};
  };
  double h = thickness / 2;
  const double corners[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
  for (i32 i = 0; i < segments; i++) {
    double a0 = 2 * kPi * i / segments, a1 = 2 * kPi * (i + 1) / segments, am = (a0 + a1) / 2;
    // The inside point is the middle of this segment's tube, not the ring's centre: seen from the
    // ring's centre, the wall around the hole would be turned the wrong way.
    sPlace core = at(am, 0, 0);
    for (i32 k = 0; k < 4; k++) {
      const double* p = corners[k];
      const double* q = corners[(k + 1) % 4];
      sQuad(*this, at(a0, p[0], p[1]), at(a1, p[0], p[1]), at(a1, q[0], q[1]), at(a0, q[0], q[1]), m, core);
    }
  }
}

void sMesh::Translate(size_t first, sPlace d)
{
  for (size_t i = first; i < vertices.size(); i++) {
    vertices[i].p.x += d.x;
    vertices[i].p.y += d.y;
    vertices[i].p.z += d.z;
  }
}

// Only the pivot's x and z count. A positive angle turns +z towards +x, and being a pure turn it
// keeps the winding that Face chose.
void sMesh::RotateY(size_t first, sPlace pivot, double angle)
{
  double s = std::sin(angle), c = std::cos(angle);
  for (size_t i = first; i < vertices.size(); i++) {
    sPlace& p = vertices[i].p;
    double x = p.x - pivot.x, z = p.z - pivot.z;
    p.x = pivot.x + x * c + z * s;
    p.z = pivot.z - x * s + z * c;
  }
}

// Positions and texture coordinates are scaled so that 65536 is one unit; 1.5 becomes 98304.
// Normals are not written, so CalcNormals has to follow.
void sSetSceneVertex(sSceneVertex& out, const sMeshVertex& v)
{
  out.x = sFixed(std::lround(v.p.x * 65536.0));
  out.y = sFixed(std::lround(v.p.y * 65536.0));
  out.z = sFixed(std::lround(v.p.z * 65536.0));
  out.r = u8(v.colour >> 16);
  out.g = u8(v.colour >> 8);
  out.b = u8(v.colour);
  out.a = u8(v.colour >> 24);
  out.u = sFixed(std::lround(v.u * 65536.0));
  out.v = sFixed(std::lround(v.v * 65536.0));
}

sSceneModel* sMeshModel(const sMesh& mesh, const char* name, i32 id, i32 firstObject, i32 objectCount,
                        i32 modelFlags, i32 frames)
{
  sSceneModel* model = new sSceneModel;
  std::strncpy(model->name, name, sizeof model->name - 1);
  model->id = id;
  model->flags = modelFlags;
  model->firstObject = firstObject;
  model->objectCount = objectCount;
  model->SetVertexCount(i32(mesh.vertices.size()), frames);
  model->SetFaceCount(i32(mesh.faces.size()));
  // Every frame starts as the same mesh, spaced by vertexCapacity rather than the vertex count. A
  // caller that animates overwrites the frames with the same stride and calls CalcNormals again,
  // as sBuildMorph does.
  for (i32 f = 0; f < frames; f++)
    for (size_t i = 0; i < mesh.vertices.size(); i++)
      sSetSceneVertex(model->vertices[size_t(f) * model->vertexCapacity + i], mesh.vertices[i]);
  for (size_t i = 0; i < mesh.faces.size(); i++) {
    const sMeshFace& in = mesh.faces[i];
    sSceneFace& out = model->faces[i];
    out.flags = in.flags;
    out.count = in.count;
    for (i32 k = 0; k < 4; k++)
      out.index[k] = in.index[k];
    out.texture = in.texture;
    out.texture2 = -1;
  }
  model->CalcNormals();
  return model;
}
