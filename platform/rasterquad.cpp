// The SSE2 span programs: four pixels at a time for the common state
// combinations (see rasterpix.h). Each lane computes exactly what the
// general pipeline computes for its pixel; only the order of work differs
// (the depth test runs first, so hidden groups cost little).
//
// Colours travel as two registers of 16-bit channels (sPix4: pixels 0-1 and
// 2-3, each b, g, r, a), where the 8-bit products of pmullw are exact.
#include <emmintrin.h>

#include "platform/rasterops.h"

namespace {

struct sPix4 {
  __m128i lo, hi;
};

// --- Lane arithmetic -----------------------------------------------------------------

inline __m128 sLanes(int32_t i)
{
  return _mm_add_ps(_mm_set1_ps(float(i)), _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f));
}

inline __m128i sFloor4(__m128 f)      // sFloorToInt per lane
{
  f = _mm_max_ps(f, _mm_set1_ps(-1073741824.0f));
  f = _mm_min_ps(f, _mm_set1_ps(1073741824.0f));
  __m128i i = _mm_cvttps_epi32(f);
  return _mm_add_epi32(i, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(i), f)));
}

inline __m128i sRound4(__m128 v)      // sRoundChannel per lane
{
  __m128 x = _mm_add_ps(v, _mm_set1_ps(0.5f));
  x = _mm_max_ps(x, _mm_setzero_ps());
  x = _mm_min_ps(x, _mm_set1_ps(255.0f));
  return _mm_cvttps_epi32(x);
}

inline sPix4 sUnpack(__m128i argb)
{
  __m128i zero = _mm_setzero_si128();
  return {_mm_unpacklo_epi8(argb, zero), _mm_unpackhi_epi8(argb, zero)};
}

inline __m128i sPack(const sPix4& p)
{
  return _mm_packus_epi16(p.lo, p.hi);
}

// Channels of four pixels from four lanes of each channel (0..255).
inline sPix4 sFromChannels(__m128i a, __m128i r, __m128i g, __m128i b)
{
  __m128i bg = _mm_packs_epi32(b, g), ra = _mm_packs_epi32(r, a);
  __m128i br = _mm_unpacklo_epi16(bg, ra), ga = _mm_unpackhi_epi16(bg, ra);
  return {_mm_unpacklo_epi16(br, ga), _mm_unpackhi_epi16(br, ga)};
}

// Four lanes of weights (0..256) spread over each pixel's four channels.
inline sPix4 sSpread(__m128i f)
{
  __m128i p = _mm_packs_epi32(f, f);
  __m128i d = _mm_unpacklo_epi16(p, p);
  return {_mm_unpacklo_epi32(d, d), _mm_unpackhi_epi32(d, d)};
}

inline __m128i sMul8x(__m128i a, __m128i b)          // sMul8 per channel
{
  __m128i x = _mm_add_epi16(_mm_mullo_epi16(a, b), _mm_set1_epi16(128));
  return _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
}

inline sPix4 sMul8x(const sPix4& a, const sPix4& b)
{
  return {sMul8x(a.lo, b.lo), sMul8x(a.hi, b.hi)};
}

// (a * (256 - f) + b * f) >> 8 per channel, as sLerpTexel.
inline __m128i sLerpx(__m128i a, __m128i b, __m128i f)
{
  __m128i g = _mm_sub_epi16(_mm_set1_epi16(256), f);
  return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(a, g), _mm_mullo_epi16(b, f)), 8);
}

inline sPix4 sLerpx(const sPix4& a, const sPix4& b, const sPix4& f)
{
  return {sLerpx(a.lo, b.lo, f.lo), sLerpx(a.hi, b.hi, f.hi)};
}

// --- Texture addressing and fetches ---------------------------------------------------

// sAddress per lane.
inline __m128i sAddress4(__m128i i, int32_t n, uint32_t mode)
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

inline __m128i sGather(const uint32_t* texels, const int32_t* at)
{
  return _mm_setr_epi32(int32_t(texels[at[0]]), int32_t(texels[at[1]]), int32_t(texels[at[2]]),
                        int32_t(texels[at[3]]));
}

// Offsets y * pitch + x of four lanes.
inline void sOffsets(__m128i x, __m128i y, int32_t pitch, int32_t* out)
{
  alignas(16) int32_t lx[4], ly[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lx), x);
  _mm_store_si128(reinterpret_cast<__m128i*>(ly), y);
  for (int l = 0; l < 4; l++)
    out[l] = ly[l] * pitch + lx[l];
}

inline sPix4 sPoint4(const sRasterStage& s, const sRasterTexture::Level& L, __m128 u, __m128 v)
{
  __m128i x = sAddress4(sFloor4(_mm_mul_ps(u, _mm_set1_ps(float(L.width)))), L.width, s.addressU);
  __m128i y = sAddress4(sFloor4(_mm_mul_ps(v, _mm_set1_ps(float(L.height)))), L.height, s.addressV);
  int32_t at[4];
  sOffsets(x, y, L.pitch, at);
  return sUnpack(sGather(L.texels, at));
}

inline sPix4 sBilinear4(const sRasterStage& s, const sRasterTexture::Level& L, __m128 u, __m128 v)
{
  const __m128 k256 = _mm_set1_ps(256.0f), k128 = _mm_set1_ps(128.0f);
  __m128i fu = sFloor4(_mm_sub_ps(_mm_mul_ps(_mm_mul_ps(u, _mm_set1_ps(float(L.width))), k256), k128));
  __m128i fv = sFloor4(_mm_sub_ps(_mm_mul_ps(_mm_mul_ps(v, _mm_set1_ps(float(L.height))), k256), k128));
  const __m128i k255 = _mm_set1_epi32(255), one = _mm_set1_epi32(1);
  sPix4 ax = sSpread(_mm_and_si128(fu, k255)), ay = sSpread(_mm_and_si128(fv, k255));
  __m128i iu = _mm_srai_epi32(fu, 8), iv = _mm_srai_epi32(fv, 8);
  __m128i x0 = sAddress4(iu, L.width, s.addressU), x1 = sAddress4(_mm_add_epi32(iu, one), L.width, s.addressU);
  __m128i y0 = sAddress4(iv, L.height, s.addressV), y1 = sAddress4(_mm_add_epi32(iv, one), L.height, s.addressV);
  int32_t a00[4], a01[4], a10[4], a11[4];
  sOffsets(x0, y0, L.pitch, a00);
  sOffsets(x1, y0, L.pitch, a01);
  sOffsets(x0, y1, L.pitch, a10);
  sOffsets(x1, y1, L.pitch, a11);
  sPix4 top = sLerpx(sUnpack(sGather(L.texels, a00)), sUnpack(sGather(L.texels, a01)), ax);
  sPix4 bottom = sLerpx(sUnpack(sGather(L.texels, a10)), sUnpack(sGather(L.texels, a11)), ax);
  return sLerpx(top, bottom, ay);
}

inline sPix4 sLevel4(const sRasterStage& s, const sRasterTexture::Level& L, __m128 u, __m128 v, bool linear)
{
  return linear ? sBilinear4(s, L, u, v) : sPoint4(s, L, u, v);
}

// The stage's texels for four pixels; the level of detail is the first lane's.
inline sPix4 sSample4(const sRasterStage& s, const sTriangle& t, __m128 u, __m128 v, __m128 w)
{
  int32_t lod = sStageLod(s, t, _mm_cvtss_f32(u), _mm_cvtss_f32(v), _mm_cvtss_f32(w));
  sMipChoice m = sChooseMip(s, lod);
  const sRasterTexture& tx = *s.texture;
  sPix4 a = sLevel4(s, tx.level[m.level], u, v, m.linear);
  if (m.fraction == 0)
    return a;
  sPix4 b = sLevel4(s, tx.level[m.level + 1], u, v, m.linear);
  __m128i f = _mm_set1_epi16(int16_t(m.fraction));
  return {sLerpx(a.lo, b.lo, f), sLerpx(a.hi, b.hi, f)};
}

// --- Per-pixel tests, blending and writes -------------------------------------------------

inline __m128 sDepthPass(uint32_t func, __m128 z, __m128 ref)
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

inline int sAlphaPass(const sRasterState& st, __m128i c)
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
inline __m128i sBlend4(__m128i src, __m128i dst)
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
inline __m128i sRead4(const uint8_t* row, int32_t x, int n)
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
inline void sWrite4(uint8_t* row, int32_t x, __m128i c, int mask)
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

inline void sWriteDepth4(float* zrow, int32_t x, __m128 z, int mask)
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

inline __m128 sLoadDepth4(const float* zrow, int32_t x, int n)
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

struct sQuadSpan {
  float start[P_COUNT], step[P_COUNT];
  __m128 Plane(int k, __m128 i) const
  {
    return _mm_add_ps(_mm_set1_ps(start[k]), _mm_mul_ps(_mm_set1_ps(step[k]), i));
  }
};

inline int sAlphaSource(const sRasterStage& s);

inline sPix4 sDiffuse4(const sRasterState& st, const sQuadSpan& q, __m128 i, __m128 w, const sPix4& flat)
{
  if (st.flat)
    return flat;
  return sFromChannels(sRound4(_mm_mul_ps(q.Plane(P_A, i), w)), sRound4(_mm_mul_ps(q.Plane(P_R, i), w)),
                       sRound4(_mm_mul_ps(q.Plane(P_G, i), w)), sRound4(_mm_mul_ps(q.Plane(P_B, i), w)));
}

// Tex: 0 = the diffuse colour, 1 = stage 0 modulating its texture with the
// diffuse colour. Blend: 0 off, 1 SRCALPHA / INVSRCALPHA, 2 ONE / ONE.
template <int Fmt, int Tex, int Blend>
void sQuadSpanOf(const sSpanProgram& prog, const sTriangle& t, int32_t y, int32_t x0, int32_t x1)
{
  const sRasterState& st = *prog.state;
  const sRasterStage& s0 = st.stage[0];
  int set = int(s0.coordIndex);
  sQuadSpan q;
  for (int k = 0; k < P_COUNT; k++) {
    q.start[k] = sPlaneStart(t.p[k], x0, y);
    q.step[k] = t.p[k].dx;
  }
  uint8_t* row = st.bits + int64_t(y) * st.pitch;
  float* zrow = st.zTest ? st.depth + int64_t(y) * st.depthPitch : nullptr;
  sPix4 flat = sUnpack(_mm_set1_epi32(int32_t(t.flatColor)));
  int alphaFrom = Tex == 1 ? sAlphaSource(s0) : ALPHA_DIFFUSE;
  const __m128i alphaLanes = _mm_setr_epi16(0, 0, 0, -1, 0, 0, 0, -1);
  for (int32_t x = x0; x < x1; x += 4) {
    int n = x1 - x < 4 ? x1 - x : 4;
    int mask = (1 << n) - 1;
    __m128 i = sLanes(x - x0);
    __m128 z = q.Plane(P_Z, i);
    if (st.zTest) {
      mask &= _mm_movemask_ps(sDepthPass(st.zFunc, z, sLoadDepth4(zrow, x, n)));
      if (!mask)
        continue;
    }
    __m128i c;
    if (Tex == 0 && st.flat) {
      c = _mm_set1_epi32(int32_t(t.flatColor));
    } else {
      __m128 w = _mm_div_ps(_mm_set1_ps(1.0f), q.Plane(P_Q, i));
      sPix4 d = sDiffuse4(st, q, i, w, flat);
      if (Tex == 0) {
        c = sPack(d);
      } else {
        __m128 u = _mm_mul_ps(q.Plane(P_U0 + 2 * set, i), w), v = _mm_mul_ps(q.Plane(P_V0 + 2 * set, i), w);
        sPix4 tx = sSample4(s0, t, u, v, w);
        sPix4 m = sMul8x(tx, d);
        const sPix4& a = alphaFrom == ALPHA_PRODUCT ? m : alphaFrom == ALPHA_TEXTURE ? tx : d;
        c = sPack({_mm_or_si128(_mm_andnot_si128(alphaLanes, m.lo), _mm_and_si128(alphaLanes, a.lo)),
                   _mm_or_si128(_mm_andnot_si128(alphaLanes, m.hi), _mm_and_si128(alphaLanes, a.hi))});
      }
    }
    if (st.alphaTest) {
      mask &= sAlphaPass(st, c);
      if (!mask)
        continue;
    }
    if (Blend > 0)
      c = sBlend4<Blend>(c, sRead4<Fmt>(row, x, n));
    sWrite4<Fmt>(row, x, c, mask);
    if (st.zWrite)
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

inline int sAlphaSource(const sRasterStage& s)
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

// 0 untextured diffuse, 1 one texture modulating the diffuse, -1 neither.
int sTexShape(const sRasterState& st)
{
  if (st.stageCount == 0)
    return 0;
  const sRasterStage& s = st.stage[0];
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
  static const sSpanFunction table[2][3] = {
      {sQuadSpanOf<Fmt, 0, 0>, sQuadSpanOf<Fmt, 0, 1>, sQuadSpanOf<Fmt, 0, 2>},
      {sQuadSpanOf<Fmt, 1, 0>, sQuadSpanOf<Fmt, 1, 1>, sQuadSpanOf<Fmt, 1, 2>},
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
