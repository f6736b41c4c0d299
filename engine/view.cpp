// View rendering, 2D overlays and visibility counting.
//
// RenderView prepares the engine for one view, walks every registered model
// and every instance the view shows, transforms and emits it, lets the show
// add its immediate drawing and draws the view. DrawOverlays writes the
// queued texts and the visible overlays straight into the locked back
// buffer; CountVisibility reads view 0 back and counts the pixels of every
// model index encoded in the colours.
#include "base/display.h"
#include "base/log.h"
#include "engine/engine.h"
#include "images/bitmap.h"
#include "images/font.h"

// --- View rendering ---------------------------------------------------------

void sEngine::BeginView(const sView& v)
{
  vertexCount = 0;
  for (i32 i = 0; i < indexBufferCount; i++)
    indexBuffers[i].top = indexBuffers[i].indices;
  for (sObject& o : gObjects)
    o.flags &= ~u32(OBJ_MATRIX_DONE);
  clipX0 = v.x0;
  clipY0 = v.y0;
  clipLeft = f32(v.x0);
  clipTop = f32(v.y0);
  clipRight = f32(v.x1);
  clipBottom = f32(v.y1);
  centreX = (v.x0 + v.x1) / 2;
  centreY = (v.y0 + v.y1) / 2;
  centreXf = f32(centreX);
  centreYf = f32(centreY);
  scale2DX = f32(gRenderWidth * 0.0015625);
  scale2DY = f32(gRenderHeight * (1.0 / 480.0));
  projScale = f32(f64(v.x1 - v.x0) * f64(u32(v.zoom)) * (1.0 / 70368744177664.0));   // 2^-46
  invProjScale = 1.0f / projScale;
}

// An inline instance: 18 words of flags, view mask, three rotation rows (a
// spare word after each) and the position.
static void ReadInlineObject(sObject* o, const u32* w)
{
  o->Reset();
  o->flags = w[0];
  o->viewMask = w[1];
  for (i32 row = 0; row < 3; row++)
    for (i32 k = 0; k < 3; k++)
      o->rotation.m[row][k] = i32(w[2 + 4 * row + k]);
  for (i32 k = 0; k < 3; k++)
    o->position[k] = i32(w[14 + k]);
}

static void DrawObject(sEngine& e, sModelData* block, sObject* object, i32 model, i32 view)
{
  e.ComputeObjectMatrix(object, &gViews[view]);
  i32 r = e.TransformModel(block, object, model);
  if (r == 0)
    return;
  if (gSoftwareRendering) {
    e.SoftAddFaces(block, object);
    return;
  }
  bool faces = !(object->flags & OBJ_NO_FACES);
  bool lines = (object->flags & OBJ_LINES) && e.lineColor != 0;
  if (r == 1) {
    if (faces)
      e.EmitFacesClipped(block, object);
    if (lines)
      e.EmitLinesClipped(block, object);
  } else {
    if (faces)
      e.EmitFaces(block, object);
    if (lines)
      e.EmitLines(block, object);
  }
}

static void DrawModel(sEngine& e, i32 model, i32 view)
{
  sModelData* block = gModels[model];
  const u32* w = reinterpret_cast<const u32*>(block->Section(block->instances));
  for (;;) {
    u32 first = w[0];
    sObject local = {};
    sObject* object = &local;
    if (first & INSTANCE_REFERENCE)
      object = &gObjects[first & INSTANCE_OBJECT];
    else
      ReadInlineObject(&local, w);
    if (((object->viewMask >> view) & 1) && (object->flags & OBJ_VISIBLE))
      DrawObject(e, block, object, model, view);
    if (first & INSTANCE_LAST)
      return;
    w += (first & INSTANCE_REFERENCE) ? 2u : u32(INSTANCE_INLINE_WORDS);
  }
}

void sEngine::RenderView(i32 view)
{
  if (gSoftwareRendering) {
    for (sSoftFace*& list : softLists)
      list = nullptr;
    softTop = softFaces;
  }
  BeginView(gViews[view]);
  for (i32 i = 0; i < gModelCount; i++)
    if (!visibilityCull || visibilityCounts[i] != 0)
      DrawModel(*this, i, view);
  if (!visibilityRender)
    sShowDraw(view);
  if (gSoftwareRendering)
    DrawSoftware(view);
  else
    DrawHardware(view);
  UpdateMovie();
}

// --- The locked back buffer ---------------------------------------------------

// A lost surface is restored and locked once more; false when that fails too.
static bool LockBackBuffer(sDDSurfaceDesc* desc)
{
  sDDSurface* back = gDisplay.backBuffer;
  if (!back)
    return false;
  *desc = sDDSurfaceDesc{};
  i32 result = back->Lock(nullptr, desc, DDLOCK_WAIT, nullptr);
  if (result == DDERR_SURFACELOST) {
    back->Restore();
    result = back->Lock(nullptr, desc, DDLOCK_WAIT, nullptr);
  }
  return result == DD_OK;
}

// --- Overlays -------------------------------------------------------------------

// The bitmap each overlay entry was last refused for, so that the refusal
// is logged once.
static const sBitmap* gRefusedBitmap[MAX_OVERLAYS];

static void BlendRow16(u16* d, const u16* s, i32 n, u32 kind)
{
  for (i32 i = 0; i < n; i++) {
    if (kind == RGB565)
      d[i] = u16(((s[i] & 0xF7DEu) + (d[i] & 0xF7DEu)) >> 1);
    else
      d[i] = u16(((s[i] & 0x7BDEu) + (d[i] & 0xFBDEu)) >> 1);
  }
}

static void BlendRow32(u32* d, const u32* s, i32 n)
{
  for (i32 i = 0; i < n; i++)
    d[i] = ((s[i] >> 1) & 0x7F7F7F7F) + ((d[i] >> 1) & 0x7F7F7F7F);
}

template <typename T>
static void KeyRow(T* d, const T* s, i32 n, T key)
{
  for (i32 i = 0; i < n; i++)
    if (s[i] != key)
      d[i] = s[i];
}

static void DrawOverlay(i32 index, const sDDSurfaceDesc& surface)
{
  sOverlay& o = gOverlays[index];
  const sBitmap* b = o.bitmap;
  // Pixels are copied as they are: a bitmap of another kind than the
  // display would be read with the wrong pixel size.
  if (b->kind != u32(gDisplay.displayKind)) {
    if (gRefusedBitmap[index] != b)
      sLog("Overlay %d: bitmap kind %d is not the display's kind %d, not drawn\n", index, b->kind,
           gDisplay.displayKind);
    gRefusedBitmap[index] = b;
    return;
  }
  // The stored rectangle is cut (the tool sets the pointer's again every
  // frame); the target is the render area inside the locked surface.
  sBlitRect r = {o.srcX, o.srcY, o.x, o.y, o.width, o.height};
  sRect target = {0, 0, gRenderWidth < i32(surface.width) ? gRenderWidth : i32(surface.width),
                  gRenderHeight < i32(surface.height) ? gRenderHeight : i32(surface.height)};
  bool any = sClipBlit(r, target, b->width, b->height);
  o.srcX = r.srcX;
  o.srcY = r.srcY;
  o.x = r.dstX;
  o.y = r.dstY;
  o.width = r.width;
  o.height = r.height;
  if (!any || r.width <= 0 || r.height <= 0)
    return;
  i32 bpp = sBytesPerPixel(b->kind);
  bool sixteen = b->kind == RGB565 || b->kind == ARGB1555 || b->kind == ARGB5555;
  u32 key = b->RGBAToIndex(255, 0, 255, 255);
  for (i32 y = 0; y < r.height; y++) {
    const u8* s = b->data + i64(r.srcY + y) * b->pitch + i64(r.srcX) * bpp;
    u8* d = static_cast<u8*>(surface.surface) + i64(r.dstY + y) * surface.pitch + i64(r.dstX) * bpp;
    if (o.mode == 0) {
      sCopyMem(d, s, r.width * bpp);
    } else if (o.mode == 2) {
      if (b->kind == RGB565 || b->kind == ARGB1555)
        BlendRow16(reinterpret_cast<u16*>(d), reinterpret_cast<const u16*>(s), r.width, b->kind);
      else if (b->kind == ARGB8888)
        BlendRow32(reinterpret_cast<u32*>(d), reinterpret_cast<const u32*>(s), r.width);
    } else if (sixteen) {
      KeyRow(reinterpret_cast<u16*>(d), reinterpret_cast<const u16*>(s), r.width, u16(key));
    } else if (b->kind == ARGB8888) {
      KeyRow(reinterpret_cast<u32*>(d), reinterpret_cast<const u32*>(s), r.width, key);
    }
  }
}

static void DrawTexts(sEngine& e, const sDDSurfaceDesc& surface)
{
  sBitmap target;
  target.kind = u32(gDisplay.displayKind);
  target.width = i32(surface.width);
  target.height = i32(surface.height);
  target.pitch = u32(surface.pitch);
  target.data = static_cast<u8*>(surface.surface);
  for (i32 i = 0; i < e.textCount && i < MAX_TEXTS; i++) {
    const sTextItem& t = e.texts[i];
    t.font->SetTarget(&target, t.colour);
    t.font->Print(t.x, t.y, t.text, -1);
  }
  // The surface memory is not the record's to free.
  target.kind = 0;
  target.width = target.height = 0;
  target.pitch = 0;
  target.data = nullptr;
}

void sEngine::DrawOverlays()
{
  sDDSurfaceDesc surface;
  if (LockBackBuffer(&surface)) {
    DrawTexts(*this, surface);
    for (i32 i = 0; i < gOverlayCount && i < MAX_OVERLAYS; i++)
      if (gOverlays[i].visible && gOverlays[i].bitmap)
        DrawOverlay(i, surface);
    gDisplay.backBuffer->Unlock(nullptr);
  }
  EmptyTextQueue();
}

// --- Visibility counting ----------------------------------------------------------

// A pixel of the back buffer as 0xRRGGBB, each channel widened to 8 bits
// by repeating its top bits, so the high nibbles the recording wrote
// survive the 16-bit kinds.
static u32 PixelColour(const u8* p, i32 kind)
{
  switch (kind) {
  case ARGB8888: {
    u32 c;
    sCopyMem(&c, p, 4);
    return c & 0xFFFFFF;
  }
  case RGB888:
    return u32(p[0]) << 16 | u32(p[1]) << 8 | p[2];
  case RGB565:
  case ARGB1555: {
    u32 c = u32(p[0]) | u32(p[1]) << 8;
    u32 r = kind == RGB565 ? (c >> 11) & 31 : (c >> 10) & 31;
    u32 g = kind == RGB565 ? (c >> 5) & 63 : (c >> 5) & 31;
    u32 b = c & 31;
    u32 g8 = kind == RGB565 ? (g << 2 | g >> 4) : (g << 3 | g >> 2);
    return (r << 3 | r >> 2) << 16 | g8 << 8 | (b << 3 | b >> 2);
  }
  default:
    return 0;
  }
}

void sEngine::CountVisibility()
{
  i32 kind = gDisplay.displayKind;
  if (kind != ARGB8888 && kind != RGB888 && kind != RGB565 && kind != ARGB1555) {
    static bool logged = false;
    if (!logged)
      sLog("Visibility not counted on a display of kind %d\n", kind);
    logged = true;
    return;
  }
  const sView& v = gViews[0];
  sDDSurfaceDesc surface;
  if (!LockBackBuffer(&surface))
    return;
  // Only the part of the viewport that lies on the surface is read.
  i32 x0 = v.x0 > 0 ? v.x0 : 0, y0 = v.y0 > 0 ? v.y0 : 0;
  i32 x1 = v.x1 < i32(surface.width) ? v.x1 : i32(surface.width);
  i32 y1 = v.y1 < i32(surface.height) ? v.y1 : i32(surface.height);
  i32 bpp = sBytesPerPixel(u32(kind));
  for (i32 y = y0; y < y1; y++) {
    const u8* row = static_cast<const u8*>(surface.surface) + i64(y) * surface.pitch;
    for (i32 x = x0; x < x1; x++) {
      u32 c = PixelColour(row + i64(x) * bpp, kind);
      if (c == 0)
        continue;
      i32 m = sColourModelIndex(c);
      if (m < MAX_MODELS)
        visibilityCounts[m]++;
    }
  }
  gDisplay.backBuffer->Unlock(nullptr);
}
