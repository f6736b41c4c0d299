/*
 * Computes two meshes and streams them into the caller's sModelWriter. Both shapes open a block,
 * give a bounding sphere, emit vertices row by row and then list triangle corners as vertex
 * numbers counted from 0 in that same order. A change to the vertex loops therefore needs the same
 * change in the corner formulas. A shared last step writes the face group and references and ends
 * the block.
 */
#include "tools/shapes.h"

#include <cmath>

namespace {

enum : uint32_t { ENTRY_FLAGS = 0x1 | 0x4 | 0x10000, ENTRY_UV = 0x8 };

sModelEntry Point(const sShapeStyle& s, int x, int y, int z, uint32_t shade, int u, int v)
{
  sModelEntry e;
  e.flags = ENTRY_FLAGS | (s.slot != 0xFFFF ? ENTRY_UV : 0u);
  e.position[0] = x;
  e.position[1] = y;
  e.position[2] = z;
  // Adds 4 per shade to each of the three low bytes: shade 3 turns 0xFF406080 into 0xFF4C6C8C. The
  // torus goes up to shade 7, so a byte above 227 would carry into the next one.
  e.colour = s.colour + shade * 0x040404;
  e.uv[0] = sModelWriter::UvWord(s.slot != 0xFFFF ? s.slot : 0, u << 14);
  e.uv[1] = uint32_t(v << 14);
  return e;
}

void Finish(sModelWriter& w, const sShapeStyle& s, const std::vector<uint16_t>& corners,
            const std::vector<uint32_t>& objects)
{
  w.Group(s.groupFlags, s.slot, 0xFFFF, corners);
  w.TextureRef(s.textureAttributes, s.textureId);
  for (uint32_t o : objects)
    w.ObjectRef(o);
  w.EndBlock();
}

}  // namespace

void sWriteGrid(sModelWriter& w, int n, int step, int height, const std::vector<uint32_t>& objects,
                const sShapeStyle& style)
{
  w.BeginBlock(style.extraFlags);
  int half = n * step / 2;
  // The corners lie about 1.41 * half from the centre, so 1.5 covers them: n 8 and step 100 give
  // 566 against 600.
  w.Sphere(0, 0, 0, uint32_t(half * 1.5 + height));
  for (int z = 0; z <= n; z++)
    for (int x = 0; x <= n; x++) {
      int y = int(height * std::sin(x * 0.3) * std::cos(z * 0.2));
      w.Entry(Point(style, x * step - half, y, z * step - half, uint32_t((x + z) & 3), x, z));
    }
  std::vector<uint16_t> corners;
  for (int z = 0; z < n; z++)
    for (int x = 0; x < n; x++) {
      // A row has n + 1 vertices. With n = 2, cell (1, 1) gets 4, 5, 7, 8. Numbers fit 16 bits up
      // to n = 255.
      uint16_t a = uint16_t(z * (n + 1) + x), b = uint16_t(a + 1), c = uint16_t(a + n + 1), d = uint16_t(c + 1);
      corners.insert(corners.end(), {a, c, b, b, c, d});
    }
  Finish(w, style, corners, objects);
}

void sWriteTorus(sModelWriter& w, int rings, int sides, int radius, int tube, const std::vector<uint32_t>& objects,
                 const sShapeStyle& style)
{
  w.BeginBlock(style.extraFlags);
  w.Sphere(0, 0, 0, uint32_t(radius + tube + 1));
  for (int i = 0; i < rings; i++)
    for (int j = 0; j < sides; j++) {
      double a = 2 * M_PI * i / rings, b = 2 * M_PI * j / sides;
      double r = radius + tube * std::cos(b);
      w.Entry(Point(style, int(r * std::cos(a)), int(tube * std::sin(b)), int(r * std::sin(a)),
                    uint32_t(j * 8 / sides), i, j));
    }
  std::vector<uint16_t> corners;
  for (int i = 0; i < rings; i++)
    for (int j = 0; j < sides; j++) {
      // The remainders join the last ring and side to the first without duplicate vertices. With 8
      // rings of 6 sides, i = 7 and j = 5 give 47, 42, 5, 0.
      uint16_t a = uint16_t(i * sides + j), b = uint16_t(i * sides + (j + 1) % sides);
      uint16_t c = uint16_t(((i + 1) % rings) * sides + j), d = uint16_t(((i + 1) % rings) * sides + (j + 1) % sides);
      corners.insert(corners.end(), {a, c, b, b, c, d});
    }
  Finish(w, style, corners, objects);
}
