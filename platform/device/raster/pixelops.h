// platform/device/raster/pixelops.h - the rasteriser's per-pixel arithmetic, shared by the
// general pipeline (spans.cpp) and the AVX2 span programs
// (widespans.cpp). Every operation here is the definition of a result: the
// eight-pixel programs compute the same integers lane by lane.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/device/raster/pipeline.h"

// --- 8-bit arithmetic ----------------------------------------------------------

// x / 255 rounded to nearest, for 0 <= x <= 65535.
inline uint32_t sDiv255(uint32_t x)
{
  x += 128;
  return (x + (x >> 8)) >> 8;
}

inline uint32_t sMul8(uint32_t a, uint32_t b)
{
  return sDiv255(a * b);
}

inline uint32_t sCh(uint32_t c, int shift)
{
  return (c >> shift) & 0xFF;
}

inline uint32_t sArgb(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
  return a << 24 | r << 16 | g << 8 | b;
}

inline uint32_t sModulate(uint32_t x, uint32_t y)
{
  return sArgb(sMul8(sCh(x, 24), sCh(y, 24)), sMul8(sCh(x, 16), sCh(y, 16)), sMul8(sCh(x, 8), sCh(y, 8)),
               sMul8(sCh(x, 0), sCh(y, 0)));
}

// Each channel min(x + y, 255), by the processor's saturating byte addition.
inline uint32_t sAddSat(uint32_t x, uint32_t y)
{
  return uint32_t(_mm_cvtsi128_si32(_mm_adds_epu8(_mm_cvtsi32_si128(int(x)), _mm_cvtsi32_si128(int(y)))));
}

// float to int32 truncated as the SSE conversion does it: NaN and values
// outside the int32 range give INT32_MIN (the AVX2 programs convert eight
// lanes the same way).
inline int32_t sTruncate(float f)
{
  return _mm_cvttss_si32(_mm_set_ss(f));
}

// floor(f) for texel coordinates (wrapping arithmetic for values out of
// range, which the address modes then bring back into the texture).
inline int32_t sFloorToInt(float f)
{
  int32_t i = sTruncate(f);
  return float(i) > f ? int32_t(uint32_t(i) - 1) : i;
}

// An interpolated colour channel: rounded, limited to 0..255 (NaN and
// values beyond the int32 range read 0).
inline uint32_t sRoundChannel(float v)
{
  int32_t i = sTruncate(v + 0.5f);
  return uint32_t(i < 0 ? 0 : i > 255 ? 255 : i);
}

inline uint32_t sFloatBitsOf(float f)
{
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// --- Formats -----------------------------------------------------------------------

struct sFormatTables {
  uint8_t r5[256], g6[256], r5to8[32], g6to8[64];
  sFormatTables()
  {
    for (uint32_t c = 0; c < 256; c++) {
      r5[c] = uint8_t((c * 31 + 127) / 255);
      g6[c] = uint8_t((c * 63 + 127) / 255);
    }
    for (uint32_t v = 0; v < 32; v++)
      r5to8[v] = uint8_t((v * 255 + 15) / 31);
    for (uint32_t v = 0; v < 64; v++)
      g6to8[v] = uint8_t((v * 255 + 31) / 63);
  }
};

inline const sFormatTables gFmt;

inline uint32_t sPack565(uint32_t c)
{
  return uint32_t(gFmt.r5[sCh(c, 16)]) << 11 | uint32_t(gFmt.g6[sCh(c, 8)]) << 5 | gFmt.r5[sCh(c, 0)];
}

inline uint32_t sUnpack565(uint32_t p)
{
  return sArgb(255, gFmt.r5to8[(p >> 11) & 31], gFmt.g6to8[(p >> 5) & 63], gFmt.r5to8[p & 31]);
}

// Fmt: the target kind fixed at compile time, or -1 to read it from the state.
template <int Fmt>
inline uint32_t sReadPixel(const sRasterState& st, const uint8_t* at)
{
  int kind = Fmt >= 0 ? Fmt : int(st.kind);
  switch (kind) {
  case RK_ARGB8888:
    return *reinterpret_cast<const uint32_t*>(at);
  case RK_XRGB8888:
    return *reinterpret_cast<const uint32_t*>(at) | 0xFF000000;
  case RK_RGB565:
    return sUnpack565(*reinterpret_cast<const uint16_t*>(at));
  default: {
    uint32_t v = 0;
    std::memcpy(&v, at, st.bytesPerPixel);
    return sRasterUnpack(st.format, v);
  }
  }
}

template <int Fmt>
inline void sWritePixel(const sRasterState& st, uint8_t* at, uint32_t c)
{
  int kind = Fmt >= 0 ? Fmt : int(st.kind);
  switch (kind) {
  case RK_ARGB8888:
    *reinterpret_cast<uint32_t*>(at) = c;
    return;
  case RK_XRGB8888:
    *reinterpret_cast<uint32_t*>(at) = c & 0xFFFFFF;
    return;
  case RK_RGB565:
    *reinterpret_cast<uint16_t*>(at) = uint16_t(sPack565(c));
    return;
  default: {
    uint32_t v = sRasterPack(st.format, c);
    std::memcpy(at, &v, st.bytesPerPixel);
  }
  }
}

// --- Tests and blending ----------------------------------------------------------

template <typename T>
inline bool sCompare(uint32_t func, T value, T ref)
{
  switch (func) {
  case D3DCMP_NEVER: return false;
  case D3DCMP_LESS: return value < ref;
  case D3DCMP_EQUAL: return value == ref;
  case D3DCMP_LESSEQUAL: return value <= ref;
  case D3DCMP_GREATER: return value > ref;
  case D3DCMP_NOTEQUAL: return value != ref;
  case D3DCMP_GREATEREQUAL: return value >= ref;
  default: return true;
  }
}

inline uint32_t sFactor(uint32_t blend, int shift, uint32_t src, uint32_t dst)
{
  switch (blend) {
  case D3DBLEND_ZERO: return 0;
  case 3: return sCh(src, shift);                  // SRCCOLOR
  case 4: return 255 - sCh(src, shift);            // INVSRCCOLOR
  case D3DBLEND_SRCALPHA: return sCh(src, 24);
  case D3DBLEND_INVSRCALPHA: return 255 - sCh(src, 24);
  case 7: return sCh(dst, 24);                     // DESTALPHA
  case 8: return 255 - sCh(dst, 24);               // INVDESTALPHA
  case 9: return sCh(dst, shift);                  // DESTCOLOR
  case 10: return 255 - sCh(dst, shift);           // INVDESTCOLOR
  default: return 255;                             // ONE and the rest
  }
}

inline uint32_t sBlend(const sRasterState& st, uint32_t src, uint32_t dst)
{
  if (st.srcBlend == D3DBLEND_ONE && st.destBlend == D3DBLEND_ONE)
    return sAddSat(src, dst);   // what the products by 255 below come to
  uint32_t out = 0;
  for (int s = 0; s < 32; s += 8) {
    uint32_t v = sMul8(sCh(src, s), sFactor(st.srcBlend, s, src, dst)) +
                 sMul8(sCh(dst, s), sFactor(st.destBlend, s, src, dst));
    out |= std::min<uint32_t>(v, 255) << s;
  }
  return out;
}

// --- Texture sampling --------------------------------------------------------------

inline int32_t sAddress(int32_t i, int32_t n, uint32_t mode)
{
  bool pow2 = (n & (n - 1)) == 0;
  switch (mode) {
  case D3DTADDRESS_WRAP:
    return pow2 ? (i & (n - 1)) : ((i % n) + n) % n;
  case D3DTADDRESS_MIRROR: {
    int32_t p = 2 * n;
    int32_t m = pow2 ? (i & (p - 1)) : ((i % p) + p) % p;
    return m < n ? m : p - 1 - m;
  }
  default:                      // CLAMP, BORDER
    return i < 0 ? 0 : i >= n ? n - 1 : i;
  }
}

inline uint32_t sLerpTexel(uint32_t a, uint32_t b, uint32_t f)
{
  uint32_t g = 256 - f;
  uint32_t rb = (((a & 0xFF00FF) * g + (b & 0xFF00FF) * f) >> 8) & 0xFF00FF;
  uint32_t ag = (((a >> 8) & 0xFF00FF) * g + ((b >> 8) & 0xFF00FF) * f) & 0xFF00FF00;
  return rb | ag;
}

inline uint32_t sLerp8(uint32_t a, uint32_t b, uint32_t f)
{
  return (a * (256 - f) + b * f) >> 8;
}

// What the level of detail reads of a triangle: the slopes of u*rhw, v*rhw
// and rhw, and the texture's size.
struct sLodInputs {
  float udx, udy, vdx, vdy, qdx, qdy;
  float width, height;
};

inline sLodInputs sLodInputsOf(const sRasterTexture& tx, const sTriangle& t, int set)
{
  const sPlane& pu = t.p[P_U0 + 2 * set];
  const sPlane& pv = t.p[P_V0 + 2 * set];
  const sPlane& pq = t.p[P_Q];
  return {pu.dx, pu.dy, pv.dx, pv.dy, pq.dx, pq.dy, float(tx.level[0].width), float(tx.level[0].height)};
}

// Level of detail in 8.8 from the texture-coordinate slopes at a pixel (log2
// of the larger footprint side, piecewise linear between powers of two).
// Spans take it once per eight pixels, at the first of them.
inline int32_t sLodAt(const sLodInputs& in, float u, float v, float w)
{
  float W = in.width * w, H = in.height * w;
  float dudx = (in.udx - u * in.qdx) * W, dvdx = (in.vdx - v * in.qdx) * H;
  float dudy = (in.udy - u * in.qdy) * W, dvdy = (in.vdy - v * in.qdy) * H;
  float rx = dudx * dudx + dvdx * dvdx, ry = dudy * dudy + dvdy * dvdy;
  float r = rx > ry ? rx : ry;
  if (!(r > 1.0e-30f) || !(r < 1.0e30f))
    return r >= 1.0e30f ? 0x7FFF : -0x8000;
  int32_t log2r = int32_t(sFloatBitsOf(r) >> 15) - (127 << 8);
  return log2r >> 1;
}

// Whether the stage's filters need a level of detail at all.
inline bool sNeedsLod(const sRasterStage& s)
{
  bool mip = s.mipFilter != D3DTFP_NONE && s.texture->levels > 1;
  return mip || s.magLinear != s.minLinear;
}

// The stage's level of detail with its bias, or 0 when the filters do not
// need one.
inline int32_t sStageLod(const sRasterStage& s, const sTriangle& t, float u, float v, float w)
{
  if (!sNeedsLod(s))
    return 0;
  return sLodAt(sLodInputsOf(*s.texture, t, int(s.coordIndex)), u, v, w) + s.lodBias;
}

// Which levels a level of detail reads: level and, with a fraction above 0,
// the next one mixed in by that fraction; linear: the filter within a level.
struct sMipChoice {
  int32_t level;
  uint32_t fraction;
  bool linear;
};

inline sMipChoice sChooseMip(const sRasterStage& s, int32_t lod)
{
  const sRasterTexture& tx = *s.texture;
  bool mip = s.mipFilter != D3DTFP_NONE && tx.levels > 1;
  if (lod <= 0)
    return {0, 0, s.magLinear};
  if (!mip)
    return {0, 0, s.minLinear};
  int32_t last = int32_t(tx.levels) - 1;
  if (s.mipFilter == D3DTFP_POINT)
    return {std::min((lod + 128) >> 8, last), 0, s.minLinear};
  int32_t level = lod >> 8;
  if (level >= last)
    return {last, 0, s.minLinear};
  return {level, uint32_t(lod & 255), s.minLinear};
}
