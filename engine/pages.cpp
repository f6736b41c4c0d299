// Texture pages: what the engine loads onto the card. On the Direct3D path
// every texture has a page of its own (its size rounded up to powers of two,
// divided by its shrink factor); the software path packs textures into
// shared 256 x 256 pages, each with an occupancy map of 8 x 8-texel cells
// (the "Puzzle").
#include "base/display.h"
#include "base/log.h"
#include "base/shell.h"
#include "engine/engine.h"
#include "images/bitmap.h"

static const char* const kSource = "engpuzz";

i32 sNextPow2(i32 n)
{
  i32 p = 1;
  while (p < n && p < (1 << 30))
    p *= 2;
  return p;
}

void sEngine::FreePages()
{
  for (i32 i = 0; i < pageCount; i++) {
    sTexturePage& p = pages[i];
    delete[] p.map;
    delete p.softBitmap;
    ::operator delete(p.spare0);
    p.map = nullptr;
    p.softBitmap = nullptr;
    p.spare0 = nullptr;
    if (p.memSurface)
      p.memSurface->Release();
    p.memSurface = nullptr;
    // Released whether or not a frame was drawn: a page set kept alive would
    // hold its video memory, and every reload would then shrink further.
    if (p.surface)
      p.surface->Release();
    p.surface = nullptr;
  }
  pageCount = 0;
}

void sEngine::FreePageMaps()
{
  for (i32 i = 0; i < pageCount; i++) {
    delete[] pages[i].map;
    pages[i].map = nullptr;
  }
}

void sEngine::AddTexturePage(sTexture* t)
{
  if (pageCount == MAX_PAGES)
    sAssert(166, kSource);
  sTexturePage& p = pages[pageCount];
  p = sTexturePage{};
  p.width = sNextPow2(t->width) / t->shrink;
  p.height = sNextPow2(t->height) / t->shrink;
  p.kind = t->kind;
  if (!(gOptions.featureBits & gOptions.featureMask & FEATURE_NONSQUARE))
    p.width = p.height = p.width > p.height ? p.width : p.height;
  p.cellsWide = p.width / 8;
  p.cellsHigh = p.height / 8;
  p.freeCells = p.cellsWide * p.cellsHigh;
  p.mapPitch = p.width / 64;
  t->x = t->y = 0;
  t->divU = t->divV = t->shrink;
  t->page = &p;
  pageCount++;
}

void sEngine::AddPuzzlePage(sTexture* t)
{
  if (pageCount == MAX_PAGES)
    sAssert(202, kSource);
  sTexturePage& p = pages[pageCount++];
  p = sTexturePage{};
  p.width = p.height = 256;
  p.kind = t->kind;
  p.cellsWide = p.cellsHigh = 32;
  p.freeCells = 1024;
  p.mapPitch = 4;
  p.map = new u8[128]();
}

static bool sCellTaken(const sTexturePage* p, i32 c, i32 r)
{
  return (p->map[r * p->mapPitch + c / 8] >> (7 - c % 8)) & 1;
}

static void sTakeCell(sTexturePage* p, i32 c, i32 r)
{
  p->map[r * p->mapPitch + c / 8] |= u8(0x80 >> (c % 8));
}

bool sEngine::PuzzleFit(sTexture* t, sTexturePage* p, i32* x, i32* y)
{
  if (!p->map)
    return false;
  i32 cw = (t->width / t->shrink + 7) / 8, ch = (t->height / t->shrink + 7) / 8;
  if (i64(cw) * ch > p->freeCells)
    return false;
  i32 run[32] = {};
  for (i32 r = 0; r < p->cellsHigh; r++) {
    i32 adj = 0;
    for (i32 c = 0; c < p->cellsWide; c++) {
      run[c] = sCellTaken(p, c, r) ? 0 : run[c] + 1;
      adj = run[c] >= ch ? adj + 1 : 0;
      if (adj < cw)
        continue;
      i32 left = c - cw + 1, top = r - ch + 1;
      if (left < 0 || left > p->cellsWide - cw)
        sAssert(110, kSource);
      if (top < 0 || top > p->cellsHigh - ch)
        sAssert(111, kSource);
      p->freeCells -= cw * ch;
      for (i32 rr = top; rr <= r; rr++)
        for (i32 cc = left; cc <= c; cc++)
          sTakeCell(p, cc, rr);
      if (p->freeCells == 0) {
        delete[] p->map;
        p->map = nullptr;
      }
      *x = left * 8;
      *y = top * 8;
      return true;
    }
  }
  return false;
}

bool sEngine::PuzzlePlace(sTexture* t)
{
  for (i32 i = 0; i < pageCount; i++) {
    i32 x, y;
    if (!PuzzleFit(t, &pages[i], &x, &y))
      continue;
    t->x = x;
    t->y = y;
    t->divU = t->divV = t->shrink;
    t->page = &pages[i];
    return true;
  }
  return false;
}
