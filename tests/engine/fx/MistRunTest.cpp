// Mist's stretch path works on plain pointers once every line is full, splitting a stretch where a
// line wraps. It must give what the sample path gives: from a silent start, while the lines fill
// (inside a stretch), across a reset, with odd stretch lengths, and at rates where several lines
// wrap inside one stretch.
#include "engine/fx/Mist.h"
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
struct MistRunCase
{
    const char* name;
    double rate;
    std::vector<int> stretches; // stretch lengths, used in turn
    int silentStart;            // zeros before the signal starts
    int resetAt;                // sample index of a reset of both (-1: none), followed by zeros
};

std::ostream& operator<< (std::ostream& os, const MistRunCase& c) { return os << c.name; }

class MistRun : public ::testing::TestWithParam<MistRunCase> {};

TEST_P (MistRun, MatchesTheSamplePath)
{
    juce::ScopedNoDenormals noDenormals;
    const auto& c = GetParam();

    Mist perSample, stretch;
    perSample.prepare (c.rate);
    stretch.prepare (c.rate);
    int longest = 0;
    for (int i = 0; i < Mist::linesPerChannel; ++i)
        longest = std::max ({ longest, perSample.getLineLength (0, i), perSample.getLineLength (1, i) });

    // Long enough for every line to fill, and again after the reset.
    const int total = std::max (c.silentStart, c.resetAt) + 3 * longest + 1000;
    auto left = fxtest::noise (total, 0.6f, 7u);
    auto right = fxtest::noise (total, 0.6f, 41u);
    std::vector<float> amount ((size_t) total);
    for (int i = 0; i < total; ++i)
    {
        if (i < c.silentStart || (c.resetAt >= 0 && i >= c.resetAt && i < c.resetAt + 500))
            left[(size_t) i] = right[(size_t) i] = 0.0f;
        amount[(size_t) i] = 0.55f + 0.45f * (float) std::sin (i * 0.0007);
    }

    constexpr int stride = 5; // the wet pair inside a wider row, as in the rack
    std::vector<float> wet ((size_t) (stride * 512), -99.0f);
    auto yL = left, yR = right;

    double worst = 0.0;
    fxtest::forEachStretch (total, c.stretches, c.resetAt, [&] (size_t, int start, int n, bool resetHere)
    {
        if (resetHere)
        {
            perSample.reset();
            stretch.reset();
        }

        stretch.processRun (yL.data() + start, yR.data() + start, amount.data() + start, wet.data(), stride, n);
        for (int k = 0; k < n; ++k)
        {
            const size_t i = (size_t) (start + k);
            float l = left[i], r = right[i];
            perSample.processSample (l, r, amount[i]);
            worst = std::max ({ worst, (double) std::abs (yL[i] - l), (double) std::abs (yR[i] - r),
                                (double) std::abs (wet[(size_t) (k * stride)] - perSample.outputLeft()),
                                (double) std::abs (wet[(size_t) (k * stride + 1)] - perSample.outputRight()) });
        }
    });

    EXPECT_LE (worst, 1.0e-6);
    EXPECT_EQ (stretch.outputLeft(), perSample.outputLeft());
    EXPECT_EQ (stretch.outputRight(), perSample.outputRight());
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < Mist::linesPerChannel; ++i)
            EXPECT_EQ (stretch.getLineLength (ch, i), perSample.getLineLength (ch, i));
}

INSTANTIATE_TEST_SUITE_P (
    Cases, MistRun,
    ::testing::Values (MistRunCase { "rack stretches at 48 kHz", 48000.0, { 64 }, 0, -1 },
                       MistRunCase { "odd stretches, silent start ending inside one", 48000.0, { 37, 1, 64, 63, 2 }, 1001, -1 },
                       MistRunCase { "reset inside a stretch, then silence", 48000.0, { 64, 19 }, 300, 9001 },
                       MistRunCase { "one sample at a time", 44100.0, { 1 }, 5, -1 },
                       MistRunCase { "low rate: lines shorter than a stretch wrap inside it", 2000.0, { 64, 61, 7 }, 3, 700 },
                       MistRunCase { "high rate", 192000.0, { 64, 33 }, 0, 40003 }),
    [] (const ::testing::TestParamInfo<MistRunCase>& info) { return "case" + std::to_string (info.index); });
} // namespace
} // namespace velun
