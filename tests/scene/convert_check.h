// Converting scenes in tests and reading the result back through the engine:
// its validation (sEngine::AddModels) and its transform (the emitted pool
// vertices, turned back into model units).
#pragma once

#include "base/log.h"
#include "engine/engine.h"
#include "scene/converter.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <set>
#include <tuple>
#include <vector>

// The whole chain of scene, converted with the given capacity.
inline std::vector<u32> ConvertScene(sScene& scene, i32 capacity = 0x400000)
{
  sWDEConverter converter;
  converter.Create(&scene, capacity);
  u32* copy = converter.CopyResult();
  std::vector<u32> chain(copy, copy + converter.used);
  delete[] copy;
  return chain;
}

// The chain's blocks, registered by the engine after its own validation (a
// malformed chain is fatal there).
inline std::vector<sModelData*> RegisterChain(std::vector<u32>& chain)
{
  gModelCount = 0;
  gEngine.AddModels(reinterpret_cast<sModelData*>(chain.data()), i32(chain.size() * 4), "converted");
  return std::vector<sModelData*>(gModels, gModels + gModelCount);
}

// One emitted vertex as the engine's transform produced it, in model units.
struct sDecoded {
  i32 x, y, z;
  u32 colour;
  u32 uv[2];       // the stream's uv words, copied bit for bit
};

// Camera space: model units x 256 along each axis, 512 units in front.
constexpr i32 DECODE_SCALE = 0x100;
constexpr i32 DECODE_DEPTH = 0x2000000;

// The block's emitted vertices at morph frame `frame` (ANIM_FRAME, weight 0).
inline std::vector<sDecoded> DecodeBlock(sModelData* block, i32 frame = 0)
{
  sEngine& e = gEngine;
  e.vertexCount = 0;
  e.lightCount = 0;
  e.centreXf = e.centreYf = 0.0f;
  e.clipLeft = e.clipTop = -1e9f;
  e.clipRight = e.clipBottom = 1e9f;
  e.projScale = 1.0f / 2048.0f;
  sObject o;
  o.Reset();
  o.flags = OBJ_VISIBLE | OBJ_MATRIX_DONE;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++)
      o.camMatrix.m[i][j] = i == j ? DECODE_SCALE : 0;
  o.camTranslation[0] = o.camTranslation[1] = 0;
  o.camTranslation[2] = DECODE_DEPTH;
  o.animMode = ANIM_FRAME;
  o.animTime = u32(frame) << 16;
  EXPECT_GT(e.TransformModel(block, &o, 0), 0);
  std::vector<sDecoded> out;
  for (i32 i = 0; i < e.vertexCount; i++) {
    const sVertex& p = e.pool[i];
    f64 s = f64(e.projScale) * f64(p.rhw) * 2048.0;
    f64 camZ = 524288.0 / f64(p.rhw);
    sDecoded d;
    d.x = i32(std::lround(-f64(p.x) / s / DECODE_SCALE));
    d.y = i32(std::lround(-f64(p.y) / s / DECODE_SCALE));
    d.z = i32(std::lround((camZ - DECODE_DEPTH) / DECODE_SCALE));
    d.colour = p.colour;
    d.uv[0] = std::bit_cast<u32>(p.u);
    d.uv[1] = std::bit_cast<u32>(p.v);
    out.push_back(d);
  }
  return out;
}

inline i32 Signed24(u32 w)
{
  return i32(w << 8) >> 8;
}

// The triangles of the block's face groups, in group order.
inline std::vector<std::array<u16, 3>> BlockTriangles(sModelData* block)
{
  std::vector<std::array<u16, 3>> out;
  sFaceGroup* g = reinterpret_cast<sFaceGroup*>(block->Section(block->faceGroups));
  for (;; g = g->Next()) {
    for (u32 t = 0; t < g->triangleCount; t++)
      out.push_back({g->Corners()[3 * t], g->Corners()[3 * t + 1], g->Corners()[3 * t + 2]});
    if (g->IsLast())
      break;
  }
  return out;
}

// The converter's materials: equal (texture, texture2, flags) share one.
struct sTestMaterials {
  std::vector<std::tuple<i32, i32, u32>> list;
  std::vector<int> ofFace;

  explicit sTestMaterials(const sSceneModel& m)
  {
    for (i32 i = 0; i < m.faceCount; i++) {
      const sSceneFace& f = m.faces[i];
      auto key = std::make_tuple(f.texture, f.texture2, f.flags ? f.flags : 0x4011u);
      size_t k = 0;
      while (k < list.size() && list[k] != key)
        k++;
      if (k == list.size())
        list.push_back(key);
      ofFace.push_back(int(k));
    }
  }
};

// Scene vertex indices of every fan triangle, in the face groups' order
// (material by material, faces in order within one).
inline std::vector<std::array<i32, 3>> SceneTriangles(const sSceneModel& m)
{
  sTestMaterials mats(m);
  std::vector<std::array<i32, 3>> out;
  for (size_t k = 0; k < mats.list.size(); k++)
    for (i32 i = 0; i < m.faceCount; i++)
      if (mats.ofFace[i] == int(k))
        for (i32 t = 1; t + 1 < m.faces[i].count; t++)
          out.push_back({m.faces[i].index[0], m.faces[i].index[t], m.faces[i].index[t + 1]});
  return out;
}

// Every triangle corner decoded at every frame gives back the scene
// vertex's whole-unit position and colour (red, green, blue: alpha is not
// carried from vertex to vertex), and, for a textured material, its uv and
// the material's texture slot.
inline void ExpectRoundTrip(const sSceneModel& m, sModelData* block)
{
  std::vector<std::array<u16, 3>> triangles = BlockTriangles(block);
  std::vector<std::array<i32, 3>> expected = SceneTriangles(m);
  ASSERT_EQ(triangles.size(), expected.size());
  sTestMaterials mats(m);
  std::vector<int> materialOfTriangle;
  for (size_t k = 0; k < mats.list.size(); k++)
    for (i32 i = 0; i < m.faceCount; i++)
      if (mats.ofFace[i] == int(k))
        for (i32 t = 1; t + 1 < m.faces[i].count; t++)
          materialOfTriangle.push_back(int(k));
  for (i32 frame = 0; frame < m.frameCount; frame++) {
    std::vector<sDecoded> decoded = DecodeBlock(block, frame);
    for (size_t t = 0; t < triangles.size(); t++)
      for (int c = 0; c < 3; c++) {
        ASSERT_LT(triangles[t][c], decoded.size());
        const sDecoded& d = decoded[triangles[t][c]];
        const sSceneVertex& v = m.vertices[i64(frame) * m.vertexCapacity + expected[t][c]];
        SCOPED_TRACE(testing::Message() << "frame " << frame << " triangle " << t << " corner " << c);
        EXPECT_EQ(d.x, v.x >> 16);
        EXPECT_EQ(d.y, v.y >> 16);
        EXPECT_EQ(d.z, v.z >> 16);
        EXPECT_EQ(d.colour & 0xFFFFFF, u32(v.r) << 16 | u32(v.g) << 8 | v.b);
        int k = materialOfTriangle[t];
        if (std::get<0>(mats.list[k]) != -1) {
          EXPECT_EQ(d.uv[0] >> 24, u32(2 * k));
          EXPECT_EQ(Signed24(d.uv[0]), v.u);
          EXPECT_EQ(Signed24(d.uv[1]), v.v);
        }
      }
  }
}

// The block's lines as pairs of frame-0 end positions, smaller first.
using sTestPoint = std::array<i32, 3>;
inline std::vector<std::pair<sTestPoint, sTestPoint>> BlockLines(sModelData* block)
{
  std::vector<sDecoded> decoded = DecodeBlock(block);
  const u32* lines = reinterpret_cast<const u32*>(block->Section(block->lines));
  std::vector<std::pair<sTestPoint, sTestPoint>> out;
  for (u32 i = 0; i < lines[0]; i++) {
    u32 a = lines[1 + i] >> 16, b = lines[1 + i] & 0xFFFF;
    EXPECT_LT(a, b);
    sTestPoint pa = {decoded[a].x, decoded[a].y, decoded[a].z};
    sTestPoint pb = {decoded[b].x, decoded[b].y, decoded[b].z};
    out.push_back(pa < pb ? std::make_pair(pa, pb) : std::make_pair(pb, pa));
  }
  return out;
}

// The unique edges of the scene model's fan triangles, by end positions.
inline std::set<std::pair<sTestPoint, sTestPoint>> SceneEdges(const sSceneModel& m)
{
  std::set<std::pair<sTestPoint, sTestPoint>> out;
  auto at = [&](i32 i) { return sTestPoint{m.vertices[i].x >> 16, m.vertices[i].y >> 16, m.vertices[i].z >> 16}; };
  auto add = [&](i32 a, i32 b) {
    if (a == b)
      return;
    sTestPoint pa = at(a), pb = at(b);
    out.insert(pa < pb ? std::make_pair(pa, pb) : std::make_pair(pb, pa));
  };
  for (i32 i = 0; i < m.faceCount; i++) {
    const i32* c = m.faces[i].index;
    for (i32 t = 1; t + 1 < m.faces[i].count; t++) {
      add(c[0], c[t]);
      add(c[t], c[t + 1]);
      add(c[t + 1], c[0]);
    }
  }
  return out;
}

// Each unique edge exactly once.
inline void ExpectUniqueEdges(const sSceneModel& m, sModelData* block)
{
  auto lines = BlockLines(block);
  std::set<std::pair<sTestPoint, sTestPoint>> seen(lines.begin(), lines.end());
  EXPECT_EQ(seen.size(), lines.size()) << "an edge appears twice";
  EXPECT_EQ(seen, SceneEdges(m));
}

// The vertex stream's flag words, the sphere entry first.
inline std::vector<u32> StreamFlags(sModelData* block)
{
  std::vector<u32> out;
  const u32* w = reinterpret_cast<const u32*>(block->Section(block->vertexStream));
  for (;;) {
    u32 flags = *w++;
    out.push_back(flags);
    w += sStreamEntryWords(flags);
    if (flags & VF_LAST)
      return out;
  }
}
