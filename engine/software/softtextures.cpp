// The load phase "LoadTextures" of the software path: every texture's ".bmp"
// picture as ARGB8888, packed into shared 256 x 256 pages (the "Puzzle"),
// the pages' bitmaps filled, and the model streams' uv rewritten into page
// texels in 1/16 units for the rasteriser. Nothing is shrunk and no surface
// is made.
#include <bit>

#include "base/log.h"
#include "engine/engine.h"
#include "images/bitmap.h"

static const char* const kSource = "engsoft";

// The ".bmp" picture (a ".jpg" is not read here), ARGB8888. Its own size
// replaces the registered one, so that the cells reserved for it are the
// ones it fills.
static void sLoadSoftPicture(sTexture* t)
{
  char name[32];
  sFormat(name, sizeof(name), "textures/%08x.bmp", t->id);
  sBitmap* picture = sLoadBitmp(name);
  if (!picture)
    sAssert(310, kSource);
  delete t->bitmap;
  t->sourceKind = i32(picture->kind);
  if (picture->kind != ARGB8888) {
    sBitmap* converted = sConvertBitmap(picture, ARGB8888, 0, 0, 0);
    delete picture;
    picture = converted;
  }
  t->bitmap = picture;
  t->kind = ARGB8888;
  t->width = picture->width;
  t->height = picture->height;
}

static void sPlace(sEngine& e, sTexture* t)
{
  if (e.PuzzlePlace(t))
    return;
  e.AddPuzzlePage(t);
  if (e.PuzzlePlace(t))
    return;
  sLog("Texture %08x: %d x %d is larger than a page\n", t->id, t->width, t->height);
  sFatal("Puzzle Error");
}

// Model uv (signed 8.16 in texture widths, taken modulo 16 widths) to page
// texels in 1/16 units, as floats.
static void sUvToSoftPage(u32* words, const sTexture* t)
{
  if (!t) {
    words[0] = words[1] = 0;
    return;
  }
  u32 u = (((words[0] & 0xFFFF0) * u32(t->width)) >> 12) + u32(t->x) * 16;
  u32 v = (((words[1] & 0xFFFF0) * u32(t->height)) >> 12) + u32(t->y) * 16;
  words[0] = std::bit_cast<u32>(f32(u));
  words[1] = std::bit_cast<u32>(f32(v));
}

// The rasteriser has no second texture.
static void sUvNone(u32* words, const sTexture*)
{
  words[0] = words[1] = 0;
}

void sEngine::LoadSoftTextures()
{
  for (i32 i = 0; i < textureCount; i++)
    sLoadSoftPicture(&textures[i]);

  sLog("---------> LoadTextures: Puzzle\n");
  FreePages();
  for (i32 i = 0; i < textureCount; i++)
    sPlace(*this, &textures[i]);
  FreePageMaps();

  sLog("---------> LoadTextures: create surfaces\n");
  for (i32 i = 0; i < pageCount; i++) {
    pages[i].softBitmap = sNewBitmap(ARGB8888, 256, 256);
    // Cleared, so that coordinates running off a texture read the same
    // texels on every run.
    sSetMem(pages[i].softBitmap->data, 0, 256 * 256 * 4);
    pages[i].spare0 = nullptr;
  }

  sLog("---------> LoadTextures: fill memory surfaces\n");
  for (i32 i = 0; i < textureCount; i++) {
    const sTexture& t = textures[i];
    sBitmap* page = t.page->softBitmap;
    for (i32 y = 0; y < t.bitmap->height; y++)
      sCopyMem(page->data + i64(t.y + y) * page->pitch + i64(t.x) * 4, t.bitmap->data + i64(y) * t.bitmap->pitch,
               t.bitmap->width * 4);
  }

  sLog("---------> LoadTextures: update uv coordinated\n");
  RewriteStreams(false, sUvToSoftPage, sUvNone);
}
