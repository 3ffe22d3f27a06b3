// Worn Tape's stretch path runs both channels side by side on the raw slots once its lines are
// full. It must give, bit for bit, what the same stretches give taken one channel and one sample
// at a time through the delay pair's checked reads: while the lines fill, across a reset, with
// odd stretches, samples that skip, and where the lines wrap inside a stretch.
#include "engine/DspHelpers.h"
#include "engine/fx/FxFastTrig.h"
#include "engine/fx/WornTape.h"
#include "FxTestSignals.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace velun
{
namespace
{
// The effect written out plainly: a stretch whose every sample runs takes its four sines from
// advanceSinCosRun, any other moves each running sample's phases on and takes sin2Pi.
struct PlainTape
{
    double rate;
    StereoDelayPair lines;
    double phase[4] = { 0.0, 1.3, 0.7, 0.4 };
    double steps[4] = {};
    float toneL = 0.0f, toneR = 0.0f, pole = 0.0f;

    explicit PlainTape (double r) : rate (r)
    {
        const double hz[4] = { 0.52, 1.18, 5.1, 0.37 };
        for (int i = 0; i < 4; ++i)
            steps[i] = hz[i] / rate;
        lines.allocate (fxdelay::lengthFor (0.075 * rate, 256));
    }

    void reset()
    {
        lines.clear();
        phase[0] = 0.0, phase[1] = 1.3, phase[2] = 0.7, phase[3] = 0.4;
        toneL = toneR = 0.0f;
    }

    void beginBlock (float target, float smoothed)
    {
        const double m = 0.5 * ((double) target + (double) smoothed);
        pole = 1.0f - onePoleCoefficient (WornTape::cornerHz (m, rate), rate);
    }

    void sample (float& l, float& r, float a, const double* s)
    {
        const float drive = 1.0f + 1.8f * a;
        const float makeup = 1.0f / (1.0f + 0.5f * a);
        lines.write (softClip (l * drive) * makeup, softClip (r * drive) * makeup);
        const double m = 0.5 * ((0.78 * s[0] + 0.22 * s[1]) + 0.06 * s[2]) + 0.5;
        const double leftMs = m * ((0.3 + 0.7 * a) * a * 2.1) + 4.0;
        const double rightMs = leftMs + 0.35 * a;
        const float readL = lines.readLeft (leftMs * 0.001 * rate);
        const float readR = lines.readRight (rightMs * 0.001 * rate);
        lines.advance();
        toneL += (readL - toneL) * pole;
        toneR += (readR - toneR) * pole;
        const double lift = 0.5 + 0.5 * s[3];
        const double lift2 = lift * lift, lift4 = lift2 * lift2;
        const float dropout = (float) (lift4 * lift4 * lift2);
        const float mix = std::min (1.65f * a, 1.0f);
        const float level = 1.0f - 0.52f * a * dropout;
        l = (l * (1.0f - mix) + mix * toneL) * level;
        r = (r * (1.0f - mix) + mix * toneR) * level;
    }

    void run (float* l, float* r, const float* a, int n)
    {
        if (std::all_of (a, a + n, [] (float v) { return v > FxRun::runAmount; }))
        {
            double s[4][FxRun::maxLength], c[FxRun::maxLength];
            for (int i = 0; i < 4; ++i)
                advanceSinCosRun (phase[i], steps[i], n, s[i], c);
            for (int k = 0; k < n; ++k)
            {
                const double at[4] = { s[0][k], s[1][k], s[2][k], s[3][k] };
                sample (l[k], r[k], a[k], at);
            }
            return;
        }
        for (int k = 0; k < n; ++k)
        {
            if (a[k] <= FxRun::runAmount)
                continue;
            double at[4];
            for (int i = 0; i < 4; ++i)
            {
                advancePhase (phase[i], steps[i]);
                at[i] = sin2Pi (phase[i]);
            }
            sample (l[k], r[k], a[k], at);
        }
    }
};

struct TapeRunCase
{
    const char* name;
    double rate;
    std::vector<int> stretches; // stretch lengths, used in turn
    int resetAt;                // sample index of a reset of both (-1: none)
};

std::ostream& operator<< (std::ostream& os, const TapeRunCase& c) { return os << c.name; }

class WornTapeRun : public ::testing::TestWithParam<TapeRunCase> {};

TEST_P (WornTapeRun, MatchesThePlainChannelByChannelPath)
{
    juce::ScopedNoDenormals noDenormals;
    const auto& c = GetParam();
    WornTape tape;
    tape.prepare (c.rate);
    PlainTape plain (c.rate);
    FxBlockContext ctx;
    ctx.setTempo (c.rate, 120.0);

    // The lines fill several times over, and again after the reset.
    const int length = fxdelay::lengthFor (0.075 * c.rate, 256);
    const int total = std::max (c.resetAt, 0) + 4 * length + 999;
    auto left = fxtest::noise (total, 1.2f, 3u); // loud enough to reach the clipper's flat parts
    auto right = fxtest::noise (total, 0.4f, 8u);
    std::vector<float> amount ((size_t) total);
    for (int i = 0; i < total; ++i)
        amount[(size_t) i] = (i / 97) % 23 == 5 ? 0.0002f // a few samples that skip
                                                : 0.5f + 0.5f * (float) std::sin (i * 0.0011);
    auto wantL = left, wantR = right;

    FxRun::AmountRuns amounts {};
    std::vector<float> wet (2 * FxRun::maxLength);
    fxtest::forEachStretch (total, c.stretches, c.resetAt, [&] (size_t, int start, int n, bool resetHere)
    {
        if (resetHere)
        {
            tape.reset();
            plain.reset();
        }
        const float* a = amount.data() + start;
        tape.beginBlock (ctx, a[0], a[n - 1]);
        plain.beginBlock (a[0], a[n - 1]);
        std::copy (a, a + n, amounts[(size_t) EffectType::WornTape].begin());
        FxRun run;
        run.left = left.data() + start;
        run.right = right.data() + start;
        run.n = n;
        run.amounts = &amounts;
        run.wet = wet.data();
        run.context = &ctx;
        tape.processRun (run);
        plain.run (wantL.data() + start, wantR.data() + start, a, n);
    });

    int mismatches = 0;
    for (int i = 0; i < total; ++i)
        mismatches += std::memcmp (&left[(size_t) i], &wantL[(size_t) i], sizeof (float)) != 0
                      || std::memcmp (&right[(size_t) i], &wantR[(size_t) i], sizeof (float)) != 0;
    EXPECT_EQ (mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, WornTapeRun,
    ::testing::Values (TapeRunCase { "RackStretches", 48000.0, { 64 }, -1 },
                       TapeRunCase { "OddStretchesAndAResetInsideOne", 44100.0, { 37, 1, 64, 63, 2 }, 9001 },
                       TapeRunCase { "OneSampleAtATime", 48000.0, { 1 }, -1 },
                       TapeRunCase { "LowRateShortestLine", 2000.0, { 64, 61, 7 }, 700 },
                       TapeRunCase { "HighRate", 192000.0, { 64, 33 }, 40003 }),
    [] (const ::testing::TestParamInfo<TapeRunCase>& info) { return std::string (info.param.name); });
} // namespace
} // namespace velun
