/*
 * Checks three effects by what they do to the signal: one through the gain it applies, two through
 * the pitch of their wet output. Each test prepares an effect at the rig's sample rate, calls
 * beginBlock with a context, then feeds samples one at a time and reads the result from the passed
 * floats, the last gain or the wet members. Tests that measure a spectrum or a slow swing render
 * through renderBlocks, with a new context per block; the shorter ones begin a single block and
 * loop by hand. The pitch tests share PitchCase and run once per amount and input frequency.
 */
#include <gtest/gtest.h>

#include "engine/fx/Crystals.h"
#include "engine/fx/DuskSwell.h"
#include "engine/fx/HarmonicBloom.h"
#include "tests/engine/fx/EffectTestRig.h"

#include <vector>

namespace
{
using namespace velun;
using namespace velun::fxtest;

TEST (DuskSwellTest, SteadySignalSwingsBetween0225And125At04Hz)
{
    DuskSwell swell;
    swell.prepare (sampleRate);
    // 20 s is about 11 time constants, which leaves roughly 0.000015 of the initial duck, far
    // below the 0.001 tolerance used here.
    const int settle = 20 * 48000;   // the onset at the start recovers with a 1.8 s time constant
    const int measure = 5 * 48000;   // two tremolo cycles at 0.4 Hz
    std::vector<float> gain ((size_t) (settle + measure));
    renderBlocks ((int) gain.size(), makeContext (120.0, -1.0),
                  [&] (const FxBlockContext& ctx) { swell.beginBlock (ctx); },
                  [&] (int n, int, double, const FxBlockContext&)
                  {
                      // A constant level gives no further onsets after the first sample, and
                      // dividing the output by 0.5 yields the gain directly.
                      float l = 0.5f, r = -0.5f;
                      swell.processSample (l, r, 1.0f);
                      gain[(size_t) n] = l / 0.5f;
                  });

    // Both start outside the expected swing, so the first measured sample replaces them.
    float lowest = 10.0f, highest = 0.0f;
    std::vector<int> risings;   // upward crossings of the middle of the swing
    for (int n = settle; n < settle + measure; ++n)
    {
        lowest = std::min (lowest, gain[(size_t) n]);
        highest = std::max (highest, gain[(size_t) n]);
        // The threshold is the midpoint (0.225 + 1.25) / 2 = 0.7375. Reading n - 1 is valid
        // because the loop starts at settle, not at 0.
        if (gain[(size_t) n - 1] < 0.7375f && gain[(size_t) n] >= 0.7375f)
            risings.push_back (n);
    }
    EXPECT_NEAR (lowest, 0.225f, 0.001f);
    EXPECT_NEAR (highest, 1.25f, 0.001f);
    // Must be an ASSERT: the next line indexes both crossings, so a wrong count has to end the
    // test first.
    ASSERT_EQ (risings.size(), 2u);
    EXPECT_NEAR ((risings[1] - risings[0]) / sampleRate, 2.5, 0.002);
}

TEST (DuskSwellTest, OnsetDucksTheGainByNinetyPercent)
{
    DuskSwell swell;
    swell.prepare (sampleRate);
    const auto ctx = makeContext (120.0, -1.0);
    swell.beginBlock (ctx);
    float l = 0.0f, r = 0.0f;
    for (int n = 0; n < 20 * 48000; ++n)
    {
        l = r = 0.2f;
        swell.processSample (l, r, 1.0f);
    }
    // Taken one sample before the onset. A 0.4 Hz swing hardly moves within one sample, so the
    // ratio below isolates the duck wherever in the swing it falls.
    const float before = swell.getLastGain();
    l = r = 0.8f;   // a sudden onset
    swell.processSample (l, r, 1.0f);
    EXPECT_NEAR (swell.getLastGain() / before, 0.1f, 0.002f);
}

TEST (DuskSwellTest, TinyAmountIsPracticallyTransparent)
{
    DuskSwell swell;
    swell.prepare (sampleRate);
    swell.beginBlock (makeContext (120.0, -1.0));
    const auto in = noise (48000, 0.5f);
    for (float x : in)
    {
        float l = x, r = x;
        swell.processSample (l, r, 0.0006f);
        EXPECT_NEAR (swell.getLastGain(), 1.0f, 0.001f);
    }
}

//==============================================================================
struct PitchCase
{
    // Becomes the test name's suffix, so it must be unique within a suite and made of letters and
    // digits.
    const char* name;
    float amount;
    double inputHz;
};

// The inputs are chosen so that half of each voice's window holds a whole number
// of periods: the two crossfaded taps then add in phase and the wet signal is one
// clean tone (otherwise the crossfade splits it into sidebands around the pitch).
class CrystalsPitchTest : public ::testing::TestWithParam<PitchCase> {};

TEST_P (CrystalsPitchTest, WetVoicesSoundTwiceAndThreeTimesTheInputPitch)
{
    const auto c = GetParam();
    Crystals crystals;
    crystals.prepare (sampleRate);
    const int numSamples = 4 * 48000;
    const auto in = sine (numSamples, c.inputHz, 0.2f);
    std::vector<float> wetL ((size_t) numSamples), wetR ((size_t) numSamples);
    renderBlocks (numSamples, makeContext (120.0, 0.0),
                  [&] (const FxBlockContext& ctx) { crystals.beginBlock (ctx); },
                  [&] (int n, int, double, const FxBlockContext&)
                  {
                      float l = in[(size_t) n], r = l;
                      crystals.processSample (l, r, c.amount);
                      // The wet members are read instead of l and r, so the dry input cannot pass
                      // for a voice, even at amount 0.1.
                      wetL[(size_t) n] = crystals.wetLeft;
                      wetR[(size_t) n] = crystals.wetRight;
                  });
    EXPECT_DOUBLE_EQ (crystals.getWindow(), 24000.0);   // one beat at 120 bpm

    const int from = 48000, to = numSamples;
    // Three seconds under a Hann window give a peak only about 0.67 Hz wide to each side, much
    // narrower than the 5 Hz step. The expected pitches must therefore lie on the scanned grid, as
    // 640 and 960 Hz do for a 320 Hz input.
    EXPECT_NEAR (strongestFrequency (wetL, from, to, 100.0, 2000.0, 5.0), 2.0 * c.inputHz, 5.0);
    EXPECT_NEAR (strongestFrequency (wetR, from, to, 100.0, 2000.0, 5.0), 3.0 * c.inputHz, 5.0);
}

// Half the 24000-sample window is 0.25 s, which holds 80 periods of 320 Hz and 100 of 400 Hz. A
// new input frequency has to give a whole number here too.
INSTANTIATE_TEST_SUITE_P (Crystals, CrystalsPitchTest,
    ::testing::Values (PitchCase { "Light", 0.1f, 320.0 }, PitchCase { "Full", 1.0f, 320.0 },
                       PitchCase { "HighInput", 0.5f, 400.0 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (CrystalsTest, WindowLimitedByTheLineAtTheTempoFloor)
{
    Crystals crystals;
    crystals.prepare (sampleRate);
    crystals.beginBlock (makeContext (10.0, -1.0));
    // A full beat at 10 bpm would last 6 s, or 288000 samples, so the limit decides the result.
    EXPECT_DOUBLE_EQ (crystals.getWindow(), 60000.0 - 16.0);
}

class HarmonicBloomPitchTest : public ::testing::TestWithParam<PitchCase> {};

TEST_P (HarmonicBloomPitchTest, WetVoicesSoundAFifthUp)
{
    const auto c = GetParam();
    HarmonicBloom bloom;
    bloom.prepare (sampleRate);
    const int numSamples = 9 * 48000;
    const auto in = sine (numSamples, c.inputHz, 0.2f);
    std::vector<float> wetL ((size_t) numSamples), wetR ((size_t) numSamples);
    renderBlocks (numSamples, makeContext (120.0, 0.0),
                  [&] (const FxBlockContext& ctx) { bloom.beginBlock (ctx); },
                  [&] (int n, int, double, const FxBlockContext&)
                  {
                      float l = in[(size_t) n], r = l;
                      bloom.processSample (l, r, c.amount);
                      wetL[(size_t) n] = bloom.wetLeft;
                      wetR[(size_t) n] = bloom.wetRight;
                  });

    // Eight seconds resolve the two slightly different fifths (1.498307 and 1.5005).
    const int from = 48000, to = numSamples;
    // For 384 Hz these are about 575.35 and 576.19 Hz. The 0.84 Hz between them is well above the
    // 0.15 Hz tolerance, so swapped channels would fail.
    const double left = HarmonicBloom::ratioLeft * c.inputHz, right = HarmonicBloom::ratioRight * c.inputHz;
    EXPECT_NEAR (strongestFrequency (wetL, from, to, left - 8.0, left + 8.0, 0.05), left, 0.15);
    EXPECT_NEAR (strongestFrequency (wetR, from, to, right - 8.0, right + 8.0, 0.05), right, 0.15);
    // And the fifth dominates the input's own pitch in the wet signal.
    EXPECT_GT (amplitudeAt (wetL, from, to, left), 3.0 * amplitudeAt (wetL, from, to, c.inputHz));
}

INSTANTIATE_TEST_SUITE_P (HarmonicBloom, HarmonicBloomPitchTest,
    ::testing::Values (PitchCase { "Light", 0.1f, 384.0 }, PitchCase { "Full", 1.0f, 384.0 },
                       PitchCase { "HighInput", 0.5f, 448.0 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (HarmonicBloomTest, RecirculatesWithoutInputAtZeroAmountAndLeavesTheSignalAlone)
{
    HarmonicBloom bloom;
    bloom.prepare (sampleRate);
    bloom.beginBlock (makeContext (120.0, -1.0));
    const auto in = sine (48000, 400.0, 0.3f);
    for (float x : in)
    {
        float l = x, r = x;
        bloom.processSample (l, r, 0.5f);
    }
    // Amount 0 while the rack has a tail: no new input, no mix, but the feedback rings on.
    float loudest = 0.0f;
    // The loudest value over 0.1 s is kept because a single sample could fall on a zero crossing.
    for (int n = 0; n < 4800; ++n)
    {
        float l = 0.25f, r = 0.25f;
        bloom.processSample (l, r, 0.0f);
        // Compared exactly: at amount 0 the dry signal must come through unchanged, not merely
        // close.
        EXPECT_EQ (l, 0.25f);
        loudest = std::max (loudest, std::abs (bloom.wetLeft));
    }
    EXPECT_GT (loudest, 0.01f);
}
} // namespace
