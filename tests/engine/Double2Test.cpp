/*
 * Checks the lane types Double2, Float4 and Int4 one operation at a time against scalar C++. The
 * first test runs every ordered pair from a table of edge values through arithmetic, compares,
 * selection and conversions, mostly comparing raw bits. The other two use small, mostly distinct
 * values, so that a lane landing in the wrong place changes the result.
 */
#include <gtest/gtest.h>

#include "engine/Float4.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

// The two-lane double type must give the same bits on both backends; these pin down the rules a
// plain C++ version gets wrong most easily (NaN in min/max and compares, signed zero, truncation
// out of int range, float rounding on narrowing). The same expectations run in the SSE2 build and
// in the plain one.
namespace
{
using velun::Double2;
using velun::Float4;
using velun::Int4;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The two values near the int32_t limits still truncate into range, to 2147483647 and -2147483648,
// while -3.0e9 does not. 1.0e300 overflows a double when squared and is too large for a float.
const double kValues[] = { 0.0, -0.0, 1.5, -2.5, 0.1, 1.0e300, -3.0e9, 2147483647.9, -2147483648.9, kInf, -kInf, kNaN };

// Needed because == calls 0.0 and -0.0 equal and a NaN unequal to itself.
uint64_t bitsOf (double x)
{
    uint64_t b;
    std::memcpy (&b, &x, sizeof (b));
    return b;
}

// A set lane is all ones, which read as a double is a NaN, so it can only be recognised by its
// bits.
bool isMask (double lane)  { return bitsOf (lane) == ~uint64_t { 0 }; }
bool isClear (double lane) { return bitsOf (lane) == 0; }

// Each lane must be entirely ones or entirely zeros; a partly set lane fails either way. a and b
// only label the failure.
void expectMask (Double2 m, bool lane0, bool lane1, const char* what, double a, double b)
{
    SCOPED_TRACE (::testing::Message() << what << " of " << a << " and " << b);
    EXPECT_TRUE (lane0 ? isMask (m.first()) : isClear (m.first()));
    EXPECT_TRUE (lane1 ? isMask (m.second()) : isClear (m.second()));
}

int32_t truncatedLikeSse (double x)
{
    // The range is tested before the cast, since casting an out-of-range double is undefined in
    // C++. Both bounds are exclusive because truncation drops the fraction: -2147483648.9 passes
    // and gives -2147483648. NaN fails both compares and gives the minimum.
    return (x > -2147483649.0 && x < 2147483648.0) ? (int32_t) x : std::numeric_limits<int32_t>::min();
}

TEST (Double2, LanesFollowSseRulesForEveryPairOfEdgeValues)
{
    for (double a : kValues)
        for (double b : kValues)
        {
            SCOPED_TRACE (::testing::Message() << a << ", " << b);
            // y holds the same values swapped, so the first lane computes a with b and the second
            // b with a.
            const Double2 x = Double2::lanes (a, b), y = Double2::lanes (b, a);

            EXPECT_EQ (bitsOf ((x + y).first()), bitsOf (a + b));
            EXPECT_EQ (bitsOf ((x - y).second()), bitsOf (b - a));
            EXPECT_EQ (bitsOf ((x * y).first()), bitsOf (a * b));
            EXPECT_EQ (bitsOf ((x / y).second()), bitsOf (b / a));
            // SSE hands back the second operand when the lanes are unordered or equal (signed zeros).
            EXPECT_EQ (bitsOf (min (x, y).first()), bitsOf (a < b ? a : b));
            // With a NaN on either side the compare is false and b comes back: (NaN, 1.5) gives
            // 1.5, (1.5, NaN) gives NaN.
            EXPECT_EQ (bitsOf (max (x, y).first()), bitsOf (a > b ? a : b));

            expectMask (lessThan (x, y), a < b, b < a, "lessThan", a, b);
            expectMask (greaterThan (x, y), a > b, b > a, "greaterThan", a, b);
            expectMask (lessOrEqual (x, y), a <= b, b <= a, "lessOrEqual", a, b);
            expectMask (greaterOrEqual (x, y), a >= b, b >= a, "greaterOrEqual", a, b);
            // The negated opposite compare is also true for NaN: 1.5 and NaN set both lanes here,
            // where lessThan clears both.
            expectMask (lessOrUnordered (x, y), ! (a >= b), ! (b >= a), "lessOrUnordered", a, b);
            expectMask (greaterOrUnordered (x, y), ! (a <= b), ! (b <= a), "greaterOrUnordered", a, b);

            const Double2 picked = select (lessThan (x, y), x, y);
            EXPECT_EQ (bitsOf (picked.first()), bitsOf (a < b ? a : b));
            // Lane 0 gives bit 0 and lane 1 gives bit 1; -0.0 counts as negative, so (-0.0, -2.5)
            // gives 3.
            EXPECT_EQ (signBits (x), (std::signbit (a) ? 1 : 0) | (std::signbit (b) ? 2 : 0));

            const Float4 narrowed = x.narrow();
            EXPECT_EQ (std::isnan (narrowed.lane<0>()), std::isnan (a));
            if (! std::isnan (a))
                EXPECT_EQ (narrowed.lane<0>(), (float) a);
            EXPECT_EQ (narrowed.lane<2>(), 0.0f);

            const Int4 whole = x.truncateToInts();
            EXPECT_EQ (whole.lane<0>(), truncatedLikeSse (a));
            EXPECT_EQ (whole.lane<1>(), truncatedLikeSse (b));
            EXPECT_EQ (whole.lane<2>(), 0);
        }
}

TEST (Double2, MovesConversionsAndBitOperationsKeepEveryLaneInPlace)
{
    const Double2 a = Double2::lanes (1.25, -7.5), b = Double2::lanes (3.0, 0.1);
    EXPECT_EQ (a.swapped().first(), -7.5);
    EXPECT_EQ (Double2::firstLanes (a, b).second(), 3.0);
    EXPECT_EQ (Double2::secondLanes (a, b).first(), -7.5);

    double stored[3] = { 9.0, 9.0, 9.0 };
    // Each store may write one double only. A two-lane write here would run past the array, and
    // one from storeFirst would replace the 9.0 in the middle.
    b.storeSecond (stored + 2);
    a.storeFirst (stored);
    EXPECT_EQ (stored[0], 1.25);
    EXPECT_EQ (stored[1], 9.0);
    EXPECT_EQ (stored[2], 0.1);

    const float pair[2] = { 0.3f, -2.0f };
    EXPECT_EQ (Double2::widenPair (pair).first(), (double) 0.3f);
    EXPECT_EQ (Double2::widenLow (Float4::lanes (0.3f, -2.0f, 5.0f, 6.0f)).second(), -2.0);
    EXPECT_EQ (Double2::fromLowInts (Int4::lanes (-3, 70000, 1, 2)).second(), 70000.0);

    const Float4 both = velun::narrowPairs (a, b);
    EXPECT_EQ (both.lane<1>(), -7.5f);
    EXPECT_EQ (both.lane<3>(), (float) 0.1);

    // -0.0 has only its sign bit set, so bitXor flips the sign and bitAndNot, which inverts its
    // first operand, clears it.
    const Double2 signMask = Double2::broadcast (-0.0);
    EXPECT_EQ (bitXor (a, signMask).second(), 7.5);
    EXPECT_EQ (bitAndNot (signMask, a).second(), 7.5);
    EXPECT_EQ (bitOr (Double2::zero(), a).first(), 1.25);
    EXPECT_TRUE (isMask (Double2::allBits().second()));
    EXPECT_EQ (bitAnd (Double2::allBits(), b).second(), 0.1);
}

TEST (Float4AndInt4, ShufflesAndSingleLaneMovesMatchTheirSsePatterns)
{
    const Float4 a = Float4::lanes (0.0f, 1.0f, 2.0f, 3.0f), b = Float4::lanes (10.0f, 11.0f, 12.0f, 13.0f);
    const auto lanesOf = [] (Float4 f) { float out[4]; f.store (out); return std::vector<float> (out, out + 4); };
    EXPECT_EQ (lanesOf (Float4::interleaveLow (a, b)), (std::vector<float> { 0, 10, 1, 11 }));
    EXPECT_EQ (lanesOf (Float4::interleaveHigh (a, b)), (std::vector<float> { 2, 12, 3, 13 }));
    EXPECT_EQ (lanesOf (Float4::lowHalves (a, b)), (std::vector<float> { 0, 1, 10, 11 }));
    EXPECT_EQ (lanesOf (Float4::highHalves (a, b)), (std::vector<float> { 2, 3, 12, 13 }));
    // The first two indices pick from a, the last two from b: a[3], a[0], b[1], b[2].
    EXPECT_EQ (lanesOf (Float4::shuffle<3, 0, 1, 2> (a, b)), (std::vector<float> { 3, 0, 11, 12 }));
    EXPECT_EQ (lanesOf (Float4::single (4.5f)), (std::vector<float> { 4.5f, 0, 0, 0 }));
    const float one[1] = { -1.5f };
    EXPECT_EQ (lanesOf (Float4::loadFirst (one)), (std::vector<float> { -1.5f, 0, 0, 0 }));

    Float4 r0 = a, r1 = b, r2 = Float4::lanes (20, 21, 22, 23), r3 = Float4::lanes (30, 31, 32, 33);
    // Works in place on its four arguments. The tens digit names the source row and the units
    // digit the column, so r1 ends as column 1: 1, 11, 21, 31.
    velun::transpose4 (r0, r1, r2, r3);
    EXPECT_EQ (lanesOf (r0), (std::vector<float> { 0, 10, 20, 30 }));
    EXPECT_EQ (lanesOf (r1), (std::vector<float> { 1, 11, 21, 31 }));
    EXPECT_EQ (lanesOf (r2), (std::vector<float> { 2, 12, 22, 32 }));
    EXPECT_EQ (lanesOf (r3), (std::vector<float> { 3, 13, 23, 33 }));

    const Int4 i = Int4::lanes (5, -1, 7, 9), j = Int4::lanes (5, 2, 7, 0);
    int32_t out[4];
    Int4::lowHalves (i, j).store (out);
    EXPECT_EQ (std::vector<int32_t> (out, out + 4), (std::vector<int32_t> { 5, -1, 5, 2 }));
    Int4::shuffle<1, 1, 3, 0> (i).store (out);
    EXPECT_EQ (std::vector<int32_t> (out, out + 4), (std::vector<int32_t> { -1, -1, 9, 5 }));
    // Lanes 0 and 2 match (5 and 7), setting bits 0 and 2.
    EXPECT_EQ (signBits (equalLanes (i, j)), 0b0101);
    EXPECT_EQ (signBits (i), 0b0010);
    // Clears the matching lanes and keeps -1 and 9; the last check below loads this same array
    // again.
    bitAndNot (equalLanes (i, j), i).store (out);
    EXPECT_EQ (std::vector<int32_t> (out, out + 4), (std::vector<int32_t> { 0, -1, 0, 9 }));
    // The 42 sits just after the pair and shows a store that writes more than two lanes.
    int32_t pair[3] = { 0, 0, 42 };
    i.storePair (pair);
    EXPECT_EQ (pair[1], -1);
    EXPECT_EQ (pair[2], 42);
    EXPECT_EQ (Int4::load (out).lane<3>(), 9);
}
} // namespace
