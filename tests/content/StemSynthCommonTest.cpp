/*
 * Checks small synthesis kernels against independent references: libm, directly summed sines, and
 * phases, pan gains and generator outputs worked out by hand. The tolerances sit close to rounding
 * error, so a faster but coarser approximation would fail.
 */
#include <gtest/gtest.h>

#include "content/StemSynthCommon.h"

#include <cmath>

namespace
{
using namespace velun::stemsynth;

TEST (StemSynthKernels, FastSineAgreesWithLibmOverEveryQuadrantAndLongNotes)
{
    // Oscillator phases (0..1) and f·τ of notes up to a few thousand cycles.
    for (double cycles = 0.0; cycles < 4000.0; cycles += 0.0137)
    {
        const auto sc = sinCosOfCycles (cycles);
        const double radians = twoPi * cycles;
        // Grows with the argument: near 4000 cycles it is about 1e-11.
        const double tolerance = 1.0e-15 + 4.0e-16 * radians; // libm's own product 2π·cycles rounds too
        ASSERT_NEAR (sc.s, std::sin (radians), tolerance) << cycles;
        ASSERT_NEAR (sc.c, std::cos (radians), tolerance) << cycles;
    }

    // Starts below zero because negative angles must reduce correctly too.
    for (double radians = -60.0; radians < 60.0; radians += 0.00731)
    {
        const auto sc = sinCosOf (radians);
        ASSERT_NEAR (sc.s, std::sin (radians), 1.0e-14) << radians;
        ASSERT_NEAR (sc.c, std::cos (radians), 1.0e-14) << radians;
    }
}

TEST (StemSynthKernels, WeightedSinesMatchDirectHarmonics)
{
    const double weights[5] = { 1.0, 0.56, 0.38, 0.24, 0.14 };
    for (double phi = 0.0; phi < 7.0; phi += 0.01)
    {
        double direct = 0.0;
        for (int k = 1; k <= 5; ++k)
            direct += weights[k - 1] * std::sin (k * phi);
        ASSERT_NEAR (weightedSines (sinCosOf (phi), weights), direct, 1.0e-13) << phi;

        // The arrays are indexed by the harmonic number itself, so s[10] belongs to ten times the
        // angle.
        const Harmonics<10> h (sinCosOf (phi));
        ASSERT_NEAR (h.s[10], std::sin (10 * phi), 1.0e-13) << phi;
        ASSERT_NEAR (h.c[7], std::cos (7 * phi), 1.0e-13) << phi;
    }
}

TEST (StemSynthKernels, PhaseWrapsBySubtractingOneWhenItReachesOne)
{
    struct Case { double phase, hz, expected; };
    // The step is hz / 48000, so 4800 Hz adds 0.1: 0.95 becomes 1.05 and wraps to 0.05.
    const Case cases[] = {
        { 0.0, 4800.0, 0.1 },        // advanced before use
        { 0.95, 4800.0, 0.05 },      // passes 1
        { 0.9, 4800.0, 0.0 },        // reaches exactly 1
        { 0.5, 0.0, 0.5 },
    };
    for (const auto& c : cases)
    {
        double phase = c.phase;
        EXPECT_NEAR (advancePhase (phase, c.hz), c.expected, 1.0e-15);
        EXPECT_GE (phase, 0.0);
        EXPECT_LT (phase, 1.0);
    }
}

TEST (StemSynthKernels, PanLawIsEqualPowerWithMinusOneHardLeft)
{
    struct Case { float pan, left, right; };
    // The angle is (pan + 1) · π/4, so the squared gains add up to 1. A pan of 0.32 gives about
    // 0.509 left and 0.861 right.
    const Case cases[] = {
        { -1.0f, 1.0f, 0.0f }, { 0.0f, 0.70710678f, 0.70710678f }, { 1.0f, 0.0f, 1.0f },
        { -3.0f, 1.0f, 0.0f }, // clamped
        { 0.32f, std::cos (1.32f * 0.78539816f), std::sin (1.32f * 0.78539816f) },
    };
    for (const auto& c : cases)
    {
        const auto g = panGains (c.pan);
        EXPECT_NEAR (g.left, c.left, 1.0e-6f) << c.pan;
        EXPECT_NEAR (g.right, c.right, 1.0e-6f) << c.pan;
    }
}

TEST (StemSynthKernels, NoiseTakesTheTopTwentyFourBits)
{
    Lcg lcg (0u);
    const uint32_t first = lcg.next();
    // From seed 0 the product vanishes and the first output is the increment itself; the next one
    // wraps modulo 2^32.
    EXPECT_EQ (first, 1013904223u);
    EXPECT_EQ (lcg.next(), 1013904223u * 1664525u + 1013904223u);
    EXPECT_FLOAT_EQ (Lcg::whiteOf (0u), -1.0f);
    // Dropping the low 8 bits leaves 16777215, which scales to one step below 1, so white noise
    // never reaches +1.
    EXPECT_FLOAT_EQ (Lcg::whiteOf (0xFFFFFFFFu), 1.0f - 1.0f / 8388608.0f);
    EXPECT_DOUBLE_EQ (Lcg::uniformOf (0x80000000u), 0.5);
}

} // namespace
