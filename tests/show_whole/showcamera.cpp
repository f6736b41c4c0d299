// showcamera LOG ARGS...: the show on the data set in the current folder,
// started with ARGS, that writes the camera log of cameralog.h to LOG.
//
// The program is the show itself (its own hooks and entry) with one link
// seam: the linker hands the shell's per-frame call of sShowFrame to the
// logger below, which calls the show's own frame hook and then notes where
// view 0's camera stands for the frame about to be drawn.
#include "tests/show_whole/cameralog.h"

#include "base/shell.h"
#include "engine/engine.h"
#include "engine/modeldata.h"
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

}  // namespace

extern "C" void __wrap__Z10sShowFramev()
{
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
  line += " " + std::to_string(visible) + " " + std::to_string(gEngine.fadeColor >> 24);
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
  std::fprintf(gLog, "%s %d%s\n", line.c_str(), shown, boxes.c_str());
}

int main(int argc, char** argv)
{
  if (argc < 2) {
    std::fprintf(stderr, "usage: showcamera LOG [ARGS...]\n");
    return 2;
  }
  gLog = std::fopen(argv[1], "w");
  if (!gLog) {
    std::fprintf(stderr, "showcamera: cannot write %s\n", argv[1]);
    return 1;
  }
  std::string line;
  for (int i = 2; i < argc; i++)
    line += (i > 2 ? " " : "") + std::string(argv[i]);
  i32 rc = WinMain(sWinGetModuleHandle(), nullptr, line.c_str(), 1);
  std::fclose(gLog);
  return rc;
}
