// platform/device/raster/raster.h - the software rasteriser behind the 3D device.
//
// Draws pre-transformed triangles and lines to fixed rules, so that the same
// input gives the same bytes on every machine and at every thread count:
// - vertices snapped to 1/16 pixel, integer edge functions, top-left fill
//   rule, pixel centres at integer coordinates; non-finite or absurdly
//   distant primitives (beyond 2^22 pixels) are skipped; nothing is written
//   outside the scissor (the viewport, or the target with clipping off);
// - attributes perspective-correct through rhw, z linear in screen space,
//   FLAT taking the first vertex's colour and alpha;
// - texture stages, filtering and blending in 8-bit integer arithmetic;
// - per pixel, in this order: colour key, alpha test, fog, depth test,
//   blend, write in the target's format.
// On one thread a draw is drawn at once. On several, draws and fills are
// queued until the scene is finished and then drawn bin of rows by bin on
// the threads (scene.cpp); every pixel sees the primitives in submission order, so the
// bytes do not depend on the bins or the thread count.
//
// The device (platform/device/d3d.cpp) resolves its states into an sRasterState
// per draw; the rasteriser knows nothing of state numbers beyond that.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/device/d3d.h"
#include "platform/device/raster/formats.h"

enum { RASTER_STAGES = 3, RASTER_MAX_LEVELS = 13 };

// A texture as the samplers read it: 0xAARRGGBB texels per level.
struct sRasterTexture {
  uint32_t levels;
  struct Level {
    const uint32_t* texels;
    const uint8_t* keep;        // colour key: 0 = keyed texel, 255 = kept (null: no key)
    int32_t width, height, pitch;   // pitch in texels
  } level[RASTER_MAX_LEVELS];
};

struct sRasterStage {
  uint32_t colorOp, colorArg1, colorArg2;
  uint32_t alphaOp, alphaArg1, alphaArg2;
  const sRasterTexture* texture;    // null: reads white
  uint32_t coordIndex;              // 0 or 1
  uint32_t addressU, addressV;      // D3DTADDRESS_*
  bool magLinear, minLinear;
  uint32_t mipFilter;               // D3DTFP_*
  int32_t lodBias;                  // 8.8
  bool colorKey;                    // COLORKEYENABLE and the texture has a key
};

struct sRasterState {
  // Target and depth.
  uint8_t* bits;
  int32_t pitch;
  uint32_t bytesPerPixel;
  sRasterKind kind;
  sDDPixelFormat format;
  float* depth;                     // null: no Z buffer
  int32_t depthPitch;               // in floats
  int32_t clipX0, clipY0, clipX1, clipY1;   // scissor, exclusive ends
  // Rasterisation.
  uint32_t cullMode;                // D3DCULL_*
  bool flat;
  uint32_t wrap[2];                 // WRAP0, WRAP1: D3DWRAP_U | D3DWRAP_V
  // Per pixel.
  bool zTest, zWrite;
  uint32_t zFunc;
  float zBias;
  bool alphaTest;
  uint32_t alphaRef, alphaFunc;
  bool fog;
  uint32_t fogColor;
  float fogStart, fogEnd;
  bool blend;
  uint32_t srcBlend, destBlend;
  uint32_t stageCount;              // stages before the first COLOROP DISABLE
  sRasterStage stage[RASTER_STAGES];
};

// Draws primitives of vertices (type TRIANGLELIST, TRIANGLESTRIP, LINELIST;
// indices null = in order). Count is the number of vertices or indices.
// An index at or above vertexCount skips its primitive. On several threads
// the draw is queued (state, vertices and indices copied): its pixels are
// written by the next sRasterFinish. The textures the state names must
// stay as they are until then (the cache below finishes first when it
// converts or forgets one).
void sRasterDraw(const sRasterState& state, uint32_t type, const sD3DTLVertex* vertices, uint32_t vertexCount,
                 const uint16_t* indices, uint32_t count);

// Draws every queued draw and returns when their pixels are written; called
// before anything else reads or writes the target, its Z buffer or a
// texture (the scene's end, a change of target, surface access, fills).
// Nothing queued: returns at once.
void sRasterFinish();

// Fills x0..x1, y0..y1 (exclusive) of a surface's bits with a pixel value
// of bpp bytes. On several threads the fill is queued like a draw and done
// bin by bin, each bin's rows just before the bin draws on them.
void sRasterFill(uint8_t* bits, int32_t pitch, uint32_t bpp, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                 uint32_t value);

// The rasteriser's thread count (1 = the calling thread only, at most
// RASTER_MAX_THREADS); finishes what is queued first.
enum { RASTER_MAX_THREADS = 64 };
void sRasterSetThreads(uint32_t threads);
uint32_t sRasterThreads();

// For tests: draw everything through the general per-pixel path.
void sRasterForceGeneral(bool on);

// The texture cache: a surface's chain as 0xAARRGGBB levels, converted again
// when a level changed since the last call. keyed: keep masks are made from
// the surface's source colour key.
const sRasterTexture* sRasterTextureOf(const sDDSurface* surface, bool keyed);
void sRasterForgetTexture(const sDDSurface* surface);
