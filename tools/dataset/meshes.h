// tools/dataset/meshes.h - solids for the data set's model files.
//
// An sMesh collects vertices and faces (triangles and quads) in world units
// and hands them over as an sSceneModel for the converter. The solids turn
// every face to the outside (its corners clockwise on the screen seen from
// outside, which the engine draws as front faces; their smooth normals then
// point inside, as the show's own torus does); the dome turns them inward. Texture
// coordinates run in whole repeats of the texture, so the model textures
// are registered with repeat addressing.
#pragma once

#include "tools/dataset/places.h"

#include "scene/scene.h"

#include <vector>

struct sMeshVertex {
  sPlace p;
  double u, v;
  u32 colour;        // 0xAARRGGBB
};

struct sMeshFace {
  i32 count;         // 3 or 4
  i32 index[4];
  i32 texture;       // -1 none
  u32 flags;         // render flags (0: the converter's default)
};

struct sMaterial {
  i32 texture = -1;
  u32 colour = 0xFFC8C8C8;
  u32 flags = 0;     // render flags of the faces
  double repeat = 1; // texture repeats per 1,000 units (box and slab faces)
};

inline sMaterial sMat(i32 texture, u32 colour = 0xFFC8C8C8, double repeat = 1, u32 flags = 0)
{
  sMaterial m;
  m.texture = texture;
  m.colour = colour;
  m.repeat = repeat;
  m.flags = flags;
  return m;
}

class sMesh {
 public:
  std::vector<sMeshVertex> vertices;
  std::vector<sMeshFace> faces;

  i32 Vertex(sPlace p, double u, double v, u32 colour);
  // A face of 3 or 4 vertex indices, turned so that it is seen from outside
  // the solid whose inner point is inside (from inside when inward is set).
  void Face(std::initializer_list<i32> corners, const sMaterial& m, sPlace inside, bool inward = false);

  // An axis-aligned box from lo to hi.
  void Box(sPlace lo, sPlace hi, const sMaterial& m);
  // A box whose top face is scaled by taper around its centre (obelisks).
  void TaperedBox(sPlace lo, sPlace hi, double taper, const sMaterial& m);
  // A closed cylinder (or cone: radii differ) along y from y0 to y1.
  void Cylinder(sPlace base, double r0, double r1, double height, i32 segments, const sMaterial& m);
  // A sphere scaled by (rx, ry, rz).
  void Ellipsoid(sPlace centre, double rx, double ry, double rz, i32 rings, i32 segments, const sMaterial& m);
  // A ring of square section in the xz plane (or the xy plane when upright).
  void Ring(sPlace centre, double radius, double thickness, i32 segments, bool upright, const sMaterial& m);

  // Moves every vertex added since `first` by d; rotates them about the y axis
  // through `pivot` by angle (radians).
  void Translate(size_t first, sPlace d);
  void RotateY(size_t first, sPlace pivot, double angle);
};

// The mesh as a scene model on records first .. first + count - 1 (frame 0
// of frames; the caller fills the other frames), smooth normals computed.
sSceneModel* sMeshModel(const sMesh& mesh, const char* name, i32 id, i32 firstObject, i32 objectCount,
                        i32 modelFlags = 0, i32 frames = 1);
// The vertex of mesh vertex v in a scene vertex.
void sSetSceneVertex(sSceneVertex& out, const sMeshVertex& v);
