// The Halo Shimmer / Sub Abyss stage plans Halo Shimmer's phases, delays and windows for a whole
// stretch when it runs on every sample of it, and reads all of the stretch's taps before the pair
// takes the stretch while they lie behind it (sample by sample where a tap reaches into it). The
// stage must give, bit for bit, what the sample path gives (rotors started per stretch,
// processSample on each sample): with odd stretches and single samples, the pair wrapping inside
// a stretch, the pair not yet full after a clear, the amounts moving within a stretch and dipping
// to off, and Sub Abyss on, off or partly on. Where Sub Abyss runs on a whole stretch the pair takes
// the stretch's inputs in one go and Sub Abyss reads them after: the same again, also with Halo
// Shimmer off, Sub Abyss gliding up from off as after a rewind, and a pair so short that its taps
// come near the line length every few hundred samples (where a later write of the stretch would
// replace a slot they read).
#include "engine/fx/HaloSubStage.h"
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
struct HaloStageCase
{
    const char* name;
    int pairLength;
    std::vector<int> stretches; // stretch lengths, used in turn
    int subMode;                // 0 off, 1 on, 2 on and off in turns, 3 on in part of each stretch,
                                // 4 gliding up from 0 by 0.0018 per sample, again every 600 samples
    int clearAt;                // sample index where the pair is cleared and both effects reset (-1: none)
    bool haloDips;              // Halo Shimmer's amount dips below the run threshold now and then
    bool haloOff = false;       // Halo Shimmer's amount 0 throughout
};

std::ostream& operator<< (std::ostream& os, const HaloStageCase& c) { return os << c.name; }

/** The stage as it ran sample by sample: the reference the planned stretch must equal. */
struct SamplePathStage
{
    StereoDelayPair pair;
    HaloShimmer halo;
    SubAbyss sub;

    void run (float* xL, float* xR, const float* aHalo, const float* aSub, float* wet, int stride, int n)
    {
        const auto on = [] (float v) { return v > FxRun::runAmount; };
        const bool haloEverywhere = std::all_of (aHalo, aHalo + n, on);
        if (haloEverywhere)
            halo.startRotors (pair);
        if (std::all_of (aSub, aSub + n, on))
            sub.startRotor (pair);
        for (int k = 0; k < n; ++k)
        {
            float* w = wet + k * stride;
            w[0] = w[1] = 0.0f;
            if (on (aHalo[k]) || on (aSub[k]))
            {
                pair.write (xL[k], xR[k]);
                if (on (aHalo[k]))
                    halo.processSample (pair, xL[k], xR[k], aHalo[k], w[0], w[1]);
                if (on (aSub[k]))
                    sub.processSample (pair, xL[k], xR[k], aSub[k]);
                pair.advance();
            }
        }
        halo.stopRotors();
        sub.stopRotor();
    }
};

class HaloSubStageRun : public ::testing::TestWithParam<HaloStageCase> {};

TEST_P (HaloSubStageRun, PlannedStretchesMatchTheSamplePath)
{
    juce::ScopedNoDenormals noDenormals;
    const auto& c = GetParam();
    constexpr double rate = 48000.0;

    SamplePathStage reference;
    StereoDelayPair pair;
    HaloShimmer halo;
    SubAbyss sub;
    for (auto* p : { &reference.pair, &pair })
        p->allocate (c.pairLength);
    for (auto* s : { &reference.sub, &sub })
        s->prepare (rate);
    reference.halo.reset();
    halo.reset();
    HaloSubStage stage { pair, halo, sub };

    // Long enough for the pair to fill and wrap several times.
    const int total = 3 * c.pairLength + 2000;
    const auto left = fxtest::noise (total, 0.7f, 5u);
    const auto right = fxtest::noise (total, 0.7f, 23u);
    auto outLeft = left, outRight = right;
    auto refLeft = left, refRight = right;

    constexpr int stride = 5; // the wet pair inside a wider row, as in the rack
    std::vector<float> wet ((size_t) (stride * FxRun::maxLength), -99.0f);
    std::vector<float> refWet = wet;
    FxRun::AmountRuns amounts {};

    int mismatches = 0;
    fxtest::forEachStretch (total, c.stretches, c.clearAt, [&] (size_t s, int start, int n, bool clearHere)
    {
        if (clearHere)
        {
            for (auto* p : { &reference.pair, &pair })
                p->clear();
            reference.halo.reset();
            halo.reset();
            reference.sub.reset();
            sub.reset();
        }
        FxBlockContext ctx;
        ctx.sampleRate = rate;
        ctx.numSamples = n;
        ctx.key = (int) (s % 12);
        reference.halo.beginBlock (ctx, 0.8f, 0.8f);
        halo.beginBlock (ctx, 0.8f, 0.8f);

        auto& aHalo = amounts[(size_t) EffectType::HaloShimmer];
        auto& aSub = amounts[(size_t) EffectType::SubAbyss];
        for (int k = 0; k < n; ++k)
        {
            const int i = start + k;
            aHalo[(size_t) k] = 0.55f + 0.45f * (float) std::sin (i * 0.0031);
            if (c.haloDips && (i / 97) % 5 == 0)
                aHalo[(size_t) k] = (i % 3 == 0) ? 0.0f : 0.0004f;
            if (c.haloOff)
                aHalo[(size_t) k] = 0.0f;
            const bool subOn = c.subMode == 1 || c.subMode == 4 || (c.subMode == 2 && s % 2 == 0) || (c.subMode == 3 && k % 7 < 4);
            aSub[(size_t) k] = subOn ? 0.6f + 0.3f * (float) std::cos (i * 0.002) : 0.0f;
            if (c.subMode == 4)
                aSub[(size_t) k] = std::min (aSub[(size_t) k], 0.0018f * (float) (i % 600));
        }

        reference.run (refLeft.data() + start, refRight.data() + start, aHalo.data(), aSub.data(), refWet.data(), stride, n);

        FxRun run;
        run.left = outLeft.data() + start;
        run.right = outRight.data() + start;
        run.start = 0;
        run.n = n;
        run.amounts = &amounts;
        run.wet = wet.data();
        run.wetStride = stride;
        stage.processRun (run);

        for (int k = 0; k < n; ++k)
        {
            const size_t i = (size_t) (start + k), w = (size_t) (k * stride);
            if (outLeft[i] != refLeft[i] || outRight[i] != refRight[i] || wet[w] != refWet[w] || wet[w + 1] != refWet[w + 1])
                ++mismatches;
        }
    });

    EXPECT_EQ (mismatches, 0);
    EXPECT_EQ (pair.getWritePos(), reference.pair.getWritePos());
    EXPECT_EQ (pair.isFull(), reference.pair.isFull());
}

INSTANTIATE_TEST_SUITE_P (
    Cases, HaloSubStageRun,
    ::testing::Values (HaloStageCase { "rack stretches, Sub Abyss on", 8640, { 64 }, 1, -1, false },
                       HaloStageCase { "odd and single samples, Sub Abyss in turns", 8640, { 37, 1, 63, 2, 64, 5 }, 2, -1, false },
                       HaloStageCase { "short pair wrapping inside stretches, Sub Abyss off", 1024, { 61, 64, 3 }, 0, -1, false },
                       HaloStageCase { "clear inside a stretch, Sub Abyss in part", 1024, { 64, 29 }, 3, 2500, false },
                       HaloStageCase { "Halo Shimmer dipping off", 2000, { 64, 17, 1 }, 3, 3001, true },
                       HaloStageCase { "Sub Abyss gliding up from off, odd and single samples", 8640, { 37, 1, 63, 2, 64, 5 }, 4, 5000, false },
                       HaloStageCase { "clear inside a stretch, Sub Abyss on", 1024, { 64, 29 }, 1, 2500, false },
                       HaloStageCase { "Halo Shimmer dipping off, Sub Abyss on", 2000, { 64, 17, 1 }, 1, 3001, true },
                       HaloStageCase { "Sub Abyss alone, short pair wrapping inside stretches", 1024, { 61, 64, 3, 1 }, 1, -1, false, true },
                       HaloStageCase { "Sub Abyss alone gliding, clear inside a stretch", 1024, { 64, 29 }, 4, 2500, false, true },
                       HaloStageCase { "taps near the line length", 160, { 64, 63, 1 }, 1, -1, false },
                       HaloStageCase { "taps near the line length, Sub Abyss alone gliding", 160, { 64, 7, 33 }, 4, 900, false, true },
                       HaloStageCase { "taps near the line length, Sub Abyss alone, stretches of many lengths", 160, { 64, 37, 5, 50, 63, 1, 19 }, 1, -1, false, true }),
    [] (const ::testing::TestParamInfo<HaloStageCase>& info) { return "case" + std::to_string (info.index); });
} // namespace
} // namespace velun
