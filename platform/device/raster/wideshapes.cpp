// The AVX2 span programs with the sampling and the depth function fixed
// (the reversed depth, GREATEREQUAL), the per-pixel switches read from the
// state (see widespans.h); tried after those of widestates.cpp.
#include "platform/device/raster/widespans.h"

#pragma GCC push_options
#pragma GCC target("avx2")
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace {

// Supplies sWideProgram with a table of match keys, each paired with the sWideRowsOf instance
// compiled for that key. A state that fits no row here or in the earlier table falls back to
// gWidePrograms, which reads everything from the state.
const uint32_t ZGE = D3DCMP_GREATEREQUAL;

// A row's key must repeat its template arguments, or a state would run with the wrong sampling or
// blend. SHAPE_ANY is compared for equality and is no wildcard: one clamped linear texture with
// blend 1 matches no row and gets gWidePrograms[1][1].
const sFixedProgram gShapePrograms[] = {
    {0, 0, SHAPE_ANY, SHAPE_ANY, ZGE, 0, sWideRowsOf<0, 0, SHAPE_ANY, SHAPE_ANY, ZGE>},
    {0, 1, SHAPE_ANY, SHAPE_ANY, ZGE, 0, sWideRowsOf<0, 1, SHAPE_ANY, SHAPE_ANY, ZGE>},
    {0, 2, SHAPE_ANY, SHAPE_ANY, ZGE, 0, sWideRowsOf<0, 2, SHAPE_ANY, SHAPE_ANY, ZGE>},
    {1, 0, SHAPE_WRAP_LINEAR, SHAPE_ANY, ZGE, 0, sWideRowsOf<1, 0, SHAPE_WRAP_LINEAR, SHAPE_ANY, ZGE>},
    {1, 0, SHAPE_CLAMP_LINEAR, SHAPE_ANY, ZGE, 0, sWideRowsOf<1, 0, SHAPE_CLAMP_LINEAR, SHAPE_ANY, ZGE>},
    {1, 1, SHAPE_WRAP_LINEAR, SHAPE_ANY, ZGE, 0, sWideRowsOf<1, 1, SHAPE_WRAP_LINEAR, SHAPE_ANY, ZGE>},
    {1, 2, SHAPE_WRAP_LINEAR, SHAPE_ANY, ZGE, 0, sWideRowsOf<1, 2, SHAPE_WRAP_LINEAR, SHAPE_ANY, ZGE>},
    {1, 2, SHAPE_CLAMP_LINEAR, SHAPE_ANY, ZGE, 0, sWideRowsOf<1, 2, SHAPE_CLAMP_LINEAR, SHAPE_ANY, ZGE>},
    {2, 0, SHAPE_WRAP_LINEAR, SHAPE_WRAP_POINT, ZGE, 0, sWideRowsOf<2, 0, SHAPE_WRAP_LINEAR, SHAPE_WRAP_POINT, ZGE>},
    {2, 0, SHAPE_WRAP_LINEAR, SHAPE_WRAP_LINEAR, ZGE, 0, sWideRowsOf<2, 0, SHAPE_WRAP_LINEAR, SHAPE_WRAP_LINEAR, ZGE>},
    {2, 2, SHAPE_CLAMP_LINEAR, SHAPE_CLAMP_LINEAR, ZGE, 0, sWideRowsOf<2, 2, SHAPE_CLAMP_LINEAR, SHAPE_CLAMP_LINEAR, ZGE>},
};

} // namespace

#pragma GCC diagnostic pop
#pragma GCC pop_options

sFixedPrograms sShapePrograms()
{
  // The count follows the array, so a new row needs no other change.
  return {gShapePrograms, sizeof gShapePrograms / sizeof gShapePrograms[0]};
}
