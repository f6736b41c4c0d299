// show/hooks.h - the show's state behind its hooks (engine/engine.h and
// base/shell.h declare the hooks themselves).
//
// sShowInit makes the one director; sShowLoad loads the model files, builds
// and converts the procedural scene, registers both and the show's
// materials, and starts and pre-runs the effects; sShowFrame moves the
// effects that the visible bits of object records 0-31 switch on, and
// sShowDraw draws them. The effects read the director through gDirector.
#pragma once

#include "base/types.h"

class sDirector;

enum {
  SHOW_MODEL_SLOTS = 16,
  SHOW_EMPTY_SLOT = 14,          // never loaded
  SHOW_CONVERTER_BYTES = 0x400000,
};

// The one director; made by sShowInit, deleted by sShowExit.
extern sDirector* gDirector;
// Set until the first frame has started the director's playback.
extern u8 gStartShow;
// The model files, loaded whole (null: empty slot); owned by the show.
extern u8* gModelFiles[SHOW_MODEL_SLOTS];
extern i32 gModelFileBytes[SHOW_MODEL_SLOTS];
extern const char* const gModelFileNames[SHOW_MODEL_SLOTS];   // null for slot 14
// How many models each file of the default data set holds (0 for slot 14).
// A file that cannot be loaded keeps that many places in the load order,
// with stand-in models that draw nothing, so that every other model keeps
// the number the visibility stream knows it by.
extern const i32 gModelFileModels[SHOW_MODEL_SLOTS];
struct sStandInModel;
extern sStandInModel* gModelStandIns[SHOW_MODEL_SLOTS];   // null unless its file is missing
// The procedural scene's model-data chain, as the converter made it (the
// words of its sModelData blocks); owned by the show.
extern u32* gShowModels;
extern i32 gShowModelBytes;
// The index buffer of every show object's line list.
extern i32 gLineBuffer;

// The three materials of the effects' immediate drawing; then view 1 is active.
void sCreateFxMaterials();
// The first file the show cannot start without that the data set lacks
// (the visibility stream only when withStream); null when it has them all.
const char* sMissingDataSetFile(bool withStream);
// Ends the program naming the first file the show cannot start without
// that the data set lacks.
void sCheckDataSet();
// View 1's draw step: nothing.
void sDrawNothing();
// What sShowLoad made and sShowExit frees: the model files and the chain.
void sFreeShowModels();

// Two texture ids that share one texture: the engine looks `from` up as `to`.
struct sTextureAlias {
  u32 from, to;
};

enum { SHOW_TEXTURE_ALIASES = 69 };

// The aliases, ended by a pair of zeros.
extern const sTextureAlias gTextureAlias[SHOW_TEXTURE_ALIASES + 1];
