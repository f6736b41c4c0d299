// The data set's own visibility stream, as makedata makes it: played as the
// show plays it, at every millisecond of the timeline, each model that the
// song or the clock places (the walker bodies, the clouds) is counted
// wherever its switch is on, so the show never culls it in view.
#include <gtest/gtest.h>

#include "engine/modeldata.h"
#include "scene/scene.h"
#include "scene/visstream.h"
#include "tests/tools/recordvis_fixture.h"
#include "tools/dataset/models.h"
#include "tools/dataset/places.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace recordvis_fixture;
using DataSetStream = MadeDataSet;

// Each model's first object record, in the show's registration order: the
// model files by slot, then the procedural torus, terrain and six clouds.
std::vector<i32> FirstRecords(const fs::path& loose)
{
  std::vector<i32> firsts;
  for (const sModelFile& file : gModelFileBuilders) {
    const std::string data = Slurp(loose / file.name);
    std::vector<u32> words(data.size() / 4);
    std::memcpy(words.data(), data.data(), words.size() * 4);
    for (size_t at = 0; at < words.size();) {
      const sModelData* block = reinterpret_cast<const sModelData*>(&words[at]);
      firsts.push_back(i32(*reinterpret_cast<const u32*>(block->Section(block->instances)) & INSTANCE_OBJECT));
      if (block->IsLast())
        break;
      at += (block->size & BLOCK_SIZE_MASK) / 4;
    }
  }
  for (i32 r : {REC_TORUS, REC_TERRAIN, 32, 36, 40, 88, 92, 96})
    firsts.push_back(r);
  return firsts;
}

TEST_F(DataSetStream, TheClockPlacedModelsAreCountedWheneverTheirSwitchIsOn)
{
  const fs::path loose = start / "build/data/loose/tulbrine";
  const std::string bytes = Slurp(loose / "tulbrine.vis");
  std::vector<u16> stream(bytes.size() / 2);
  for (size_t i = 0; i < stream.size(); i++)
    stream[i] = u16(u8(bytes[2 * i]) | u8(bytes[2 * i + 1]) << 8);
  std::vector<sVisRecord> records;
  ASSERT_TRUE(sDecodeVisStream(stream, &records));
  const std::vector<i32> firsts = FirstRecords(loose);

  // Playback's counters: raised 400 ms before an appearance, lowered 100 ms
  // before a disappearance; the switches of the clock-placed models.
  struct Change {
    i32 at, model, by;
  };
  std::vector<Change> raises, lowers;
  std::vector<u32> switches(firsts.size(), 0);
  for (const sVisRecord& r : records)
    for (u16 c : r.codes) {
      const i32 model = c & 0xFFF;
      ASSERT_LT(size_t(model), firsts.size());
      switches[size_t(model)] = sClockPlacedSwitches(firsts[size_t(model)]);
      ((c & 0xF000) == 0x3000 ? raises : lowers).push_back({r.time - ((c & 0xF000) == 0x3000 ? 400 : 100), model,
                                                              (c & 0xF000) == 0x3000 ? 1 : -1});
    }
  ASSERT_EQ(switches[37], 1u << REC_CLOUDS_A);   // the clouds are among them
  ASSERT_EQ(switches[42], 1u << REC_CLOUDS_B);

  sScene timeline;
  timeline.Load((loose / "softexp/tulbrine.3d").c_str());
  ASSERT_GT(timeline.eventCount, 0u);
  std::vector<i32> counts(firsts.size(), 0);
  size_t raised = 0, lowered = 0;
  i32 switchedOn = 0;
  const i32 length = 720000;   // the event timeline's: playback stops there
  for (i32 t = 0; t <= length; t++) {
    timeline.SetTime(t, true);
    for (; raised < raises.size() && raises[raised].at <= t; raised++)
      counts[size_t(raises[raised].model)]++;
    for (; lowered < lowers.size() && lowers[lowered].at <= t; lowered++)
      counts[size_t(lowers[lowered].model)]--;
    for (size_t m = 0; m < firsts.size(); m++)
      if (switches[m] & timeline.visibility) {
        switchedOn++;
        ASSERT_GT(counts[m], 0) << "model " << m << " is culled at " << t << " ms while its switch is on";
      }
  }
  EXPECT_GT(switchedOn, 60000);
}

} // namespace
