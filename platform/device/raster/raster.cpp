#include "platform/device/raster/raster.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include <xmmintrin.h>

#include "platform/device/raster/workers.h"
#include "platform/device/raster/pipeline.h"

namespace {

bool gForceGeneral = false;

// --- Binned drawing ------------------------------------------------------------------

// A large draw on several threads is sorted into bins of rows (16, or 8 for
// a draw of few primitives, whose bins hold more pixels each): the calling
// thread files every primitive under the bins its vertices' rows reach,
// then the bins are drawn, several at once, each taking its primitives in
// order, each primitive set up afresh where it touches the
// bin and drawing only the bin's rows: every pixel still sees the
// primitives in submission order, and the draw waits on its threads once.
// A bin of triangles first asks for its rows of the target and Z buffer, so
// that its many small triangles find them in the cache rather than each
// waiting on memory. A draw on one thread, or a small one, takes its
// primitives in order, each set up and drawn at once.
enum {
  BIN_SHIFT = 4,                // bins of 16 rows
  FEW_SHIFT = 3,                // bins of 8 rows for a draw of fewer than FEW primitives
  FEW = 256,
  PARALLEL_AREA = 16384,        // pixels (bounds) below which a draw stays on the calling thread
};

struct sDrawJob {
  const sRasterState* state;
  const sSpanProgram* program;
  uint32_t type;
  const sD3DTLVertex* vertices;
  uint32_t vertexCount;
  const uint16_t* indices;
  uint32_t primitives;
  uint32_t binCount;            // 1: not binned, the primitives drawn in order
  int32_t binShift;             // bins of 1 << binShift rows from the scissor's top
  const std::vector<uint32_t>* bins;    // per bin: the primitives touching it, in order
};

inline uint32_t sIndex(const sDrawJob& job, uint32_t i)
{
  return job.indices ? uint32_t(job.indices[i]) : i;
}

// Primitive p's vertices (two for a line); false when an index is out of range.
inline bool sVerticesOf(const sDrawJob& job, uint32_t p, const sD3DTLVertex* v[3])
{
  uint32_t i[3];
  if (job.type == D3DPT_LINELIST) {
    i[0] = sIndex(job, 2 * p);
    i[1] = i[2] = sIndex(job, 2 * p + 1);
  } else if (job.type == D3DPT_TRIANGLESTRIP) {
    i[0] = sIndex(job, p);
    i[1] = sIndex(job, p + ((p & 1) ? 2 : 1));  // odd triangles keep the winding
    i[2] = sIndex(job, p + ((p & 1) ? 1 : 2));
  } else {
    i[0] = sIndex(job, 3 * p);
    i[1] = sIndex(job, 3 * p + 1);
    i[2] = sIndex(job, 3 * p + 2);
  }
  for (int k = 0; k < 3; k++) {
    if (i[k] >= job.vertexCount)
      return false;
    v[k] = &job.vertices[i[k]];
  }
  return true;
}

// Sets primitive p up and draws its pixels on rows top..bottom-1.
void sDrawPrimitive(const sDrawJob& job, uint32_t p, int32_t top, int32_t bottom)
{
  const sD3DTLVertex* v[3];
  if (!sVerticesOf(job, p, v))
    return;
  if (job.type == D3DPT_LINELIST) {
    sLine l;
    if (sSetupLine(*job.state, *v[0], *v[1], l) && l.y0 < bottom && l.y1 > top)
      sDrawLineRows(*job.program, l, std::max(l.y0, top), std::min(l.y1, bottom));
    return;
  }
  sTriangle t;
  if (sSetupTriangle(*job.state, job.program->planes, v, t) && t.y0 < bottom && t.y1 > top)
    job.program->rows(*job.program, t, std::max(t.y0, top), std::min(t.y1, bottom));
}

// Files the primitives under the bins of the rows their vertices span (a
// line one pixel more each way): bounds only, the setup comes later.
// Returns the area of their bounds inside the scissor.
uint64_t sBinPrimitives(const sDrawJob& job, std::vector<uint32_t>* bins)
{
  const sRasterState& st = *job.state;
  for (uint32_t b = 0; b < job.binCount; b++)
    bins[b].clear();
  uint64_t area = 0;
  int64_t margin = job.type == D3DPT_LINELIST ? 16 : 0;
  for (uint32_t p = 0; p < job.primitives; p++) {
    const sD3DTLVertex* v[3];
    int64_t x[3], y[3];
    if (!sVerticesOf(job, p, v))
      continue;
    bool ok = true;
    for (int k = 0; k < 3; k++)
      ok = ok && sSnap(v[k]->x, &x[k]) && sSnap(v[k]->y, &y[k]);
    if (!ok)
      continue;
    int64_t x0 = std::max<int64_t>((std::min({x[0], x[1], x[2]}) - margin + 15) >> 4, st.clipX0);
    int64_t x1 = std::min<int64_t>(((std::max({x[0], x[1], x[2]}) + margin) >> 4) + 1, st.clipX1);
    int64_t y0 = std::max<int64_t>((std::min({y[0], y[1], y[2]}) - margin + 15) >> 4, st.clipY0);
    int64_t y1 = std::min<int64_t>(((std::max({y[0], y[1], y[2]}) + margin) >> 4) + 1, st.clipY1);
    if (x0 >= x1 || y0 >= y1)
      continue;
    area += uint64_t(x1 - x0) * uint64_t(y1 - y0);
    uint32_t b0 = uint32_t(y0 - st.clipY0) >> job.binShift, b1 = uint32_t(y1 - 1 - st.clipY0) >> job.binShift;
    for (uint32_t b = b0; b <= b1; b++)
      bins[b].push_back(p);
  }
  return area;
}

// Asks for rows top..bottom-1 of the target and the Z buffer inside the
// scissor, a cache line at a time.
void sPrefetchRows(const sRasterState& st, int32_t top, int32_t bottom)
{
  int64_t from = int64_t(st.clipX0) * st.bytesPerPixel, to = int64_t(st.clipX1) * st.bytesPerPixel;
  for (int32_t y = top; y < bottom; y++) {
    const char* row = reinterpret_cast<const char*>(st.bits + int64_t(y) * st.pitch);
    for (int64_t x = from; x < to; x += 64)
      _mm_prefetch(row + x, _MM_HINT_T0);
    if (st.depth) {
      const float* z = st.depth + int64_t(y) * st.depthPitch;
      for (int32_t x = st.clipX0; x < st.clipX1; x += 16)
        _mm_prefetch(reinterpret_cast<const char*>(z + x), _MM_HINT_T0);
    }
  }
}

void sDrawBin(void* context, uint32_t item)
{
  const sDrawJob& job = *static_cast<const sDrawJob*>(context);
  const sRasterState& st = *job.state;
  if (job.binCount == 1) {
    for (uint32_t p = 0; p < job.primitives; p++)
      sDrawPrimitive(job, p, st.clipY0, st.clipY1);
    return;
  }
  int32_t top = st.clipY0 + int32_t(item << job.binShift);
  int32_t bottom = std::min(top + (1 << job.binShift), st.clipY1);
  if (job.type != D3DPT_LINELIST && !job.bins[item].empty())
    sPrefetchRows(st, top, bottom);
  for (uint32_t p : job.bins[item])
    sDrawPrimitive(job, p, top, bottom);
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
  sDrawJob job = {&st, &prog, type, vertices, vertexCount, indices, primitives, 1, BIN_SHIFT, nullptr};
  uint32_t threads = sRasterThreads();
  if (threads > 1) {
    // Kept between draws and never shrunk: a warm draw does not allocate.
    static thread_local std::vector<std::vector<uint32_t>> bins;
    job.binShift = primitives < FEW ? FEW_SHIFT : BIN_SHIFT;
    job.binCount = ((uint32_t(st.clipY1 - st.clipY0) - 1) >> job.binShift) + 1;
    if (bins.size() < job.binCount)
      bins.resize(job.binCount);
    job.bins = bins.data();
    if (sBinPrimitives(job, bins.data()) < PARALLEL_AREA)
      job.binCount = 1;         // not worth the threads: in order on this one
  }
  sRasterRunItems(sDrawBin, &job, job.binCount, threads);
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
