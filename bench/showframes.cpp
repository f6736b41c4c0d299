// The show's own frames through the 3D device alone: the middle frame of
// every storyboard segment, drawn again and again from the same start.
//
// A child process (bench/showrun.h: one start-up of the show) plays the show
// headless to each segment's middle frame and captures that frame's device
// work with the device's call recorder: the device's state at the frame's
// start, the bytes of every surface the frame names as they stood at its
// start (taken at the end of the frame before), every call, and the picture
// the show presented. The benchmark makes the same surfaces on a device of
// its own and times the frame's calls from its first to its last, the
// frame's end being the target locked for reading; every round starts from
// the captured start (render targets and their Z buffers put back, the
// state set again; not timed). After the rounds the picture drawn must be
// the picture the show presented, or the case fails; the show drew it on
// another thread count (8 where the case draws on 1, else 1).
//
// Cases: seg 1-14 at 640 x 480 on 1 thread and at 1920 x 1080 full screen on
// 8 (PLATFORM_THREADS, when set, overrides both). Counters: "draws" and
// "prims" of the frame, "late" (surfaces first named by the frame itself,
// taken at its end: a texture written within the frame would then differ)
// and "goal_share", the frame's time as a share of the whole show's median
// goal (2.5 ms at 640 x 480, 8 ms at 1920 x 1080).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/display.h"
#include "base/shell.h"
#include "platform/device/d3d.h"
#include "platform/device/testcard.h"
#include "platform/display/ddraw.h"
#include "platform/system/shell.h"
#include "scene/director.h"
#include "show/hooks.h"
#include "showrun.h"

namespace {

using namespace showrun;

// --- The captured frame ---------------------------------------------------------

// A surface as it stood at the frame's start. id: its address in the show.
struct sShot {
  uint64_t id = 0, zId = 0;     // zId: the attached Z buffer's id, 0 = none
  uint32_t width = 0, height = 0, caps = 0;
  sDDPixelFormat format = {};
  uint32_t hasKey = 0, late = 0;
  sDDColorKey key = {};
  std::vector<std::vector<uint8_t>> levels;   // rows packed tightly
};

struct sCall {
  uint32_t kind = 0, stage = 0, a = 0, b = 0, c = 0, d = 0;
  float z = 0;
  uint64_t surface = 0;
  std::vector<uint16_t> indices;
  std::vector<sD3DTLVertex> vertices;
};

struct sCapture {
  uint32_t segment = 0, present = 0;
  uint32_t render[D3D_RENDERSTATE_COUNT] = {};
  uint8_t renderKnown[D3D_RENDERSTATE_COUNT] = {};
  uint32_t stage[D3D_MAX_STAGES][D3D_STAGESTATE_COUNT] = {};
  uint8_t stageKnown[D3D_MAX_STAGES][D3D_STAGESTATE_COUNT] = {};
  uint64_t texture[D3D_MAX_STAGES] = {};
  sD3DViewport viewport = {};
  uint64_t target = 0;
  std::vector<sShot> surfaces;
  std::vector<sCall> calls;
  uint32_t shownWidth = 0, shownHeight = 0;
  std::vector<uint32_t> shown;  // the presented picture, 0x00RRGGBB
};

// Plain binary, for a child and its parent on one machine.
struct sWriter {
  FILE* f;
  template <class T> void Put(const T& v) { std::fwrite(&v, sizeof v, 1, f); }
  template <class T> void Put(const std::vector<T>& v)
  {
    Put(uint64_t(v.size()));
    if (!v.empty())
      std::fwrite(v.data(), sizeof(T), v.size(), f);
  }
};

struct sReader {
  FILE* f;
  bool ok = true;
  template <class T> void Get(T& v) { ok = ok && std::fread(&v, sizeof v, 1, f) == 1; }
  template <class T> void Get(std::vector<T>& v)
  {
    uint64_t n = 0;
    Get(n);
    ok = ok && n < (uint64_t(1) << 32);
    v.resize(ok ? n : 0);
    ok = ok && (n == 0 || std::fread(v.data(), sizeof(T), n, f) == n);
  }
};

// The fields of each record in one order, for writing and reading alike.
template <class Op> void ShotFields(sShot& s, Op op)
{
  op(s.id), op(s.zId), op(s.width), op(s.height), op(s.caps), op(s.format), op(s.hasKey), op(s.late), op(s.key);
}

template <class Op> void CallFields(sCall& c, Op op)
{
  op(c.kind), op(c.stage), op(c.a), op(c.b), op(c.c), op(c.d), op(c.z), op(c.surface), op(c.indices),
      op(c.vertices);
}

template <class Op> void CaptureFields(sCapture& r, Op op)
{
  op(r.segment), op(r.present), op(r.render), op(r.renderKnown), op(r.stage), op(r.stageKnown), op(r.texture);
  op(r.viewport), op(r.target), op(r.shownWidth), op(r.shownHeight), op(r.shown);
}

bool WriteCapture(const std::string& path, sCapture& r)
{
  sWriter w{std::fopen(path.c_str(), "wb")};
  if (!w.f)
    return false;
  auto put = [&](auto& v) { w.Put(v); };
  CaptureFields(r, put);
  w.Put(uint64_t(r.surfaces.size()));
  for (sShot& s : r.surfaces) {
    ShotFields(s, put);
    w.Put(uint64_t(s.levels.size()));
    for (auto& l : s.levels)
      w.Put(l);
  }
  w.Put(uint64_t(r.calls.size()));
  for (sCall& c : r.calls)
    CallFields(c, put);
  return std::fclose(w.f) == 0;
}

bool ReadCapture(const std::string& path, sCapture& r)
{
  sReader rd{std::fopen(path.c_str(), "rb")};
  if (!rd.f)
    return false;
  auto get = [&](auto& v) { rd.Get(v); };
  CaptureFields(r, get);
  uint64_t n = 0;
  rd.Get(n);
  for (uint64_t i = 0; rd.ok && i < n; i++) {
    sShot s;
    ShotFields(s, get);
    uint64_t levels = 0;
    rd.Get(levels);
    rd.ok = rd.ok && levels <= 16;
    s.levels.resize(rd.ok ? levels : 0);
    for (auto& l : s.levels)
      rd.Get(l);
    r.surfaces.push_back(std::move(s));
  }
  n = 0;
  rd.Get(n);
  for (uint64_t i = 0; rd.ok && i < n; i++) {
    sCall c;
    CallFields(c, get);
    r.calls.push_back(std::move(c));
  }
  std::fclose(rd.f);
  return rd.ok;
}

uint64_t Id(const sDDSurface* s)
{
  return uint64_t(uintptr_t(s));
}

// --- The child: play the show and capture --------------------------------------

sShot Shoot(const sDDSurface* s)
{
  sShot shot;
  shot.id = Id(s);
  shot.zId = Id(s->ZBuffer());
  shot.width = s->Width();
  shot.height = s->Height();
  shot.caps = s->Caps();
  shot.format = s->Format();
  shot.hasKey = s->HasColorKey();
  shot.key = s->ColorKey();
  for (const sDDSurface* l = s; l; l = l->NextLevel()) {
    size_t row = size_t(l->Width()) * l->BytesPerPixel();
    std::vector<uint8_t> bytes(row * l->Height());
    for (uint32_t y = 0; y < l->Height(); y++)
      std::memcpy(bytes.data() + y * row, l->Bits() + size_t(y) * size_t(l->Pitch()), row);
    shot.levels.push_back(std::move(bytes));
  }
  return shot;
}

// The surfaces the device holds now and those the recorded calls name, with
// the Z buffers of the render targets.
std::set<const sDDSurface*> Named(sD3DDevice* dev)
{
  std::set<const sDDSurface*> named;
  sDDSurface* s = nullptr;
  if (dev->GetRenderTarget(&s) == D3D_OK && s) {
    named.insert(s);
    s->Release();
  }
  for (uint32_t st = 0; st < D3D_MAX_STAGES; st++) {
    s = nullptr;
    if (dev->GetTexture(st, &s) == D3D_OK && s) {
      named.insert(s);
      s->Release();
    }
  }
  for (const sD3DCall& c : sD3DRecorded())
    if (c.surface && (c.kind == D3DCALL_TEXTURE || c.kind == D3DCALL_RENDERTARGET || c.kind == D3DCALL_LOAD))
      named.insert(c.surface);
  std::set<const sDDSurface*> withZ = named;
  for (const sDDSurface* n : named)
    if (n->ZBuffer())
      withZ.insert(n->ZBuffer());
  return withZ;
}

void TakeState(sD3DDevice* dev, sCapture& r)
{
  for (uint32_t i = 0; i < D3D_RENDERSTATE_COUNT; i++)
    r.renderKnown[i] = dev->GetRenderState(i, &r.render[i]) == D3D_OK;
  for (uint32_t st = 0; st < D3D_MAX_STAGES; st++) {
    for (uint32_t i = 0; i < D3D_STAGESTATE_COUNT; i++)
      r.stageKnown[st][i] = dev->GetTextureStageState(st, i, &r.stage[st][i]) == D3D_OK;
    sDDSurface* t = nullptr;
    dev->GetTexture(st, &t);
    r.texture[st] = Id(t);
    if (t)
      t->Release();
  }
  dev->GetViewport(&r.viewport);
  sDDSurface* target = nullptr;
  dev->GetRenderTarget(&target);
  r.target = Id(target);
  if (target)
    target->Release();
}

void TakeCalls(sCapture& r)
{
  for (const sD3DCall& c : sD3DRecorded()) {
    sCall k;
    k.kind = c.kind, k.stage = c.stage, k.a = c.a, k.b = c.b, k.c = c.c, k.d = c.d, k.z = c.z;
    k.surface = Id(c.surface);
    k.indices = c.indices;
    k.vertices = c.vertices;
    r.calls.push_back(std::move(k));
  }
}

// Plays until present `present` is about to be drawn: true while the show runs.
bool PlayTo(uint32_t present)
{
  while (sDDPresents() + 1 < present)
    if (!sLoopTurn())
      return false;
  return true;
}

// Runs the loop until the next present.
bool PlayOne()
{
  uint32_t n = sDDPresents();
  while (sDDPresents() == n)
    if (!sLoopTurn())
      return false;
  return true;
}

// bench_showframes --capture WIDTH HEIGHT OUTDIR: OUTDIR/segNN.cap for each
// segment. The frame of present p starts at song time (p - 1) * 40 ms.
int CaptureChild(int width, int height, const char* out)
{
  const std::string outDir = out;
  std::string line = CommandLine(width, height);
  if (!sStartUp(sWinGetModuleHandle(), line.c_str()))
    return 1;
  for (int n = 1; n <= SONG_SEGMENTS; n++) {
    sCapture r;
    r.segment = uint32_t(n);
    r.present = uint32_t(SegmentMiddleMs(n) / kStepMs) + 1;
    // The frame before: what it names is what the frame will likely name.
    sD3DRecord(false);
    if (!PlayTo(r.present - 1))
      return 1;
    sD3DRecord(true);
    if (!PlayOne())
      return 1;
    sD3DDevice* dev = gDisplay.device;
    std::map<uint64_t, sShot> start;
    for (const sDDSurface* s : Named(dev))
      start[Id(s)] = Shoot(s);
    TakeState(dev, r);
    int songMs = gDirector->GetTime();
    sD3DRecord(true);
    if (!PlayOne())
      return 1;
    if (songMs != int(r.present - 1) * kStepMs) {
      std::fprintf(stderr, "capture: the show is not playing: song at %d ms before frame %u\n", songMs, r.present);
      return 1;
    }
    TakeCalls(r);
    for (const sDDSurface* s : Named(dev)) {
      auto it = start.find(Id(s));
      r.surfaces.push_back(it != start.end() ? it->second : Shoot(s));
      r.surfaces.back().late = it == start.end();
    }
    const uint32_t* shown = sDDPresentedFrame(&r.shownWidth, &r.shownHeight);
    r.shown.assign(shown, shown + size_t(r.shownWidth) * r.shownHeight);
    char name[32];
    std::snprintf(name, sizeof name, "/seg%02d.cap", n);
    if (!WriteCapture(outDir + name, r))
      return 1;
  }
  sD3DRecord(false);
  return 0;
}

// --- The parent: draw a captured frame ---------------------------------------------

// One captured frame on a device of its own.
struct sRig {
  const sCapture& cap;
  sD3D* d3d = nullptr;
  sD3DDevice* dev = nullptr;
  std::map<uint64_t, sDDSurface*> surfaces;
  std::vector<const sShot*> restored;   // render targets and their Z buffers: put back every round
  std::string error;

  sRig(const sCapture& capture, uint32_t threads) : cap(capture)
  {
    sD3DTestReset();
    sD3DTest().threads = threads;
    sDDTestSetVideoMemoryKB(1024 * 1024);
    d3d = sD3D::Create(0);
    for (const sShot& s : cap.surfaces)
      Make(s);
    for (const sShot& s : cap.surfaces)
      if (s.zId && surfaces.count(s.zId))
        surfaces[s.id]->AddAttachedSurface(surfaces[s.zId]);
    std::set<uint64_t> targets = {cap.target};
    for (const sCall& c : cap.calls)
      if (c.kind == D3DCALL_RENDERTARGET)
        targets.insert(c.surface);
    for (const sShot& s : cap.surfaces)
      if (targets.count(s.id) || (s.caps & DDSCAPS_ZBUFFER))
        restored.push_back(&s);
    if (!surfaces.count(cap.target) || d3d->CreateDevice(SD3D_HAL_DEVICE_GUID, surfaces[cap.target], &dev) != D3D_OK)
      error = "the captured frame's target cannot be made";
  }
  ~sRig()
  {
    if (dev)
      dev->Release();
    for (auto& [id, s] : surfaces)
      s->Release();
    d3d->Release();
    sDDTestSetVideoMemoryKB(0);
    sD3DTestReset();
  }

  // The show's surface again, outside any flip chain: a render target is an
  // off-screen 3D surface, a texture keeps its mip chain and colour key.
  void Make(const sShot& s)
  {
    sDDSurfaceDesc d = {};
    d.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    d.width = s.width;
    d.height = s.height;
    d.pixelFormat = s.format;
    d.caps = s.caps & (DDSCAPS_TEXTURE | DDSCAPS_3DDEVICE | DDSCAPS_ZBUFFER | DDSCAPS_MIPMAP |
                       DDSCAPS_VIDEOMEMORY | DDSCAPS_SYSTEMMEMORY | DDSCAPS_LOCALVIDMEM);
    if (s.caps & (DDSCAPS_PRIMARYSURFACE | DDSCAPS_BACKBUFFER | DDSCAPS_FLIP))
      d.caps |= DDSCAPS_3DDEVICE;
    if (!(d.caps & (DDSCAPS_TEXTURE | DDSCAPS_ZBUFFER)))
      d.caps |= DDSCAPS_OFFSCREENPLAIN;
    if (s.levels.size() > 1) {
      d.caps |= DDSCAPS_MIPMAP | DDSCAPS_COMPLEX;
      d.flags |= DDSD_MIPMAPCOUNT;
      d.mipMapCount = uint32_t(s.levels.size());
    }
    sDDSurface* made = nullptr;
    if (sDDCreateSurface(&d, nullptr, &made) != DD_OK) {
      error = "a captured surface cannot be made";
      return;
    }
    if (s.hasKey)
      made->SetColorKey(DDCKEY_SRCBLT, &s.key);
    surfaces[s.id] = made;
    Fill(s);
  }

  void Fill(const sShot& s)
  {
    size_t level = 0;
    for (sDDSurface* l = surfaces[s.id]; l && level < s.levels.size(); l = l->NextLevel(), level++) {
      sDDSurfaceDesc d = {};
      l->Lock(nullptr, &d, DDLOCK_WAIT, nullptr);
      size_t row = size_t(l->Width()) * l->BytesPerPixel();
      for (uint32_t y = 0; y < l->Height(); y++)
        std::memcpy(static_cast<uint8_t*>(d.surface) + size_t(y) * size_t(d.pitch),
                    s.levels[level].data() + y * row, row);
      l->Unlock(nullptr);
    }
  }

  sDDSurface* Find(uint64_t id) const
  {
    auto it = surfaces.find(id);
    return it == surfaces.end() ? nullptr : it->second;
  }

  // The frame's start: targets put back, the device's state set as it was.
  void Start()
  {
    for (const sShot* s : restored)
      Fill(*s);
    dev->SetRenderTarget(Find(cap.target), 0);
    dev->SetViewport(&cap.viewport);
    for (uint32_t i = 0; i < D3D_RENDERSTATE_COUNT; i++)
      if (cap.renderKnown[i])
        dev->SetRenderState(i, cap.render[i]);
    for (uint32_t st = 0; st < D3D_MAX_STAGES; st++) {
      for (uint32_t i = 0; i < D3D_STAGESTATE_COUNT; i++)
        if (cap.stageKnown[st][i])
          dev->SetTextureStageState(st, i, cap.stage[st][i]);
      dev->SetTexture(st, Find(cap.texture[st]));
    }
  }

  // The frame's calls. A Load's source is not recorded: its destination was
  // taken as the frame left it.
  void Draw()
  {
    for (const sCall& c : cap.calls) {
      switch (c.kind) {
      case D3DCALL_RENDERSTATE: dev->SetRenderState(c.a, c.b); break;
      case D3DCALL_STAGESTATE: dev->SetTextureStageState(c.stage, c.a, c.b); break;
      case D3DCALL_TEXTURE: dev->SetTexture(c.stage, Find(c.surface)); break;
      case D3DCALL_RENDERTARGET: dev->SetRenderTarget(Find(c.surface), 0); break;
      case D3DCALL_VIEWPORT: {
        sD3DViewport vp = {c.a, c.b, c.c, c.d, 0.0f, 1.0f};
        dev->SetViewport(&vp);
        break;
      }
      case D3DCALL_CLEAR: dev->Clear(0, nullptr, c.a, c.b, c.z, 0); break;
      case D3DCALL_BEGINSCENE: dev->BeginScene(); break;
      case D3DCALL_ENDSCENE: dev->EndScene(); break;
      case D3DCALL_DRAW:
        dev->DrawPrimitive(c.a, D3DFVF_TLVERTEX2, c.vertices.data(), c.b, 0);
        break;
      case D3DCALL_DRAWINDEXED:
        dev->DrawIndexedPrimitive(c.a, D3DFVF_TLVERTEX2, c.vertices.data(), c.b, c.indices.data(), c.c, 0);
        break;
      default: break;   // transforms have no effect; loads see above
      }
    }
    // The frame's end: the target locked for reading, as the presenter reads it.
    sDDSurface* target = nullptr;
    dev->GetRenderTarget(&target);
    sDDSurfaceDesc d = {};
    if (target && target->Lock(nullptr, &d, DDLOCK_WAIT | DDLOCK_READONLY, nullptr) == DD_OK)
      target->Unlock(nullptr);
    if (target)
      target->Release();
  }

  // Why the picture in the frame's target is not the one the show presented.
  std::string Compare() const
  {
    const sDDSurface* t = Find(cap.target);
    if (t->Width() != cap.shownWidth || t->Height() != cap.shownHeight)
      return "the presented picture is not the target's size";
    std::vector<uint32_t> drawn = sDDReadBack(t);
    size_t differ = 0;
    for (size_t i = 0; i < drawn.size(); i++)
      differ += (drawn[i] & 0xFFFFFF) != cap.shown[i];
    if (differ)
      return std::to_string(differ) + " pixels differ from the presented frame";
    return "";
  }
};

uint32_t Primitives(const sCall& c)
{
  uint32_t n = c.kind == D3DCALL_DRAW ? c.b : c.c;
  switch (c.a) {
  case D3DPT_TRIANGLESTRIP:
  case D3DPT_TRIANGLEFAN: return n >= 3 ? n - 2 : 0;
  case D3DPT_LINELIST: return n / 2;
  case D3DPT_LINESTRIP: return n >= 2 ? n - 1 : 0;
  case D3DPT_POINTLIST: return n;
  default: return n / 3;
  }
}

// The captures of one render size, made once by a child. The show draws
// them on 8 threads when the cases draw on 1, else on 1: the check after the
// rounds then also holds the device to the same bytes for both counts.
const std::vector<sCapture>* Captures(int width, int height, uint32_t drawThreads, std::string* error)
{
  uint32_t threads = drawThreads == 1 ? 8 : 1;
  static std::map<int, std::unique_ptr<std::vector<sCapture>>> made;
  auto& entry = made[width];
  if (entry)
    return entry.get();
  sScratch scratch;
  std::vector<std::string> args = {"--capture", std::to_string(width), std::to_string(height), scratch.dir.string()};
  int last = SegmentMiddleMs(SONG_SEGMENTS) / kStepMs + 2;
  std::map<std::string, std::string> settings = {{"PLATFORM_FRAMES", std::to_string(last)},
                                                 {"PLATFORM_THREADS", std::to_string(threads)}};
  if (RunChild(args, settings, scratch / "capture.log") != 0) {
    fs::path kept = fs::temp_directory_path() / "bench_showframes-capture.log";
    fs::copy_file(scratch / "capture.log", kept, fs::copy_options::overwrite_existing);
    *error = "the capture run failed; its log is " + kept.string();
    return nullptr;
  }
  auto caps = std::make_unique<std::vector<sCapture>>(SONG_SEGMENTS);
  for (int n = 1; n <= SONG_SEGMENTS; n++) {
    char name[32];
    std::snprintf(name, sizeof name, "seg%02d.cap", n);
    if (!ReadCapture(scratch / name, (*caps)[n - 1])) {
      *error = std::string("cannot read the capture ") + name;
      return nullptr;
    }
  }
  entry = std::move(caps);
  return entry.get();
}

uint32_t Threads(uint32_t fallback)
{
  const char* env = std::getenv("PLATFORM_THREADS");
  return env && *env ? uint32_t(std::strtoul(env, nullptr, 10)) : fallback;
}

void ShowFrame(benchmark::State& state)
{
  if (!NeedData(state))
    return;
  int width = int(state.range(0)), height = int(state.range(1));
  uint32_t threads = Threads(uint32_t(state.range(2)));
  std::string error;
  const std::vector<sCapture>* caps = Captures(width, height, threads, &error);
  if (!caps) {
    state.SkipWithError(error.c_str());
    gFailed = true;
    return;
  }
  const sCapture* cap = &(*caps)[size_t(state.range(3) - 1)];
  sRig rig(*cap, threads);
  if (!rig.error.empty()) {
    state.SkipWithError(rig.error.c_str());
    gFailed = true;
    return;
  }
  double seconds = 0;
  for (auto _ : state) {
    rig.Start();
    auto t = std::chrono::steady_clock::now();
    rig.Draw();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    state.SetIterationTime(s);
    seconds += s;
  }
  error = rig.Compare();
  if (!error.empty()) {
    error = "segment " + std::to_string(cap->segment) + ": " + error;
    state.SkipWithError(error.c_str());
    gFailed = true;
    return;
  }
  uint32_t draws = 0, prims = 0, late = 0;
  for (const sCall& c : cap->calls)
    if (c.kind == D3DCALL_DRAW || c.kind == D3DCALL_DRAWINDEXED) {
      draws++;
      prims += Primitives(c);
    }
  for (const sShot& s : cap->surfaces)
    late += s.late;
  state.counters["draws"] = draws;
  state.counters["prims"] = prims;
  state.counters["late"] = late;
  state.counters["threads"] = threads;
  state.counters["goal_share"] = seconds / double(state.iterations()) / (width == 640 ? 2.5e-3 : 8e-3);
}

void Cases(benchmark::internal::Benchmark* b)
{
  b->ArgNames({"w", "h", "threads", "seg"});
  for (int n = 1; n <= SONG_SEGMENTS; n++)
    b->Args({640, 480, 1, n});
  for (int n = 1; n <= SONG_SEGMENTS; n++)
    b->Args({1920, 1080, 8, n});
}
BENCHMARK(ShowFrame)->Apply(Cases)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
  return BenchMain(argc, argv, "--capture", CaptureChild);
}
