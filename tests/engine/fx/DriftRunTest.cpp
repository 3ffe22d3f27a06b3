// Drift's stretch path reads all of a stretch's taps before writing it. It must give what the
// sample path gives: from a silent start, across a reset, with odd and over-long stretches, while
// the delays glide after tempo changes, where the delays are shorter than a stretch (it then
// falls back to the sample path), and while the taps cross from the part of the lines not written
// since a reset (which reads as silence, whatever the slots still hold) into the written part.
#include "engine/fx/Drift.h"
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
struct DriftRunCase
{
    const char* name;
    double rate;
    std::vector<int> stretches; // stretch lengths, used in turn; each is also a block
    std::vector<double> tempos; // one per block, used in turn
    int silentStart;            // zeros before the signal starts
    int resetAt;                // sample index of a reset of both (-1: none)
};

std::ostream& operator<< (std::ostream& os, const DriftRunCase& c) { return os << c.name; }

class DriftRun : public ::testing::TestWithParam<DriftRunCase> {};

TEST_P (DriftRun, MatchesTheSamplePath)
{
    juce::ScopedNoDenormals noDenormals;
    const auto& c = GetParam();

    Drift perSample, stretch;
    perSample.prepare (c.rate);
    stretch.prepare (c.rate);

    // Long enough for the lines to fill and the echoes to come round again.
    const int total = std::max (c.silentStart, c.resetAt) + 2 * perSample.getLineLength() + 1000;
    auto left = fxtest::noise (total, 0.6f, 3u);
    auto right = fxtest::noise (total, 0.6f, 17u);
    std::vector<float> amount ((size_t) total);
    for (int i = 0; i < total; ++i)
    {
        if (i < c.silentStart)
            left[(size_t) i] = right[(size_t) i] = 0.0f;
        // Dips to 0 now and then, where the input gain is 0.
        amount[(size_t) i] = 0.5f + 0.5f * (float) std::sin (i * 0.0007);
    }

    constexpr int stride = 7; // the wet pair inside a wider row, as in the rack
    std::vector<float> wet ((size_t) (stride * 1024), -99.0f);

    double worst = 0.0;
    fxtest::forEachStretch (total, c.stretches, c.resetAt, [&] (size_t s, int start, int n, bool resetHere)
    {
        if (resetHere)
        {
            perSample.reset();
            stretch.reset();
        }
        FxBlockContext ctx;
        ctx.setTempo (c.rate, c.tempos[s % c.tempos.size()]);
        ctx.numSamples = n;
        perSample.beginBlock (ctx);
        stretch.beginBlock (ctx);

        stretch.processRun (left.data() + start, right.data() + start, amount.data() + start, wet.data(), stride, n);
        for (int k = 0; k < n; ++k)
        {
            const size_t i = (size_t) (start + k);
            float l = 0.0f, r = 0.0f;
            perSample.processSample (left[i], right[i], amount[i], l, r);
            worst = std::max ({ worst, (double) std::abs (wet[(size_t) (k * stride)] - l),
                                (double) std::abs (wet[(size_t) (k * stride + 1)] - r) });
        }
    });

    EXPECT_LE (worst, 1.0e-6);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (stretch.getDelaySamples (ch), perSample.getDelaySamples (ch));
}

INSTANTIATE_TEST_SUITE_P (
    Cases, DriftRun,
    ::testing::Values (DriftRunCase { "rack stretches at 48 kHz", 48000.0, { 64 }, { 120.0 }, 0, -1 },
                       DriftRunCase { "silent start ending inside a stretch, tempo changes", 48000.0, { 64, 64, 64, 17 }, { 120.0, 300.0, 10.0, 97.0 }, 1001, -1 },
                       DriftRunCase { "odd and over-long stretches, reset inside one", 44100.0, { 37, 1, 200, 63, 2, 1024 }, { 133.0, 71.0 }, 5, 60001 },
                       DriftRunCase { "delays shorter than a stretch at first", 100.0, { 64, 31 }, { 60.0, 300.0 }, 0, 1500 },
                       DriftRunCase { "high rate", 96000.0, { 64 }, { 174.0, 90.0 }, 300, 100003 },
                       // Every sample meets the taps' edge of what was written since the reset.
                       DriftRunCase { "one sample at a time, reset while ringing", 44100.0, { 1 }, { 133.0 }, 0, 90001 }),
    [] (const ::testing::TestParamInfo<DriftRunCase>& info) { return "case" + std::to_string (info.index); });
} // namespace
} // namespace velun
