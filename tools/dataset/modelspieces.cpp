// tools/dataset/modelspieces.cpp - the set pieces: the floating avenue's
// pieces on the free records, the three moving pieces placed by object
// paths, and the three pieces with character at the avenue's end.
#include "tools/dataset/models.h"

#include <cmath>

// Models the avenue's pieces, the moving pieces and the three characters, each as one mesh on a
// single object record. A builder fills an sMesh, and sAddPiece turns it into a scene model and
// adds it to the scene; the id 0 passed here is a placeholder that sAddSceneModel replaces, while
// it also adds textures the scene lacks. Avenue and character pieces are built in place, at
// coordinates offset from their own spot, whereas the moving ones are built around the origin. A
// record may carry several models, as the platform and the rails share theirs with avenue pieces.
static void sAddPiece(sScene& scene, const sMesh& mesh, const char* name, i32 record, i32 flags = 0)
{
  sAddSceneModel(scene, sMeshModel(mesh, name, 0, record, 1, flags));
}

// Piece i of the avenue (0-8) on record kAvenueRecords[i], built around its
// place by build(mesh, place).
template <typename Build>
static void sAvenuePieceModel(sScene& scene, i32 i, const char* name, Build build, i32 flags = 0)
{
  sMesh mesh;
  // The same i selects both the place and the record, so a piece's geometry and its switch stay
  // paired.
  build(mesh, sAvenuePiece(i));
  sAddPiece(scene, mesh, name, kAvenueRecords[i], flags);
}

// Records 1-3: the platform with an obelisk, an arch and a column.
void sBuildAvenueA(sScene& scene)
{
  sMesh platform;
  // sBuildAvenueRails repeats these z limits and relies on the half width of 1300, so change them
  // together.
  platform.Box({-1300, AVENUE_Y - 120, AVENUE_Z0 - 1500}, {1300, AVENUE_Y, 12500}, sMat(MT_CHECKER, 0xFFB8B8B8, 1));
  sAddPiece(scene, platform, "platform", kAvenueRecords[0]);
  sAvenuePieceModel(scene, 0, "obelisk", [](sMesh& m, sPlace p) {
    // The taper brings the half width from 110 at the foot to 49.5 at the top.
    m.TaperedBox({p.x - 110, p.y, p.z - 110}, {p.x + 110, p.y + 1100, p.z + 110}, 0.45, sMat(MT_STONE, 0xFFD0D0D0, 2));
  });
  sAvenuePieceModel(scene, 1, "arch", [](sMesh& m, sPlace p) {
    sMaterial rock = sMat(MT_ROCK, 0xFFD0C8C0, 2);
    m.Box({p.x - 260, p.y, p.z - 60}, {p.x - 160, p.y + 700, p.z + 60}, rock);
    m.Box({p.x + 160, p.y, p.z - 60}, {p.x + 260, p.y + 700, p.z + 60}, rock);
    // The lintel starts at 700, where the posts end, and overhangs them by 40 in x and 20 in z.
    m.Box({p.x - 300, p.y + 700, p.z - 80}, {p.x + 300, p.y + 820, p.z + 80}, rock);
  });
  sAvenuePieceModel(scene, 2, "column", [](sMesh& m, sPlace p) {
    m.Cylinder(p, 90, 70, 800, 12, sMat(MT_METAL, 0xFFE0E0E0, 3));
    // The ball's lowest point is 900 - 110 = 790, so it sinks 10 units into the 800-unit column
    // and leaves no gap.
    m.Ellipsoid({p.x, p.y + 900, p.z}, 110, 110, 110, 6, 10, sMat(MT_STRIPES, 0xFFFFFFFF, 2));
  });
}

// Records 5-7: a colour-keyed grille, stacked crates, a standing ring.
void sBuildAvenueB(sScene& scene)
{
  sAvenuePieceModel(scene, 3, "grille", [](sMesh& m, sPlace p) {
    sMaterial grille = sMat(MT_GRILLE, 0xFFFFFFFF, 2);
    // Vertex and Face do not apply the material's repeat, so the two repeats are written out in
    // the coordinates. v is 0 at the top edge and grows downwards.
    i32 a = m.Vertex({p.x, p.y, p.z - 400}, 0, 2, grille.colour), b = m.Vertex({p.x, p.y, p.z + 400}, 2, 2, grille.colour);
    i32 c = m.Vertex({p.x, p.y + 800, p.z + 400}, 2, 0, grille.colour), d = m.Vertex({p.x, p.y + 800, p.z - 400}, 0, 0, grille.colour);
    // A flat sheet has no inside, so a point one unit towards +x stands in for it and turns the
    // face to -x. A point in the sheet itself would give Face a zero product.
    m.Face({a, b, c, d}, grille, {p.x + 1, p.y + 400, p.z});
    m.Box({p.x - 20, p.y, p.z - 440}, {p.x + 20, p.y + 840, p.z - 400}, sMat(MT_METAL));
    m.Box({p.x - 20, p.y, p.z + 400}, {p.x + 20, p.y + 840, p.z + 440}, sMat(MT_METAL));
  }, 0x20);
  sAvenuePieceModel(scene, 4, "crates", [](sMesh& m, sPlace p) {
    sMaterial wood = sMat(MT_WOOD, 0xFFE0D0B0, 3);
    m.Box({p.x - 200, p.y, p.z - 200}, {p.x + 200, p.y + 400, p.z + 200}, wood);
    // Noted before the upper crate is added, so that RotateY leaves the lower one alone. After the
    // turn of 0.5 radians its corners reach 150 * (cos 0.5 + sin 0.5) = 203.5, just past the lower
    // crate's 200.
    size_t top = m.vertices.size();
    m.Box({p.x - 150, p.y + 400, p.z - 150}, {p.x + 150, p.y + 700, p.z + 150}, wood);
    m.RotateY(top, p, 0.5);
  });
  sAvenuePieceModel(scene, 5, "ring", [](sMesh& m, sPlace p) {
    m.Ring({p.x, p.y + 500, p.z}, 420, 70, 20, true, sMat(MT_METAL, 0xFFD8D8E0, 2));
    // The ring's tube spans heights 45 to 115 at its lowest point, so this 100-unit block holds
    // it.
    m.Box({p.x - 60, p.y, p.z - 60}, {p.x + 60, p.y + 100, p.z + 60}, sMat(MT_PANEL));
  });
}

// Records 9, 10, 14: a lamp with a glowing head, a pyramid, the logo board.
void sBuildAvenueC(sScene& scene)
{
  sAvenuePieceModel(scene, 6, "lamp", [](sMesh& m, sPlace p) {
    m.Cylinder(p, 40, 30, 900, 8, sMat(MT_METAL));
    // The render flags go with this material, so they apply to the head's faces and not to the
    // post.
    m.Ellipsoid({p.x, p.y + 960, p.z}, 80, 80, 80, 5, 8, sMat(MT_GLOW, 0xFFFFFFFF, 1, 0x4015));
  });
  sAvenuePieceModel(scene, 7, "pyramid", [](sMesh& m, sPlace p) {
    // A taper of 0.02 leaves a top 14 units wide; at 0 the top quad would have no area and Face no
    // normal to test.
    m.TaperedBox({p.x - 350, p.y, p.z - 350}, {p.x + 350, p.y + 600, p.z + 350}, 0.02, sMat(MT_ROCK, 0xFFE0D0B0, 2));
  });
  sAvenuePieceModel(scene, 8, "logo board", [](sMesh& m, sPlace p) {
    sMaterial logo = sMat(MT_LOGO, 0xFFFFFFFF);
    // u runs from +z to -z, the reverse of the grille's; exchanging the ends would mirror the
    // logo.
    i32 a = m.Vertex({p.x, p.y + 300, p.z + 500}, 0, 1, logo.colour), b = m.Vertex({p.x, p.y + 300, p.z - 500}, 1, 1, logo.colour);
    i32 c = m.Vertex({p.x, p.y + 660, p.z - 500}, 1, 0, logo.colour), d = m.Vertex({p.x, p.y + 660, p.z + 500}, 0, 0, logo.colour);
    m.Face({a, b, c, d}, logo, {p.x + 1, p.y + 480, p.z});
    m.Box({p.x - 30, p.y, p.z - 30}, {p.x + 30, p.y + 300, p.z + 30}, sMat(MT_METAL));
  }, 0x20);
}

// Records 21-23 in local coordinates: their paths place and turn them.
void sBuildMovingPieces(sScene& scene)
{
  sMesh cube;
  cube.Box({-150, -150, -150}, {150, 150, 150}, sMat(MT_PANEL, 0xFFE0E0E0, 2));
  sAddPiece(scene, cube, "moving cube", kMovingRecords[0]);
  sMesh gem;
  // Two rings and four segments reduce the ellipsoid to eight triangles, a double pyramid with its
  // tips 260 above and below the middle.
  gem.Ellipsoid({0, 0, 0}, 160, 260, 160, 2, 4, sMat(MT_RUST, 0xFFFFC080, 2));
  sAddPiece(scene, gem, "moving gem", kMovingRecords[1]);
  sMesh hoop;
  hoop.Ring({0, 0, 0}, 220, 50, 16, true, sMat(MT_STRIPES, 0xFFFFFFFF, 4));
  sAddPiece(scene, hoop, "moving hoop", kMovingRecords[2]);
}

// A second model on record 3: railings along both edges of the platform.
void sBuildAvenueRails(sScene& scene)
{
  sMesh rails;
  sMaterial metal = sMat(MT_METAL, 0xFFA0A8B0, 4);
  // Each x is the low edge of a 40-unit rail, so the rails cover -1280 to -1240 and 1240 to 1280,
  // both 20 in from the platform's edges.
  for (double x : {-1280.0, 1240.0}) {
    rails.Box({x, AVENUE_Y + 160, AVENUE_Z0 - 1500}, {x + 40, AVENUE_Y + 190, 12500}, metal);
    // Posts stand every 1,000 units and reach from the platform up to the rail's underside at 160.
    for (double z = AVENUE_Z0 - 1500; z <= 12500; z += 1000)
      rails.Box({x + 5, AVENUE_Y, z}, {x + 35, AVENUE_Y + 160, z + 30}, metal);
  }
  sAddPiece(scene, rails, "rails", kAvenueRecords[2]);
}

// --- The pieces with character ---------------------------------------------------

void sBuildCreature(sScene& scene)
{
  sPlace p = kCharacterPlaces[0];
  sMaterial skin = sMat(MT_SKIN, 0xFFD0F0C0, 2), glow = sMat(MT_GLOW, 0xFFFFFFFF, 1, 0x4015);
  sMesh m;
  m.Ellipsoid({p.x, p.y + 260, p.z}, 170, 240, 150, 6, 10, skin);                 // body
  // The head's lowest point is at 480 and the body's top at 500, so the two overlap.
  m.Ellipsoid({p.x, p.y + 600, p.z - 20}, 150, 120, 130, 6, 10, skin);            // head
  for (double side : {-1.0, 1.0}) {
    size_t ear = m.vertices.size();
    // Cylinder only builds along y, so each ear is made at the origin as a cone and then laid on
    // its side by the loop below.
    m.Cylinder({0, 0, 0}, 40, 0, 260, 6, skin);                                   // ears out to the sides
    for (size_t i = ear; i < m.vertices.size(); i++) {
      sPlace& q = m.vertices[i].p;
      // Length along y becomes distance in x: the tip at y = 260 lands 400 from the middle, the
      // base at 140, within the head's half width of 150. The sign on q.x makes both sides
      // rotations; a mirrored ear would reverse the winding Face has already set.
      q = {p.x + side * (140 + q.y), p.y + 640 - side * q.x, p.z - 20 + q.z};   // a turn, not a mirror
    }
    m.Ellipsoid({p.x + side * 55, p.y + 620, p.z - 135}, 28, 28, 12, 3, 6, glow);  // eyes
    m.Cylinder({p.x + side * 80, p.y, p.z}, 45, 35, 90, 6, skin);                 // feet
  }
  sAddPiece(scene, m, "creature", REC_CREATURE);
}

void sBuildMonolith(sScene& scene)
{
  sPlace p = kCharacterPlaces[1];
  sMesh m;
  m.Box({p.x - 420, p.y, p.z - 200}, {p.x + 420, p.y + 80, p.z + 200}, sMat(MT_STONE, 0xFF606060, 2));
  // The slab rests on the plinth's top at 80.
  m.Box({p.x - 260, p.y + 80, p.z - 50}, {p.x + 260, p.y + 1500, p.z + 50}, sMat(MT_STONE, 0xFF202020, 2));
  sAddPiece(scene, m, "monolith", REC_MONOLITH);
}

void sBuildAnimal(sScene& scene)
{
  sPlace p = kCharacterPlaces[2];
  sMaterial fur = sMat(MT_FUR, 0xFFE0C8A8, 3);
  sMesh m;
  m.Ellipsoid({p.x, p.y + 300, p.z}, 110, 110, 260, 5, 10, fur);                  // body along z
  m.Ellipsoid({p.x, p.y + 440, p.z - 300}, 90, 85, 110, 5, 8, fur);               // head
  m.Ellipsoid({p.x, p.y + 410, p.z - 420}, 40, 35, 50, 3, 6, sMat(MT_PANEL, 0xFF404040));   // nose
  for (double side : {-1.0, 1.0}) {
    // side scales only the offset of 60, not the half width of 25, so lo.x stays below hi.x on
    // both sides.
    m.TaperedBox({p.x + side * 60 - 25, p.y + 470, p.z - 300}, {p.x + side * 60 + 25, p.y + 580, p.z - 260}, 0.3, fur);
    for (double z : {-170.0, 170.0})
      m.Cylinder({p.x + side * 65, p.y, p.z + z}, 32, 38, 260, 6, fur);            // legs
  }
  // Built upright at the origin like the creature's ears, then turned and moved; the start index
  // keeps the loop off the finished parts.
  size_t tail = m.vertices.size();
  m.Cylinder({0, 0, 0}, 25, 8, 220, 6, fur);
  for (size_t i = tail; i < m.vertices.size(); i++) {
    sPlace& q = m.vertices[i].p;
    double a = 0.9;   // turned about x: raised at an angle behind the body
    // The base lands inside the body, and the tip at y = 220 goes to about 467 above the ground
    // and 412 behind the middle. The right side is worked out in full before q changes, so it
    // reads the old coordinates throughout.
    q = {p.x + q.x, p.y + 330 + q.y * std::cos(a) - q.z * std::sin(a), p.z + 240 + q.y * std::sin(a) + q.z * std::cos(a)};
  }
  sAddPiece(scene, m, "animal", REC_ANIMAL);
}
