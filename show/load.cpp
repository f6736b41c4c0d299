// The show's load hook: materials, model files, the procedural scene and its
// conversion, registration, the effects' start and their pre-run. It runs at
// start-up and again after every windowed resize, after the engine released
// the previous load.
#include "base/loadsave.h"
#include "base/log.h"
#include "engine/engine.h"
#include "images/bitmap.h"
#include "scene/converter.h"
#include "scene/director.h"
#include "scene/scene.h"
#include "show/hooks.h"
#include "show/procedural.h"
#include "show/swarm.h"
#include "show/walkers.h"
#include "show/water.h"

#include <cstddef>

u8* gModelFiles[SHOW_MODEL_SLOTS];
i32 gModelFileBytes[SHOW_MODEL_SLOTS];
u32* gShowModels;
i32 gShowModelBytes;
i32 gLineBuffer;

const char* const gModelFileNames[SHOW_MODEL_SLOTS] = {
  "models/tlbrve10.wdo", "models/tlbrve20.wdo", "models/tlbrve30.wdo", "models/tlbrve40.wdo",
  "models/tlbrve50.wdo", "models/tlbrve60.wdo", "models/tlbrve70.wdo", "models/tlbrve80.wdo",
  "models/tlbrve90.wdo", "models/tlbrvea0.wdo", "models/tlbrveb0.wdo", "models/tlbrvec0.wdo",
  "models/yoda.wdo",     "models/death.wdo",    nullptr,               "models/hund.wdo",
};

// The models each file of the default data set holds, by slot: a file that
// cannot be loaded keeps as many places in the load order.
const i32 gModelFileModels[SHOW_MODEL_SLOTS] = {
  2, 2, 8, 1, 1, 1, 3, 4, 3, 3, 3, 1, 1, 1, 0, 1,
};
sStandInModel* gModelStandIns[SHOW_MODEL_SLOTS];

// Texture flags of the show's materials.
enum : u32 {
  TEX_REPEAT = 0x40,                        // repeat addressing
  TEX_REPEAT_WRAPPED = TEX_WRAP,            // repeat, interpolated across the edge
  TEX_A8_CLAMPED = 0x700,                   // requested kind A8, clamped
  TEX_ARGB8888_CLAMPED = 0x500,             // requested kind ARGB8888, clamped
};

static i32 sMaterial(u32 flags, sTexture* texture = nullptr, sTexture* texture2 = nullptr)
{
  sIndexBufferKey key;
  key.Set(flags, texture, texture2);
  return gEngine.FindIndexBuffer(&key);
}

// The first buffer made after the release is index buffer 0, where the
// engine draws planar shadows. A texture registered here keeps these flags
// when models name it later.
static void sCreateMaterials()
{
  sEngine& e = gEngine;
  sMaterial(RF_TRIANGLES);
  e.AddTexture(206, TEX_REPEAT);
  sTexture* torus = e.AddTexture(2, TEX_REPEAT_WRAPPED);
  sTexture* torus2 = e.AddTexture(1, TEX_REPEAT_WRAPPED);
  sMaterial(RF_TRIANGLES | RF_NOMIP | RF_LINEAR | RF_GOURAUD, torus, torus2);
  sMaterial(RF_TRIANGLES | RF_NOMIP | RF_GOURAUD, e.AddTexture(0, 0));
  gLineBuffer = sMaterial(RF_LINELIST | RF_LINEAR | RF_BLEND_ADD);
  sMaterial(RF_TRIANGLES | RF_NOMIP | RF_LINEAR | RF_BLEND_ALPHA | RF_GOURAUD, e.AddTexture(4, TEX_A8_CLAMPED));
  sMaterial(RF_TRIANGLES | RF_NOMIP | RF_LINEAR | RF_GOURAUD, e.AddTexture(5, TEX_REPEAT_WRAPPED));
}

void sCreateFxMaterials()
{
  sEngine& e = gEngine;
  sMaterial(RF_TRIANGLES | RF_NOMIP | RF_BLEND_PREMUL | RF_GOURAUD, e.AddTexture(232, TEX_ARGB8888_CLAMPED));
  sMaterial(RF_TRIANGLES | RF_NOMIP | RF_BLEND_ADD | RF_GOURAUD, e.AddTexture(233, 0));
  sMaterial(RF_TRIANGLES | RF_NOMIP | RF_BLEND_ADD | RF_GOURAUD, e.AddTexture(234, 0));
  gViews[1].active = 1;
}

// One model that draws nothing: a stream of one bounding-sphere entry that
// emits no vertex, one empty face group, one reference to no texture, one
// inline instance that no view shows, and no lines.
struct sStandInModel {
  sModelData header;
  u32 stream[4];                           // flags, position (2 words), radius
  sFaceGroup group;
  u16 pad;
  sTextureRef ref;
  u32 instance[INSTANCE_INLINE_WORDS];
  u32 lineCount;
};
static_assert(sizeof(sStandInModel) == 148);

static sStandInModel* sMakeStandIns(i32 count)
{
  sStandInModel* chain = new sStandInModel[count]();
  for (i32 i = 0; i < count; i++) {
    sStandInModel& m = chain[i];
    m.header.size = u32(sizeof(sStandInModel)) | (i == count - 1 ? u32(BLOCK_LAST) : 0u);
    m.header.vertexStream = u32(offsetof(sStandInModel, stream));
    m.header.faceGroups = u32(offsetof(sStandInModel, group));
    m.header.textureRefs = u32(offsetof(sStandInModel, ref));
    m.header.instances = u32(offsetof(sStandInModel, instance));
    m.header.lines = u32(offsetof(sStandInModel, lineCount));
    m.stream[0] = VF_POSITION | VF_SPHERE | VF_LAST;
    m.group.flags = u16(u32(RF_TRIANGLES) | GROUP_LAST);
    m.group.textureSlot = m.group.texture2Slot = u16(NO_SLOT);
    m.ref.attributes = REF_LAST;
    m.ref.id = 0xFFFFFFFF;
    m.instance[0] = INSTANCE_LAST;   // flags 0, view mask 0: never drawn
  }
  return chain;
}

static void sFreeModelSlot(i32 i)
{
  delete[] gModelFiles[i];
  gModelFiles[i] = nullptr;
  gModelFileBytes[i] = 0;
  delete[] gModelStandIns[i];
  gModelStandIns[i] = nullptr;
}

void sFreeShowModels()
{
  for (i32 i = 0; i < SHOW_MODEL_SLOTS; i++)
    sFreeModelSlot(i);
  delete[] gShowModels;
  gShowModels = nullptr;
  gShowModelBytes = 0;
}

// How to mend the data set, on the line after the one over a model file it
// lacks: the start's advice over a missing picture ("" while a pack is
// open). Logged whole: it names folders, so it can be longer than sLog's
// line.
static void sLogMendAdvice(const char* name)
{
  const char* advice = sMissingFileAdvice(name);
  if (!advice[0])
    return;
  sLogText(advice);
  sLogText("\n");
}

// A file that cannot be read leaves its slot empty (sLoadFile logs it) and
// keeps the places of its models in the load order with stand-ins; the
// show plays on without it.
static void sLoadModelFiles()
{
  for (i32 i = 0; i < SHOW_MODEL_SLOTS; i++) {
    sFreeModelSlot(i);
    const char* name = gModelFileNames[i];
    if (!name)
      continue;
    gModelFiles[i] = sLoadFile(name, &gModelFileBytes[i]);
    if (gModelFiles[i] || gModelFileModels[i] == 0)
      continue;
    gModelStandIns[i] = sMakeStandIns(gModelFileModels[i]);
    sLog("%s: not loaded, its models keep their places and are not drawn\n", name);
    sLogMendAdvice(name);
  }
}

static void sConvertProceduralScene()
{
  sScene* scene = new sScene;
  sWDEConverter* converter = new sWDEConverter;
  sBuildProceduralScene(scene);
  converter->Create(scene, SHOW_CONVERTER_BYTES);
  delete[] gShowModels;
  gShowModels = converter->CopyResult();
  gShowModelBytes = i32(converter->used * 4);
  delete converter;
  delete scene;
}

// The model files first, in slot order, then the procedural chain: this
// order fixes the model indices of the visibility stream, so a missing file's
// stand-ins take its place. A chain that fails the engine's check ends the
// program naming its file.
static void sRegisterModels()
{
  for (i32 i = 0; i < SHOW_MODEL_SLOTS; i++) {
    if (gModelFiles[i])
      gEngine.AddModels(reinterpret_cast<sModelData*>(gModelFiles[i]), gModelFileBytes[i], gModelFileNames[i]);
    else if (gModelStandIns[i])
      gEngine.AddModels(reinterpret_cast<sModelData*>(gModelStandIns[i]),
                        gModelFileModels[i] * i32(sizeof(sStandInModel)), gModelFileNames[i]);
  }
  gEngine.AddModels(reinterpret_cast<sModelData*>(gShowModels), gShowModelBytes, "procedural scene");
}

// The effects start settled rather than all at their start positions.
static void sPreSimulate()
{
  sLog("Swarming..");
  for (i32 t = 0; t < 18750; t += 250)
    sMoveSwarm();   // a step is the same whatever time passed
  for (i32 t = 0; t < 25000; t += 500)
    sMoveWalkers(0, 192, t);
  sLog("ok.\n");
  for (i32 t = 0; t < 11250; t += 150)
    sMoveWalkers(192, 4, t);
}

void sShowLoad()
{
  sCreateMaterials();
  sLoadModelFiles();
  sConvertProceduralScene();
  sRegisterModels();
  gDirector->CreatePanes();
  sInitWalkers();   // also starts the swarm
  sCreateFxMaterials();
  sInitWater();
  for (i32 i = 0; i < 256; i++)
    gObjects[i].lineBuffer = gLineBuffer;
  gObjects[16].flags = 0;
  gObjects[17].flags = 0;
  sPreSimulate();
}
