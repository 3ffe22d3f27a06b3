#include <gtest/gtest.h>

#include "engine/fx/Ensemble.h"
#include "engine/fx/LeslieOrbit.h"
#include "engine/fx/PrismPhaser.h"
#include "tests/engine/fx/EffectTestRig.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using namespace velun;
using namespace velun::fxtest;

struct EnsembleVoiceCase
{
    const char* name;
    bool rightChannel;
    double baseMs;        // centre delay of the voice
    double flutterMs;     // flutter depth on this voice
    int searchFrom, searchTo;   // window after each click that holds only this voice
};

class EnsembleVoiceTest : public ::testing::TestWithParam<EnsembleVoiceCase> {};

TEST_P (EnsembleVoiceTest, VoiceDelaySweepsAroundItsBase)
{
    const auto c = GetParam();
    Ensemble ensemble;
    ensemble.prepare (sampleRate);
    const int spacing = 1200;            // a click every 25 ms, longer than the longest voice
    const int numSamples = 2 * 48000;    // two seconds: more than two sweeps at 1.1 Hz
    std::vector<float> out ((size_t) numSamples);
    renderBlocks (numSamples, makeContext (120.0, -1.0), noBlockSetup(),
                  [&] (int n, int, double, const FxBlockContext&)
                  {
                      float l = n % spacing == 0 ? 0.5f : 0.0f, r = l;
                      ensemble.processSample (l, r, 1.0f);
                      out[(size_t) n] = c.rightChannel ? r : l;
                  });

    double shortest = 1.0e9, longest = 0.0;
    for (int start = 0; start + spacing <= numSamples; start += spacing)
    {
        const double delay = peakIndex (out, start + c.searchFrom, start + c.searchTo) - start;
        shortest = std::min (shortest, delay);
        longest = std::max (longest, delay);
    }
    const double base = c.baseMs * 0.001 * sampleRate;
    const double depth = 0.0019 * sampleRate + c.flutterMs * 0.001 * sampleRate;   // 1.9 ms (+ flutter) at amount 1
    EXPECT_GE (shortest, base - depth - 1.5);
    EXPECT_LE (longest, base + depth + 1.5);
    EXPECT_LT (shortest, base - 0.0017 * sampleRate);
    EXPECT_GT (longest, base + 0.0017 * sampleRate);
}

INSTANTIATE_TEST_SUITE_P (Ensemble, EnsembleVoiceTest,
    ::testing::Values (EnsembleVoiceCase { "LeftShortVoice", false, 11.0, 0.24, 400, 640 },
                       EnsembleVoiceCase { "LeftLongVoice", false, 20.35, 0.0, 880, 1100 },
                       EnsembleVoiceCase { "RightShortVoice", true, 11.0, 0.24, 400, 640 },
                       EnsembleVoiceCase { "RightLongVoice", true, 20.35, 0.0, 880, 1100 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (EnsembleTest, FullAmountLeavesDryAt028)
{
    Ensemble ensemble;
    ensemble.prepare (sampleRate);
    float l = 1.0f, r = 1.0f;   // the first sample: lines still empty apart from it
    ensemble.processSample (l, r, 1.0f);
    EXPECT_NEAR (l, 0.28f, 1.0e-6f);
    EXPECT_NEAR (r, 0.28f, 1.0e-6f);
}

TEST (PrismPhaserTest, NotchesSweepThroughASteadyTone)
{
    PrismPhaser phaser;
    phaser.prepare (sampleRate);
    const int numSamples = 4 * 48000;   // several sweeps at 0.53 Hz
    const auto in = sine (numSamples, 1000.0, 0.1f);
    std::vector<float> outL ((size_t) numSamples), outR ((size_t) numSamples);
    renderBlocks (numSamples, makeContext (120.0, -1.0), noBlockSetup(),
                  [&] (int n, int i, double, const FxBlockContext&)
                  {
                      float l = in[(size_t) n], r = l;
                      phaser.processSample (l, r, 1.0f, i);
                      outL[(size_t) n] = l;
                      outR[(size_t) n] = r;
                  });

    const int window = 480;   // 10 ms
    double minL = 1.0e9, maxL = 0.0, minR = 1.0e9, maxR = 0.0, largestGap = 0.0;
    for (int start = 4800; start + window <= numSamples; start += window)
    {
        const double l = rms (outL, start, start + window), r = rms (outR, start, start + window);
        minL = std::min (minL, l);
        maxL = std::max (maxL, l);
        minR = std::min (minR, r);
        maxR = std::max (maxR, r);
        largestGap = std::max (largestGap, std::abs (l - r));
    }
    // A notch passes over the tone: its level swings by more than 10 dB on the left; the right,
    // whose wet part is inverted, swings by about 7.5 dB.
    EXPECT_GT (maxL, 3.2 * minL);
    EXPECT_GT (maxR, 2.0 * minR);
    EXPECT_GT (largestGap, 0.25 * maxL);   // the channels sweep a quarter cycle apart
}

TEST (PrismPhaserTest, NotchesSweepDeepThroughTonesAcrossTheBandAtAnyRate)
{
    // The level of a steady tone across two and a half sweeps: a notch passing over it must cut
    // deep at every rate (a wrongly signed all-pass coefficient mirrors the notches into the top
    // octave, where low and middle tones barely move).
    struct NotchCase { double rate; double toneHz; };
    for (const auto c : { NotchCase { 44100.0, 150.0 }, NotchCase { 44100.0, 400.0 }, NotchCase { 44100.0, 1000.0 },
                          NotchCase { 44100.0, 2500.0 }, NotchCase { 44100.0, 8000.0 }, NotchCase { 96000.0, 150.0 },
                          NotchCase { 96000.0, 1000.0 }, NotchCase { 96000.0, 3000.0 }, NotchCase { 96000.0, 8000.0 } })
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, tone " << c.toneHz << " Hz");
        PrismPhaser phaser;
        phaser.prepare (c.rate);
        const int numSamples = (int) (4.8 * c.rate);
        std::vector<float> out ((size_t) numSamples);
        juce::ScopedNoDenormals noDenormals;
        for (int n = 0; n < numSamples; ++n)
        {
            float l = 0.1f * (float) std::sin (2.0 * 3.14159265358979323846 * c.toneHz * n / c.rate), r = l;
            phaser.processSample (l, r, 1.0f, n % 512);
            out[(size_t) n] = l;
        }
        // Windows of at least 10 ms and four periods of the tone.
        const int window = (int) std::max (0.01 * c.rate, 4.0 * c.rate / c.toneHz);
        double quietest = 1.0e9, loudest = 0.0;
        for (int start = (int) (0.3 * c.rate); start + window <= numSamples; start += window / 2)
        {
            const double level = rms (out, start, start + window);
            quietest = std::min (quietest, level);
            loudest = std::max (loudest, level);
        }
        const double swingDb = 20.0 * std::log10 (loudest / std::max (quietest, 1.0e-12));
        EXPECT_GT (swingDb, 20.0);
    }
}

struct LeslieCase
{
    float amount;
    double hornHz;
};

class LeslieOrbitRateTest : public ::testing::TestWithParam<LeslieCase> {};

TEST_P (LeslieOrbitRateTest, HornRotatesAtItsRate)
{
    const auto c = GetParam();
    LeslieOrbit leslie;
    leslie.prepare (sampleRate);
    const int numSamples = 6 * 48000;
    const auto in = sine (numSamples, 6000.0, 0.1f);   // almost all in the horn band
    std::vector<float> out ((size_t) numSamples);
    renderBlocks (numSamples, makeContext (120.0, -1.0), noBlockSetup(),
                  [&] (int n, int, double, const FxBlockContext&)
                  {
                      float l = in[(size_t) n], r = l;
                      leslie.processSample (l, r, c.amount);
                      out[(size_t) n] = l;
                  });

    // Envelope in 1 ms steps, then the lag of its strongest self-similarity.
    const int step = 48;
    std::vector<double> envelope;
    for (int start = 4800; start + step <= numSamples; start += step)
        envelope.push_back (rms (out, start, start + step));
    double mean = 0.0;
    for (double e : envelope)
        mean += e;
    mean /= (double) envelope.size();

    const double periodMs = 1000.0 / c.hornHz;
    int bestLag = 0;
    double bestScore = -1.0e9;
    for (int lag = (int) (0.7 * periodMs); lag <= (int) (1.2 * periodMs); ++lag)
    {
        double score = 0.0;
        for (size_t k = 0; k + (size_t) lag < envelope.size(); ++k)
            score += (envelope[k] - mean) * (envelope[k + (size_t) lag] - mean);
        if (score > bestScore)
        {
            bestScore = score;
            bestLag = lag;
        }
    }
    EXPECT_NEAR ((double) bestLag, periodMs, 0.02 * periodMs + 1.0);
    EXPECT_NEAR (LeslieOrbit::hornRateHz (c.amount), c.hornHz, 1.0e-6);
}

INSTANTIATE_TEST_SUITE_P (LeslieOrbit, LeslieOrbitRateTest,
    ::testing::Values (LeslieCase { 1.0f, 4.45 }, LeslieCase { 0.5f, 2.65 }, LeslieCase { 0.1f, 1.21 }));
} // namespace
