// The general per-pixel pipeline and the choice of span program (see
// pipeline.h). No option here changes float results (no fast-math;
// contraction stays off).
#include <cmath>
#include <cstring>

#include "platform/device/raster/pixelops.h"

namespace {

struct sTexel {
  uint32_t color;
  uint32_t keep;                // 255 kept, below 128 keyed away
};

inline sTexel sSampleLevel(const sRasterStage& s, const sRasterTexture::Level& L, float u, float v, bool linear)
{
  if (!linear) {
    int32_t x = sAddress(sFloorToInt(u * float(L.width)), L.width, s.addressU);
    int32_t y = sAddress(sFloorToInt(v * float(L.height)), L.height, s.addressV);
    int32_t at = y * L.pitch + x;
    return {L.texels[at], L.keep ? uint32_t(L.keep[at]) : 255u};
  }
  int32_t fu = sFloorToInt(u * float(L.width) * 256.0f - 128.0f);
  int32_t fv = sFloorToInt(v * float(L.height) * 256.0f - 128.0f);
  uint32_t ax = uint32_t(fu & 255), ay = uint32_t(fv & 255);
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

inline sTexel sSampleMip(const sRasterStage& s, const sMipChoice& m, float u, float v)
{
  const sRasterTexture& tx = *s.texture;
  sTexel a = sSampleLevel(s, tx.level[m.level], u, v, m.linear);
  if (m.fraction == 0)
    return a;
  sTexel b = sSampleLevel(s, tx.level[m.level + 1], u, v, m.linear);
  return {sLerpTexel(a.color, b.color, m.fraction), sLerp8(a.keep, b.keep, m.fraction)};
}

inline sTexel sSample(const sRasterStage& s, int32_t lod, float u, float v)
{
  return sSampleMip(s, sChooseMip(s, lod), u, v);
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

// Runs stage i on current; false when a colour-keyed texel removes the
// pixel. mip: the stage's levels chosen beforehand for in.lod[i] (null:
// chosen here).
__attribute__((always_inline)) inline bool sRunStage(const sRasterState& st, uint32_t i, const sPixelIn& in,
                                                     const sMipChoice* mip, uint32_t diffuse, uint32_t& current)
{
  const sRasterStage& s = st.stage[i];
  uint32_t texel = 0xFFFFFFFF;            // unbound: white
  if (s.texture) {
    int set = int(s.coordIndex);
    float u = in.val[P_U0 + 2 * set] * in.w, v = in.val[P_V0 + 2 * set] * in.w;
    sTexel tx = mip ? sSampleMip(s, *mip, u, v) : sSample(s, in.lod[i], u, v);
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
  current = (color & 0xFFFFFF) | (alpha & 0xFF000000);
  return true;
}

// Runs stages first..last-1 on current; false when a colour-keyed texel
// removes the pixel. mips: each stage's levels chosen beforehand (null:
// chosen here).
inline bool sRunStageRange(const sRasterState& st, const sPixelIn& in, uint32_t diffuse, uint32_t& current,
                           uint32_t first, uint32_t last, const sMipChoice* mips = nullptr)
{
  for (uint32_t i = first; i < last; i++)
    if (!sRunStage(st, i, in, mips ? mips + i : nullptr, diffuse, current))
      return false;
  return true;
}

// Runs the stages; false when a colour-keyed texel removes the pixel.
inline bool sRunStages(const sRasterState& st, const sPixelIn& in, uint32_t diffuse, uint32_t* out)
{
  uint32_t current = diffuse;
  if (!sRunStageRange(st, in, diffuse, current, 0, st.stageCount))
    return false;
  *out = current;
  return true;
}

inline uint32_t sFog(const sRasterState& st, uint32_t c, float w)
{
  float range = st.fogEnd - st.fogStart;
  float f = range != 0.0f ? (st.fogEnd - w) / range : 0.0f;
  uint32_t k = sRoundChannel(f * 255.0f);
  uint32_t ik = 255 - k, out = c & 0xFF000000;
  for (int s = 0; s < 24; s += 8)
    out |= sDiv255(sCh(c, s) * k + sCh(st.fogColor, s) * ik) << s;
  return out;
}

// --- The pipeline ----------------------------------------------------------------------

// The depth test of pixel (x, y) at depth z; *zp: its Z buffer entry when tested.
inline bool sDepthPasses(const sRasterState& st, float z, int32_t x, int32_t y, float** zp)
{
  if (!st.zTest)
    return true;
  *zp = st.depth + int64_t(y) * st.depthPitch + x;
  return sCompare<float>(st.zFunc, z, **zp);
}

template <int Fmt>
inline void sShade(const sRasterState& st, const sTriangle& t, const sPixelIn& in, int32_t x, int32_t y)
{
  float* zp = nullptr;
  float z = in.val[P_Z];
  if (!sDepthPasses(st, z, x, y, &zp))
    return;
  float w = in.w;
  uint32_t diffuse = st.flat ? t.flatColor
                             : sArgb(sRoundChannel(in.val[P_A] * w), sRoundChannel(in.val[P_R] * w),
                                     sRoundChannel(in.val[P_G] * w), sRoundChannel(in.val[P_B] * w));
  uint32_t c;
  if (!sRunStages(st, in, diffuse, &c))
    return;
  if (st.alphaTest && !sCompare<uint32_t>(st.alphaFunc, c >> 24, st.alphaRef))
    return;
  if (st.fog)
    c = sFog(st, c, w);
  uint8_t* at = st.bits + int64_t(y) * st.pitch + int64_t(x) * st.bytesPerPixel;
  if (st.blend)
    c = sBlend(st, c, sReadPixel<Fmt>(st, at));
  sWritePixel<Fmt>(st, at, c);
  if (st.zWrite)
    *zp = z;
}

// Every stage's level of detail at one pixel.
inline void sStageLods(const sRasterState& st, const sTriangle& t, sPixelIn& in)
{
  for (uint32_t i = 0; i < st.stageCount; i++) {
    const sRasterStage& s = st.stage[i];
    in.lod[i] = 0;
    if (s.texture) {
      int set = int(s.coordIndex);
      in.lod[i] = sStageLod(s, t, in.val[P_U0 + 2 * set] * in.w, in.val[P_V0 + 2 * set] * in.w, in.w);
    }
  }
}

template <int Fmt>
void sSpan(const sRasterState& st, const sTriangle& t, int32_t y, int32_t x0, int32_t x1)
{
  float start[P_COUNT];
  for (int k = 0; k < P_COUNT; k++)
    start[k] = sPlaneStart(t.p[k], x0, y);
  sPixelIn in;
  for (int32_t x = x0; x < x1; x++) {
    float i = float(x - x0);
    for (int k = 0; k < P_COUNT; k++)
      in.val[k] = start[k] + t.p[k].dx * i;
    in.w = 1.0f / in.val[P_Q];
    if (((x - x0) & 7) == 0)            // once per eight pixels, as the AVX2 programs do
      sStageLods(st, t, in);
    sShade<Fmt>(st, t, in, x, y);
  }
}

template <int Fmt>
void sPixel(const sSpanProgram& prog, const sTriangle& t, const float* val, int32_t x, int32_t y)
{
  sPixelIn in;
  for (int k = 0; k < P_COUNT; k++)
    in.val[k] = val[k];
  in.w = 1.0f / in.val[P_Q];
  sStageLods(*prog.state, t, in);
  sShade<Fmt>(*prog.state, t, in, x, y);
}

// --- Lines ------------------------------------------------------------------------------
//
// A line's pixels get what sPixel gives them, with the work that is the
// same for every pixel of the line done once: the level of detail (the
// program's) and the levels it picks, and with flat shading the stages
// before the first textured one (all of them, and the alpha test, when
// none is textured).

enum {
  LINE_STAGES,                  // the stages after the fixed ones per pixel
  LINE_FIXED,                   // flat, untextured: one colour for the whole line
  LINE_LAST_TEXTURED,           // flat, only the last stage textured
};

// The textured last stage of a LINE_LAST_TEXTURED line: what sRunStage
// reads that is the same at every pixel (its levels, and the arguments
// that are not the texel, for the line's diffuse and fixed colour).
struct sLineStage {
  const sRasterStage* s;
  sMipChoice mip;
  const sRasterTexture::Level* level;
  uint32_t arg[4];              // colour 1, 2, alpha 1, 2
  bool texel[4];                // the argument reads the texel
  uint32_t fixed[4];            // its value when it does not
};

inline void sStartLineStage(sLineStage& ls, const sRasterStage& s, const sMipChoice& mip, uint32_t diffuse,
                            uint32_t current)
{
  ls.s = &s;
  ls.mip = mip;
  ls.level = &s.texture->level[mip.level];
  uint32_t arg[4] = {s.colorArg1, s.colorArg2, s.alphaArg1, s.alphaArg2};
  for (int k = 0; k < 4; k++) {
    ls.arg[k] = arg[k];
    ls.texel[k] = (arg[k] & D3DTA_SELECTMASK) == D3DTA_TEXTURE;
    ls.fixed[k] = sArgument(arg[k], diffuse, current, 0);
  }
}

// sRunStage for the last stage from the line's constants.
__attribute__((always_inline)) inline bool sRunLineStage(const sLineStage& ls, const sPixelIn& in, uint32_t diffuse,
                                                         uint32_t& current)
{
  const sRasterStage& s = *ls.s;
  int set = int(s.coordIndex);
  float u = in.val[P_U0 + 2 * set] * in.w, v = in.val[P_V0 + 2 * set] * in.w;
  sTexel tx = ls.mip.fraction == 0 ? sSampleLevel(s, *ls.level, u, v, ls.mip.linear) : sSampleMip(s, ls.mip, u, v);
  if (s.colorKey && tx.keep < 128)
    return false;
  uint32_t a[4];
  for (int k = 0; k < 4; k++)
    a[k] = ls.texel[k] ? sArgument(ls.arg[k], diffuse, current, tx.color) : ls.fixed[k];
  uint32_t color = sOperate(s.colorOp, a[0], a[1]);
  uint32_t alpha = s.alphaOp == D3DTOP_DISABLE ? current : sOperate(s.alphaOp, a[2], a[3]);
  current = (color & 0xFFFFFF) | (alpha & 0xFF000000);
  return true;
}

// sShade for a line pixel; current: the colour after the fixed stages
// (LINE_FIXED: the colour that passed the alpha test).
template <int Fmt, int Mode>
inline void sShadeLinePixel(const sSpanProgram& prog, const sPixelIn& in, const sMipChoice* mips,
                            const sLineStage& ls, uint32_t diffuse, uint32_t current, int32_t x, int32_t y)
{
  const sRasterState& st = *prog.state;
  float* zp = nullptr;
  float z = in.val[P_Z];
  if (!sDepthPasses(st, z, x, y, &zp))
    return;
  float w = in.w;
  uint32_t c = current;
  if (Mode == LINE_LAST_TEXTURED) {
    if (!sRunLineStage(ls, in, diffuse, c))
      return;
  } else if (Mode == LINE_STAGES) {
    if (!st.flat) {
      diffuse = sArgb(sRoundChannel(in.val[P_A] * w), sRoundChannel(in.val[P_R] * w),
                      sRoundChannel(in.val[P_G] * w), sRoundChannel(in.val[P_B] * w));
      c = diffuse;
    }
    if (!sRunStageRange(st, in, diffuse, c, prog.lineFixedStages, st.stageCount, mips))
      return;
  }
  if (Mode != LINE_FIXED && st.alphaTest && !sCompare<uint32_t>(st.alphaFunc, c >> 24, st.alphaRef))
    return;
  if (st.fog)
    c = sFog(st, c, w);
  uint8_t* at = st.bits + int64_t(y) * st.pitch + int64_t(x) * st.bytesPerPixel;
  if (st.blend)
    c = sBlend(st, c, sReadPixel<Fmt>(st, at));
  sWritePixel<Fmt>(st, at, c);
  if (st.zWrite)
    *zp = z;
}

template <int Fmt, int Mode>
void sLinePixels(const sSpanProgram& prog, const sLine& l, const sLinePoint* points, int32_t count)
{
  const sRasterState& st = *prog.state;
  const sLineValues& lv = l.values;
  sPixelIn in;
  for (int k = 0; k < P_COUNT; k++)
    in.val[k] = 0.0f;
  sMipChoice mips[RASTER_STAGES] = {};
  for (uint32_t i = 0; i < st.stageCount; i++) {
    in.lod[i] = prog.lineLod[i];
    if (st.stage[i].texture)
      mips[i] = sChooseMip(st.stage[i], in.lod[i]);
  }
  uint32_t diffuse = l.flatColor, current = diffuse;
  sRunStageRange(st, in, diffuse, current, 0, prog.lineFixedStages);   // untextured: never fails
  if (Mode == LINE_FIXED && st.alphaTest && !sCompare<uint32_t>(st.alphaFunc, current >> 24, st.alphaRef))
    return;
  sLineStage ls = {};
  if (Mode == LINE_LAST_TEXTURED)
    sStartLineStage(ls, st.stage[st.stageCount - 1], mips[st.stageCount - 1], diffuse, current);
  int plane[P_COUNT], planes = 0;               // the planes read beside z
  for (int k = P_Q; k < P_COUNT; k++)
    if (prog.planes & (1u << k))
      plane[planes++] = k;
  for (int32_t i = 0; i < count; i++) {
    double f = points[i].f;
    for (int j = 0; j < planes; j++)
      in.val[plane[j]] = float(lv.at[plane[j]] + lv.slope[plane[j]] * f);
    if (st.zTest)
      in.val[P_Z] = float(lv.at[P_Z] + lv.slope[P_Z] * f + st.zBias);
    in.w = 1.0f / in.val[P_Q];
    sShadeLinePixel<Fmt, Mode>(prog, in, mips, ls, diffuse, current, points[i].x, points[i].y);
  }
}

template <int Fmt>
sLinePixelsFunction sLinePixelsFor(int mode)
{
  switch (mode) {
  case LINE_FIXED: return sLinePixels<Fmt, LINE_FIXED>;
  case LINE_LAST_TEXTURED: return sLinePixels<Fmt, LINE_LAST_TEXTURED>;
  default: return sLinePixels<Fmt, LINE_STAGES>;
  }
}

// The planes the pipeline reads: z for the depth test, rhw always, a
// coordinate set where a textured stage samples it, colour unless flat.
uint32_t sPlanesRead(const sRasterState& st)
{
  uint32_t planes = 1u << P_Q;
  if (st.zTest)
    planes |= 1u << P_Z;
  for (uint32_t i = 0; i < st.stageCount; i++)
    if (st.stage[i].texture)
      planes |= 3u << (P_U0 + 2 * st.stage[i].coordIndex);
  if (!st.flat)
    planes |= 15u << P_A;
  return planes;
}

template <int Fmt>
void sRows(const sSpanProgram& prog, const sTriangle& t, int32_t y0, int32_t y1)
{
  sForEachSpan(t, y0, y1, [&](int32_t y, int32_t x0, int32_t x1) { sSpan<Fmt>(*prog.state, t, y, x0, x1); });
}

} // namespace

void sMakeSpanProgram(const sRasterState& st, bool general, sSpanProgram& prog)
{
  prog.state = &st;
  prog.planes = sPlanesRead(st);
  switch (st.kind) {
  case RK_ARGB8888: prog.rows = sRows<RK_ARGB8888>, prog.pixel = sPixel<RK_ARGB8888>; break;
  case RK_XRGB8888: prog.rows = sRows<RK_XRGB8888>, prog.pixel = sPixel<RK_XRGB8888>; break;
  case RK_RGB565: prog.rows = sRows<RK_RGB565>, prog.pixel = sPixel<RK_RGB565>; break;
  default: prog.rows = sRows<-1>, prog.pixel = sPixel<-1>; break;
  }
  prog.linePixels = nullptr;
  if (general)
    return;
  if (sRowsFunction wide = sWideProgram(st))
    prog.rows = wide;
  // A line's planes have no slopes: each derivative of the texture
  // coordinates is 0 or NaN, so a stage's level of detail is the same at
  // every pixel of every line (taken here at u = v = 0, w = 1).
  sTriangle still;
  std::memset(&still, 0, sizeof(still));
  prog.lineFixedStages = 0;
  for (uint32_t i = 0; i < st.stageCount; i++) {
    const sRasterStage& s = st.stage[i];
    prog.lineLod[i] = s.texture ? sStageLod(s, still, 0.0f, 0.0f, 1.0f) : 0;
    if (st.flat && !s.texture && prog.lineFixedStages == i)
      prog.lineFixedStages = i + 1;
  }
  int mode = !st.flat                                      ? LINE_STAGES
             : prog.lineFixedStages == st.stageCount     ? LINE_FIXED
             : prog.lineFixedStages + 1 == st.stageCount ? LINE_LAST_TEXTURED
                                                         : LINE_STAGES;
  switch (st.kind) {
  case RK_ARGB8888: prog.linePixels = sLinePixelsFor<RK_ARGB8888>(mode); break;
  case RK_XRGB8888: prog.linePixels = sLinePixelsFor<RK_XRGB8888>(mode); break;
  case RK_RGB565: prog.linePixels = sLinePixelsFor<RK_RGB565>(mode); break;
  default: prog.linePixels = sLinePixelsFor<-1>(mode); break;
  }
}
