// The water effect's drawing: the grid as one batch of 400 vertices, every
// particle as a sprite, set A's splashes as flat squares. All of it in view
// 0, in the frame of object record 0.
#include "engine/engine.h"
#include "show/water.h"

static sObject* World() { return &gObjects[0]; }

// Sends the vertices in the grid's own order, so that a triangle's index is simply row *
// WATER_SIDE + column within this batch.
static void DrawGrid()
{
  sImmediateVertex vertices[WATER_VERTICES] = {};
  for (i32 i = 0; i < WATER_VERTICES; i++) {
    sImmediateVertex& v = vertices[i];
    // Grid positions are 16.16 and the origin is in whole units, so the fraction is dropped before
    // the two are added.
    v.x = (gWaterPos[i].x >> 16) + gFxParams[FX_WATER_X];
    v.y = (gWaterPos[i].y >> 16) + gFxParams[FX_WATER_Y];
    v.z = (gWaterPos[i].z >> 16) + gFxParams[FX_WATER_Z];
    const sWaterTexel& t = gWaterTex[i];
    v.colour = t.colour;
    v.u = t.u;
    v.v = t.v;
    v.u2 = t.u2;
    v.v2 = t.v2;
  }
  // Without its vertices the batch has nothing for the triangle indices to refer to, so the grid
  // is left out for this frame.
  if (!gEngine.AddVertices(WATER_VERTICES, vertices, World()))
    return;
  gEngine.SelectIndexBuffer(gWaterBuffer);
  for (i32 row = 0; row < WATER_SIDE - 1; row++)
    for (i32 column = 0; column < WATER_SIDE - 1; column++) {
      // Row 1, column 2 gives i = 22 and the triangles 22, 23, 43 and 22, 43, 42, which share the
      // cell's diagonal. Both loops stop one short of WATER_SIDE because a cell needs a neighbour
      // to the right and one below.
      i32 i = row * WATER_SIDE + column;
      gEngine.AddTriangle(i, i + 1, i + WATER_SIDE + 1);
      gEngine.AddTriangle(i, i + WATER_SIDE + 1, i + WATER_SIDE);
    }
}

void sDrawWater(i32 part)
{
  gEngine.ComputeObjectMatrix(World(), &gViews[0]);
  if (part == 0) {
    DrawGrid();
    sDrawParticlesA();
  } else {
    sDrawParticlesB();
    sDrawParticlesC();
  }
}

static void DrawSplash(const sParticle& p)
{
  const i32 x = (p.splashX >> 16) + gFxParams[FX_A_X];
  const i32 y = (p.splashY >> 16) + gFxParams[FX_A_Y];
  const i32 z = (p.splashZ >> 16) + gFxParams[FX_A_Z];
  // Half the side in whole units: 0x28000 gives 2, a square 4 units wide. Below one unit all four
  // corners coincide.
  const i32 s = p.splashSize >> 16;
  sImmediateVertex corners[4] = {};
  const i32 dx[4] = {-s, s, s, -s}, dz[4] = {-s, -s, s, s};
  const f32 u[4] = {0, 1, 1, 0}, v[4] = {0, 0, 1, 1};
  for (i32 k = 0; k < 4; k++) {
    corners[k].x = x + dx[k];
    corners[k].y = y;
    corners[k].z = z + dz[k];
    corners[k].colour = p.splashColor;
    corners[k].u = u[k];
    corners[k].v = v[k];
  }
  if (!gEngine.AddVertices(4, corners, World()))
    return;
  gEngine.SelectIndexBuffer(gSplashBuffer);
  gEngine.AddTriangle(0, 1, 2);
  gEngine.AddTriangle(0, 2, 3);
}

void sDrawParticlesA()
{
  for (const sParticle& p : gParticlesA) {
    // Selected again for each particle, because DrawSplash leaves gSplashBuffer selected.
    gEngine.SelectIndexBuffer(gSpriteBuffer);
    // Set A's positions are relative to its emitter, so the whole-unit emitter is scaled to 16.16
    // and added here.
    const i32 centre[3] = {p.x + gFxParams[FX_A_X] * 65536, p.y + gFxParams[FX_A_Y] * 65536,
                           p.z + gFxParams[FX_A_Z] * 65536};
    gEngine.AddSprite(centre, World(), &gViews[0], gFxParams[FX_A_SIZE] * 1024, 0xFFFFFFFF);
    if (p.splashOn == 1)
      DrawSplash(p);
  }
}

// Sets B and C already hold world positions, so unlike set A they get no emitter added.
static void DrawSprites(const sParticle* particles, i32 count, i32 size)
{
  for (i32 i = 0; i < count; i++) {
    const sParticle& p = particles[i];
    gEngine.SelectIndexBuffer(gSpriteBuffer);
    const i32 centre[3] = {p.x, p.y, p.z};
    gEngine.AddSprite(centre, World(), &gViews[0], size * 1024, 0xFFFFFFFF);
  }
}

void sDrawParticlesB() { DrawSprites(gParticlesB, PARTICLES_B, gFxParams[FX_B_SIZE]); }
void sDrawParticlesC() { DrawSprites(gParticlesC, PARTICLES_C, gFxParams[FX_C_SIZE]); }
