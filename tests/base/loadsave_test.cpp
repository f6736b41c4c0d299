/*
 * Checks the stream decoder, file name matching, pack loading, saving, directory listings and the
 * change of data set. The decoder and name tests work in memory; the others run in a temporary
 * folder that the fixture makes the current one, so their relative names land there. A typical
 * pack test builds a pack with sPackWriter, may damage its bytes on disk, opens it with
 * sOpenPackfile and loads through sLoadFile. The open pack, the log and the current folder are
 * shared by the whole process, so the fixture sets them up anew for each test. Faults that end the
 * program run in child processes.
 */
#include "base/loadsave.h"

#include "base/log.h"
#include "platform/system/files.h"
#include "tools/pack.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

typedef std::vector<u8> Bytes;

Bytes Text(const std::string& s)
{
  return Bytes(s.begin(), s.end());
}

Bytes Join(std::initializer_list<Bytes> parts)
{
  Bytes all;
  for (const Bytes& p : parts)
    all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The values repeat every 23 bytes, so a copy taken from a slightly wrong distance gives different
// bytes and is noticed.
Bytes Pattern(i32 count, u8 first = 'A')
{
  Bytes b(static_cast<size_t>(count));
  for (i32 i = 0; i < count; i++)
    b[size_t(i)] = u8(first + i % 23);
  return b;
}

const Bytes SKIP(8, 0xEE);        // the 8 bytes the reader skips
// The same form as a literal run with a 16-bit count, 0x00 0x00 n, with n = 0.
const Bytes END = {0, 0, 0, 0};   // the end mark

// Decodes tokens (behind the skipped bytes) into exactly dstSize bytes, so
// that the sanitizer sees every read or write outside the two buffers.
i32 Unpack(const Bytes& tokens, i32 dstSize, Bytes* out = nullptr)
{
  Bytes src = Join({SKIP, tokens});
  Bytes dst(static_cast<size_t>(dstSize));
  // The source size includes the 8 skipped bytes. A result below 0 means the stream was refused,
  // and out is then left as it was.
  i32 n = sUnpack(src.data(), dst.data(), i32(src.size()), dstSize);
  if (out && n >= 0)
    *out = Bytes(dst.begin(), dst.begin() + n);
  return n;
}

// --- Decoder ---------------------------------------------------------------

struct StreamCase {
  const char* name;
  Bytes tokens;
  Bytes expected;
};

TEST(Unpack, OneStreamPerTokenClass)
{
  // Runs by first byte: 0x01 to 0x1F are that many literals, 0x00 b is b + 31 literals (1 gives
  // 32, 255 gives 286), and 0x00 0 n takes a 16-bit count, low byte first. 0x21 to 0x3F are 1 to
  // 31 zeros, and 0x20 b is b + 32 zeros, at most 287.
  const Bytes p128 = Pattern(128), p126 = Pattern(126), p286 = Pattern(286), p65535 = Pattern(65535);
  // A 0x40 token copies L bytes from D + L - 1 back. Its low four bits plus 2 are L, and 0 there
  // means that a 16-bit L comes before D. Bits 4 and 5 count the literals put out before the copy.
  // So 0x71 with D = 0 after "a" adds "bcd", then copies 3 bytes from 2 back, overlapping itself:
  // "abcdcdc". Tokens from 0x80 copy two bytes from 2 to 128 back, and those from 0xC0 put out two
  // literals first.
  const StreamCase cases[] = {
      {"three literals, two copies L=3 D=1", {0x03, 'a', 'b', 'c', 0x41, 0x01, 0x00, 0x41, 0x01, 0x00, 0, 0, 0, 0},
       Text("abcabcabc")},
      {"literals, 0xC0 pair copy, zeros", {0x02, 'a', 'b', 0xC0, 'c', 'd', 0x22, 0, 0, 0, 0},
       Join({Text("abcdcd"), Bytes(2, 0)})},
      {"0x80 copy 2 back", Join({{0x02, 'x', 'y', 0x80}, END}), Text("xyxy")},
      {"0xBF copy 128 back", Join({{0x00, 128 - 31}, p128, {0xBF}, END}), Join({p128, {p128[0], p128[1]}})},
      {"0xFF two literals, copy 128 back", Join({{0x00, 126 - 31}, p126, {0xFF, 'u', 'v'}, END}),
       Join({p126, Text("uv"), {p126[0], p126[1]}})},
      {"0x71 three literals, copy L=3 D=0", Join({{0x01, 'a', 0x71, 0x00, 0x00, 'b', 'c', 'd'}, END}),
       Text("abcdcdc")},
      {"0x4F copy L=17 from 17 back", Join({{0x11}, Pattern(17), {0x4F, 0x01, 0x00}, END}),
       Join({Pattern(17), Pattern(17)})},
      {"0x50 long form, one literal, L=5 D=0", Join({{0x04, 'a', 'b', 'c', 'd', 0x50, 0x05, 0x00, 0x00, 0x00, 'z'}, END}),
       Text("abcdzbcdzb")},
      {"0x60 long form with L=0 copies nothing", Join({{0x60, 0x00, 0x00, 0x05, 0x00, 'p', 'q'}, END}), Text("pq")},
      {"0x21 one zero, 0x3F 31 zeros", Join({{0x21, 0x3F}, END}), Bytes(32, 0)},
      {"0x20 b: 32 and 287 zeros", Join({{0x20, 0x00, 0x20, 0xFF}, END}), Bytes(32 + 287, 0)},
      {"0x01 and 0x1F literals", Join({{0x01, 'q', 0x1F}, Pattern(31), END}), Join({Text("q"), Pattern(31)})},
      {"0x00 b: 32 literals", Join({{0x00, 0x01}, Pattern(32), END}), Pattern(32)},
      {"0x00 b: 286 literals", Join({{0x00, 0xFF}, p286, END}), p286},
      {"0x00 0 n: 1 literal", Join({{0x00, 0x00, 0x01, 0x00, '!'}, END}), Text("!")},
      {"0x00 0 n: 65,535 literals", Join({{0x00, 0x00, 0xFF, 0xFF}, p65535, END}), p65535},
      {"bytes behind the end mark are not read", Join({{0x01, 'e'}, END, {0x05}}), Text("e")},
      {"empty stream", END, Bytes()},
  };
  for (const StreamCase& c : cases) {
    Bytes out;
    // The output buffer has exactly the expected size, so the decoder must also accept a stream
    // that fills it to the last byte.
    EXPECT_EQ(Unpack(c.tokens, i32(c.expected.size()), &out), i32(c.expected.size())) << c.name;
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

TEST(Unpack, LongCopyRepeatsAPatternOfLMinusOneBytes)
{
  // L = 300, D = 0: the copy starts 299 bytes back; with 3 bytes written
  // that is outside the output, so the stream is refused.
  EXPECT_EQ(Unpack(Join({{0x03, 'a', 'b', 'c', 0x40, 0x2C, 0x01, 0x00, 0x00}, END}), 1000), -1);
  // With 299 bytes written it repeats them once, plus the first again.
  Bytes p = Pattern(299), out;
  // The bytes 0x2B 0x01 are 299 literals and 0x2C 0x01 is L = 300. The copy starts 299 back, at
  // the first byte, and its last byte is one it has just written itself: 299 + 300 = 599.
  EXPECT_EQ(Unpack(Join({{0x00, 0x00, 0x2B, 0x01}, p, {0x40, 0x2C, 0x01, 0x00, 0x00}, END}), 599, &out), 599);
  EXPECT_EQ(out, Join({p, p, {p[0]}}));
}

// Every stream here breaks one rule; each must give -1 without a read or
// write outside its buffers.
TEST(Unpack, HostileStreamsAreRefused)
{
  // Two kinds of damage: tokens cut off before their parameters or literals are complete, and
  // copies or runs that leave the output. A copy is checked against what is written so far: 0x41
  // with D = 1 reaches 3 back, which two written bytes do not allow.
  const StreamCase cases[] = {
      {"no end mark", {0x01, 'a'}, {}},
      {"nothing behind the skipped bytes", {}, {}},
      {"end mark cut short", {0x00, 0x00, 0x00}, {}},
      {"0x40 distance cut", {0x01, 'a', 0x41, 0x01}, {}},
      {"0x40 long form cut", {0x40, 0x03, 0x00, 0x01}, {}},
      {"0x40 literals cut", {0x71, 0x00, 0x00, 'a'}, {}},
      {"0xC0 literals cut", {0xC0, 'a'}, {}},
      {"0x20 count missing", {0x20}, {}},
      {"literal run cut", {0x05, 'a', 'b'}, {}},
      {"0x00 b run cut", {0x00, 0x01, 'a'}, {}},
      {"0x00 count missing", {0x00}, {}},
      {"0x00 0 n count cut", {0x00, 0x00, 0x05}, {}},
      {"0x00 0 n literals cut", {0x00, 0x00, 0x05, 0x00, 'a'}, {}},
      {"0x80 copy before the start", Join({{0x01, 'a', 0x80}, END}), {}},
      {"0x80 copy on empty output", Join({{0x80}, END}), {}},
      {"0x41 copy before the start", Join({{0x02, 'a', 'b', 0x41, 0x01, 0x00}, END}), {}},
      {"copy from 0 back (L=1, D=0)", Join({{0x01, 'a', 0x40, 0x01, 0x00, 0x00, 0x00}, END}), {}},
      {"copy from 65,535 + 16 back", Join({{0x01, 'a', 0x4F, 0xFF, 0xFF}, END}), {}},
      {"zeros past the output", Join({{0x3F}, END}), {}},
      {"literals past the output", Join({{0x1F}, Pattern(31), END}), {}},
      {"copy past the output", Join({{0x02, 'a', 'b', 0x4F, 0x00, 0x00}, END}), {}},
      {"long copy past the output", Join({{0x02, 'a', 'b', 0x40, 0xFF, 0xFF, 0x00, 0x00}, END}), {}},
  };
  // The output holds 16 bytes, so a run of 31 zeros or 31 literals is already too long for it.
  for (const StreamCase& c : cases)
    EXPECT_EQ(Unpack(c.tokens, 16), -1) << c.name;
  // Stored data shorter than the skipped bytes.
  u8 src[3] = {1, 2, 3}, dst[4];
  EXPECT_EQ(sUnpack(src, dst, 3, 4), -1);
}

// --- Names -----------------------------------------------------------------

TEST(MatchFileName, CaseOfAToZAndBackslashes)
{
  // Only A to Z are folded, and both slashes count as the same. The pairs [ and {, @ and `, and
  // 0xC4 and 0xE4 each differ by 0x20, just like an upper and a lower letter, so they catch a
  // comparison that merely masks that bit.
  struct Case {
    const char* pack;
    const char* wanted;
    bool match;
  } cases[] = {
      {"models/x.wdo", "models/X.WDO", true},   {"models/x.wdo", "models\\x.wdo", true},
      {"MODELS\\X.WDO", "models/x.wdo", true},  {"models/x.wdo", "models/x.wdo", true},
      {"models/x", "models/x.wdo", false},      {"models/x.wdo", "models/x", false},
      {"models/x.wdo", "models/y.wdo", false},  {"", "", true},
      {"\xe4.bin", "\xc4.bin", false},
      {"[", "{", false},                          {"@", "`", false},
      {"a/b", "a\\b\\", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sMatchFileName(c.pack, c.wanted), c.match) << c.pack << " / " << c.wanted;
}

// --- Pack, loose files and saves, in a temporary folder -----------------------

class LoadSaveTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    // mkdtemp writes the final name into this text, so it has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/loadsave_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    // Kept so that TearDown can leave the temporary folder before it is removed.
    ASSERT_NE(getcwd(start, sizeof start), nullptr);
    ASSERT_EQ(chdir(root.c_str()), 0);
    // sSetDataSet reads this variable, so a value from the caller's environment would change what
    // the tests see.
    unsetenv("vss");
    sOpenPackfile(nullptr);
    sResetLog();
  }
  void TearDown() override
  {
    // The pack lies in the folder that is about to be deleted, so it is closed first.
    sOpenPackfile(nullptr);
    unsetenv("vss");
    EXPECT_EQ(chdir(start), 0);
    // With an error code remove_all reports a failure here instead of throwing out of TearDown.
    std::error_code error;
    fs::remove_all(root, error);
  }

  static void Put(const std::string& name, const Bytes& data)
  {
    if (fs::path(name).has_parent_path())
      fs::create_directories(fs::path(name).parent_path());
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // when Put returns. An existing file is replaced.
    std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  }
  // A file that does not exist gives empty bytes, just like an empty one, so a test that needs the
  // difference has to check for existence separately.
  static Bytes Get(const std::string& name)
  {
    std::ifstream in(name, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // A little-endian word of record index's field at byte offset field.
  static void PatchRecord(const std::string& pack, i32 index, i32 field, u32 value)
  {
    Bytes b = Get(pack);
    // Records are 48 bytes long: storedSize at 0, sector at 4, bufferSize at 8, size at 12 and the
    // name from 16 on.
    for (i32 i = 0; i < 4; i++)
      b[size_t(index * 48 + field + i)] = u8(value >> (8 * i));
    Put(pack, b);
  }
  static std::string Log() { return gLogBuffer; }

  // Loads name and takes ownership of the result.
  static Bytes Load(const char* name, i32* size = nullptr, bool* found = nullptr)
  {
    // Without -1 a loader that forgets to set the size could pass for one that found an empty
    // file.
    i32 n = -1;
    u8* data = sLoadFile(name, &n);
    // The returned bytes are empty both for a missing file and for a file of length 0. Only the
    // pointer tells them apart, so it is passed on as found.
    if (found)
      *found = data != nullptr;
    if (size)
      *size = n;
    Bytes result = data ? Bytes(data, data + n) : Bytes();
    delete[] data;
    return result;
  }

  std::string root;
  char start[4096];
};

TEST_F(LoadSaveTest, PackThenLooseFiles)
{
  sPackWriter w;
  Bytes coded(5000, 'z');
  ASSERT_TRUE(w.Add("x.txt", "pack", 4));
  ASSERT_TRUE(w.Add("models/big.wdo", coded.data(), i32(coded.size())));
  ASSERT_TRUE(w.Write("data.dat"));
  // Different sizes show that the entry was stored coded, so loading it really goes through the
  // decoder.
  ASSERT_NE(w.Entry(1).size, w.Entry(1).storedSize);
  // The same name as an entry of the pack but other contents: while the pack is open, its version
  // has to win.
  Put("x.txt", Text("loose"));
  Put("y.txt", Text("only loose"));

  sOpenPackfile("data.dat");
  EXPECT_EQ(Log(), "Loading Packfile <data.dat>\nPackfile loaded, 2 entries.\n");
  EXPECT_EQ(sPackfileEntries(), 2);
  sResetLog();

  i32 size = 0;
  bool found = false;
  EXPECT_EQ(Load("X.TXT", &size), Text("pack"));
  EXPECT_EQ(size, 4);
  EXPECT_EQ(Load("MODELS\\Big.wdo", &size), coded);
  EXPECT_EQ(size, 5000);
  EXPECT_EQ(Load("y.txt"), Text("only loose"));
  EXPECT_EQ(Log(), "");
  Load("z.txt", &size, &found);
  EXPECT_FALSE(found);
  EXPECT_EQ(Log(), "Load z.txt Failed\n");

  // Without a pack the loose file is found again.
  sOpenPackfile(nullptr);
  EXPECT_EQ(sPackfileEntries(), 0);
  u8 buffer[16];
  // With the pack closed even a valid entry record must not be read.
  EXPECT_FALSE(sReadPackEntry(&w.Entry(0), buffer));
  EXPECT_EQ(Load("x.txt"), Text("loose"));
}

TEST_F(LoadSaveTest, MissingOrShortPackfiles)
{
  sOpenPackfile("none.dat");
  EXPECT_EQ(Log(), "Loading Packfile <none.dat>\n");
  EXPECT_EQ(sPackfileEntries(), 0);

  // The 5th record's empty name ends the directory, whatever follows.
  sPackWriter w;
  for (i32 i = 0; i < 7; i++)
    ASSERT_TRUE(w.Add(("f" + std::to_string(i)).c_str(), "x", 1));
  ASSERT_TRUE(w.Write("five.dat"));
  Bytes b = Get("five.dat");
  // Byte 16 is where the name starts, so this empties the name of record 4. Records 5 and 6 remain
  // intact behind it but can no longer be reached, which the load of f5 shows.
  b[4 * 48 + 16] = 0;
  Put("five.dat", b);
  sOpenPackfile("five.dat");
  EXPECT_EQ(sPackfileEntries(), 4);
  bool found = true;
  Load("f5", nullptr, &found);
  EXPECT_FALSE(found);

}

// A pack that a pack writer cannot have made ends the program when it is
// opened, naming the pack, rather than failing later over a file it holds.
// Each case is the writer's pack of a.bin (1,000 bytes stored, sector 24)
// and b.bin (2,500 bytes, sectors 25-26) with one thing damaged.
TEST_F(LoadSaveTest, DamagedPacksAreRefusedNamingThePack)
{
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
    std::string text;
  };
  // Makes a damage function that overwrites one field. The lambda it returns copies index, field
  // and value, since they are gone by the time the function runs.
  auto patch = [](i32 index, i32 field, u32 value) {
    return [=](Bytes& b) {
      for (i32 i = 0; i < 4; i++)
        b[size_t(index * 48 + field + i)] = u8(value >> (8 * i));
    };
  };
  const std::string entryA = "bad.dat: Packfile damaged: entry <a.bin> ";
  // The directory takes sectors 0 to 23: 24 * 2,048 = 49,152 bytes, or 1,024 records of 48. Data
  // may start at sector 24, and the file ends after sector 26. So 23 is inside the directory and
  // 27 past the end, and 3 * 2,048 + 1 bytes from sector 24 end one byte too late. At 2,049 bytes
  // a.bin spills one byte into b.bin's sector.
  const Case cases[] = {
      {"0 bytes", [](Bytes& b) { b.clear(); }, "bad.dat: Packfile damaged: 0 bytes, shorter than its directory"},
      {"cut inside the directory", [](Bytes& b) { b.resize(2 * 48 + 18); },
       "bad.dat: Packfile damaged: 114 bytes, shorter than its directory"},
      {"cut inside the last entry", [](Bytes& b) { b.resize(25 * 2048 + 1000); },
       "bad.dat: Packfile damaged: entry <b.bin> reaches past the end of the file"},
      {"random bytes",
       [](Bytes& b) {
         // A fixed seed gives the same bytes in each run, so the first complaint, which the
         // expected text names, stays the same.
         u32 x = 12345;
         for (u8& v : b)
           v = u8((x = x * 1103515245u + 12345u) >> 24);
       },
       "bad.dat: Packfile damaged: entry 0 has no terminated name"},
      {"name without its terminator", [](Bytes& b) { std::fill(b.begin() + 16, b.begin() + 48, 'n'); },
       "bad.dat: Packfile damaged: entry 0 has no terminated name"},
      {"sector 0", patch(0, 4, 0), entryA + "starts inside the directory"},
      {"sector inside the directory", patch(0, 4, 23), entryA + "starts inside the directory"},
      {"sector past the end", patch(0, 4, 27), entryA + "reaches past the end of the file"},
      {"sector far past the end", patch(0, 4, 0xFFFFFFFF), entryA + "reaches past the end of the file"},
      {"stored data past the end", patch(0, 0, 3 * 2048 + 1), entryA + "reaches past the end of the file"},
      {"size above bufferSize", patch(0, 12, 1100), entryA + "has sizes its buffer cannot hold"},
      {"storedSize above bufferSize", patch(0, 8, 100), entryA + "has sizes its buffer cannot hold"},
      {"bufferSize beyond 2 GB", patch(0, 8, 0xFFFFFFF8), entryA + "has sizes its buffer cannot hold"},
      // No writer needs more than both sizes rounded up to 16 (1,008 + 1,008).
      {"bufferSize of 2 GB", patch(0, 8, 0x7FFFFFF0), entryA + "asks for a larger buffer than its sizes need"},
      {"bufferSize one past both sizes", patch(0, 8, 2017), entryA + "asks for a larger buffer than its sizes need"},
      {"data overlapping the next entry's",
       [&](Bytes& b) {
         patch(0, 0, 2049)(b);   // storedSize
         // 2,049 rounded up to 16. Without raising it, the entry would break the rule on buffer
         // sizes too, and the case is meant to show the overlap.
         patch(0, 8, 2064)(b);   // bufferSize
       },
       "bad.dat: Packfile damaged: entries <a.bin> and <b.bin> overlap"},
      {"two entries on one sector", patch(1, 4, 24), "bad.dat: Packfile damaged: entries <a.bin> and <b.bin> overlap"},
  };
  sPackWriter w;
  Bytes a = Pattern(1000), b = Pattern(2500, 'a');
  ASSERT_TRUE(w.Add("a.bin", a.data(), i32(a.size()), PACK_STORE_PLAIN));
  ASSERT_TRUE(w.Add("b.bin", b.data(), i32(b.size()), PACK_STORE_PLAIN));
  ASSERT_TRUE(w.Write("good.dat"));
  // The sector numbers in the cases above hold only for this layout, so it is checked before they
  // are used.
  ASSERT_EQ(w.Entry(0).sector, 24u);
  ASSERT_EQ(w.Entry(1).sector, 25u);
  const Bytes good = Get("good.dat");
  ASSERT_EQ(good.size(), 27u * 2048);
  for (const Case& c : cases) {
    // Each case starts from the undamaged bytes, so no damage adds to that of the case before.
    Bytes bad = good;
    c.damage(bad);
    Put("bad.dat", bad);
    EXPECT_EXIT(sOpenPackfile("bad.dat"), testing::ExitedWithCode(1), testing::HasSubstr("[Loader]\n" + c.text + "\n"))
        << c.name;
  }
  // The writer's own pack opens, and so does one whose buffer is both sizes.
  sOpenPackfile("good.dat");
  EXPECT_EQ(Log(), "Loading Packfile <good.dat>\nPackfile loaded, 2 entries.\n");
  EXPECT_EQ(Load("b.bin"), b);
  // 2,016 is 1,008 + 1,008, the largest buffer allowed for this entry; one more is refused by a
  // case above.
  PatchRecord("good.dat", 0, 8, 2016);
  sOpenPackfile("good.dat");
  EXPECT_EQ(Load("a.bin"), a);
}

// The 100-byte entry that asked for a buffer of 2 GiB at every load.
TEST_F(LoadSaveTest, AnEntryAskingForAHugeBufferIsRefused)
{
  Bytes a = Pattern(100);
  sPackWriter w;
  ASSERT_TRUE(w.Add("a.bin", a.data(), i32(a.size()), PACK_STORE_PLAIN));
  ASSERT_TRUE(w.Write("huge.dat"));
  // Still positive as a signed 32-bit number and larger than both sizes, so only the upper limit
  // can refuse it. For 100 bytes stored plain that limit is 112 + 112 = 224.
  PatchRecord("huge.dat", 0, 8, 0x7FFFFFF0);
  EXPECT_EXIT(sOpenPackfile("huge.dat"), testing::ExitedWithCode(1),
              testing::HasSubstr("[Loader]\nhuge.dat: Packfile damaged: entry <a.bin> asks for a larger buffer than its "
                                 "sizes need\n"));
}

// Entries without data (the writer puts them on the next entry's sector)
// overlap nothing; records after the directory's end are not looked at.
TEST_F(LoadSaveTest, EmptyEntriesAndRecordsPastTheEndAreNoDamage)
{
  sPackWriter w;
  Bytes a = Pattern(3000);
  ASSERT_TRUE(w.Add("empty.bin", "", 0));
  ASSERT_TRUE(w.Add("a.bin", a.data(), i32(a.size()), PACK_STORE_PLAIN));
  ASSERT_TRUE(w.Add("also-empty.bin", "", 0));
  ASSERT_TRUE(w.Write("p.dat"));
  // The empty entry and a.bin start on the same sector, so the overlap check has to look at
  // lengths and not only at where entries start.
  ASSERT_EQ(w.Entry(0).sector, w.Entry(1).sector);
  Bytes b = Get("p.dat");
  // All its sizes and its sector would be refused in a live record. The empty name set next makes
  // it the end of the directory instead.
  std::fill(b.begin() + 3 * 48, b.begin() + 4 * 48, 0xFF);   // a record past the end: all ones
  b[3 * 48 + 16] = 0;                                          // ... with an empty name
  Put("p.dat", b);
  sOpenPackfile("p.dat");
  EXPECT_EQ(sPackfileEntries(), 3);
  i32 size = -1;
  bool found = false;
  // An empty entry loads as a found file of size 0, not as a missing one.
  EXPECT_EQ(Load("empty.bin", &size, &found), Bytes());
  EXPECT_TRUE(found);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(Load("a.bin"), a);
}

// An entry handed to the reader directly is checked against the open pack
// file all the same.
TEST_F(LoadSaveTest, EntriesThatDoNotFitTheOpenPackAreNotRead)
{
  struct Case {
    const char* name;
    i32 field;   // 0 storedSize, 4 sector, 8 bufferSize, 12 size
    u32 value;
  } cases[] = {
      {"sector 0", 4, 0},
      {"sector inside the directory", 4, 23},
      {"sector past the end", 4, 26},
      {"stored data past the end", 0, 2049},
      {"size above bufferSize", 12, 1100},
      {"storedSize above bufferSize", 8, 100},
      {"bufferSize beyond 2 GB", 8, 0xFFFFFFF8},
      {"unpacked size beyond the coding", 12, 1000 * 13107 + 1},
      {"bufferSize beyond both sizes", 8, 2017},
  };
  Bytes data = Pattern(1000);
  sPackWriter w;
  ASSERT_TRUE(w.Add("a.bin", data.data(), i32(data.size()), PACK_STORE_PLAIN));
  ASSERT_TRUE(w.Write("p.dat"));
  sOpenPackfile("p.dat");
  for (const Case& c : cases) {
    // A copy of the writer's good entry, so that each case differs from it in a single field,
    // apart from the exception below.
    sPackEntry e = w.Entry(0);
    // The entry is treated as an array of 32-bit words, which relies on storedSize, sector,
    // bufferSize and size following each other in this order: field 12 is word 3.
    u32* fields = &e.storedSize;
    fields[c.field / 4] = c.value;
    // This applies to the case of 13,107,001 bytes. With its old bufferSize that entry would
    // already be refused as too large for its buffer, and the limit of the coding would go
    // untested.
    if (c.field == 12 && c.value > 1100)
      e.bufferSize = 0x7FFF0000;
    std::vector<u8> buffer(4096);
    EXPECT_FALSE(sReadPackEntry(&e, buffer.data())) << c.name;
  }
}

// A coded entry whose unpacked size is more than its stored bytes can expand
// to is refused before a buffer of that size is made.
TEST_F(LoadSaveTest, UnpackedSizeBeyondTheCodingIsRefused)
{
  Bytes data(4000, 7);
  sPackWriter w;
  ASSERT_TRUE(w.Add("a.bin", data.data(), i32(data.size()), PACK_STORE_CODED));
  ASSERT_TRUE(w.Write("big.dat"));
  u32 stored = w.Entry(0).storedSize;
  // 65,535 bytes per 5 stored bytes is the most the coding gives.
  for (u32 size : {stored * 13107 + 1, 0x7FFF0000u}) {
    // Written again in each round, because the patches below change the file on disk.
    ASSERT_TRUE(w.Write("big.dat"));
    // Large enough for both sizes tried. It is also more than the smaller one needs, so the
    // expected message shows that the limit of the coding is checked before the limit on the
    // buffer.
    PatchRecord("big.dat", 0, 8, 0x7FFF0000);   // bufferSize
    PatchRecord("big.dat", 0, 12, size);
    EXPECT_EXIT(sOpenPackfile("big.dat"), testing::ExitedWithCode(1),
                testing::HasSubstr(
                    "[Loader]\nbig.dat: Packfile damaged: entry <a.bin> unpacks to more than its stored bytes can code\n"))
        << size;
  }
  // One byte less is what the coding can give: the pack opens (with a
  // buffer no larger than both sizes).
  ASSERT_TRUE(w.Write("big.dat"));
  // Both sizes rounded up to 16 and added, the largest buffer an entry may ask for.
  PatchRecord("big.dat", 0, 8, ((stored + 15) & ~15u) + ((stored * 13107 + 15) & ~15u));
  PatchRecord("big.dat", 0, 12, stored * 13107);
  // The pack is only opened and the entry not loaded: its stored bytes still unpack to 4,000, not
  // to the size patched in.
  sOpenPackfile("big.dat");
  EXPECT_EQ(sPackfileEntries(), 1);
}

// Streams that break the decoder's rules end the program with the message.
TEST_F(LoadSaveTest, BadStreamsInThePackAreFatal)
{
  // The directory of each of these packs is in order, so the pack opens. The fault lies in the
  // stream and only shows when the file is loaded.
  struct Case {
    const char* name;
    Bytes tokens;
    u32 size;
    u32 bufferSize;   // 0: the most a writer gives, both sizes rounded up
  } cases[] = {
      {"no end mark", {0x01, 'a'}, 1, 0},
      {"fewer bytes than size", Join({{0x01, 'a'}, END}), 2, 0},
      {"more bytes than size", Join({{0x3F}, END}), 30, 0},
      {"copy before the start", Join({{0x01, 'a', 0x4F, 0x10, 0x00}, END}), 18, 0},
      {"parameters cut", {0x00, 0x00, 0x05}, 5, 0},
      {"output overtakes the input", Join({{0x20, 0xFF}, END}), 287, 287},
  };
  for (const Case& c : cases) {
    sPackWriter w;
    Bytes stored = Join({SKIP, c.tokens});
    // The first case stores 8 + 2 = 10 bytes and unpacks to 1, so its room is 16 + 16 = 32. Only
    // the last case gives its own value, one too small for unpacking in place.
    u32 room = c.bufferSize ? c.bufferSize : ((u32(stored.size()) + 15) & ~15u) + ((c.size + 15) & ~15u);
    ASSERT_TRUE(w.AddRaw("bad.bin", stored.data(), i32(stored.size()), c.size, room));
    ASSERT_TRUE(w.Write("bad.dat"));
    sOpenPackfile("bad.dat");
    EXPECT_EXIT(Load("bad.bin"), testing::ExitedWithCode(1), "error decompressing file <bad\\.bin>") << c.name;
  }
  // The same zeros with room enough to unpack in place.
  sPackWriter w;
  Bytes stored = Join({SKIP, {0x20, 0xFF}, END});
  // The 14 stored bytes count as 16. Starting at 277, the 8 skipped bytes and the two of the token
  // end at 287, exactly where the 287 zeros end, so the output just does not reach the end mark
  // that is still to be read.
  ASSERT_TRUE(w.AddRaw("ok.bin", stored.data(), i32(stored.size()), 287, 16 + 277));
  ASSERT_TRUE(w.Write("ok.dat"));
  sOpenPackfile("ok.dat");
  EXPECT_EQ(Load("ok.bin"), Bytes(287, 0));
}

// A caller's buffer takes at most its capacity; size out is the whole size.
TEST_F(LoadSaveTest, CallerBufferHasACapacity)
{
  Bytes plain = Pattern(300), coded(3000, 'q');
  // Breaks up the long run of q with changing bytes, so that the coded form needs literals as well
  // as copies.
  for (size_t i = 0; i < coded.size(); i += 7)
    coded[i] = u8(i);
  sPackWriter w;
  ASSERT_TRUE(w.Add("plain.bin", plain.data(), i32(plain.size()), PACK_STORE_PLAIN));
  ASSERT_TRUE(w.Add("coded.bin", coded.data(), i32(coded.size())));
  ASSERT_TRUE(w.Write("p.dat"));
  ASSERT_NE(w.Entry(1).storedSize, w.Entry(1).size);
  Put("loose.bin", coded);

  struct Case {
    const char* name;
    const Bytes* data;
    bool inPack;
  } files[] = {{"plain.bin", &plain, true}, {"coded.bin", &coded, true}, {"loose.bin", &coded, false}};
  for (const Case& f : files) {
    sOpenPackfile(f.inPack ? "p.dat" : nullptr);
    i32 full = i32(f.data->size());
    // A packed file may need more room than its size to unpack in place, so the capacities tried
    // lie around both numbers. A loose file needs just its size.
    i32 room = f.inPack ? i32(sPackBufferBytes(&w.Entry(f.data == &plain ? 0 : 1))) : full;
    for (i32 capacity : {room + 5, room, full, full - 1, 10, 0}) {
      // The 16 bytes behind the capacity are a guard filled with 0xCC. They also keep data() a
      // real pointer at capacity 0.
      Bytes buffer(static_cast<size_t>(capacity) + 16, 0xCC);
      i32 size = -1;
      u8* result = sLoadFile(f.name, &size, buffer.data(), capacity);
      EXPECT_EQ(result, buffer.data()) << f.name << " " << capacity;
      EXPECT_EQ(size, full) << f.name << " " << capacity;
      // What must have arrived: the start of the file up to the capacity. The reported size stays
      // the full one, so a caller can tell that the file was cut.
      i32 kept = capacity < full ? capacity : full;
      EXPECT_TRUE(std::equal(f.data->begin(), f.data->begin() + kept, buffer.begin())) << f.name << " " << capacity;
      // The guard must be untouched, also in the cases where the file does not fit.
      EXPECT_EQ(Bytes(buffer.end() - 16, buffer.end()), Bytes(16, 0xCC)) << f.name << " " << capacity;
    }
  }
}

TEST_F(LoadSaveTest, SaveWritesBesideAndRenamesOver)
{
  EXPECT_TRUE(sSaveFile("out.bin", "first", 5));
  EXPECT_EQ(Get("out.bin"), Text("first"));
  EXPECT_TRUE(sSaveFile("OUT.BIN", "second!", 7));   // the existing file, any case
  EXPECT_EQ(Get("out.bin"), Text("second!"));
  // A null pointer is allowed when the length is 0, and an empty file is made.
  EXPECT_TRUE(sSaveFile("empty.bin", nullptr, 0));
  EXPECT_EQ(Get("empty.bin"), Bytes());
  // The list of names shows three things at once: empty.bin really exists, OUT.BIN did not become
  // a second file, and no temporary file stayed behind.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator("."))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"empty.bin", "out.bin"}));
  EXPECT_EQ(Log(), "");
}

// A save that cannot write keeps the old file, leaves no temporary file and
// tells why in the system's own words. The folders are ones that even root
// cannot write into (a plain file as the folder, /proc), the full disk is
// /dev/full, and a write that stops part-way is a fault of the file layer.
TEST_F(LoadSaveTest, FailedSaveKeepsTheOldFileAndTellsWhy)
{
  // The save goes to name + ".tmp" first and is then renamed, and the cases stop it at different
  // points: the temporary file cannot be made, cannot be written, or cannot take the final name.
  // The length is 8, that of "new data", unless a case gives its own.
  const struct {
    const char* what;
    const char* name;
    bool old;                      // an old file stands at name
    std::function<void()> setUp;
    const char* reason;
    i32 length = 8;
  } kCases[] = {
      {"a plain file as its folder", "plain/out.bin", false, [] { Put("plain", Text("old")); }, "Not a directory"},
      {"a folder of /proc", "/proc/out.bin", false, [] {}, "No such file or directory"},
      {"no such folder", "no/such/folder.bin", false, [] {}, "No such file or directory"},
      {"a folder where the temporary file goes", "blocked.bin", true,
       [] { fs::create_directories("blocked.bin.tmp/x"); }, "Is a directory"},
      {"a folder the rename cannot replace", "folder.bin", false,
       [] { fs::create_directories("folder.bin/inside"); }, "Is a directory"},
      {"a full disk", "full.bin", true, [] { fs::create_symlink("/dev/full", "full.bin.tmp"); },
       "No space left on device"},
      {"a write that stops part-way", "part.bin", true, [] { sFileTestFailWrites(3, ENOSPC); },
       "No space left on device"},
      {"a length below 0", "neg.bin", true, [] {}, "nothing to save", -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    if (c.old)
      Put(c.name, Text("old"));
    // Runs after the old file is in place and before the save, so that the fault hits the save
    // alone.
    c.setUp();
    EXPECT_FALSE(sSaveFile(c.name, "new data", c.length));
    // Switches the write fault off again before anything else is written; the case that set it is
    // not the last one.
    sFileTestFailWrites(0, 0);
    EXPECT_STREQ(sSaveFileError(), c.reason);
    if (c.old) {
      EXPECT_EQ(Get(c.name), Text("old"));
    }
    // A folder of this name may remain, since one case puts it there itself. A file or a link
    // would be a leftover of the save.
    fs::path temp = std::string(c.name) + ".tmp";
    EXPECT_FALSE(fs::is_regular_file(temp) || fs::is_symlink(temp));
  }
  EXPECT_TRUE(fs::is_directory("folder.bin/inside"));
  EXPECT_EQ(Log(), "");
  // The same name that failed above can be saved once the fault is gone, and a success clears the
  // error text.
  EXPECT_TRUE(sSaveFile("part.bin", "new data", 8));
  EXPECT_EQ(Get("part.bin"), Text("new data"));
  EXPECT_STREQ(sSaveFileError(), "");
}

TEST_F(LoadSaveTest, SaveWithAPackOpenWritesNothing)
{
  // An older loose file that must survive, while tulbrine.vis below does not exist and must not
  // appear.
  Put("textures/cache.raw", Text("old cache"));
  sPackWriter w;
  ASSERT_TRUE(w.Add("models/x.wdo", "x", 1));
  ASSERT_TRUE(w.Write("p.dat"));
  sOpenPackfile("p.dat");
  sResetLog();
  EXPECT_FALSE(sSaveFile("textures/cache.raw", "new cache", 9));
  EXPECT_FALSE(sSaveFile("tulbrine.vis", "v", 1));
  EXPECT_STREQ(sSaveFileError(), "Packfile open");
  EXPECT_EQ(Log(), "Packfile open, textures/cache.raw not saved\nPackfile open, tulbrine.vis not saved\n");
  EXPECT_EQ(Get("textures/cache.raw"), Text("old cache"));
  EXPECT_FALSE(fs::exists("tulbrine.vis"));
  EXPECT_FALSE(fs::exists("textures/cache.raw.tmp"));

  // A pack without entries does not stop a save.
  sPackWriter empty;
  // What counts is the number of entries, not whether a pack file was opened.
  ASSERT_TRUE(empty.Write("empty.dat"));
  sOpenPackfile("empty.dat");
  EXPECT_TRUE(sSaveFile("tulbrine.vis", "v", 1));
}

TEST_F(LoadSaveTest, DirectoryListing)
{
  // Each file contains its own name, so its size is the length of the name: 12 for archive.jpeg.
  for (const char* name : {"a.b", ".abc", "archive.jpeg", "README", "X.JPG", "a.", "z.Tx1"})
    Put(std::string("list/") + name, Text(name));
  fs::create_directories("list/Sub.Dir");
  // The order is by byte value, so the dot comes before capitals and capitals before small
  // letters. The extension is what follows the dot, in small letters. It stays empty without a
  // dot, with nothing behind it, or when it is longer than the three letters seen here, as with
  // jpeg. Folders get one too, but a size of 0.
  struct Expected {
    const char* name;
    const char* extension;
    u32 size;
    i32 isDirectory;
  } expected[] = {
      {".abc", "abc", 4, 0}, {"README", "", 6, 0},     {"Sub.Dir", "dir", 0, 1}, {"X.JPG", "jpg", 5, 0},
      {"a.", "", 2, 0},      {"a.b", "b", 3, 0},       {"archive.jpeg", "", 12, 0}, {"z.Tx1", "tx1", 5, 0},
  };
  for (const char* path : {"list", "list/", "LIST\\", "./List"}) {
    sDirEntry* list = sReadDirectory(path);
    i32 count = 0;
    // The array carries no count; an entry with an empty name ends it.
    while (list[count].name[0])
      count++;
    ASSERT_EQ(count, 8) << path;
    for (i32 i = 0; i < count; i++) {
      EXPECT_STREQ(list[i].name, expected[i].name) << path;
      EXPECT_STREQ(list[i].extension, expected[i].extension) << list[i].name;
      EXPECT_EQ(list[i].size, expected[i].size) << list[i].name;
      EXPECT_EQ(list[i].isDirectory, expected[i].isDirectory) << list[i].name;
    }
    sDirEntry zero;
    // memset also clears any padding between the fields, which memcmp below compares as well.
    std::memset(&zero, 0, sizeof zero);
    EXPECT_EQ(std::memcmp(&list[count], &zero, sizeof zero), 0);
    delete[] list;
  }
  // A missing folder, a plain file and a null path all give a list that holds only the end entry,
  // never null. The caller deletes it like any other.
  for (const char* missing : {"missing", "list/README", static_cast<const char*>(nullptr)}) {
    sDirEntry* none = sReadDirectory(missing);
    EXPECT_EQ(none[0].name[0], 0);
    EXPECT_EQ(none[0].isDirectory, 0);
    delete[] none;
  }
}

TEST_F(LoadSaveTest, ListingOfMoreThan65536EntriesAsserts)
{
  fs::create_directories("many");
  for (i32 i = 0; i < 65536; i++) {
    int fd = open(("many/" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // Closed at once, or the process would run out of descriptors long before 65,536 files.
    close(fd);
  }
  sDirEntry* list = sReadDirectory("many");
  // Names sort as text, not as numbers. 9999 comes last because anything longer that starts with
  // it would be 99990 or more, and the files end at 65535.
  EXPECT_STREQ(list[65535].name, "9999");
  EXPECT_EQ(list[65536].name[0], 0);
  delete[] list;
  Put("many/one more", Text(""));
  EXPECT_EXIT(sReadDirectory("many"), testing::ExitedWithCode(1), "Assertion in line 404, file loadsave");
}

TEST_F(LoadSaveTest, DataSetWithAndWithoutVss)
{
  sPackWriter w;
  ASSERT_TRUE(w.Add("x", "x", 1));
  fs::create_directories("sets/show");
  // The pack lies only in the data set's folder, so it can be found only after the change of
  // folder.
  ASSERT_TRUE(w.Write("sets/show/show.dat"));

  // Without vss the pack is looked for in the current folder.
  sSetDataSet("show");
  EXPECT_EQ(Log(), "Loading Packfile <show.dat>\n");
  EXPECT_EQ(sPackfileEntries(), 0);

  sResetLog();
  std::string sets = root + "/sets";
  setenv("vss", sets.c_str(), 1);
  sSetDataSet("show");
  EXPECT_EQ(Log(), "Changing to directory <" + sets + "/show>\nLoading Packfile <show.dat>\nPackfile loaded, 1 entries.\n");
  // The change applies to the whole process, which is why the pack is then found under its bare
  // name.
  EXPECT_EQ(fs::current_path(), fs::path(sets + "/show"));
  EXPECT_EQ(sPackfileEntries(), 1);
}

// A folder "<vss>/<name>" that cannot be entered is named after the change's
// own line and kept for the data-set check; the program stays where it is
// and looks for the pack there. The next data set that is entered clears it.
TEST_F(LoadSaveTest, ADataSetFolderThatCannotBeEnteredIsNamed)
{
  std::string sets = root + "/sets";
  Put("sets/plain", Text("not a folder"));
  setenv("vss", sets.c_str(), 1);
  // Two ways to fail with different texts: the folder is not there at all, or the name belongs to
  // a plain file.
  const struct {
    const char* name;
    const char* why;
  } cases[] = {{"nonexist", "does not exist"}, {"plain", "cannot be entered"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sResetLog();
    sSetDataSet(c.name);
    std::string error = "The data set's folder <" + sets + "/" + c.name + "> " + c.why;
    EXPECT_EQ(Log(), "Changing to directory <" + sets + "/" + c.name + ">\n" + error + "\nLoading Packfile <" +
                         c.name + ".dat>\n");
    EXPECT_EQ(sDataSetFolderError(), error);
    // The program has not moved, so the next round and the folder made below are still relative to
    // the root.
    EXPECT_EQ(fs::current_path(), fs::path(root));
  }
  fs::create_directories("sets/show");
  sSetDataSet("show");
  EXPECT_STREQ(sDataSetFolderError(), "");
  EXPECT_EQ(fs::current_path(), fs::path(sets + "/show"));
}

// "<vss>/<name>" and "<name>.dat" must fit 127 characters.
TEST_F(LoadSaveTest, OverlongDataSetNamesAreRefused)
{
  std::string name = "show";
  std::string vss = root + "/";
  // Fills vss up to 122 characters, so that with the slash and "show" the path has exactly 127,
  // the longest that is accepted.
  vss += std::string(size_t(127 - 1 - name.size()) - vss.size(), 'd');
  ASSERT_EQ(vss.size() + 1 + name.size(), 127u);
  fs::create_directories(vss + "/" + name);
  setenv("vss", vss.c_str(), 1);
  sSetDataSet("show");
  EXPECT_EQ(Log(), "Changing to directory <" + vss + "/show>\nLoading Packfile <show.dat>\n");
  EXPECT_EQ(fs::current_path(), fs::path(vss + "/show"));

  // The accepted change above moved the process, so it goes back before the refused one is tried;
  // otherwise the check that nothing moved would start from the wrong folder.
  ASSERT_EQ(chdir(root.c_str()), 0);
  sResetLog();
  setenv("vss", (vss + "x").c_str(), 1);
  sSetDataSet("show");
  EXPECT_EQ(Log(), "Directory name too long (128 characters), not changed\nLoading Packfile <show.dat>\n");
  EXPECT_EQ(fs::current_path(), fs::path(root));

  sResetLog();
  // 300 + 1 + 4 = 305: the message gives the full length, even far beyond the limit.
  setenv("vss", std::string(300, 'v').c_str(), 1);
  sSetDataSet("show");
  EXPECT_EQ(Log(), "Directory name too long (305 characters), not changed\nLoading Packfile <show.dat>\n");

  unsetenv("vss");
  sResetLog();
  // 123 characters and ".dat" make 127 and are still tried. With one more the name is refused, and
  // no loading line is logged at all.
  sSetDataSet(std::string(123, 'n').c_str());
  EXPECT_EQ(Log(), "Loading Packfile <" + std::string(123, 'n') + ".dat>\n");
  sResetLog();
  sSetDataSet(std::string(124, 'n').c_str());
  EXPECT_EQ(Log(), "Packfile name too long (128 characters)\n");
}

} // namespace
