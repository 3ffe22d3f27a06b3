// Noir's stretch path runs both channels side by side. It must give what the sample path gives,
// bit for bit: with the amount moving within a stretch and dipping below the run threshold
// (where the filters rest), with odd stretches and single samples, with inputs driven far past
// the clipper's knee, and with infinite and not-a-number inputs (the rack resets an effect whose
// output went non-finite, so such values must come out as the sample path lets them out).
#include "engine/fx/Noir.h"
#include "FxTestSignals.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace velun
{
namespace
{
struct NoirRunCase
{
    const char* name;
    std::vector<int> stretches; // stretch lengths, used in turn
    bool nonFinite;             // infinities, then a NaN near the end
};

std::ostream& operator<< (std::ostream& os, const NoirRunCase& c) { return os << c.name; }

bool sameValue (float a, float b)
{
    if (std::isnan (a) || std::isnan (b))
        return std::isnan (a) && std::isnan (b);
    return std::memcmp (&a, &b, sizeof (float)) == 0; // tells -0 from +0
}

class NoirRun : public ::testing::TestWithParam<NoirRunCase> {};

TEST_P (NoirRun, MatchesTheSamplePathBitForBit)
{
    juce::ScopedNoDenormals noDenormals;
    const auto& c = GetParam();
    constexpr double rate = 48000.0;
    constexpr int total = 6000;

    FxBlockContext ctx;
    ctx.setTempo (rate, 120.0);
    Noir perSample, stretch;
    for (auto* noir : { &perSample, &stretch })
    {
        noir->prepare (rate);
        noir->beginBlock (ctx, 0.8f, 0.3f);
    }

    // Loud enough that the drive pushes past the clipper's +-3 knee.
    auto left = fxtest::noise (total, 2.5f, 5u);
    auto right = fxtest::noise (total, 2.5f, 23u);
    std::vector<float> amount ((size_t) total);
    for (int i = 0; i < total; ++i)
    {
        // Swings within a stretch and rests at 0 for a while each cycle.
        amount[(size_t) i] = std::max (0.0f, 0.9f * (float) std::sin (i * 0.037));
    }
    if (c.nonFinite)
    {
        const float inf = std::numeric_limits<float>::infinity();
        left[1000] = inf;
        right[1000] = -inf;
        left[2001] = -inf;
        right[3003] = inf;
        right[total - 40] = std::numeric_limits<float>::quiet_NaN();
    }

    auto amounts = std::make_unique<FxRun::AmountRuns>();
    auto yL = left, yR = right;
    int mismatches = 0, firstMismatch = -1;
    fxtest::forEachStretch (total, c.stretches, -1, [&] (size_t, int start, int n, bool)
    {
        auto& run = (*amounts)[(size_t) EffectType::Noir];
        bool expectRan = false;
        for (int k = 0; k < n; ++k)
        {
            run[(size_t) k] = amount[(size_t) (start + k)];
            expectRan = expectRan || run[(size_t) k] > FxRun::runAmount;
        }
        FxRun fx;
        fx.left = yL.data() + start;
        fx.right = yR.data() + start;
        fx.start = start;
        fx.n = n;
        fx.amounts = amounts.get();
        fx.context = &ctx;
        EXPECT_EQ (stretch.processRun (fx), expectRan) << "stretch at " << start;

        for (int k = 0; k < n; ++k)
        {
            const size_t i = (size_t) (start + k);
            float l = left[i], r = right[i];
            if (amount[i] > FxRun::runAmount)
                perSample.processSample (l, r, amount[i]);
            if (! sameValue (yL[i], l) || ! sameValue (yR[i], r))
            {
                if (mismatches++ == 0)
                    firstMismatch = (int) i;
            }
        }
    });
    EXPECT_EQ (mismatches, 0) << "first at sample " << firstMismatch;
    if (c.nonFinite)
        EXPECT_TRUE (std::isnan (yR.back())); // the NaN stays in the filters
}

INSTANTIATE_TEST_SUITE_P (
    Cases, NoirRun,
    ::testing::Values (NoirRunCase { "rack stretches", { 64 }, false },
                       NoirRunCase { "odd stretches", { 37, 1, 64, 63, 2 }, false },
                       NoirRunCase { "one sample at a time", { 1 }, false },
                       NoirRunCase { "infinite and not-a-number inputs", { 64, 17 }, true }),
    [] (const ::testing::TestParamInfo<NoirRunCase>& info) { return "case" + std::to_string (info.index); });
} // namespace
} // namespace velun
