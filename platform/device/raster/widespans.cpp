// The AVX2 span programs that read their state (one per shape of state),
// and the choice of a program for a state (see widespans.h).
#include "platform/device/raster/widespans.h"

#pragma GCC push_options
#pragma GCC target("avx2")
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace {

// Every state of a shape has a program that reads the rest from the state.
const sRowsFunction gWidePrograms[3][3] = {
    {sWideRowsOf<0, 0>, sWideRowsOf<0, 1>, sWideRowsOf<0, 2>},
    {sWideRowsOf<1, 0>, sWideRowsOf<1, 1>, sWideRowsOf<1, 2>},
    {sWideRowsOf<2, 0>, sWideRowsOf<2, 1>, sWideRowsOf<2, 2>},
};

} // namespace

#pragma GCC diagnostic pop
#pragma GCC pop_options

namespace {

// --- Choosing a program --------------------------------------------------------------------

// 1 texture, 2 diffuse (stage 0's CURRENT is the diffuse colour), 0 neither.
int sSourceOf(uint32_t arg)
{
  if (arg == D3DTA_TEXTURE)
    return 1;
  return arg == D3DTA_DIFFUSE || arg == D3DTA_CURRENT ? 2 : 0;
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

bool sPowerOfTwo(int32_t n)
{
  return n > 0 && (n & (n - 1)) == 0;
}

// How the stage samples (SHAPE_*).
int sSampleShape(const sRasterStage& s)
{
  const sRasterTexture& tx = *s.texture;
  bool pow2 = true;
  for (uint32_t i = 0; i < tx.levels; i++)
    pow2 = pow2 && sPowerOfTwo(tx.level[i].width) && sPowerOfTwo(tx.level[i].height) &&
           sPowerOfTwo(tx.level[i].pitch);
  auto clamps = [](uint32_t mode) { return mode != D3DTADDRESS_WRAP && mode != D3DTADDRESS_MIRROR; };
  bool wrap = s.addressU == D3DTADDRESS_WRAP && s.addressV == D3DTADDRESS_WRAP && pow2;
  bool clamp = clamps(s.addressU) && clamps(s.addressV);
  bool linear = s.magLinear && s.minLinear, point = !s.magLinear && !s.minLinear;
  if (wrap && linear)
    return SHAPE_WRAP_LINEAR;
  if (wrap && point)
    return SHAPE_WRAP_POINT;
  if (clamp && linear)
    return SHAPE_CLAMP_LINEAR;
  return SHAPE_ANY;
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

} // namespace

int sAlphaSource(const sRasterStage& s)
{
  switch (s.alphaOp) {
  case D3DTOP_DISABLE: return ALPHA_DIFFUSE;
  case D3DTOP_SELECTARG1: return sSourceOf(s.alphaArg1) == 1 ? ALPHA_TEXTURE : ALPHA_DIFFUSE;
  case D3DTOP_SELECTARG2: return sSourceOf(s.alphaArg2) == 1 ? ALPHA_TEXTURE : ALPHA_DIFFUSE;
  default: return ALPHA_PRODUCT;
  }
}

sRowsFunction sWideProgram(const sRasterState& st)
{
  static const bool avx2 = __builtin_cpu_supports("avx2");
  int tex = sTexShape(st), blend = sBlendShape(st);
  bool kindKnown = st.kind == RK_ARGB8888 || st.kind == RK_XRGB8888 || st.kind == RK_RGB565;
  if (!avx2 || tex < 0 || blend < 0 || !kindKnown)
    return nullptr;
  int shape0 = tex >= 1 ? sSampleShape(st.stage[0]) : SHAPE_ANY;
  int shape1 = tex == 2 ? sSampleShape(st.stage[1]) : SHAPE_ANY;
  int flags = STATES_FIXED | (st.flat ? STATE_FLAT : 0) | (st.zTest ? STATE_ZTEST : 0) |
              (st.zWrite ? STATE_ZWRITE : 0) | (st.alphaTest ? STATE_ALPHATEST : 0) | (st.fog ? STATE_FOG : 0);
  for (sFixedPrograms table : {sStatePrograms(), sShapePrograms()})
    for (size_t i = 0; i < table.count; i++) {
      const sFixedProgram& f = table.programs[i];
      bool depth = f.zFunc == 0 ? !st.zTest : st.zTest && st.zFunc == f.zFunc;
      if (f.tex == tex && f.blend == blend && f.shape0 == shape0 && f.shape1 == shape1 && depth &&
          (f.flags == 0 || f.flags == flags))
        return f.rows;
    }
  return gWidePrograms[tex][blend];
}
