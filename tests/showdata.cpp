// Test data sets for the whole show (see showdata.h).
#include "tests/showdata.h"

#include "scene/converter.h"
#include "scene/director.h"
#include "scene/scene.h"
#include "tools/dataset/dataset.h"
#include "scene/visstream.h"
#include "tools/sc3dwrite.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

// Builds the data files a test show reads and puts them under a root folder. The basics, the cube
// model and the visibility streams are made in memory as byte vectors, and the two stream writers
// and the empty scene go through the one file writer here. A cube comes back as bytes, so the
// caller picks its file name. Failures abort the test process instead of being returned.
void sWriteTestFile(const std::string& root, const std::string& name, const std::vector<u8>& bytes)
{
  std::filesystem::path path = std::filesystem::path(root) / name;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // A failed open also leaves the stream false, so this one check covers both the open and the
  // write call.
  if (!out)
    std::abort();
}

void sWriteShowBasics(const std::string& root)
{
  sDataSetFiles files;
  files.root = root;
  sMakeTextures(files);
  sMakeFont(files);
  sMakeToolPictures(files);
  if (files.failed)
    std::abort();
  sScene empty;
  sWriteTestFile(root, "softexp/tulbrine.3d", sWriteSC3D(empty, sSC3DLayout{}));
  sWriteTestFile(root, VIS_FILE_NAME, sShowBasicsStream());
}

// A stream that is not empty starts the playback, which hides records 0-31
// while no path runs; its one model appears at the last stamp.
std::vector<u8> sShowBasicsStream()
{
  return {0xFF, 0x1F, 0xFF, 0x2F, 0x00, 0x30};
}

std::vector<u8> sCubeModelFile(i32 firstObject, i32 objectCount, i32 half, u32 texture)
{
  static const i32 kCorners[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                     {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
  static const i32 kFaces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                   {3, 7, 6, 2}, {0, 4, 7, 3}, {1, 2, 6, 5}};
  sScene scene;
  sSceneModel* m = new sSceneModel;
  m->id = 1;
  m->firstObject = firstObject;
  m->objectCount = objectCount;
  m->SetVertexCount(8, 1);
  m->SetFaceCount(6);
  for (i32 i = 0; i < 8; i++) {
    sSceneVertex& v = m->vertices[i];
    // Positions are 16.16 fixed point: half = 100 gives corners at ±6553600. half must stay below
    // 32768, or the product overflows i32.
    v.x = kCorners[i][0] * half * 0x10000;
    v.y = kCorners[i][1] * half * 0x10000;
    v.z = kCorners[i][2] * half * 0x10000;
    // Texture coordinates follow x and y only, so the two z faces span the whole texture, while on
    // the other four one coordinate stays constant.
    v.u = kCorners[i][0] > 0 ? 0x10000 : 0;
    v.v = kCorners[i][1] > 0 ? 0x10000 : 0;
    v.r = v.g = v.b = 200;
  }
  for (i32 f = 0; f < 6; f++) {
    sSceneFace& face = m->faces[f];
    face.count = 4;
    for (i32 c = 0; c < 4; c++)
      face.index[c] = kFaces[f][c];
    face.texture = i32(texture);
  }
  m->CalcNormals();
  scene.AddModel(m);
  sWDEConverter converter;
  converter.Create(&scene, 0x100000);
  const u8* words = reinterpret_cast<const u8*>(converter.output);
  // used counts 32-bit words, hence the 4. The bytes are copied out while the converter still
  // exists.
  return std::vector<u8>(words, words + converter.used * 4);
}

void sWriteVisibleFromStart(const std::string& root, i32 models)
{
  sWriteTestFile(root, VIS_FILE_NAME, sVisStreamBytes(sVisibleFromStart(models)));
}
