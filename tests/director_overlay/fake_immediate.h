// The record of the fake immediate drawing operations.
#pragma once

#include <utility>
#include <vector>

#include "engine/engine.h"

struct sImmediateBatch {
  i32 buffer;
  sObject* object;
  std::vector<sImmediateVertex> vertices;
  std::vector<std::pair<i32, i32>> lines;
};

struct sImmediateRecord {
  i32 buffer = -1;
  std::vector<sImmediateBatch> batches;
};

extern sImmediateRecord gImmediate;
