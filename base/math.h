// base/math.h - 16.16 fixed-point maths.
//
// sFixed is a signed 32-bit number with 16 fraction bits (0x10000 = 1.0);
// angles are integers in 1/65,536 of a turn (0x4000 = 90 degrees). The tables
// are built once by sInitMath at start-up. Every result is bit-exact to the
// truncations stated with each operation: the show's motion, the director's
// camera and the engine's transform all rest on them.
#pragma once

#include "base/types.h"

typedef i32 sFixed;

// 16.16 product: a x b in 64 bits, arithmetic shift right by 16, low 32 bits.
inline sFixed sFixMul(sFixed a, sFixed b)
{
  return sFixed(u32(u64(i64(a) * i64(b) >> 16)));
}

void sInitMath();

// The tables sInitMath builds; exposed for tests. Only the first three are
// read: the quarter-wave sine (entries 0-4096), the inverse square root and
// the square root (entries 0-256, argument k / 64). The decay and float sine
// tables are built but nothing reads them.
enum { SIN_TABLE_SIZE = 4097, SQRT_TABLE_SIZE = 257, DECAY_TABLE_SIZE = 513, FLOAT_SIN_TABLE_SIZE = 513 };
extern sFixed gSinTable[SIN_TABLE_SIZE];
extern sFixed gInvSqrtTable[SQRT_TABLE_SIZE];
extern sFixed gSqrtTable[SQRT_TABLE_SIZE];
extern u16 gDecayTable[DECAY_TABLE_SIZE];
extern f32 gFloatSinTable[FLOAT_SIN_TABLE_SIZE];

sFixed sSin(i32 angle);
sFixed sCos(i32 angle);
f64 sFSin(f64 radians);
f64 sFCos(f64 radians);
// floor(sqrt(a x 65,536)): the square root of a 16.16 value as 16.16.
u32 sSqrt(u32 a);
// 1/sqrt(a), a in [1/256, 4).
sFixed sLookupInvSqrt(sFixed a);
// sqrt(a), a in [0.75, 4).
sFixed sLookupSqrt(sFixed a);
// Next value 0-65,535 of the one shared generator.
i32 sRandom();
// For tests: the generator back to its initial words.
void sResetRandom();

i32 sMin(i32 a, i32 b);
i32 sAbs(i32 a);
// Note the order: value, high, low. low is tested first.
i32 sClamp(i32 value, i32 high, i32 low);
i32 sAlignUp(i32 value, i32 alignment);

struct sMatrix;

struct sVector {
  sFixed x, y, z;

  i32 GetManhattanLength() const;
  sFixed GetLength() const;
  void Normalize();
  void SetNormalized(const sVector& v);
  void SetCross(const sVector& a, const sVector& b);
  // this as a row vector times m (works in place).
  void Transform(const sMatrix& m);
  void SetTransformed(const sMatrix& m, const sVector& v);
  // m times this as a column vector (works in place).
  void TransformTransposed(const sMatrix& m);
};

struct sFloatVector {
  f32 x, y, z;

  void SetFromFixed(const sVector& v);
};

// Nine elements row by row (the frame's x, y and z axes) and a spare word that
// only SetIdentity writes.
struct sMatrix {
  sFixed m[3][3];
  i32 spare;

  void SetFromFloats(const f32* values);
  void SetIdentity();
  void SetFromDirection(const sVector& dir);
  void SetAxisRotation(const sVector& axis, i32 angle);
  // Rz(c) x Rx(b) x Ry(a).
  void SetRotation(i32 a, i32 b, i32 c);
  void SetProduct(const sMatrix& a, const sMatrix& b);
  void SetTransposed(const sMatrix& m);
  void Add(const sMatrix& m);
  void Subtract(const sMatrix& m);
  void Scale(sFixed factor);
};
