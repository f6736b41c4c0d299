// show/water.h - the water effect: a 20 x 20 water surface whose heights
// follow a damped wave driven by three oscillating sources, with a second
// texture shifted by the slope, and three particle sets drawn as sprites.
//
// Part 0 (record 15): the water and set A, which leaves one point toward
// larger y and leaves a growing, fading splash where it passes its height
// limit. Part 1 (record 8): set B from five fixed points toward larger y and
// set C, thrown toward smaller y from one point and pulled back. The load
// hook calls sInitWater, the frame hook sMoveWater and view 0's draw hook
// sDrawWater, for each part that is on. The effect runs on the wall clock.
// show_post's tuning keys (variant/tuning.cpp) change set C's parameters.
#pragma once

#include "base/input.h"
#include "base/math.h"
#include "base/types.h"

enum {
  WATER_SIDE = 20,
  WATER_VERTICES = WATER_SIDE * WATER_SIDE,
  WATER_SPACING = 0x330000,       // 51 units between grid points
  PARTICLES_A = 80,
  PARTICLES_B = 256,
  PARTICLES_C = 256,
  EMITTERS_B = 5,
  FX_PARAMS = 18,
  // A frame step longer than this is cut to it (a pause, a debugger stop, a
  // clock jump), so that no move throws the particles or the wave heights
  // out of their 32-bit range.
  WATER_MAX_STEP_MS = 100,
};

// Effect parameters in whole world units.
enum {
  FX_WATER_X, FX_WATER_Y, FX_WATER_Z,
  FX_A_X, FX_A_Y, FX_A_LIMIT, FX_A_Z, FX_A_SIZE,
  FX_B_X, FX_B_Y, FX_B_LIMIT, FX_B_Z, FX_B_SIZE,   // B's x, y, z are not read
  FX_C_X, FX_C_Y, FX_C_LIMIT, FX_C_Z, FX_C_SIZE,
};
extern i32 gFxParams[FX_PARAMS];
// Set only by the tuning keys; the part-0 move turns 3 back into 0.
extern i32 gTuneMode;

struct sWaterTexel {
  f32 u, v;
  f32 u2, v2;            // shifted by the slope every step
  u32 colour;
};

struct sParticle {
  sFixed x, y, z;        // set A relative to its emitter, sets B and C in the world
  sFixed vx, vy, vz;     // per ms
  i32 age;               // ms since the respawn
  i32 spare;             // drawn at every respawn, not read
  u32 color;
  sFixed splashX, splashY, splashZ; // set A: the splash, relative to A's emitter
  sFixed splashSize;     // half the side of the splash square
  sFixed splashGrowth;   // per ms
  sFixed splashMax;      // size at which the splash ends
  i32 splashOn;
  u32 splashColor;
};

extern sVector gWaterPos[WATER_VERTICES];   // relative to the water origin; y the wave height
extern i32 gWaterVel[WATER_VERTICES];
extern i32 gWaterOld[WATER_VERTICES];
extern sWaterTexel gWaterTex[WATER_VERTICES];
extern sParticle gParticlesA[PARTICLES_A];
extern sParticle gParticlesB[PARTICLES_B];
extern sParticle gParticlesC[PARTICLES_C];
extern sVector gEmitterA;                   // 16.16, 0: A's positions are relative to it
extern sVector gEmittersB[EMITTERS_B];      // whole units
extern sVector gEmitterC;                   // whole units, from gFxParams at every load
// Each part keeps its own clock, so that with both parts on, part 1 steps
// by its own frame time rather than by the moment since part 0's move.
extern u32 gWaterLastTime[2];
extern u8 gWaterClockRunning[2];            // 0 after sInitWater: the first move steps 0 ms
extern i32 gWaterStep;                      // the latest step in ms, read by the particle moves
extern i32 gWaterPhase;                     // the sources' drive phase, runs on across loads
extern i32 gWaterBuffer, gSpriteBuffer, gWaterSpareBuffer, gSplashBuffer;

void sInitWater();
void sMoveWater(i32 part);
void sDrawWater(i32 part);   // waterdraw.cpp, like the sDraw steps below

void sMoveParticlesA();
void sMoveParticlesB();
void sMoveParticlesC();
void sSpawnParticleA(sParticle& particle, i32 mode);   // mode 1 leaves a splash
void sSpawnParticleB(sParticle& particle);
void sSpawnParticleC(sParticle& particle);
void sDrawParticlesA();
void sDrawParticlesB();
void sDrawParticlesC();

// show_post only (variant/tuning.cpp): the digits tune set C.
void sTuneParticlesKey(sKeyCode code);
