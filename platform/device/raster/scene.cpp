// Drawing a scene's primitives and fills: at once on one thread, or queued
// and drawn bin by bin on several (see raster.h).
//
// On several threads every draw is queued with a copy of its state and of
// the vertices and indices it names, and its primitives are filed under the
// bins of rows (8 or 16) their vertices reach; a fill (a clear) is filed
// under the bins of its rows. When the scene is finished (sRasterFinish:
// the end of the scene, a change of target, any other access to a
// surface's memory), the bins are drawn, several at once: a bin walks its
// command stream in order, where a draw's mark brings in that draw's state
// and the entries after it are its primitives, each set up afresh and
// drawn only on the bin's rows, and a fill's mark fills the bin's rows of
// it. Every pixel so sees the fills and primitives in submission order, a
// bin's rows are cleared just before they are drawn (still in the cache),
// and the threads are handed out and waited for once per scene rather than
// once per draw.
#include <algorithm>
#include <vector>

#include <xmmintrin.h>

#include "platform/device/raster/pipeline.h"
#include "platform/device/raster/workers.h"

namespace {

enum : uint32_t {
  DRAW_MARK = 0x80000000u,      // a command naming the draw whose primitives follow
  FILL_MARK = 0x40000000u,      // a command naming a fill
  FILL_COST_SHIFT = 2,          // a filled pixel costs a quarter of a drawn one
  PARALLEL_AREA = 16384,        // pixels (bounds) below which a scene stays on the calling thread
  BIN_SETUP_COST = 64,          // a primitive's setup in a bin, as pixels of its cost
};

bool gForceGeneral = false;

struct sDrawJob {
  const sRasterState* state;
  const sSpanProgram* program;
  uint32_t type;
  const sD3DTLVertex* vertices;
  uint32_t vertexCount;
  const uint16_t* indices;      // null: in order
  uint32_t primitives;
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

// --- The queued scene ------------------------------------------------------------------

struct sQueuedDraw {
  sRasterState state;
  sSpanProgram program;
  sDrawJob job;                 // its pointers made when the scene is drawn
  size_t vertexAt, indexAt;     // into the scene's copies
  bool indexed;
};

struct sQueuedFill {
  uint8_t* bits;
  int32_t pitch;
  uint32_t bpp;
  int32_t x0, y0, x1, y1;
  uint32_t value;
};

// Kept between scenes and never shrunk: a warm scene does not allocate.
struct sScene {
  std::vector<sQueuedDraw> draws;
  std::vector<sQueuedFill> fills;
  std::vector<sD3DTLVertex> vertices;
  std::vector<uint16_t> indices;
  std::vector<std::vector<uint32_t>> bins;     // per bin of rows from the target's top: commands
  std::vector<uint32_t> lastDraw;              // per bin: 1 + the draw its last mark names, 0 none
  std::vector<uint64_t> cost;                  // per bin: the pixels of its primitives' bounds on its rows
  std::vector<uint32_t> order;                 // the bins in use, the costliest first
  uint32_t binCount = 0;        // bins in use
  int32_t binShift = 3;         // bins of 1 << binShift rows
  uint64_t area = 0;            // the queued primitives' bounds inside their scissors
};

sScene gScene;

// Copies a draw's vertices and indices into the scene. An indexed draw keeps
// only the vertices from its lowest index to its highest, its indices moved
// down to them; an index out of range becomes one past the copy.
void sCopyDraw(sScene& sc, sQueuedDraw& q, const sD3DTLVertex* vertices, uint32_t vertexCount,
               const uint16_t* indices, uint32_t count)
{
  q.vertexAt = sc.vertices.size();
  q.indexAt = sc.indices.size();
  q.indexed = indices != nullptr;
  if (!indices) {
    sc.vertices.insert(sc.vertices.end(), vertices, vertices + vertexCount);
    q.job.vertexCount = vertexCount;
    return;
  }
  uint32_t lo = vertexCount, hi = 0;
  for (uint32_t i = 0; i < count; i++)
    if (indices[i] < vertexCount) {
      lo = std::min<uint32_t>(lo, indices[i]);
      hi = std::max<uint32_t>(hi, indices[i]);
    }
  uint32_t kept = lo <= hi ? hi - lo + 1 : 0;
  sc.vertices.insert(sc.vertices.end(), vertices + (kept ? lo : 0), vertices + (kept ? hi + 1 : 0));
  sc.indices.resize(q.indexAt + count);
  uint16_t* out = sc.indices.data() + q.indexAt;
  for (uint32_t i = 0; i < count; i++)
    out[i] = indices[i] < vertexCount ? uint16_t(indices[i] - lo) : uint16_t(kept);
  q.job.vertexCount = kept;
}

// The scene's first command chooses the bins' height; the bins reach row
// bottom - 1 and further.
void sUseBins(sScene& sc, int32_t rows, int32_t bottom)
{
  if (sc.draws.empty() && sc.fills.empty())
    sc.binShift = rows > 600 ? 4 : 3;
  uint32_t needed = uint32_t((bottom - 1) >> sc.binShift) + 1;
  if (sc.bins.size() < needed) {
    sc.bins.resize(needed);
    sc.lastDraw.resize(needed, 0);
    sc.cost.resize(needed, 0);
  }
  sc.binCount = std::max(sc.binCount, needed);
}

// Files draw d's primitives under the bins of the rows their vertices span
// (a line one pixel more each way): bounds only, the setup comes later.
void sFileDraw(sScene& sc, uint32_t d)
{
  const sDrawJob& job = sc.draws[d].job;
  const sRasterState& st = sc.draws[d].state;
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
    sc.area += uint64_t(x1 - x0) * uint64_t(y1 - y0);
    for (uint32_t b = uint32_t(y0) >> sc.binShift, last = uint32_t(y1 - 1) >> sc.binShift; b <= last; b++) {
      if (sc.lastDraw[b] != d + 1) {
        sc.bins[b].push_back(DRAW_MARK | d);
        sc.lastDraw[b] = d + 1;
      }
      sc.bins[b].push_back(p);
      int64_t rows = std::min<int64_t>(y1, int64_t(b + 1) << sc.binShift) - std::max<int64_t>(y0, int64_t(b) << sc.binShift);
      sc.cost[b] += uint64_t(x1 - x0) * uint64_t(rows) + BIN_SETUP_COST;
    }
  }
}

// Asks for rows top..bottom-1 of the target and the Z buffer inside the
// scissor, a cache line at a time.
void sPrefetchRows(const sRasterState& st, int32_t top, int32_t bottom)
{
  int64_t from = int64_t(st.clipX0) * st.bytesPerPixel, to = int64_t(st.clipX1) * st.bytesPerPixel;
  for (int32_t y = std::max(top, st.clipY0); y < std::min(bottom, st.clipY1); y++) {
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

// Draws one bin's command stream. A bin of triangles first asks for its
// rows, so that its many small triangles find them in the cache rather
// than each waiting on memory.
void sDrawBin(void* context, uint32_t item)
{
  const sScene& sc = *static_cast<const sScene*>(context);
  uint32_t bin = sc.order[item];
  const std::vector<uint32_t>& commands = sc.bins[bin];
  if (commands.empty())
    return;
  int32_t top = int32_t(bin << sc.binShift), bottom = top + (1 << sc.binShift);
  const sDrawJob* job = nullptr;
  if ((commands[0] & DRAW_MARK) && sc.draws[commands[0] & ~DRAW_MARK].job.type != D3DPT_LINELIST)
    sPrefetchRows(sc.draws[commands[0] & ~DRAW_MARK].state, top, bottom);
  for (uint32_t c : commands) {
    if (c & DRAW_MARK) {
      job = &sc.draws[c & ~DRAW_MARK].job;
    } else if (c & FILL_MARK) {
      const sQueuedFill& f = sc.fills[c & ~FILL_MARK];
      sRasterFillRect(f.bits, f.pitch, f.bpp, f.x0, std::max(f.y0, top), f.x1, std::min(f.y1, bottom), f.value);
    } else {
      sDrawPrimitive(*job, c, top, bottom);
    }
  }
}

// The draws' pointers into the scene's copies, once nothing more is added.
void sLinkDraws(sScene& sc)
{
  for (sQueuedDraw& q : sc.draws) {
    q.program.state = &q.state;
    q.job.state = &q.state;
    q.job.program = &q.program;
    q.job.vertices = sc.vertices.data() + q.vertexAt;
    q.job.indices = q.indexed ? sc.indices.data() + q.indexAt : nullptr;
  }
}

void sClearScene(sScene& sc)
{
  for (uint32_t b = 0; b < sc.binCount; b++) {
    sc.bins[b].clear();
    sc.lastDraw[b] = 0;
    sc.cost[b] = 0;
  }
  sc.draws.clear();
  sc.fills.clear();
  sc.vertices.clear();
  sc.indices.clear();
  sc.binCount = 0;
  sc.area = 0;
}

uint32_t sPrimitiveCount(uint32_t type, uint32_t count)
{
  return type == D3DPT_LINELIST ? count / 2 : type == D3DPT_TRIANGLESTRIP ? (count >= 3 ? count - 2 : 0) : count / 3;
}

} // namespace

void sRasterDraw(const sRasterState& st, uint32_t type, const sD3DTLVertex* vertices, uint32_t vertexCount,
                 const uint16_t* indices, uint32_t count)
{
  uint32_t primitives = sPrimitiveCount(type, count);
  if (st.clipX0 >= st.clipX1 || st.clipY0 >= st.clipY1 || primitives == 0)
    return;
  if (sRasterThreads() <= 1 || primitives >= FILL_MARK) {
    sRasterFinish();            // (a draw too large for the bins' commands keeps its place)
    sSpanProgram prog;
    sMakeSpanProgram(st, gForceGeneral, prog);
    sDrawJob job = {&st, &prog, type, vertices, vertexCount, indices, primitives};
    for (uint32_t p = 0; p < primitives; p++)
      sDrawPrimitive(job, p, st.clipY0, st.clipY1);
    return;
  }
  sScene& sc = gScene;
  sUseBins(sc, st.clipY1 - st.clipY0, st.clipY1);
  sc.draws.emplace_back();
  sQueuedDraw& q = sc.draws.back();
  q.state = st;
  sMakeSpanProgram(q.state, gForceGeneral, q.program);
  q.job = {&q.state, &q.program, type, nullptr, 0, nullptr, primitives};
  sCopyDraw(sc, q, vertices, vertexCount, indices, count);
  // Filing reads the copies (their pointers for now; made again when drawn).
  q.job.vertices = sc.vertices.data() + q.vertexAt;
  q.job.indices = q.indexed ? sc.indices.data() + q.indexAt : nullptr;
  sFileDraw(sc, uint32_t(sc.draws.size() - 1));
}

void sRasterFill(uint8_t* bits, int32_t pitch, uint32_t bpp, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                 uint32_t value)
{
  if (x0 >= x1 || y0 >= y1)
    return;
  if (sRasterThreads() <= 1) {
    sRasterFillRect(bits, pitch, bpp, x0, y0, x1, y1, value);
    return;
  }
  sScene& sc = gScene;
  sUseBins(sc, y1 - y0, y1);
  uint32_t f = uint32_t(sc.fills.size());
  sc.fills.push_back({bits, pitch, bpp, x0, y0, x1, y1, value});
  sc.area += uint64_t(x1 - x0) * uint64_t(y1 - y0);
  for (uint32_t b = uint32_t(y0) >> sc.binShift, last = uint32_t(y1 - 1) >> sc.binShift; b <= last; b++) {
    sc.bins[b].push_back(FILL_MARK | f);
    int64_t rows = std::min<int64_t>(y1, int64_t(b + 1) << sc.binShift) - std::max<int64_t>(y0, int64_t(b) << sc.binShift);
    sc.cost[b] += (uint64_t(x1 - x0) * uint64_t(rows)) >> FILL_COST_SHIFT;
  }
}

void sRasterFinish()
{
  sScene& sc = gScene;
  if (sc.draws.empty() && sc.fills.empty())
    return;
  sLinkDraws(sc);
  // The costliest bins first, so that no thread is left with a long one
  // at the end while the others wait.
  sc.order.resize(sc.binCount);
  for (uint32_t b = 0; b < sc.binCount; b++)
    sc.order[b] = b;
  std::stable_sort(sc.order.begin(), sc.order.end(), [&](uint32_t a, uint32_t b) { return sc.cost[a] > sc.cost[b]; });
  uint32_t threads = sc.area < PARALLEL_AREA ? 1 : sRasterThreads();
  sRasterRunItems(sDrawBin, &sc, sc.binCount, threads);
  sClearScene(sc);
}

void sRasterForceGeneral(bool on)
{
  sRasterFinish();
  gForceGeneral = on;
}
