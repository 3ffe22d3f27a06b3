// Pulse Gate and Dusk Swell take their windows for a whole stretch at once (from rotors where the
// amount holds), and Sub Abyss reads a full delay pair four taps at a time: each must sound as its
// plain sample path does, the first two within float rounding where the amount holds and bit for
// bit while it glides, Sub Abyss bit for bit. The stretches come in uneven lengths (64, odd, 1)
// and the amounts move within them, hold for whole stretches, cross the pulse-rate steps and drop
// below the run threshold for a while.
#include "engine/fx/DuskSwell.h"
#include "engine/fx/PulseGate.h"
#include "engine/fx/SubAbyss.h"
#include "tests/engine/fx/EffectTestRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace velun
{
namespace
{
using namespace velun::fxtest;

constexpr int block = 512;
constexpr int stretchLengths[] = { 64, 37, 1, 64, 63, 2, 64, 19 };

/** An amount that sweeps 0..1 (through 0.35 and 0.72), holds for a while every 1000 samples and
    rests below the run threshold for a while every 2000. */
float amountAt (int n)
{
    if (n % 2000 >= 1500 && n % 2000 < 1570)
        return 0.0003f;
    if (n % 1000 < 400)
        n -= n % 1000;
    const double v = 0.5 + 0.6 * std::sin (0.0023 * n);
    return (float) std::clamp (v, 0.0, 1.0);
}

/** The rack's smoothing (a one-pole step of 0.0018 per sample, in float) from 0 towards 1, as
    after a rewind, started again every 2500 samples: it leaves the run threshold within a stretch. */
std::vector<float> smoothedFrom (float from, float to, int length)
{
    std::vector<float> a ((size_t) length, from);
    for (size_t k = 1; k < a.size(); ++k)
        a[k] = a[k - 1] + (to - a[k - 1]) * 0.0018f;
    return a;
}

float risingFromZero (int n)
{
    static const auto rise = smoothedFrom (0.0f, 1.0f, 2500);
    return rise[(size_t) (n % 2500)];
}

/** The same smoothing from 1 towards 0, started again every 5000 samples: it falls through the
    pulse-rate steps and below the run threshold (after about 4200 samples). */
float fallingToZero (int n)
{
    static const auto fall = smoothedFrom (1.0f, 0.0f, 5000);
    return fall[(size_t) (n % 5000)];
}

/** A triangle between 0 and 1 that turns within stretches and passes below the run threshold. */
float triangle (int n)
{
    const float t = (float) ((n * 0.00083) - 2.0 * std::floor (n * 0.00083 / 2.0));
    return std::max (0.0f, (t < 1.0f ? t : 2.0f - t) - 0.003f);
}

using AmountShape = float (*) (int);
using SamplePath = std::function<void (float& l, float& r, float amount, double beatPos, const FxBlockContext&)>;
using StretchPath = std::function<bool (const FxRun&)>;
using BlockStart = std::function<void (const FxBlockContext&)>;

/** Renders noise through both paths in blocks split into uneven stretches; returns the largest
    difference between their outputs. */
float largestDifference (double ppqStart, const BlockStart& begin, const SamplePath& sample, const StretchPath& stretch,
                         AmountShape amountOf = amountAt, double bpm = 133.0)
{
    const int total = 12 * block;
    const auto inL = noise (total, 0.7f, 3u), inR = noise (total, 0.6f, 4u);
    FxBlockContext ctx = makeContext (bpm, ppqStart);
    FxRun::AmountRuns amounts {};
    float largest = 0.0f;
    int s = 0;
    for (int blockStart = 0; blockStart < total; blockStart += block)
    {
        ctx.numSamples = block;
        if (ppqStart >= 0.0)
            ctx.ppqPosition = ppqStart + blockStart * ctx.beatsPerSample;
        begin (ctx);
        for (int start = 0; start < block;)
        {
            const int n = std::min (stretchLengths[s++ % std::size (stretchLengths)], block - start);
            float runL[FxRun::maxLength], runR[FxRun::maxLength];
            for (auto& run : amounts)
                for (int k = 0; k < n; ++k)
                    run[(size_t) k] = amountOf (blockStart + start + k);
            for (int k = 0; k < n; ++k)
            {
                runL[k] = inL[(size_t) (blockStart + start + k)];
                runR[k] = inR[(size_t) (blockStart + start + k)];
            }
            FxRun run;
            run.left = runL;
            run.right = runR;
            run.start = start;
            run.n = n;
            run.amounts = &amounts;
            run.context = &ctx;
            stretch (run);
            for (int k = 0; k < n; ++k)
            {
                const int i = blockStart + start + k;
                float l = inL[(size_t) i], r = inR[(size_t) i];
                const float a = amountOf (i);
                if (a > FxRun::runAmount)
                    sample (l, r, a, ctx.beatPositionAt (start + k), ctx);
                largest = std::max ({ largest, std::abs (l - runL[k]), std::abs (r - runR[k]) });
            }
            start += n;
        }
    }
    return largest;
}

class GateSwellStretch : public ::testing::TestWithParam<double> {};

TEST_P (GateSwellStretch, PulseGateSoundsAsItsSamplePath)
{
    PulseGate bySample, byStretch;
    bySample.prepare (sampleRate);
    byStretch.prepare (sampleRate);
    EXPECT_LT (largestDifference (
                   GetParam(), [] (const FxBlockContext&) {},
                   [&] (float& l, float& r, float a, double pos, const FxBlockContext& ctx)
                   { bySample.processSample (l, r, a, pos, ctx); },
                   [&] (const FxRun& run) { return byStretch.processRun (run); }),
               2.0e-6f); // a few float steps of the gain, on a signal below 1
}

TEST_P (GateSwellStretch, DuskSwellSoundsAsItsSamplePath)
{
    DuskSwell bySample, byStretch;
    bySample.prepare (sampleRate);
    byStretch.prepare (sampleRate);
    EXPECT_LT (largestDifference (
                   GetParam(), [&] (const FxBlockContext& ctx) { bySample.beginBlock (ctx); byStretch.beginBlock (ctx); },
                   [&] (float& l, float& r, float a, double, const FxBlockContext&) { bySample.processSample (l, r, a); },
                   [&] (const FxRun& run) { return byStretch.processRun (run); }),
               2.0e-6f); // a few float steps of the gain, on a signal below 1
}

// With a host position (a late one too, where the pulse phase is a small fraction of a large
// product) and free-running.
INSTANTIATE_TEST_SUITE_P (Positions, GateSwellStretch, ::testing::Values (3.7, 81234.25, -1.0));

// While the amount glides the stretches take the plain path's phases in order and its windows,
// powers and gains in lanes: bit for bit. Cases: how the amount moves, and the transport (a
// position at a beat, just short of one, late, free-running; the slowest and fastest tempo).
struct GlideCase
{
    const char* name;
    AmountShape amount;
    double ppqStart;
    double bpm;
};

const GlideCase glideCases[] = {
    { "RisingAtBeat", risingFromZero, 0.0, 133.0 },
    { "RisingShortOfBeat", risingFromZero, 2.0 - 1.0e-9, 300.0 },
    { "RisingFreeRunning", risingFromZero, -1.0, 300.0 },
    { "FallingLate", fallingToZero, 81234.25, 133.0 },
    { "FallingFreeRunning", fallingToZero, -1.0, 10.0 },
    { "TriangleAtBeat", triangle, 7.0, 300.0 },
    { "TriangleSlow", triangle, 0.5, 10.0 },
};

void PrintTo (const GlideCase& c, std::ostream* os) { *os << c.name; }

class GateSwellGlide : public ::testing::TestWithParam<GlideCase> {};

TEST_P (GateSwellGlide, PulseGateMatchesItsSamplePathBitForBit)
{
    const auto& c = GetParam();
    PulseGate bySample, byStretch;
    bySample.prepare (sampleRate);
    byStretch.prepare (sampleRate);
    EXPECT_EQ (largestDifference (
                   c.ppqStart, [] (const FxBlockContext&) {},
                   [&] (float& l, float& r, float a, double pos, const FxBlockContext& ctx)
                   { bySample.processSample (l, r, a, pos, ctx); },
                   [&] (const FxRun& run) { return byStretch.processRun (run); }, c.amount, c.bpm),
               0.0f);
}

TEST_P (GateSwellGlide, DuskSwellMatchesItsSamplePathBitForBit)
{
    const auto& c = GetParam();
    DuskSwell bySample, byStretch;
    bySample.prepare (sampleRate);
    byStretch.prepare (sampleRate);
    EXPECT_EQ (largestDifference (
                   c.ppqStart, [&] (const FxBlockContext& ctx) { bySample.beginBlock (ctx); byStretch.beginBlock (ctx); },
                   [&] (float& l, float& r, float a, double, const FxBlockContext&) { bySample.processSample (l, r, a); },
                   [&] (const FxRun& run) { return byStretch.processRun (run); }, c.amount, c.bpm),
               0.0f);
    EXPECT_EQ (bySample.getLastGain(), byStretch.getLastGain());
}

INSTANTIATE_TEST_SUITE_P (Amounts, GateSwellGlide, ::testing::ValuesIn (glideCases),
                          [] (const auto& info) { return std::string (info.param.name); });

// A pair that was filled with silence and one that is still filling read the same zeros, the first
// four taps at a time, the second through the single reads: Sub Abyss must come out the same,
// also where its saturation clips.
TEST (SubAbyssFullPair, SoundsAsThePlainReadsDo)
{
    juce::ScopedNoDenormals noDenormals;
    const int length = fxdelay::lengthFor (0.18 * sampleRate, 1024);
    StereoDelayPair full, filling;
    full.allocate (length);
    filling.allocate (length);
    for (int n = 0; n < length; ++n)
    {
        full.write (0.0f, 0.0f);
        full.advance();
    }
    ASSERT_TRUE (full.isFull());
    SubAbyss fast, plain;
    fast.prepare (sampleRate);
    plain.prepare (sampleRate);
    const auto inL = noise (length - 100, 2.5f, 8u), inR = noise (length - 100, 0.4f, 9u);
    int differing = 0;
    for (size_t n = 0; n < inL.size(); ++n)
    {
        const float a = amountAt ((int) n) > FxRun::runAmount ? amountAt ((int) n) : 1.0f;
        float fl = inL[n], fr = inR[n], pl = inL[n], pr = inR[n];
        full.write (fl, fr);
        filling.write (pl, pr);
        fast.processSample (full, fl, fr, a);
        plain.processSample (filling, pl, pr, a);
        full.advance();
        filling.advance();
        differing += fl != pl || fr != pr;
    }
    ASSERT_FALSE (filling.isFull());
    EXPECT_EQ (differing, 0);
}
} // namespace
} // namespace velun
