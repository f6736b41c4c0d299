// Model-data chains handed to the engine: well-formed ones register and
// resolve, malformed ones are refused with a fatal error naming the chain.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/datafolder.h"
#include "tests/engine/engine_test.h"

using ::testing::ExitedWithCode;

namespace {

// Tests the check that model-data chains must pass before the engine registers them. FullBlock
// writes one valid block with every kind of section, and the malformed cases each damage a fresh
// copy of it and expect a fatal error with the chain's name, the block number and the reason. The
// offsets for the damage come from the writer's layout, in words, while the header stores them in
// bytes. sCheckModelData returns null or the reason as text, and AddModels makes the fatal error
// from it. The last test covers sections that overlap.
const i32 kIdentity[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000};
const i32 kOrigin[3] = {0, 0, 0};

// One block with every section: three emitted vertices (the second morphed),
// two groups (the second ends on an odd half), two texture references, an
// object reference and an inline object, two morph frames and two lines.
std::vector<u32> FullBlock(sModelWriter* w)
{
  // These extra flags belong to the whole block and come back as extraFlags in the index buffers
  // of its groups.
  w->BeginBlock(0x21);
  w->Sphere(0, 0, 0, 100);
  sModelEntry e;
  e.flags = VF_POSITION | VF_COLOUR | VF_UV | VF_EMIT;
  e.colour = 0x80404040;
  // The first argument is a texture slot. Slot 1 is the highest allowed here, as the block has two
  // texture references.
  e.uv[0] = sModelWriter::UvWord(1, 0x8000);
  e.uv[1] = 0x4000;
  w->Entry(e);
  // Takes its position from the morph frames, so the block needs a morph section with one position
  // per frame.
  w->Entry(sModelEntry{VF_MORPH | VF_EMIT});
  w->Vertex(1, 1, 0);
  w->Group(RF_TRIANGLES, 0, NO_SLOT, {0, 1, 2});
  w->Group(RF_TRIANGLES | RF_BLEND_ALPHA, 1, 0, {0, 1, 2, 2, 1, 0});
  w->TextureRef(0x40, 0xE1000001);
  w->TextureRef(0x85, 0xE1000002);
  w->ObjectRef(3);
  w->InlineObject(OBJ_VISIBLE, 1, kIdentity, kOrigin);
  // Two key times, which must ascend, and one position per frame for the single morphed vertex.
  w->Morph({0, 1000}, {{5, 6, 7}, {9, 10, 11}});
  w->Lines({0 | 1 << 16, 1 | 2 << 16});
  w->EndBlock();
  return w->Finish();
}

class ModelData : public ::testing::Test {
 protected:
  void SetUp() override { sTestResetEngine(); }
  void TearDown() override { gEngine.Release(); }
};

TEST_F(ModelData, WellFormedBlockRegistersAndResolves)
{
  sModelWriter w;
  std::vector<u32> chain = FullBlock(&w);
  const sModelWriter::sLayout& l = w.Layout()[0];
  // The groups end on an odd half: the references start on the next word.
  EXPECT_EQ(l.refs, l.groups + 10);
  // The second id is an alias of the first, so writing one texture is enough for both references.
  gTestHooks.aliases = {{0xE1000002, 0xE1000001}};
  sTestWritePlainTexture(0xE1000001, 8, 8);
  gEngine.AddModels(reinterpret_cast<sModelData*>(chain.data()), i32(chain.size() * 4), "full");
  ASSERT_EQ(gModelCount, 1);
  gEngine.AllocIndexBuffer();
  // Both ids name one texture; the second registration lowers no priority (5 > 0).
  ASSERT_EQ(gEngine.textureCount, 1);
  EXPECT_EQ(gEngine.textures[0].id, 0xE1000001u);
  EXPECT_EQ(gEngine.textures[0].shrinkPriority, 0);
  sModelData* block = gModels[0];
  // The header holds byte offsets; Section turns one into an address inside the block.
  sFaceGroup* g0 = reinterpret_cast<sFaceGroup*>(block->Section(block->faceGroups));
  sFaceGroup* g1 = g0->Next();
  EXPECT_TRUE(g1->IsLast());
  // Two groups but three buffers: buffer 0 is the plain one AllocIndexBuffer makes by itself. The
  // block's extra flags and the texture keep both groups from sharing it.
  ASSERT_EQ(gEngine.indexBufferCount, 3);
  EXPECT_EQ(g0->indexBuffer, 1);
  EXPECT_EQ(g1->indexBuffer, 2);
  const sIndexBuffer& b1 = gEngine.indexBuffers[1];
  EXPECT_EQ(b1.extraFlags, 0x21);
  EXPECT_EQ(b1.sortKey, SORT_MODEL);
  EXPECT_EQ(b1.texture, &gEngine.textures[0]);
  EXPECT_EQ(gEngine.indexBuffers[2].sortKey, SORT_MODEL_LATE);
  sTextureRef* refs = reinterpret_cast<sTextureRef*>(block->Section(block->textureRefs));
  EXPECT_EQ(gEngine.GetRefTexture(&refs[0]), &gEngine.textures[0]);
  // The aliased reference leads to the same texture record, not to a second one.
  EXPECT_EQ(gEngine.GetRefTexture(&refs[1]), &gEngine.textures[0]);
}

TEST_F(ModelData, EmptyGroupsAndListsAreValid)
{
  sModelWriter w;
  w.BeginBlock();
  sModelEntry e;
  e.flags = VF_EMIT;   // a vertex equal to the (zero) start values
  w.Entry(e);
  // An empty group comes first, so the walk has to step over it to reach the next.
  w.Group(RF_TRIANGLES, NO_SLOT, NO_SLOT, {});
  w.Group(RF_TRIANGLES, NO_SLOT, NO_SLOT, {0, 0, 0});
  w.TextureRef(0, NO_TEXTURE);
  w.ObjectRef(0);
  w.Lines({});
  w.EndBlock();
  std::vector<u32> chain = w.Finish();
  sModelCounts counts;
  EXPECT_EQ(sCheckModelData(reinterpret_cast<sModelData*>(chain.data()), chain.size() * 4, &counts), nullptr);
  EXPECT_EQ(counts.vertices, 1);
  EXPECT_EQ(counts.groups, 2);
  // The empty group adds nothing, while a triangle that names one vertex three times still counts.
  EXPECT_EQ(counts.triangles, 1);
  EXPECT_EQ(counts.lines, 0);
}

// One way to damage FullBlock's chain. The change edits the words in place, and the remaining
// fields say what is handed over and which error must come back.
struct sMalformed {
  const char* name;
  std::function<void(std::vector<u32>&, const sModelWriter::sLayout&)> change;
  const char* error;
  // The block number expected in the message. It is 1 for the chain without its last mark, where
  // the walk goes on past block 0 and finds no further header.
  int block = 0;
  i32 cutBytes = 0;      // bytes handed over fewer than the chain holds
  i32 shiftBytes = 0;    // the chain handed over from this many bytes in
};

// Views the first face group as halves: 1 and 2 are its texture slots, 4 is the triangle count,
// and the vertex numbers start at 5.
u16* Group0(std::vector<u32>& c, const sModelWriter::sLayout& l) { return reinterpret_cast<u16*>(&c[l.groups]); }

// Word 0 of the header is the size with the BLOCK_LAST bit, and words 1 to 6 are the byte offsets
// of stream, groups, references, instances, morph frames and lines. Members of l are word indices,
// so l.size * 4 is the first byte behind the block. An offset of (l.size - 1) * 4 leaves a single
// word, too little for a group's five leading halves. Index 3 is the first bad vertex number,
// since the stream emits three.
const sMalformed kMalformed[] = {
  {"size beyond the buffer", [](auto& c, auto& l) { c[0] = (l.size * 4 + 4) | BLOCK_LAST; }, "block size outside the buffer"},
  {"size below the header", [](auto& c, auto&) { c[0] = 16 | BLOCK_LAST; }, "block size outside the buffer"},
  {"buffer shorter than a header", [](auto&, auto&) {}, "block header outside the buffer", 0, 0, 0},
  {"chain without its last block", [](auto& c, auto&) { c[0] &= ~u32(BLOCK_LAST); }, "block header outside the buffer", 1},
  {"misaligned chain", [](auto&, auto&) {}, "block not on a 4-byte boundary", 0, 0, 2},
  {"stream beyond the block", [](auto& c, auto& l) { c[1] = l.size * 4; }, "vertex stream outside the block"},
  {"stream entry past the end", [](auto& c, auto& l) { c[1] = (l.size - 1) * 4; c[l.size - 1] = 0x3F; },
   "vertex stream outside the block"},
  {"vertex texture slot", [](auto& c, auto& l) { c[l.stream + 8] = sModelWriter::UvWord(2, 0); },
   "texture slot of a vertex out of range"},
  {"morphed vertex without frames", [](auto& c, auto&) { c[5] = 0; }, "morphed vertex without morph frames"},
  {"groups beyond the block", [](auto& c, auto& l) { c[2] = (l.size - 1) * 4; }, "face group outside the block"},
  {"triangle count", [](auto& c, auto& l) { Group0(c, l)[4] = 5000; }, "triangles outside the block"},
  {"triangle vertex", [](auto& c, auto& l) { Group0(c, l)[5] = 3; }, "triangle names a vertex the stream does not emit"},
  {"group texture slot", [](auto& c, auto& l) { Group0(c, l)[1] = 2; }, "texture slot of a face group out of range"},
  {"second-stage slot", [](auto& c, auto& l) { Group0(c, l)[2] = 7; }, "texture slot of a face group out of range"},
  {"references beyond the block", [](auto& c, auto& l) { c[3] = (l.size - 2) * 4; }, "texture references outside the block"},
  {"object record out of range", [](auto& c, auto& l) { c[l.instances] = 0x30000 | 1024; },
   "instance names an object record out of range"},
  {"instances beyond the block", [](auto& c, auto& l) { c[4] = (l.size - 1) * 4; }, "instance list outside the block"},
  {"inline instance with lines", [](auto& c, auto& l) { c[l.instances + 2] |= OBJ_LINES; }, "inline instance with a line list"},
  {"inline instance placement", [](auto& c, auto& l) { c[l.instances + 2] |= 5u << OBJ_PLACEMENT_SHIFT; },
   "inline instance with an unknown placement"},
  {"zero frame count", [](auto& c, auto& l) { c[l.morph + 1] = 0; }, "morph frame count 0"},
  {"frame size", [](auto& c, auto& l) { c[l.morph + 2] = 16; }, "morph frame size does not match the morphed vertices"},
  {"frames beyond the block", [](auto& c, auto& l) { c[l.morph + 1] = 1000; }, "morph frames outside the block"},
  {"key times", [](auto& c, auto& l) { c[l.morph + 4] = 0; }, "morph key times not ascending"},
  {"line count", [](auto& c, auto& l) { c[l.lines] = 1000; }, "line list outside the block"},
  {"line vertex", [](auto& c, auto& l) { c[l.lines + 2] = 3; }, "line names a vertex the stream does not emit"},
  {"lines beyond the block", [](auto& c, auto& l) { c[6] = l.size * 4; }, "line list outside the block"},
};

TEST_F(ModelData, MalformedChainsAreRefused)
{
  for (const sMalformed& m : kMalformed) {
    SCOPED_TRACE(m.name);
    sModelWriter w;
    // Built anew for each case, so that damage from one case does not reach the next.
    std::vector<u32> chain = FullBlock(&w);
    m.change(chain, w.Layout()[0]);
    i32 bytes = i32(chain.size() * 4) - m.cutBytes;
    // A fixed length and not a cut from the end, because this case depends on the header's size,
    // whatever the chain's length.
    if (std::string(m.name) == "buffer shorter than a header")
      bytes = 28;
    // Spare room behind the chain, so that a shifted start reads nothing outside.
    chain.push_back(0);
    u8* start = reinterpret_cast<u8*>(chain.data()) + m.shiftBytes;
    std::string expected = "Bad model data \"bad\", block " + std::to_string(m.block) + ": " + m.error;
    // The expected text is used as a regular expression. An error message with brackets or other
    // special characters would have to be escaped before it could join the table.
    EXPECT_EXIT(gEngine.AddModels(reinterpret_cast<sModelData*>(start), bytes, "bad"), ExitedWithCode(1), expected);
  }
}

TEST_F(ModelData, ModelLargerThanThePoolIsRefused)
{
  sModelWriter w;
  w.BeginBlock();
  // The <= writes one vertex more than MODEL_MAX_VERTICES, the smallest count that is refused.
  for (int i = 0; i <= MODEL_MAX_VERTICES; i++)
    w.Entry(sModelEntry{VF_EMIT});
  w.Group(RF_TRIANGLES, NO_SLOT, NO_SLOT, {0, 0, 0});
  w.TextureRef(0, NO_TEXTURE);
  w.ObjectRef(0);
  w.EndBlock();
  std::vector<u32> chain = w.Finish();
  EXPECT_EXIT(gEngine.AddModels(reinterpret_cast<sModelData*>(chain.data()), i32(chain.size() * 4), "big.wdo"),
              ExitedWithCode(1), "Bad model data \"big.wdo\", block 0: more vertices than the vertex pool holds");
}

TEST_F(ModelData, NothingIsRegisteredFromAChainWithABadBlock)
{
  sModelWriter w;
  for (int b = 0; b < 2; b++) {
    w.BeginBlock();
    w.Vertex(0, 0, 0);
    // Block 0 is valid, while block 1 names vertex 9 although it emits only vertex 0. The error
    // must therefore come from the second block.
    w.Group(RF_TRIANGLES, NO_SLOT, NO_SLOT, {0, 0, b ? u16(9) : u16(0)});
    w.TextureRef(0, NO_TEXTURE);
    w.ObjectRef(0);
    w.EndBlock();
  }
  std::vector<u32> chain = w.Finish();
  EXPECT_EXIT(
      {
        gEngine.AddModels(reinterpret_cast<sModelData*>(chain.data()), i32(chain.size() * 4), "two");
      },
      ExitedWithCode(1), "block 1: triangle names a vertex");
  EXPECT_EQ(gModelCount, 0);
}

}  // namespace

namespace {

// Chains whose sections overlap the header or each other passed the check
// once; the load's own writes into the groups and references then changed
// words the check relied on (a reference at offset 0 rewrote the header's
// group offset). Each is refused before anything is written.
struct sHostile {
  const char* name;
  std::function<void(std::vector<u32>&)> change;   // header words: c[2] groups, c[4] instances
  const char* error;
};

// The edits move a section by its byte offset in the header. In the last case c[4] + 4 puts the
// line list one word into the instance, and c[c[4] / 4 + 1] is that same place as a word index,
// where a count of 0 is written. Even an empty list occupies its count word, so this is an
// overlap.
const sHostile kHostile[] = {
  {"references on the header", [](auto& c) { c[3] = 0; }, "section overlaps the block header"},
  {"references over the face group", [](auto& c) { c[3] = c[2]; }, "sections overlap"},
  {"an empty line list inside the instance", [](auto& c) { c[6] = c[4] + 4; c[c[4] / 4 + 1] = 0; },
   "sections overlap"},
};

TEST(ModelDataOverlap, SectionsOverlappingTheHeaderOrEachOtherAreRefused)
{
  for (const sHostile& h : kHostile) {
    SCOPED_TRACE(h.name);
    std::vector<u32> chain = sTestSimpleModel({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    h.change(chain);
    sModelCounts counts;
    // The check alone returns the bare reason; AddModels puts the chain's name and the block
    // number in front of it.
    EXPECT_STREQ(sCheckModelData(reinterpret_cast<sModelData*>(chain.data()), chain.size() * 4, &counts), h.error);
    std::string expected = std::string("Bad model data \"hostile\", block 0: ") + h.error;
    EXPECT_EXIT(gEngine.AddModels(reinterpret_cast<sModelData*>(chain.data()), i32(chain.size() * 4), "hostile"),
                ExitedWithCode(1), expected);
  }
}

}  // namespace
