// Drawing a view on the software path: the depth buckets far to near into a
// 32-bit frame without a depth buffer, other views' frames embedded at their
// mid depth, the view's post nodes, then the frame copied into the back
// buffer (converted to its pixel kind on a 16-bit display).
#include "base/display.h"
#include "base/log.h"
#include "engine/engine.h"
#include "engine/software/raster.h"
#include "images/bitmap.h"

static const char* const kSource = "engsoft";

static void sSetColour(sSoftVertex* v, u32 colour)
{
  v->red = i32((colour >> 16) & 0xFF) << 16;
  v->green = i32((colour >> 8) & 0xFF) << 16;
  v->blue = i32(colour & 0xFF) << 16;
  v->alpha = i32(colour >> 24) << 16;
}

static void sSetUv(sSoftVertex* v, u32 uv)
{
  v->u = i32((uv & 0xFFFF) << 12);
  v->v = i32(((uv >> 16) & 0xFFFF) << 12);
}

static const sBitmap* sPageTexels(const sTexture* t)
{
  return t && t->page ? t->page->softBitmap : nullptr;
}

// One record of formats 1 to 6 as three rasteriser vertices, drawn in
// reverse record order (the records run clockwise, the rasteriser wants
// counter-clockwise).
static void sDrawFace(const sSoftFace* face, i32 x0, i32 y0)
{
  sSoftVertex v[3] = {};
  u32 format = face->Format();
  for (i32 k = 0; k < 3; k++) {
    sSoftVertex& out = v[2 - k];
    i32 x, y;
    if (format <= 2) {
      const auto* f = static_cast<const sSoftFaceFlat*>(face);
      x = f->v[k].x, y = f->v[k].y;
      sSetColour(&out, format == 1 ? 0x808080 : f->colour);
    } else if (format == 3) {
      const auto* f = static_cast<const sSoftFaceGouraud*>(face);
      x = f->v[k].x, y = f->v[k].y;
      sSetColour(&out, f->v[k].colour);
    } else if (format <= 5) {
      const auto* f = static_cast<const sSoftFaceFlatTextured*>(face);
      x = f->v[k].x, y = f->v[k].y;
      sSetColour(&out, format == 4 ? 0x808080 : f->colour);
      sSetUv(&out, f->v[k].uv);
    } else {
      const auto* f = static_cast<const sSoftFaceGouraudTextured*>(face);
      x = f->v[k].x, y = f->v[k].y;
      sSetColour(&out, f->v[k].colour);
      sSetUv(&out, f->v[k].uv);
    }
    out.x = x - (x0 << 16);
    out.y = y - (y0 << 16);
  }
  if (format >= 4)
    sSoftSetTexture(sPageTexels(format == 6 ? static_cast<const sSoftFaceGouraudTextured*>(face)->texture
                                            : static_cast<const sSoftFaceFlatTextured*>(face)->texture));
  sSoftTriangle(v, i32((face->type >> 8) & 0xFF));
}

// The buffers of other views this view embeds, as records at their depth.
static void sQueueEmbedded(sEngine& e, const sView& view)
{
  for (auto* node = static_cast<sEmbeddedView*>(view.embedded); node; node = node->next) {
    if (node->view < 0 || node->view >= MAX_VIEWS)
      continue;
    const sView& other = gViews[node->view];
    if (!other.buffers || node->buffer < 0 || node->buffer >= other.buffers8Count + other.buffersCount)
      continue;
    i32 bucket = other.midDepth;
    if (bucket < 0 || bucket > 255)
      sAssert(1191, kSource);
    if (e.softTop + sizeof(sSoftFaceEmbedded) > e.softFaces + sizeof(e.softFaces)) {
      e.softDropped++;
      continue;
    }
    auto* r = reinterpret_cast<sSoftFaceEmbedded*>(e.softTop);
    e.softTop += sizeof(sSoftFaceEmbedded);
    r->type = SOFT_EMBEDDED;
    r->bitmap = other.buffers[node->buffer];
    r->next = e.softLists[bucket];
    e.softLists[bucket] = r;
  }
}

// Rows of an ARGB8888 frame into memory of another kind (2, 3 or 4 bytes a pixel).
static void sCopyFrame(const u8* frame, i32 framePitch, i32 w, i32 h, u8* to, i32 pitch, u32 kind)
{
  i32 bytes = sBytesPerPixel(kind);
  for (i32 y = 0; y < h; y++) {
    const u32* from = reinterpret_cast<const u32*>(frame + i64(y) * framePitch);
    u8* row = to + i64(y) * pitch;
    if (kind == ARGB8888) {
      sCopyMem(row, from, 4 * w);
      continue;
    }
    for (i32 x = 0; x < w; x++) {
      u32 value = sColorToIndex(kind, from[x]);
      for (i32 b = 0; b < bytes; b++)
        row[x * bytes + b] = u8(value >> (8 * b));
    }
  }
}

// The frame at the view's corner of the back buffer, cut to the surface.
static i32 sPresentFrame(const sBitmap* frame, const sView& view)
{
  sDDSurface* back = gDisplay.backBuffer;
  sDDSurfaceDesc desc = {};
  i32 result = back->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr);
  if (result == DDERR_SURFACELOST) {
    back->Restore();
    result = back->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr);
  }
  if (result < 0)
    return result;
  i32 x0 = view.x0 < 0 ? 0 : view.x0, y0 = view.y0 < 0 ? 0 : view.y0;
  i32 w = frame->width - (x0 - view.x0), h = frame->height - (y0 - view.y0);
  if (x0 + w > i32(desc.width))
    w = i32(desc.width) - x0;
  if (y0 + h > i32(desc.height))
    h = i32(desc.height) - y0;
  u32 kind = u32(sDisplayKindOf(desc.pixelFormat));
  if (w > 0 && h > 0 && sBytesPerPixel(kind) * 8 == i32(desc.pixelFormat.bitCount)) {
    const u8* from = frame->data + i64(y0 - view.y0) * frame->pitch + 4 * (x0 - view.x0);
    u8* to = static_cast<u8*>(desc.surface) + i64(y0) * desc.pitch + i64(x0) * (desc.pixelFormat.bitCount / 8);
    sCopyFrame(from, i32(frame->pitch), w, h, to, desc.pitch, kind);
  }
  return back->Unlock(nullptr);
}

i32 sEngine::DrawSoftware(i32 index)
{
  sView& view = gViews[index];
  i32 w = view.x1 - view.x0, h = view.y1 - view.y0;
  if (w <= 0 || h <= 0)
    return 0;
  sBitmap* buffer = nullptr;
  if (view.buffers) {
    buffer = view.buffers[0];
    if (!buffer)
      sAssert(967, kSource);
    if (buffer->width != w)
      sAssert(968, kSource);
    if (buffer->height != h)
      sAssert(969, kSource);
    if (i32(buffer->kind) != gDisplay.displayKind)
      sAssert(970, kSource);
  }
  // The spans write 32-bit pixels: a 16-bit buffer gets the frame converted.
  sBitmap* frame = buffer && buffer->kind == ARGB8888 ? buffer : nullptr;
  if (!frame) {
    if (!softFrame || softFrame->width != w || softFrame->height != h) {
      delete softFrame;
      softFrame = sNewBitmap(ARGB8888, w, h);
    }
    frame = softFrame;
  }
  sSetInts(frame->data, frame->ColorToIndex(view.clearColor), w * h);
  sSoftSetTarget(frame);
  sQueueEmbedded(*this, view);

  i32 lowest = -1, highest = -1;
  for (i32 bucket = 0; bucket < 256; bucket++) {
    if (!softLists[bucket])
      continue;
    lowest = lowest < 0 ? bucket : lowest;
    highest = bucket;
    for (const sSoftFace* face = softLists[bucket]; face; face = face->next) {
      u32 format = face->Format();
      if (format >= 1 && format <= 6)
        sDrawFace(face, view.x0, view.y0);
      else if (format == SOFT_EMBEDDED >> 16)
        sBlendBitmap(frame, static_cast<const sSoftFaceEmbedded*>(face)->bitmap);
      else
        sFatal("unknown software rendering vertex format");
    }
  }
  view.midDepth = lowest < 0 ? 0 : (lowest + highest) / 2;
  if (softDropped) {
    sLog("Softwarerendering: face store full, %d faces dropped\n", softDropped);
    softDropped = 0;
  }

  if (buffer && frame != buffer)
    sCopyFrame(frame->data, i32(frame->pitch), w, h, buffer->data, i32(buffer->pitch), buffer->kind);
  for (auto* node = static_cast<sPostEffect*>(view.postNodes); node; node = node->next)
    sRunPostEffect(index, gViews, node);
  if (buffer)
    return 0;
  return sPresentFrame(frame, view);
}
