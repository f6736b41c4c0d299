// platform/device/raster/widespans.h - the AVX2 span programs: eight pixels at a time for
// the common state combinations (see pipeline.h), used where the processor
// has AVX2. Each lane computes exactly what the general pipeline computes for
// its pixel; only the order of work differs (the depth test runs first, so
// hidden groups cost little).
//
// Colours travel as two registers of 16-bit channels (sPix8: lo holds
// pixels 0, 1, 4, 5 and hi pixels 2, 3, 6, 7, each b, g, r, a), the order in
// which AVX2's unpacks and packs work inside their 128-bit halves; the 8-bit
// products of vpmullw are exact.
//
// Only the functions after the target pragma use AVX2; the shared inline
// helpers of pixelops.h keep the baseline instruction set, so no copy of
// them that another file might use needs AVX2.
//
// The programs are made in three files, so that they compile side by side:
// widespans.cpp (one program per shape of state, reading the rest from the
// state, and the choice among all of them), widestates.cpp (the states the
// show draws most, every per-pixel switch fixed) and wideshapes.cpp (the
// sampling and depth function fixed). Only those files include this one.
#pragma once

#include <immintrin.h>

#include <cstddef>

#include "platform/device/raster/pixelops.h"

// A program with part of its state fixed, and when it fits: the first that
// fits a state is taken (tables widestates.cpp and wideshapes.cpp).
struct sFixedProgram {
  int tex, blend, shape0, shape1;
  uint32_t zFunc;               // 0: no depth test
  int flags;                    // 0: the per-pixel switches read from the state
  sRowsFunction rows;
};

struct sFixedPrograms {
  const sFixedProgram* programs;
  size_t count;
};

sFixedPrograms sStatePrograms();
sFixedPrograms sShapePrograms();

// Where stage 0's alpha comes from in the textured program (ALPHA_*).
int sAlphaSource(const sRasterStage& s);

#pragma GCC push_options
#pragma GCC target("avx2")
// A span makes only the planes its state reads (the colour planes of a flat
// state stay unmade): the compiler cannot see that the flags guarding their
// reads are the ones that guarded their making.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// The helpers pass colours in registers only when inlined.
#define WIDE_INLINE inline __attribute__((always_inline))

namespace {

struct sPix8 {
  __m256i lo, hi;
};

// --- Lane arithmetic -----------------------------------------------------------------

// sFloorToInt per lane (the rounding keeps NaN and out-of-range values
// giving INT32_MIN, as the truncation does).
WIDE_INLINE __m256i sFloor8(__m256 f)
{
  return _mm256_cvttps_epi32(_mm256_floor_ps(f));
}

// sRoundChannel per lane before its limits (sFromChannels applies them).
WIDE_INLINE __m256i sRound8(__m256 v)
{
  return _mm256_cvttps_epi32(_mm256_add_ps(v, _mm256_set1_ps(0.5f)));
}

WIDE_INLINE sPix8 sUnpack(__m256i argb)
{
  __m256i zero = _mm256_setzero_si256();
  return {_mm256_unpacklo_epi8(argb, zero), _mm256_unpackhi_epi8(argb, zero)};
}

WIDE_INLINE __m256i sPack(const sPix8& p)
{
  return _mm256_packus_epi16(p.lo, p.hi);
}

// Channels of eight pixels from eight lanes of each channel, limited to
// 0..255 (the unsigned saturating pack keeps the order of any int32).
WIDE_INLINE sPix8 sFromChannels(__m256i a, __m256i r, __m256i g, __m256i b)
{
  const __m256i k255 = _mm256_set1_epi16(255);
  __m256i bg = _mm256_min_epu16(_mm256_packus_epi32(b, g), k255);
  __m256i ra = _mm256_min_epu16(_mm256_packus_epi32(r, a), k255);
  __m256i br = _mm256_unpacklo_epi16(bg, ra), ga = _mm256_unpackhi_epi16(bg, ra);
  return {_mm256_unpacklo_epi16(br, ga), _mm256_unpackhi_epi16(br, ga)};
}

// Eight lanes of weights (below 2^16) spread over each pixel's four channels.
WIDE_INLINE sPix8 sSpread(__m256i f)
{
  const __m256i lo = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5, 0, 1, 0, 1, 0, 1, 0, 1, 4, 5,
                                      4, 5, 4, 5, 4, 5);
  const __m256i hi = _mm256_setr_epi8(8, 9, 8, 9, 8, 9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13, 8, 9, 8, 9, 8, 9, 8, 9,
                                      12, 13, 12, 13, 12, 13, 12, 13);
  return {_mm256_shuffle_epi8(f, lo), _mm256_shuffle_epi8(f, hi)};
}

// sMul8 per channel: (x + 128) * 257 >> 16 is sDiv255's rounding for every
// product of two channels.
WIDE_INLINE __m256i sMul8x(__m256i a, __m256i b)
{
  __m256i x = _mm256_add_epi16(_mm256_mullo_epi16(a, b), _mm256_set1_epi16(128));
  return _mm256_mulhi_epu16(x, _mm256_set1_epi16(257));
}

WIDE_INLINE sPix8 sMul8x(const sPix8& a, const sPix8& b)
{
  return {sMul8x(a.lo, b.lo), sMul8x(a.hi, b.hi)};
}

// (a * (256 - f) + b * f) >> 8 per channel, as sLerpTexel: that is
// a + floor((b - a) * f / 256), which vpmulhw gives from 2 (b - a) and
// f7 = f << 7 (both fit 16 signed bits).
WIDE_INLINE __m256i sLerpx(__m256i a, __m256i b, __m256i f7)
{
  return _mm256_add_epi16(a, _mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_sub_epi16(b, a), 1), f7));
}

WIDE_INLINE sPix8 sLerpx(const sPix8& a, const sPix8& b, const sPix8& f7)
{
  return {sLerpx(a.lo, b.lo, f7.lo), sLerpx(a.hi, b.hi, f7.hi)};
}

WIDE_INLINE sPix8 sLerpx(const sPix8& a, const sPix8& b, __m256i f7)
{
  return {sLerpx(a.lo, b.lo, f7), sLerpx(a.hi, b.hi, f7)};
}

// --- Texture addressing and fetches ---------------------------------------------------

// How a program samples a stage, fixed when the state is known: the address
// mode of both axes with the filter within a level (the same filter when
// magnified and minified), or anything (read from the stage per group).
// The wrapping shapes need every level's width, height and pitch to be a
// power of two.
enum { SHAPE_ANY, SHAPE_WRAP_LINEAR, SHAPE_CLAMP_LINEAR, SHAPE_WRAP_POINT };
// A program's per-pixel switches when fixed.
enum { STATES_FIXED = 1, STATE_FLAT = 2, STATE_ZTEST = 4, STATE_ZWRITE = 8, STATE_ALPHATEST = 16, STATE_FOG = 32 };
enum { ADDR_ANY, ADDR_WRAP2, ADDR_CLAMP };
enum { FILTER_ANY, FILTER_LINEAR, FILTER_POINT };

constexpr int sShapeAddress(int shape)
{
  return shape == SHAPE_WRAP_LINEAR || shape == SHAPE_WRAP_POINT ? ADDR_WRAP2
         : shape == SHAPE_CLAMP_LINEAR                           ? ADDR_CLAMP
                                                                 : ADDR_ANY;
}

constexpr int sShapeFilter(int shape)
{
  return shape == SHAPE_WRAP_LINEAR || shape == SHAPE_CLAMP_LINEAR ? FILTER_LINEAR
         : shape == SHAPE_WRAP_POINT                               ? FILTER_POINT
                                                                   : FILTER_ANY;
}

// sAddress per lane; Addr: the mode known (ADDR_WRAP2: wrap with n a power
// of two, ADDR_CLAMP: clamp or border) or ADDR_ANY (read from mode).
template <int Addr>
WIDE_INLINE __m256i sAddress8(__m256i i, int32_t n, uint32_t mode)
{
  if (Addr == ADDR_WRAP2)
    return _mm256_and_si256(i, _mm256_set1_epi32(n - 1));
  if (Addr == ADDR_CLAMP || (mode != D3DTADDRESS_WRAP && mode != D3DTADDRESS_MIRROR)) {
    __m256i pos = _mm256_max_epi32(i, _mm256_setzero_si256());
    return _mm256_min_epi32(pos, _mm256_set1_epi32(n - 1));
  }
  if ((n & (n - 1)) != 0) {
    alignas(32) int32_t l[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(l), i);
    for (int k = 0; k < 8; k++)
      l[k] = sAddress(l[k], n, mode);
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(l));
  }
  if (mode == D3DTADDRESS_WRAP)
    return _mm256_and_si256(i, _mm256_set1_epi32(n - 1));
  // m in n..2n-1 reads 2n-1-m, which is m with its low bits flipped.
  __m256i all = _mm256_set1_epi32(2 * n - 1);
  __m256i m = _mm256_and_si256(i, all);
  __m256i upper = _mm256_cmpeq_epi32(_mm256_and_si256(m, _mm256_set1_epi32(n)), _mm256_setzero_si256());
  return _mm256_xor_si256(m, _mm256_andnot_si256(upper, all));
}

// y * pitch + x; a power-of-two pitch (Addr = ADDR_WRAP2) shifts instead.
template <int Addr>
WIDE_INLINE __m256i sOffsets(__m256i x, __m256i y, int32_t pitch)
{
  if (Addr == ADDR_WRAP2)
    return _mm256_add_epi32(_mm256_sll_epi32(y, _mm_cvtsi32_si128(__builtin_ctz(uint32_t(pitch)))), x);
  return _mm256_add_epi32(_mm256_mullo_epi32(y, _mm256_set1_epi32(pitch)), x);
}

// Eight lanes of offsets in memory, read back lane by lane: eight loads
// cost less than the lane extractions the compiler would otherwise make.
struct sOffsets8 {
  alignas(32) int32_t l[8];
  WIDE_INLINE explicit sOffsets8(__m256i at)
  {
    _mm256_store_si256(reinterpret_cast<__m256i*>(l), at);
    asm("" : "+m"(l));
  }
};

// The texels at eight offsets, loaded one by one (faster than a gather here).
WIDE_INLINE sPix8 sGather(const uint32_t* texels, __m256i at)
{
  sOffsets8 o(at);
  const int32_t* l = o.l;
  return sUnpack(_mm256_setr_epi32(int32_t(texels[l[0]]), int32_t(texels[l[1]]), int32_t(texels[l[2]]),
                                   int32_t(texels[l[3]]), int32_t(texels[l[4]]), int32_t(texels[l[5]]),
                                   int32_t(texels[l[6]]), int32_t(texels[l[7]])));
}

// The texel pairs at offsets i and j: i, i + 1, j, j + 1.
WIDE_INLINE __m128i sTwoPairs(const uint32_t* texels, int32_t i, int32_t j)
{
  __m128i q = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(texels + i));
  return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(q), reinterpret_cast<const double*>(texels + j)));
}

// The texels at offsets at and at + 1 of eight lanes, as left and right:
// one 64-bit load each, taken for pixels 0, 1, 4, 5 and 2, 3, 6, 7.
WIDE_INLINE void sGatherPairs(const uint32_t* texels, const sOffsets8& at, sPix8& left, sPix8& right)
{
  const int32_t* l = at.l;
  __m256i a = _mm256_set_m128i(sTwoPairs(texels, l[4], l[5]), sTwoPairs(texels, l[0], l[1]));
  __m256i b = _mm256_set_m128i(sTwoPairs(texels, l[6], l[7]), sTwoPairs(texels, l[2], l[3]));
  // Each half holds left, right, left, right: make it left, left, right, right.
  a = _mm256_shuffle_epi32(a, 0xD8);
  b = _mm256_shuffle_epi32(b, 0xD8);
  __m256i zero = _mm256_setzero_si256();
  left = {_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero)};
  right = {_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero)};
}

template <int Addr>
WIDE_INLINE sPix8 sPoint8(const sRasterStage& s, const sRasterTexture::Level& L, __m256 u, __m256 v)
{
  __m256i x = sAddress8<Addr>(sFloor8(_mm256_mul_ps(u, _mm256_set1_ps(float(L.width)))), L.width, s.addressU);
  __m256i y = sAddress8<Addr>(sFloor8(_mm256_mul_ps(v, _mm256_set1_ps(float(L.height)))), L.height, s.addressV);
  return sGather(L.texels, sOffsets<Addr>(x, y, L.pitch));
}

// u * width * 256 - 128 is u * (width * 256) - 128 exactly: the factor 256
// only moves the exponent.
template <int Addr>
WIDE_INLINE sPix8 sBilinear8(const sRasterStage& s, const sRasterTexture::Level& L, __m256 u, __m256 v)
{
  const __m256 k128 = _mm256_set1_ps(128.0f);
  __m256i fu = sFloor8(_mm256_sub_ps(_mm256_mul_ps(u, _mm256_set1_ps(float(L.width) * 256.0f)), k128));
  __m256i fv = sFloor8(_mm256_sub_ps(_mm256_mul_ps(v, _mm256_set1_ps(float(L.height) * 256.0f)), k128));
  const __m256i k255 = _mm256_set1_epi32(255), one = _mm256_set1_epi32(1);
  sPix8 ax = sSpread(_mm256_slli_epi32(_mm256_and_si256(fu, k255), 7));
  sPix8 ay = sSpread(_mm256_slli_epi32(_mm256_and_si256(fv, k255), 7));
  __m256i iu = _mm256_srai_epi32(fu, 8), iv = _mm256_srai_epi32(fv, 8);
  __m256i x0 = sAddress8<Addr>(iu, L.width, s.addressU);
  __m256i x1 = sAddress8<Addr>(_mm256_add_epi32(iu, one), L.width, s.addressU);
  __m256i y0 = sAddress8<Addr>(iv, L.height, s.addressV);
  __m256i y1 = sAddress8<Addr>(_mm256_add_epi32(iv, one), L.height, s.addressV);
  __m256i o0 = sOffsets<Addr>(x0, y0, L.pitch), o1 = sOffsets<Addr>(x0, y1, L.pitch);
  __m256i dx = _mm256_sub_epi32(x1, x0);
  sPix8 t00, t01, t10, t11;
  if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(dx, one)) == -1) {
    // Neighbours in memory (all but the seams): two texels per load.
    // The second row one pitch further on (all but the seams) reuses the
    // first row's offsets.
    sOffsets8 first(o0);
    sGatherPairs(L.texels, first, t00, t01);
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_sub_epi32(y1, y0), one)) == -1)
      sGatherPairs(L.texels + L.pitch, first, t10, t11);
    else
      sGatherPairs(L.texels, sOffsets8(o1), t10, t11);
  } else {
    t00 = sGather(L.texels, o0);
    t01 = sGather(L.texels, _mm256_add_epi32(o0, dx));
    t10 = sGather(L.texels, o1);
    t11 = sGather(L.texels, _mm256_add_epi32(o1, dx));
  }
  return {sLerpx(sLerpx(t00.lo, t01.lo, ax.lo), sLerpx(t10.lo, t11.lo, ax.lo), ay.lo),
          sLerpx(sLerpx(t00.hi, t01.hi, ax.hi), sLerpx(t10.hi, t11.hi, ax.hi), ay.hi)};
}

template <int Shape>
WIDE_INLINE sPix8 sLevel8(const sRasterStage& s, const sRasterTexture::Level& L, __m256 u, __m256 v, bool linear)
{
  constexpr int addr = sShapeAddress(Shape), filter = sShapeFilter(Shape);
  if (filter == FILTER_LINEAR || (filter == FILTER_ANY && linear))
    return sBilinear8<addr>(s, L, u, v);
  return sPoint8<addr>(s, L, u, v);
}

// A plane along a span: lane i of a group reads start + step * i.
struct sLanePlane {
  __m256 start, step;
};

WIDE_INLINE __m256 sAt(const sLanePlane& p, __m256 i)
{
  return _mm256_add_ps(p.start, _mm256_mul_ps(p.step, i));
}

// A stage as a span samples it: a copy of the stage (kept in registers
// rather than reloaded after every write), its level-of-detail inputs and
// the levels of detail of the current run of eight groups.
// What sChooseMip reads of a stage, taken once per triangle.
struct sMipRule {
  const sRasterTexture* texture;
  int32_t last;                 // the last level, or -1 without a mip filter or levels
  bool point;                   // the mip filter is POINT
  bool magLinear, minLinear;
};

// sChooseMip from the rule (the same choice).
WIDE_INLINE sMipChoice sChooseMip8(const sMipRule& r, int32_t lod)
{
  if (lod <= 0)
    return {0, 0, r.magLinear};
  if (r.last < 0)
    return {0, 0, r.minLinear};
  if (r.point)
    return {std::min((lod + 128) >> 8, r.last), 0, r.minLinear};
  int32_t level = lod >> 8;
  if (level >= r.last)
    return {r.last, 0, r.minLinear};
  return {level, uint32_t(lod & 255), r.minLinear};
}

struct sWideStage {
  sRasterStage s;
  bool needsLod;
  sMipRule rule;
  sLodInputs lod;
  alignas(32) int32_t groupLod[8];
};

WIDE_INLINE void sWideStageOf(const sRasterStage& s, const sTriangle& t, sWideStage& out)
{
  out.s = s;
  out.needsLod = sNeedsLod(s);
  bool mip = s.mipFilter != D3DTFP_NONE && s.texture->levels > 1;
  out.rule = {s.texture, mip ? int32_t(s.texture->levels) - 1 : -1, s.mipFilter == D3DTFP_POINT, s.magLinear,
              s.minLinear};
  out.lod = sLodInputsOf(*s.texture, t, int(s.coordIndex));
}

// sLodAt for the first pixels of eight groups at once (lane g: the group
// starting at lane index i + 8 g), with the same float operations in the
// same order; the bias is added when a group samples.
WIDE_INLINE void sGroupLods(sWideStage& ws, const sLanePlane& pu, const sLanePlane& pv, const sLanePlane& pq,
                            int32_t i)
{
  const sLodInputs& in = ws.lod;
  __m256 at = _mm256_add_ps(_mm256_set1_ps(float(i)), _mm256_setr_ps(0, 8, 16, 24, 32, 40, 48, 56));
  __m256 w = _mm256_div_ps(_mm256_set1_ps(1.0f), sAt(pq, at));
  __m256 u = _mm256_mul_ps(sAt(pu, at), w), v = _mm256_mul_ps(sAt(pv, at), w);
  __m256 W = _mm256_mul_ps(_mm256_set1_ps(in.width), w), H = _mm256_mul_ps(_mm256_set1_ps(in.height), w);
  __m256 dudx = _mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(in.udx), _mm256_mul_ps(u, _mm256_set1_ps(in.qdx))), W);
  __m256 dvdx = _mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(in.vdx), _mm256_mul_ps(v, _mm256_set1_ps(in.qdx))), H);
  __m256 dudy = _mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(in.udy), _mm256_mul_ps(u, _mm256_set1_ps(in.qdy))), W);
  __m256 dvdy = _mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(in.vdy), _mm256_mul_ps(v, _mm256_set1_ps(in.qdy))), H);
  __m256 rx = _mm256_add_ps(_mm256_mul_ps(dudx, dudx), _mm256_mul_ps(dvdx, dvdx));
  __m256 ry = _mm256_add_ps(_mm256_mul_ps(dudy, dudy), _mm256_mul_ps(dvdy, dvdy));
  __m256 r = _mm256_max_ps(rx, ry);         // rx > ry ? rx : ry, NaN included
  __m256i log2r = _mm256_sub_epi32(_mm256_srli_epi32(_mm256_castps_si256(r), 15), _mm256_set1_epi32(127 << 8));
  const __m256 tiny = _mm256_set1_ps(1.0e-30f), huge = _mm256_set1_ps(1.0e30f);
  __m256 inRange = _mm256_and_ps(_mm256_cmp_ps(r, tiny, _CMP_GT_OQ), _mm256_cmp_ps(r, huge, _CMP_LT_OQ));
  __m256 big = _mm256_cmp_ps(r, huge, _CMP_GE_OQ);
  __m256i outside = _mm256_blendv_epi8(_mm256_set1_epi32(-0x8000), _mm256_set1_epi32(0x7FFF), _mm256_castps_si256(big));
  __m256i lod = _mm256_blendv_epi8(outside, _mm256_srai_epi32(log2r, 1), _mm256_castps_si256(inRange));
  _mm256_store_si256(reinterpret_cast<__m256i*>(ws.groupLod), lod);
}

// The stage's texels for eight pixels at the group's level of detail (8.8,
// bias included; 0 when the filters need none).
template <int Shape>
WIDE_INLINE sPix8 sSample8(const sWideStage& ws, const sMipRule& rule, __m256 u, __m256 v, int32_t lod)
{
  const sRasterStage& s = ws.s;
  sMipChoice m = sChooseMip8(rule, lod);
  const sRasterTexture& tx = *rule.texture;
  sPix8 a = sLevel8<Shape>(s, tx.level[m.level], u, v, m.linear);
  if (m.fraction == 0)
    return a;
  sPix8 b = sLevel8<Shape>(s, tx.level[m.level + 1], u, v, m.linear);
  return sLerpx(a, b, _mm256_set1_epi16(int16_t(m.fraction << 7)));
}

// --- Per-pixel tests, blending and writes -------------------------------------------------

// ZFunc: the depth function known, or 0 to read func.
template <int ZFunc>
WIDE_INLINE __m256 sDepthPass(uint32_t func, __m256 z, __m256 ref)
{
  switch (ZFunc ? uint32_t(ZFunc) : func) {
  case D3DCMP_NEVER: return _mm256_setzero_ps();
  case D3DCMP_LESS: return _mm256_cmp_ps(z, ref, _CMP_LT_OQ);
  case D3DCMP_EQUAL: return _mm256_cmp_ps(z, ref, _CMP_EQ_OQ);
  case D3DCMP_LESSEQUAL: return _mm256_cmp_ps(z, ref, _CMP_LE_OQ);
  case D3DCMP_GREATER: return _mm256_cmp_ps(z, ref, _CMP_GT_OQ);
  case D3DCMP_NOTEQUAL: return _mm256_cmp_ps(z, ref, _CMP_NEQ_UQ);
  case D3DCMP_GREATEREQUAL: return _mm256_cmp_ps(z, ref, _CMP_GE_OQ);
  default: return _mm256_castsi256_ps(_mm256_set1_epi32(-1));
  }
}

// The lanes whose alpha passes the alpha test, as mask bits.
WIDE_INLINE int sAlphaPass(uint32_t func, uint32_t ref, __m256i c)
{
  __m256i a = _mm256_srli_epi32(c, 24), r = _mm256_set1_epi32(int32_t(ref));
  __m256i yes;
  switch (func) {
  case D3DCMP_NEVER: return 0;
  case D3DCMP_LESS: yes = _mm256_cmpgt_epi32(r, a); break;
  case D3DCMP_EQUAL: yes = _mm256_cmpeq_epi32(a, r); break;
  case D3DCMP_LESSEQUAL: return ~_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(a, r))) & 255;
  case D3DCMP_GREATER: yes = _mm256_cmpgt_epi32(a, r); break;
  case D3DCMP_NOTEQUAL: return ~_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(a, r))) & 255;
  case D3DCMP_GREATEREQUAL: return ~_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(r, a))) & 255;
  default: return 255;
  }
  return _mm256_movemask_ps(_mm256_castsi256_ps(yes));
}

// Blend: 1 = SRCALPHA / INVSRCALPHA, 2 = ONE / ONE.
template <int Blend>
WIDE_INLINE __m256i sBlend8(__m256i src, __m256i dst)
{
  if (Blend == 2)
    return _mm256_adds_epu8(src, dst);
  sPix8 s = sUnpack(src), d = sUnpack(dst);
  sPix8 a = {_mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s.lo, 0xFF), 0xFF),
             _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s.hi, 0xFF), 0xFF)};
  const __m256i k255 = _mm256_set1_epi16(255);
  sPix8 ia = {_mm256_sub_epi16(k255, a.lo), _mm256_sub_epi16(k255, a.hi)};
  sPix8 x = sMul8x(s, a), y = sMul8x(d, ia);
  return sPack({_mm256_add_epi16(x.lo, y.lo), _mm256_add_epi16(x.hi, y.hi)});
}

// Lanes 0..n-1 set.
WIDE_INLINE __m256i sFirstLanes(int n)
{
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// The lanes whose bit is set in mask.
WIDE_INLINE __m256i sMaskLanes(int mask)
{
  const __m256i bits = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
  return _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(mask), bits), bits);
}

// The target's pixels x..x+n-1 as 0xAARRGGBB, the lanes from n on 0.
WIDE_INLINE __m256i sRead8(int kind, const uint8_t* row, int32_t x, int n)
{
  if (kind == RK_RGB565) {
    alignas(32) uint32_t l[8] = {};
    const uint16_t* p = reinterpret_cast<const uint16_t*>(row) + x;
    for (int i = 0; i < n; i++)
      l[i] = sUnpack565(p[i]);
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(l));
  }
  const int* p = reinterpret_cast<const int*>(row) + x;
  __m256i v = n == 8 ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)) : _mm256_maskload_epi32(p, sFirstLanes(n));
  return kind == RK_XRGB8888 ? _mm256_or_si256(v, _mm256_set1_epi32(int32_t(0xFF000000))) : v;
}

// Writes the lanes whose bit is set in mask. whole: the eight pixels lie
// inside the scissor and were just read (a blend), so a partial group is
// written whole, the others' bytes as they were (masked stores are slow;
// a read only for this would wait on memory). No other thread draws on the
// row meanwhile: rows belong to one bin at a time.
WIDE_INLINE void sWrite8(int kind, uint8_t* row, int32_t x, __m256i c, int mask, bool whole)
{
  if (kind == RK_RGB565) {
    alignas(32) uint32_t l[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(l), c);
    uint16_t* p = reinterpret_cast<uint16_t*>(row) + x;
    for (int i = 0; i < 8; i++)
      if (mask & (1 << i))
        p[i] = uint16_t(sPack565(l[i]));
    return;
  }
  if (kind == RK_XRGB8888)
    c = _mm256_and_si256(c, _mm256_set1_epi32(0xFFFFFF));
  __m256i* p = reinterpret_cast<__m256i*>(reinterpret_cast<int*>(row) + x);
  if (mask == 255)
    _mm256_storeu_si256(p, c);
  else if (whole)
    _mm256_storeu_si256(p, _mm256_blendv_epi8(_mm256_loadu_si256(p), c, sMaskLanes(mask)));
  else
    _mm256_maskstore_epi32(reinterpret_cast<int*>(p), sMaskLanes(mask), c);
}

// old: the eight depths read for the test (reads = 8: all of them), so a
// partial group is written whole.
WIDE_INLINE void sWriteDepth8(float* zrow, int32_t x, __m256 z, __m256 old, int mask, int reads)
{
  if (mask == 255)
    _mm256_storeu_ps(zrow + x, z);
  else if (reads == 8)
    _mm256_storeu_ps(zrow + x, _mm256_blendv_ps(old, z, _mm256_castsi256_ps(sMaskLanes(mask))));
  else
    _mm256_maskstore_ps(zrow + x, sMaskLanes(mask), z);
}

WIDE_INLINE __m256 sLoadDepth8(const float* zrow, int32_t x, int n)
{
  return n == 8 ? _mm256_loadu_ps(zrow + x) : _mm256_maskload_ps(zrow + x, sFirstLanes(n));
}

// --- The span programs ---------------------------------------------------------------------

// Where stage 0's alpha comes from in the textured program.
enum { ALPHA_PRODUCT, ALPHA_TEXTURE, ALPHA_DIFFUSE };

WIDE_INLINE sPix8 sGouraud8(const sLanePlane* colour, __m256 i, __m256 w)
{
  return sFromChannels(sRound8(_mm256_mul_ps(sAt(colour[0], i), w)), sRound8(_mm256_mul_ps(sAt(colour[1], i), w)),
                       sRound8(_mm256_mul_ps(sAt(colour[2], i), w)), sRound8(_mm256_mul_ps(sAt(colour[3], i), w)));
}

// The per-pixel states a span reads, copied so that they stay in registers.
struct sWideStates {
  bool flat, zTest, zWrite, alphaTest, fog;
  uint32_t zFunc, alphaFunc, alphaRef;
};

// Linear fog as sFog computes it: each channel mixed with the fog colour by
// f = (end - w) / (end - start), start = end giving the fog colour; the
// alpha is kept.
struct sWideFog {
  __m256 end, range;
  bool none;                    // start = end
  sPix8 colour;
};

WIDE_INLINE sWideFog sWideFogOf(const sRasterState& st)
{
  float range = st.fogEnd - st.fogStart;
  return {_mm256_set1_ps(st.fogEnd), _mm256_set1_ps(range), range == 0.0f,
          sUnpack(_mm256_set1_epi32(int32_t(st.fogColor)))};
}

// One register of sFog8: v * f + fog * (255 - f), divided by 255 and
// rounded as sDiv255 (as in sMul8x), alpha lanes kept.
WIDE_INLINE __m256i sFogMix(__m256i v, __m256i f, __m256i fog)
{
  const __m256i alphaLanes = _mm256_setr_epi16(0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1);
  __m256i g = _mm256_sub_epi16(_mm256_set1_epi16(255), f);
  __m256i x = _mm256_add_epi16(_mm256_mullo_epi16(v, f), _mm256_mullo_epi16(fog, g));
  x = _mm256_mulhi_epu16(_mm256_add_epi16(x, _mm256_set1_epi16(128)), _mm256_set1_epi16(257));
  return _mm256_blendv_epi8(x, v, alphaLanes);
}

WIDE_INLINE __m256i sFog8(const sWideFog& fog, __m256i c, __m256 w)
{
  __m256 f = fog.none ? _mm256_setzero_ps() : _mm256_div_ps(_mm256_sub_ps(fog.end, w), fog.range);
  __m256i k = sRound8(_mm256_mul_ps(f, _mm256_set1_ps(255.0f)));
  k = _mm256_min_epi32(_mm256_max_epi32(k, _mm256_setzero_si256()), _mm256_set1_epi32(255));
  sPix8 kk = sSpread(k), p = sUnpack(c);
  return sPack({sFogMix(p.lo, kk.lo, fog.colour.lo), sFogMix(p.hi, kk.hi, fog.colour.hi)});
}

// Stage 1 of the two-stage program: its texture added to or modulating the
// colour so far (its alpha op keeps the alpha so far).
template <int Shape>
WIDE_INLINE sPix8 sSecondStage8(const sWideStage& s1, const sMipRule& rule, const sPix8& current, __m256 u, __m256 v,
                                int32_t lod)
{
  sPix8 t = sSample8<Shape>(s1, rule, u, v, lod);
  const __m256i alphaLanes = _mm256_setr_epi16(0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1);
  const __m256i k255 = _mm256_set1_epi16(255);
  sPix8 c = s1.s.colorOp == D3DTOP_MODULATE
                ? sMul8x(t, current)
                : sPix8{_mm256_min_epi16(_mm256_add_epi16(t.lo, current.lo), k255),
                        _mm256_min_epi16(_mm256_add_epi16(t.hi, current.hi), k255)};
  return {_mm256_blendv_epi8(c.lo, current.lo, alphaLanes), _mm256_blendv_epi8(c.hi, current.hi, alphaLanes)};
}

// What a triangle's spans share: its states, stages and colours, made once
// per triangle rather than once per span.
struct sWideTriangle {
  const sRasterState* st;
  sWideStates k;
  sWideFog fog;
  sWideStage s0, s1;
  int set0, set1;               // the stages' coordinate sets
  int alphaFrom;                // where stage 0's alpha comes from
  __m256i flatColor;
  sPix8 flat;
  // The planes a span reads, in the order z, rhw, u, v (stage 0's set);
  // A, R, G, B; u, v (stage 1's set): their values at (0, 0) and steps
  // as doubles, four at a time, and their float steps along a row.
  alignas(32) double base[12], sx[12], sy[12];
  float step[12];
};

enum { WP_Z, WP_Q, WP_U, WP_V, WP_A, WP_R, WP_G, WP_B, WP_U1, WP_V1, WP_COUNT };

template <int Tex>
WIDE_INLINE void sWideTriangleOf(const sRasterState& st, const sTriangle& t, sWideTriangle& o)
{
  o.st = &st;
  o.k = {st.flat, st.zTest, st.zWrite, st.alphaTest, st.fog, st.zFunc, st.alphaFunc, st.alphaRef};
  o.fog = sWideFogOf(st);
  if (Tex >= 1) {
    o.set0 = int(st.stage[0].coordIndex);
    sWideStageOf(st.stage[0], t, o.s0);
  }
  if (Tex == 2) {
    o.set1 = int(st.stage[1].coordIndex);
    sWideStageOf(st.stage[1], t, o.s1);
  }
  o.flatColor = _mm256_set1_epi32(int32_t(t.flatColor));
  o.flat = sUnpack(o.flatColor);
  o.alphaFrom = Tex >= 1 ? sAlphaSource(st.stage[0]) : ALPHA_DIFFUSE;
  int set0 = Tex >= 1 ? o.set0 : 0, set1 = Tex == 2 ? o.set1 : 0;
  const int from[12] = {P_Z, P_Q, P_U0 + 2 * set0, P_V0 + 2 * set0, P_A, P_R, P_G, P_B,
                        P_U0 + 2 * set1, P_V0 + 2 * set1, P_Z, P_Z};
  for (int k = 0; k < 12; k++) {
    const sPlane& p = t.p[from[k]];
    o.base[k] = p.base;
    o.sx[k] = double(p.dx);
    o.sy[k] = double(p.dy);
    o.step[k] = p.dx;
  }
}

// Four planes' values at the start of a span, as sPlaneStart computes each
// (the same double operations in the same order).
WIDE_INLINE __m128 sPlaneStarts4(const sWideTriangle& wt, int k, __m256d x, __m256d y)
{
  __m256d v = _mm256_add_pd(_mm256_load_pd(wt.base + k), _mm256_mul_pd(_mm256_load_pd(wt.sx + k), x));
  return _mm256_cvtpd_ps(_mm256_add_pd(v, _mm256_mul_pd(_mm256_load_pd(wt.sy + k), y)));
}

// Tex: 0 = the diffuse colour, 1 = stage 0 modulating its texture with the
// diffuse colour, 2 = that and stage 1 (sSecondStage8).
// Blend: 0 off, 1 SRCALPHA / INVSRCALPHA, 2 ONE / ONE.
// Shape0, Shape1: how the stages sample (SHAPE_*); ZFunc: the depth
// function, or 0 to read it from the state; Flags: the per-pixel switches
// (STATES_FIXED and STATE_*), or 0 to read them from the state.
template <int Tex, int Blend, int Shape0, int Shape1, int ZFunc, int Flags>
WIDE_INLINE void sWideSpan(sWideTriangle& wt, int32_t y, int32_t x0, int32_t x1)
{
  const sRasterState& st = *wt.st;
  const sWideStates& k = wt.k;
  constexpr bool fixed = (Flags & STATES_FIXED) != 0;
  const bool flat = fixed ? (Flags & STATE_FLAT) != 0 : k.flat;
  const bool zTest = fixed ? (Flags & STATE_ZTEST) != 0 : k.zTest;
  const bool zWrite = fixed ? (Flags & STATE_ZWRITE) != 0 : k.zWrite;
  const bool alphaTest = fixed ? (Flags & STATE_ALPHATEST) != 0 : k.alphaTest;
  const bool fog = fixed ? (Flags & STATE_FOG) != 0 : k.fog;
  sWideStage& s0 = wt.s0;
  sWideStage& s1 = wt.s1;
  const sMipRule &rule0 = s0.rule, &rule1 = s1.rule;
  const bool lod0Needed = Tex >= 1 && s0.needsLod, lod1Needed = Tex == 2 && s1.needsLod;
  const int32_t bias0 = s0.s.lodBias, bias1 = s1.s.lodBias;
  const int32_t clipX1 = st.clipX1;
  // Only the planes this program reads: z, rhw, the coordinate sets, colour.
  alignas(16) float start[12];
  __m256d dx = _mm256_set1_pd(double(x0)), dy = _mm256_set1_pd(double(y));
  _mm_store_ps(start, sPlaneStarts4(wt, WP_Z, dx, dy));
  if (!flat)
    _mm_store_ps(start + WP_A, sPlaneStarts4(wt, WP_A, dx, dy));
  if (Tex == 2)
    _mm_store_ps(start + WP_U1, sPlaneStarts4(wt, WP_U1, dx, dy));
  auto lane = [&](int k) { return sLanePlane{_mm256_broadcast_ss(start + k), _mm256_broadcast_ss(wt.step + k)}; };
  // (The planes of the first four are made whether read or not, the rest
  // only when read: zeroing them costs more than a short span.)
  sLanePlane pz = lane(WP_Z), pq = lane(WP_Q), pu = lane(WP_U), pv = lane(WP_V), pu1, pv1, colour[4];
  const bool needsW = Tex >= 1 || !flat || fog;
  if (Tex == 2) {
    pu1 = lane(WP_U1);
    pv1 = lane(WP_V1);
  }
  if (!flat)
    for (int c = 0; c < 4; c++)
      colour[c] = lane(WP_A + c);
  const int kind = int(st.kind);
  uint8_t* row = st.bits + int64_t(y) * st.pitch;
  float* zrow = zTest ? st.depth + int64_t(y) * st.depthPitch : nullptr;
  // The next span is most likely on the next row over about the same
  // pixels: ask for its depths and pixels now, so that its loads find them
  // in the cache (a prefetch never faults, wherever it points).
  {
    int64_t bpp = int64_t(st.bytesPerPixel);
    const char* next = reinterpret_cast<const char*>(row + st.pitch);
    _mm_prefetch(next + x0 * bpp, _MM_HINT_T0);
    _mm_prefetch(next + (x1 - 1) * bpp, _MM_HINT_T0);
    if (zTest) {
      const char* znext = reinterpret_cast<const char*>(zrow + st.depthPitch);
      _mm_prefetch(znext + int64_t(x0) * 4, _MM_HINT_T0);
      _mm_prefetch(znext + int64_t(x1 - 1) * 4, _MM_HINT_T0);
    }
  }
  // Stage 0's alpha comes from the product, the texel or the diffuse colour.
  const __m256i alphaLanes = _mm256_setr_epi16(0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1);
  const int alphaFrom = wt.alphaFrom;
  // Lane indices along the span (exact below 2^24).
  __m256 i = _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f);
  for (int32_t x = x0; x < x1; x += 8, i = _mm256_add_ps(i, _mm256_set1_ps(8.0f))) {
    int n = x1 - x < 8 ? x1 - x : 8;
    int mask = (1 << n) - 1;
    // Masked loads are slow: read all eight pixels where they lie inside
    // the scissor (the lanes past the span are never written).
    int reads = x + 8 <= clipX1 ? 8 : n;
    int group = ((x - x0) >> 3) & 7;
    if (Tex >= 1 && group == 0) {
      if (lod0Needed)
        sGroupLods(s0, pu, pv, pq, x - x0);
      if (lod1Needed)
        sGroupLods(s1, pu1, pv1, pq, x - x0);
    }
    __m256 z = sAt(pz, i), zOld = _mm256_setzero_ps();
    if (zTest) {
      zOld = sLoadDepth8(zrow, x, reads);
      mask &= _mm256_movemask_ps(sDepthPass<ZFunc>(k.zFunc, z, zOld));
      if (!mask)
        continue;
    }
    __m256i c;
    __m256 w = needsW ? _mm256_div_ps(_mm256_set1_ps(1.0f), sAt(pq, i)) : _mm256_setzero_ps();
    if (Tex == 0 && flat) {
      c = wt.flatColor;
    } else {
      sPix8 d = flat ? wt.flat : sGouraud8(colour, i, w);
      if (Tex == 0) {
        c = sPack(d);
      } else {
        int32_t lod0 = lod0Needed ? s0.groupLod[group] + bias0 : 0;
        sPix8 tx = sSample8<Shape0>(s0, rule0, _mm256_mul_ps(sAt(pu, i), w), _mm256_mul_ps(sAt(pv, i), w), lod0);
        sPix8 current = sMul8x(tx, d);
        if (alphaFrom != ALPHA_PRODUCT) {
          const sPix8& a = alphaFrom == ALPHA_TEXTURE ? tx : d;
          current = {_mm256_blendv_epi8(current.lo, a.lo, alphaLanes), _mm256_blendv_epi8(current.hi, a.hi, alphaLanes)};
        }
        if (Tex == 2)
          current = sSecondStage8<Shape1>(s1, rule1, current, _mm256_mul_ps(sAt(pu1, i), w),
                                          _mm256_mul_ps(sAt(pv1, i), w), lod1Needed ? s1.groupLod[group] + bias1 : 0);
        c = sPack(current);
      }
    }
    if (alphaTest) {
      mask &= sAlphaPass(k.alphaFunc, k.alphaRef, c);
      if (!mask)
        continue;
    }
    if (fog)
      c = sFog8(wt.fog, c, w);
    if (Blend > 0)
      c = sBlend8<Blend>(c, sRead8(kind, row, x, reads));
    sWrite8(kind, row, x, c, mask, Blend > 0 && reads == 8);
    if (zWrite)
      sWriteDepth8(zrow, x, z, zOld, mask, reads);
  }
}

template <int Tex, int Blend, int Shape0 = SHAPE_ANY, int Shape1 = SHAPE_ANY, int ZFunc = 0, int Flags = 0>
void sWideRowsOf(const sSpanProgram& prog, const sTriangle& t, int32_t y0, int32_t y1)
{
  sWideTriangle wt;
  sWideTriangleOf<Tex>(*prog.state, t, wt);
  // The rows as sForEachSpan walks them, with the span inlined here (the
  // walk's template would not take the AVX2 code inline), so that what the
  // spans share is made once per triangle.
  sEdgeWalk w[3];
  sStartRows(t, y0, w);
  for (int32_t y = y0; y < y1; y++, sStepRows(w)) {
    int32_t x0, x1;
    if (sWalkSpan(t, w, &x0, &x1))
      sWideSpan<Tex, Blend, Shape0, Shape1, ZFunc, Flags>(wt, y, x0, x1);
  }
}

} // namespace

#pragma GCC diagnostic pop
#pragma GCC pop_options
