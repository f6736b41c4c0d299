// The engine record's life cycle (Init, Load, Release, Exit, Render), the
// small records' resets and the registration of the show's model data.
#include "engine/engine.h"

#include "base/display.h"
#include "base/log.h"

#include "images/bitmap.h"

// Holds the engine's shared tables and takes them through start, load, frame and exit. Init clears
// everything once; Load frees the previous set through Release, lets the show set itself up, then
// builds index buffers, textures and view buffers from what is registered. AddModels fills
// gModels, which AllocIndexBuffer reads, so models must be registered before that step of Load.
// Render draws the active views first and the overlays over them.
sEngine gEngine;
// Points into the blocks given to AddModels, without owning them: they must stay in place and
// writable while registered, and Release only resets the count.
sModelData* gModels[MAX_MODELS];
i32 gModelCount;
sObject gObjects[MAX_OBJECTS];
sView gViews[MAX_VIEWS];
sOverlay gOverlays[MAX_OVERLAYS];
i32 gOverlayCount;
i32 gRenderWidth, gRenderHeight;
i32 gMorphFrame;
i32 gMorphWeight;
u8 gSoftwareRendering;

static const char* const kSource = "engine";

// --- Small records ----------------------------------------------------------

void sObject::Reset()
{
  flags = 0;
  viewMask = 1;
  position[0] = position[1] = position[2] = 0;
  rotation.SetIdentity();
  animMode = 0;
  animTime = 0;
  lightType = 1;
  lightColor[0] = lightColor[1] = lightColor[2] = 255;
  lightRange = 26;
  planeNormal[0] = 0;
  planeNormal[1] = 0x10000;
  planeNormal[2] = 0;
  planePoint[0] = planePoint[1] = planePoint[2] = 0;
  lightDir[0] = 0;
  lightDir[1] = 0x10000;
  lightDir[2] = 0;
  shadowColor = 0xFF808080;
  camTranslation[0] = camTranslation[1] = camTranslation[2] = 0;
  camMatrix.SetIdentity();
}

void sView::Reset()
{
  camMatrix.SetIdentity();
  camPosition[0] = camPosition[1] = camPosition[2] = 0;
  zoom = 0x10000;
  clearColor = 0xFF000000;
  x0 = y0 = x1 = y1 = 0;
  active = 0;
  clearEnable = 1;
  fogEnable = 0;
  fogStart = 0x80000;
  fogEnd = 0x40000000;
  fogColor = 0xFFC0C0FF;
  buffers8Count = 0;
  buffersCount = 0;
  // The pointers are dropped, not freed, so a view that owns buffers or lists needs FreeBuffers
  // and FreeLists before a Reset.
  buffers = nullptr;
  postNodes = nullptr;
  embedded = nullptr;
  midDepth = 128;
}

// The array's length is not stored, so both counts must still be what they were when AllocBuffers
// made it. Load frees the old arrays in Release, before sShowLoad runs.
void sView::FreeBuffers()
{
  if (!buffers)
    return;
  for (i32 i = 0; i < buffers8Count + buffersCount; i++)
    delete buffers[i];
  delete[] buffers;
  buffers = nullptr;
}

void sView::FreeLists()
{
  // Both lists are linked through the first word of each node, so one loop frees them whatever the
  // nodes hold. No destructor runs.
  void** heads[2] = {&postNodes, &embedded};
  for (void** head : heads) {
    while (*head) {
      // The link is read before its node is deleted, and the head ends up null.
      void* node = *head;
      *head = *static_cast<void**>(node);
      ::operator delete(node);
    }
  }
}

// The INDEX8 bitmaps come first, then those of the display's kind: with counts 1 and 2, entry 0 is
// INDEX8 and entries 1 and 2 follow the display. With both counts 0 the view keeps a null array.
void sView::AllocBuffers(i32 width, i32 height)
{
  FreeBuffers();
  if (buffers8Count + buffersCount <= 0)
    return;
  buffers = new sBitmap*[buffers8Count + buffersCount]();
  for (i32 i = 0; i < buffers8Count; i++)
    buffers[i] = sNewBitmap(INDEX8, width, height);
  for (i32 i = 0; i < buffersCount; i++)
    buffers[buffers8Count + i] = sNewBitmap(u32(gDisplay.displayKind), width, height);
}

void sOverlay::Set(sBitmap* b, i32 atX, i32 atY)
{
  bitmap = b;
  srcX = srcY = 0;
  x = atX;
  y = atY;
  width = b ? b->width : 0;
  height = b ? b->height : 0;
  mode = 0;
  visible = 1;
}

void sVertex::SetOutcode()
{
  outcode = gEngine.EdgeOutcode(x, y);
}

// --- Life cycle -------------------------------------------------------------

void sEngine::EmptyTextQueue()
{
  textTop = textBuffer;
  textWord0 = 0;
  textWord1 = -1;
  textCount = 0;
}

void sEngine::Init()
{
  // Wipes the whole record, pointers included, so this must run before the engine owns anything.
  // Settings whose idle value is not 0 have to follow it.
  sSetMem(this, 0, i32(sizeof(sEngine)));
  // Page 0 is a valid choice for Render, so "no page" needs a negative number.
  softShowPage = -1;
  hasDrawn = 0;
  gSoftwareRendering = sD3DSoftwareRequested() ? 1 : 0;
  for (sView& view : gViews)
    view.Reset();
  for (sObject& object : gObjects)
    object.Reset();
  LoadTextureCache();
  EmptyTextQueue();
  postTarget = 0;
  postKind = 0;
  postColor = 0;
  postAmount = 0;
  sShowInit();
}

void sEngine::Load()
{
  // The render size is the presented part of the back buffer.
  const sRect& rect = gDisplay.backBufferRect;
  gRenderWidth = rect.right - rect.left;
  gRenderHeight = rect.bottom - rect.top;
  // Release copies the render size into the view rectangles, so the size has to be set before this
  // call.
  Release();
  gModelCount = 0;
  sShowLoad();
  sLog("---------> Load Movie Stream\n");
  sLog("---------> AllocIndexBuffer\n");
  // The index buffers come before the textures because walking the face groups is what passes
  // their textures to AddTexture.
  AllocIndexBuffer();
  sLog("---------> LoadTextures\n");
  LoadTextures();
  sLog("---------> Sort Index Buffers\n");
  SortIndexBuffers();
  sLog("---------> Allocate Effect Buffers\n");
  for (sView& view : gViews)
    view.AllocBuffers(gRenderWidth, gRenderHeight);
  sLog("*** Models        %5d\n", gModelCount);
  sLog("*** Vertices      %5d\n", vertexCount);
  sLog("*** Index Buffers %5d\n", indexBufferCount);
  sLog("*** Textures      %5d\n", textureCount);
  sLog("*** VRams         %5d\n", pageCount);
  sLog("*** VRam Size     %5dkb\n", pageCount * 128);
}

// Leaves textureCount to the caller: Release zeroes it, Exit does not. The pointers are nulled, so
// a second run over the same entries deletes nothing twice.
void sEngine::FreeTextures()
{
  for (i32 i = 0; i < textureCount; i++) {
    sTexture& t = textures[i];
    delete t.bitmap;
    ::operator delete(t.spare0);
    ::operator delete(t.spare1);
    t.bitmap = nullptr;
    t.spare0 = t.spare1 = nullptr;
  }
}

void sEngine::FreeIndexBuffers()
{
  for (i32 i = 0; i < indexBufferCount; i++) {
    delete[] indexBuffers[i].indices;
    indexBuffers[i].indices = nullptr;
    indexBuffers[i].top = nullptr;
  }
  indexBufferCount = 0;
}

void sEngine::Release()
{
  FreePages();
  for (sView& view : gViews) {
    view.x0 = 0;
    view.y0 = 0;
    view.x1 = gRenderWidth;
    view.y1 = gRenderHeight;
    view.FreeBuffers();
  }
  FreeTextures();
  textureCount = 0;
  FreeIndexBuffers();
  gModelCount = 0;
  visibilityRender = 0;
  visibilityCull = 0;
  // The software path's frame has the render size, which the next load may change.
  delete softFrame;
  softFrame = nullptr;
}

void sEngine::Exit()
{
  sShowExit();
  FreePages();
  FreePageMaps();
  CloseMovie();
  FreeTextures();
  FreeIndexBuffers();
  for (sView& view : gViews) {
    view.FreeBuffers();
    // The lists are freed here and not in Release, so they outlast a reload, unlike the view's
    // buffers.
    view.FreeLists();
  }
  delete softFrame;
  softFrame = nullptr;
  SaveTextureCache();
}

void sEngine::Render()
{
  triangleStat = 0;
  if (gViews[0].active)
    RenderView(0);
  // Taken between view 0 and the others, so what later views do to vertexCount does not show in
  // it.
  vertexStat = vertexCount;
  for (i32 v = 1; v < MAX_VIEWS; v++)
    if (gViews[v].active)
      RenderView(v);
  // Shows one software page as an extra overlay, if a slot is free. The result is kept in a
  // variable because adding the overlay changes gOverlayCount, and the removal below must match
  // the addition.
  bool softOverlay =
      gSoftwareRendering && softShowPage >= 0 && softShowPage < MAX_PAGES && gOverlayCount < MAX_OVERLAYS;
  if (softOverlay)
    gOverlays[gOverlayCount++].Set(pages[softShowPage].softBitmap, 0, 0);
  if (gOverlayCount > 0 || textCount > 0)
    DrawOverlays();
  if (softOverlay)
    gOverlayCount--;
  if (visibilityRender)
    CountVisibility();
}

void sEngine::SetPostEffect(u8 kind, u32 colour, i32 amount)
{
  postKind = kind;
  postColor = colour;
  postAmount = amount;
}

void sEngine::SetFade(u32 colour)
{
  fadeColor = colour;
}

// --- Model registration -----------------------------------------------------

void sEngine::AddModels(sModelData* first, i32 bytes, const char* name)
{
  if (!first)
    sAssert(891, kSource);
  // The whole chain is checked before anything is registered; a chain the
  // table has no room for is named with the table's assertion.
  u8* start = reinterpret_cast<u8*>(first);
  u64 at = 0;
  for (i32 index = 0;; index++) {
    sModelCounts counts;
    // The bytes from this block to the buffer's end: 1000 bytes with at = 600 leave 400. A bytes
    // value of 0 or less gives 0, which fails the header check instead of wrapping to a huge
    // unsigned number.
    u64 left = bytes > 0 && u64(bytes) > at ? u64(bytes) - at : 0;
    sModelData* block = reinterpret_cast<sModelData*>(start + at);
    const char* error = sCheckModelData(block, left, &counts);
    if (error)
      sFatal("Bad model data \"%s\", block %d: %s", name ? name : "?", index, error);
    // Nothing is registered yet, so the slot is worked out: with 10 models present, the chain's
    // third block (index 2) would take slot 12.
    if (gModelCount + index >= MAX_MODELS) {
      char text[64];
      sFormatAssert(text, sizeof text, 895, kSource);
      sFatal("%s: %s", name ? name : "?", text);
    }
    if (block->IsLast())
      break;
    // The size was checked above to be at least a header and at most what is left, so the walk
    // moves forward and stays inside the buffer.
    at += block->size & BLOCK_SIZE_MASK;
  }
  for (sModelData* block = first;; block = block->Next()) {
    gModels[gModelCount++] = block;
    if (block->IsLast())
      break;
  }
}
