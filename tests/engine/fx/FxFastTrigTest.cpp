#include "engine/fx/FxFastPow.h"
#include "engine/fx/FxFastTrig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace velun
{
namespace
{
TEST (FxFastTrig, MatchesLibmWellBelowFloatResolution)
{
    double worst = 0.0;
    for (double p = -3.0; p <= 3.0; p += 0.000731)
    {
        worst = std::max (worst, std::abs (sin2Pi (p) - std::sin (6.283185307179586476925 * p)));
        worst = std::max (worst, std::abs (cos2Pi (p) - std::cos (6.283185307179586476925 * p)));
    }
    EXPECT_LT (worst, 1e-10);
    EXPECT_EQ (sin2Pi (0.0), 0.0);
    EXPECT_NEAR (sin2Pi (0.25), 1.0, 1e-11);
    EXPECT_NEAR (cos2Pi (0.5), -1.0, 1e-11);
    EXPECT_NEAR (sin2Pi (1e6 + 0.25), 1.0, 1e-9);
}

// The effects' stretch paths take their oscillators' sines this way: every value must stay as
// close to the true sine as sin2Pi is, and the phase must end where n single steps put it.
TEST (FxFastTrig, SinCosRunFollowsTheSteppedPhase)
{
    struct Case { double phase, step; int n; };
    for (const Case c : { Case { 0.0, 0.23 / 48000.0, 64 }, Case { 0.999, 5.1 / 48000.0, 64 },
                          Case { 1.3, 1.18 / 44100.0, 37 }, Case { 0.6, 0.01, 64 }, Case { 0.25, 0.3, 1 } })
    {
        SCOPED_TRACE (c.phase);
        constexpr double twoPi = 6.283185307179586476925;
        double phase = c.phase, stepped = c.phase;
        double s[64], co[64];
        advanceSinCosRun (phase, c.step, c.n, s, co);
        for (int k = 0; k < c.n; ++k)
        {
            advancePhase (stepped, c.step);
            ASSERT_NEAR (s[k], std::sin (twoPi * stepped), 1e-11) << k;
            ASSERT_NEAR (co[k], std::cos (twoPi * stepped), 1e-11) << k;
        }
        EXPECT_EQ (phase, stepped);
    }
}

// The paired sine replaces sin2Pi where a block path must equal a per-sample path: every bit,
// at each fold's edges and outside the range it folds itself.
TEST (FxFastTrig, PairedSinesAreSin2PiBitForBit)
{
    // Bitwise, so that a zero of the wrong sign counts too.
    const auto sameBits = [] (double a, double b) { return std::memcmp (&a, &b, sizeof (double)) == 0; };
    std::vector<double> phases = { 0.0, -0.0, 0.25, -0.25, 0.5, -0.5, 0.75, 1.0, 1.25, 1.5, -0.6, 7.3, 1e6 + 0.3 };
    for (const double edge : { -0.5, -0.25, 0.25, 0.5, 0.75, 1.0, 1.25, 1.5 })
        for (const double p : { std::nextafter (edge, -10.0), std::nextafter (edge, 10.0) })
            phases.push_back (p);
    for (double p = -0.7; p < 1.7; p += 0.000617)
        phases.push_back (p);

    for (size_t i = 0; i + 1 < phases.size(); ++i)
    {
        double pair[2];
        sin2PiPair (velun::Double2::lanes (phases[i], phases[i + 1])).store (pair);
        ASSERT_TRUE (sameBits (pair[0], sin2Pi (phases[i]))) << phases[i];
        ASSERT_TRUE (sameBits (pair[1], sin2Pi (phases[i + 1]))) << phases[i + 1];
    }

    // The run form over the same phases, its length odd so the last one takes the scalar tail.
    if (phases.size() % 2 == 0)
        phases.push_back (0.3);
    std::vector<double> s (phases.size()), c (phases.size());
    sinCos2PiRun (phases.data(), (int) phases.size(), s.data(), c.data());
    std::vector<double> cosinesOnly (phases.size());
    cos2PiRun (phases.data(), (int) phases.size(), cosinesOnly.data());
    for (size_t i = 0; i < phases.size(); ++i)
    {
        ASSERT_TRUE (sameBits (s[i], sin2Pi (phases[i]))) << phases[i];
        ASSERT_TRUE (sameBits (c[i], cos2Pi (phases[i]))) << phases[i];
        ASSERT_TRUE (sameBits (cosinesOnly[i], cos2Pi (phases[i]))) << phases[i];
    }
}

// Two oscillators stepped side by side must give exactly what two single runs give: every sine,
// cosine and end phase, where the phases wrap (also from above 1) and for a single sample.
TEST (FxFastTrig, SinCosRunPairIsTwoSingleRuns)
{
    struct Case { double phaseA, stepA, phaseB, stepB; int n; };
    for (const Case c : { Case { 0.0, 4.45 / 48000.0, 0.25, 0.76 * 4.45 / 48000.0, 64 },
                          Case { 0.999, 0.004, 1.3, 0.02, 37 }, Case { 0.6, 0.3, 0.9, 0.15, 63 },
                          Case { 0.25, 0.1, 0.75, 0.2, 1 }, Case { 0.5, 0.5, 0.0, 0.25, 5 } }) // the last lands on 1 exactly
    {
        SCOPED_TRACE (testing::Message() << c.phaseA << ", " << c.phaseB << ", n " << c.n);
        double phaseA = c.phaseA, phaseB = c.phaseB, singleA = c.phaseA, singleB = c.phaseB;
        double sA[64], cA[64], sB[64], cB[64], s1[64], c1[64], s2[64], c2[64];
        advanceSinCosRunPair (phaseA, c.stepA, sA, cA, phaseB, c.stepB, sB, cB, c.n);
        advanceSinCosRun (singleA, c.stepA, c.n, s1, c1);
        advanceSinCosRun (singleB, c.stepB, c.n, s2, c2);
        for (int k = 0; k < c.n; ++k)
        {
            ASSERT_EQ (sA[k], s1[k]) << k;
            ASSERT_EQ (cA[k], c1[k]) << k;
            ASSERT_EQ (sB[k], s2[k]) << k;
            ASSERT_EQ (cB[k], c2[k]) << k;
        }
        EXPECT_EQ (phaseA, singleA);
        EXPECT_EQ (phaseB, singleB);
    }
}

// The gate and swell shapes: bases 0..1 (raised cosines) to the powers the effects use. The
// gains multiply the signal, so the error counts against 1; near 0 the result must be 0 or
// normal (no denormal gain), and 0 and 1 must come out exact.
TEST (FxFastPow, MatchesPowWithinAFloatStepForEveryGateShape)
{
    for (const float exponent : { 1.0f, 1.2f, 1.4f, 2.5f, 3.3f, 4.5f, 5.4f, 8.0f })
    {
        SCOPED_TRACE (exponent);
        std::vector<float> base;
        for (int i = 0; i <= 20000; ++i)
            base.push_back ((float) i / 20000.0f);
        for (float b = 1.0e-3f; b > 1.0e-30f; b *= 0.37f)
            base.push_back (b);
        std::vector<float> out (base.size());
        fxpow::powUnitRun (base.data(), exponent, out.data(), (int) base.size());

        double worst = 0.0;
        for (size_t i = 0; i < base.size(); ++i)
        {
            const double expected = std::pow ((double) base[i], (double) exponent);
            worst = std::max (worst, std::abs ((double) out[i] - expected));
            ASSERT_TRUE (out[i] == 0.0f || std::isnormal (out[i])) << base[i];
            ASSERT_EQ (out[i], fxpow::powUnit (base[i], exponent)) << "one value and a run must agree";
        }
        EXPECT_LT (worst, 1.5e-7); // about one float step at 1
        EXPECT_EQ (fxpow::powUnit (0.0f, exponent), 0.0f);
        EXPECT_EQ (fxpow::powUnit (1.0f, exponent), 1.0f);
    }
}
} // namespace
} // namespace velun
