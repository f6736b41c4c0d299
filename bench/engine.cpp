// The engine's CPU side alone: transform, lights, emission and clipping of a
// terrain-sized grid, a torus and many small models, seen from a camera that
// flies low through them so that much of the geometry is clipped.
#include <benchmark/benchmark.h>

#include <vector>

#include "base/math.h"
#include "engine/engine.h"
#include "tools/modelwrite.h"
#include "tools/shapes.h"

namespace {

// A small cube, the shape of the show's immediate-style effect models.
void Cube(sModelWriter& w, u32 object)
{
  w.BeginBlock();
  // The corners lie 10 * sqrt(3), about 17.3, from the centre, so a radius of 18 encloses them.
  w.Sphere(0, 0, 0, 18);
  // Bits 0, 1 and 2 of i choose the sign of x, y and z: vertex 5 is (10, -10, 10). The index list
  // below relies on this numbering.
  for (int i = 0; i < 8; i++)
    w.Vertex(i & 1 ? 10 : -10, i & 2 ? 10 : -10, i & 4 ? 10 : -10);
  w.Group(RF_TRIANGLES, NO_SLOT, NO_SLOT,
          {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1, 2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3});
  w.TextureRef(0, NO_TEXTURE);
  w.ObjectRef(object);
  w.EndBlock();
}

// objects is indexed by model number, so its entries must stay in the order in which the models
// are written to the chain.
struct sScene {
  std::vector<u32> chain;
  std::vector<std::vector<u32>> objects;   // per model: the object records it is drawn at
};

// Builds the scene on the first call; a chain that is not empty marks it as built, so repeated
// runs of the benchmark do not add the models again.
sScene& Scene()
{
  static sScene scene;
  if (!scene.chain.empty())
    return scene;
  sInitMath();
  gEngine.Init();
  sModelWriter w;
  sShapeStyle grid;
  grid.groupFlags = RF_TRIANGLES;
  grid.colour = 0x80406080;
  sWriteGrid(w, 64, 64, 40, {200}, grid);
  scene.objects.push_back({200});
  sShapeStyle torus;
  torus.groupFlags = RF_TRIANGLES | RF_BLEND_ADD;
  // One model with four object records: each frame transforms it four times.
  sWriteTorus(w, 32, 16, 200, 60, {201, 202, 203, 204}, torus);
  scene.objects.push_back({201, 202, 203, 204});
  for (u32 k = 0; k < 300; k++) {
    Cube(w, 300 + k);
    scene.objects.push_back({300 + k});
  }
  scene.chain = w.Finish();
  gEngine.AddModels(reinterpret_cast<sModelData*>(scene.chain.data()), i32(scene.chain.size() * 4), "bench");
  gEngine.AllocIndexBuffer();
  gEngine.SortIndexBuffers();
  for (u32 i = 200; i < 600; i++) {
    sObject& o = gObjects[i];
    o.Reset();
    o.flags = OBJ_VISIBLE;
  }
  for (int k = 0; k < 4; k++)
    gObjects[201 + k].position[0] = (k * 600 - 900) << 16;
  for (u32 k = 0; k < 300; k++) {
    sObject& o = gObjects[300 + k];
    // 20 columns by 15 rows, 200 apart, in 16.16 fixed point. The subtraction wraps in u32 and the
    // cast restores the sign: k = 0 gives -2000, k = 299 gives 1800.
    o.position[0] = i32((k % 20) * 200 - 2000) << 16;
    o.position[1] = 60 << 16;
    o.position[2] = i32((k / 20) * 200 - 1500) << 16;
  }
  sObject& light = gObjects[64];
  light.flags = OBJ_VISIBLE;
  light.lightType = 0;
  light.lightRange = 28;
  return scene;
}

void EngineFlyThrough(benchmark::State& state)
{
  sScene& scene = Scene();
  sView view;
  view.Reset();
  view.x1 = 640;
  view.y1 = 480;
  i64 vertices = 0, triangles = 0, clipped = 0;
  // Starts at 0 in every run, so the path depends on the iteration number and not on elapsed time.
  i32 frame = 0;
  for (auto _ : state) {
    // A low, turning path: the camera passes through the cubes and the grid.
    i32 angle = frame * 97;
    view.camMatrix.SetRotation(angle, 0x400, 0);
    view.camPosition[0] = sSin(angle) * 1800;
    view.camPosition[1] = 30 << 16;
    view.camPosition[2] = sCos(angle) * 1200;
    frame++;
    gEngine.BeginView(view);
    // The light is in no model's object list, so the loop below would not compute its matrix.
    gEngine.ComputeObjectMatrix(&gObjects[64], &view);
    for (i32 m = 0; m < gModelCount; m++) {
      sModelData* block = gModels[m];
      i32 groupTriangles = reinterpret_cast<sFaceGroup*>(block->Section(block->faceGroups))->triangleCount;
      for (u32 index : scene.objects[m]) {
        sObject* o = &gObjects[index];
        gEngine.ComputeObjectMatrix(o, &view);
        i32 first = gEngine.vertexCount;
        i32 r = gEngine.TransformModel(block, o, m);
        // 2 takes the plain emitter and 1 the clipping one; 0 emits nothing and adds no triangles.
        if (r == 2)
          gEngine.EmitFaces(block, o);
        else if (r == 1) {
          gEngine.EmitFacesClipped(block, o);
          // Counts the whole group, not just the triangles that are cut.
          clipped += groupTriangles;
        }
        if (r)
          triangles += groupTriangles;
        // Read after emission, so vertices added to the pool by clipping would count too.
        vertices += gEngine.vertexCount - first;
      }
    }
    benchmark::DoNotOptimize(gEngine.indexBuffers[0].top);
  }
  state.counters["vertices"] = benchmark::Counter(f64(vertices), benchmark::Counter::kIsRate);
  state.counters["triangles"] = benchmark::Counter(f64(triangles), benchmark::Counter::kIsRate);
  state.counters["clipped"] = benchmark::Counter(f64(clipped), benchmark::Counter::kIsRate);
}
BENCHMARK(EngineFlyThrough);

}  // namespace

BENCHMARK_MAIN();
