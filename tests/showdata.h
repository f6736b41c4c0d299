// Test data sets for the whole show: what the show's load hook and the
// director read (textures, the tool's font and pictures, a scene timeline,
// model files, the visibility stream, the song), made from the data-set
// builder's steps, the scene and model writers and the converter.
#pragma once

#include "base/types.h"

#include <string>
#include <vector>

// Into the folder root: every texture the show names, the tool's font and
// pictures, an empty scene "softexp/tulbrine.3d" and a visibility stream in
// which model 0 appears only after 4.6 hours: the show starts, plays and
// draws nothing.
void sWriteShowBasics(const std::string& root);
// That stream's bytes.
std::vector<u8> sShowBasicsStream();

// A model file: a cube of side 2 x half (whole units) drawn at objectCount
// records from firstObject, textured with texture, as the converter makes it.
std::vector<u8> sCubeModelFile(i32 firstObject, i32 objectCount, i32 half, u32 texture);

// "tulbrine.vis": every model index 0 ... models - 1 appears at time 0.
void sWriteVisibleFromStart(const std::string& root, i32 models);

// Writes root/name, making its folders.
void sWriteTestFile(const std::string& root, const std::string& name, const std::vector<u8>& bytes);
