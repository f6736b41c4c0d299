// The software rasteriser on 16 x 16 frames: the fill rule, Gouraud steps,
// texel modulation, frames cut to the target, degenerate triangles, and the
// post nodes. The coverage maps below were made by this code and checked by
// eye once; the tests also assert the properties they show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/software/raster.h"
#include "images/bitmap.h"
#include "tests/fataltext.h"

using ::testing::ExitedWithCode;

namespace {

constexpr u32 kClear = 0x11223344;

// A 16 x 16 frame inside a 32 x 32 bitmap whose border must stay untouched.
class SoftRaster : public ::testing::Test {
 protected:
  void SetUp() override
  {
    outer_ = sNewBitmap(ARGB8888, 32, 32);
    sSetInts(outer_->data, kClear, 32 * 32);
    frame_.kind = ARGB8888;
    frame_.width = frame_.height = 16;
    frame_.pitch = outer_->pitch;
    frame_.data = outer_->data + 8 * outer_->pitch + 8 * 4;
    sSoftSetTarget(&frame_);
  }
  void TearDown() override
  {
    frame_.data = nullptr;   // not owned
    delete outer_;
  }
  u32 Pixel(i32 x, i32 y) const { return reinterpret_cast<const u32*>(frame_.data + y * frame_.pitch)[x]; }
  // '#' where a pixel was written, '.' where the clear value stays.
  std::vector<std::string> Coverage() const
  {
    std::vector<std::string> rows;
    for (i32 y = 0; y < 16; y++) {
      std::string row;
      for (i32 x = 0; x < 16; x++)
        row += Pixel(x, y) == kClear ? '.' : '#';
      rows.push_back(row);
    }
    return rows;
  }
  bool BorderUntouched() const
  {
    for (i32 y = 0; y < 32; y++)
      for (i32 x = 0; x < 32; x++) {
        bool inside = x >= 8 && x < 24 && y >= 8 && y < 24;
        if (!inside && reinterpret_cast<const u32*>(outer_->data + y * outer_->pitch)[x] != kClear)
          return false;
      }
    return true;
  }
  void Clear() { sSetInts(outer_->data, kClear, 32 * 32); }

  sBitmap* outer_ = nullptr;
  sBitmap frame_;
};

// A vertex at (x, y) pixels with colour 0xRRGGBB and page texel (u, v).
sSoftVertex V(f64 x, f64 y, u32 colour = 0x808080, i32 u = 0, i32 v = 0)
{
  sSoftVertex s = {};
  s.x = i32(x * 65536);
  s.y = i32(y * 65536);
  s.red = i32((colour >> 16) & 0xFF) << 16;
  s.green = i32((colour >> 8) & 0xFF) << 16;
  s.blue = i32(colour & 0xFF) << 16;
  s.u = u << 16;
  s.v = v << 16;
  return s;
}

void Draw(std::vector<sSoftVertex> v, i32 kind = SOFT_SPAN_GOURAUD)
{
  sSoftTriangle(v.data(), kind);
}

i32 Count(const std::vector<std::string>& rows)
{
  i32 n = 0;
  for (const std::string& r : rows)
    for (char c : r)
      n += c == '#';
  return n;
}

} // namespace

TEST_F(SoftRaster, TwoHalvesOfASquareCoverItOnce)
{
  // Counter-clockwise on the screen: drawn. Pixel centres on integer
  // coordinates, left and top edges in, right and bottom edges out.
  Draw({V(2, 2), V(2, 12), V(12, 2)});
  std::vector<std::string> upper = Coverage();
  EXPECT_EQ(Count(upper), 55);
  Clear();
  Draw({V(12, 2), V(2, 12), V(12, 12)});
  std::vector<std::string> lower = Coverage();
  EXPECT_EQ(Count(lower), 45);
  for (i32 y = 0; y < 16; y++)
    for (i32 x = 0; x < 16; x++) {
      bool inSquare = x >= 2 && x < 12 && y >= 2 && y < 12;
      EXPECT_EQ(upper[y][x] == '#' || lower[y][x] == '#', inSquare) << x << "," << y;
      EXPECT_FALSE(upper[y][x] == '#' && lower[y][x] == '#') << x << "," << y;
    }
  // The other winding gives empty spans.
  Clear();
  Draw({V(2, 2), V(12, 2), V(2, 12)});
  EXPECT_EQ(Count(Coverage()), 0);
}

TEST_F(SoftRaster, FractionalVerticesGolden)
{
  Draw({V(1.5, 0.25), V(3.2, 15.9), V(14.75, 8.5)});
  const std::vector<std::string> golden = {
    "................",   // the top vertex lies below row 0's centres
    "..#.............",
    "..###...........",
    "..####..........",
    "..######........",
    "...#######......",
    "...########.....",
    "...##########...",
    "...###########..",   // the right corner (14.75, 8.5): x 13.95 at row 8
    "...###########..",
    "...##########...",
    "...########.....",
    "...#######......",
    "...#####........",
    "...####.........",
    "....#...........",
  };
  EXPECT_EQ(Coverage(), golden);
}

TEST_F(SoftRaster, DegenerateTrianglesDrawNothing)
{
  Draw({V(2, 2.2), V(5, 2.9), V(10, 2.5)});   // between two pixel rows
  Draw({V(2, 2), V(10, 10), V(6, 6)});          // zero area over many rows
  Draw({V(2, 2), V(2, 12), V(12, 2)}, 4);       // no such span kind
  EXPECT_EQ(Count(Coverage()), 0);
}

TEST_F(SoftRaster, SpansAreCutToTheTarget)
{
  Draw({V(-40, -30), V(-40, 60), V(50, -30)});   // covers the frame's upper-left half and far beyond
  std::vector<std::string> rows = Coverage();
  EXPECT_TRUE(BorderUntouched());
  EXPECT_EQ(rows[0], "################");
  EXPECT_EQ(rows[8], "############....");
  EXPECT_EQ(rows[15], "#####...........");   // the hypotenuse x = 20 - y
  Clear();
  Draw({V(-30, -20), V(-30, -2), V(-5, -20)});   // wholly above and left
  Draw({V(20, 20), V(20, 40), V(40, 20)});       // wholly below and right
  EXPECT_EQ(Count(Coverage()), 0);
  EXPECT_TRUE(BorderUntouched());
}

TEST_F(SoftRaster, GouraudStepsAcrossARow)
{
  // Red 0 at the left edge to 255 at x = 16: the per-pixel step is 255/16.
  Draw({V(0, 0, 0x000000), V(0, 16, 0x000000), V(16, 0, 0xFF0000)});
  u32 last = 0;
  for (i32 x = 0; x < 15; x++) {
    u32 p = Pixel(x, 0);
    EXPECT_EQ(p >> 24, 0xFFu);
    EXPECT_EQ(p & 0xFFFF, 0u);
    u32 red = (p >> 16) & 0xFF;
    EXPECT_EQ(red, u32(x * 255 / 16)) << x;
    EXPECT_GE(red, last);
    last = red;
  }
  // Down the left edge the colour stays black; the row's start steps too.
  EXPECT_EQ(Pixel(0, 8), 0xFF000000u);
  EXPECT_EQ((Pixel(4, 8) >> 16) & 0xFF, u32(4 * 255 / 16));
}

TEST_F(SoftRaster, TexelsModulatedByColourOver128AndSaturated)
{
  sBitmap* page = sNewBitmap(ARGB8888, 256, 256);
  for (i32 y = 0; y < 256; y++)
    for (i32 x = 0; x < 256; x++)
      reinterpret_cast<u32*>(page->data + y * page->pitch)[x] = 0x80000000u | u32(x) << 16 | 200u << 8 | u32(y);
  sSoftSetTexture(page);
  const struct {
    u32 colour;
    u32 texel;   // at (10, 3)
  } cases[] = {
    {0x808080, 0x800AC803},   // 128 keeps the texel, alpha included
    {0x404040, 0x80056401},   // half
    {0xFFFFFF, 0x8013FF05},   // 10 x 255 / 128 = 19; 200 x 255 / 128 = 398: saturated at 255
  };
  for (const auto& c : cases) {
    Clear();
    // u along x and v along y, one texel per pixel, from texel (0, 0).
    Draw({V(0, 0, c.colour, 0, 0), V(0, 16, c.colour, 0, 16), V(16, 0, c.colour, 16, 0)}, SOFT_SPAN_TEXTURED);
    EXPECT_EQ(Pixel(10, 3), c.texel) << std::hex << c.colour;
  }
  // The page wraps: texel coordinates 256 + 10 read texel 10.
  Clear();
  Draw({V(0, 0, 0x808080, 256, 0), V(0, 16, 0x808080, 256, 16), V(16, 0, 0x808080, 272, 0)}, SOFT_SPAN_TEXTURED);
  EXPECT_EQ(Pixel(10, 3), 0x800AC803u);
  delete page;
  sBitmap wrong;
  wrong.width = 128;
  wrong.height = 256;
  EXPECT_EXIT(sSoftSetTexture(nullptr), ExitedWithCode(1), FatalText(AssertText(71, "engsoft")));
  EXPECT_EXIT(sSoftSetTexture(&wrong), ExitedWithCode(1), FatalText(AssertText(72, "engsoft")));
}

// --- Post nodes -------------------------------------------------------------------

namespace {

sBitmap* Filled(u32 kind, u32 value)
{
  sBitmap* b = sNewBitmap(kind, 4, 2);
  for (i32 y = 0; y < 2; y++)
    for (i32 x = 0; x < 4; x++) {
      u8* p = b->data + y * b->pitch + x * sBytesPerPixel(kind);
      for (i32 k = 0; k < sBytesPerPixel(kind); k++)
        p[k] = u8(value >> (8 * k));
    }
  return b;
}

u32 At(const sBitmap* b, i32 x, i32 y)
{
  const u8* p = b->data + y * b->pitch + x * sBytesPerPixel(b->kind);
  u32 v = 0;
  for (i32 k = 0; k < sBytesPerPixel(b->kind); k++)
    v |= u32(p[k]) << (8 * k);
  return v;
}

} // namespace

TEST(SoftPost, MixHalvesEachChannel)
{
  sPostEffect node = {};
  sBitmap *a = Filled(ARGB8888, 0xFFFFFFFF), *b = Filled(ARGB8888, 0xFF804020), *t = Filled(ARGB8888, 0);
  node.source[0] = a, node.source[1] = b, node.target = t;
  sPostMix(&node);
  // 0x7F + 0x7F, 0x7F + 0x40, 0x7F + 0x20, 0x7F + 0x10: white with white stays near white.
  EXPECT_EQ(At(t, 3, 1), 0xFEBF9F8Fu);
  node.source[1] = a;
  sPostMix(&node);
  EXPECT_EQ(At(t, 0, 0), 0xFEFEFEFEu);
  delete a, delete b, delete t;
  sBitmap *c = Filled(RGB565, 0xFFFF), *d = Filled(RGB565, 0x0841), *u = Filled(RGB565, 0);
  node.source[0] = c, node.source[1] = d, node.target = u;
  sPostMix(&node);
  EXPECT_EQ(At(u, 1, 1), u32(0x7BEF + 0x0020));   // (0x0841 >> 1) & 0x7BEF keeps green's 1
  delete c, delete d, delete u;
}

TEST(SoftPost, TrailCopiesOrFades)
{
  sPostEffect node = {};
  sBitmap *source = Filled(ARGB8888, 0), *t = Filled(ARGB8888, 0xFF102030);
  reinterpret_cast<u32*>(source->data)[1] = 0x01020304;
  node.source[0] = source, node.target = t;
  sPostTrail(&node);
  EXPECT_EQ(At(t, 0, 0), 0xF0081828u);   // alpha 255 -> 240, 16 -> 8, 32 -> 24, 48 -> 40
  EXPECT_EQ(At(t, 1, 0), 0x01020304u);
  for (i32 k = 0; k < 40; k++)
    sPostTrail(&node);
  EXPECT_EQ(At(t, 0, 0), 0u);
  delete source, delete t;
  sBitmap *s16 = Filled(RGB565, 0), *t16 = Filled(RGB565, 0xF81F);
  node.source[0] = s16, node.target = t16;
  sPostTrail(&node);
  EXPECT_EQ(At(t16, 2, 1), u32(0xF81F - 0x800 - 1));
  delete s16, delete t16;
}

TEST(SoftPost, BlendByAlphaAndChecks)
{
  sBitmap *t = Filled(ARGB8888, 0xFF000000), *s = Filled(ARGB8888, 0x00FFFFFF);
  sBlendBitmap(t, s);
  EXPECT_EQ(At(t, 0, 0), 0xFF000000u);   // alpha 0 everywhere: unchanged
  reinterpret_cast<u32*>(s->data)[0] = 0x80FF8000;
  sBlendBitmap(t, s);
  EXPECT_EQ(At(t, 0, 0), 0xFF7F4000u);   // (0 x 127 + 255 x 128) / 256
  sBitmap* small = sNewBitmap(ARGB8888, 2, 2);
  EXPECT_EXIT(sBlendBitmap(t, small), ExitedWithCode(1), FatalText(AssertText(681, "engsoft")));
  delete small, delete t, delete s;
  sPostEffect node = {};
  node.kind = 7;
  EXPECT_EXIT(sRunPostEffect(0, gViews, &node), ExitedWithCode(1), FatalText("unknown postproduction effect"));
}
