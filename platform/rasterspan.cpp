// The per-pixel pipeline and its span programs (see rasterpix.h).
// Optimised harder than the rest: this is where the time goes. No option
// here changes float results (no fast-math; contraction stays off).
#pragma GCC optimize("O3")
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/rasterpix.h"

namespace {

// --- 8-bit arithmetic ----------------------------------------------------------

// x / 255 rounded to nearest, for 0 <= x <= 65535.
inline uint32_t sDiv255(uint32_t x)
{
  // The second shift makes the result exact without a divide: for 255 * 255 = 65025 the sum is
  // 65153, adding its high byte 254 gives 65407, and the shift returns 255. Multiplying a channel
  // by 255 through sMul8 therefore leaves it unchanged.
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

inline uint32_t sAddSat(uint32_t x, uint32_t y)
{
  uint32_t out = 0;
  // Each channel is limited before it is shifted into place, so a sum such as 200 + 100 becomes
  // 255 and carries nothing into the channel above.
  for (int s = 0; s < 32; s += 8)
    out |= std::min<uint32_t>(sCh(x, s) + sCh(y, s), 255) << s;
  return out;
}

inline int32_t sFloorToInt(float f)
{
  // Converting a float outside the int32 range is undefined, so the value is first limited to plus
  // or minus 2^30. The test is written negated because every comparison with NaN is false, which
  // sends NaN to the lower limit. The limit also leaves room for callers to add 1.
  if (!(f > -1073741824.0f))    // also NaN
    f = -1073741824.0f;
  if (f > 1073741824.0f)
    f = 1073741824.0f;
  int32_t i = int32_t(f);
  // The conversion truncates towards zero, so negative fractions need one less: -1.25 becomes -1,
  // which is greater than -1.25, and returns -2. Whole values such as -2.0 stay as they are.
  return float(i) > f ? i - 1 : i;
}

inline uint32_t sRoundChannel(float v)
{
  // Truncation after adding one half rounds non-negative values to nearest; the limits below then
  // catch interpolated colours slightly outside 0..255, so 255.7 becomes 256 and then 255.
  int32_t i = int32_t(v + 0.5f);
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
  uint8_t a1[256], a4[256], r4[256], a4to8[16];
  sFormatTables()
  {
    // Both directions round to nearest, so a 5- or 6-bit value survives unpacking and packing
    // unchanged. For example, 16 expands to 4095 / 31 = 132, and 132 reduces to 4219 / 255 = 16.
    for (uint32_t c = 0; c < 256; c++) {
      r5[c] = uint8_t((c * 31 + 127) / 255);
      g6[c] = uint8_t((c * 63 + 127) / 255);
      a1[c] = uint8_t((c * 1 + 127) / 255);
      r4[c] = uint8_t((c * 15 + 127) / 255);
    }
    for (uint32_t v = 0; v < 32; v++)
      r5to8[v] = uint8_t((v * 255 + 15) / 31);
    for (uint32_t v = 0; v < 64; v++)
      g6to8[v] = uint8_t((v * 255 + 31) / 63);
    for (uint32_t v = 0; v < 16; v++)
      a4to8[v] = uint8_t((v * 255 + 7) / 15);
  }
};

// Filled once by its constructor during static initialisation and only read afterwards.
const sFormatTables gFmt;

inline uint32_t sPack565(uint32_t c)
{
  // Alpha is dropped, and r5 serves both red and blue because both have five bits.
  return uint32_t(gFmt.r5[sCh(c, 16)]) << 11 | uint32_t(gFmt.g6[sCh(c, 8)]) << 5 | gFmt.r5[sCh(c, 0)];
}

inline uint32_t sUnpack565(uint32_t p)
{
  // The format stores no alpha, so 255 is supplied and the destination-alpha blend factors see an
  // opaque pixel.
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
    // The top byte is stored as zero by sWritePixel, so full alpha is put back here before
    // blending can read it.
    return *reinterpret_cast<const uint32_t*>(at) | 0xFF000000;
  case RK_RGB565:
    return sUnpack565(*reinterpret_cast<const uint16_t*>(at));
  default: {
    // Only bytesPerPixel bytes are copied, so v must start at zero or its remaining bytes would be
    // undefined when unpacked.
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
  // The incoming value is on the left and the stored or reference value on the right. With float
  // operands a NaN fails every ordered test and EQUAL, and passes only NOTEQUAL and the default
  // case.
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
  // Factors are 0..255 with 255 meaning one. The colour factors take the channel at shift, so for
  // the alpha channel (shift 24) they give that pixel's alpha.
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

// Blend: 0 = src/dest factors from the state, 1 = SRCALPHA/INVSRCALPHA, 2 = ONE/ONE.
template <int Blend>
inline uint32_t sBlend(const sRasterState& st, uint32_t src, uint32_t dst)
{
  if (Blend == 1) {
    // No limit is needed, because the two weights add up to 255 and the rounded products cannot
    // pass 255 together. With alpha 128, source 200 and destination 100 give 100 + 50 = 150. The
    // alpha channel is blended the same way.
    uint32_t a = sCh(src, 24), ia = 255 - a, out = 0;
    for (int s = 0; s < 32; s += 8)
      out |= (sMul8(sCh(src, s), a) + sMul8(sCh(dst, s), ia)) << s;
    return out;
  }
  if (Blend == 2)
    return sAddSat(src, dst);
  uint32_t out = 0;
  for (int s = 0; s < 32; s += 8) {
    // Factors from the state need not add up to 255, so the sum can reach 510 and is limited
    // before it is packed.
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
    // Masking a negative two's complement index already wraps it (-1 & 7 is 7). For other sizes %
    // keeps the sign of i, so n is added and reduced again: for i = -1 and n = 5, -1 + 5 = 4.
    return pow2 ? (i & (n - 1)) : ((i % n) + n) % n;
  case D3DTADDRESS_MIRROR: {
    int32_t p = 2 * n;
    // The pattern repeats every 2n texels and its second half runs backwards. With n = 4, index 5
    // reads 7 - 5 = 2, and index -1 becomes 7 and reads texel 0.
    int32_t m = pow2 ? (i & (p - 1)) : ((i % p) + p) % p;
    return m < n ? m : p - 1 - m;
  }
  default:                      // CLAMP, BORDER
    return i < 0 ? 0 : i >= n ? n - 1 : i;
  }
}

inline uint32_t sLerpTexel(uint32_t a, uint32_t b, uint32_t f)
{
  // Two channels are blended per multiply, each with eight spare bits above it. The weights add up
  // to 256, so a channel reaches at most 255 * 256 = 65280 and never carries into its neighbour.
  // This needs f in 0..256; f = 0 returns a exactly.
  uint32_t g = 256 - f;
  uint32_t rb = (((a & 0xFF00FF) * g + (b & 0xFF00FF) * f) >> 8) & 0xFF00FF;
  // Alpha and green were shifted down before the multiply, so their products already lie in the
  // right bytes and need only the mask, not a shift.
  uint32_t ag = (((a >> 8) & 0xFF00FF) * g + ((b >> 8) & 0xFF00FF) * f) & 0xFF00FF00;
  return rb | ag;
}

inline uint32_t sLerp8(uint32_t a, uint32_t b, uint32_t f)
{
  return (a * (256 - f) + b * f) >> 8;
}

struct sTexel {
  uint32_t color;
  uint32_t keep;                // 255 kept, below 128 keyed away
};

__attribute__((always_inline)) inline sTexel sSampleLevel(const sRasterStage& s, const sRasterTexture::Level& L, float u, float v, bool linear)
{
  if (!linear) {
    int32_t x = sAddress(sFloorToInt(u * float(L.width)), L.width, s.addressU);
    int32_t y = sAddress(sFloorToInt(v * float(L.height)), L.height, s.addressV);
    int32_t at = y * L.pitch + x;
    // The keep bytes share the texels' layout and index. A level without them counts as fully
    // kept.
    return {L.texels[at], L.keep ? uint32_t(L.keep[at]) : 255u};
  }
  // Coordinates become fixed point with 8 fraction bits. Texel centres lie at one half, hence the
  // 128 taken off: with width 4, u = 0.25 gives 256 - 128 = 128, which is halfway between texels 0
  // and 1.
  int32_t fu = sFloorToInt(u * float(L.width) * 256.0f - 128.0f);
  int32_t fv = sFloorToInt(v * float(L.height) * 256.0f - 128.0f);
  uint32_t ax = uint32_t(fu & 255), ay = uint32_t(fv & 255);
  // The right shift floors negative values, matching the fraction from & 255: u = 0 gives -128,
  // which is texel -1 with weight 128. One is added before addressing, so the neighbour wraps,
  // mirrors or clamps on its own at a seam.
  int32_t x0 = sAddress(fu >> 8, L.width, s.addressU), x1 = sAddress((fu >> 8) + 1, L.width, s.addressU);
  int32_t y0 = sAddress(fv >> 8, L.height, s.addressV), y1 = sAddress((fv >> 8) + 1, L.height, s.addressV);
  const uint32_t* r0 = L.texels + y0 * L.pitch;
  const uint32_t* r1 = L.texels + y1 * L.pitch;
  uint32_t c = sLerpTexel(sLerpTexel(r0[x0], r0[x1], ax), sLerpTexel(r1[x0], r1[x1], ax), ay);
  uint32_t keep = 255;
  if (L.keep) {
    const uint8_t* k0 = L.keep + y0 * L.pitch;
    const uint8_t* k1 = L.keep + y1 * L.pitch;
    keep = sLerp8(sLerp8(k0[x0], k0[x1], ax), sLerp8(k1[x0], k1[x1], ax), ay);
  }
  return {c, keep};
}

// Level of detail in 8.8 from the texture-coordinate slopes at this pixel
// (log2 of the larger footprint side, piecewise linear between powers of two).
inline int32_t sLod(const sRasterTexture& tx, const sTriangle& t, int set, float u, float v, float w)
{
  const sPlane& pu = t.p[P_U0 + 2 * set];
  const sPlane& pv = t.p[P_V0 + 2 * set];
  const sPlane& pq = t.p[P_Q];
  // Scaling by w completes the quotient rule for u = U / Q, whose slope is (dU - u * dQ) / Q, and
  // the level 0 size turns the slopes into texels per pixel.
  float W = float(tx.level[0].width) * w, H = float(tx.level[0].height) * w;
  float dudx = (pu.dx - u * pq.dx) * W, dvdx = (pv.dx - v * pq.dx) * H;
  float dudy = (pu.dy - u * pq.dy) * W, dvdy = (pv.dy - v * pq.dy) * H;
  float rx = dudx * dudx + dvdx * dvdx, ry = dudy * dudy + dvdy * dvdy;
  float r = rx > ry ? rx : ry;
  // A vanishing or NaN footprint gives the lowest level of detail, which selects magnification,
  // and a huge one gives the highest. The bit arithmetic below therefore only sees ordinary
  // positive floats.
  if (!(r > 1.0e-30f) || !(r < 1.0e30f))
    return r >= 1.0e30f ? 0x7FFF : -0x8000;
  // The shifted float bits hold the exponent with the top 8 mantissa bits as its fraction, which
  // is an 8.8 logarithm once the bias of 127 is removed. r is a squared length, so the result is
  // halved: for 4 texels per pixel r = 16, log2r = 1024, and the return value is 512, or level
  // 2.0.
  int32_t log2r = int32_t(sFloatBitsOf(r) >> 15) - (127 << 8);
  return log2r >> 1;
}

inline sTexel sSample(const sRasterStage& s, const sTriangle& t, float u, float v, float w)
{
  const sRasterTexture& tx = *s.texture;
  bool mip = s.mipFilter != D3DTFP_NONE && tx.levels > 1;
  // The level of detail is computed only when it can change the result. When it is skipped, the
  // two filters are equal, so taking the magnification path with 0 makes no difference.
  int32_t lod = (mip || s.magLinear != s.minLinear) ? sLod(tx, t, int(s.coordIndex), u, v, w) + s.lodBias : 0;
  if (lod <= 0)
    return sSampleLevel(s, tx.level[0], u, v, s.magLinear);
  if (!mip)
    return sSampleLevel(s, tx.level[0], u, v, s.minLinear);
  int32_t last = int32_t(tx.levels) - 1;
  if (s.mipFilter == D3DTFP_POINT) {
    // Adding 128 rounds to the nearest level: 384 (1.5) picks level 2 and 383 picks level 1.
    int32_t level = std::min((lod + 128) >> 8, last);
    return sSampleLevel(s, tx.level[level], u, v, s.minLinear);
  }
  int32_t level = lod >> 8;
  // This also guards the read of level + 1 below. For instance, 384 gives level 1 blended with
  // level 2 at weight 128, but only while level 2 exists.
  if (level >= last)
    return sSampleLevel(s, tx.level[last], u, v, s.minLinear);
  uint32_t f = uint32_t(lod & 255);
  sTexel a = sSampleLevel(s, tx.level[level], u, v, s.minLinear);
  sTexel b = sSampleLevel(s, tx.level[level + 1], u, v, s.minLinear);
  return {sLerpTexel(a.color, b.color, f), sLerp8(a.keep, b.keep, f)};
}

// --- Stages --------------------------------------------------------------------------

inline uint32_t sArgument(uint32_t arg, uint32_t diffuse, uint32_t current, uint32_t texel)
{
  uint32_t v;
  switch (arg & D3DTA_SELECTMASK) {
  case D3DTA_DIFFUSE: v = diffuse; break;
  case D3DTA_TEXTURE: v = texel; break;
  case D3DTA_TFACTOR: v = 0xFFFFFFFF; break;
  case D3DTA_CURRENT: v = current; break;
  default: v = 0; break;        // SPECULAR: the device keeps it off
  }
  // Complement comes before replicate, so with both bits set all four channels receive the
  // inverted alpha.
  if (arg & D3DTA_COMPLEMENT)
    v = ~v;
  if (arg & 0x20) {             // ALPHAREPLICATE
    uint32_t a = v >> 24;
    v = sArgb(a, a, a, a);
  }
  return v;
}

inline uint32_t sOperate(uint32_t op, uint32_t a, uint32_t b)
{
  switch (op) {
  case D3DTOP_SELECTARG2: return b;
  case D3DTOP_MODULATE: return sModulate(a, b);
  case D3DTOP_ADD: return sAddSat(a, b);
  default: return a;            // SELECTARG1 and the operations the card lacks
  }
}

// Runs the stages; false when a colour-keyed texel removes the pixel.
inline bool sRunStages(const sRasterState& st, const sTriangle& t, const float* val, float w, uint32_t diffuse,
                       uint32_t* out)
{
  // The first stage has no predecessor, so its CURRENT is the diffuse colour. With no stages the
  // diffuse passes straight through.
  uint32_t current = diffuse;
  for (uint32_t i = 0; i < st.stageCount; i++) {
    const sRasterStage& s = st.stage[i];
    uint32_t texel = 0xFFFFFFFF;          // unbound: white
    if (s.texture) {
      int set = int(s.coordIndex);
      // The planes are linear in screen space only before the divide, so each coordinate is
      // multiplied by w here to recover its perspective-correct value.
      float u = val[P_U0 + 2 * set] * w, v = val[P_V0 + 2 * set] * w;
      sTexel tx = sSample(s, t, u, v, w);
      if (s.colorKey && tx.keep < 128)
        return false;
      texel = tx.color;
    }
    uint32_t color = sOperate(s.colorOp, sArgument(s.colorArg1, diffuse, current, texel),
                              sArgument(s.colorArg2, diffuse, current, texel));
    uint32_t alpha = s.alphaOp == D3DTOP_DISABLE
                         ? current
                         : sOperate(s.alphaOp, sArgument(s.alphaArg1, diffuse, current, texel),
                                    sArgument(s.alphaArg2, diffuse, current, texel));
    // Colour and alpha are both worked out before current changes, so the alpha operation still
    // reads the previous stage's result.
    current = (color & 0xFFFFFF) | (alpha & 0xFF000000);
  }
  *out = current;
  return true;
}

inline uint32_t sFog(const sRasterState& st, uint32_t c, float w)
{
  float range = st.fogEnd - st.fogStart;
  // The factor falls from one at fogStart to zero at fogEnd, and sRoundChannel limits it outside.
  // With 50 and 100, w = 75 gives 127.5 and k = 128. An empty range would divide by zero, so it
  // counts as full fog.
  float f = range != 0.0f ? (st.fogEnd - w) / range : 0.0f;
  uint32_t k = sRoundChannel(f * 255.0f);
  uint32_t ik = 255 - k, out = c & 0xFF000000;
  for (int s = 0; s < 24; s += 8)
    out |= sDiv255(sCh(c, s) * k + sCh(st.fogColor, s) * ik) << s;
  return out;
}

// --- The pipeline ----------------------------------------------------------------------

// Tex: -1 = the stages as the state says; 0 = no stage reads a texture and
// the colour is the diffuse; 1 = one stage, colour MODULATE(TEXTURE, DIFFUSE)
// with the alpha op from the state, no colour key. Blend: -1 from the state
// (off or one of the modes of sBlend).
template <int Fmt, int Tex, int Blend>
inline void sShade(const sRasterState& st, const sTriangle& t, const float* val, int32_t x, int32_t y)
{
  // Nothing is written until the depth test, colour key and alpha test have all passed; a pixel
  // rejected by any of them leaves both colour and depth as they were.
  float* zp = nullptr;
  float z = val[P_Z];
  if (st.zTest) {
    // depthPitch counts floats, while the colour pitch used further down counts bytes. The 64-bit
    // products keep large offsets from overflowing.
    zp = st.depth + int64_t(y) * st.depthPitch + x;
    if (!sCompare<float>(st.zFunc, z, *zp))
      return;
  }
  // w is needed for colours, textures and fog only (flat untextured fills skip the divide).
  float w = (Tex != 0 || !st.flat || st.fog) ? 1.0f / val[P_Q] : 1.0f;
  uint32_t diffuse = st.flat ? t.flatColor
                             : sArgb(sRoundChannel(val[P_A] * w), sRoundChannel(val[P_R] * w),
                                     sRoundChannel(val[P_G] * w), sRoundChannel(val[P_B] * w));
  uint32_t c;
  if (Tex == 0) {
    c = diffuse;
  } else if (Tex == 1) {
    const sRasterStage& s = st.stage[0];
    int set = int(s.coordIndex);
    uint32_t texel = sSample(s, t, val[P_U0 + 2 * set] * w, val[P_V0 + 2 * set] * w, w).color;
    uint32_t color = sModulate(texel, diffuse);
    // Diffuse is passed as CURRENT too, since that is what CURRENT means in the first stage; this
    // keeps the result equal to sRunStages.
    uint32_t alpha = s.alphaOp == D3DTOP_DISABLE
                         ? diffuse
                         : sOperate(s.alphaOp, sArgument(s.alphaArg1, diffuse, diffuse, texel),
                                    sArgument(s.alphaArg2, diffuse, diffuse, texel));
    c = (color & 0xFFFFFF) | (alpha & 0xFF000000);
  } else if (!sRunStages(st, t, val, w, diffuse, &c)) {
    return;
  }
  if (st.alphaTest && !sCompare<uint32_t>(st.alphaFunc, c >> 24, st.alphaRef))
    return;
  if (st.fog)
    c = sFog(st, c, w);
  uint8_t* at = st.bits + int64_t(y) * st.pitch + int64_t(x) * st.bytesPerPixel;
  // The target is read only when blending needs it. A negative Blend leaves the decision to the
  // state and uses its factors.
  if (Blend > 0 || (Blend < 0 && st.blend)) {
    uint32_t d = sReadPixel<Fmt>(st, at);
    c = Blend > 0 ? sBlend<Blend>(st, c, d) : sBlend<0>(st, c, d);
  }
  sWritePixel<Fmt>(st, at, c);
  if (st.zWrite)
    *zp = z;
}

template <int Fmt, int Tex, int Blend>
void sSpan(const sSpanProgram& prog, const sTriangle& t, int32_t y, int32_t x0, int32_t x1)
{
  const sRasterState& st = *prog.state;
  float start[P_COUNT], step[P_COUNT];
  for (int k = 0; k < P_COUNT; k++) {
    // The start is summed in double and rounded once, so large terms that cancel far from the
    // origin do not cost float precision.
    start[k] = float(t.p[k].base + double(t.p[k].dx) * x0 + double(t.p[k].dy) * y);
    step[k] = t.p[k].dx;
  }
  // Only the planes this program reads are stepped; the others keep their
  // start values (unread).
  int uv0 = P_U0, uv1 = P_V1 + 1;
  // Equal bounds make the coordinate loop empty.
  if (Tex == 0)
    uv0 = uv1 = P_A;
  // U and V of a set are adjacent planes, so two steps from the set's U cover both.
  if (Tex == 1)
    uv0 = P_U0 + 2 * int(st.stage[0].coordIndex), uv1 = uv0 + 2;
  // The colour planes must stay last in the enumeration: the loop runs from P_A to P_COUNT, and
  // starting at P_COUNT skips it for flat triangles.
  int c0 = st.flat ? P_COUNT : P_A;
  float val[P_COUNT];
  std::memcpy(val, start, sizeof(val));
  for (int32_t x = x0; x < x1; x++) {
    // Each value is computed from the start instead of by repeated addition, so rounding errors do
    // not build up along a long span.
    float i = float(x - x0);
    val[P_Z] = start[P_Z] + step[P_Z] * i;
    val[P_Q] = start[P_Q] + step[P_Q] * i;
    for (int k = uv0; k < uv1; k++)
      val[k] = start[k] + step[k] * i;
    for (int k = c0; k < P_COUNT; k++)
      val[k] = start[k] + step[k] * i;
    sShade<Fmt, Tex, Blend>(st, t, val, x, y);
  }
}

// The state's shape for the specialised programs.
int sTexShape(const sRasterState& st)
{
  if (st.stageCount == 0)
    return 0;
  bool anyTexture = false;
  for (uint32_t i = 0; i < st.stageCount; i++)
    anyTexture = anyTexture || st.stage[i].texture;
  const sRasterStage& s = st.stage[0];
  // Both operations must select exactly DIFFUSE; an argument with modifier bits does not match.
  // The 99 makes any alpha operation other than the two selects fail the comparison.
  if (!anyTexture && st.stageCount == 1 && (s.colorOp == D3DTOP_SELECTARG1 ? s.colorArg1 : s.colorArg2) == D3DTA_DIFFUSE &&
      (s.colorOp == D3DTOP_SELECTARG1 || s.colorOp == D3DTOP_SELECTARG2) &&
      (s.alphaOp == D3DTOP_DISABLE ||
       (s.alphaOp == D3DTOP_SELECTARG1 ? s.alphaArg1 : s.alphaOp == D3DTOP_SELECTARG2 ? s.alphaArg2 : 99) == D3DTA_DIFFUSE))
    return 0;
  // The alpha operation is not checked, because the Tex = 1 path in sShade evaluates it from the
  // state.
  if (st.stageCount == 1 && s.texture && !s.colorKey && s.colorOp == D3DTOP_MODULATE &&
      ((s.colorArg1 == D3DTA_TEXTURE && s.colorArg2 == D3DTA_DIFFUSE) ||
       (s.colorArg1 == D3DTA_DIFFUSE && s.colorArg2 == D3DTA_TEXTURE)))
    return 1;
  return -1;
}

int sBlendShape(const sRasterState& st)
{
  if (!st.blend)
    return 0;
  if (st.srcBlend == D3DBLEND_SRCALPHA && st.destBlend == D3DBLEND_INVSRCALPHA)
    return 1;
  if (st.srcBlend == D3DBLEND_ONE && st.destBlend == D3DBLEND_ONE)
    return 2;
  // Blending is on with other factors, which sBlend<0> looks up for every channel.
  return -1;
}

template <int Fmt>
sSpanFunction sPick(int tex, int blend)
{
  // blend 0 means off: the -1 instance reads st.blend and skips the read.
  static const sSpanFunction table[3][4] = {
      {sSpan<Fmt, -1, -1>, sSpan<Fmt, -1, -1>, sSpan<Fmt, -1, 1>, sSpan<Fmt, -1, 2>},
      {sSpan<Fmt, 0, -1>, sSpan<Fmt, 0, -1>, sSpan<Fmt, 0, 1>, sSpan<Fmt, 0, 2>},
      {sSpan<Fmt, 1, -1>, sSpan<Fmt, 1, -1>, sSpan<Fmt, 1, 1>, sSpan<Fmt, 1, 2>},
  };
  // Both shapes start at -1, hence the offsets: one texture without blending (1, 0) reads
  // table[2][1], which is sSpan<Fmt, 1, -1>.
  return table[tex + 1][blend + 1];
}

} // namespace

void sMakeSpanProgram(const sRasterState& st, bool general, sSpanProgram& prog)
{
  // Only the address is kept, so the state must outlive the program. The function chosen below has
  // the state's shape compiled in, so a change of format, stages or blending calls for a new
  // choice.
  prog.state = &st;
  if (general) {
    prog.span = sSpan<-1, -1, -1>;
    return;
  }
  int tex = sTexShape(st), blend = sBlendShape(st);
  switch (st.kind) {
  case RK_ARGB8888: prog.span = sPick<RK_ARGB8888>(tex, blend); break;
  case RK_RGB565: prog.span = sPick<RK_RGB565>(tex, blend); break;
  // Remaining kinds, RK_XRGB8888 among them, take the general program, which reads the format for
  // each pixel.
  default: prog.span = sSpan<-1, -1, -1>; break;
  }
}

void sPixelAt(const sSpanProgram& prog, const sTriangle& t, int32_t x, int32_t y)
{
  float val[P_COUNT];
  // Only base is read, so the caller's planes must already hold their values for this pixel. x and
  // y merely address the target, while the slopes still matter to the level of detail.
  for (int k = 0; k < P_COUNT; k++)
    val[k] = float(t.p[k].base);
  sShade<-1, -1, -1>(*prog.state, t, val, x, y);
}
