// Drawing a scene's primitives and fills: at once on one thread, or queued
// and drawn bin by bin on several (see raster.h).
//
// On several threads every draw is queued with a copy of its state and of
// the vertices and indices it names, and a fill (a clear) with its
// rectangle; queuing does nothing per primitive. When the scene is
// finished (sRasterFinish: the end of the scene, a change of target, any
// other access to a surface's memory), it is drawn in two passes, shared
// out among the threads in one hand-out (a small scene sets itself up on
// the calling thread first):
// - the scene's primitives and fills, taken in submission order, are cut
//   into chunks; a chunk sets its primitives up and files each under the
//   bins of rows (8 or 16) its exact rows reach, in a command stream per
//   bin of its own. A primitive that reaches more than one bin is set up
//   once, there, and kept in the chunk's arrays; one that stays inside a
//   single bin is only bounded there and set up by that bin (cheaper than
//   writing and reading back its setup); a culled or empty one is filed
//   nowhere;
// - the bins are drawn, several at once: a bin walks the chunks' streams
//   for it in chunk order, where a draw's mark brings in that draw's state
//   and the entries after it are its primitives, drawn only on the bin's
//   rows, and a fill's mark fills the bin's rows of it.
// Every pixel so sees the fills and primitives in submission order, a
// bin's rows are cleared just before they are drawn (still in the cache),
// and the threads are handed out and waited for once per scene rather
// than once per draw. The chunks' arrays are kept between scenes.
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include <xmmintrin.h>

#include "platform/device/raster/pipeline.h"
#include "platform/device/raster/workers.h"

namespace {

enum : uint32_t {
  DRAW_MARK = 0x80000000u,      // an entry naming the draw whose primitives follow
  FILL_MARK = 0x40000000u,      // an entry naming a fill
  READY_TRIANGLE = 0x20000000u, // a triangle set up already: its place in the chunk's triangles
  READY_LINE = 0x10000000u,     // a line set up already: its place in the chunk's lines
  ENTRY_INDEX = 0x0FFFFFFFu,    // below the marks: a primitive of the draw, set up by the bin
  MAX_ITEMS = 0x10000000u,      // a scene's primitives and fills stay below (more finish the scene first)
  FILL_COST_SHIFT = 2,          // a filled pixel costs a quarter of a drawn one
  PARALLEL_AREA = 16384,        // pixels (bounds) below which a scene's bins stay on the calling thread
  CHUNK_ITEMS = 128,            // a chunk's primitives and fills at least (but for the last)
  CHUNKS_PER_THREAD = 4,        // at most, so that a slow thread holds little of the setup
  BIN_SETUP_COST = 64,          // a primitive's setup or start in a bin, as pixels of its cost
  PREPARE_BINS = 2,             // a triangle reaching this many bins or more is set up in its chunk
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

// The pixel bounds of vertices' snapped positions inside the scissor,
// widened by margin (1/16 pixel) each way; false when a position does not
// snap or the bounds are empty.
struct sBounds {
  int32_t x0, y0, x1, y1;
};

inline bool sBoundsOf(const sRasterState& st, const int64_t* x, const int64_t* y, int64_t margin, sBounds& b)
{
  int64_t x0 = std::max<int64_t>((std::min({x[0], x[1], x[2]}) - margin + 15) >> 4, st.clipX0);
  int64_t x1 = std::min<int64_t>(((std::max({x[0], x[1], x[2]}) + margin) >> 4) + 1, st.clipX1);
  int64_t y0 = std::max<int64_t>((std::min({y[0], y[1], y[2]}) - margin + 15) >> 4, st.clipY0);
  int64_t y1 = std::min<int64_t>(((std::max({y[0], y[1], y[2]}) + margin) >> 4) + 1, st.clipY1);
  if (x0 >= x1 || y0 >= y1)
    return false;
  b = {int32_t(x0), int32_t(y0), int32_t(x1), int32_t(y1)};
  return true;
}

inline bool sSnapAll(const sD3DTLVertex* const v[3], int64_t* x, int64_t* y)
{
  bool ok = true;
  for (int k = 0; k < 3; k++)
    ok = ok && sSnap(v[k]->x, &x[k]) && sSnap(v[k]->y, &y[k]);
  return ok;
}

// --- The queued scene ------------------------------------------------------------------

struct sQueuedDraw {
  sRasterState state;
  sSpanProgram program;
  sDrawJob job;                 // its pointers made when the scene is drawn
  size_t vertexAt, indexAt;     // into the scene's copies
  bool indexed;
  uint32_t first;               // its first primitive's place among the scene's items
};

struct sQueuedFill {
  uint8_t* bits;
  int32_t pitch;
  uint32_t bpp;
  int32_t x0, y0, x1, y1;
  uint32_t value;
};

// The scene in submission order: a draw (its primitives) or a fill (one item).
struct sCommand {
  uint32_t first;               // its first item
  uint32_t what;                // a draw's number, or FILL_MARK | a fill's
};

// A run of the scene's items, set up and filed by one thread. Kept between
// scenes and never shrunk, as is everything in the scene.
struct sChunk {
  uint32_t first = 0, end = 0;                  // its items
  std::vector<std::vector<uint32_t>> bins;      // per bin of rows: entries
  std::vector<uint32_t> lastDraw;               // per bin: 1 + the draw its last mark names, 0 none
  std::vector<uint64_t> cost;                   // per bin: the pixels of its primitives' bounds on its rows
  std::vector<sTriangle> triangles;             // set up here, the first triangleCount in use
  std::vector<sLine> lines;                     // set up here, the first lineCount in use
  uint32_t triangleCount = 0, lineCount = 0;
  uint64_t area = 0;                            // its primitives' and fills' bounds
};

struct sScene {
  std::vector<sQueuedDraw> draws;
  std::vector<sQueuedFill> fills;
  std::vector<sCommand> commands;
  std::vector<sD3DTLVertex> vertices;
  std::vector<uint16_t> indices;
  std::vector<sChunk> chunks;
  std::vector<uint64_t> cost;                  // per bin: the chunks' costs
  std::vector<uint32_t> order;                 // the bins in use, the costliest first
  uint32_t items = 0;           // primitives and fills queued
  uint32_t chunkCount = 0;      // chunks in use
  uint32_t binCount = 0;        // bins in use
  int32_t binShift = 3;         // bins of 1 << binShift rows
  uint64_t area = 0;            // the chunks' areas, once they are set up
  std::atomic<uint32_t> chunksDone{0};
  std::atomic<bool> ordered{false};           // every chunk set up and the bins' order made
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
  if (sc.commands.empty())
    sc.binShift = rows > 600 ? 4 : 3;
  uint32_t needed = uint32_t((bottom - 1) >> sc.binShift) + 1;
  sc.binCount = std::max(sc.binCount, needed);
}

// --- Setting up and filing a chunk -------------------------------------------------

// Files an entry of draw d (or a fill's mark, d unused) under the bins of
// rows y0..y1-1, each bin's cost growing by its rows times width.
inline void sFile(sChunk& ch, int32_t shift, uint32_t d, uint32_t entry, int32_t y0, int32_t y1, int64_t width,
                  uint64_t extra, int costShift)
{
  for (uint32_t b = uint32_t(y0) >> shift, last = uint32_t(y1 - 1) >> shift; b <= last; b++) {
    if (!(entry & FILL_MARK) && ch.lastDraw[b] != d + 1) {
      ch.bins[b].push_back(DRAW_MARK | d);
      ch.lastDraw[b] = d + 1;
    }
    ch.bins[b].push_back(entry);
    int64_t rows = std::min<int64_t>(y1, int64_t(b + 1) << shift) - std::max<int64_t>(y0, int64_t(b) << shift);
    ch.cost[b] += ((uint64_t(width) * uint64_t(rows)) >> costShift) + extra;
  }
}

template <typename T>
inline T& sSlot(std::vector<T>& v, uint32_t n)
{
  if (n == v.size())
    v.resize(v.size() * 2 + 64);
  return v[n];
}

// Sets primitives p..end-1 of draw d up and files them.
void sSetUpPrimitives(const sScene& sc, sChunk& ch, uint32_t d, uint32_t p, uint32_t end)
{
  const sQueuedDraw& q = sc.draws[d];
  const sDrawJob& job = q.job;
  const sRasterState& st = q.state;
  int32_t shift = sc.binShift;
  for (; p < end; p++) {
    const sD3DTLVertex* v[3];
    int64_t x[3], y[3];
    sBounds b;
    if (!sVerticesOf(job, p, v) || !sSnapAll(v, x, y))
      continue;
    if (job.type == D3DPT_LINELIST) {
      // Filed under the rows both its setup and its ends (a pixel more
      // each way) reach.
      if (!sBoundsOf(st, x, y, 16, b))
        continue;
      sLine& l = sSlot(ch.lines, ch.lineCount);
      if (!sSetupLine(st, *v[0], *v[1], l))
        continue;
      int32_t y0 = std::max(b.y0, l.y0), y1 = std::min(b.y1, l.y1);
      if (y0 >= y1)
        continue;
      ch.area += uint64_t(b.x1 - b.x0) * uint64_t(y1 - y0);
      sFile(ch, shift, d, READY_LINE | ch.lineCount++, y0, y1, b.x1 - b.x0, BIN_SETUP_COST, 0);
      continue;
    }
    // The bounds and the winding as the setup judges them.
    int64_t area = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
    if (area == 0 || (st.cullMode == D3DCULL_CCW && area < 0) || (st.cullMode == D3DCULL_CW && area > 0) ||
        !sBoundsOf(st, x, y, 0, b))
      continue;
    ch.area += uint64_t(b.x1 - b.x0) * uint64_t(b.y1 - b.y0);
    if (((b.y1 - 1) >> shift) - (b.y0 >> shift) + 1 < int32_t(PREPARE_BINS)) {
      sFile(ch, shift, d, p, b.y0, b.y1, b.x1 - b.x0, BIN_SETUP_COST, 0);
      continue;
    }
    sTriangle& t = sSlot(ch.triangles, ch.triangleCount);
    if (!sSetupTriangle(st, q.program.planes, v, t))
      continue;
    sFile(ch, shift, d, READY_TRIANGLE | ch.triangleCount++, t.y0, t.y1, t.x1 - t.x0, BIN_SETUP_COST / 2, 0);
  }
}

void sSetUpChunk(void* context, uint32_t k)
{
  sScene& sc = *static_cast<sScene*>(context);
  sChunk& ch = sc.chunks[k];
  // The command holding the chunk's first item.
  size_t c = size_t(std::upper_bound(sc.commands.begin(), sc.commands.end(), ch.first,
                                     [](uint32_t i, const sCommand& cmd) { return i < cmd.first; }) -
                    sc.commands.begin()) - 1;
  for (uint32_t item = ch.first; item < ch.end; c++) {
    const sCommand& cmd = sc.commands[c];
    if (cmd.what & FILL_MARK) {
      const sQueuedFill& f = sc.fills[cmd.what & ~FILL_MARK];
      ch.area += uint64_t(f.x1 - f.x0) * uint64_t(f.y1 - f.y0);
      sFile(ch, sc.binShift, 0, cmd.what, f.y0, f.y1, f.x1 - f.x0, 0, FILL_COST_SHIFT);
      item++;
      continue;
    }
    const sQueuedDraw& q = sc.draws[cmd.what];
    uint32_t end = std::min(q.job.primitives, ch.end - cmd.first);
    sSetUpPrimitives(sc, ch, cmd.what, item - cmd.first, end);
    item = cmd.first + end;
  }
}

// --- Drawing a bin -------------------------------------------------------------------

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

// Draws one bin: the chunks' entries for it in order. A bin of triangles
// first asks for its rows, so that its many small triangles find them in
// the cache rather than each waiting on memory.
void sDrawBin(void* context, uint32_t item)
{
  const sScene& sc = *static_cast<const sScene*>(context);
  uint32_t bin = sc.order[item];
  int32_t top = int32_t(bin << sc.binShift), bottom = top + (1 << sc.binShift);
  const sDrawJob* job = nullptr;
  bool first = true;
  for (uint32_t k = 0; k < sc.chunkCount; k++) {
    const sChunk& ch = sc.chunks[k];
    const std::vector<uint32_t>& entries = ch.bins[bin];
    if (entries.empty())
      continue;
    if (first && (entries[0] & DRAW_MARK) && sc.draws[entries[0] & ~DRAW_MARK].job.type != D3DPT_LINELIST)
      sPrefetchRows(sc.draws[entries[0] & ~DRAW_MARK].state, top, bottom);
    first = false;
    for (uint32_t e : entries) {
      if (e & DRAW_MARK) {
        job = &sc.draws[e & ~DRAW_MARK].job;
      } else if (e & FILL_MARK) {
        const sQueuedFill& f = sc.fills[e & ~FILL_MARK];
        sRasterFillRect(f.bits, f.pitch, f.bpp, f.x0, std::max(f.y0, top), f.x1, std::min(f.y1, bottom), f.value);
      } else if (e & READY_TRIANGLE) {
        const sTriangle& t = ch.triangles[e & ENTRY_INDEX];
        job->program->rows(*job->program, t, std::max(t.y0, top), std::min(t.y1, bottom));
      } else if (e & READY_LINE) {
        const sLine& l = ch.lines[e & ENTRY_INDEX];
        sDrawLineRows(*job->program, l, std::max(l.y0, top), std::min(l.y1, bottom));
      } else {
        sDrawPrimitive(*job, e, top, bottom);
      }
    }
  }
}

// --- Finishing -------------------------------------------------------------------------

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

// Cuts the scene's items into chunks of CHUNK_ITEMS or more, at most
// CHUNKS_PER_THREAD per thread, each with room for every bin.
void sMakeChunks(sScene& sc, uint32_t threads)
{
  uint32_t count = std::max<uint32_t>(1, std::min<uint32_t>(sc.items / CHUNK_ITEMS, threads * CHUNKS_PER_THREAD));
  if (sc.chunks.size() < count)
    sc.chunks.resize(count);
  sc.chunkCount = count;
  for (uint32_t k = 0; k < count; k++) {
    sChunk& ch = sc.chunks[k];
    ch.first = uint32_t(uint64_t(sc.items) * k / count);
    ch.end = uint32_t(uint64_t(sc.items) * (k + 1) / count);
    if (ch.bins.size() < sc.binCount) {
      ch.bins.resize(sc.binCount);
      ch.lastDraw.resize(sc.binCount, 0);
      ch.cost.resize(sc.binCount, 0);
    }
  }
  if (sc.cost.size() < sc.binCount)
    sc.cost.resize(sc.binCount);
}

// The bins' costs and areas summed over the chunks, and the costliest bins
// first, so that no thread is left with a long one at the end while the
// others wait.
void sOrderBins(sScene& sc)
{
  sc.area = 0;
  for (uint32_t b = 0; b < sc.binCount; b++)
    sc.cost[b] = 0;
  for (uint32_t k = 0; k < sc.chunkCount; k++) {
    const sChunk& ch = sc.chunks[k];
    sc.area += ch.area;
    for (uint32_t b = 0; b < sc.binCount; b++)
      sc.cost[b] += ch.cost[b];
  }
  sc.order.resize(sc.binCount);
  for (uint32_t b = 0; b < sc.binCount; b++)
    sc.order[b] = b;
  std::stable_sort(sc.order.begin(), sc.order.end(), [&](uint32_t a, uint32_t b) { return sc.cost[a] > sc.cost[b]; });
}

// One hand-out for both passes: items below chunkCount set a chunk up (the
// last to finish orders the bins), the others draw a bin once every chunk
// is set up. The chunks are taken first, so a thread waits here at most
// while the chunks still being set up finish.
void sSetUpOrDraw(void* context, uint32_t item)
{
  sScene& sc = *static_cast<sScene*>(context);
  if (item < sc.chunkCount) {
    sSetUpChunk(context, item);
    if (sc.chunksDone.fetch_add(1, std::memory_order_acq_rel) + 1 == sc.chunkCount) {
      sOrderBins(sc);
      sc.ordered.store(true, std::memory_order_release);
    }
    return;
  }
  for (uint32_t i = 0; !sc.ordered.load(std::memory_order_acquire); i++) {
    if ((i & 1023) == 1023)
      std::this_thread::yield();        // the thread setting a chunk up may be waiting for a processor
    _mm_pause();
  }
  sDrawBin(context, item - sc.chunkCount);
}

void sClearScene(sScene& sc)
{
  for (uint32_t k = 0; k < sc.chunkCount; k++) {
    sChunk& ch = sc.chunks[k];
    for (uint32_t b = 0; b < sc.binCount; b++) {
      ch.bins[b].clear();
      ch.lastDraw[b] = 0;
      ch.cost[b] = 0;
    }
    ch.triangleCount = ch.lineCount = 0;
    ch.area = 0;
  }
  sc.draws.clear();
  sc.fills.clear();
  sc.commands.clear();
  sc.vertices.clear();
  sc.indices.clear();
  sc.items = 0;
  sc.chunkCount = 0;
  sc.binCount = 0;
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
  if (sRasterThreads() <= 1 || primitives >= MAX_ITEMS) {
    sRasterFinish();            // (a draw too large for the bins' entries keeps its place)
    sSpanProgram prog;
    sMakeSpanProgram(st, gForceGeneral, prog);
    sDrawJob job = {&st, &prog, type, vertices, vertexCount, indices, primitives};
    for (uint32_t p = 0; p < primitives; p++)
      sDrawPrimitive(job, p, st.clipY0, st.clipY1);
    return;
  }
  sScene& sc = gScene;
  if (sc.items + primitives >= MAX_ITEMS)
    sRasterFinish();
  sUseBins(sc, st.clipY1 - st.clipY0, st.clipY1);
  sc.commands.push_back({sc.items, uint32_t(sc.draws.size())});
  sc.draws.emplace_back();
  sQueuedDraw& q = sc.draws.back();
  q.state = st;
  sMakeSpanProgram(q.state, gForceGeneral, q.program);
  q.job = {&q.state, &q.program, type, nullptr, 0, nullptr, primitives};
  q.first = sc.items;
  sCopyDraw(sc, q, vertices, vertexCount, indices, count);
  sc.items += primitives;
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
  if (sc.items + 1 >= MAX_ITEMS)
    sRasterFinish();
  sUseBins(sc, y1 - y0, y1);
  sc.commands.push_back({sc.items, FILL_MARK | uint32_t(sc.fills.size())});
  sc.fills.push_back({bits, pitch, bpp, x0, y0, x1, y1, value});
  sc.items++;
}

void sRasterFinish()
{
  sScene& sc = gScene;
  if (sc.commands.empty())
    return;
  sLinkDraws(sc);
  uint32_t threads = sRasterThreads();
  sMakeChunks(sc, threads);
  if (sc.chunkCount == 1) {
    // A small scene is set up here; its area then says whether its bins
    // are worth the threads.
    sSetUpChunk(&sc, 0);
    sOrderBins(sc);
    sRasterRunItems(sDrawBin, &sc, sc.binCount, sc.area < PARALLEL_AREA ? 1 : threads);
  } else {
    sc.chunksDone.store(0, std::memory_order_relaxed);
    sc.ordered.store(false, std::memory_order_relaxed);
    sRasterRunItems(sSetUpOrDraw, &sc, sc.chunkCount + sc.binCount, threads);
  }
  sClearScene(sc);
}

void sRasterForceGeneral(bool on)
{
  sRasterFinish();
  gForceGeneral = on;
}
