// The pack writer against the system's reader: what it writes must come back
// byte for byte, unpacked in place in the reader's own buffer.
#include "base/loadsave.h"

#include "base/log.h"
#include "tools/pack.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

typedef std::vector<u8> Bytes;

Bytes Random(size_t size, u32 seed)
{
  // The standard fixes the output of mt19937, so a given seed yields the same bytes on each
  // platform and a failure can be repeated.
  std::mt19937 rng(seed);
  Bytes b(size);
  for (u8& x : b)
    x = u8(rng());
  return b;
}

// Data of the kinds a data set holds: text, tables with zero runs, runs of
// one byte, short periods, and records that repeat with small changes.
std::vector<std::pair<std::string, Bytes>> Structured()
{
  // The names matter: StructuredDataRoundTripsSmaller picks its stricter size check by them, so a
  // renamed sample would silently lose it.
  std::vector<std::pair<std::string, Bytes>> all;
  std::string text;
  for (int i = 0; i < 400; i++)
    text += "event " + std::to_string(i % 37) + " track " + std::to_string(i % 16) + " time " +
            std::to_string(i * 125) + "\n";
  all.push_back({"text", Bytes(text.begin(), text.end())});
  Bytes zeros;
  // The byte after each run is the low byte of its length, 30 for 286 and 112 for 70000. It is
  // nonzero for all these lengths, so neighbouring runs do not merge.
  for (int run : {1, 2, 30, 31, 32, 286, 287, 288, 1000, 70000}) {
    zeros.insert(zeros.end(), size_t(run), 0);
    zeros.push_back(u8(run));
  }
  all.push_back({"zero runs", zeros});
  Bytes runs;
  // Lengths on both sides of 65536 test runs that cross a 64 KB boundary. Neighbouring runs get
  // different bytes, such as 250 after 65535 and 1 after 65536.
  for (int run : {1, 2, 3, 17, 18, 100, 65535, 65536, 65537, 140000})
    runs.insert(runs.end(), size_t(run), u8(run * 7 + 1));
  all.push_back({"byte runs", runs});
  Bytes periods;
  for (int period = 1; period <= 200; period += 3)
    for (int i = 0; i < 300; i++)
      periods.push_back(u8((i % period) * 11 + period));
  all.push_back({"periods", periods});
  Bytes records = Random(64, 1);
  std::mt19937 rng(2);
  // Each record copies the one before it and overwrites one byte, so the changes pile up and the
  // best match is 64 bytes back.
  for (int i = 0; i < 3000; i++) {
    Bytes r(records.end() - 64, records.end());
    r[rng() % 64] = u8(rng());
    records.insert(records.end(), r.begin(), r.end());
  }
  all.push_back({"records", records});
  Bytes far = Random(70000, 3);
  Bytes copy(far.begin() + 100, far.begin() + 5000);
  far.insert(far.end(), copy.begin(), copy.end());   // a repeat 69,900 bytes back: too far
  far.insert(far.end(), far.end() - 65000, far.end() - 60000);   // and one within reach
  all.push_back({"far repeats", far});
  Bytes pairs;
  // Every fifth byte is random, which keeps the repeats between them short.
  for (int i = 0; i < 4000; i++)
    pairs.push_back(u8(i % 5 == 0 ? rng() : (i / 2) % 3));
  all.push_back({"pairs", pairs});
  return all;
}

class PackTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    // mkdtemp writes the final name into this array, so it cannot be a string literal.
    char pattern[] = "/tmp/pack_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    pack = root + "/test.dat";
    sOpenPackfile(nullptr);
  }
  void TearDown() override
  {
    sOpenPackfile(nullptr);
    sResetLog();
    // With an error code passed in, remove_all reports failure there instead of throwing, and a
    // failed clean-up does not fail the test.
    std::error_code error;
    fs::remove_all(root, error);
  }

  // Writes the entries into a pack, opens it and loads every one back.
  void RoundTrip(const std::vector<std::pair<std::string, Bytes>>& entries, sPackStoring storing)
  {
    // An ASSERT failing in here leaves only this helper; the calling test goes on with its next
    // statement.
    sPackWriter w;
    for (const auto& [name, data] : entries)
      ASSERT_TRUE(w.Add(name.c_str(), data.data(), i32(data.size()), storing)) << name;
    ASSERT_TRUE(w.Write(pack.c_str()));
    EXPECT_EQ(fs::file_size(pack) % PACK_SECTOR_SIZE, 0u);
    sOpenPackfile(pack.c_str());
    ASSERT_EQ(sPackfileEntries(), i32(entries.size()));
    for (size_t i = 0; i < entries.size(); i++) {
      const auto& [name, data] = entries[i];
      const sPackEntry& e = w.Entry(i32(i));
      EXPECT_GE(e.sector, 24u);
      EXPECT_GE(e.bufferSize, e.size);
      if (storing == PACK_STORE_PLAIN) {
        EXPECT_EQ(e.storedSize, e.size);
      }
      // Even an empty entry must take up some bytes when coding is forced, as the stored size may
      // not equal the plain size.
      if (storing == PACK_STORE_CODED) {
        EXPECT_NE(e.storedSize, e.size);
      }
      // Starts at -1 so that an empty entry shows whether the loader really wrote 0. Such an entry
      // must still load as a non-null buffer.
      i32 size = -1;
      u8* loaded = sLoadFile(name.c_str(), &size);
      ASSERT_NE(loaded, nullptr) << name;
      EXPECT_EQ(size, i32(data.size())) << name;
      EXPECT_TRUE(std::equal(data.begin(), data.end(), loaded)) << name;
      // The loader hands over an array that the caller must delete.
      delete[] loaded;
    }
  }

  std::string root, pack;
};

TEST_F(PackTest, RandomDataRoundTrips)
{
  std::vector<std::pair<std::string, Bytes>> entries;
  u32 seed = 10;
  // Sizes sit on and around 16, 32, 287, 2048 and 65536, where an off-by-one in a length or a
  // sector count would show.
  for (size_t size : {0, 1, 2, 3, 15, 16, 17, 31, 32, 286, 287, 2048, 2049, 65535, 65536, 65537, 300000})
    entries.push_back({"random/" + std::to_string(size), Random(size, seed++)});
  for (sPackStoring storing : {PACK_STORE_AUTO, PACK_STORE_PLAIN, PACK_STORE_CODED})
    RoundTrip(entries, storing);
  // Coding does not help random data: the writer stores it.
  sPackWriter w;
  Bytes r = Random(10000, 99);
  ASSERT_TRUE(w.Add("r", r.data(), i32(r.size())));
  EXPECT_EQ(w.Entry(0).storedSize, 10000u);
}

TEST_F(PackTest, StructuredDataRoundTripsSmaller)
{
  auto entries = Structured();
  RoundTrip(entries, PACK_STORE_AUTO);
  RoundTrip(entries, PACK_STORE_CODED);
  sPackWriter w;
  for (const auto& [name, data] : entries) {
    ASSERT_TRUE(w.Add(name.c_str(), data.data(), i32(data.size())));
    const sPackEntry& e = w.Entry(w.Count() - 1);
    EXPECT_LT(e.storedSize, e.size) << name;
    // The other samples, "far repeats" and "pairs", only have to shrink at all.
    if (name == "text" || name == "zero runs" || name == "byte runs" || name == "periods" || name == "records") {
      EXPECT_LT(e.storedSize, e.size / 3) << name;
    }
  }
}

// The coded stream alone, decoded into exactly its size.
TEST_F(PackTest, EncodedStreamsDecodeWithinTheirSize)
{
  auto entries = Structured();
  entries.push_back({"random", Random(5000, 7)});
  for (const auto& [name, data] : entries) {
    u32 bufferSize = 0;
    Bytes stored = sPackEncode(data.data(), i32(data.size()), &bufferSize);
    EXPECT_GE(bufferSize, data.size()) << name;
    // Source and target are separate and the target has no spare room, unlike the in-place loading
    // in RoundTrip.
    Bytes out(data.size());
    EXPECT_EQ(sUnpack(stored.data(), out.data(), i32(stored.size()), i32(out.size())), i32(data.size())) << name;
    EXPECT_EQ(out, data) << name;
  }
  // Long zero runs and byte runs shrink to a few bytes per 64 KB.
  Bytes zeros(1 << 20, 0);
  // 1 MB is 16 blocks of 64 KB, so the limit allows 500 bytes for each. It also shows that the
  // buffer size pointer may be null.
  EXPECT_LT(sPackEncode(zeros.data(), i32(zeros.size()), nullptr).size(), 8000u);
}

// Data whose coded form grows ahead of its input needs a bufferSize above
// size; the reader unpacks it in place in exactly that room.
TEST_F(PackTest, InPlaceRoomIsEnough)
{
  Bytes data = Random(3000, 5);
  data.insert(data.end(), 200000, 0);
  RoundTrip({{"tail", data}}, PACK_STORE_AUTO);
  // The zeros unpack from very little input while the random tail still waits to be read.
  // Unpacking in place therefore needs room beyond size, or the output would run over that tail.
  Bytes front(200000, 0);
  Bytes r = Random(3000, 6);
  front.insert(front.end(), r.begin(), r.end());
  RoundTrip({{"front", front}}, PACK_STORE_AUTO);
  sPackWriter w;
  ASSERT_TRUE(w.Add("front", front.data(), i32(front.size())));
  EXPECT_GT(w.Entry(0).bufferSize, w.Entry(0).size);
}

TEST_F(PackTest, WriterRefusesWhatTheReaderCannotFind)
{
  sPackWriter w;
  // Backslashes are turned into slashes on adding. The refusals below show that the duplicate
  // check works on that form and ignores case.
  ASSERT_TRUE(w.Add("models\\x.wdo", "x", 1));
  EXPECT_STREQ(w.Entry(0).name, "models/x.wdo");
  struct Case {
    const char* name;
    i32 size;
  } cases[] = {
      {"", 1},
      {nullptr, 1},
      {"abcdefghijklmnopqrstuvwxyz012345", 1},   // 32 characters
      {"MODELS/X.WDO", 1},
      {"models/x.wdo", 1},
      {"y", -1},
  };
  for (const Case& c : cases)
    EXPECT_FALSE(w.Add(c.name, "x", c.size)) << (c.name ? c.name : "null");
  EXPECT_TRUE(w.Add("abcdefghijklmnopqrstuvwxyz01234", "x", 1));   // 31 characters
  // Two entries exist by now, so the names start at n2 and the last one is n followed by the
  // directory size minus one. The literal n1022 below depends on that size.
  for (i32 i = w.Count(); i < PACK_DIRECTORY_ENTRIES; i++)
    ASSERT_TRUE(w.Add(("n" + std::to_string(i)).c_str(), "x", 1));
  EXPECT_FALSE(w.Add("one too many", "x", 1));
  ASSERT_TRUE(w.Write(pack.c_str()));
  sOpenPackfile(pack.c_str());
  EXPECT_EQ(sPackfileEntries(), PACK_DIRECTORY_ENTRIES);
  i32 size = 0;
  u8* last = sLoadFile("n1022", &size);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(size, 1);
  delete[] last;
}

TEST_F(PackTest, OutputIsTheSameEveryRun)
{
  auto entries = Structured();
  std::vector<Bytes> files;
  for (int run = 0; run < 2; run++) {
    // A fresh writer for each run, so nothing carries over from the first.
    sPackWriter w;
    for (const auto& [name, data] : entries)
      ASSERT_TRUE(w.Add(name.c_str(), data.data(), i32(data.size())));
    ASSERT_TRUE(w.Write(pack.c_str()));
    files.push_back(Bytes(fs::file_size(pack)));
    FILE* f = std::fopen(pack.c_str(), "rb");
    ASSERT_EQ(std::fread(files.back().data(), 1, files.back().size(), f), files.back().size());
    std::fclose(f);
  }
  // Compares whole files, so padding and unused directory space must be the same in both runs too.
  EXPECT_EQ(files[0], files[1]);
}

} // namespace
