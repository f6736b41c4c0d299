// tools/dataset/dataset.h - the builder of the default data set.
//
// makedata (tools/bin) calls the steps below in order; each step makes the
// files of one concern into the loose folder of the data set: textures,
// the tool's font and pictures, the song, the scene timeline, the model
// files, and last the pack of everything but the song. Every step's output
// depends on nothing but the code, so two builds are the same bytes.
#pragma once

#include "base/types.h"

#include <string>
#include <vector>

// The loose folder being filled and the names written so far.
struct sDataSetFiles {
  std::string root;                 // the folder; names below are relative to it
  std::vector<std::string> names;   // in the order written
  bool failed = false;              // a file could not be written

  // Writes root/name (making its folders); remembers the name.
  void Put(const std::string& name, const std::vector<u8>& bytes);
  std::string PathOf(const std::string& name) const { return root + "/" + name; }
};

// Every texture the show, its effects and the model files name, in the
// picture forms the loaders read (tools/dataset/textures.cpp).
void sMakeTextures(sDataSetFiles& files);
// "fonts/quz_08.scl" (tools/dataset/font.cpp).
void sMakeFont(sDataSetFiles& files);
// "mouseptr.bmp" and "varnolog.bmp" (tools/dataset/pictures.cpp).
void sMakeToolPictures(sDataSetFiles& files);

// Texture ids of the model files' pictures (the ids the alias table maps
// to); the models also name some of them through an alias.
enum : u32 {
  TEX_METAL = 0xE1000000,       // brushed metal with rivets
  TEX_WOOD = 0xE1000001,
  TEX_STRIPES = 0xE1000002,     // warning stripes
  TEX_CHECKER = 0xE1000003,
  TEX_RUST = 0xE1000004,
  TEX_ROCK = 0xE1000006,
  TEX_GRILLE = 0xE1000010,      // colour-keyed: magenta holes
  TEX_PANEL = 0xE1000011,       // dark metal plates
  TEX_SKIN = 0xE3000000,        // scales of the creature
  TEX_GLOW = 0xE3000004,        // eyes and lamps
  TEX_STONE = 0xE4000001,       // the monolith
  TEX_FUR = 0xE5000005,
  TEX_FLOOR = 0xE8000003,       // floor tiles
  TEX_LOGO = 0xE9000000,        // a picture of 200 x 72 (not a power of two)
};

class sBitmap;

// The font's 5 columns of a code (bit 0 the top row); '?' outside 32-126.
const u8* sGlyphColumns(u8 code);
// The text in the font's glyphs, each pixel a scale x scale square, centred
// on an RGB888 bitmap in the colour 0xRRGGBB, with a dark shadow.
void sDrawLogoText(sBitmap& rgb, const char* text, u32 colour, i32 scale);

// The song, which the music library reads beside the pack, not from it.
inline const char* const SONG_FILE = "tulbrine.xm";

// "tulbrine.xm" (tools/dataset/song.cpp).
void sMakeSongFile(sDataSetFiles& files);

// The model files "models/*.wdo" (tools/dataset/modelfiles.cpp and the
// model builders it names).
void sMakeModelFiles(sDataSetFiles& files);

// The show registers its procedural models (torus, terrain, six quad
// clouds) after the model files' chains.
constexpr i32 SHOW_PROCEDURAL_MODELS = 8;

// "tulbrine.vis": every model index visible from 0 ms on
// (tools/dataset/visibility.cpp).
void sMakeVisibilityFile(sDataSetFiles& files);

// Every step above, in order, into files.root (tools/dataset/build.cpp).
void sBuildLooseDataSet(sDataSetFiles& files);

// "softexp/tulbrine.3d" (tools/dataset/timelinefile.cpp, timeline.cpp).
void sMakeTimelineFile(sDataSetFiles& files);

// The pack "tulbrine.dat" of every loose file but the song, into folder,
// with the song beside it (tools/dataset/build.cpp).
bool sPackDataSet(const sDataSetFiles& loose, const std::string& folder);
