#include "platform/device/raster/raster.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "platform/device/raster/bands.h"
#include "platform/device/raster/pipeline.h"

namespace {

bool gForceGeneral = false;

// --- Binned drawing ------------------------------------------------------------------

// A draw's primitives are set up in chunks (several threads at once for a
// large draw) and sorted into bins of BIN_ROWS rows; then the bins are drawn,
// several at once, each taking the chunks in order and every chunk's
// primitives in order: every pixel still sees the primitives in submission
// order, and a bin's rows of the target and Z buffer stay in the cache
// while its primitives draw.
enum {
  BIN_SHIFT = 4,                // bins of 16 rows
  CHUNK_MIN = 256,              // primitives of a chunk at the least, when there are several
  MAX_CHUNKS = 128,
  PARALLEL_AREA = 16384,        // pixels (bounds) below which a draw stays on the calling thread
};

// One run of a draw's primitives, set up by one thread.
struct sChunk {
  std::vector<sTriangle> triangles;     // kept between draws and never shrunk
  std::vector<sLine> lines;
  std::vector<std::vector<uint32_t>> bins;      // per bin: indices of the primitives touching it
  uint64_t area;
};

struct sDrawJob {
  const sRasterState* state;
  const sSpanProgram* program;
  uint32_t type;
  const sD3DTLVertex* vertices;
  uint32_t vertexCount;
  const uint16_t* indices;
  uint32_t primitives;
  uint32_t chunkCount;
  int32_t binShift;             // bins of 1 << binShift rows from the scissor's top
  uint32_t binCount;
  sChunk* chunks;
};

inline uint32_t sIndex(const sDrawJob& job, uint32_t i)
{
  return job.indices ? uint32_t(job.indices[i]) : i;
}

// Files primitive k of a chunk under the bins of rows y0..y1-1.
inline void sBin(const sDrawJob& job, sChunk& c, uint32_t k, int32_t y0, int32_t y1)
{
  int32_t top = job.state->clipY0;
  uint32_t b0 = uint32_t(y0 - top) >> job.binShift, b1 = uint32_t(y1 - 1 - top) >> job.binShift;
  for (uint32_t b = b0; b <= b1; b++)
    c.bins[b].push_back(k);
}

void sSetupTriangles(const sDrawJob& job, sChunk& c, uint32_t first, uint32_t last)
{
  const sD3DTLVertex* v = job.vertices;
  bool strip = job.type == D3DPT_TRIANGLESTRIP;
  size_t used = 0;
  for (uint32_t p = first; p < last; p++) {
    uint32_t i0, i1, i2;
    if (strip) {
      i0 = sIndex(job, p);
      i1 = sIndex(job, p + ((p & 1) ? 2 : 1));   // odd triangles keep the winding
      i2 = sIndex(job, p + ((p & 1) ? 1 : 2));
    } else {
      i0 = sIndex(job, 3 * p);
      i1 = sIndex(job, 3 * p + 1);
      i2 = sIndex(job, 3 * p + 2);
    }
    if (i0 >= job.vertexCount || i1 >= job.vertexCount || i2 >= job.vertexCount)
      continue;
    const sD3DTLVertex* tv[3] = {&v[i0], &v[i1], &v[i2]};
    if (used == c.triangles.size())
      c.triangles.emplace_back();
    sTriangle& t = c.triangles[used];
    if (!sSetupTriangle(*job.state, tv, t))
      continue;
    sBin(job, c, uint32_t(used), t.y0, t.y1);
    c.area += uint64_t(t.x1 - t.x0) * uint64_t(t.y1 - t.y0);
    used++;
  }
}

void sSetupLines(const sDrawJob& job, sChunk& c, uint32_t first, uint32_t last)
{
  size_t used = 0;
  for (uint32_t p = first; p < last; p++) {
    uint32_t a = sIndex(job, 2 * p), b = sIndex(job, 2 * p + 1);
    if (a >= job.vertexCount || b >= job.vertexCount)
      continue;
    if (used == c.lines.size())
      c.lines.emplace_back();
    sLine& l = c.lines[used];
    if (!sSetupLine(*job.state, job.vertices[a], job.vertices[b], l))
      continue;
    sBin(job, c, uint32_t(used), l.y0, l.y1);
    c.area += uint64_t(std::llabs(l.dm) >> 4) + 1;
    used++;
  }
}

void sSetupChunk(void* context, uint32_t item)
{
  const sDrawJob& job = *static_cast<const sDrawJob*>(context);
  sChunk& c = job.chunks[item];
  if (c.bins.size() < job.binCount)
    c.bins.resize(job.binCount);
  for (uint32_t b = 0; b < job.binCount; b++)
    c.bins[b].clear();
  c.area = 0;
  uint32_t first = uint32_t(uint64_t(job.primitives) * item / job.chunkCount);
  uint32_t last = uint32_t(uint64_t(job.primitives) * (item + 1) / job.chunkCount);
  if (job.type == D3DPT_LINELIST)
    sSetupLines(job, c, first, last);
  else
    sSetupTriangles(job, c, first, last);
}

void sDrawBin(void* context, uint32_t item)
{
  const sDrawJob& job = *static_cast<const sDrawJob*>(context);
  int32_t top = job.state->clipY0 + int32_t(item << job.binShift);
  int32_t bottom = int32_t(std::min<int64_t>(int64_t(top) + (int64_t(1) << job.binShift), job.state->clipY1));
  bool lines = job.type == D3DPT_LINELIST;
  for (uint32_t c = 0; c < job.chunkCount; c++) {
    const sChunk& chunk = job.chunks[c];
    for (uint32_t k : chunk.bins[item]) {
      if (lines) {
        const sLine& l = chunk.lines[k];
        sDrawLineRows(*job.program, l, std::max(l.y0, top), std::min(l.y1, bottom));
      } else {
        const sTriangle& t = chunk.triangles[k];
        sDrawTriangleRows(*job.program, t, std::max(t.y0, top), std::min(t.y1, bottom));
      }
    }
  }
}

} // namespace

void sRasterDraw(const sRasterState& st, uint32_t type, const sD3DTLVertex* vertices, uint32_t vertexCount,
                 const uint16_t* indices, uint32_t count)
{
  if (st.clipX0 >= st.clipX1 || st.clipY0 >= st.clipY1)
    return;
  sSpanProgram prog;
  sMakeSpanProgram(st, gForceGeneral, prog);
  uint32_t primitives = type == D3DPT_LINELIST       ? count / 2
                        : type == D3DPT_TRIANGLESTRIP ? (count >= 3 ? count - 2 : 0)
                                                      : count / 3;
  if (primitives == 0)
    return;
  uint32_t threads = sRasterThreads();
  // A handful of primitives on one thread: one bin, no sorting to speak of.
  int32_t binShift = threads > 1 || primitives >= 16 ? BIN_SHIFT : 30;
  uint32_t rows = uint32_t(st.clipY1 - st.clipY0);
  uint32_t chunkCount = threads > 1 ? std::min<uint32_t>({threads * 2, primitives / CHUNK_MIN, MAX_CHUNKS}) : 1;
  chunkCount = std::max<uint32_t>(chunkCount, 1);
  static thread_local std::vector<sChunk> chunks;
  if (chunks.size() < chunkCount)
    chunks.resize(chunkCount);
  sDrawJob job = {&st,       &prog,      type,       vertices, vertexCount, indices, primitives, chunkCount,
                  binShift, ((rows - 1) >> binShift) + 1, chunks.data()};
  sRasterRunItems(sSetupChunk, &job, chunkCount, threads);
  uint64_t area = 0;
  for (uint32_t c = 0; c < chunkCount; c++)
    area += chunks[c].area;
  if (area > 0)
    sRasterRunItems(sDrawBin, &job, job.binCount, area >= PARALLEL_AREA ? threads : 1);
}

namespace {

struct sFillJob {
  uint8_t* bits;
  int32_t pitch;
  uint32_t bpp;
  int32_t x0, y0, x1, y1;
  uint32_t value;
  uint32_t bands;               // of rows, taken by the threads in turn
};

void sFillBand(void* context, uint32_t band)
{
  const sFillJob& f = *static_cast<const sFillJob*>(context);
  int64_t rows = f.y1 - f.y0;
  int32_t a = f.y0 + int32_t(rows * band / f.bands), b = f.y0 + int32_t(rows * (band + 1) / f.bands);
  sRasterFillRect(f.bits, f.pitch, f.bpp, f.x0, a, f.x1, b, f.value);
}

} // namespace

void sRasterFill(uint8_t* bits, int32_t pitch, uint32_t bpp, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                 uint32_t value)
{
  uint64_t area = uint64_t(x1 - x0) * uint64_t(y1 - y0);
  uint32_t threads = area >= 65536 ? sRasterThreads() : 1;
  sFillJob job = {bits, pitch, bpp, x0, y0, x1, y1, value, threads * 2};
  sRasterRunItems(sFillBand, &job, job.bands, threads);
}

void sRasterForceGeneral(bool on)
{
  gForceGeneral = on;
}

// --- Texture cache -------------------------------------------------------------------

namespace {

struct sCachedTexture {
  sRasterTexture texture;
  uint64_t generation[RASTER_MAX_LEVELS];
  bool keyed;
  std::vector<uint32_t> texels;
  std::vector<uint8_t> keep;
};

std::unordered_map<const sDDSurface*, sCachedTexture>& sCache()
{
  static std::unordered_map<const sDDSurface*, sCachedTexture> cache;
  return cache;
}

bool sCacheValid(const sCachedTexture& c, const sDDSurface* s, bool keyed)
{
  if (c.keyed != keyed || c.texture.levels != std::min<uint32_t>(s->Levels(), RASTER_MAX_LEVELS))
    return false;
  const sDDSurface* l = s;
  for (uint32_t i = 0; i < c.texture.levels; i++, l = l->NextLevel())
    if (c.generation[i] != l->Generation() || c.texture.level[i].width != int32_t(l->Width()) ||
        c.texture.level[i].height != int32_t(l->Height()))
      return false;
  return true;
}

void sConvert(sCachedTexture& c, const sDDSurface* s, bool keyed)
{
  c.keyed = keyed;
  c.texture.levels = std::min<uint32_t>(s->Levels(), RASTER_MAX_LEVELS);
  size_t total = 0;
  const sDDSurface* l = s;
  for (uint32_t i = 0; i < c.texture.levels; i++, l = l->NextLevel())
    total += size_t(l->Width()) * l->Height();
  c.texels.resize(total);
  c.keep.resize(keyed ? total : 0);
  sDDColorKey key = s->ColorKey();
  sRasterKind kind = sRasterKindOf(s->Format());
  size_t at = 0;
  l = s;
  for (uint32_t i = 0; i < c.texture.levels; i++, l = l->NextLevel()) {
    uint32_t w = l->Width(), h = l->Height(), bpp = l->BytesPerPixel();
    for (uint32_t y = 0; y < h; y++) {
      const uint8_t* row = l->Bits() + uint64_t(y) * l->Pitch();
      uint32_t* out = &c.texels[at + size_t(y) * w];
      for (uint32_t x = 0; x < w; x++) {
        uint32_t v = 0;
        std::memcpy(&v, row + x * bpp, bpp);
        out[x] = kind == RK_ARGB8888 ? v : sRasterUnpack(l->Format(), v);
        if (keyed) {
          bool isKey = v >= key.low && v <= key.high;
          c.keep[at + size_t(y) * w + x] = isKey ? 0 : 255;
          if (isKey)
            out[x] = 0;
        }
      }
    }
    sRasterTexture::Level& lv = c.texture.level[i];
    lv.width = int32_t(w);
    lv.height = int32_t(h);
    lv.pitch = int32_t(w);
    c.generation[i] = l->Generation();
    at += size_t(w) * h;
  }
  at = 0;
  for (uint32_t i = 0; i < c.texture.levels; i++) {
    c.texture.level[i].texels = &c.texels[at];
    c.texture.level[i].keep = keyed ? &c.keep[at] : nullptr;
    at += size_t(c.texture.level[i].width) * c.texture.level[i].height;
  }
}

} // namespace

const sRasterTexture* sRasterTextureOf(const sDDSurface* surface, bool keyed)
{
  if (!surface)
    return nullptr;
  sCachedTexture& c = sCache()[surface];
  if (!sCacheValid(c, surface, keyed))
    sConvert(c, surface, keyed);
  return &c.texture;
}

void sRasterForgetTexture(const sDDSurface* surface)
{
  sCache().erase(surface);
}
