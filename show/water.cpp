// The water effect's state, start, wave step and particle motion.
#include "show/water.h"

#include "base/input.h"
#include "engine/engine.h"

// A square grid of heights is driven at three points and stepped like a damped membrane, its
// slopes shifting the second texture coordinates, while three sets of particles fly from their
// emitters and start again past a height limit. sInitWater must come first, as it sets the
// emitters that the spawning reads. sMoveWater then runs either the wave with set A or sets B and
// C; each part has its own clock, but both pass their time step through the shared gWaterStep.
i32 gFxParams[FX_PARAMS] = {
  832, -368, -2064,                // water origin
  1267, -608, 230, -1616, 24,      // set A: emitter x, y, height limit, z, sprite size
  -3309, -3648, 110, -6704, 18,    // set B: (x, y), height limit, (z), sprite size
  -3880, -3600, 120, -6940, 16,    // set C: emitter x, y, height limit, z, sprite size
};
i32 gTuneMode;

sVector gWaterPos[WATER_VERTICES];
i32 gWaterVel[WATER_VERTICES];
i32 gWaterOld[WATER_VERTICES];
sWaterTexel gWaterTex[WATER_VERTICES];
sParticle gParticlesA[PARTICLES_A];
sParticle gParticlesB[PARTICLES_B];
sParticle gParticlesC[PARTICLES_C];
sVector gEmitterA;
sVector gEmittersB[EMITTERS_B];
sVector gEmitterC;
u32 gWaterLastTime[2];
u8 gWaterClockRunning[2];
i32 gWaterStep;
i32 gWaterPhase;
i32 gWaterBuffer, gSpriteBuffer, gWaterSpareBuffer, gSplashBuffer;

// In whole units, like gEmitterC; spawning multiplies them by 65536, while gEmitterA is used
// unscaled. The first entry's y is also the base of the height limits of sets B and C.
static const sVector kEmittersB[EMITTERS_B] = {
  {-3309, -3648, -6704}, {-3309, -3648, -7168}, {-4509, -3648, -6464}, {-4749, -3648, -6944}, {-4509, -3648, -7424},
};

static const f32 kSlopeShift = 6.103515625e-8f;   // 1/2^24: a unit of height difference in texture coordinates

static i32 Material(u32 flags, u32 texture, u32 texture2)
{
  sTexture* t2 = texture2 != NO_TEXTURE ? gEngine.AddTexture(texture2, 0) : nullptr;
  sIndexBufferKey key;
  key.Set(flags, gEngine.AddTexture(texture, 0), t2);
  return gEngine.FindIndexBuffer(&key);
}

void sInitWater()
{
  const u32 additive = RF_TRIANGLES | RF_LINEAR | RF_BLEND_ADD | RF_GOURAUD;
  gWaterBuffer = Material(additive | RF_LINEAR2, 192, 195);   // 195 is registered first
  gSpriteBuffer = Material(additive, 193, NO_TEXTURE);
  gWaterSpareBuffer = Material(additive, 196, NO_TEXTURE);
  gSplashBuffer = Material(additive, 194, NO_TEXTURE);

  for (i32 row = 0; row < WATER_SIDE; row++)
    for (i32 column = 0; column < WATER_SIDE; column++) {
      i32 i = row * WATER_SIDE + column;
      gWaterPos[i] = {column * WATER_SPACING, 0, row * WATER_SPACING};
      gWaterVel[i] = 0;
      sWaterTexel& t = gWaterTex[i];
      t.u = t.u2 = f32(column) * 0.05f;
      t.v = t.v2 = f32(row) * 0.05f;
      t.colour = 0xFF909090;
    }

  // The emitters have to be in place before the particles are spawned below.
  gEmitterC = {gFxParams[FX_C_X], gFxParams[FX_C_Y], gFxParams[FX_C_Z]};
  for (i32 e = 0; e < EMITTERS_B; e++)
    gEmittersB[e] = kEmittersB[e];
  gEmitterA = {0, 0, 0};
  gWaterStep = 0;
  gWaterLastTime[0] = gWaterLastTime[1] = 0;
  // With the clocks marked as stopped, the first sMoveWater of each part steps by 0 instead of by
  // the whole time so far.
  gWaterClockRunning[0] = gWaterClockRunning[1] = 0;

  for (sParticle& p : gParticlesA)
    sSpawnParticleA(p, 0);
  for (sParticle& p : gParticlesB)
    sSpawnParticleB(p);
  for (sParticle& p : gParticlesC)
    sSpawnParticleC(p);
}

// --- The wave ----------------------------------------------------------------

// Truncation toward zero, held to the 32-bit range.
static i32 Trunc(f32 value)
{
  // Written as a negated comparison so that a NaN also lands here and gives 0. Converting a float
  // outside the integer's range is undefined in C++, hence both limits are tested before the cast.
  if (!(value > -2147483648.0f))
    return value != value ? 0 : i32(0x80000000);
  if (value >= 2147483648.0f)
    return 0x7FFFFFFF;
  return i32(value);
}

// A source: its height and velocity follow a sine of the drive phase.
static void Drive(i32 row, i32 column, f32 rate, i32 amplitude)
{
  // The phase gains 10 per ms and 65536 is a full turn, so rate 4.72412 gives a period of about
  // 1387 ms and 9.12345 about 718 ms. Going through 64 bits keeps the cast valid when the product
  // outgrows 32.
  i32 angle = i32(i64(f32(gWaterPhase) * rate));   // only the low 16 bits reach sSin
  i32 h = sSin(angle) * amplitude;
  i32 i = row * WATER_SIDE + column;
  gWaterPos[i].y = h;
  gWaterVel[i] = h;
}

static void StepWave(f32 k)
{
  // The sources are set before the heights are copied, so their neighbours feel them in this same
  // step.
  Drive(2, 2, 4.72412f, 20);
  Drive(2, 17, 9.12345f, 18);
  Drive(17, 17, 6.32651f, 15);
  if (gTuneMode == 3)
    gTuneMode = 0;

  // The step reads this copy, so a vertex does not see neighbours that were already moved in the
  // same pass.
  for (i32 i = 0; i < WATER_VERTICES; i++)
    gWaterOld[i] = gWaterPos[i].y;
  // The border is left out: its neighbours would lie outside the grid, and its heights stay at the
  // 0 from sInitWater, which holds the surface at the edges.
  for (i32 row = 1; row < WATER_SIDE - 1; row++)
    for (i32 column = 1; column < WATER_SIDE - 1; column++) {
      i32 i = row * WATER_SIDE + column;
      const i32* o = gWaterOld;
      // The offsets 19, 20 and 21 are written out for rows of 20, so they hold only while
      // WATER_SIDE is 20. Eight heights may pass 32 bits, hence the wide sum.
      i64 sum = i64(o[i - 21]) + o[i - 20] + o[i - 19] + o[i - 1] + o[i + 1] + o[i + 19] + o[i + 20] + o[i + 21];
      i32 n = i32(sum / 8);
      f32 velocity = f32(gWaterVel[i]);
      // The mean of the neighbours pulls the vertex and 0.03 of the velocity is lost. A resting
      // vertex at 800 among zeros with k = 0.2 gets velocity -160, and the line below, using that
      // new velocity, lowers it to 768.
      gWaterVel[i] = Trunc(velocity + k * (f32(n) - f32(o[i]) - 0.03f * velocity));
      gWaterPos[i].y = Trunc(f32(gWaterPos[i].y) + k * f32(gWaterVel[i]));
    }
  // A second pass, because the slopes need the new heights on both sides. A difference of 65536
  // shifts the coordinate by 0.004, against 0.05 between columns.
  for (i32 row = 1; row < WATER_SIDE - 1; row++)
    for (i32 column = 1; column < WATER_SIDE - 1; column++) {
      i32 i = row * WATER_SIDE + column;
      sWaterTexel& t = gWaterTex[i];
      t.u2 = t.u + f32(gWaterPos[i - 1].y - gWaterPos[i + 1].y) * kSlopeShift;
      t.v2 = t.v + f32(gWaterPos[i - WATER_SIDE].y - gWaterPos[i + WATER_SIDE].y) * kSlopeShift;
    }
}

void sMoveWater(i32 part)
{
  part = part ? 1 : 0;
  u32 now = sGetTime();
  // The unsigned difference stays right when the clock wraps around.
  i32 step = gWaterClockRunning[part] ? i32(now - gWaterLastTime[part]) : 0;
  step = sClamp(step, WATER_MAX_STEP_MS, 0);
  gWaterLastTime[part] = now;
  gWaterClockRunning[part] = 1;
  gWaterStep = step;
  if (part == 0) {
    gWaterPhase += 10 * step;   // the sources are part 0's alone
    // One 80th per ms: a 16 ms frame gives 0.2, and from 80 ms on the step is held at 1.
    f32 k = f32(step) * 0.0125f;
    StepWave(k < 1.0f ? k : 1.0f);
    sMoveParticlesA();
  } else {
    sMoveParticlesB();
    sMoveParticlesC();
  }
}

// --- Particles -----------------------------------------------------------------

static void Advance(sParticle& p, i32 dt)
{
  p.x += p.vx * dt;
  p.y += p.vy * dt;
  p.z += p.vz * dt;
}

void sMoveParticlesA()
{
  const i32 dt = gWaterStep;
  for (sParticle& p : gParticlesA) {
    Advance(p, dt);
    p.age += dt;
    // vz falls by 5 per ms but is left alone once a step would take it to zero or below: from 3000
    // at 16 ms a frame it stops at 40.
    if (u32(p.vz) > u32(5 * dt))
      p.vz -= 5 * dt;
    if ((p.y >> 16) > gFxParams[FX_A_LIMIT])
      sSpawnParticleA(p, 1);
    // The size grows from 1 to 31 units at 2000/65536 per ms, about 983 ms. A particle has one
    // splash, so crossing the limit again restarts it at the new place.
    if (p.splashOn == 1) {
      p.splashSize += p.splashGrowth * dt;
      if (p.splashSize > p.splashMax)
        p.splashOn = 0;
    }
    i32 size = p.splashSize >> 16, max = p.splashMax >> 16;
    if (size > max - 15) {   // the last 15 units darken the splash
      // The grey goes from 120 at size 17 down to 8 at size 31, following on from the starting
      // 128; the multiplication copies it into three colour channels.
      u32 e = u32((max - size) * 8 + 8);
      p.splashColor = 0xFF000000 | e * 0x010101;
    }
  }
}

void sMoveParticlesB()
{
  const i32 dt = gWaterStep;
  const i32 limit = gFxParams[FX_B_LIMIT] + gEmittersB[0].y;
  for (sParticle& p : gParticlesB) {
    Advance(p, dt);
    p.age += dt;
    if ((p.y >> 16) > limit)
      sSpawnParticleB(p);
  }
}

void sMoveParticlesC()
{
  const i32 dt = gWaterStep;
  const i32 limit = gFxParams[FX_C_LIMIT] + gEmittersB[0].y;   // B's first emitter, not C's own
  for (sParticle& p : gParticlesC) {
    Advance(p, dt);
    // Added after the move, so it counts from the next update. The starting vy of -3000 to -5499
    // reaches zero after about 600 to 1100 ms, and the particle then turns toward its limit.
    p.vy += 5 * dt;
    p.age += dt;
    if ((p.y >> 16) > limit)
      sSpawnParticleC(p);
  }
}

void sSpawnParticleA(sParticle& p, i32 mode)
{
  if (mode == 0) {
    p.splashX = p.splashY = p.splashZ = 0;
    p.splashSize = p.splashGrowth = p.splashMax = 0;
    p.splashOn = 0;
    p.splashColor = 0;
  } else {   // the splash lies where the particle crossed its limit
    // Must be read before the position is set back to the emitter below.
    p.splashX = p.x;
    p.splashY = gFxParams[FX_A_LIMIT] << 16;
    p.splashZ = p.z;
    p.splashSize = 0x10000;
    p.splashGrowth = 2000;
    p.splashMax = 0x1F0000;
    p.splashOn = 1;
    p.splashColor = 0xFF808080;
  }
  p.x = gEmitterA.x;
  p.y = gEmitterA.y;
  p.z = gEmitterA.z;
  p.vx = sRandom() % 3000 - 1500;
  // At these speeds the height limit of 230 units is reached after about 1.9 to 3.9 seconds.
  p.vy = sRandom() % 4000 + 3839;
  p.vz = sRandom() % 12000 + 3000;
  p.age = 0;
  p.color = 0xFFFFFFFF;
  p.spare = sRandom() % 3000 + 3000;
}

void sSpawnParticleB(sParticle& p)
{
  // Drawn anew at each spawn, so a particle is not tied to one emitter. The index needs sRandom to
  // return no negative number.
  const sVector& e = gEmittersB[sRandom() % EMITTERS_B];
  p.x = e.x * 65536;
  p.y = e.y * 65536;
  p.z = e.z * 65536;
  p.vx = sRandom() % 1000 - 500;
  p.vy = sRandom() % 2000 + 3000;
  p.vz = sRandom() % 1000 - 500;
  p.age = 0;
  p.color = 0xFFFFFFFF;
  p.spare = sRandom() % 3000 + 3000;
}

void sSpawnParticleC(sParticle& p)
{
  // Spreads the start over 250 whole units toward lower x, then scales to 16.16.
  p.x = (gEmitterC.x - sRandom() % 250) * 65536;
  p.y = gEmitterC.y * 65536;
  p.z = gEmitterC.z * 65536;
  p.vx = sRandom() % 1000 - 500;
  p.vy = -3000 - sRandom() % 2500;
  p.vz = sRandom() % 3000 - 1500;
  p.age = 0;
  p.color = 0xFFFFFFFF;
  p.spare = sRandom() % 3000 + 3000;
}
