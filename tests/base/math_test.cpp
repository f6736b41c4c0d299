/*
 * Checks the fixed-point math code against references computed in doubles or exact integers, with
 * 0x10000 standing both for 1.0 and for a full turn. The fixture fills the lookup tables once. The
 * tests read those tables directly first, then go through the scalar functions, and end with
 * vectors and matrices. Tolerances on fixed-point results are in units of 1/65536, while results
 * that must be exact are compared for equality, so a change of rounding shows there first. The
 * random generator keeps its state between calls, so its test resets it before and after use.
 */
#include "base/log.h"
#include "base/math.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>

namespace {

const double kPi = std::numbers::pi;

class MathTest : public ::testing::Test {
protected:
  // Runs once before the first test of the suite. The tests read global tables, so none of them
  // can run meaningfully before this call.
  static void SetUpTestSuite() { sInitMath(); }
};

double ToDouble(sFixed v)
{
  // 16.16 fixed point: 0x18000 becomes 1.5. The division is exact in a double.
  return v / 65536.0;
}

// The angle the table actually sees: bits 2-15.
double QuantizedRadians(i32 angle)
{
  // The unsigned cast makes negative angles wrap: -0x4000 masks to 0xC000, three quarters of a
  // turn. Angles 4 to 7 all give the same radians, as they do in the table lookup.
  return double(u32(angle) & 0xFFFC) * 2.0 * kPi / 65536.0;
}

u64 ISqrt(u64 v)
{
  // The double root may be off after rounding, so the two loops step it to the exact floor.
  // ISqrt(8) gives 2 and ISqrt(9) gives 3.
  u64 r = u64(std::sqrt(double(v)));
  while (r * r > v)
    r--;
  while ((r + 1) * (r + 1) <= v)
    r++;
  return r;
}

// --- Tables ----------------------------------------------------------------

TEST_F(MathTest, SineTableFollowsTheSineWithinAboutOneUnit)
{
  // A quarter turn takes 4096 steps, and the end point has its own entry, so index 4096 is valid.
  // Entries are cut, not rounded: entry 2048 is 46340.95 before the cut and 46340 after it.
  EXPECT_EQ(gSinTable[0], 0);
  EXPECT_EQ(gSinTable[1], 25);
  EXPECT_EQ(gSinTable[2048], 46340);
  EXPECT_EQ(gSinTable[4095], 65535);
  EXPECT_EQ(gSinTable[4096], 0x10000);
  for (i32 k = 0; k <= 4096; k++)
    EXPECT_NEAR(gSinTable[k], 65536.0 * std::sin(k * kPi / 8192.0), 1.01) << "entry " << k;
}

TEST_F(MathTest, SquareRootTablesAreExact)
{
  EXPECT_EQ(gSqrtTable[0], 0);
  EXPECT_EQ(gInvSqrtTable[0], 0);
  for (i32 k = 1; k <= 256; k++) {
    // Entry k belongs to the fixed-point argument k * 1024, that is k / 64. Its root in 16.16 is
    // 65536 * sqrt(k / 64) = 8192 sqrt k, so entry 64 is 1.0.
    sFixed root = sFixed(ISqrt(u64(k) * 1024 * 65536));   // floor(8192 sqrt k)
    EXPECT_EQ(gSqrtTable[k], root) << "entry " << k;
    // The reciprocal is taken from the already floored root, then lowered by one. For k = 64 this
    // is 2^32 / 0x10000 - 1 = 0xFFFF. Entry 0 has no reciprocal and is pinned to 0 above.
    EXPECT_EQ(gInvSqrtTable[k], sFixed((u64(1) << 32) / u64(root) - 1)) << "entry " << k;
  }
  EXPECT_EQ(gSqrtTable[64], 0x10000);
  EXPECT_EQ(gSqrtTable[256], 0x20000);
  EXPECT_EQ(gInvSqrtTable[64], 0xFFFF);
  EXPECT_EQ(gInvSqrtTable[256], 0x7FFF);
}

TEST_F(MathTest, DecayAndFloatSineTables)
{
  EXPECT_EQ(gDecayTable[0], 65535);
  // The value falls by a factor of e every 64 entries, so entry 64 is near 24108.
  for (i32 i = 0; i < DECAY_TABLE_SIZE; i++)
    EXPECT_NEAR(gDecayTable[i], 65536.0 * std::exp(-i / 64.0) - 1.0, 1.5) << "entry " << i;
  // One full turn takes 512 entries, so entry 128 is the peak of the sine.
  for (i32 i = 0; i < FLOAT_SIN_TABLE_SIZE; i++)
    EXPECT_NEAR(gFloatSinTable[i], std::sin(i * 2.0 * kPi / 512.0), 1e-7) << "entry " << i;
}

// --- Scalars ---------------------------------------------------------------

TEST_F(MathTest, SinFoldsQuadrantsWithoutInterpolation)
{
  // Angles 0 to 3 share entry 0 and angle 4 is the first to reach entry 1. The later rows cover
  // the other quadrants, a negative angle and one beyond a full turn.
  struct Case {
    i32 angle;
    sFixed expected;
  } cases[] = {
    {0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 25},
    {0x4000, 0x10000}, {0x8000, 0}, {0xC000, -0x10000}, {0x10000 + 0x4000, 0x10000},
    {-0x4000, -0x10000}, {0x2000, 46340}, {0x6000, 46340}, {0xA000, -46340}, {0xE000, -46340},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sSin(c.angle), c.expected) << "angle " << c.angle;
  EXPECT_EQ(sCos(0), 0x10000);
  EXPECT_EQ(sCos(0x4000), 0);
  EXPECT_EQ(sCos(0x8000), -0x10000);
}

TEST_F(MathTest, SinAndCosMatchTheReferenceAtEveryAngle)
{
  // The range spans three turns in 65536 steps. As 3 shares no factor with 65536, each 16-bit
  // angle is met exactly once; a step of 4 would leave the low two bits at zero throughout.
  for (i32 angle = -0x10000; angle < 0x20000; angle += 3) {
    double r = QuantizedRadians(angle);
    ASSERT_NEAR(sSin(angle), 65536.0 * std::sin(r), 1.01) << "angle " << angle;
    ASSERT_NEAR(sCos(angle), 65536.0 * std::cos(r), 1.01) << "angle " << angle;
  }
}

TEST_F(MathTest, FloatSinCos)
{
  EXPECT_DOUBLE_EQ(sFSin(kPi / 6), std::sin(kPi / 6));
  EXPECT_DOUBLE_EQ(sFCos(kPi / 3), std::cos(kPi / 3));
}

TEST_F(MathTest, SqrtIsTheFloorOfTheFixedPointRoot)
{
  EXPECT_EQ(sSqrt(0), 0u);
  EXPECT_EQ(sSqrt(0x10000), 0x10000u);
  EXPECT_EQ(sSqrt(0x40000), 0x20000u);
  // The argument 1 means 1/65536, whose root is 1/256, or 256 units.
  EXPECT_EQ(sSqrt(1), 256u);
  // Values from 0x80000000 up check that the argument is treated as unsigned.
  const u32 edges[] = {2, 3, 0xFFFF, 0x10001, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
  for (u32 a : edges)
    EXPECT_EQ(sSqrt(a), ISqrt(u64(a) << 16)) << "a " << a;
  // Just below and at every perfect square of the result.
  for (u64 r = 1; r < (u64(1) << 24); r += 4099) {
    u64 sq = r * r;
    // Only an r divisible by 256 has a square with 16 clear low bits, so that a fits without loss.
    // The first one reached is 348416 = 256 * 1361, giving a = 1361 * 1361. One unit less in a
    // lowers the root by under 1, so its floor is r - 1.
    if ((sq >> 16) == 0 || (sq & 0xFFFF))
      continue;
    u32 a = u32(sq >> 16);
    EXPECT_EQ(sSqrt(a), u32(r));
    EXPECT_EQ(sSqrt(a - 1), u32(r - 1));
  }
  // A fixed seed keeps the 10000 inputs the same in each run, so a failure can be repeated.
  u32 a = 12345;
  for (i32 i = 0; i < 10000; i++) {
    a = a * 1664525u + 1013904223u;
    ASSERT_EQ(sSqrt(a), ISqrt(u64(a) << 16)) << "a " << a;
  }
}

TEST_F(MathTest, LookupsInterpolateWithinTheirError)
{
  // The inverse table lies one unit low by construction.
  for (sFixed a = 0xC000; a < 0x40000; a++) {
    double x = ToDouble(a);
    ASSERT_NEAR(sLookupSqrt(a), 65536.0 * std::sqrt(x), 2.5) << "a " << a;
    ASSERT_NEAR(sLookupInvSqrt(a), 65536.0 / std::sqrt(x), 3.5) << "a " << a;
  }
  // Table points are hit exactly.
  EXPECT_EQ(sLookupSqrt(0x10000), 0x10000);
  // One unit short of 1.0, because the table entry itself was lowered by one.
  EXPECT_EQ(sLookupInvSqrt(0x10000), 0xFFFF);
  // The falling table's correction is cut toward zero: entry 3 plus a
  // fraction of a step that is not a whole unit.
  sFixed step = gInvSqrtTable[4] - gInvSqrtTable[3];
  EXPECT_EQ(sLookupInvSqrt(3 * 1024 + 1), gInvSqrtTable[3] - (-step) / 1024);
}

TEST_F(MathTest, LookupsOutsideTheirRangeAreAssertions)
{
  // The death test runs the statement in a child process, so the exit leaves the other tests
  // running. The arguments lie just outside the accepted range 0xC000 to 0x3FFFF. The expected
  // text contains the assertion's line number, so it must change together with that number.
  EXPECT_EXIT((sResetLog(), sLookupSqrt(0xBFFF)), ::testing::ExitedWithCode(1),
              ::testing::HasSubstr("[Loader]\nAssertion in line 408, file math\n\n"));
  EXPECT_EXIT((sResetLog(), sLookupSqrt(0x40000)), ::testing::ExitedWithCode(1),
              ::testing::HasSubstr("Assertion in line 408, file math\n"));
  EXPECT_EXIT((sResetLog(), sLookupInvSqrt(0x40000)), ::testing::ExitedWithCode(1),
              ::testing::HasSubstr("[Loader]\nAssertion in line 394, file math\n\n"));
  EXPECT_EXIT((sResetLog(), sLookupInvSqrt(0xFF)), ::testing::ExitedWithCode(1),
              ::testing::HasSubstr("Assertion in line 394, file math\n"));
}

TEST_F(MathTest, RandomSequenceIsFixedAndResettable)
{
  sResetRandom();
  EXPECT_EQ(sRandom(), 0x6419);
  EXPECT_EQ(sRandom(), 0xDF20);
  EXPECT_EQ(sRandom(), 0x6577);
  sResetRandom();
  EXPECT_EQ(sRandom(), 0x6419);

  // Spread over 16 buckets.
  i32 buckets[16] = {};
  // 65536 draws over 16 buckets average 4096 each. The shift turns 0 to 0xFFFF into 0 to 15, and
  // the two range assertions stop the test before a bad value could index outside the array.
  for (i32 i = 0; i < 65536; i++) {
    i32 v = sRandom();
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 0xFFFF);
    buckets[v >> 12]++;
  }
  for (i32 b : buckets)
    EXPECT_NEAR(b, 4096, 400);
  // Leaves the global sequence at its start, so later tests do not depend on this one having run.
  sResetRandom();
}

TEST_F(MathTest, IntegerHelpers)
{
  // The arguments run value, high, low. With the bounds crossed as here, the order of the two
  // tests decides the result.
  EXPECT_EQ(sClamp(2, 3, 4), 4);   // low is tested first
  EXPECT_EQ(sClamp(5, 3, 4), 3);
  EXPECT_EQ(sClamp(7, 10, 0), 7);
  EXPECT_EQ(sClamp(-1, 10, 0), 0);
  EXPECT_EQ(sMin(-2, 1), -2);
  EXPECT_EQ(sMin(3, 3), 3);
  EXPECT_EQ(sAbs(-7), 7);
  // INT32_MIN has no positive counterpart in 32 bits, so callers can still get a negative number
  // back.
  EXPECT_EQ(sAbs(INT32_MIN), INT32_MIN);
  EXPECT_EQ(sAlignUp(13, 8), 16);
  EXPECT_EQ(sAlignUp(16, 8), 16);
  EXPECT_EQ(sAlignUp(0, 4), 0);
  EXPECT_EQ(sFixMul(-1, 1), -1);   // rounds toward minus infinity
  EXPECT_EQ(sFixMul(-0x18000, 0x10000), -0x18000);
  EXPECT_EQ(sFixMul(0x7FFFFFFF, 0x7FFFFFFF), sFixed(0xFFFF0000u));   // low 32 bits
}

// --- Vectors ---------------------------------------------------------------

double Length(double x, double y, double z)
{
  return std::sqrt(x * x + y * y + z * z);
}

TEST_F(MathTest, GetLengthInEveryBranch)
{
  // S matches the sum of the squared raw components and T the same sum shifted down by 16. Three
  // times 0x8000 squared is exactly 0xC0000000, the edge of its branch.
  struct Case {
    sFixed x, y, z;
  } cases[] = {
    {3 * 0x10000, 4 * 0x10000, 0},   // S >= 0xC0000000, T >= 0x40000
    {0x8000, 0x8000, 0x8000},        // S >= 0xC0000000, T < 0x40000
    {0xC000, 0, 0},                  // 0x10000 <= S < 0xC0000000
    {0x100, 0, 0},
    {-0x300, 0x400, 0},
    {2, 0, 0},                       // S < 0x10000
    {0xD0, 0x10, 0},
    {100000000, -200000000, 50000000},
    {0x7FFFFFFF, 0, 0},
  };
  for (const Case& c : cases) {
    sVector v = {c.x, c.y, c.z};
    double expected = 65536.0 * Length(ToDouble(c.x), ToDouble(c.y), ToDouble(c.z));
    EXPECT_NEAR(v.GetLength(), expected, 2.0 + expected * 5e-5) << c.x << " " << c.y << " " << c.z;
  }
  // One raw unit is too short to survive: the length comes back as 0, though the vector is not
  // null.
  sVector fine = {0, 0, 1};
  EXPECT_EQ(fine.GetLength(), 0);
  // A length beyond 0x7FFFFFFF comes back as its low 32 bits.
  sVector huge = {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF};
  // The true length, about 3.72e9, is above the signed limit but below 2^32, so reading the result
  // as u32 recovers it.
  double expected = std::sqrt(3.0) * 0x7FFFFFFF;
  EXPECT_NEAR(double(u32(huge.GetLength())), expected, expected * 5e-5);
  sVector lowest = {INT32_MIN, 0, 0};
  EXPECT_EQ(u32(lowest.GetLength()), 0x80000000u);
}

TEST_F(MathTest, GetLengthFollowsTheReferenceOverMagnitudes)
{
  // Works in raw units throughout, since the scale of 65536 cancels between the components and
  // their length.
  for (i32 shift = 2; shift < 31; shift++) {
    for (i32 i = 0; i < 50; i++) {
      i32 base = 1 << shift;
      sVector v = {base - i * (base >> 6), (base >> 1) + i * 7, -(base >> 2)};
      double expected = Length(v.x, v.y, v.z);
      // From 2^31 on the result would read as negative, so such lengths cannot be compared
      // directly.
      if (expected >= 2147483647.0)
        continue;
      ASSERT_NEAR(v.GetLength(), expected, 2.0 + expected * 5e-5) << v.x << " " << v.y << " " << v.z;
    }
  }
}

TEST_F(MathTest, NormalizeInEveryBranch)
{
  // The case (0x200, 0, 0) has length exactly 1/128, the shortest that is still normalised.
  struct Case {
    sFixed x, y, z;
  } cases[] = {
    {0x300, 0x400, 0},         // T < 0xC000: scaled up first
    {0x9000, 0xC000, 0},       // 0xC000 <= T < 0x40000
    {0x30000, 0, -0x40000},    // T >= 0x40000
    {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},   // T >= 2^32
    {-12345678, 2345678, 987654},
    {0x200, 0, 0},
  };
  for (const Case& c : cases) {
    sVector v = {c.x, c.y, c.z};
    v.Normalize();
    double l = Length(c.x, c.y, c.z);
    EXPECT_NEAR(v.x, 65536.0 * c.x / l, 6.0);
    EXPECT_NEAR(v.y, 65536.0 * c.y / l, 6.0);
    EXPECT_NEAR(v.z, 65536.0 * c.z / l, 6.0);
  }
  // Shorter than 1/128: the x axis.
  const sVector tiny[] = {{0, 0, 0}, {0x100, 0, 0}, {0, -0x1FF, 0}};
  // Taken by value because Normalize overwrites the vector in place and the array is const.
  for (sVector v : tiny) {
    v.Normalize();
    EXPECT_EQ(v.x, 0x10000);
    EXPECT_EQ(v.y, 0);
    EXPECT_EQ(v.z, 0);
  }
  sVector n;
  n.SetNormalized(sVector{0, 0, -0x50000});
  EXPECT_NEAR(n.z, -0x10000, 2);
  EXPECT_EQ(n.x, 0);
}

TEST_F(MathTest, CrossAndManhattan)
{
  sVector x = {0x10000, 0, 0}, y = {0, 0x10000, 0}, z;
  z.SetCross(x, y);
  EXPECT_EQ(z.x, 0);
  EXPECT_EQ(z.y, 0);
  EXPECT_EQ(z.z, 0x10000);
  // In plain numbers a = (2, 3, 4) and b = (-1, 0.5, 1.5), so the x component is 3 * 1.5 - 4 * 0.5
  // = 2.5. All products are exact in 16.16, which allows equality.
  sVector a = {0x20000, 0x30000, 0x40000}, b = {-0x10000, 0x8000, 0x18000}, c;
  c.SetCross(a, b);
  EXPECT_EQ(c.x, 0x48000 - 0x20000);
  EXPECT_EQ(c.y, -0x40000 - 0x30000);
  EXPECT_EQ(c.z, 0x10000 + 0x30000);
  sVector m = {-3, 4, -5};
  EXPECT_EQ(m.GetManhattanLength(), 12);
}

TEST_F(MathTest, FloatConversions)
{
  sFloatVector f;
  f.SetFromFixed(sVector{0x18000, -1, 0});
  EXPECT_EQ(f.x, 1.5f);
  EXPECT_EQ(f.y, -1.0f / 65536.0f);
  EXPECT_EQ(f.z, 0.0f);

  // Conversion cuts toward zero: -1.5 units become -1 and 2.9999 become 2. Values too large for 32
  // bits give INT32_MIN whatever their sign.
  const f32 values[9] = {0.5f, -1.5f / 65536.0f, 2.9999f / 65536.0f, -2.0f, 1e10f, -1e10f, 0, 1, -0.0f};
  sMatrix m;
  // The setter must leave spare alone; the odd value makes an overwrite visible.
  m.spare = 77;
  m.SetFromFloats(values);
  const sFixed expected[9] = {0x8000, -1, 2, -0x20000, INT32_MIN, INT32_MIN, 0, 0x10000, 0};
  for (i32 i = 0; i < 9; i++)
    EXPECT_EQ(m.m[i / 3][i % 3], expected[i]) << "element " << i;
  EXPECT_EQ(m.spare, 77);
}

// --- Matrices --------------------------------------------------------------

struct Mat {
  double m[3][3];
};

Mat Multiply(const Mat& a, const Mat& b)
{
  // Must start at zero because the loops only add to it.
  Mat r = {};
  for (i32 i = 0; i < 3; i++)
    for (i32 j = 0; j < 3; j++)
      for (i32 k = 0; k < 3; k++)
        r.m[i][j] += a.m[i][k] * b.m[k][j];
  return r;
}

Mat ReferenceRotation(i32 a, i32 b, i32 c)
{
  // The first angle turns about y, the second about x and the third about z.
  double ra = QuantizedRadians(a), rb = QuantizedRadians(b), rc = QuantizedRadians(c);
  double sa = std::sin(ra), ca = std::cos(ra), sb = std::sin(rb), cb = std::cos(rb);
  double sc = std::sin(rc), cc = std::cos(rc);
  Mat ry = {{{ca, 0, sa}, {0, 1, 0}, {-sa, 0, ca}}};
  Mat rx = {{{1, 0, 0}, {0, cb, -sb}, {0, sb, cb}}};
  Mat rz = {{{cc, -sc, 0}, {sc, cc, 0}, {0, 0, 1}}};
  return Multiply(rz, Multiply(rx, ry));
}

void ExpectNear(const sMatrix& m, const Mat& ref, double units)
{
  for (i32 r = 0; r < 3; r++)
    for (i32 c = 0; c < 3; c++)
      EXPECT_NEAR(m.m[r][c], 65536.0 * ref.m[r][c], units) << "element " << r << c;
}

TEST_F(MathTest, SetRotationIsRzRxRy)
{
  u32 seed = 99;
  for (i32 i = 0; i < 200; i++) {
    seed = seed * 1664525u + 1013904223u;
    i32 a = i32(seed >> 16), b = i32(seed & 0xFFFF);
    seed = seed * 1664525u + 1013904223u;
    // Gives c a signed 24-bit range, up to 128 turns either way, so wrapping is tested along with
    // the rotation.
    i32 c = i32(seed >> 8) - 0x800000;
    sMatrix m;
    m.spare = 0x1234;
    m.SetRotation(a, b, c);
    ExpectNear(m, ReferenceRotation(a, b, c), 4.0);
    ASSERT_EQ(m.spare, 0x1234);
  }
  sMatrix m;
  m.SetRotation(0, 0x4000, 0);   // 90 degrees about x
  EXPECT_EQ(m.m[1][1], 0);
  EXPECT_EQ(m.m[2][1], 0x10000);
  EXPECT_EQ(m.m[1][2], -0x10000);
}

TEST_F(MathTest, SetAxisRotationMatchesRodrigues)
{
  // The axes need not have unit length: the second is 3.0 long and the last about 2.3.
  const sVector axes[] = {{0x10000, 0, 0}, {0, 0x30000, 0}, {0, 0, -0x10000}, {0x10000, 0x20000, -0x8000}};
  const i32 angles[] = {0, 0x1000, 0x4000, 0x9234, -0x2000};
  for (const sVector& axis : axes) {
    for (i32 angle : angles) {
      double l = Length(axis.x, axis.y, axis.z);
      double k[3] = {axis.x / l, axis.y / l, axis.z / l};
      double s = std::sin(QuantizedRadians(angle)), c = std::cos(QuantizedRadians(angle));
      // The sine part has the opposite sign to SetRotation's. A quarter turn about x gives +1 in
      // element [1][2] here but -1 there, so the two cannot be swapped without negating the angle.
      Mat ref;
      // a aT + cos (I - a aT) + sin S, S with rows (0, z, -y), (-z, 0, x), (y, -x, 0).
      const double skew[3][3] = {{0, k[2], -k[1]}, {-k[2], 0, k[0]}, {k[1], -k[0], 0}};
      for (i32 r = 0; r < 3; r++)
        for (i32 q = 0; q < 3; q++)
          ref.m[r][q] = k[r] * k[q] + c * ((r == q) - k[r] * k[q]) + s * skew[r][q];
      sMatrix m;
      m.spare = -5;
      m.SetAxisRotation(axis, angle);
      ExpectNear(m, ref, 16.0);   // twice the normalised axis' error
      EXPECT_EQ(m.spare, -5);
    }
  }
}

TEST_F(MathTest, TransformsAgainstTheReference)
{
  sMatrix m;
  m.SetRotation(0x1234, 0x2345, 0x3456);
  Mat ref = ReferenceRotation(0x1234, 0x2345, 0x3456);
  const sVector v = {0x50000, -0x20000, 0x38000};
  double d[3] = {ToDouble(v.x), ToDouble(v.y), ToDouble(v.z)};

  sVector row = v;
  row.Transform(m);   // row vector times m
  sVector copy;
  copy.SetTransformed(m, v);
  sVector col = v;
  col.TransformTransposed(m);   // m times column vector
  // Saved before row is transformed a second time below.
  const sFixed rowOut[3] = {row.x, row.y, row.z};
  const sFixed copyOut[3] = {copy.x, copy.y, copy.z};
  const sFixed colOut[3] = {col.x, col.y, col.z};
  for (i32 i = 0; i < 3; i++) {
    double r = d[0] * ref.m[0][i] + d[1] * ref.m[1][i] + d[2] * ref.m[2][i];
    double c = ref.m[i][0] * d[0] + ref.m[i][1] * d[1] + ref.m[i][2] * d[2];
    EXPECT_NEAR(rowOut[i], 65536.0 * r, 24.0);
    EXPECT_EQ(copyOut[i], rowOut[i]);
    EXPECT_NEAR(colOut[i], 65536.0 * c, 24.0);
  }
  // A rotation undone by its transpose.
  row.TransformTransposed(m);
  // Twice the tolerance of a single transform, since the errors of both passes add up.
  EXPECT_NEAR(row.x, v.x, 48);
  EXPECT_NEAR(row.y, v.y, 48);
  EXPECT_NEAR(row.z, v.z, 48);
}

TEST_F(MathTest, ProductTransposeAndElementwise)
{
  sMatrix a, b, p;
  a.SetRotation(0x1000, 0, 0);
  b.SetRotation(0, 0x2000, 0x3000);
  p.spare = 9;
  p.SetProduct(a, b);
  Mat ref = Multiply(ReferenceRotation(0x1000, 0, 0), ReferenceRotation(0, 0x2000, 0x3000));
  ExpectNear(p, ref, 6.0);
  EXPECT_EQ(p.spare, 9);

  sMatrix t;
  t.SetTransposed(a);
  for (i32 r = 0; r < 3; r++)
    for (i32 c = 0; c < 3; c++)
      EXPECT_EQ(t.m[r][c], a.m[c][r]);

  sMatrix w;
  w.SetIdentity();
  EXPECT_EQ(w.spare, 0);
  sMatrix big = {{{0x7FFFFFFF, 0, 0}, {0, 0, 0}, {0, 0, INT32_MIN}}, 3};
  w.Add(big);
  // 0x10000 + 0x7FFFFFFF = 0x8000FFFF. Subtracting the same matrix wraps back to exactly 1.0.
  EXPECT_EQ(w.m[0][0], INT32_MIN + 0xFFFF);   // wraps
  EXPECT_EQ(w.m[1][1], 0x10000);
  w.Subtract(big);
  EXPECT_EQ(w.m[0][0], 0x10000);
  EXPECT_EQ(w.m[2][2], 0x10000);
  w.Scale(-0x8000);
  EXPECT_EQ(w.m[0][0], -0x8000);
  EXPECT_EQ(w.m[0][1], 0);
  EXPECT_EQ(w.spare, 0);
}

TEST_F(MathTest, SetFromDirection)
{
  // Along y the cross product vanishes and normalises to the x axis.
  sMatrix m;
  m.spare = 4;
  m.SetFromDirection(sVector{0, 0x20000, 0});
  // Rows hold the axes x, y, z. With z along (0, 1, 0), y is z cross x = (0, 0, -1), which
  // explains the negative element in row 1.
  EXPECT_EQ(m.m[0][0], 0x10000);
  EXPECT_EQ(m.m[0][1], 0);
  EXPECT_EQ(m.m[0][2], 0);
  EXPECT_NEAR(m.m[1][2], -0x10000, 2);
  EXPECT_EQ(m.m[1][0], 0);
  EXPECT_EQ(m.m[1][1], 0);
  EXPECT_NEAR(m.m[2][1], 0x10000, 2);
  EXPECT_EQ(m.spare, 4);

  // Any other direction gives a frame with z along it and x level.
  const sVector dir = {0x30000, 0x10000, -0x40000};
  m.SetFromDirection(dir);
  double l = Length(dir.x, dir.y, dir.z);
  double z[3] = {dir.x / l, dir.y / l, dir.z / l};
  double xl = std::sqrt(z[0] * z[0] + z[2] * z[2]);
  double x[3] = {z[2] / xl, 0, -z[0] / xl};   // (0, 1, 0) x z, normalised
  double y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
  for (i32 i = 0; i < 3; i++) {
    EXPECT_NEAR(m.m[0][i], 65536.0 * x[i], 6.0);
    EXPECT_NEAR(m.m[1][i], 65536.0 * y[i], 6.0);
    EXPECT_NEAR(m.m[2][i], 65536.0 * z[i], 6.0);
  }
}

}   // namespace
