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

// The back buffer locked whole; a lost one is restored and locked once more.
static i32 sLockBackBuffer(sDDSurfaceDesc* desc)
{
  sDDSurface* back = gDisplay.backBuffer;
  i32 result = back->Lock(nullptr, desc, DDLOCK_WAIT, nullptr);
  if (result == DDERR_SURFACELOST) {
    back->Restore();
    result = back->Lock(nullptr, desc, DDLOCK_WAIT, nullptr);
  }
  return result;
}

// The part of a view's frame that lies on the locked back buffer: its
// corner there, its size and the first frame pixel. False when nothing does.
struct sFrameCut {
  i32 x0, y0, w, h;
  i64 from;   // byte offset into the frame
  u32 kind;
};

static bool sCutToBackBuffer(const sBitmap* frame, const sView& view, const sDDSurfaceDesc& desc, sFrameCut* cut)
{
  cut->x0 = view.x0 < 0 ? 0 : view.x0;
  cut->y0 = view.y0 < 0 ? 0 : view.y0;
  cut->w = frame->width - (cut->x0 - view.x0);
  cut->h = frame->height - (cut->y0 - view.y0);
  if (cut->x0 + cut->w > i32(desc.width))
    cut->w = i32(desc.width) - cut->x0;
  if (cut->y0 + cut->h > i32(desc.height))
    cut->h = i32(desc.height) - cut->y0;
  cut->from = i64(cut->y0 - view.y0) * frame->pitch + 4 * (cut->x0 - view.x0);
  cut->kind = u32(sDisplayKindOf(desc.pixelFormat));
  return cut->w > 0 && cut->h > 0 && sBytesPerPixel(cut->kind) * 8 == i32(desc.pixelFormat.bitCount);
}

static u8* sBackBufferAt(const sDDSurfaceDesc& desc, const sFrameCut& cut)
{
  return static_cast<u8*>(desc.surface) + i64(cut.y0) * desc.pitch + i64(cut.x0) * (desc.pixelFormat.bitCount / 8);
}

// The frame at the view's corner of the back buffer, cut to the surface.
static i32 sPresentFrame(const sBitmap* frame, const sView& view)
{
  sDDSurfaceDesc desc = {};
  i32 result = sLockBackBuffer(&desc);
  if (result < 0)
    return result;
  sFrameCut cut;
  if (sCutToBackBuffer(frame, view, desc, &cut))
    sCopyFrame(frame->data + cut.from, i32(frame->pitch), cut.w, cut.h, sBackBufferAt(desc, cut), desc.pitch,
               cut.kind);
  return gDisplay.backBuffer->Unlock(nullptr);
}

// A view that is not cleared draws over what the views before it left in
// the back buffer: the frame starts as that part of it (the rest keeps the
// clear colour).
static void sFrameFromBackBuffer(sBitmap* frame, const sView& view)
{
  sDDSurfaceDesc desc = {};
  if (sLockBackBuffer(&desc) < 0)
    return;
  sFrameCut cut;
  if (sCutToBackBuffer(frame, view, desc, &cut)) {
    const u8* under = sBackBufferAt(desc, cut);
    if (cut.kind == ARGB8888) {
      for (i32 y = 0; y < cut.h; y++)
        sCopyMem(frame->data + cut.from + i64(y) * frame->pitch, under + i64(y) * desc.pitch, 4 * cut.w);
    } else {
      sBitmap* rows = sNewBitmap(cut.kind, cut.w, cut.h);
      sBlit(cut.kind, rows->data, rows->pitch, cut.kind, under, u32(desc.pitch), 0, 0, 0, 0, cut.w, cut.h);
      sBitmap* wide = sConvertBitmap(rows, ARGB8888, 0, 0, 0);
      sBlit(ARGB8888, frame->data + cut.from, frame->pitch, ARGB8888, wide->data, wide->pitch, 0, 0, 0, 0, cut.w,
            cut.h);
      delete wide;
      delete rows;
    }
  }
  gDisplay.backBuffer->Unlock(nullptr);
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
  // A view with effect buffers that is not cleared keeps its buffer.
  if (view.clearEnable || frame != buffer)
    sSetInts(frame->data, frame->ColorToIndex(view.clearColor), w * h);
  if (!view.clearEnable && !buffer)
    sFrameFromBackBuffer(frame, view);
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
