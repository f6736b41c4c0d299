// tools/dataset/places.h - where things stand in the show's world, shared
// by the model files and the timeline (world units; +y is up).
//
// The show fixes some places itself: the terrain's valley around the
// origin, the water near (832, -368, -2064), the fountains and the floor
// walkers below the terrain near (-4000, -3400, -6900), the arm rig's base
// at (2945, -4521, -4484). The data set adds a floating avenue of set pieces
// above the valley and, below it, a layer of the show's quad clouds.
#pragma once

#include "base/types.h"

struct sPlace {
  double x, y, z;
};

// Object records 0-31 the timeline switches (the scene's visibility bits).
constexpr i32 REC_WALKER_FRAME = 0;     // the walkers' and the water's drawing frame
constexpr i32 REC_RIG = 4;              // the arm rig (and its pedestal)
constexpr i32 REC_FOUNTAINS = 8;        // water part 1 and the basin around it
constexpr i32 REC_SKY = 11;             // the dome; 12 its second layer
constexpr i32 REC_SKY2 = 12;
constexpr i32 REC_MORPH = 13;           // switch of the morph object on record 86
constexpr i32 REC_WATER = 15;           // water part 0 and the pool's rim
constexpr i32 REC_TERRAIN = 16;         // terrain, swarm, walkers 0-191, light 85
constexpr i32 REC_CLOUDS_A = 18;
constexpr i32 REC_CLOUDS_B = 19;
constexpr i32 REC_FLOOR = 20;           // walkers 192-195 and the floor they walk on
constexpr i32 REC_TORUS = 24;
constexpr i32 REC_MORPH_OBJECT = 86;
constexpr i32 REC_WALKER_NEAR = 256;    // 256-451; the far bodies at 512-707
constexpr i32 REC_WALKER_FAR = 512;

// The avenue's static pieces stand on records with an identity placement,
// their geometry in world coordinates; the moving pieces on 21-23 are placed
// by object paths; the three pieces with character stand at the avenue's end.
inline const i32 kAvenueRecords[9] = {1, 2, 3, 5, 6, 7, 9, 10, 14};
inline const i32 kMovingRecords[3] = {21, 22, 23};
constexpr i32 REC_CREATURE = 25;        // models/yoda.wdo
constexpr i32 REC_MONOLITH = 26;        // models/death.wdo
constexpr i32 REC_ANIMAL = 27;          // models/hund.wdo

constexpr double AVENUE_Y = 4000;          // above the highest terrain
constexpr double AVENUE_Z0 = 3000;         // first pair of pieces
constexpr double AVENUE_STEP = 1500;       // between pairs along +z
constexpr double AVENUE_HALF_WIDTH = 700;  // pieces at x = +-this

inline sPlace sAvenuePiece(i32 i)          // i = 0..8
{
  return {i % 2 ? AVENUE_HALF_WIDTH : -AVENUE_HALF_WIDTH, AVENUE_Y, AVENUE_Z0 + AVENUE_STEP * (i / 2)};
}

constexpr sPlace kCharacterPlaces[3] = {
  {-500, AVENUE_Y, 10500},   // creature
  {0, AVENUE_Y, 11500},      // monolith
  {600, AVENUE_Y, 10500},    // animal
};

constexpr sPlace kWaterCentre = {832 + 485, -368, -2064 + 485};
constexpr sPlace kFountainCentre = {-4000, -3648, -6950};
constexpr double FLOOR_Y = -3372.535;
constexpr sPlace kFloorWalkers = {-3900, -3229, -6700};
constexpr sPlace kRigBase = {2945.387, -4521.336, -4484.121};
// The cloud layer: rows along x, CLOUDS_ROW apart in z from CLOUDS_Z0,
// group A (records 32-43) at CLOUDS_A_Y, group B (88-99) between its rows
// at CLOUDS_B_Y; above the valley, below the avenue.
constexpr double CLOUDS_A_Y = 2300;
constexpr double CLOUDS_B_Y = 2700;
constexpr double CLOUDS_Z0 = -6000;
constexpr double CLOUDS_ROW = 1000;
constexpr sPlace kTorusHigh = {0, 1200, 0};     // the torus above the valley (post effects, outro)
