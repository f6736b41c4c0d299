// engine/engine.h - the render engine: its one record, its static tables and
// the records it works on.
//
// gEngine is the only instance of sEngine; every engine operation is one of
// its methods. Beside it stand the tables that the show and the director write
// directly and the engine reads every frame: gModels (registered model data),
// gObjects (object records; 64-127 are the point lights), gViews and gOverlays.
//
// The engine's CPU side takes a model's vertex stream into the vertex pool in
// screen space (16.16 fixed-point transform, point lights, clip outcodes),
// and puts its triangles and lines into per-material index buffers into that
// pool, cutting whatever straddles the view's edges or the near plane.
//
// Life cycle: Init once, Load at start-up and after every windowed resize
// (each Load starts with Release), Render once per frame, Exit at quit.
#pragma once

#include "base/log.h"
#include "base/math.h"
#include "base/types.h"
#include "engine/modeldata.h"

class sBitmap;
class sFont;
struct sDDSurface;
struct sSoftFace;

enum {
  MAX_MODELS = 1024,
  MAX_OBJECTS = 1024,
  MAX_VIEWS = 32,
  MAX_OVERLAYS = 256,
  MAX_TEXTURES = 512,
  MAX_PAGES = 512,
  MAX_CACHED_TEXTURES = 1024,
  MAX_LIGHTS = 4,
  MAX_INDEX_BUFFERS = 128,
  MAX_TEXTS = 32,
  TEXT_BUFFER_SIZE = 4096,

  POOL_SIZE = 32768,
  // A model starts only while at least 4000 pool vertices are free, for its
  // own vertices, the clipper's new ones and later immediate drawing.
  POOL_MODEL_LIMIT = POOL_SIZE - 4000,

  // The software path's face store: two faces of the largest record (88
  // bytes) per pool vertex.
  SOFT_FACE_BYTES = 2 * POOL_SIZE * 88,

  INDEX_BUFFER_SIZE = 8192,
  INDEX_BUFFER_EXTENDED = 65536,

  FIRST_LIGHT_OBJECT = 64,
  LAST_LIGHT_OBJECT = 127,
};

// --- Object records ---------------------------------------------------------

enum sObjectFlags : u32 {
  OBJ_VISIBLE = 0x10000,
  OBJ_PLACEMENT = 0x3C0000,        // sPlacement in bits 18-21
  OBJ_LINES = 0x1000000,           // the model's line list is drawn
  OBJ_NO_FACES = 0x2000000,        // its face groups are not
  OBJ_MATRIX_DONE = 0x40000000,    // camTranslation and camMatrix are current for the view
};

enum { OBJ_PLACEMENT_SHIFT = 18 };

enum sPlacement : u32 {
  PLACE_WORLD = 0,
  PLACE_CAMERA = 1,    // camera rotation only, drawn at depth 0 (the farthest)
  PLACE_SCREEN = 2,    // 2D in 640 x 480 units
  PLACE_SHADOW = 3,    // projected along lightDir onto a plane, flat shadowColor, index buffer 0
  PLACE_LOCKED = 4,    // object matrix in camera space, drawn at depth 1 (the nearest)
};

enum sAnimMode : u32 {
  ANIM_NONE = 0,
  ANIM_LOOP = 0x10,
  ANIM_FRAME = 0x20,
  ANIM_MASK = 0xF0,
};

struct sObject {
  u32 flags;               // sObjectFlags
  u32 viewMask;            // bit v: drawn in view v
  i32 position[3];         // 16.16 world position (PLACE_LOCKED: camera space)
  sMatrix rotation;        // rows = the object's axes in the world
  u32 animMode;            // sAnimMode in bits 4-7
  u32 animTime;            // ANIM_LOOP: time in ms; ANIM_FRAME: frame << 16 | weight
  i32 lightType;           // 1 = no light; else records 64-127 are point lights
  u8 lightColor[4];        // red, green, blue (the reverse of vertex colours), unused
  i32 lightRange;          // reach exponent f: the light reaches 1 << f camera units
  i32 lineBuffer;          // index buffer of the object's line list
  i32 planeNormal[3];      // shadow plane normal, 16.16
  i32 planePoint[3];       // shadow plane point, 16.16
  i32 lightDir[3];         // direction the shadow is projected along, 16.16
  u32 shadowColor;         // bytes B, G, R, A
  i32 camTranslation[3];   // camera space, for the view being rendered
  sMatrix camMatrix;       // (i, j): model axis i to camera axis j; rotation elements <= 0x4000

  u32 GetPlacement() const { return (flags & OBJ_PLACEMENT) >> OBJ_PLACEMENT_SHIFT; }
  void SetPlacement(u32 placement)
  {
    flags = (flags & ~u32(OBJ_PLACEMENT)) | ((placement << OBJ_PLACEMENT_SHIFT) & OBJ_PLACEMENT);
  }
  // Not visible, placed in the world, no light, view 0 only; keeps lineBuffer.
  void Reset();
};

// --- Views and overlays -----------------------------------------------------

struct sView {
  sMatrix camMatrix;       // rows = the camera's axes in the world
  i32 camPosition[3];      // 16.16 world position
  i32 zoom;                // 16.16, read as unsigned
  u32 clearColor;          // 0xAARRGGBB
  i32 x0, y0, x1, y1;      // viewport in render pixels, x1 and y1 exclusive
  u8 active;
  u8 clearEnable;
  u8 fogEnable;            // fog state restored after a painted line buffer
  i32 fogStart, fogEnd;    // 16.16; written by the show, read by nothing here
  u32 fogColor;
  i32 buffers8Count;       // INDEX8 effect buffers
  i32 buffersCount;        // display-kind effect buffers
  sBitmap** buffers;       // owned; the INDEX8 ones first
  void* postNodes;         // owned singly linked list; a node's first word is the next node
  void* embedded;          // owned singly linked list, as postNodes
  i32 midDepth;            // depth bucket at which another view embeds this one

  void Reset();
  void FreeBuffers();
  void FreeLists();
  void AllocBuffers(i32 width, i32 height);
};

struct sOverlay {
  sBitmap* bitmap;         // not owned
  i32 srcX, srcY;          // source corner
  i32 x, y;                // screen corner
  i32 width, height;       // size of the copied rectangle
  u8 mode;                 // 0 copy, 2 50 % blend, other: magenta colour key
  u8 visible;

  // The whole bitmap at (x, y), copied, visible.
  void Set(sBitmap* bitmap, i32 x, i32 y);
};

struct sTextItem {
  char* text;
  i32 x, y;
  sFont* font;
  u32 colour;              // the pixel value the font draws in
};

// --- Pool vertices and lights -----------------------------------------------

enum sOutcode : u32 {
  OUT_LEFT = 1,
  OUT_TOP = 2,
  OUT_RIGHT = 4,
  OUT_BOTTOM = 8,
  OUT_EDGES = 0xF,
  OUT_NEAR = 0x100,        // camera z < 8.0
  OUT_FAR = 0x200,         // camera z > 16384.0
  OUT_DEPTH = 0x300,
};

// The near and far planes in camera-space 16.16.
enum : i32 {
  NEAR_Z = 0x80000,
  FAR_Z = 0x40000000,
};

// Direct3D 7's pre-transformed vertex, format 0x2C4 (XYZRHW, DIFFUSE,
// SPECULAR, TEX2). A vertex with a depth bit in its outcode holds its
// camera-space x, y, z instead (16.16 numbers as floats) and rhw 0.
struct sVertex {
  f32 x, y;                // screen position
  f32 z;                   // depth value: rhw, larger is nearer
  f32 rhw;                 // 524288 / camera z
  u32 colour;              // bytes B, G, R, A
  u32 outcode;             // sOutcode, in the specular slot
  f32 u, v;
  f32 u2, v2;

  // Edge bits of a vertex already on the screen (no depth bits).
  void SetOutcode();
};
static_assert(sizeof(sVertex) == 40);

enum { VERTEX_FORMAT = 0x2C4 };

// One point light collected for the model being transformed.
struct sLight {
  i32 type;                // the light record's lightType
  i32 x, y, z;             // position in the model space of the object drawn
  i32 rangeExp;            // the record's lightRange f
  i32 shift;               // 2f - 40
  i32 range;               // 1 << f
  i32 range2;              // 1 << ((2f - 32) mod 32)
  u8 colour[4];            // red, green, blue
};

// --- Index buffers ----------------------------------------------------------

enum sRenderFlags : u32 {
  RF_GOURAUD = 0x1,
  RF_BLEND = 0x6,          // the blend value:
  RF_BLEND_ALPHA = 0x2,
  RF_BLEND_ADD = 0x4,
  RF_BLEND_PREMUL = 0x6,
  RF_LATE = 0x8,           // only raises the sort key
  RF_LINEAR = 0x10,        // in a line buffer: lines painted in lineColor
  RF_LINEAR2 = 0x20,
  RF_NOMIP = 0x40,
  RF_NOMIP2 = 0x80,
  RF_PRIMITIVE = 0x7000,   // the primitive value:
  RF_TRIANGLES = 0x4000,
  RF_LINELIST = 0x5000,
  RF_FLAT_TRIANGLES = 0x6000,
  RF_SORT_LATE = 0xE,      // blending or RF_LATE: drawn after the opaque materials
};

// Drawing order: opaque model materials and the plain buffer, opaque
// immediate materials, blended model materials, blended immediate ones.
enum : u8 {
  SORT_MODEL = 64,
  SORT_IMMEDIATE = 65,
  SORT_MODEL_LATE = 192,
  SORT_IMMEDIATE_LATE = 193,
};

enum { EXTRA_DEPTH_BIAS = 0xF, EXTRA_TWO_SIDED = 0x20 };

struct sTexture;

// How a caller asks for a material.
struct sIndexBufferKey {
  u16 flags;               // sRenderFlags
  u16 extraFlags;
  u8 sortKey;
  sTexture* texture;       // first stage, may be null
  sTexture* texture2;      // second stage, may be null

  // flags' low 16 bits, no extra flags, the immediate sort keys.
  void Set(u32 flags, sTexture* texture, sTexture* texture2);
};

struct sIndexBuffer {
  u16 flags;               // sRenderFlags
  u16 extraFlags;          // depth bias in bits 0-3, EXTRA_TWO_SIDED
  u8 sortKey;
  u8 sorted;               // mark of the load's sort
  sTexture* texture;       // first stage or null
  sTexture* texture2;      // second stage or null
  u16* indices;            // owned
  u16* top;                // the used part is indices to top; reset at every view
  i32 capacity;            // INDEX_BUFFER_SIZE, or INDEX_BUFFER_EXTENDED once grown

  // The clipper's coordinate interpolation bits for this buffer's textures.
  i32 UvMode() const;
  // Indices in use (0 before the first view fills it).
  i32 Used() const { return top ? i32(top - indices) : 0; }
};

// --- Immediate drawing ------------------------------------------------------

// A source vertex of the immediate operations, in model units of an object.
struct sImmediateVertex {
  i32 x, y, z;
  u32 spare0;              // not read
  u32 colour;              // 0xAARRGGBB
  u32 spare1;              // not read
  f32 u, v, u2, v2;
};
static_assert(sizeof(sImmediateVertex) == 40);

// The model index that the visibility recording encodes in a vertex colour:
// the high nibbles of red, green and blue.
inline i32 sColourModelIndex(u32 c)
{
  return i32(((c >> 20) & 0xF) << 8 | ((c >> 12) & 0xF) << 4 | ((c >> 4) & 0xF));
}

// --- Textures, pages and the texture cache ----------------------------------

enum sTextureFlags : u32 {
  TEX_PRIORITY = 0xF,          // initial shrinkPriority (0 = never shrink)
  TEX_ADDRESS = 0xF0,          // addressing
  TEX_WRAP = 0x80,             // coordinates interpolated across the texture edge
  TEX_KIND = 0xF00,            // requested sBitmapKind
  TEX_COLOURKEY = 0x10000,
  TEX_DITHER = 0x20000,
  TEX_KEY_TO_CLEAR = 0x40000,
};

enum : u32 { NO_TEXTURE = 0xFFFFFFFF };

struct sTexturePage;

struct sTexture {
  u32 id;                  // after the alias hook
  u32 flags;               // sTextureFlags
  sBitmap* bitmap;         // the source picture (owned) or null
  i32 shrinkPriority;      // 0 never; otherwise the lowest shrinks first
  i32 width, height;       // picture size in texels
  i32 kind;                // sBitmapKind on the card
  i32 sourceKind;          // sBitmapKind of the picture as loaded
  sTexturePage* page;
  i32 divU, divV;          // both equal shrink
  i32 x, y;                // position in the page, in texels
  i32 shrink;              // 1, 2, 4 ...
  void* spare0;            // owned, never filled
  void* spare1;
};

struct sTexturePage {
  sDDSurface* surface;     // video memory, with its mip chain
  sDDSurface* memSurface;  // system-memory twin
  i32 width, height;
  i32 kind;                // sBitmapKind
  u8* map;                 // occupancy of a shared page, one bit per 8 x 8 cell
  i32 freeCells;
  i32 mapPitch;
  i32 cellsWide, cellsHigh;
  sBitmap* softBitmap;     // software path: the page's 256 x 256 ARGB8888 texels (owned)
  void* spare0;
};

// Also the 64-byte record of "textures/cache.raw".
struct sTextureCacheEntry {
  u32 id;
  i32 width, height;
  i32 sourceKind;
  i32 shrink;
  i32 kind;
  i32 levels;
  u32 reserved[9];
};
static_assert(sizeof(sTextureCacheEntry) == 64);

// Bytes of a w x h texture of the kind with its mip levels (halving while
// both sides are even).
i32 sTextureBytes(i32 width, i32 height, i32 kind);
// Bytes of a surface with at most limit levels.
i32 sMipChainBytes(i32 width, i32 height, i32 bytesPerPixel, i32 limit);
// The smallest power of two not below n; 1 for n <= 1.
i32 sNextPow2(i32 n);
// The kind on the card for a requested kind, from the display depth and the
// offered texture kinds; adds TEX_DITHER to flags when it falls back to
// ARGB1555 from ARGB8888.
i32 sChooseTextureKind(i32 kind, u32* flags);
// A texture's picture: "textures/%08x.jpg", else "textures/%08x.bmp".
sBitmap* sLoadTexturePicture(u32 id);

// Rewrites one uv pair of a model stream for the texture (null: none).
typedef void (*sUvRewrite)(u32* words, const sTexture* texture);
// Model uv (signed 8.16 in texture widths) to page coordinates (floats).
void sUvToPage(u32* words, const sTexture* texture);

// --- The engine -------------------------------------------------------------

struct sEngine {
  // The view being rendered.
  i32 centreX, centreY;
  f32 centreXf, centreYf;              // the screen point of the camera axis
  i32 clipX0, clipY0;
  f32 clipLeft, clipTop, clipRight, clipBottom;
  f32 projScale;                       // (x1 - x0) x zoom x 2^-46
  f32 invProjScale;
  f32 scale2DX, scale2DY;              // render size / (640, 480)

  // Post effect and fade of view 0.
  u8 postKind;
  u32 postColor;
  i32 postAmount;
  i32 postTarget;                      // tbuffer texture view 0 is drawn into
  u32 fadeColor;                       // 0 = no fade

  sTexture textures[MAX_TEXTURES];
  i32 textureCount;
  sTexturePage pages[MAX_PAGES];
  i32 pageCount;
  sTextureCacheEntry textureCache[MAX_CACHED_TEXTURES];
  i32 textureCacheCount;
  u8 textureCacheFull;                 // a texture found no room in the table (said once)

  sLight lights[MAX_LIGHTS];           // lights of the model being transformed
  i32 lightCount;

  u8 hasDrawn;
  i32 uvMode;                          // the clipper's coordinate interpolation bits

  sVertex pool[POOL_SIZE];
  i32 batchBase;                       // pool index of the current batch's first vertex
  i32 vertexCount;                     // pool vertices in use

  sIndexBuffer indexBuffers[MAX_INDEX_BUFFERS];
  sIndexBuffer* sortedBuffers[MAX_INDEX_BUFFERS];
  i32 indexBufferCount;
  u16* clipOut;                        // write position of the index array being filled
  u16* clipLimit;                      // its end

  // Software path.
  sSoftFace* softLists[256];
  alignas(8) u8 softFaces[SOFT_FACE_BYTES];
  u8* softTop;
  i32 softDropped;                     // faces the full store dropped in the view
  sBitmap* softFrame;
  i32 softShowPage;

  // Immediate drawing.
  sIndexBuffer* currentBuffer;
  sVertex* batch;

  // Text queue.
  char textBuffer[TEXT_BUFFER_SIZE];
  char* textTop;
  i32 textWord0;                       // 0 when empty
  i32 textWord1;                       // -1 when empty
  sTextItem texts[MAX_TEXTS];
  i32 textCount;

  i32 triangleStat;                    // triangles submitted in the frame
  u32 lineColor;                       // line lists are drawn while not 0
  u8 visibilityRender;                 // draw models in model-index colours and count them
  u8 visibilityCull;                   // skip models whose counter is 0
  i32 visibilityCounts[MAX_MODELS];
  i32 vertexStat;                      // pool vertices view 0 used in the last frame

  // Life cycle.
  void Init();
  void Load();
  void Release();
  void Exit();
  void Render();
  void ReloadTextures();
  void SetPostEffect(u8 kind, u32 colour, i32 amount);
  void SetFade(u32 colour);

  // Registers a chain of model-data blocks handed over by the show. The chain
  // is outside input: it is checked whole first (every block, offset, slot,
  // vertex number, count and the morph frames must lie inside the bytes
  // given); a malformed chain is a fatal error naming it.
  void AddModels(sModelData* first, i32 bytes, const char* name);

  // Transform and lights.
  void ComputeObjectMatrix(sObject* object, sView* view);
  // 0 nothing to draw, 1 crosses the view's edges or depth range, 2 wholly inside.
  i32 TransformModel(sModelData* block, sObject* object, i32 modelIndex);
  void TransformVertex(const i32* position, sVertex* out, i32* cam, const sObject* object);
  // A model-space point into the object's camera space (32-bit products).
  void ToCameraSpace(const i32* position, i32* cam, const sObject* object) const;
  // True when a sphere (camera-space centre, radius in model units) lies
  // wholly outside the depth range or beside the view.
  bool SphereCulled(const i32* cam, u32 radius) const;
  i32 CollectLights(const sObject* object, i32 x, i32 y, i32 z, i32 radius);
  void ApplyLights(u32* colour, const i32* position) const;

  // Index buffers.
  i32 FindIndexBuffer(const sIndexBufferKey* key);
  void ExtendIndexBuffer(sIndexBuffer* buffer);
  void AllocIndexBuffer();
  void SortIndexBuffers();
  void EmitFaces(sModelData* block, sObject* object);
  void EmitFacesClipped(sModelData* block, sObject* object);
  void EmitLines(sModelData* block, sObject* object);
  void EmitLinesClipped(sModelData* block, sObject* object);

  // The clipper.
  void ClipTriangle(sVertex* a, sVertex* b, sVertex* c, u32 outcodeOr, u32 flags, sTexture* texture);
  void ClipLine(sVertex* a, sVertex* b, u32 outcodeOr, u32 flags, sTexture* texture);
  void ClipLerpLinear(sVertex* out, const sVertex* from, const sVertex* to, f32 t);
  void ClipLerpPerspective(sVertex* out, const sVertex* from, const sVertex* to, f32 t);

  // Texture registry.
  sTexture* FindTexture(u32 id);
  // Registers a texture (or returns its entry): size from the texture cache
  // or the picture, and the pixel kind on the card.
  sTexture* AddTexture(u32 id, u32 flags);
  // Fits every texture into video memory, halving the least important ones
  // until all pages can be made.
  void LoadTextures();
  sTexture* PickTextureToShrink();
  // One fitting attempt: pages, surfaces, upload and the streams' rewrite.
  // 0 when a video surface cannot be made; needed and avail then count the
  // bytes of all pages and of those made.
  i32 CreateTextureSurfaces(i32* needed, i32* avail);
  // Walks every registered model's vertex stream: colours doubled when
  // asked, each uv and uv2 pair handed to its rewrite with its texture.
  void RewriteStreams(bool doubleColours, sUvRewrite uv, sUvRewrite uv2);
  // The resolved texture of a reference, or null.
  sTexture* GetRefTexture(const sTextureRef* ref);
  void SetRefTexture(sTextureRef* ref, sTexture* texture);

  // Parts of the frame and of the load that other modules of the engine supply.
  void RenderView(i32 view);
  // A view's start as RenderView makes it: the pool and the index buffers
  // emptied, every object's matrix out of date, and the clip rectangle,
  // centre and projection of the view.
  void BeginView(const sView& view);
  void DrawOverlays();
  void CountVisibility();
  void CloseMovie();

  // Texture pages.
  void FreePages();
  void FreePageMaps();
  void AddTexturePage(sTexture* texture);
  void AddPuzzlePage(sTexture* texture);
  bool PuzzleFit(sTexture* texture, sTexturePage* page, i32* x, i32* y);
  bool PuzzlePlace(sTexture* texture);

  // Texture cache.
  sTextureCacheEntry* FindCachedTexture(u32 id);
  void CacheTexture(sTexture* texture, sBitmap** levels, i32 count);
  void LoadTextureCache();
  bool SaveTextureCache();

  // Software path (engine/software/): shared 256 x 256 pages of ARGB8888
  // texels, and the stream's uv in 1/16 page texels.
  void LoadSoftTextures();

  // Frame drawing through the 3D device (draw.cpp) and the post-production
  // of view 0 (post.cpp).
  void DrawHardware(i32 view);
  void DrawFade(u32 colour);
  void DrawPostEffect();
  void EmptyTextQueue();

  // The software path and the movie, as the view renderer calls them.
  // SoftAddFace queues one face in the depth bucket of its vertices' depth;
  // DrawSoftware draws the buckets far to near into a 32-bit frame, runs the
  // view's embedded views and post nodes and copies the frame into the back
  // buffer (0 or the failing DirectDraw result).
  void SoftAddFaces(sModelData* block, sObject* object);
  void SoftAddFace(u32 flags, sTexture* texture, sVertex* a, sVertex* b, sVertex* c);
  i32 DrawSoftware(i32 view);
  void UpdateMovie();

  // Immediate drawing (immediate.cpp), only from the show's draw hook while
  // a view renders. Make the object's camera-space matrix current first
  // (ComputeObjectMatrix). Primitive indices are relative to the current
  // batch; a primitive naming a vertex outside the pool, or one that does
  // not fit its index buffer, is dropped.
  //
  // False when the sphere (model units) is wholly out of view; when true
  // the lights reaching it are collected for AddLitVertices.
  bool SphereVisible(const i32* centre, i32 radius, sObject* object);
  // The vertices transformed into the pool as the current batch; false
  // (nothing added) when the pool cannot take them.
  bool AddVertices(i32 count, const sImmediateVertex* vertices, sObject* object);
  bool AddLitVertices(i32 count, const sImmediateVertex* vertices, sObject* object);
  void SelectIndexBuffer(i32 index);
  void AddLine(i32 a, i32 b);
  void AddTriangle(i32 a, i32 b, i32 c);
  void AddQuad(i32 a, i32 b, i32 c, i32 d);
  // A camera-facing square of size / 8 model units' half side around the
  // 16.16 centre, uv 0-1, as a batch of its own; view is not read.
  void AddSprite(const i32* centre, sObject* object, sView* view, i32 size, u32 colour);

  // Filling an index array through clipOut and clipLimit. Room for n bytes
  // means clipOut + n bytes lies strictly before clipLimit. MakeRoom extends
  // the buffer once when needed; still without room it is an assertion.
  bool HasRoom(i32 bytes) const { return (clipLimit - clipOut) * 2 > bytes; }
  void BeginFill(sIndexBuffer* buffer);
  void MakeRoom(sIndexBuffer* buffer, i32 bytes, i32 assertLine);
  // The next pool vertex, or null when the pool is full.
  sVertex* NewVertex();
  // The edge bits of a screen position against the clip rectangle.
  u32 EdgeOutcode(f32 x, f32 y) const;

private:
  void FreeTextures();
  void FreeIndexBuffers();
  bool ClipPass(sVertex** in, i32 n, sVertex** out, i32* m, u32 bit, u32* outcodeOr);
  void NearCrossing(sVertex* out, const sVertex* behind, const sVertex* front);
  void EdgeCrossing(sVertex* out, const sVertex* outside, const sVertex* inside, u32 edge);
  void SetMorphState(const sModelData* block, const sObject* object);
};

extern sEngine gEngine;
extern sModelData* gModels[MAX_MODELS];
extern i32 gModelCount;
extern sObject gObjects[MAX_OBJECTS];
extern sView gViews[MAX_VIEWS];
extern sOverlay gOverlays[MAX_OVERLAYS];
extern i32 gOverlayCount;
extern i32 gRenderWidth, gRenderHeight;
extern i32 gMorphFrame;                 // key frame blended from, set per model
extern i32 gMorphWeight;                // 16.16 weight toward the next frame
extern u8 gSoftwareRendering;           // the engine's own software path draws the views

// The movie (movie.cpp): a stream sample decoding into its surface, and the
// other objects of its stream, of which the first two must exist while it
// plays. Nothing opens one; CloseMovie releases what is set.
class sMovieSample;
class sMovieStream;
extern u8 gMovieActive;
extern sMovieSample* gMovieSample;
extern sDDSurface* gMovieSurface;
extern sMovieStream* gMovieObjects[4];
extern sRect gMovieDestRect;              // where the frame goes on the back buffer
extern sRect gMovieSourceRect;            // the shown part of the sample's surface

// --- The show's hooks, which the engine calls -------------------------------

void sShowInit();                       // the last step of sEngine::Init
void sShowExit();                       // the first step of sEngine::Exit
void sShowLoad();                       // inside sEngine::Load: loads and registers the models
void sShowDraw(i32 view);               // immediate drawing of a view, before it is drawn
void sRemapTextureId(u32& id);          // texture aliases, before lookup and registration
