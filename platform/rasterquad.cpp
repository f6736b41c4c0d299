// The SSE2 span programs: four pixels at a time for the common state
// combinations (see rasterpix.h). Each lane computes exactly what the
// general pipeline computes for its pixel; only the order of work differs
// (the depth test runs first, so hidden groups cost little).
//
// Colours travel as two registers of 16-bit channels (sPix4: pixels 0-1 and
// 2-3, each b, g, r, a), where the 8-bit products of pmullw are exact.
#include <emmintrin.h>

#include "platform/rasterops.h"

// The helpers pass colours in registers only when inlined.
#define QUAD_INLINE inline __attribute__((always_inline))

namespace {

struct sPix4 {
  __m128i lo, hi;
};

// --- Lane arithmetic -----------------------------------------------------------------

QUAD_INLINE __m128 sLanes(int32_t i)
{
  return _mm_add_ps(_mm_set1_ps(float(i)), _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f));
}

QUAD_INLINE __m128i sFloor4(__m128 f)      // sFloorToInt per lane
{
  __m128i i = _mm_cvttps_epi32(f);
  return _mm_add_epi32(i, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(i), f)));
}

// sRoundChannel per lane before its limits (sFromChannels applies them).
QUAD_INLINE __m128i sRound4(__m128 v)
{
  return _mm_cvttps_epi32(_mm_add_ps(v, _mm_set1_ps(0.5f)));
}

QUAD_INLINE sPix4 sUnpack(__m128i argb)
{
  __m128i zero = _mm_setzero_si128();
  return {_mm_unpacklo_epi8(argb, zero), _mm_unpackhi_epi8(argb, zero)};
}

QUAD_INLINE __m128i sPack(const sPix4& p)
{
  return _mm_packus_epi16(p.lo, p.hi);
}

// Channels of four pixels from four lanes of each channel, limited to
// 0..255 (the saturating pack keeps the order of any int32).
QUAD_INLINE sPix4 sFromChannels(__m128i a, __m128i r, __m128i g, __m128i b)
{
  const __m128i zero = _mm_setzero_si128(), k255 = _mm_set1_epi16(255);
  __m128i bg = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(b, g), zero), k255);
  __m128i ra = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(r, a), zero), k255);
  __m128i br = _mm_unpacklo_epi16(bg, ra), ga = _mm_unpackhi_epi16(bg, ra);
  return {_mm_unpacklo_epi16(br, ga), _mm_unpackhi_epi16(br, ga)};
}

// Four lanes of weights (0..256) spread over each pixel's four channels.
QUAD_INLINE sPix4 sSpread(__m128i f)
{
  __m128i p = _mm_packs_epi32(f, f);
  __m128i d = _mm_unpacklo_epi16(p, p);
  return {_mm_unpacklo_epi32(d, d), _mm_unpackhi_epi32(d, d)};
}

QUAD_INLINE __m128i sMul8x(__m128i a, __m128i b)          // sMul8 per channel
{
  __m128i x = _mm_add_epi16(_mm_mullo_epi16(a, b), _mm_set1_epi16(128));
  return _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
}

QUAD_INLINE sPix4 sMul8x(const sPix4& a, const sPix4& b)
{
  return {sMul8x(a.lo, b.lo), sMul8x(a.hi, b.hi)};
}

// (a * (256 - f) + b * f) >> 8 per channel, as sLerpTexel: that is
// a + floor((b - a) * f / 256), which pmulhw gives from 2 (b - a) and
// f7 = f << 7 (both fit 16 signed bits).
QUAD_INLINE __m128i sLerpx(__m128i a, __m128i b, __m128i f7)
{
  return _mm_add_epi16(a, _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(b, a), 1), f7));
}

QUAD_INLINE sPix4 sLerpx(const sPix4& a, const sPix4& b, const sPix4& f7)
{
  return {sLerpx(a.lo, b.lo, f7.lo), sLerpx(a.hi, b.hi, f7.hi)};
}

// --- Texture addressing and fetches ---------------------------------------------------

// sAddress per lane.
QUAD_INLINE __m128i sAddress4(__m128i i, int32_t n, uint32_t mode)
{
  if ((n & (n - 1)) != 0) {
    alignas(16) int32_t l[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(l), i);
    return _mm_setr_epi32(sAddress(l[0], n, mode), sAddress(l[1], n, mode), sAddress(l[2], n, mode),
                          sAddress(l[3], n, mode));
  }
  switch (mode) {
  case D3DTADDRESS_WRAP:
    return _mm_and_si128(i, _mm_set1_epi32(n - 1));
  case D3DTADDRESS_MIRROR: {
    // m in n..2n-1 reads 2n-1-m, which is m with its low bits flipped.
    __m128i all = _mm_set1_epi32(2 * n - 1);
    __m128i m = _mm_and_si128(i, all);
    __m128i upper = _mm_cmpeq_epi32(_mm_and_si128(m, _mm_set1_epi32(n)), _mm_setzero_si128());
    return _mm_xor_si128(m, _mm_andnot_si128(upper, all));
  }
  default: {
    __m128i top = _mm_set1_epi32(n - 1);
    __m128i pos = _mm_andnot_si128(_mm_srai_epi32(i, 31), i);
    __m128i over = _mm_cmpgt_epi32(pos, top);
    return _mm_or_si128(_mm_and_si128(over, top), _mm_andnot_si128(over, pos));
  }
  }
}

QUAD_INLINE __m128i sGather(const uint32_t* texels, const int32_t* at)
{
  return _mm_setr_epi32(int32_t(texels[at[0]]), int32_t(texels[at[1]]), int32_t(texels[at[2]]),
                        int32_t(texels[at[3]]));
}

// Offsets y * pitch + x of four lanes (SSE2 multiplies no 32-bit lanes:
// pitches of a power of two shift).
QUAD_INLINE __m128i sOffsets(__m128i x, __m128i y, int32_t pitch)
{
  if ((pitch & (pitch - 1)) == 0)
    return _mm_add_epi32(_mm_sll_epi32(y, _mm_cvtsi32_si128(__builtin_ctz(uint32_t(pitch)))), x);
  alignas(16) int32_t lx[4], ly[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lx), x);
  _mm_store_si128(reinterpret_cast<__m128i*>(ly), y);
  return _mm_setr_epi32(ly[0] * pitch + lx[0], ly[1] * pitch + lx[1], ly[2] * pitch + lx[2], ly[3] * pitch + lx[3]);
}

QUAD_INLINE __m128i sGatherAt(const uint32_t* texels, __m128i at)
{
  alignas(16) int32_t l[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(l), at);
  return sGather(texels, l);
}

// The texels at offsets at and at + 1 of four lanes, as left and right.
QUAD_INLINE void sGatherPairs(const uint32_t* texels, __m128i at, sPix4& left, sPix4& right)
{
  alignas(16) int32_t l[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(l), at);
  __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(texels + l[0]));
  __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(texels + l[1]));
  __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(texels + l[2]));
  __m128i d = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(texels + l[3]));
  __m128i ab = _mm_unpacklo_epi32(a, b), cd = _mm_unpacklo_epi32(c, d);
  __m128i zero = _mm_setzero_si128();
  left = {_mm_unpacklo_epi8(ab, zero), _mm_unpacklo_epi8(cd, zero)};
  right = {_mm_unpackhi_epi8(ab, zero), _mm_unpackhi_epi8(cd, zero)};
}

QUAD_INLINE sPix4 sPoint4(const sRasterStage& s, const sRasterTexture::Level& L, __m128 u, __m128 v)
{
  __m128i x = sAddress4(sFloor4(_mm_mul_ps(u, _mm_set1_ps(float(L.width)))), L.width, s.addressU);
  __m128i y = sAddress4(sFloor4(_mm_mul_ps(v, _mm_set1_ps(float(L.height)))), L.height, s.addressV);
  return sUnpack(sGatherAt(L.texels, sOffsets(x, y, L.pitch)));
}

QUAD_INLINE sPix4 sBilinear4(const sRasterStage& s, const sRasterTexture::Level& L, __m128 u, __m128 v)
{
  const __m128 k256 = _mm_set1_ps(256.0f), k128 = _mm_set1_ps(128.0f);
  __m128i fu = sFloor4(_mm_sub_ps(_mm_mul_ps(_mm_mul_ps(u, _mm_set1_ps(float(L.width))), k256), k128));
  __m128i fv = sFloor4(_mm_sub_ps(_mm_mul_ps(_mm_mul_ps(v, _mm_set1_ps(float(L.height))), k256), k128));
  const __m128i k255 = _mm_set1_epi32(255), one = _mm_set1_epi32(1);
  sPix4 ax = sSpread(_mm_slli_epi32(_mm_and_si128(fu, k255), 7));
  sPix4 ay = sSpread(_mm_slli_epi32(_mm_and_si128(fv, k255), 7));
  __m128i iu = _mm_srai_epi32(fu, 8), iv = _mm_srai_epi32(fv, 8);
  __m128i x0 = sAddress4(iu, L.width, s.addressU), x1 = sAddress4(_mm_add_epi32(iu, one), L.width, s.addressU);
  __m128i y0 = sAddress4(iv, L.height, s.addressV), y1 = sAddress4(_mm_add_epi32(iv, one), L.height, s.addressV);
  __m128i o0 = sOffsets(x0, y0, L.pitch), o1 = sOffsets(x0, y1, L.pitch);
  sPix4 t00, t01, t10, t11;
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(x1, _mm_add_epi32(x0, one))) == 0xFFFF) {
    // Neighbours in memory (all but the seams): two texels per load.
    sGatherPairs(L.texels, o0, t00, t01);
    sGatherPairs(L.texels, o1, t10, t11);
  } else {
    __m128i dx = _mm_sub_epi32(x1, x0);
    t00 = sUnpack(sGatherAt(L.texels, o0));
    t01 = sUnpack(sGatherAt(L.texels, _mm_add_epi32(o0, dx)));
    t10 = sUnpack(sGatherAt(L.texels, o1));
    t11 = sUnpack(sGatherAt(L.texels, _mm_add_epi32(o1, dx)));
  }
  return sLerpx(sLerpx(t00, t01, ax), sLerpx(t10, t11, ax), ay);
}

// sBilinear4 for the common case: both coordinates wrap on a level whose
// sides are powers of two and whose pitch is its width, so addresses are
// masks and a shift.
QUAD_INLINE sPix4 sBilinearWrap4(const sRasterTexture::Level& L, __m128 u, __m128 v)
{
  const __m128 k256 = _mm_set1_ps(256.0f), k128 = _mm_set1_ps(128.0f);
  __m128i fu = sFloor4(_mm_sub_ps(_mm_mul_ps(_mm_mul_ps(u, _mm_set1_ps(float(L.width))), k256), k128));
  __m128i fv = sFloor4(_mm_sub_ps(_mm_mul_ps(_mm_mul_ps(v, _mm_set1_ps(float(L.height))), k256), k128));
  const __m128i k255 = _mm_set1_epi32(255), one = _mm_set1_epi32(1);
  sPix4 ax = sSpread(_mm_slli_epi32(_mm_and_si128(fu, k255), 7));
  sPix4 ay = sSpread(_mm_slli_epi32(_mm_and_si128(fv, k255), 7));
  __m128i iu = _mm_srai_epi32(fu, 8), iv = _mm_srai_epi32(fv, 8);
  __m128i wm = _mm_set1_epi32(L.width - 1), hm = _mm_set1_epi32(L.height - 1);
  __m128i shift = _mm_cvtsi32_si128(__builtin_ctz(uint32_t(L.width)));
  __m128i x0 = _mm_and_si128(iu, wm);
  __m128i o0 = _mm_add_epi32(_mm_sll_epi32(_mm_and_si128(iv, hm), shift), x0);
  __m128i o1 = _mm_add_epi32(_mm_sll_epi32(_mm_and_si128(_mm_add_epi32(iv, one), hm), shift), x0);
  sPix4 t00, t01, t10, t11;
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(x0, wm)) == 0) {
    sGatherPairs(L.texels, o0, t00, t01);
    sGatherPairs(L.texels, o1, t10, t11);
  } else {
    __m128i dx = _mm_sub_epi32(_mm_and_si128(_mm_add_epi32(iu, one), wm), x0);
    t00 = sUnpack(sGatherAt(L.texels, o0));
    t01 = sUnpack(sGatherAt(L.texels, _mm_add_epi32(o0, dx)));
    t10 = sUnpack(sGatherAt(L.texels, o1));
    t11 = sUnpack(sGatherAt(L.texels, _mm_add_epi32(o1, dx)));
  }
  return sLerpx(sLerpx(t00, t01, ax), sLerpx(t10, t11, ax), ay);
}

QUAD_INLINE sPix4 sLevel4(const sRasterStage& s, const sRasterTexture::Level& L, __m128 u, __m128 v, bool linear)
{
  if (!linear)
    return sPoint4(s, L, u, v);
  bool pow2 = (L.width & (L.width - 1)) == 0 && (L.height & (L.height - 1)) == 0 && L.pitch == L.width;
  if (pow2 && s.addressU == D3DTADDRESS_WRAP && s.addressV == D3DTADDRESS_WRAP)
    return sBilinearWrap4(L, u, v);
  return sBilinear4(s, L, u, v);
}

// Stage 0 as a span samples it: a copy of the stage (kept in registers
// rather than reloaded after every write) and its level-of-detail inputs.
struct sQuadStage {
  sRasterStage s;
  bool needsLod;
  sLodInputs lod;
};

QUAD_INLINE void sQuadStageOf(const sRasterStage& s, const sTriangle& t, sQuadStage& out)
{
  out.s = s;
  out.needsLod = sNeedsLod(s);
  out.lod = sLodInputsOf(*s.texture, t, int(s.coordIndex));
}

// The stage's texels for four pixels; the level of detail is the first lane's.
QUAD_INLINE sPix4 sSample4(const sQuadStage& qs, __m128 u, __m128 v, __m128 w)
{
  const sRasterStage& s = qs.s;
  int32_t lod = qs.needsLod ? sLodAt(qs.lod, _mm_cvtss_f32(u), _mm_cvtss_f32(v), _mm_cvtss_f32(w)) + s.lodBias : 0;
  sMipChoice m = sChooseMip(s, lod);
  const sRasterTexture& tx = *s.texture;
  sPix4 a = sLevel4(s, tx.level[m.level], u, v, m.linear);
  if (m.fraction == 0)
    return a;
  sPix4 b = sLevel4(s, tx.level[m.level + 1], u, v, m.linear);
  __m128i f = _mm_set1_epi16(int16_t(m.fraction << 7));
  return {sLerpx(a.lo, b.lo, f), sLerpx(a.hi, b.hi, f)};
}

// --- Per-pixel tests, blending and writes -------------------------------------------------

QUAD_INLINE __m128 sDepthPass(uint32_t func, __m128 z, __m128 ref)
{
  switch (func) {
  case D3DCMP_NEVER: return _mm_setzero_ps();
  case D3DCMP_LESS: return _mm_cmplt_ps(z, ref);
  case D3DCMP_EQUAL: return _mm_cmpeq_ps(z, ref);
  case D3DCMP_LESSEQUAL: return _mm_cmple_ps(z, ref);
  case D3DCMP_GREATER: return _mm_cmpgt_ps(z, ref);
  case D3DCMP_NOTEQUAL: return _mm_cmpneq_ps(z, ref);
  case D3DCMP_GREATEREQUAL: return _mm_cmpge_ps(z, ref);
  default: return _mm_castsi128_ps(_mm_set1_epi32(-1));
  }
}

QUAD_INLINE int sAlphaPass(const sRasterState& st, __m128i c)
{
  alignas(16) uint32_t l[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(l), c);
  int bits = 0;
  for (int i = 0; i < 4; i++)
    bits |= sCompare<uint32_t>(st.alphaFunc, l[i] >> 24, st.alphaRef) << i;
  return bits;
}

// Blend: 1 = SRCALPHA / INVSRCALPHA, 2 = ONE / ONE.
template <int Blend>
QUAD_INLINE __m128i sBlend4(__m128i src, __m128i dst)
{
  if (Blend == 2)
    return _mm_adds_epu8(src, dst);
  sPix4 s = sUnpack(src), d = sUnpack(dst);
  sPix4 a = {_mm_shufflehi_epi16(_mm_shufflelo_epi16(s.lo, 0xFF), 0xFF),
             _mm_shufflehi_epi16(_mm_shufflelo_epi16(s.hi, 0xFF), 0xFF)};
  const __m128i k255 = _mm_set1_epi16(255);
  sPix4 ia = {_mm_sub_epi16(k255, a.lo), _mm_sub_epi16(k255, a.hi)};
  sPix4 x = sMul8x(s, a), y = sMul8x(d, ia);
  return sPack({_mm_add_epi16(x.lo, y.lo), _mm_add_epi16(x.hi, y.hi)});
}

template <int Fmt>
QUAD_INLINE __m128i sRead4(const uint8_t* row, int32_t x, int n)
{
  alignas(16) uint32_t l[4] = {0, 0, 0, 0};
  if (Fmt == RK_RGB565) {
    const uint16_t* p = reinterpret_cast<const uint16_t*>(row) + x;
    for (int i = 0; i < n; i++)
      l[i] = sUnpack565(p[i]);
    return _mm_load_si128(reinterpret_cast<const __m128i*>(l));
  }
  const uint32_t* p = reinterpret_cast<const uint32_t*>(row) + x;
  __m128i v;
  if (n == 4) {
    v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  } else {
    for (int i = 0; i < n; i++)
      l[i] = p[i];
    v = _mm_load_si128(reinterpret_cast<const __m128i*>(l));
  }
  return Fmt == RK_XRGB8888 ? _mm_or_si128(v, _mm_set1_epi32(int32_t(0xFF000000))) : v;
}

// Writes the lanes whose bit is set in mask.
template <int Fmt>
QUAD_INLINE void sWrite4(uint8_t* row, int32_t x, __m128i c, int mask)
{
  if (Fmt == RK_XRGB8888)
    c = _mm_and_si128(c, _mm_set1_epi32(0xFFFFFF));
  if (Fmt != RK_RGB565 && mask == 15) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(reinterpret_cast<uint32_t*>(row) + x), c);
    return;
  }
  alignas(16) uint32_t l[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(l), c);
  for (int i = 0; i < 4; i++) {
    if (!(mask & (1 << i)))
      continue;
    if (Fmt == RK_RGB565)
      reinterpret_cast<uint16_t*>(row)[x + i] = uint16_t(sPack565(l[i]));
    else
      reinterpret_cast<uint32_t*>(row)[x + i] = l[i];
  }
}

QUAD_INLINE void sWriteDepth4(float* zrow, int32_t x, __m128 z, int mask)
{
  if (mask == 15) {
    _mm_storeu_ps(zrow + x, z);
    return;
  }
  alignas(16) float l[4];
  _mm_store_ps(l, z);
  for (int i = 0; i < 4; i++)
    if (mask & (1 << i))
      zrow[x + i] = l[i];
}

QUAD_INLINE __m128 sLoadDepth4(const float* zrow, int32_t x, int n)
{
  if (n == 4)
    return _mm_loadu_ps(zrow + x);
  alignas(16) float l[4] = {0, 0, 0, 0};
  for (int i = 0; i < n; i++)
    l[i] = zrow[x + i];
  return _mm_load_ps(l);
}

// --- The span programs ---------------------------------------------------------------------

// Where stage 0's alpha comes from in the textured program.
enum { ALPHA_PRODUCT, ALPHA_TEXTURE, ALPHA_DIFFUSE };

// A plane along a span: lane i of a group reads start + step * i.
struct sLanePlane {
  __m128 start, step;
};

QUAD_INLINE sLanePlane sLanePlaneOf(const sTriangle& t, int k, int32_t x0, int32_t y)
{
  return {_mm_set1_ps(sPlaneStart(t.p[k], x0, y)), _mm_set1_ps(t.p[k].dx)};
}

QUAD_INLINE __m128 sAt(const sLanePlane& p, __m128 i)
{
  return _mm_add_ps(p.start, _mm_mul_ps(p.step, i));
}

QUAD_INLINE sPix4 sGouraud4(const sLanePlane* colour, __m128 i, __m128 w)
{
  return sFromChannels(sRound4(_mm_mul_ps(sAt(colour[0], i), w)), sRound4(_mm_mul_ps(sAt(colour[1], i), w)),
                       sRound4(_mm_mul_ps(sAt(colour[2], i), w)), sRound4(_mm_mul_ps(sAt(colour[3], i), w)));
}

int sAlphaSource(const sRasterStage& s);

// The per-pixel states a span reads, copied so that they stay in registers.
struct sQuadStates {
  bool flat, zTest, zWrite, alphaTest;
  uint32_t zFunc;
};

// Stage 1 of the two-stage program: its texture added to or modulating the
// colour so far (its alpha op keeps the alpha so far).
QUAD_INLINE sPix4 sSecondStage4(const sQuadStage& s1, const sPix4& current, __m128 u, __m128 v, __m128 w)
{
  sPix4 t = sSample4(s1, u, v, w);
  const __m128i alphaLanes = _mm_setr_epi16(0, 0, 0, -1, 0, 0, 0, -1), k255 = _mm_set1_epi16(255);
  sPix4 c = s1.s.colorOp == D3DTOP_MODULATE
                ? sMul8x(t, current)
                : sPix4{_mm_min_epi16(_mm_add_epi16(t.lo, current.lo), k255),
                        _mm_min_epi16(_mm_add_epi16(t.hi, current.hi), k255)};
  return {_mm_or_si128(_mm_andnot_si128(alphaLanes, c.lo), _mm_and_si128(alphaLanes, current.lo)),
          _mm_or_si128(_mm_andnot_si128(alphaLanes, c.hi), _mm_and_si128(alphaLanes, current.hi))};
}

// Tex: 0 = the diffuse colour, 1 = stage 0 modulating its texture with the
// diffuse colour, 2 = that and stage 1 (sSecondStage4).
// Blend: 0 off, 1 SRCALPHA / INVSRCALPHA, 2 ONE / ONE.
template <int Fmt, int Tex, int Blend>
void sQuadSpanOf(const sSpanProgram& prog, const sTriangle& t, int32_t y, int32_t x0, int32_t x1)
{
  const sRasterState& st = *prog.state;
  const sQuadStates k = {st.flat, st.zTest, st.zWrite, st.alphaTest, st.zFunc};
  int set = int(st.stage[0].coordIndex);
  // Only the planes this program reads: z, rhw, one coordinate set, colour.
  sLanePlane pz = sLanePlaneOf(t, P_Z, x0, y), pq = {}, pu = {}, pv = {}, colour[4] = {};
  if (Tex >= 1 || !k.flat)
    pq = sLanePlaneOf(t, P_Q, x0, y);
  sQuadStage s0, s1;
  sLanePlane pu1 = {}, pv1 = {};
  if (Tex == 2) {
    int set1 = int(st.stage[1].coordIndex);
    pu1 = sLanePlaneOf(t, P_U0 + 2 * set1, x0, y);
    pv1 = sLanePlaneOf(t, P_V0 + 2 * set1, x0, y);
    sQuadStageOf(st.stage[1], t, s1);
  }
  if (Tex >= 1) {
    pu = sLanePlaneOf(t, P_U0 + 2 * set, x0, y);
    pv = sLanePlaneOf(t, P_V0 + 2 * set, x0, y);
    sQuadStageOf(st.stage[0], t, s0);
  }
  if (!k.flat)
    for (int c = 0; c < 4; c++)
      colour[c] = sLanePlaneOf(t, P_A + c, x0, y);
  uint8_t* row = st.bits + int64_t(y) * st.pitch;
  float* zrow = k.zTest ? st.depth + int64_t(y) * st.depthPitch : nullptr;
  __m128i flatColor = _mm_set1_epi32(int32_t(t.flatColor));
  sPix4 flat = sUnpack(flatColor);
  // Alpha lanes of each pixel taken from the product, the texel or the diffuse colour.
  const __m128i alphaLanes = _mm_setr_epi16(0, 0, 0, -1, 0, 0, 0, -1);
  int alphaFrom = Tex >= 1 ? sAlphaSource(st.stage[0]) : ALPHA_DIFFUSE;
  __m128i fromTexel = alphaFrom == ALPHA_TEXTURE ? alphaLanes : _mm_setzero_si128();
  __m128i fromDiffuse = alphaFrom == ALPHA_DIFFUSE ? alphaLanes : _mm_setzero_si128();
  __m128i fromProduct = alphaFrom == ALPHA_PRODUCT ? _mm_set1_epi32(-1) : _mm_xor_si128(alphaLanes, _mm_set1_epi32(-1));
  __m128 i = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f);       // lane indices along the span (exact below 2^24)
  for (int32_t x = x0; x < x1; x += 4, i = _mm_add_ps(i, _mm_set1_ps(4.0f))) {
    int n = x1 - x < 4 ? x1 - x : 4;
    int mask = (1 << n) - 1;
    __m128 z = sAt(pz, i);
    if (k.zTest) {
      mask &= _mm_movemask_ps(sDepthPass(k.zFunc, z, sLoadDepth4(zrow, x, n)));
      if (!mask)
        continue;
    }
    __m128i c;
    if (Tex == 0 && k.flat) {
      c = flatColor;
    } else {
      __m128 w = _mm_div_ps(_mm_set1_ps(1.0f), sAt(pq, i));
      sPix4 d = k.flat ? flat : sGouraud4(colour, i, w);
      if (Tex == 0) {
        c = sPack(d);
      } else {
        sPix4 tx = sSample4(s0, _mm_mul_ps(sAt(pu, i), w), _mm_mul_ps(sAt(pv, i), w), w);
        sPix4 m = sMul8x(tx, d);
        auto pick = [&](__m128i mv, __m128i tv, __m128i dv) {
          return _mm_or_si128(_mm_and_si128(mv, fromProduct),
                              _mm_or_si128(_mm_and_si128(tv, fromTexel), _mm_and_si128(dv, fromDiffuse)));
        };
        sPix4 current = {pick(m.lo, tx.lo, d.lo), pick(m.hi, tx.hi, d.hi)};
        if (Tex == 2)
          current = sSecondStage4(s1, current, _mm_mul_ps(sAt(pu1, i), w), _mm_mul_ps(sAt(pv1, i), w), w);
        c = sPack(current);
      }
    }
    if (k.alphaTest) {
      mask &= sAlphaPass(st, c);
      if (!mask)
        continue;
    }
    if (Blend > 0)
      c = sBlend4<Blend>(c, sRead4<Fmt>(row, x, n));
    sWrite4<Fmt>(row, x, c, mask);
    if (k.zWrite)
      sWriteDepth4(zrow, x, z, mask);
  }
}

// --- Choosing a program --------------------------------------------------------------------

// 1 texture, 2 diffuse (stage 0's CURRENT is the diffuse colour), 0 neither.
int sSourceOf(uint32_t arg)
{
  if (arg == D3DTA_TEXTURE)
    return 1;
  return arg == D3DTA_DIFFUSE || arg == D3DTA_CURRENT ? 2 : 0;
}

int sAlphaSource(const sRasterStage& s)
{
  switch (s.alphaOp) {
  case D3DTOP_DISABLE: return ALPHA_DIFFUSE;
  case D3DTOP_SELECTARG1: return sSourceOf(s.alphaArg1) == 1 ? ALPHA_TEXTURE : ALPHA_DIFFUSE;
  case D3DTOP_SELECTARG2: return sSourceOf(s.alphaArg2) == 1 ? ALPHA_TEXTURE : ALPHA_DIFFUSE;
  default: return ALPHA_PRODUCT;
  }
}

// Whether stage 0's alpha is one the textured program knows.
bool sAlphaKnown(const sRasterStage& s)
{
  int a = sSourceOf(s.alphaArg1), b = sSourceOf(s.alphaArg2);
  switch (s.alphaOp) {
  case D3DTOP_DISABLE: return true;
  case D3DTOP_SELECTARG1: return a != 0;
  case D3DTOP_SELECTARG2: return b != 0;
  case D3DTOP_MODULATE: return a + b == 3;
  default: return false;
  }
}

// Whether stage 1 is one the two-stage program knows: its texture added to
// or modulating CURRENT, the alpha kept.
bool sSecondStageKnown(const sRasterStage& s)
{
  bool args = (s.colorArg1 == D3DTA_TEXTURE && s.colorArg2 == D3DTA_CURRENT) ||
              (s.colorArg1 == D3DTA_CURRENT && s.colorArg2 == D3DTA_TEXTURE);
  bool alpha = s.alphaOp == D3DTOP_DISABLE || (s.alphaOp == D3DTOP_SELECTARG1 && s.alphaArg1 == D3DTA_CURRENT) ||
               (s.alphaOp == D3DTOP_SELECTARG2 && s.alphaArg2 == D3DTA_CURRENT);
  return s.texture && !s.colorKey && args && alpha && (s.colorOp == D3DTOP_ADD || s.colorOp == D3DTOP_MODULATE);
}

// 0 untextured diffuse, 1 one texture modulating the diffuse, 2 that and a
// second texture (sSecondStageKnown), -1 none of these.
int sTexShape(const sRasterState& st)
{
  if (st.stageCount == 0)
    return 0;
  const sRasterStage& s = st.stage[0];
  if (st.stageCount == 2) {
    sRasterState first = st;
    first.stageCount = 1;
    return sTexShape(first) == 1 && sSecondStageKnown(st.stage[1]) ? 2 : -1;
  }
  if (st.stageCount != 1)
    return -1;
  if (!s.texture) {
    bool color = (s.colorOp == D3DTOP_SELECTARG1 && sSourceOf(s.colorArg1) == 2) ||
                 (s.colorOp == D3DTOP_SELECTARG2 && sSourceOf(s.colorArg2) == 2);
    bool alpha = s.alphaOp == D3DTOP_DISABLE || (s.alphaOp == D3DTOP_SELECTARG1 && sSourceOf(s.alphaArg1) == 2) ||
                 (s.alphaOp == D3DTOP_SELECTARG2 && sSourceOf(s.alphaArg2) == 2);
    return color && alpha ? 0 : -1;
  }
  bool modulate = s.colorOp == D3DTOP_MODULATE && sSourceOf(s.colorArg1) + sSourceOf(s.colorArg2) == 3;
  return modulate && !s.colorKey && sAlphaKnown(s) ? 1 : -1;
}

int sBlendShape(const sRasterState& st)
{
  if (!st.blend)
    return 0;
  if (st.srcBlend == D3DBLEND_SRCALPHA && st.destBlend == D3DBLEND_INVSRCALPHA)
    return 1;
  if (st.srcBlend == D3DBLEND_ONE && st.destBlend == D3DBLEND_ONE)
    return 2;
  return -1;
}

template <int Fmt>
sSpanFunction sPick(int tex, int blend)
{
  static const sSpanFunction table[3][3] = {
      {sQuadSpanOf<Fmt, 0, 0>, sQuadSpanOf<Fmt, 0, 1>, sQuadSpanOf<Fmt, 0, 2>},
      {sQuadSpanOf<Fmt, 1, 0>, sQuadSpanOf<Fmt, 1, 1>, sQuadSpanOf<Fmt, 1, 2>},
      {sQuadSpanOf<Fmt, 2, 0>, sQuadSpanOf<Fmt, 2, 1>, sQuadSpanOf<Fmt, 2, 2>},
  };
  return table[tex][blend];
}

} // namespace

sSpanFunction sQuadProgram(const sRasterState& st)
{
  int tex = sTexShape(st), blend = sBlendShape(st);
  if (tex < 0 || blend < 0 || st.fog)
    return nullptr;
  switch (st.kind) {
  case RK_ARGB8888: return sPick<RK_ARGB8888>(tex, blend);
  case RK_XRGB8888: return sPick<RK_XRGB8888>(tex, blend);
  case RK_RGB565: return sPick<RK_RGB565>(tex, blend);
  default: return nullptr;
  }
}
