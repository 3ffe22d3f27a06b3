// Ensemble and Leslie Orbit take a stretch with a held amount whole once their lines are full:
// every read position first, then the line writes, then the reads four samples at a time. They
// must give what the sample path gives: from a silent start (the lines fill inside a stretch),
// across a reset, with odd stretches and single samples, where the amount changes within or
// between stretches or dips below the running threshold, and at rates where the lines are short.
// Over a stretch with a held amount the sweep's sines come from a rotor, within about 1e-11 of
// the sample path's: a few float steps apart at most. One sample at a time, nothing rotates: bit
// for bit. Both effects also take a stretch whose amount moves (as it glides for a while after a
// rewind or any change) whole, its phases stepped sample by sample: bit for bit on such stretches.
#include "engine/fx/Ensemble.h"
#include "engine/fx/LeslieOrbit.h"
#include "FxTestSignals.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace velun
{
namespace
{
enum class AmountShape
{
    held,           // one amount throughout
    steps,          // held within each stretch, another one in the next
    glides,         // moves on every sample
    gaps,           // held, with whole stretches and single samples below the running threshold
    risesAndFalls,  // glides up from 0 across the running threshold and back, from 0 again at the reset
    rises,          // glides up from 0 as the rack smooths it, from the start and again at the reset
    fallsAndRises,  // glides down through the running threshold towards 0, then up again
    tinySteps,      // one float step up on every third sample: held stretches only one sample long
    glidesWithGaps  // moves on every sample, with single samples and short runs at 0 between
};

struct MotionRunCase
{
    const char* name;
    double rate;
    std::vector<int> stretches; // stretch lengths, used in turn
    AmountShape shape;
    int silentStart;            // zeros before the signal starts
    int resetAt;                // sample index of a reset of both (-1: none)
};

std::ostream& operator<< (std::ostream& os, const MotionRunCase& c) { return os << c.name; }

/** The rack's smoothing (0.0018 of the way per sample) from start towards target. */
float smoothTowards (float& smoothed, float target)
{
    smoothed += (target - smoothed) * 0.0018f;
    return smoothed;
}

std::vector<float> amountsFor (const MotionRunCase& c, int total)
{
    std::vector<float> amount ((size_t) total, 0.83f);
    // Towards 0.25 the first sample of a rise stays at the running threshold and the next passes it.
    float smoothed = c.shape == AmountShape::fallsAndRises ? 0.9f : 0.0f;
    std::vector<int> stretchOf ((size_t) total);
    fxtest::forEachStretch (total, c.stretches, c.resetAt, [&] (size_t s, int start, int n, bool)
    {
        std::fill (stretchOf.begin() + start, stretchOf.begin() + start + n, (int) s);
    });
    for (int i = 0; i < total; ++i)
    {
        const int s = stretchOf[(size_t) i];
        switch (c.shape)
        {
            case AmountShape::held:   break;
            case AmountShape::steps:  amount[(size_t) i] = 0.2f + 0.8f * (float) ((s * 7) % 11) / 10.0f; break;
            case AmountShape::glides: amount[(size_t) i] = 0.55f + 0.45f * (float) std::sin (i * 0.0007); break;
            case AmountShape::gaps:   amount[(size_t) i] = (s % 5 == 3 || i % 701 == 0) ? 0.0f : 1.0f; break;
            case AmountShape::risesAndFalls:
            {
                // The rack's first step from 0 after a rewind, a triangle over 1000 samples: a few
                // samples at 0, one at 0.0004 (not running), then on up to 0.895 and back.
                const int t = ((i - c.resetAt) % 1000 + 1000) % 1000;
                amount[(size_t) i] = std::max (0.0f, 0.0018f * (float) std::min (t, 1000 - t) - 0.005f);
                break;
            }
            case AmountShape::rises:
                if (i == c.resetAt)
                    smoothed = 0.0f;
                amount[(size_t) i] = smoothTowards (smoothed, 0.25f);
                break;
            case AmountShape::fallsAndRises: amount[(size_t) i] = smoothTowards (smoothed, i < total / 2 ? 0.0f : 1.0f); break;
            case AmountShape::tinySteps: amount[(size_t) i] = i % 3 == 0 ? std::nextafter (0.6f, 1.0f) : 0.6f; break;
            case AmountShape::glidesWithGaps:
                amount[(size_t) i] = (i % 5 == 2 || i % 7 == 0) ? 0.0f : 0.55f + 0.45f * (float) std::sin (i * 0.0007);
                break;
        }
    }
    return amount;
}

template <typename Effect>
struct MotionEffect
{
    static constexpr EffectType type = EffectType::Ensemble;
};
template <>
struct MotionEffect<LeslieOrbit>
{
    static constexpr EffectType type = EffectType::LeslieOrbit;
};

/** The largest differences between Effect's stretch path and its sample path over case c: on
    stretches whose amount is held (and running), and on all others. */
struct Differences
{
    double held = 0.0, moving = 0.0;
};

template <typename Effect>
Differences worstDifferences (const MotionRunCase& c)
{
    juce::ScopedNoDenormals noDenormals;
    Effect perSample, stretch;
    perSample.prepare (c.rate);
    stretch.prepare (c.rate);

    // Several line lengths (75 ms at most), so that every read crosses the lines' ends.
    const int total = std::max (c.silentStart, c.resetAt) + (int) (0.3 * c.rate) + 1000;
    auto left = fxtest::noise (total, 0.6f, 5u);
    auto right = fxtest::noise (total, 0.6f, 29u);
    for (int i = 0; i < c.silentStart; ++i)
        left[(size_t) i] = right[(size_t) i] = 0.0f;
    const auto amount = amountsFor (c, total);

    auto yL = left, yR = right;
    auto amounts = std::make_unique<FxRun::AmountRuns>();
    Differences worst;
    fxtest::forEachStretch (total, c.stretches, c.resetAt, [&] (size_t, int start, int n, bool resetHere)
    {
        if (resetHere)
        {
            perSample.reset();
            stretch.reset();
        }
        auto& row = (*amounts)[(size_t) MotionEffect<Effect>::type];
        std::copy (amount.begin() + start, amount.begin() + start + n, row.begin());
        FxRun run;
        run.left = yL.data() + start;
        run.right = yR.data() + start;
        run.start = 0;
        run.n = n;
        run.amounts = amounts.get();
        stretch.processRun (run);

        const auto first = amount.begin() + start;
        const bool held = *first > FxRun::runAmount && std::all_of (first, first + n, [&] (float v) { return v == *first; });
        double& stretchWorst = held ? worst.held : worst.moving;
        for (int k = 0; k < n; ++k)
        {
            const size_t i = (size_t) (start + k);
            float l = left[i], r = right[i];
            if (amount[i] > FxRun::runAmount)
                perSample.processSample (l, r, amount[i]);
            stretchWorst = std::max ({ stretchWorst, (double) std::abs (yL[i] - l), (double) std::abs (yR[i] - r) });
        }
    });
    return worst;
}

class MotionRun : public ::testing::TestWithParam<MotionRunCase> {};

TEST_P (MotionRun, MatchesTheSamplePath)
{
    const auto& c = GetParam();
    const bool singleSamples = c.stretches == std::vector<int> { 1 };
    const double tolerance = singleSamples ? 0.0 : 3.0e-7; // five float steps at the signal's level
    const auto ensemble = worstDifferences<Ensemble> (c);
    EXPECT_LE (ensemble.held, tolerance) << "Ensemble";
    EXPECT_EQ (ensemble.moving, 0.0) << "Ensemble, where the amount moves";
    const auto leslie = worstDifferences<LeslieOrbit> (c);
    EXPECT_LE (leslie.held, tolerance) << "Leslie Orbit";
    EXPECT_EQ (leslie.moving, 0.0) << "Leslie Orbit, where the amount moves";
}

INSTANTIATE_TEST_SUITE_P (
    Cases, MotionRun,
    ::testing::Values (MotionRunCase { "rack stretches at 48 kHz", 48000.0, { 64 }, AmountShape::held, 0, -1 },
                       MotionRunCase { "odd stretches, silent start ending inside one", 48000.0, { 37, 1, 64, 63, 2, 5 }, AmountShape::held, 1001, -1 },
                       MotionRunCase { "one sample at a time", 44100.0, { 1 }, AmountShape::held, 5, 9001 },
                       MotionRunCase { "amount held per stretch, another in the next", 48000.0, { 64, 29 }, AmountShape::steps, 0, -1 },
                       MotionRunCase { "amount moving on every sample", 48000.0, { 64 }, AmountShape::glides, 0, -1 },
                       MotionRunCase { "amount dipping below the threshold", 44100.0, { 64, 3 }, AmountShape::gaps, 0, -1 },
                       MotionRunCase { "reset inside a stretch", 48000.0, { 64, 19 }, AmountShape::held, 300, 9001 },
                       MotionRunCase { "low rate: lines at their shortest", 4000.0, { 64, 61, 7 }, AmountShape::held, 3, 700 },
                       MotionRunCase { "high rate", 192000.0, { 64, 33 }, AmountShape::steps, 0, 40003 },
                       MotionRunCase { "amount rising from 0 and falling, reset inside a stretch", 48000.0, { 64 }, AmountShape::risesAndFalls, 0, 9001 },
                       MotionRunCase { "odd stretches while the amount rises and falls", 44100.0, { 37, 1, 63, 2, 5 }, AmountShape::risesAndFalls, 1001, 7003 },
                       MotionRunCase { "stretches of three while the amount rises and falls: a single running sample at either end", 48000.0, { 3 }, AmountShape::risesAndFalls, 5, 3001 },
                       MotionRunCase { "low rate while the amount rises and falls: lines wrap inside stretches", 4000.0, { 64, 61, 7 }, AmountShape::risesAndFalls, 3, 700 },
                       MotionRunCase { "rising from 0 at the start and after a reset", 48000.0, { 64, 37, 1, 5 }, AmountShape::rises, 0, 9001 },
                       MotionRunCase { "rising from 0 after a reset, lines shortest", 4000.0, { 64, 61, 7 }, AmountShape::rises, 3, 700 },
                       MotionRunCase { "falling through the threshold, rising again", 44100.0, { 64, 3 }, AmountShape::fallsAndRises, 0, -1 },
                       MotionRunCase { "one float step apart", 48000.0, { 64, 2, 1, 63 }, AmountShape::tinySteps, 0, -1 },
                       MotionRunCase { "gliding with short gaps", 96000.0, { 64, 13 }, AmountShape::glidesWithGaps, 200, 30011 }),
    [] (const ::testing::TestParamInfo<MotionRunCase>& info) { return "case" + std::to_string (info.index); });
} // namespace
} // namespace velun
