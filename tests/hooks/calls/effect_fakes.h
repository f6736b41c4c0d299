// Recording fakes of the show's effects for the hooks' tests: every call
// the hooks make into the swarm, the walkers, the rig and the water is
// written down with its arguments, and nothing moves.
#pragma once

#include <string>
#include <vector>

extern std::vector<std::string> gEffectCalls;

// The calls whose text begins with prefix.
int sCountCalls(const std::string& prefix);
