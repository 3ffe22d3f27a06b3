// One NaN or infinity in the rack's input must not silence or poison a track for the rest of the
// session: the rack finds it once per stretch and resets whatever it reached.
#include "engine/fx/ModularFXRack.h"
#include "EffectTestRig.h"
#include "RackTestBlock.h"
#include "support/AllocationCounter.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace velun
{
namespace
{
constexpr double rate = 48000.0;
constexpr int hostBlock = 512;
constexpr int totalSamples = 96000;   // two seconds
constexpr int badAt = 24100;          // inside a block, inside a stretch
constexpr int compareFrom = 72000;    // the last half second

/** Renders noise and a tone through a rack with one effect at 0.8; `bad` (when finite: none)
    replaces the left input sample at badAt. Counts allocations in the block that holds it. */
struct Render
{
    std::vector<float> left, right;
    ModularFXRack rack;
    std::int64_t allocationsInBadBlock = 0;

    Render (int effect, float bad)
    {
        juce::ScopedNoDenormals noDenormals;
        rack.prepare (rate, hostBlock);
        left = fxtest::noise (totalSamples, 0.3f, 41);
        right = fxtest::noise (totalSamples, 0.3f, 42);
        for (int i = 0; i < totalSamples; ++i)
        {
            const float tone = 0.2f * (float) std::sin (2.0 * 3.14159265358979323846 * 330.0 * i / rate);
            left[(size_t) i] += tone;
            right[(size_t) i] += tone;
        }
        if (! std::isfinite (bad))
            left[(size_t) badAt] = bad;

        const FxSlotParam slot { static_cast<EffectType> (effect), 0.8f };
        for (int start = 0; start < totalSamples; start += hostBlock)
        {
            const int n = std::min (hostBlock, totalSamples - start);
            const bool holdsBad = start <= badAt && badAt < start + n;
            testalloc::ScopedAllocationCounter allocations;
            rack.processStereo (left.data() + start, right.data() + start,
                                fxtest::rackBlock (n, 120.0f, 1.0 + start * 2.0 / rate), { true, &slot, 1, 9, false });
            if (holdsBad)
                allocationsInBadBlock = allocations.count();
        }
    }
};

TEST (RackNonFinite, EveryEffectRecoversFromANaNOrInfinityInItsInput)
{
    const float badValues[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity() };
    for (int e = 0; e < numEffectTypes; ++e)
    {
        SCOPED_TRACE (getAllEffectsMetadata()[(size_t) e].name);
        const Render clean (e, 0.0f);
        const double cleanLevel = fxtest::rms (clean.left, compareFrom, totalSamples);
        ASSERT_GT (cleanLevel, 0.01);

        for (const float bad : badValues)
        {
            SCOPED_TRACE (bad);
            const Render hit (e, bad);
            // Nothing non-finite leaves the rack, not even in the stretch that held the value.
            int firstBad = -1;
            for (int i = 0; i < totalSamples && firstBad < 0; ++i)
                if (! std::isfinite (hit.left[(size_t) i]) || ! std::isfinite (hit.right[(size_t) i]))
                    firstBad = i;
            EXPECT_EQ (firstBad, -1);

            // Sounding again, at about the level of an untouched render (a dead reverb or a
            // filter stuck at a rail would leave a fraction of it).
            const double level = fxtest::rms (hit.left, compareFrom, totalSamples);
            EXPECT_GT (level, 0.6 * cleanLevel);
            EXPECT_LT (level, 1.6 * cleanLevel);

            // The tail measure works again.
            EXPECT_TRUE (std::isfinite (hit.rack.tailEnergy));
            int nonFiniteSignals = 0;
            for (int s = 0; s < FxTailMeter::numSignals; ++s)
                nonFiniteSignals += std::isfinite (hit.rack.tailMeter.blockedValue (s)) ? 0 : 1;
            EXPECT_EQ (nonFiniteSignals, 0);
            EXPECT_EQ (hit.allocationsInBadBlock, 0);
        }
    }
}

TEST (RackNonFinite, TheSharedReverbKeepsRingingAfterANaN)
{
    // Blossom alone: the reverb's lines must carry sound again, not sit pinned at a rail.
    const int blossom = static_cast<int> (EffectType::Blossom);
    const Render hit (blossom, std::numeric_limits<float>::quiet_NaN());
    float lowest = 0.0f, highest = 0.0f;
    for (const float w : hit.rack.reverb.written)
    {
        ASSERT_TRUE (std::isfinite (w));
        lowest = std::min (lowest, w);
        highest = std::max (highest, w);
    }
    EXPECT_GT (highest - lowest, 1.0e-3f);
    EXPECT_GT (lowest, -0.99f);
}
} // namespace
} // namespace velun
