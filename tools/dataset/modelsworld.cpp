// tools/dataset/modelsworld.cpp - the models the show's own effects stand
// on: the sky, the arm rig's parts, the walker bodies, the morph object, the
// floor, the fountains' basin and the pool's rim.
#include "tools/dataset/models.h"
#include "tools/dataset/patterns.h"

#include <algorithm>
#include <cmath>

static const double kPi = 3.14159265358979323846;

// --- Sky (records 11 and 12, placed at the camera) --------------------------------

// A sphere of radius r seen from inside, coloured from the zenith (v = 0)
// to the warm horizon (v = 0.75) and on to a dark ground at the nadir, so a
// camera looking down never sees the clear colour. The gradient is in
// the vertex colours, not a texture: the sky covers the whole screen in
// every frame, and untextured fill is the cheapest the card has. Stored
// colours are at half intensity (128 = full).
static void sDome(sMesh& mesh, double r, i32 rings, i32 segments, const sRamp& ramp)
{
  i32 first = i32(mesh.vertices.size()), row = segments + 1;
  sMaterial m;
  for (i32 i = 0; i <= rings; i++) {
    double t = kPi * i / rings, f = 2.0 * i / rings;
    double v = f <= 1 ? 0.75 * f : 0.75 + 0.25 * (f - 1);
    u32 c = ramp.At(v);
    u32 half = 0xFF000000 | (c >> 1 & 0x7F7F7F);
    for (i32 s = 0; s <= segments; s++) {
      double a = 2 * kPi * s / segments;
      mesh.Vertex({r * std::sin(t) * std::sin(a), r * std::cos(t), r * std::sin(t) * std::cos(a)}, 0, 0, half);
    }
  }
  for (i32 i = 0; i < rings; i++)
    for (i32 s = 0; s < segments; s++) {
      i32 k = first + i * row + s;
      if (i == 0)
        mesh.Face({k, k + row, k + row + 1}, m, {0, 0, 0}, true);
      else if (i == rings - 1)
        mesh.Face({k, k + row, k + 1}, m, {0, 0, 0}, true);
      else
        mesh.Face({k, k + row, k + row + 1, k + 1}, m, {0, 0, 0}, true);
    }
}

// Dark mountains around the horizon: one jagged band, two-sided, in
// segments narrow enough that its edges bend nowhere visibly.
static void sMountains(sMesh& mesh, double r, i32 segments, const sMaterial& m)
{
  i32 first = i32(mesh.vertices.size());
  for (i32 s = 0; s <= segments; s++) {
    double a = 2 * kPi * s / segments;
    double h = 600 + 900 * std::fabs(std::sin(a * 3.0)) * (0.6 + 0.4 * std::sin(a * 7.0 + 1.0));
    if (s == segments)
      h = 600 + 900 * std::fabs(std::sin(0.0)) * (0.6 + 0.4 * std::sin(1.0));
    mesh.Vertex({r * std::sin(a), -400, r * std::cos(a)}, 8.0 * s / segments, 1, m.colour);
    mesh.Vertex({r * std::sin(a), h, r * std::cos(a)}, 8.0 * s / segments, 0, m.colour);
  }
  for (i32 s = 0; s < segments; s++) {
    i32 k = first + 2 * s;
    mesh.Face({k, k + 2, k + 3, k + 1}, m, {0, 0, 0}, true);
  }
}

void sBuildSky(sScene& scene)
{
  sMesh dome;
  sDome(dome, 20000, 12, 24, sRamp{{0x102050, 0x3060B0, 0x90B8E0, 0xF0D0A0, 0x282018}});
  sAddSceneModel(scene, sMeshModel(dome, "sky dome", 0, REC_SKY, 1));
  sMesh band;
  sMountains(band, 18000, 144, sMat(MT_ROCK, 0xFF404858));
  sAddSceneModel(scene, sMeshModel(band, "mountains", 0, REC_SKY2, 1, 0x20));
}

// --- The arm rig (records 44-72 and its switch 4) ----------------------------------

void sBuildRigArms(sScene& scene)
{
  sMaterial metal = sMat(MT_METAL, 0xFFD0D0D0, 4), stripes = sMat(MT_STRIPES, 0xFFFFFFFF, 6);
  sMesh upper;   // set A's upper segments: along +y, 240 units
  upper.Box({-22, -20, -16}, {22, 250, 16}, metal);
  upper.Cylinder({0, -28, 0}, 30, 30, 16, 10, stripes);
  sAddSceneModel(scene, sMeshModel(upper, "arm A upper", 0, 44, 5));
  sMesh lower;   // set A's lower segments with a claw
  lower.Box({-16, 0, -12}, {16, 200, 12}, stripes);
  lower.TaperedBox({-30, 200, -20}, {30, 250, 20}, 0.4, metal);
  sAddSceneModel(scene, sMeshModel(lower, "arm A lower", 0, 49, 5));
}

void sBuildRigBase(sScene& scene)
{
  sMaterial metal = sMat(MT_METAL, 0xFFC0C0C8, 4), panel = sMat(MT_PANEL, 0xFFB0B0B0, 2);
  sMaterial stripes = sMat(MT_STRIPES, 0xFFFFFFFF, 6);
  sMesh hub;     // set B's hub arms: along -z, 109 units
  hub.Box({-18, -18, -118}, {18, 18, 10}, metal);
  sAddSceneModel(scene, sMeshModel(hub, "arm B hub", 0, 54, 5));
  sMesh mid;     // along +y, 171 units
  mid.Box({-14, -10, -14}, {14, 180, 14}, stripes);
  sAddSceneModel(scene, sMeshModel(mid, "arm B middle", 0, 59, 5));
  sMesh tip;     // the last segment with a lamp
  tip.Box({-10, 0, -10}, {10, 150, 10}, metal);
  tip.Ellipsoid({0, 160, 0}, 22, 22, 22, 4, 6, sMat(MT_GLOW, 0xFFFFFFFF, 1, 0x4015));
  sAddSceneModel(scene, sMeshModel(tip, "arm B tip", 0, 64, 5));
  sMesh pedestal;   // record 69: the column below the base
  pedestal.Cylinder({0, -700, 0}, 170, 120, 700, 12, panel);
  sAddSceneModel(scene, sMeshModel(pedestal, "rig pedestal", 0, 69, 1));
  sMesh cap;        // record 70: the turning cap with a mast
  cap.Cylinder({0, 0, 0}, 120, 100, 50, 12, metal);
  cap.Box({-12, 50, -12}, {12, 300, 12}, stripes);
  sAddSceneModel(scene, sMeshModel(cap, "rig cap", 0, 70, 1));
  // Records 71 and 72 only move in x, from x = 0: their halves stand in
  // world coordinates in front of the rig.
  for (i32 side = 0; side < 2; side++) {
    sMesh half;
    double sx = side ? -1 : 1;
    half.Box({kRigBase.x + sx * 20, kRigBase.y - 700, kRigBase.z + 420},
             {kRigBase.x + sx * 260, kRigBase.y - 420, kRigBase.z + 470}, panel);
    sAddSceneModel(scene, sMeshModel(half, side ? "gate left" : "gate right", 0, 71 + side, 1));
  }
  sMesh ground;     // record 4: the platform the rig stands on
  ground.Cylinder({kRigBase.x, kRigBase.y - 760, kRigBase.z}, 1000, 1000, 60, 24, sMat(MT_CHECKER, 0xFFB0B0B0, 2));
  sAddSceneModel(scene, sMeshModel(ground, "rig platform", 0, REC_RIG, 1));
}

// --- Walker bodies (near 256-451, far 512-707) ------------------------------------

// Local x is the walker's forward axis, y up, z its side.
void sBuildNearWalkers(sScene& scene)
{
  sMesh body;
  body.Ellipsoid({0, 10, 0}, 150, 55, 85, 3, 6, sMat(MT_PANEL, 0xFFD8D0C0, 2));
  body.TaperedBox({130, 0, -40}, {220, 70, 40}, 0.7, sMat(i32(0xEC010000), 0xFFFFFFFF, 1));   // the head
  sAddSceneModel(scene, sMeshModel(body, "walker near", 0, REC_WALKER_NEAR, 196));
}

void sBuildFarWalkers(sScene& scene)
{
  sMesh body;
  body.TaperedBox({-150, -40, -80}, {150, 60, 80}, 0.6, sMat(MT_PANEL, 0xFFD8D0C0, 2));
  sAddSceneModel(scene, sMeshModel(body, "walker far", 0, REC_WALKER_FAR, 196));
}

// --- The morph object (record 86, 120 frames) --------------------------------------

// Frame k of 120: a sphere that grows six spikes while it twists.
void sBuildMorph(sScene& scene)
{
  const i32 frames = 120;
  sMesh sphere;
  sphere.Ellipsoid({0, 0, 0}, 420, 420, 420, 10, 16, sMat(MT_CHECKER, 0xFFE0C8B0, 2));
  sSceneModel* model = sMeshModel(sphere, "morph", 0, REC_MORPH_OBJECT, 1, 0, frames);
  for (i32 f = 0; f < frames; f++) {
    double t = double(f) / (frames - 1), e = t * t * (3 - 2 * t);
    for (size_t i = 0; i < sphere.vertices.size(); i++) {
      sMeshVertex v = sphere.vertices[i];
      double x = v.p.x / 420, y = v.p.y / 420, z = v.p.z / 420;
      double spike = std::pow(std::max({std::fabs(x), std::fabs(y), std::fabs(z)}), 8.0);
      double r = 420 * (1 + e * (1.4 * spike - 0.25));
      double twist = e * 1.5 * y, c = std::cos(twist), s = std::sin(twist);
      v.p = {r * (x * c + z * s), r * y, r * (z * c - x * s)};
      sSetSceneVertex(model->vertices[size_t(f) * model->vertexCapacity + i], v);
    }
  }
  model->CalcNormals();
  sAddSceneModel(scene, model);
}

// --- Floor (record 20), basin (record 8), pool rim (record 15) ---------------------

void sBuildFloorAndWater(sScene& scene)
{
  sPlace w = kFloorWalkers;
  sMesh floor;
  floor.Box({w.x - 2200, FLOOR_Y - 60, w.z - 1800}, {w.x + 2200, FLOOR_Y, w.z + 1400}, sMat(MT_FLOOR, 0xFFC0C0C0, 2));
  for (i32 i = 0; i < 6; i++) {   // a hall of pillars around the walkers
    double a = 2 * kPi * i / 6 + 0.3;
    floor.Cylinder({w.x + 1500 * std::sin(a), FLOOR_Y, w.z + 1300 * std::cos(a)}, 90, 70, 1400, 10,
                   sMat(MT_STONE, 0xFFB0A898, 2));
  }
  sAddSceneModel(scene, sMeshModel(floor, "floor", 0, REC_FLOOR, 1));

  sPlace f = kFountainCentre;
  sMesh basin;
  basin.Cylinder({f.x, f.y - 80, f.z}, 1100, 1100, 40, 24, sMat(MT_STONE, 0xFF9098A0, 2));
  basin.Ring({f.x, f.y - 10, f.z}, 1100, 120, 24, false, sMat(MT_ROCK, 0xFFC0B8B0, 2));
  sAddSceneModel(scene, sMeshModel(basin, "basin", 0, REC_FOUNTAINS, 1));

  // The rim stands around the water's 969-unit square, relative to record
  // 15, which the timeline places at the water's centre.
  sMesh rim;
  sMaterial wood = sMat(MT_WOOD, 0xFFD0C0A0, 3);
  const double h = 500, t = 60;
  rim.Box({-h - t, -60, -h - t}, {h + t, 30, -h}, wood);
  rim.Box({-h - t, -60, h}, {h + t, 30, h + t}, wood);
  rim.Box({-h - t, -60, -h}, {-h, 30, h}, wood);
  rim.Box({h, -60, -h}, {h + t, 30, h}, wood);
  sMaterial lining = sMat(MT_STONE, 0xFF203040, 2);
  rim.Box({-h, -140, -h}, {h, -100, h}, lining);   // the pool's dark floor
  // Dark walls inside the rim below the water line: the additive water over
  // the bright wood would read as a white band.
  const double l = 8, top = -12;
  rim.Box({-h, -100, -h}, {h, top, -h + l}, lining);
  rim.Box({-h, -100, h - l}, {h, top, h}, lining);
  rim.Box({-h, -100, -h + l}, {-h + l, top, h - l}, lining);
  rim.Box({h - l, -100, -h + l}, {h, top, h - l}, lining);
  sAddSceneModel(scene, sMeshModel(rim, "pool rim", 0, REC_WATER, 1));
}
