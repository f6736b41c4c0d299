// The data-set builder: every picture, the font and the tool's pictures are
// read back through the system's own loaders, and two builds of the whole
// data set are the same bytes.
#include "tools/dataset/dataset.h"

#include "images/bitmap.h"
#include "images/font.h"
#include "base/loadsave.h"
#include "engine/modeldata.h"
#include "show/hooks.h"
#include "tools/dataset/models.h"
#include "tools/modelcheck.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

// Makes a new, empty folder with a unique name under /tmp and returns its path. The caller owns
// the folder and has to remove it.
static std::string MakeScratch(const char* tag)
{
  std::string pattern = std::string("/tmp/dataset-") + tag + "-XXXXXX";
  // mkdtemp writes the unique letters over the X's in place, so it needs a writable buffer with
  // its own closing zero.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  return mkdtemp(name.data());
}

// The result carries what the tests go by: the names of the files made, relative to root, and the
// failed flag.
static sDataSetFiles BuildInto(const std::string& root)
{
  sDataSetFiles files;
  files.root = root;
  sBuildLooseDataSet(files);
  return files;
}

// A file that cannot be opened reads as no bytes, the same as an empty one.
static std::vector<u8> ReadBytes(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The data set is built once, before the first test, and shared by all of them. A test must
// therefore leave the files under root unchanged and put its own output in another scratch folder.
class DataSet : public ::testing::Test {
 protected:
  static void SetUpTestSuite()
  {
    root = new std::string(MakeScratch("a"));
    files = new sDataSetFiles(BuildInto(*root));
  }
  static void TearDownTestSuite()
  {
    // The folder goes first, while root still holds its path.
    fs::remove_all(*root);
    delete files;
    delete root;
  }
  static std::string Path(const std::string& name) { return *root + "/" + name; }
  static bool Has(const std::string& name) { return fs::exists(Path(name)); }

  static std::string* root;
  static sDataSetFiles* files;
};
std::string* DataSet::root;
sDataSetFiles* DataSet::files;

// The ids the show's hooks, walkers, water, clouds and effects register.
static const u32 kShowTextures[] = {0, 1, 2, 3, 4, 5, 192, 193, 194, 195, 196, 206, 225, 232, 233, 234, 0xEC010000};
static const u32 kModelTextures[] = {TEX_METAL, TEX_WOOD, TEX_STRIPES, TEX_CHECKER, TEX_RUST,
                                     TEX_ROCK, TEX_GRILLE, TEX_PANEL, TEX_SKIN, TEX_GLOW, TEX_STONE,
                                     TEX_FUR, TEX_FLOOR, TEX_LOGO};

// The id becomes eight lower-case hex digits: 192 with ".bmp" gives "textures/000000c0.bmp".
static std::string TextureName(u32 id, const char* ending)
{
  char name[40];
  std::snprintf(name, sizeof name, "textures/%08x%s", id, ending);
  return name;
}

TEST_F(DataSet, EveryTextureReadsAsBmpAndItsJpegHasTheSameSize)
{
  ASSERT_FALSE(files->failed);
  std::vector<u32> ids(std::begin(kShowTextures), std::end(kShowTextures));
  ids.insert(ids.end(), std::begin(kModelTextures), std::end(kModelTextures));
  for (u32 id : ids) {
    SCOPED_TRACE(TextureName(id, ""));
    std::unique_ptr<sBitmap> bmp(sLoadBitmp(Path(TextureName(id, ".bmp")).c_str()));
    ASSERT_TRUE(bmp);
    EXPECT_GE(bmp->width, 32);
    // The JPEG is optional, but where there is one it goes through the same loader and must match
    // the bitmap's size.
    if (Has(TextureName(id, ".jpg"))) {
      std::unique_ptr<sBitmap> jpg(sLoadBitmp(Path(TextureName(id, ".jpg")).c_str()));
      ASSERT_TRUE(jpg);
      EXPECT_EQ(jpg->width, bmp->width);
      EXPECT_EQ(jpg->height, bmp->height);
    }
  }
}

// The forms every loader path needs, found by reading the files' headers.
TEST_F(DataSet, TexturesUseEveryPictureForm)
{
  std::set<int> bmpDepths;
  bool topDown = false, greyJpeg = false, colourJpeg = false, keyed = false, pair = false, odd = false;
  for (const std::string& name : files->names) {
    if (name.rfind("textures/", 0) != 0)
      continue;
    std::string ending = name.substr(name.size() - 4);
    std::vector<u8> b = ReadBytes(Path(name));
    if (ending == ".bmp") {
      // Byte 28 is the low byte of the BMP header's bits per pixel.
      bmpDepths.insert(b[28]);
      // The height is a little-endian number in bytes 22 to 25, so byte 25 holds its sign: -64 is
      // stored as C0 FF FF FF.
      topDown |= b[25] == 0xFF;   // a negative height
      std::unique_ptr<sBitmap> p(sLoadBitmp(Path(name).c_str()));
      // A power of two shares no bit with the number below it: 64 & 63 is 0, while 48 & 47 is 32,
      // so a width of 48 counts as odd.
      odd |= (p->width & (p->width - 1)) != 0;
      if (p->kind == RGB888)
        for (i32 i = 0; i < p->width * p->height && !keyed; i++) {
          // Rows are pitch bytes apart, which may be more than three times the width. At width 32,
          // i = 70 is row 2, column 6: 2 * pitch + 18.
          const u8* px = p->data + size_t(i / p->width) * p->pitch + 3 * (i % p->width);
          keyed = px[0] == 0xFF && px[1] == 0 && px[2] == 0xFF;
        }
    } else if (ending == ".jpg") {
      // The start-of-frame header's component count: 1 for grey.
      for (size_t i = 0; i + 9 < b.size(); i++)
        if (b[i] == 0xFF && b[i + 1] == 0xC0) {
          (b[i + 9] == 1 ? greyJpeg : colourJpeg) = true;
          break;
        }
    } else if (ending == ".bma") {
      // The loader is asked for a .bmp that is not on disk and must still return a picture, one
      // with alpha, by way of the .bma file.
      std::string bmp = name.substr(0, name.size() - 4) + ".bmp";
      EXPECT_FALSE(Has(bmp));
      std::unique_ptr<sBitmap> p(sLoadBitmp(Path(bmp).c_str()));
      pair = p->kind == ARGB8888;
    }
  }
  // Equality asks for each of these depths and allows no other.
  EXPECT_EQ(bmpDepths, (std::set<int>{1, 4, 8, 24}));
  EXPECT_TRUE(topDown);
  EXPECT_TRUE(greyJpeg);
  EXPECT_TRUE(colourJpeg);
  EXPECT_TRUE(keyed);
  EXPECT_TRUE(pair);
  EXPECT_TRUE(odd);
}

TEST_F(DataSet, FontReadsAndLaysOutSixPixelsAChar)
{
  sFont font;
  font.Load(Path("fonts/quz_08.scl").c_str());
  EXPECT_EQ(font.height, 8);
  EXPECT_EQ(font.lineHeight, 9);
  std::unique_ptr<sBitmap> target(sNewBitmap(ARGB8888, 64, 10));
  // Print draws onto cleared pixels, so a byte that is not zero afterwards belongs to a glyph.
  std::memset(target->data, 0, size_t(target->pitch) * 10);
  font.SetTarget(target.get(), 0xFFFFFFFF);
  // Three characters of six pixels each.
  EXPECT_EQ(font.Print(0, 0, "Aq9", -1), 18);
  // Every glyph leaves its sixth column and the last row clear.
  i32 set = 0;
  for (i32 y = 0; y < 10; y++)
    for (i32 x = 0; x < 18; x++)
      if (target->data[size_t(y) * target->pitch + 4 * x]) {
        set++;
        // Columns 5, 11 and 17 are the gaps between the characters.
        EXPECT_NE(x % 6, 5);
      }
  // Without a least number of set pixels, blank glyphs would pass the gap check.
  EXPECT_GT(set, 30);
}

TEST_F(DataSet, ToolPicturesFitTheMenu)
{
  std::unique_ptr<sBitmap> logo(sLoadBitmp(Path("varnolog.bmp").c_str()));
  EXPECT_EQ(logo->width, 160);   // the menu's width at 640 x 480
  EXPECT_GE(logo->height, 37);   // no menu row in the top 40 rows
  std::unique_ptr<sBitmap> pointer(sLoadBitmp(Path("mouseptr.bmp").c_str()));
  // The reads below step three bytes a pixel, so another format has to end the test here.
  ASSERT_EQ(pointer->kind, u32(RGB888));
  // The last pixel of the first row.
  const u8* corner = pointer->data + 3 * (pointer->width - 1);
  EXPECT_EQ(corner[0] << 16 | corner[1] << 8 | corner[2], 0xFF00FF);   // the colour key around the arrow
  EXPECT_EQ(pointer->data[0], 0);                                     // its tip
}

TEST_F(DataSet, TwoBuildsAreTheSameBytes)
{
  std::string other = MakeScratch("b");
  sDataSetFiles again = BuildInto(other);
  // The names must agree in order too; the loop then needs to walk only one list.
  ASSERT_EQ(again.names, files->names);
  for (const std::string& name : files->names) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(ReadBytes(Path(name)) == ReadBytes(other + "/" + name));
  }
  fs::remove_all(other);
}

TEST_F(DataSet, ModelFilesPassTheEnginesCheck)
{
  for (const sModelFile& file : gModelFileBuilders) {
    SCOPED_TRACE(file.name);
    std::vector<u8> bytes = ReadBytes(Path(file.name));
    ASSERT_GE(bytes.size(), 32u);
    // Whole words only, so that the copy below fills the vector exactly.
    ASSERT_EQ(bytes.size() % 4, 0u);
    std::vector<u32> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    i32 bad = -1;
    // A null result means the chain passed.
    EXPECT_EQ(sCheckModelChain(words.data(), u32(words.size()), &bad), nullptr) << "block " << bad;
  }
}

// A missing model file keeps as many places in the show's load order as the
// show knows its file to hold: the files made hold exactly that many models.
TEST_F(DataSet, ModelFilesHoldTheModelsTheShowKeepsPlacesFor)
{
  for (i32 slot = 0; slot < SHOW_MODEL_SLOTS; slot++) {
    // A slot without a file must keep no places.
    if (!gModelFileNames[slot]) {
      EXPECT_EQ(gModelFileModels[slot], 0);
      continue;
    }
    SCOPED_TRACE(gModelFileNames[slot]);
    std::vector<u8> bytes = ReadBytes(Path(gModelFileNames[slot]));
    std::vector<u32> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    i32 blocks = 0;
    for (u32 at = 0; at < words.size();) {
      // Counted before the end test, so the last block is included.
      blocks++;
      u32 size = words[at];
      // The size word also carries the last-block flag. A size of zero ends the walk as well,
      // since it would never move on.
      if ((size & BLOCK_LAST) || (size & BLOCK_SIZE_MASK) == 0)
        break;
      // Sizes are in bytes and at counts words: a block of 128 bytes moves it on by 32.
      at += (size & BLOCK_SIZE_MASK) / 4;
    }
    EXPECT_EQ(blocks, gModelFileModels[slot]);
  }
}

// The pack holds every loose file but the song, byte for byte; the song
// stands beside it.
TEST_F(DataSet, ThePackHoldsEveryFileButTheSong)
{
  std::string packed = MakeScratch("pack");
  ASSERT_TRUE(sPackDataSet(*files, packed));
  EXPECT_TRUE(ReadBytes(packed + "/tulbrine.xm") == ReadBytes(Path("tulbrine.xm")));
  // The open pack is state shared by the whole process: the entry count and the loads below use it
  // without being handed it.
  sOpenPackfile((packed + "/tulbrine.dat").c_str());
  EXPECT_EQ(size_t(sPackfileEntries()), files->names.size() - 1);
  for (const std::string& name : files->names) {
    if (name == "tulbrine.xm")
      continue;
    SCOPED_TRACE(name);
    i32 size = 0;
    std::unique_ptr<u8[]> data(sLoadFile(name.c_str(), &size));   // relative: only the pack has it
    ASSERT_TRUE(data);
    std::vector<u8> loose = ReadBytes(Path(name));
    // The sizes are compared first, so memcmp runs only over buffers of equal length.
    EXPECT_TRUE(size_t(size) == loose.size() && std::memcmp(data.get(), loose.data(), loose.size()) == 0);
  }
  sOpenPackfile(nullptr);
  fs::remove_all(packed);
}
