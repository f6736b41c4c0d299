// 16.16 fixed-point maths: tables, square roots, the generator, vectors and matrices.
#include "base/math.h"

#include "base/log.h"

#include <cmath>
#include <numbers>

// Implements the fixed-point arithmetic beneath the vector and matrix methods. sInitMath has to
// run first: until then the tables hold zeros, and sines, lengths and normalised vectors come out
// wrong. Lengths and normalisation scale the squared length by powers of four into the range of
// the root tables, interpolate there and undo the scale with shifts. Besides the tables, the state
// kept between calls is the generator's two words.
sFixed gSinTable[SIN_TABLE_SIZE];
sFixed gInvSqrtTable[SQRT_TABLE_SIZE];
sFixed gSqrtTable[SQRT_TABLE_SIZE];
u16 gDecayTable[DECAY_TABLE_SIZE];
f32 gFloatSinTable[FLOAT_SIN_TABLE_SIZE];

static u32 gRandom[2] = {0x42AFD867, 0x7294BD7E};

// Shifts that may move bits into the sign are done on unsigned words.
static inline i32 sShiftLeft(i32 value, i32 n)
{
  return i32(u32(value) << n);
}

static inline u32 sHigh32(u32 a, u32 b)
{
  return u32((u64(a) * u64(b)) >> 32);
}

// --- Tables -----------------------------------------------------------------

static void sInitSinTable()
{
  // Rotation by 90 degrees / 4096 per step: a is the cosine, b the sine in 1.31.
  const u32 step = 0x1921FC;
  u32 a = 0x80000000u;
  u32 b = 0;
  gSinTable[0] = 0;
  for (i32 k = 1; k < 4096; k++) {
    b += sHigh32(a, step);
    gSinTable[k] = sFixed(b >> 15);
    a -= sHigh32(b, step);
  }
  gSinTable[4096] = 0x10000;
}

static void sInitSqrtTables()
{
  gInvSqrtTable[0] = 0;
  gSqrtTable[0] = 0;
  // Starts at 1 because a zero root would divide by zero. For k = 64 the argument is 1.0: the root
  // is 0x10000 and the inverse 0xFFFF, one unit below 1.0.
  for (i32 k = 1; k < SQRT_TABLE_SIZE; k++) {
    u32 root = sSqrt(u32(k) * 1024);
    gSqrtTable[k] = sFixed(root);
    gInvSqrtTable[k] = sFixed((u64(1) << 32) / root - 1);
  }
}

static void sInitDecayTable()
{
  u64 value = u64(1) << 62;
  for (i32 i = 0; i < DECAY_TABLE_SIZE; i++) {
    // Taking 1 off lets the first entry, 65,536, fit 16 bits. The 1,024 reductions below scale the
    // value by about exp(-1/64) per entry.
    gDecayTable[i] = u16((value >> 46) - 1);
    for (i32 j = 0; j < 1024; j++)
      value -= value >> 16;
  }
}

void sInitMath()
{
  sInitSinTable();
  sInitSqrtTables();
  sInitDecayTable();
  for (i32 i = 0; i < FLOAT_SIN_TABLE_SIZE; i++)
    gFloatSinTable[i] = f32(std::sin(i * 2.0 * std::numbers::pi / 512.0));
}

// --- Scalars ----------------------------------------------------------------

sFixed sSin(i32 angle)
{
  // Drops the two low bits, leaving 16,384 steps a turn, and wraps negative angles. The other
  // quarters mirror or negate the stored one: 0x6000 (135 degrees) gives q = 6144 and reads entry
  // 2048, the sine of 45 degrees.
  i32 q = i32((u32(angle) >> 2) & 0x3FFF);
  if (q < 4096)
    return gSinTable[q];
  if (q < 8192)
    return gSinTable[8192 - q];
  if (q < 12288)
    return -gSinTable[q - 8192];
  return -gSinTable[16384 - q];
}

sFixed sCos(i32 angle)
{
  return sSin(i32(u32(angle) + 0x4000));
}

f64 sFSin(f64 radians)
{
  return std::sin(radians);
}

f64 sFCos(f64 radians)
{
  return std::cos(radians);
}

u32 sSqrt(u32 a)
{
  // floor(sqrt(a x 65536)), the result of the bitwise method (two bits of a,
  // then of 16 zero fraction bits, per round), from the floating-point root:
  // the argument is below 2^48, so the root is off by at most one and the
  // integer correction makes it exact.
  const u64 x = u64(a) << 16;
  u64 r = u64(std::sqrt(f64(x)));
  while (r * r > x)
    r--;
  while ((r + 1) * (r + 1) <= x)
    r++;
  return u32(r);
}

// Interpolates between entries 1,024 apart: a = 0x10200 gives i = 64 and f = 512, halfway between
// entries 64 and 65. An argument below 0x40000 keeps i + 1 within the last index, 256.
static sFixed sLookup(const sFixed* table, sFixed a)
{
  i32 i = a / 1024;
  i32 f = a - 1024 * i;
  return table[i] + (f * (table[i + 1] - table[i])) / 1024;
}

sFixed sLookupInvSqrt(sFixed a)
{
  if (a < 0x100 || a >= 0x40000)
    sAssert(394, "math");
  return sLookup(gInvSqrtTable, a);
}

sFixed sLookupSqrt(sFixed a)
{
  if (a < 0xC000 || a >= 0x40000)
    sAssert(408, "math");
  return sLookup(gSqrtTable, a);
}

static inline u32 sRotateLeft(u32 v, i32 n)
{
  return (v << n) | (v >> (32 - n));
}

i32 sRandom()
{
  u32 c = sRotateLeft(gRandom[0], 20);
  u32 d = c ^ sRotateLeft(gRandom[1], 27);   // rotated right by 5
  gRandom[0] = d;
  gRandom[1] = d - c;
  return i32((d - c) & 0xFFFF);
}

void sResetRandom()
{
  gRandom[0] = 0x42AFD867;
  gRandom[1] = 0x7294BD7E;
}

i32 sMin(i32 a, i32 b)
{
  return a <= b ? a : b;
}

i32 sAbs(i32 a)
{
  return a > 0 ? a : i32(0u - u32(a));
}

i32 sClamp(i32 value, i32 high, i32 low)
{
  if (value < low)
    return low;
  if (value > high)
    return high;
  return value;
}

// alignment must be a power of two, as the mask relies on it: 13 with 8 gives 20 & ~7 = 16.
i32 sAlignUp(i32 value, i32 alignment)
{
  return i32((u32(value) + u32(alignment) - 1) & ~(u32(alignment) - 1));
}

// --- Vectors ----------------------------------------------------------------

void sFloatVector::SetFromFixed(const sVector& v)
{
  x = f32(f64(v.x) * (1.0 / 65536.0));
  y = f32(f64(v.y) * (1.0 / 65536.0));
  z = f32(f64(v.z) * (1.0 / 65536.0));
}

i32 sVector::GetManhattanLength() const
{
  return i32(u32(sAbs(z)) + u32(sAbs(y)) + u32(sAbs(x)));
}

// The squared length in 32.32.
static u64 sSquaredLength(const sVector& v)
{
  // Each square is at most 2^62, so three of them can pass the signed 64-bit range but not the
  // unsigned one.
  return u64(i64(v.x) * v.x) + u64(i64(v.y) * v.y) + u64(i64(v.z) * v.z);
}

// Brings t down into [0xC000, 0x40000) by powers of 4; n counts the halvings
// of its square root.
static u64 sScaleDown(u64 t, i32& n)
{
  // 144.0 (0x900000) goes through the last two steps to 2.25 (0x24000) with n = 3; its root 1.5
  // shifted left by 3 is 12.
  n = 0;
  if (t >= (u64(1) << 32)) {
    t >>= 16;
    n = 8;
  }
  if (t >= 0x1000000) {
    t >>= 8;
    n += 4;
  }
  if (t >= 0x100000) {
    t >>= 4;
    n += 2;
  }
  if (t >= 0x40000) {
    t >>= 2;
    n += 1;
  }
  return t;
}

sFixed sVector::GetLength() const
{
  u64 s = sSquaredLength(*this);
  i32 n;
  if (s >= 0xC0000000u) {
    u64 t = s >> 16;
    if (t < 0x40000)
      return sLookupSqrt(sFixed(t));
    t = sScaleDown(t, n);
    return sShiftLeft(sLookupSqrt(sFixed(t)), n);
  }
  // Tiny vectors: s is read as 16.16, which makes the root 256 times too large, hence n starts at
  // 8. With s = 4, seven quadruplings give 0x10000 and n = 15, so the length is 2 units.
  if (s < 0x10000) {
    if (s < 4)
      return 0;
    n = 8;
    do {
      s <<= 2;
      n++;
    } while (s < 0xC000);
    return sLookupSqrt(sFixed(s)) >> n;
  }
  s = sScaleDown(s, n);
  return sShiftLeft(sLookupSqrt(sFixed(s)), n) >> 8;
}

void sVector::Normalize()
{
  u64 t = sSquaredLength(*this) >> 16;
  if (t < 0xC000) {
    // Shorter than 1/128: too little is left to give a direction, so the x axis is set and the
    // result is still a unit vector.
    if (t < 4) {
      x = 0x10000;
      y = 0;
      z = 0;
      return;
    }
    i32 k = 0;
    do {
      t <<= 2;
      k++;
    } while (t < 0xC000);
    sFixed h = sLookupInvSqrt(sFixed(t));
    x = sFixMul(sShiftLeft(x, k), h);
    y = sFixMul(sShiftLeft(y, k), h);
    z = sFixMul(sShiftLeft(z, k), h);
    return;
  }
  i32 n = 0;
  if (t >= 0x40000)
    t = sScaleDown(t, n);
  // For (3, 4, 0), t is 25.0, scaled to 1.5625 with n = 2; the inverse root is 0.8, so x becomes
  // 0.75 x 0.8 = 0.6, up to truncation.
  sFixed h = sLookupInvSqrt(sFixed(t));
  x = sFixMul(x >> n, h);
  y = sFixMul(y >> n, h);
  z = sFixMul(z >> n, h);
}

void sVector::SetNormalized(const sVector& v)
{
  *this = v;
  Normalize();
}

// Neither a nor b may be this vector: x is overwritten before y and z are computed from the
// operands.
void sVector::SetCross(const sVector& a, const sVector& b)
{
  x = sFixMul(a.y, b.z) - sFixMul(a.z, b.y);
  y = sFixMul(a.z, b.x) - sFixMul(a.x, b.z);
  z = sFixMul(a.x, b.y) - sFixMul(a.y, b.x);
}

void sVector::Transform(const sMatrix& m)
{
  sVector v = *this;
  SetTransformed(m, v);
}

void sVector::SetTransformed(const sMatrix& m, const sVector& v)
{
  x = sFixMul(v.x, m.m[0][0]) + sFixMul(v.y, m.m[1][0]) + sFixMul(v.z, m.m[2][0]);
  y = sFixMul(v.x, m.m[0][1]) + sFixMul(v.y, m.m[1][1]) + sFixMul(v.z, m.m[2][1]);
  z = sFixMul(v.x, m.m[0][2]) + sFixMul(v.y, m.m[1][2]) + sFixMul(v.z, m.m[2][2]);
}

void sVector::TransformTransposed(const sMatrix& m)
{
  sVector v = *this;
  x = sFixMul(m.m[0][0], v.x) + sFixMul(m.m[0][1], v.y) + sFixMul(m.m[0][2], v.z);
  y = sFixMul(m.m[1][0], v.x) + sFixMul(m.m[1][1], v.y) + sFixMul(m.m[1][2], v.z);
  z = sFixMul(m.m[2][0], v.x) + sFixMul(m.m[2][1], v.y) + sFixMul(m.m[2][2], v.z);
}

// --- Matrices ---------------------------------------------------------------

// The float's value x 65,536 cut toward zero; out of range gives the
// floating-point unit's integer indefinite, 0x80000000.
static sFixed sFloatToFixed(f32 value)
{
  f64 d = f64(value) * 65536.0;
  // Written as a negated range test so that NaN, which fails both comparisons, also takes this
  // branch.
  if (!(d > -2147483649.0 && d < 2147483648.0))
    return sFixed(0x80000000u);
  return sFixed(d);
}

void sMatrix::SetFromFloats(const f32* values)
{
  for (i32 r = 0; r < 3; r++)
    for (i32 c = 0; c < 3; c++)
      m[r][c] = sFloatToFixed(values[r * 3 + c]);
}

void sMatrix::SetIdentity()
{
  for (i32 r = 0; r < 3; r++)
    for (i32 c = 0; c < 3; c++)
      m[r][c] = r == c ? 0x10000 : 0;
  spare = 0;
}

static void sSetRow(sMatrix& m, i32 r, const sVector& v)
{
  m.m[r][0] = v.x;
  m.m[r][1] = v.y;
  m.m[r][2] = v.z;
}

// Derives side from up and forward, then up again, so that the rows are perpendicular. A dir along
// the y axis makes the first cross product zero, and Normalize then supplies the x axis as side.
void sMatrix::SetFromDirection(const sVector& dir)
{
  sVector up = {0, 0x10000, 0};
  sVector forward;
  forward.SetNormalized(dir);
  sVector side;
  side.SetCross(up, forward);
  side.Normalize();
  up.SetCross(forward, side);
  up.Normalize();
  sSetRow(*this, 0, side);
  sSetRow(*this, 1, up);
  sSetRow(*this, 2, forward);
}

// Rodrigues' formula: the axis's outer product, plus cosine times (identity minus that product),
// plus sine times the cross-product matrix. A quarter turn about z takes the row vector x to y.
void sMatrix::SetAxisRotation(const sVector& axis, i32 angle)
{
  sVector a;
  a.SetNormalized(axis);
  const sFixed v[3] = {a.x, a.y, a.z};
  for (i32 r = 0; r < 3; r++)
    for (i32 c = 0; c < 3; c++)
      m[r][c] = sFixMul(v[r], v[c]);
  sMatrix id;
  id.SetIdentity();
  sMatrix s = {{{0, a.z, -a.y}, {-a.z, 0, a.x}, {a.y, -a.x, 0}}, 0};
  id.Subtract(*this);
  s.Scale(sSin(angle));
  id.Scale(sCos(angle));
  Add(id);
  Add(s);
}

// With a and b zero, c = 0x4000 takes the row vector x to -y, the opposite sense to
// SetAxisRotation about z.
void sMatrix::SetRotation(i32 a, i32 b, i32 c)
{
  sFixed sa = sSin(a), ca = sCos(a);
  sFixed sb = sSin(b), cb = sCos(b);
  sFixed sc = sSin(c), cc = sCos(c);
  sFixed sasb = sFixMul(sa, sb);
  sFixed casb = sFixMul(ca, sb);
  m[0][0] = sFixMul(ca, cc) - sFixMul(sasb, sc);
  m[0][1] = -sFixMul(cb, sc);
  m[0][2] = sFixMul(casb, sc) + sFixMul(sa, cc);
  m[1][0] = sFixMul(sasb, cc) + sFixMul(ca, sc);
  m[1][1] = sFixMul(cb, cc);
  m[1][2] = sFixMul(sa, sc) - sFixMul(casb, cc);
  m[2][0] = -sFixMul(sa, cb);
  m[2][1] = sb;
  m[2][2] = sFixMul(ca, cb);
}

// With row vectors, a acts first and b second. Neither may be this matrix, whose elements are
// overwritten while the operands are still being read.
void sMatrix::SetProduct(const sMatrix& a, const sMatrix& b)
{
  for (i32 r = 0; r < 3; r++)
    for (i32 c = 0; c < 3; c++)
      m[r][c] = sFixMul(a.m[r][0], b.m[0][c]) + sFixMul(a.m[r][1], b.m[1][c]) + sFixMul(a.m[r][2], b.m[2][c]);
}

// t must be a different matrix; in place, m[0][1] would be lost before m[1][0] reads it.
void sMatrix::SetTransposed(const sMatrix& t)
{
  for (i32 r = 0; r < 3; r++)
    for (i32 c = 0; c < 3; c++)
      m[r][c] = t.m[c][r];
}

void sMatrix::Add(const sMatrix& t)
{
  for (i32 r = 0; r < 3; r++)
    for (i32 c = 0; c < 3; c++)
      m[r][c] = sFixed(u32(m[r][c]) + u32(t.m[r][c]));
}

void sMatrix::Subtract(const sMatrix& t)
{
  for (i32 r = 0; r < 3; r++)
    for (i32 c = 0; c < 3; c++)
      m[r][c] = sFixed(u32(m[r][c]) - u32(t.m[r][c]));
}

void sMatrix::Scale(sFixed factor)
{
  for (i32 r = 0; r < 3; r++)
    for (i32 c = 0; c < 3; c++)
      m[r][c] = sFixMul(m[r][c], factor);
}
