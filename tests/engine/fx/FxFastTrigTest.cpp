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

#if defined(__SSE2__)
bool sameBits (double a, double b) { return std::memcmp (&a, &b, sizeof (double)) == 0; }

// The paired sine must be each lane's sin2Pi to the last bit across its whole range, at the fold
// edges, and must refuse (for the caller's sin2Pi) anything its one-step fold does not cover.
TEST (FxFastTrig, SinPairIsSin2PiLaneByLane)
{
    std::vector<double> phases { -0.5, -0.25, -0.2500000001, -0.0, 0.0, 0.25, 0.2500000001, 0.5, 0.4999999999,
                                 0.75, 0.7500000001, 1.0, 1.25, 1.4999999999 };
    for (double p = -0.5; p < 1.5; p += 0.000917)
        phases.push_back (p);
    for (size_t i = 0; i < phases.size(); ++i)
    {
        const double a = phases[i], b = phases[phases.size() - 1 - i];
        __m128d sines = _mm_setzero_pd();
        ASSERT_TRUE (sin2PiPair (_mm_setr_pd (a, b), sines)) << a << " " << b;
        double out[2];
        _mm_storeu_pd (out, sines);
        ASSERT_TRUE (sameBits (out[0], sin2Pi (a))) << a;
        ASSERT_TRUE (sameBits (out[1], sin2Pi (b))) << b;
    }
    for (const double outside : { 1.5, -0.5000000001, 7.3, -3.0, std::nan ("") })
    {
        __m128d sines = _mm_set1_pd (42.0);
        EXPECT_FALSE (sin2PiPair (_mm_setr_pd (0.1, outside), sines)) << outside;
        EXPECT_FALSE (sin2PiPair (_mm_setr_pd (outside, 0.1), sines)) << outside;
        EXPECT_EQ (_mm_cvtsd_f64 (sines), 42.0);
    }
}

// Two oscillators rotated side by side must give each one's advanceSinCosRun sines and end
// phase bit for bit: one sample, odd lengths, a phase wrapping inside the run, one starting above 1.
TEST (FxFastTrig, SinRunPairIsTwoSinCosRuns)
{
    struct Case { double phaseA, stepA, phaseB, stepB; int n; };
    for (const Case c : { Case { 0.0, 0.52 / 48000.0, 1.3, 1.18 / 48000.0, 64 },
                          Case { 0.9999, 5.1 / 48000.0, 0.4, 0.37 / 48000.0, 37 },
                          Case { 0.25, 0.3, 0.999, 0.01, 1 }, Case { 0.6, 0.013, 0.97, 0.021, 63 } })
    {
        SCOPED_TRACE (c.n);
        double phaseA = c.phaseA, phaseB = c.phaseB, pairA = c.phaseA, pairB = c.phaseB;
        double sA[64], sB[64], co[64], gotA[64], gotB[64];
        advanceSinCosRun (phaseA, c.stepA, c.n, sA, co);
        advanceSinCosRun (phaseB, c.stepB, c.n, sB, co);
        advanceSinRunPair (pairA, c.stepA, pairB, c.stepB, c.n, gotA, gotB);
        for (int k = 0; k < c.n; ++k)
        {
            ASSERT_TRUE (sameBits (gotA[k], sA[k])) << k;
            ASSERT_TRUE (sameBits (gotB[k], sB[k])) << k;
        }
        EXPECT_TRUE (sameBits (pairA, phaseA));
        EXPECT_TRUE (sameBits (pairB, phaseB));
    }
}
#endif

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
