// scene/converter.h - turns the models of an sScene into a chain of engine
// model-data blocks (engine/modeldata.h), one block per model in list order.
//
// The show converts its procedural scene at every engine load; the tools
// convert scene files into ".wdo" model files. Vertices are deduplicated
// over all animation frames, vertices that share a position are put next to
// each other so the delta-coded stream can leave the position out, faces are
// grouped per material and split into fans, and every unique edge goes into
// the line list once.
//
// Every table is checked before it is written: a model that does not fit one
// is an assertion (file "conv3d"); output that does not fit the capacity is
// fatal with the bytes the whole chain needs, and nothing is written past it.
#pragma once

#include "base/types.h"

struct sScene;
struct sSceneFace;
struct sSceneModel;

enum {
  CONV_FRAME_RECORD = 36,        // bytes of one vertex in one frame
  CONV_EDGE_HEADS = 4096,
  CONV_EDGE_POOL = 65536,
  CONV_MAX_MATERIALS = 1024,
  CONV_VERTEX_MORPHS = 1,        // vertex flag: its position differs between frames
};

// One output vertex.
struct sConvVertex {
  u8* data;                      // its frame records in frameData, frame after frame
  i32 frameCount;
  u32 checksum;
  u32 flags;                     // CONV_VERTEX_MORPHS
};

// One unique edge: the frame-0 positions of both ends, chained per bucket.
struct sConvEdge {
  i32 coords[6];
  i32 next;                      // index in the pool, -1 = end of chain
  i32 spare;
};
static_assert(sizeof(sConvEdge) == 32);

// One face: its material and its corners as output vertices.
struct sConvFace {
  i32 material;
  i32 corner[4];
};
static_assert(sizeof(sConvFace) == 20);

struct sConvMaterial {
  i32 texture, texture2;
  u32 flags;                     // the face flags, 0 replaced by 0x4011
};

class sWDEConverter {
public:
  u32* output;                   // owned; capacity bytes
  u32 used;                      // words of the last chain made
  u32 capacity;                  // bytes, a multiple of 4
  i32 frameRecords;              // of the current model, stored so far
  sConvVertex* vertexTable;      // per model: vertexTableSize entries
  u8* frameData;                 // per model: vertexTableSize x frameCount records
  i32* order;                    // per model: output position -> vertex-table index
  i32* inverse;                  // per model: vertex-table index -> output position
  i32 outputVertexCount;
  i32 vertexTableSize;           // 3 x the model's vertexCount
  i32* edgeHeads;                // CONV_EDGE_HEADS chain heads, -1 = empty
  sConvEdge* edgePool;           // CONV_EDGE_POOL entries
  i32 edgeCount;
  sConvFace* faceTable;          // per model: one entry per face
  sConvMaterial* materials;      // CONV_MAX_MATERIALS entries
  i32 materialCount;
  u64 lineOut;                   // byte offset of the line list's count word
  i32 lineCount;

  sWDEConverter();
  ~sWDEConverter();
  sWDEConverter(const sWDEConverter&) = delete;
  sWDEConverter& operator=(const sWDEConverter&) = delete;

  // Converts every model of scene. The first call sets the capacity (size
  // rounded down to whole words); later calls reuse the array and ignore
  // size. The array stays the converter's.
  u32* Create(sScene* scene, i32 size);
  // A copy of the used words; the caller frees it with delete[].
  u32* CopyResult();

private:
  u64 at;                        // bytes the chain needs so far (may pass capacity)
  u8* records;                   // per model: frameCount records of the corner being added
  i32 frameCount;                // of the current model

  void ConvertModel(sSceneModel* model, sScene* scene);
  i32 AddVertex(const u8* frameRecords, i32 frames);
  void AddEdge(i32 a, i32 b);
  i32 HashEdge(const i32* coords) const;
  void ClearMaterials();
  i32 AddMaterial(i32 texture, i32 texture2, u32 flags);

  // Model steps.
  void CheckModel(const sSceneModel* model) const;
  void AllocModel(const sSceneModel* model);
  void FreeModel();
  void CollectMaterials(const sSceneModel* model, i32* triangles);
  void BuildRecords(const sSceneModel* model, const sSceneFace& face, i32 corner, i32 material);
  void GroupPositions();
  void MarkMorphs();
  void WriteSphere(const sSceneModel* model);
  void WriteStream();
  void WriteFaceGroups(const sSceneModel* model, i32 triangles);
  void WriteTextureRefs(const sScene* scene);
  void WriteInstances(const sSceneModel* model);
  void WriteMorphFrames();
  void WriteLines(const sSceneModel* model);

  // The output, checked: a write past the capacity only counts its bytes.
  void PutWord(u32 word);
  void PutHalf(u16 half);
  void SetWord(u64 offset, u32 word);
  void AlignWord();
  const u8* Record(i32 vertex, i32 frame) const;
};
