// tools/sc3dwrite.h - SC3D scene files of every version, from an sScene.
//
// The system itself writes only version 3 (sScene::Save). This writer also
// makes the older versions the reader still takes: version 1 (16-byte header,
// no markers, no events) and version 2 (64-byte header, vertices and faces
// without normals), and files with skipped records or non-zero reserved
// header words. It reports where each section ends so that callers can cut
// or patch a file at a known place.
#pragma once

#include "base/types.h"

#include <string>
#include <vector>

struct sScene;

struct sSC3DLayout {
  i32 version = 3;        // 1, 2 or 3
  u32 skipped16 = 0;      // 16-byte records between markers and events (versions 2, 3)
  u32 skipped4 = 0;       // 4-byte records after them
  u32 reserved[8] = {};   // header words at offsets 32-63 (versions 2, 3)
};

// One section of a written file: [begin, end) in bytes.
struct sSC3DSection {
  std::string name;       // "header", "textures", "model 0 header", "model 0 vertices",
                          // "model 0 faces", ..., "markers", "skipped16", "skipped4",
                          // "events", "trailer"
  size_t begin, end;
};

// The file's bytes; sections (when given) receives every section in order.
std::vector<u8> sWriteSC3D(const sScene& scene, const sSC3DLayout& layout,
                           std::vector<sSC3DSection>* sections = nullptr);
// The same bytes written to path; false when the file cannot be written.
bool sWriteSC3DFile(const char* path, const sScene& scene, const sSC3DLayout& layout);
