// The model files' scenes before conversion: every record the show and the
// timeline switch carries a model, faces turn the right way, and every model
// fits the converter's tables.
#include "tools/dataset/models.h"

#include "base/math.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

static std::unique_ptr<sScene> BuildFile(const sModelFile& file)
{
  sInitMath();
  std::unique_ptr<sScene> scene(new sScene);
  file.build(*scene);
  return scene;
}

TEST(ModelFiles, EverySwitchedRecordCarriesAModel)
{
  std::set<i32> records;
  for (const sModelFile& file : gModelFileBuilders) {
    std::unique_ptr<sScene> scene = BuildFile(file);
    ASSERT_GT(scene->modelCount, 0u) << file.name;
    for (u32 i = 0; i < scene->modelCount; i++) {
      const sSceneModel& m = *scene->models[i];
      for (i32 r = m.firstObject; r < m.firstObject + m.objectCount; r++)
        records.insert(r);
    }
  }
  std::vector<i32> wanted = {REC_SKY, REC_SKY2, REC_RIG, REC_FOUNTAINS, REC_WATER, REC_FLOOR, REC_MORPH_OBJECT,
                             REC_CREATURE, REC_MONOLITH, REC_ANIMAL};
  for (i32 r = 44; r <= 72; r++)
    wanted.push_back(r);
  for (i32 r = 0; r < 196; r++) {
    wanted.push_back(REC_WALKER_NEAR + r);
    wanted.push_back(REC_WALKER_FAR + r);
  }
  for (i32 r : kAvenueRecords)
    wanted.push_back(r);
  for (i32 r : kMovingRecords)
    wanted.push_back(r);
  for (i32 r : wanted)
    EXPECT_TRUE(records.count(r)) << "record " << r;
  // Records the show draws itself or uses as plain switches stay free.
  for (i32 r : {0, REC_MORPH, REC_TERRAIN, 17, REC_CLOUDS_A, REC_CLOUDS_B, REC_TORUS})
    EXPECT_FALSE(records.count(r)) << "record " << r;
}

TEST(ModelFiles, ModelsFitTheConverter)
{
  for (const sModelFile& file : gModelFileBuilders) {
    std::unique_ptr<sScene> scene = BuildFile(file);
    for (u32 i = 0; i < scene->modelCount; i++) {
      const sSceneModel& m = *scene->models[i];
      SCOPED_TRACE(std::string(file.name) + " " + m.name);
      EXPECT_LT(m.vertexCount, 65536);
      EXPECT_LT(m.faceCount, 65536);
      // The converter's vertex table holds 3 x vertexCount output vertices: a
      // vertex is one output vertex per material it is used with.
      std::set<std::pair<i32, i32>> uses;
      for (i32 f = 0; f < m.faceCount; f++) {
        for (i32 k = 0; k < m.faces[f].count; k++) {
          EXPECT_GE(m.faces[f].index[k], 0);
          EXPECT_LT(m.faces[f].index[k], m.vertexCount);
          uses.insert({m.faces[f].index[k], m.faces[f].texture});
        }
        if (m.faces[f].texture != -1) {
          EXPECT_TRUE(scene->FindTexture(m.faces[f].texture));
        }
      }
      EXPECT_LE(i32(uses.size()), 3 * m.vertexCount);
      // Positions are kept as whole 16-bit units.
      for (i32 v = 0; v < m.vertexCount * m.frameCount; v++) {
        const sSceneVertex& p = m.vertices[size_t(v / m.vertexCount) * m.vertexCapacity + v % m.vertexCount];
        EXPECT_LT(std::abs(p.x >> 16), 32768);
        EXPECT_LT(std::abs(p.y >> 16), 32768);
        EXPECT_LT(std::abs(p.z >> 16), 32768);
      }
    }
  }
}

// Each face's normal dotted with (face centre - point): negative when the
// face is seen from outside (the engine's camera x axis points to the
// screen's left, so a front face's normal points away from the viewer). Faces first .. last - 1 (last -1: all).
static void ExpectFacing(const sSceneModel& m, double cx, double cy, double cz, bool away, i32 first = 0,
                         i32 last = -1)
{
  for (i32 f = first; f < (last < 0 ? m.faceCount : last); f++) {
    const sSceneFace& face = m.faces[f];
    double x = 0, y = 0, z = 0;
    for (i32 k = 0; k < face.count; k++) {
      const sSceneVertex& v = m.vertices[face.index[k]];
      x += v.x / 65536.0 / face.count, y += v.y / 65536.0 / face.count, z += v.z / 65536.0 / face.count;
    }
    double d = face.nx * (x - cx) + face.ny * (y - cy) + face.nz * (z - cz);
    EXPECT_EQ(d < 0, away) << m.name << " face " << f;
  }
}

TEST(ModelFiles, SolidsAreSeenFromOutsideAndTheSkyFromInside)
{
  std::unique_ptr<sScene> sky = BuildFile(gModelFileBuilders[0]);
  ExpectFacing(*sky->models[0], 0, 0, 0, false);
  std::unique_ptr<sScene> monolith = BuildFile(gModelFileBuilders[13]);
  sPlace p = kCharacterPlaces[1];
  ExpectFacing(*monolith->models[0], p.x, p.y + 40, p.z, true, 0, 6);    // the base
  ExpectFacing(*monolith->models[0], p.x, p.y + 700, p.z, true, 6, 12);  // the slab
  std::unique_ptr<sScene> moving = BuildFile(gModelFileBuilders[10]);
  ExpectFacing(*moving->models[0], 0, 0, 0, true);
}

TEST(ModelFiles, TheMorphObjectHas120FramesThatChange)
{
  std::unique_ptr<sScene> scene = BuildFile(gModelFileBuilders[5]);
  const sSceneModel& m = *scene->models[0];
  EXPECT_EQ(m.firstObject, REC_MORPH_OBJECT);
  ASSERT_EQ(m.frameCount, 120);
  i32 moved = 0;
  for (i32 v = 0; v < m.vertexCount; v++)
    moved += m.vertices[v].x != m.vertices[size_t(119) * m.vertexCapacity + v].x;
  EXPECT_GT(moved, m.vertexCount / 2);
}
