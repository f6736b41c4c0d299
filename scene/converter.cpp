// scene/converter.cpp - the scene-to-model-data converter.
#include "scene/converter.h"

#include <cmath>

#include "base/log.h"
#include "engine/modeldata.h"
#include "scene/scene.h"

// The line numbers the converter's assertion texts have always carried.
enum {
  LINE_CHECKSUM_FRAMES = 135,
  LINE_VERTEX_TABLE = 140,
  LINE_EDGE_POOL = 192,
  LINE_MATERIALS = 221,
  LINE_FACE_COUNT = 258,
  LINE_VERTEX_COUNT = 259,
  LINE_FRAME_COUNT = 264,
  LINE_NO_MATERIALS = 610,
};

// Goes with the LINE_ numbers into each sAssert call here; the pair is fixed text and does not
// follow this source's own name or lines.
static const char* const kFile = "conv3d";

enum : u32 {
  DEFAULT_MATERIAL_FLAGS = 0x4011,   // RF_TRIANGLES, RF_LINEAR, RF_GOURAUD
  STREAM_VERTEX = 0x50000,           // VF_EMIT and bit 18, on every vertex entry
  STREAM_ALL_FIELDS = VF_POSITION | VF_NORMAL | VF_COLOUR | VF_UV,
  INSTANCE_ENTRY = 0x30000,          // an object reference
  // Frame k of a morphing model is given the time k * 1000, so frame 3 stands at 3000.
  KEY_STEP_MS = 1000,
};

// Byte offsets in a frame record.
enum {
  REC_POSITION = 2,                  // x, y, z: signed halves
  REC_UV = 8,                        // u, v: 16.16
  REC_UV2 = 16,                      // always 0
  REC_SLOT = 24,                     // 2 x material index, a half
  REC_COLOUR = 28,                   // B, G, R, A
  REC_NORMAL = 32,                   // x, y, z signed bytes (64 = 1.0)
  // The last byte of the word that starts at REC_NORMAL, so the normal word WriteStream puts out
  // carries these flag bits along with the three normal bytes.
  REC_FACE_FLAGS = 35,               // bits 16-23 of the face flags
};

// Records start on 4-byte boundaries (36-byte strides), so every field is
// read in place at its natural alignment.
static inline u32 sRecWord(const u8* r, i32 offset)
{
  return *reinterpret_cast<const u32*>(r + offset);
}

static inline u16 sRecHalf(const u8* r, i32 offset)
{
  return *reinterpret_cast<const u16*>(r + offset);
}

// An edge key's coordinate: the half zero-extended, as the stream writes it;
// so the hash's 64-bit fold stays positive and spreads over the buckets.
static i32 sRecCoord(const u8* r, i32 axis)
{
  return sRecHalf(r, REC_POSITION + 2 * axis);
}

// Inline: the neighbour step and the edge chains compare positions millions
// of times for a terrain.
static inline bool sSamePosition(const u8* a, const u8* b)
{
  return sRecHalf(a, REC_POSITION) == sRecHalf(b, REC_POSITION) &&
         sRecHalf(a, REC_POSITION + 2) == sRecHalf(b, REC_POSITION + 2) &&
         sRecHalf(a, REC_POSITION + 4) == sRecHalf(b, REC_POSITION + 4);
}

// The ends are compared in order only. That is enough because GroupPositions makes vertices of one
// position neighbours and AddEdge puts the lower output position first, so two edges between the
// same places list them the same way round.
static inline bool sSameKey(const i32* a, const i32* b)
{
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3] && a[4] == b[4] && a[5] == b[5];
}

static i8 sNormalByte(sFixed n)
{
  // 1.0 is 65536 and becomes 64; 2.0 would become 128, one more than a signed byte holds, and is
  // held at 127.
  return i8(sClamp(n >> 10, 127, -128));
}

// --- Life cycle ----------------------------------------------------------------

sWDEConverter::sWDEConverter()
  : output(nullptr), used(0), capacity(0), frameRecords(0), vertexTable(nullptr), frameData(nullptr),
    order(nullptr), inverse(nullptr), outputVertexCount(0), vertexTableSize(0), edgeHeads(nullptr),
    edgePool(nullptr), edgeCount(0), faceTable(nullptr), materials(nullptr), materialCount(0), lineOut(0),
    lineCount(0), at(0), records(nullptr), frameCount(0)
{
}

// FreeModel leaves its pointers null, so it deletes nothing twice after a finished conversion and
// still clears up after one that stopped midway.
sWDEConverter::~sWDEConverter()
{
  FreeModel();
  delete[] output;
  delete[] materials;
  delete[] edgePool;
  delete[] edgeHeads;
}

// Writes one block per model, back to back, and returns the converter's own buffer: the next
// Create overwrites it and the destructor frees it, so a caller that keeps the data takes
// CopyResult. The buffer is made on the first call, and the size given to later calls is not
// looked at.
u32* sWDEConverter::Create(sScene* scene, i32 size)
{
  if (!output) {
    // Rounded down to whole words: 1003 gives 1000. Zero or a negative size gives a buffer of no
    // bytes, which only a scene without models fits.
    capacity = size > 0 ? u32(size) & ~3u : 0;
    output = new u32[capacity / 4];
    materials = new sConvMaterial[CONV_MAX_MATERIALS];
  }
  if (!edgePool)
    edgePool = new sConvEdge[CONV_EDGE_POOL];
  if (!edgeHeads)
    edgeHeads = new i32[CONV_EDGE_HEADS];

  used = 0;
  at = 0;
  for (u32 i = 0; i < scene->modelCount; i++) {
    u64 start = at;
    ConvertModel(scene->models[i], scene);
    // The length is known only once the model is converted, so it goes back into the block's first
    // word, which ConvertModel left at 0. The final model's length also carries BLOCK_LAST.
    u32 last = i + 1 == scene->modelCount ? u32(BLOCK_LAST) : 0u;
    SetWord(start, u32(at - start) | last);
  }
  // Writes past the end are counted but not stored, so after the loop at holds the size the whole
  // scene needs and the message can name it. It is capped because the text prints a 32-bit number.
  if (at > capacity) {
    i64 needed = at > 0x7FFFFFFF ? 0x7FFFFFFF : i64(at);
    sFatal("sWDEConverter::Create() Out of Memory. %d bytes needed", i32(needed));
  }
  used = u32(at / 4);
  return output;
}

u32* sWDEConverter::CopyResult()
{
  // The caller owns the copy and frees it with delete[]. An empty result still gets one word,
  // whose content is not set.
  u32* copy = new u32[used ? used : 1];
  sCopyMem(copy, output, i32(used * 4));
  return copy;
}

// --- Output --------------------------------------------------------------------

void sWDEConverter::PutWord(u32 word)
{
  SetWord(at, word);
  at += 4;
}

// Moves at on even when nothing is stored, as PutWord does; Create relies on that to learn the
// full size.
void sWDEConverter::PutHalf(u16 half)
{
  if (at + 2 <= capacity)
    sCopyMem(reinterpret_cast<u8*>(output) + at, &half, 2);
  at += 2;
}

// Serves both for appending and for filling in header words and counts that were put out as 0. The
// offset is 64 bits wide, so a position far past the buffer cannot wrap round and pass the test.
void sWDEConverter::SetWord(u64 offset, u32 word)
{
  if (offset + 4 <= capacity)
    sCopyMem(reinterpret_cast<u8*>(output) + offset, &word, 4);
}

// Output grows by 2 or 4 bytes at a time, so at most one half is missing. A single group of two
// triangles takes 5 + 6 halves, 22 bytes, and is padded to 24.
void sWDEConverter::AlignWord()
{
  if (at & 2)
    PutHalf(0);
}

// --- Tables --------------------------------------------------------------------

const u8* sWDEConverter::Record(i32 vertex, i32 frame) const
{
  // Takes an index into vertexTable, not an output position; callers that have a position go
  // through order first. A vertex's frames lie one after another.
  return vertexTable[vertex].data + i64(frame) * CONV_FRAME_RECORD;
}

// Returns the index of the vertex whose records equal data in every frame, or stores data as a new
// one. The index stays valid while GroupPositions reorders the output, since only order changes.
i32 sWDEConverter::AddVertex(const u8* data, i32 frames)
{
  // The wrapped sum of every word, plus the carries out of bit 31.
  u32 sum = 0, carries = 0;
  for (i32 i = 0; i < frames * CONV_FRAME_RECORD; i += 4) {
    u32 next = sum + sRecWord(data, i);
    // An unsigned sum has wrapped exactly when it is smaller than before: 0xFFFFFFF0 + 0x20 gives
    // 0x10 and one carry, for a checksum of 0x11.
    carries += next < sum;
    sum = next;
  }
  u32 checksum = sum + carries;
  i32 bytes = frames * CONV_FRAME_RECORD;
  // Newest first: a corner mostly repeats a vertex of a recent face. Equal
  // records are never stored twice, so the order of the scan does not
  // change which vertex is found.
  for (i32 i = outputVertexCount - 1; i >= 0; i--) {
    const sConvVertex& v = vertexTable[i];
    // The checksum only rules vertices out cheaply; the byte comparison below decides, so two
    // different records with one checksum stay apart.
    if (v.checksum != checksum)
      continue;
    if (v.frameCount != frames)
      sAssert(LINE_CHECKSUM_FRAMES, kFile);
    if (sCmpMem(v.data, data, bytes) == 0)
      return i;
  }
  if (outputVertexCount >= vertexTableSize)
    sAssert(LINE_VERTEX_TABLE, kFile);
  i32 n = outputVertexCount++;
  sConvVertex& v = vertexTable[n];
  v.data = frameData + i64(n) * bytes;
  v.frameCount = frames;
  v.checksum = checksum;
  v.flags = 0;
  sCopyMem(v.data, data, bytes);
  frameRecords += frames;
  // Output order starts as table order. The inverse is not filled here, because GroupPositions
  // still swaps entries.
  order[n] = n;
  return n;
}

// Each coordinate is added to twice the sum so far, then the high parts are folded onto the low
// ones. The key 1, 0, 0, 0, 0, 0 sums to 32 and folds to 34 before the mask. The mask needs
// CONV_EDGE_HEADS to be a power of two.
i32 sWDEConverter::HashEdge(const i32* c) const
{
  i64 h = c[0];
  for (i32 i = 1; i < 6; i++)
    h = i64(u64(h) * 2 + u64(i64(c[i])));
  u32 m = u32(u64(h) >> 32) | u32(u64(h));
  u32 f = (m >> 16) | (m & 0xFFFF);
  return i32((f | (f >> 4)) & (CONV_EDGE_HEADS - 1));
}

// Takes two output positions and writes a line only if no earlier edge of this model joins the
// same two places in frame 0. An edge from a vertex to itself is dropped.
void sWDEConverter::AddEdge(i32 a, i32 b)
{
  if (a == b)
    return;
  if (a > b) {
    i32 t = a;
    a = b;
    b = t;
  }
  i32 key[6];
  const u8* ra = Record(order[a], 0);
  const u8* rb = Record(order[b], 0);
  for (i32 k = 0; k < 3; k++) {
    key[k] = sRecCoord(ra, k);
    key[3 + k] = sRecCoord(rb, k);
  }
  i32 bucket = HashEdge(key);
  for (i32 e = edgeHeads[bucket]; e >= 0; e = edgePool[e].next)
    if (sSameKey(edgePool[e].coords, key))
      return;
  // Stops one short of the pool's size, so its last entry stays unused.
  if (edgeCount + 1 >= CONV_EDGE_POOL)
    sAssert(LINE_EDGE_POOL, kFile);
  sConvEdge& edge = edgePool[edgeCount];
  sCopyMem(edge.coords, key, sizeof key);
  edge.next = edgeHeads[bucket];
  edge.spare = 0;
  edgeHeads[bucket] = edgeCount++;
  // The lower position goes in the upper half: positions 3 and 7 give 0x00030007.
  PutWord(u32(a) << 16 | u32(b & 0xFFFF));
  lineCount++;
}

void sWDEConverter::ClearMaterials()
{
  // Only the count is reset; the array is reused, and material indices start again at 0 for each
  // model.
  materialCount = 0;
}

// Indices follow first use, and they tie the sections together: vertex slots, face groups and
// texture references all count materials by them.
i32 sWDEConverter::AddMaterial(i32 texture, i32 texture2, u32 flags)
{
  for (i32 i = 0; i < materialCount; i++) {
    const sConvMaterial& m = materials[i];
    if (m.texture == texture && m.texture2 == texture2 && m.flags == flags)
      return i;
  }
  if (materialCount >= CONV_MAX_MATERIALS)
    sAssert(LINE_MATERIALS, kFile);
  materials[materialCount] = {texture, texture2, flags};
  return materialCount++;
}

// --- One model -----------------------------------------------------------------

// Faces come from files: a corner count or a corner the model does not have
// would send the tables astray.
void sWDEConverter::CheckModel(const sSceneModel* m) const
{
  // As an unsigned number a negative count is huge, so this one test refuses both ends of the
  // range.
  if (u32(m->faceCount) >= 65536)
    sAssert(LINE_FACE_COUNT, kFile);
  if (u32(m->vertexCount) >= 65536)
    sAssert(LINE_VERTEX_COUNT, kFile);
  if (m->frameCount < 1)
    sAssert(LINE_FRAME_COUNT, kFile);
  for (i32 i = 0; i < m->faceCount; i++) {
    const sSceneFace& f = m->faces[i];
    // Must come before the corner loop and before any table is filled: WriteLines has room for
    // four corners, and fewer than three make no triangle.
    if (f.count < 3 || f.count > 4)
      sFatal("sWDEConverter::Create() model \"%.31s\" (id %d): face %d has %d corners", m->name, m->id, i,
             f.count);
    for (i32 c = 0; c < f.count; c++)
      if (f.index[c] < 0 || f.index[c] >= m->vertexCount)
        sFatal("sWDEConverter::Create() model \"%.31s\" (id %d): face %d names vertex %d of %d", m->name, m->id,
               i, f.index[c], m->vertexCount);
  }
}

void sWDEConverter::AllocModel(const sSceneModel* m)
{
  frameCount = m->frameCount;
  // One scene vertex becomes several output vertices when its faces differ in material or flag
  // bits. The table allows three per scene vertex on average, and AddVertex asserts beyond that.
  vertexTableSize = 3 * m->vertexCount;
  vertexTable = new sConvVertex[vertexTableSize];
  frameData = new u8[u64(vertexTableSize) * u64(frameCount) * CONV_FRAME_RECORD];
  order = new i32[vertexTableSize];
  inverse = new i32[vertexTableSize];
  faceTable = new sConvFace[m->faceCount > 0 ? m->faceCount : 1];
  records = new u8[u64(frameCount) * CONV_FRAME_RECORD];
  frameRecords = 0;
  outputVertexCount = 0;
  // -1 ends a chain. The heads outlive a model, so without this the next one would find the
  // previous model's edges and leave out its own lines.
  for (i32 i = 0; i < CONV_EDGE_HEADS; i++)
    edgeHeads[i] = -1;
  edgeCount = 0;
  lineCount = 0;
}

void sWDEConverter::FreeModel()
{
  delete[] vertexTable;
  delete[] frameData;
  delete[] order;
  delete[] inverse;
  delete[] faceTable;
  delete[] records;
  vertexTable = nullptr;
  frameData = nullptr;
  order = inverse = nullptr;
  faceTable = nullptr;
  records = nullptr;
}

// A block opens with seven header words: its length, filled in by Create, then the byte offsets
// from the block's start of the stream, face groups, texture references, instances, morph frames
// and lines. The model's flags follow, so the stream starts at byte 32. A model of one frame keeps
// 0 as its morph offset.
void sWDEConverter::ConvertModel(sSceneModel* model, sScene* scene)
{
  CheckModel(model);
  AllocModel(model);
  u64 block = at;
  for (i32 i = 0; i < 7; i++)
    PutWord(0);
  PutWord(u32(model->flags) | u32(model->zBias & 15));

  i32 triangles = 0;
  // Materials come first because each record holds its material's slot, which is part of what
  // makes two vertices equal.
  CollectMaterials(model, &triangles);
  for (i32 i = 0; i < model->faceCount; i++) {
    const sSceneFace& f = model->faces[i];
    for (i32 c = 0; c < f.count; c++) {
      BuildRecords(model, f, c, faceTable[i].material);
      faceTable[i].corner[c] = AddVertex(records, frameCount);
    }
  }
  // Runs once all vertices are in, and before the sections, since the stream, the face groups and
  // the lines all depend on the final order.
  GroupPositions();
  MarkMorphs();

  SetWord(block + 4, u32(at - block));
  WriteSphere(model);
  WriteStream();
  SetWord(block + 8, u32(at - block));
  WriteFaceGroups(model, triangles);
  SetWord(block + 12, u32(at - block));
  WriteTextureRefs(scene);
  SetWord(block + 16, u32(at - block));
  WriteInstances(model);
  if (frameCount > 1) {
    SetWord(block + 20, u32(at - block));
    WriteMorphFrames();
  }
  SetWord(block + 24, u32(at - block));
  WriteLines(model);
  FreeModel();
}

void sWDEConverter::CollectMaterials(const sSceneModel* m, i32* triangles)
{
  ClearMaterials();
  for (i32 i = 0; i < m->faceCount; i++) {
    const sSceneFace& f = m->faces[i];
    // A face without flags shares a material with one that spells out the default. A face of 3
    // corners counts as one triangle and one of 4 as two; WriteFaceGroups checks its output
    // against this total.
    u32 flags = f.flags ? f.flags : DEFAULT_MATERIAL_FLAGS;
    faceTable[i].material = AddMaterial(f.texture, f.texture2, flags);
    *triangles += f.count - 2;
  }
}

// The corner's record in every frame; every byte is set, so records compare
// and hash as raw bytes.
void sWDEConverter::BuildRecords(const sSceneModel* m, const sSceneFace& face, i32 corner, i32 material)
{
  for (i32 frame = 0; frame < frameCount; frame++) {
    // Frames lie vertexCapacity apart, not vertexCount: with a capacity of 100, vertex 5 of frame
    // 2 is entry 205.
    const sSceneVertex& v = m->vertices[i64(frame) * m->vertexCapacity + face.index[corner]];
    u8* r = records + i64(frame) * CONV_FRAME_RECORD;
    sSetMem(r, 0, CONV_FRAME_RECORD);
    // The shift keeps whole units and rounds down, so -0.5 becomes -1. Corners that differ only in
    // the fraction get equal positions.
    i16 position[3] = {i16(v.x >> 16), i16(v.y >> 16), i16(v.z >> 16)};
    sCopyMem(r + REC_POSITION, position, 6);
    sCopyMem(r + REC_UV, &v.u, 4);
    sCopyMem(r + REC_UV + 4, &v.v, 4);
    // Doubled because each material has two texture references: material 3 owns slots 6 and 7.
    u16 slot = u16(2 * material);
    sCopyMem(r + REC_SLOT, &slot, 2);
    r[REC_COLOUR] = v.b;
    r[REC_COLOUR + 1] = v.g;
    r[REC_COLOUR + 2] = v.r;
    r[REC_COLOUR + 3] = v.a;
    r[REC_NORMAL] = u8(sNormalByte(v.nx));
    r[REC_NORMAL + 1] = u8(sNormalByte(v.ny));
    r[REC_NORMAL + 2] = u8(sNormalByte(v.nz));
    r[REC_FACE_FLAGS] = u8(face.flags >> 16);
  }
}

// Moves a later vertex at the position of the one two places back into the
// place between them, so vertices at one position end up side by side.
void sWDEConverter::GroupPositions()
{
  // Positions A B C A become A A C B: the last A changes places with B. Each step extends the run
  // that ends at j - 2 while a match is left, so every position ends as one unbroken run. Only
  // frame 0 is compared.
  for (i32 j = 2; j < outputVertexCount; j++) {
    const u8* a = Record(order[j - 2], 0);
    if (sSamePosition(a, Record(order[j - 1], 0)))
      continue;
    for (i32 k = j; k < outputVertexCount; k++)
      if (sSamePosition(a, Record(order[k], 0))) {
        i32 t = order[k];
        order[k] = order[j - 1];
        order[j - 1] = t;
        break;
      }
  }
  // Faces hold table indices; inverse turns one into its place in the stream. It is right only
  // after the last swap.
  for (i32 j = 0; j < outputVertexCount; j++)
    inverse[order[j]] = j;
}

// A vertex morphs when its whole-unit position in some frame differs from frame 0; a change in
// normal or colour alone does not count.
void sWDEConverter::MarkMorphs()
{
  if (frameCount < 2)
    return;
  for (i32 i = 0; i < outputVertexCount; i++)
    for (i32 frame = 1; frame < frameCount; frame++)
      if (!sSamePosition(Record(i, 0), Record(i, frame))) {
        vertexTable[i].flags |= CONV_VERTEX_MORPHS;
        break;
      }
}

// --- Sections ------------------------------------------------------------------

// The first entry: the centre of the box of every frame and a radius that
// encloses frame 0 about it, in whole units.
void sWDEConverter::WriteSphere(const sSceneModel* m)
{
  i32 lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  for (i32 frame = 0; frame < frameCount; frame++)
    for (i32 i = 0; i < m->vertexCount; i++) {
      const sSceneVertex& v = m->vertices[i64(frame) * m->vertexCapacity + i];
      const i32 p[3] = {v.x, v.y, v.z};
      for (i32 k = 0; k < 3; k++) {
        // The first vertex sets both bounds, so the zeros they start with count only for a model
        // without vertices.
        bool first = frame == 0 && i == 0;
        lo[k] = first || p[k] < lo[k] ? p[k] : lo[k];
        hi[k] = first || p[k] > hi[k] ? p[k] : hi[k];
      }
    }
  i32 c[3];
  // Each bound is halved before adding, so the sum cannot overflow, and each half is rounded down:
  // 10.0 and 4.0 give 5 + 2 = 7, while 5.0 and 4.0 give 2 + 2 = 4.
  for (i32 k = 0; k < 3; k++)
    c[k] = (hi[k] >> 17) + (lo[k] >> 17);
  i64 farthest = 0;
  for (i32 i = 0; i < m->vertexCount; i++) {
    const sSceneVertex& v = m->vertices[i];
    const i64 d[3] = {i64(c[0]) - (v.x >> 16), i64(c[1]) - (v.y >> 16), i64(c[2]) - (v.z >> 16)};
    i64 d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    farthest = d2 > farthest ? d2 : farthest;
  }
  PutWord(VF_POSITION | VF_SPHERE);
  // x is masked so that a negative one does not spill its sign bits into y's half.
  PutWord(u32(c[1]) << 16 | (u32(c[0]) & 0xFFFF));
  PutWord(u32(c[2]) & 0xFFFF);
  PutWord(u32(std::sqrt(f64(farthest))));
}

// One entry per vertex in output order, carrying only what differs from the
// vertex before it.
void sWDEConverter::WriteStream()
{
  const u8* previous = nullptr;
  bool previousMorphs = false;
  for (i32 j = 0; j < outputVertexCount; j++) {
    const sConvVertex& v = vertexTable[order[j]];
    const u8* r = v.data;
    bool morphs = (v.flags & CONV_VERTEX_MORPHS) != 0;
    u32 flags = STREAM_VERTEX;
    if (!previous) {
      flags |= STREAM_ALL_FIELDS;
    } else {
      // After a morphing vertex the reader holds a blended position, not
      // the frame-0 one compared here.
      if (!sSamePosition(r, previous) || previousMorphs)
        flags |= VF_POSITION;
      if (sCmpMem(r + REC_NORMAL, previous + REC_NORMAL, 3) != 0)
        flags |= VF_NORMAL;
      if (sCmpMem(r + REC_COLOUR, previous + REC_COLOUR, 3) != 0)
        flags |= VF_COLOUR;
      if (sCmpMem(r + REC_UV, previous + REC_UV, 8) != 0 || sRecHalf(r, REC_SLOT) != sRecHalf(previous, REC_SLOT))
        flags |= VF_UV;
    }
    // A morphing vertex has no position in the stream; WriteMorphFrames puts out its positions for
    // every frame, walking the vertices in this same order.
    if (morphs)
      flags = (flags & ~u32(VF_POSITION)) | VF_MORPH;
    if (r[REC_FACE_FLAGS] & 1)
      flags |= VF_ENVMAP;
    if (j + 1 == outputVertexCount)
      flags |= VF_LAST | VF_REJECT;
    u32 slot = sRecHalf(r, REC_SLOT);
    // Dropping the coordinates of an untextured vertex does not harm the comparison for the next
    // one: a textured vertex has another material, hence another slot, and sends its own.
    if (materials[slot / 2].texture == -1)
      flags &= ~u32(VF_UV);

    // The flag word tells the reader which words follow, always in the order position, normal,
    // colour, texture coordinates.
    PutWord(flags);
    if (flags & VF_POSITION) {
      PutWord(u32(sRecHalf(r, REC_POSITION + 2)) << 16 | sRecHalf(r, REC_POSITION));
      PutWord(sRecHalf(r, REC_POSITION + 4));
    }
    if (flags & VF_NORMAL)
      PutWord(sRecWord(r, REC_NORMAL));
    if (flags & VF_COLOUR)
      PutWord(sRecWord(r, REC_COLOUR));
    if (flags & VF_UV) {
      // The slot sits above the low 24 bits of u: slot 6 with u = 1.5 gives 0x06018000.
      PutWord(slot << 24 | (sRecWord(r, REC_UV) & 0xFFFFFF));
      PutWord(sRecWord(r, REC_UV + 4) & 0xFFFFFF);
    }
    previous = r;
    previousMorphs = morphs;
  }
}

// One group per material, its faces' fans as output positions.
void sWDEConverter::WriteFaceGroups(const sSceneModel* m, i32 expected)
{
  for (i32 i = 0; i < m->faceCount; i++)
    if (faceTable[i].material < 0 || faceTable[i].material >= materialCount)
      sFatal("undefined index buffer");
  i32 faces = 0, triangles = 0;
  for (i32 mat = 0; mat < materialCount; mat++) {
    i32 count = 0;
    for (i32 i = 0; i < m->faceCount; i++)
      if (faceTable[i].material == mat)
        count += m->faces[i].count - 2;
    u32 last = mat + 1 == materialCount ? u32(GROUP_LAST) : 0u;
    PutHalf(u16((materials[mat].flags & 0xFFFF) | last));
    PutHalf(u16(2 * mat));
    PutHalf(u16(2 * mat + 1));
    PutHalf(0);
    PutHalf(u16(count));
    for (i32 i = 0; i < m->faceCount; i++) {
      if (faceTable[i].material != mat)
        continue;
      faces++;
      const i32* corner = faceTable[i].corner;
      // A quad 0 1 2 3 is split into 0 1 2 and 0 2 3.
      for (i32 t = 1; t + 1 < m->faces[i].count; t++) {
        PutHalf(u16(inverse[corner[0]]));
        PutHalf(u16(inverse[corner[t]]));
        PutHalf(u16(inverse[corner[t + 1]]));
        triangles++;
      }
    }
  }
  if (faces != m->faceCount)
    sFatal("split index buffer error");
  if (triangles != expected)
    sFatal("triangulation error");
  AlignWord();
}

// The attributes a texture is registered with; 1 when the scene does not
// know it.
static u32 sTextureAttributes(const sScene* scene, i32 id)
{
  const sSceneTexture* t = id == -1 ? nullptr : scene->FindTexture(id);
  if (!t)
    return 1;
  // Color key 1, kind 2, addressing 3 and priority 4 pack to 0x10234.
  return u32(t->colorKey & 1) << 16 | u32(t->kind & 15) << 8 | u32(t->addressing & 15) << 4 | u32(t->priority & 15);
}

void sWDEConverter::WriteTextureRefs(const sScene* scene)
{
  if (materialCount == 0)
    sAssert(LINE_NO_MATERIALS, kFile);
  // Three words for each reference, two references for each material, in the order of the slots in
  // the vertex records. A missing texture still gets its entry, with the id -1, so later slots do
  // not shift.
  for (i32 mat = 0; mat < materialCount; mat++)
    for (i32 stage = 0; stage < 2; stage++) {
      i32 id = stage ? materials[mat].texture2 : materials[mat].texture;
      u32 last = mat + 1 == materialCount && stage == 1 ? u32(REF_LAST) : 0u;
      PutWord(sTextureAttributes(scene, id) | last);
      PutWord(u32(id));
      PutWord(0);
    }
}

void sWDEConverter::WriteInstances(const sSceneModel* m)
{
  // A model that no object uses still gets one entry, so the list always has one that carries
  // INSTANCE_LAST.
  u32 count = m->objectCount > 1 ? u32(m->objectCount) : 1;
  // A list that cannot fit is only counted, however long it is.
  if (at + 8 * u64(count) > capacity) {
    at += 8 * u64(count);
    return;
  }
  for (u32 i = 0; i < count; i++) {
    u32 last = i + 1 == count ? u32(INSTANCE_LAST) : 0u;
    PutWord((u32(m->firstObject) + i) | INSTANCE_ENTRY | last);
    PutWord(1);
  }
}

void sWDEConverter::WriteMorphFrames()
{
  u32 flagsOr = 0;
  u32 morphing = 0;
  for (i32 i = 0; i < outputVertexCount; i++) {
    flagsOr |= vertexTable[i].flags;
    morphing += vertexTable[i].flags & CONV_VERTEX_MORPHS;
  }
  // Ahead of the positions come the combined vertex flags, the frame count, the size of one
  // frame's positions and one time per frame. Each morphing vertex takes two words a frame.
  PutWord(flagsOr);
  PutWord(u32(frameCount));
  PutWord(8 * morphing);
  for (i32 k = 0; k < frameCount; k++)
    PutWord(u32(k) * KEY_STEP_MS);
  for (i32 frame = 0; frame < frameCount; frame++)
    for (i32 j = 0; j < outputVertexCount; j++) {
      if (!(vertexTable[order[j]].flags & CONV_VERTEX_MORPHS))
        continue;
      const u8* r = Record(order[j], frame);
      PutWord(u32(sRecHalf(r, REC_POSITION + 2)) << 16 | sRecHalf(r, REC_POSITION));
      PutWord(sRecHalf(r, REC_POSITION + 4));
    }
}

// Every edge of every fan triangle, each unique pair of end positions once.
void sWDEConverter::WriteLines(const sSceneModel* m)
{
  lineOut = at;
  // Holds the place of the line count, which is known only after AddEdge has dropped the repeats.
  PutWord(0);
  for (i32 i = 0; i < m->faceCount; i++) {
    i32 p[4];
    for (i32 c = 0; c < m->faces[i].count; c++)
      p[c] = inverse[faceTable[i].corner[c]];
    // A quad asks for six edges, but its diagonal comes up in both triangles and is written once,
    // so a lone quad with four distinct corners gives five lines.
    for (i32 t = 1; t + 1 < m->faces[i].count; t++) {
      AddEdge(p[0], p[t]);
      AddEdge(p[t], p[t + 1]);
      AddEdge(p[t + 1], p[0]);
    }
  }
  SetWord(lineOut, u32(lineCount));
}
