// tools/shapes.h - model-data shapes for tests and benchmarks: a height-
// field grid and a torus, written as one block each through sModelWriter.
//
// Both emit coloured (and, with a texture slot, uv-mapped) vertices behind a
// sphere entry, one face group whose triangles run clockwise on the screen
// seen from outside (above, for the grid), one texture reference and an
// object reference per object record given.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/modelwrite.h"

struct sShapeStyle {
  uint16_t groupFlags = 0x4001;       // RF_TRIANGLES | RF_GOURAUD
  uint16_t slot = 0xFFFF;             // texture slot of the group; 0xFFFF = untextured
  uint32_t textureAttributes = 0;
  uint32_t textureId = 0xFFFFFFFF;
  uint32_t extraFlags = 0;            // the block's index buffers' extra flags
  uint32_t colour = 0xFF406080;       // B, G, R, A; varied a little per vertex
};

// n x n cells of `step` model units, centred on the origin, heights up to
// `height` in a wave.
void sWriteGrid(sModelWriter& w, int n, int step, int height, const std::vector<uint32_t>& objects,
                const sShapeStyle& style = sShapeStyle());
// rings x sides vertices around the y axis.
void sWriteTorus(sModelWriter& w, int rings, int sides, int radius, int tube, const std::vector<uint32_t>& objects,
                 const sShapeStyle& style = sShapeStyle());
