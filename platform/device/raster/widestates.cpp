// The AVX2 span programs of the states the show draws most: the sampling,
// the depth function (the reversed depth, GREATEREQUAL, the one in use;
// zFunc 0: no depth test) and every per-pixel switch fixed (see widespans.h).
// They are tried before the programs of wideshapes.cpp.
#include "platform/device/raster/widespans.h"

#pragma GCC push_options
#pragma GCC target("avx2")
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace {

const uint32_t ZGE = D3DCMP_GREATEREQUAL;
const int FZ = STATES_FIXED | STATE_ZTEST, FZW = FZ | STATE_ZWRITE;
#define WIDE_FIXED(tex, blend, shape0, shape1, zFunc, flags)                                                           \
  {tex, blend, shape0, shape1, zFunc, flags, sWideRowsOf<tex, blend, shape0, shape1, zFunc, flags>}
const sFixedProgram gStatePrograms[] = {
    WIDE_FIXED(0, 0, SHAPE_ANY, SHAPE_ANY, ZGE, FZW | STATE_ALPHATEST),
    WIDE_FIXED(0, 1, SHAPE_ANY, SHAPE_ANY, 0, STATES_FIXED),
    WIDE_FIXED(1, 0, SHAPE_WRAP_LINEAR, SHAPE_ANY, ZGE, FZW),
    WIDE_FIXED(1, 0, SHAPE_CLAMP_LINEAR, SHAPE_ANY, ZGE, FZW),
    WIDE_FIXED(1, 2, SHAPE_CLAMP_LINEAR, SHAPE_ANY, ZGE, FZ),
    WIDE_FIXED(1, 2, SHAPE_CLAMP_LINEAR, SHAPE_ANY, ZGE, FZ | STATE_FLAT),
    WIDE_FIXED(2, 0, SHAPE_WRAP_LINEAR, SHAPE_WRAP_POINT, ZGE, FZW),
    WIDE_FIXED(2, 2, SHAPE_CLAMP_LINEAR, SHAPE_CLAMP_LINEAR, ZGE, FZ),
};
#undef WIDE_FIXED

} // namespace

#pragma GCC diagnostic pop
#pragma GCC pop_options

sFixedPrograms sStatePrograms()
{
  return {gStatePrograms, sizeof gStatePrograms / sizeof gStatePrograms[0]};
}
