// engine/software/raster.h - the engine's own software rasteriser: the face
// records of the depth buckets, the scanline rasteriser for flat, Gouraud,
// textured and Gouraud-textured triangles into a 32-bit frame, the blend of
// embedded views and the post nodes.
//
// Used by the software path (faces.cpp, draw.cpp) and its tests. Everything
// per pixel is integer: 16.16 edges and texture coordinates, 8.16 colours.
#pragma once

#include "base/types.h"

class sBitmap;
struct sTexture;
struct sView;

// --- Face records ---------------------------------------------------------------
//
// A record's type word: vertex format << 16 | span kind << 8 | vertex count.
// uv is packed (v << 16) | u, both in 1/16 page texels.

enum : u32 {
  SOFT_FLAT = 0x20003,              // format 2
  SOFT_GOURAUD = 0x30203,           // format 3
  SOFT_FLAT_TEXTURED = 0x50103,     // format 5
  SOFT_GOURAUD_TEXTURED = 0x60303,  // format 6
  SOFT_EMBEDDED = 0x110000,         // format 17: another view's frame
};

struct sSoftFace {
  sSoftFace* next;
  u32 type;
  u32 Format() const { return type >> 16; }
};

struct sSoftFaceFlat : sSoftFace {          // formats 1 (colours 128) and 2
  u32 colour;
  struct { i32 x, y; f32 rhw; } v[3];
};
struct sSoftFaceGouraud : sSoftFace {       // format 3
  struct { i32 x, y; f32 rhw; u32 colour; } v[3];
};
struct sSoftFaceFlatTextured : sSoftFace {  // formats 4 (colours 128) and 5
  sTexture* texture;
  u32 colour;
  struct { i32 x, y; u32 uv; f32 rhw; } v[3];
};
struct sSoftFaceGouraudTextured : sSoftFace {   // format 6
  sTexture* texture;
  struct { i32 x, y; f32 rhw; u32 uv; u32 colour; } v[3];
};
struct sSoftFaceEmbedded : sSoftFace {      // format 17
  sBitmap* bitmap;
};

// --- View nodes -------------------------------------------------------------------

// An entry of a view's embedded list: that view's buffer is blended into
// this view's frame at the other view's mid depth.
struct sEmbeddedView {
  sEmbeddedView* next;
  i32 view;
  i32 buffer;
};

enum sSoftPostKind : i32 { SOFT_POST_MIX = 0, SOFT_POST_TRAIL = 1 };

// An entry of a view's post list.
struct sPostEffect {
  sPostEffect* next;
  i32 sourceView[4];      // -1 = the view itself
  i32 sourceBuffer[4];
  i32 targetBuffer;
  i32 kind;               // sSoftPostKind
  sBitmap* source[4];     // resolved by sRunPostEffect
  sBitmap* target;
};

// --- The rasteriser ------------------------------------------------------------------

// x, y 16.16 relative to the frame; red, green, blue, alpha 8.16 (alpha is
// carried, not interpolated); u, v 16.16 page texels; row = ceil(y).
struct sSoftVertex {
  i32 x, y;
  i32 red, green, blue, alpha;
  i32 u, v;
  i32 row;
};

enum sSoftSpanKind : i32 { SOFT_SPAN_GOURAUD = 0, SOFT_SPAN_TEXTURED = 1 };

// The frame the spans write: ARGB8888, pitch in 4-byte pixels. Spans are
// cut to its width and height.
void sSoftSetTarget(sBitmap* bitmap);
// A 256 x 256 ARGB8888 page (assertions engsoft 71-73).
void sSoftSetTexture(const sBitmap* bitmap);
// One triangle, its vertices counter-clockwise on the screen; kinds 0 and 2
// Gouraud, 1 and 3 textured, others nothing.
void sSoftTriangle(sSoftVertex* v, i32 kind);

// Parts of the triangle, for tests.
bool sSoftGradients(const sSoftVertex* v);
void sSoftLeftEdge(const sSoftVertex* top, const sSoftVertex* bottom);
void sSoftRightEdge(const sSoftVertex* top, const sSoftVertex* bottom);
void sSoftSpanGouraud(i32 first, i32 end);
void sSoftSpanTextured(i32 first, i32 end);

// An embedded view's frame over the target (same size and kind: engsoft
// 681-683): ARGB8888 by the source's alpha, RGB565 where the source is not 0.
void sBlendBitmap(sBitmap* target, const sBitmap* source);
// A post node of the view (index) over the view table.
void sRunPostEffect(i32 view, sView* views, sPostEffect* node);
void sPostMix(sPostEffect* node);
void sPostTrail(sPostEffect* node);
