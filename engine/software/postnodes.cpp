// The software path's frame composition: an embedded view's frame blended
// into another view's frame, and the post nodes (a 50 % mix of two buffers,
// a decaying trail) on RGB565 and ARGB8888 buffers.
#include "base/log.h"
#include "engine/engine.h"
#include "engine/software/raster.h"
#include "images/bitmap.h"

static const char* const kSource = "engsoft";

void sBlendBitmap(sBitmap* target, const sBitmap* source)
{
  if (target->width != source->width)
    sAssert(681, kSource);
  if (target->height != source->height)
    sAssert(682, kSource);
  if (target->kind != source->kind)
    sAssert(683, kSource);
  for (i32 y = 0; y < target->height; y++) {
    u8* t = target->data + i64(y) * target->pitch;
    const u8* s = source->data + i64(y) * source->pitch;
    for (i32 x = 0; x < target->width; x++) {
      if (target->kind == RGB565) {
        u16 value = u16(s[2 * x] | s[2 * x + 1] << 8);
        if (value) {
          t[2 * x] = s[2 * x];
          t[2 * x + 1] = s[2 * x + 1];
        }
      } else if (target->kind == ARGB8888) {
        u32 a = s[4 * x + 3];
        if (a == 0)
          continue;
        for (i32 c = 0; c < 3; c++)
          t[4 * x + c] = u8((t[4 * x + c] * (255 - a) + s[4 * x + c] * a) / 256);
        t[4 * x + 3] = 0xFF;
      } else {
        return;
      }
    }
  }
}

// The node's bitmaps in the views' buffer lists; null when an index names
// no buffer.
static sBitmap* sViewBuffer(sView* views, i32 view, i32 buffer)
{
  if (view < 0 || view >= MAX_VIEWS)
    return nullptr;
  sView& v = views[view];
  if (!v.buffers || buffer < 0 || buffer >= v.buffers8Count + v.buffersCount)
    return nullptr;
  return v.buffers[buffer];
}

void sRunPostEffect(i32 view, sView* views, sPostEffect* node)
{
  node->target = sViewBuffer(views, view, node->targetBuffer);
  for (i32 k = 0; k < 4; k++)
    node->source[k] = sViewBuffer(views, node->sourceView[k] == -1 ? view : node->sourceView[k], node->sourceBuffer[k]);
  if (node->kind == SOFT_POST_MIX)
    sPostMix(node);
  else if (node->kind == SOFT_POST_TRAIL)
    sPostTrail(node);
  else
    sFatal("unknown postproduction effect");
}

// The target's size cut to the sources (a smaller source is never read past
// its end); false when a bitmap is missing or the kinds differ.
static bool sPostArea(const sPostEffect* node, i32 sources, i32* width, i32* height)
{
  const sBitmap* t = node->target;
  if (!t || (t->kind != RGB565 && t->kind != ARGB8888))
    return false;
  *width = t->width;
  *height = t->height;
  for (i32 k = 0; k < sources; k++) {
    const sBitmap* s = node->source[k];
    if (!s || s->kind != t->kind)
      return false;
    *width = s->width < *width ? s->width : *width;
    *height = s->height < *height ? s->height : *height;
  }
  return true;
}

// Half of each source, each channel's lowest bit dropped.
void sPostMix(sPostEffect* node)
{
  i32 w, h;
  if (!sPostArea(node, 2, &w, &h))
    return;
  sBitmap *t = node->target, *s0 = node->source[0], *s1 = node->source[1];
  for (i32 y = 0; y < h; y++) {
    u8* tr = t->data + i64(y) * t->pitch;
    const u8 *r0 = s0->data + i64(y) * s0->pitch, *r1 = s1->data + i64(y) * s1->pitch;
    if (t->kind == RGB565) {
      for (i32 x = 0; x < w; x++) {
        u32 a = r0[2 * x] | r0[2 * x + 1] << 8, b = r1[2 * x] | r1[2 * x + 1] << 8;
        u32 m = ((b >> 1) & 0x7BEF) + ((a >> 1) & 0x7BEF);
        tr[2 * x] = u8(m), tr[2 * x + 1] = u8(m >> 8);
      }
    } else {
      for (i32 x = 0; x < w; x++) {
        u32 a, b;
        sCopyMem(&a, r0 + 4 * x, 4);
        sCopyMem(&b, r1 + 4 * x, 4);
        u32 m = ((b >> 1) & 0x7F7F7F7F) + ((a >> 1) & 0x7F7F7F7F);
        sCopyMem(tr + 4 * x, &m, 4);
      }
    }
  }
}

// Source pixels that are not 0 are copied; elsewhere the target fades one
// step per channel.
void sPostTrail(sPostEffect* node)
{
  i32 w, h;
  if (!sPostArea(node, 1, &w, &h))
    return;
  sBitmap *t = node->target, *s = node->source[0];
  for (i32 y = 0; y < h; y++) {
    u8* tr = t->data + i64(y) * t->pitch;
    const u8* sr = s->data + i64(y) * s->pitch;
    if (t->kind == RGB565) {
      for (i32 x = 0; x < w; x++) {
        u32 src = sr[2 * x] | sr[2 * x + 1] << 8, v = tr[2 * x] | tr[2 * x + 1] << 8;
        if (!src) {
          src = v;
          if (v & 0xF800)
            src -= 0x800;
          if (v & 0x7E0)
            src -= 0x20;
          if (v & 0x1F)
            src -= 1;
        }
        tr[2 * x] = u8(src), tr[2 * x + 1] = u8(src >> 8);
      }
    } else {
      for (i32 x = 0; x < w; x++) {
        bool copy = sr[4 * x] | sr[4 * x + 1] | sr[4 * x + 2] | sr[4 * x + 3];
        for (i32 c = 0; c < 4; c++) {
          u8 top = tr[4 * x + c] & 0xF8;
          tr[4 * x + c] = copy ? sr[4 * x + c] : u8(top ? top - 8 : 0);
        }
      }
    }
  }
}
