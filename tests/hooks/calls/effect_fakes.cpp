// Recording fakes of the show's effects (effect_fakes.h). They stand in for
// every function of the effects the hooks call, so that none of the effects'
// own objects is linked.
#include "tests/hooks/calls/effect_fakes.h"

#include "base/input.h"
#include "show/rig.h"
#include "show/swarm.h"
#include "show/walkers.h"
#include "show/water.h"

std::vector<std::string> gEffectCalls;

static void sCall(const std::string& text)
{
  gEffectCalls.push_back(text);
}

int sCountCalls(const std::string& prefix)
{
  int n = 0;
  for (const std::string& call : gEffectCalls)
    n += call.compare(0, prefix.size(), prefix) == 0;
  return n;
}

void sMoveSwarm() { sCall("sMoveSwarm"); }
void sInitWalkers() { sCall("sInitWalkers"); }
void sMoveWalkers(i32 first, i32 count, i32 time)
{
  sCall("sMoveWalkers " + std::to_string(first) + " " + std::to_string(count) + " " + std::to_string(time));
}
void sDrawWalkers(i32 first, i32 count, i32 time)
{
  sCall("sDrawWalkers " + std::to_string(first) + " " + std::to_string(count) + " " + std::to_string(time));
}
void sShowKey(sKeyCode code) { sCall("sShowKey " + std::to_string(code)); }
void sAnimateCrane() { sCall("sAnimateCrane"); }
void sInitWater() { sCall("sInitWater"); }
void sMoveWater(i32 part) { sCall("sMoveWater " + std::to_string(part)); }
void sDrawWater(i32 part) { sCall("sDrawWater " + std::to_string(part)); }
