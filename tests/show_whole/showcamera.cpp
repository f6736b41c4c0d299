// showcamera LOG ARGS...: the show on the data set in the current folder,
// started with ARGS, that writes the camera log of cameralog.h to LOG and
// LOG.rows.
//
// The program is the show itself (its own hooks and entry) with one link
// seam: the linker hands the shell's per-frame call of sShowFrame to the
// logger below, which calls the show's own frame hook and then notes where
// view 0's camera stands for the frame about to be drawn. The frame's
// pixels are read at the next call (or at the end), once presented.
#include "tests/show_whole/cameralog.h"

#include "base/shell.h"
#include "engine/engine.h"
#include "engine/modeldata.h"
#include "platform/display/ddraw.h"
#include "scene/director.h"
#include "show/hooks.h"
#include "show/procedural.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

extern "C" void __real__Z10sShowFramev();

namespace {

struct sBox {
  int record;
  double lo[3], hi[3];
};

FILE* gLog;
FILE* gRows;
std::string gPending;        // the last frame's line, until its pixels are presented
u32 gPendingPresents;        // presents before that frame
std::vector<sBox> gSolids;   // model bounds in model units, per solid model

bool sIsSolid(int record)
{
  return std::find(kSolidRecords.begin(), kSolidRecords.end(), record) != kSolidRecords.end();
}

// The bounds of a block's stream positions; false for a model without any.
bool sModelBounds(const sModelData* block, sBox* box)
{
  const u32* w = reinterpret_cast<const u32*>(block->Section(block->vertexStream));
  bool any = false;
  for (;;) {
    u32 flags = *w++;
    if (flags & VF_POSITION) {
      double p[3] = {double(i16(w[0] & 0xFFFF)), double(i16(w[0] >> 16)), double(i16(w[1] & 0xFFFF))};
      for (int k = 0; k < 3; k++) {
        box->lo[k] = any ? std::min(box->lo[k], p[k]) : p[k];
        box->hi[k] = any ? std::max(box->hi[k], p[k]) : p[k];
      }
      any = true;
    }
    w += sStreamEntryWords(flags);
    if (flags & VF_LAST)
      return any;
  }
}

void sFindSolids()
{
  for (i32 m = 0; m < gModelCount; m++) {
    const sModelData* block = gModels[m];
    u32 first = *reinterpret_cast<const u32*>(block->Section(block->instances));
    sBox box;
    box.record = int(first & INSTANCE_OBJECT);
    if ((first & INSTANCE_REFERENCE) && sIsSolid(box.record) && sModelBounds(block, &box))
      gSolids.push_back(box);
  }
}

// The model's bounds placed by its record, in world units.
sBox sWorldBox(const sBox& local)
{
  const sObject& o = gObjects[local.record];
  sBox out = local;
  for (int j = 0; j < 3; j++) {
    double centre = o.position[j] / 65536.0, reach = 0;
    for (int i = 0; i < 3; i++) {
      double axis = o.rotation.m[i][j] / 65536.0;
      centre += (local.lo[i] + local.hi[i]) / 2 * axis;
      reach += (local.hi[i] - local.lo[i]) / 2 * (axis < 0 ? -axis : axis);
    }
    out.lo[j] = centre - reach;
    out.hi[j] = centre + reach;
  }
  return out;
}

// The pending line with the share of the presented frame's most common
// colour inside view 0 (not its letterbox), and that frame's row hashes.
void sFinishPendingLine()
{
  if (gPending.empty())
    return;
  u32 width = 0, height = 0;
  const u32* pixels = sDDPresents() > gPendingPresents ? sDDPresentedFrame(&width, &height) : nullptr;
  const sView& view = gViews[0];
  bool sameSize = i32(width) == gRenderWidth && i32(height) == gRenderHeight;
  u32 x0 = sameSize ? u32(view.x0) : 0, x1 = sameSize ? u32(view.x1) : width;
  u32 y0 = sameSize ? u32(view.y0) : 0, y1 = sameSize ? u32(view.y1) : height;
  std::vector<u32> counts(4096, 0), rows(height, 0);
  u32 total = 0;
  for (u32 y = 0; y < height; y++) {
    u32 hash = 0x811C9DC5u;
    for (u32 x = 0; x < width; x++) {
      u32 v = pixels[size_t(y) * width + x];
      hash = (hash ^ (v & 0xFFFFFF)) * 0x01000193u;
      if (y >= y0 && y < y1 && x >= x0 && x < x1) {
        counts[(v >> 12 & 0xF00) | (v >> 8 & 0xF0) | (v >> 4 & 0xF)]++;
        total++;
      }
    }
    rows[y] = hash;
  }
  double flat = total != 0 ? double(*std::max_element(counts.begin(), counts.end())) / total : 1;
  size_t bar = gPending.find('|');
  std::fprintf(gLog, "%s %.4f%s\n", gPending.substr(0, bar).c_str(), flat, gPending.substr(bar + 1).c_str());
  std::fwrite(rows.data(), sizeof(u32), rows.size(), gRows);
  gPending.clear();
}

}  // namespace

extern "C" void __wrap__Z10sShowFramev()
{
  sFinishPendingLine();
  __real__Z10sShowFramev();
  if (gSolids.empty())
    sFindSolids();
  const i32* c = gViews[0].camPosition;
  u32 visible = 0;
  for (int r = 0; r < 32; r++)
    visible |= (gObjects[r].flags & OBJ_VISIBLE) ? 1u << r : 0;
  std::string line = std::to_string(gDirector->GetTime());
  for (double v : {c[0] / 65536.0, c[1] / 65536.0, c[2] / 65536.0, sTerrainHeight(c[0], c[2]) / 65536.0}) {
    char number[32];
    std::snprintf(number, sizeof number, " %.1f", v);
    line += number;
  }
  line += " " + std::to_string(visible) + " " + std::to_string(gEngine.fadeColor >> 24) + "|";
  std::string boxes;
  int shown = 0;
  for (const sBox& local : gSolids) {
    if (!(gObjects[local.record].flags & OBJ_VISIBLE))
      continue;
    sBox b = sWorldBox(local);
    char text[160];
    std::snprintf(text, sizeof text, " %d %.0f %.0f %.0f %.0f %.0f %.0f", b.record, b.lo[0], b.lo[1], b.lo[2], b.hi[0],
                  b.hi[1], b.hi[2]);
    boxes += text;
    shown++;
  }
  gPending = line + " " + std::to_string(shown) + boxes;
  gPendingPresents = sDDPresents();
}

int main(int argc, char** argv)
{
  if (argc < 2) {
    std::fprintf(stderr, "usage: showcamera LOG [ARGS...]\n");
    return 2;
  }
  gLog = std::fopen(argv[1], "w");
  gRows = std::fopen((std::string(argv[1]) + ".rows").c_str(), "wb");
  if (!gLog || !gRows) {
    std::fprintf(stderr, "showcamera: cannot write %s\n", argv[1]);
    return 1;
  }
  std::string line;
  for (int i = 2; i < argc; i++)
    line += (i > 2 ? " " : "") + std::string(argv[i]);
  i32 rc = WinMain(sWinGetModuleHandle(), nullptr, line.c_str(), 1);
  sFinishPendingLine();
  std::fclose(gLog);
  std::fclose(gRows);
  return rc;
}
