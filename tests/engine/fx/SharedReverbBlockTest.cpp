// The shared reverb's block path reads a whole run of taps before writing the run. It must give
// what the per-sample path gives, bit for bit: across runs, across blocks longer than a run and
// shorter than four samples, from a silent start (where the block path skips samples one by
// one), across a reset, and at rates where the lines and diffusers are short enough to limit
// the run.
#include "engine/fx/SharedReverb.h"
#include "FxTestSignals.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace velun
{
namespace
{
struct BlockCase
{
    const char* name;
    double rate;
    int blockSize;     // samples per processBlock call
    int silentStart;   // zeros before the signal starts
    int resetAt;       // sample index of a reset of both reverbs (-1: none)
    bool sendRamps;    // the send level moves every sample
};

std::ostream& operator<< (std::ostream& os, const BlockCase& c) { return os << c.name; }

class SharedReverbBlock : public ::testing::TestWithParam<BlockCase> {};

TEST_P (SharedReverbBlock, MatchesThePerSamplePath)
{
    juce::ScopedNoDenormals noDenormals;
    const auto& c = GetParam();
    // Long enough for every line to fill (the block path then skips the written-slot checks).
    const int total = (int) (0.6 * c.rate);

    auto left = fxtest::noise (total, 0.5f, 11u);
    auto right = fxtest::noise (total, 0.5f, 29u);
    for (int i = 0; i < std::min (c.silentStart, total); ++i)
        left[(size_t) i] = right[(size_t) i] = 0.0f;

    std::vector<float> send ((size_t) total);
    for (int i = 0; i < total; ++i)
        send[(size_t) i] = c.sendRamps ? 0.5f + 0.5f * (float) std::sin (i * 0.001) : 0.7f;

    SharedReverb perSample, block;
    perSample.prepare (c.rate);
    block.prepare (c.rate);

    constexpr int stride = SharedReverb::numLines + 3; // a wider row than the eight values
    std::vector<float> outL ((size_t) c.blockSize), outR ((size_t) c.blockSize);
    std::vector<float> written ((size_t) (c.blockSize * stride));

    double worst = 0.0;
    int start = 0;
    while (start < total)
    {
        int n = std::min (c.blockSize, total - start);
        if (c.resetAt > start && c.resetAt < start + n)
            n = c.resetAt - start;
        if (start == c.resetAt)
        {
            perSample.reset();
            block.reset();
        }

        block.processBlock (left.data() + start, right.data() + start, send.data() + start, outL.data(), outR.data(),
                            written.data(), stride, n);
        for (int k = 0; k < n; ++k)
        {
            float l = 0.0f, r = 0.0f;
            const int i = start + k;
            perSample.processSample (left[(size_t) i], right[(size_t) i], send[(size_t) i], l, r);
            worst = std::max ({ worst, (double) std::abs (outL[(size_t) k] - l), (double) std::abs (outR[(size_t) k] - r) });
            for (int j = 0; j < SharedReverb::numLines; ++j)
                worst = std::max (worst, (double) std::abs (written[(size_t) (k * stride + j)] - perSample.written[(size_t) j]));
        }
        start += n;
    }

    EXPECT_EQ (worst, 0.0) << c.name;
    for (int j = 0; j < SharedReverb::numLines; ++j)
        EXPECT_EQ (block.written[(size_t) j], perSample.written[(size_t) j]);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, SharedReverbBlock,
    ::testing::Values (BlockCase { "host block of 512 at 48 kHz", 48000.0, 512, 0, -1, true },
                       BlockCase { "odd blocks longer than a run", 48000.0, 203, 0, -1, false },
                       BlockCase { "one sample at a time", 48000.0, 1, 0, -1, true },
                       BlockCase { "blocks shorter than four samples", 44100.0, 3, 0, -1, true },
                       BlockCase { "silent start ending inside a run", 48000.0, 512, 1000, -1, true },
                       BlockCase { "reset in the middle of a block", 48000.0, 512, 300, 14000, true },
                       BlockCase { "low rate with short lines", 8001.0, 480, 17, 2500, true },
                       BlockCase { "low rate, blocks longer than the shortest line", 8001.0, 1024, 0, -1, true },
                       BlockCase { "high rate", 96000.0, 64, 0, 30011, false }),
    [] (const ::testing::TestParamInfo<BlockCase>& info) { return "case" + std::to_string (info.index); });
} // namespace
} // namespace velun
