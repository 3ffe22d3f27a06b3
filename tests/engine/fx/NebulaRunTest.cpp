// Nebula Cloud takes a stretch of a full delay pair whole: every tap position first, then the
// stretch's writes, then the reads, the one-pole and the mix four samples at a time. It must give,
// bit for bit, what the same stretches give one sample at a time through the pair's checked
// reads (output and wet send): with odd stretches and single samples, while the amount glides
// (also up from 0 after a reset, as the rack's amounts do after a rewind), where the line wraps
// inside a stretch, right after a clear, and where a tap comes near a slot the stretch writes.
#include "engine/DspHelpers.h"
#include "engine/fx/FxFastTrig.h"
#include "engine/fx/NebulaCloud.h"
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
// The effect written out plainly: a stretch whose every sample runs takes its sweep from
// advanceSinCosRun, any other moves each running sample's phase on and takes sin2Pi and cos2Pi.
struct PlainNebula
{
    double rate;
    StereoDelayPair lines;
    double phase = 0.0;
    float smoothL = 0.0f, smoothR = 0.0f;
    float coeff;

    explicit PlainNebula (double r) : rate (r), coeff (onePoleCoefficient (5200.0, r))
    {
        lines.allocate (fxdelay::lengthFor (0.048 * rate, 256));
    }

    void reset()
    {
        lines.clear();
        phase = 0.0;
        smoothL = smoothR = 0.0f;
    }

    void sample (float& l, float& r, float a, float* wet, double s, double c)
    {
        lines.write (l, r);
        const double base = 0.019 * rate;
        const double depth = (0.4 + 0.6 * (double) a) * 0.008 * rate;
        const float l1 = lines.readLeft (base + depth * s);
        const float r1 = lines.readRight (base + depth * c);
        const float r2 = lines.readRight (1.45 * base + depth * c);
        const float l2 = lines.readLeft (1.45 * base - depth * s);
        const float pole = 1.0f - coeff;
        smoothL += (0.68f * (l1 + 0.55f * r2) - smoothL) * pole;
        smoothR += (0.68f * (r1 + 0.55f * l2) - smoothR) * pole;
        const float mid = 0.5f * (smoothL + smoothR);
        const float side = 0.5f * (smoothL - smoothR) * (1.35f + 0.95f * a);
        wet[0] = mid + side;
        wet[1] = mid - side;
        l = l * (1.0f - 0.55f * a) + 0.72f * a * wet[0];
        r = r * (1.0f - 0.55f * a) + 0.72f * a * wet[1];
        lines.advance();
    }

    void run (float* l, float* r, const float* a, float* wet, int n)
    {
        if (std::all_of (a, a + n, [] (float v) { return v > FxRun::runAmount; }))
        {
            double s[FxRun::maxLength], c[FxRun::maxLength];
            advanceSinCosRun (phase, 0.23 / rate, n, s, c);
            for (int k = 0; k < n; ++k)
                sample (l[k], r[k], a[k], wet + 2 * k, s[k], c[k]);
            return;
        }
        for (int k = 0; k < n; ++k)
        {
            wet[2 * k] = wet[2 * k + 1] = 0.0f;
            if (a[k] <= FxRun::runAmount)
                continue;
            advancePhase (phase, 0.23 / rate);
            sample (l[k], r[k], a[k], wet + 2 * k, sin2Pi (phase), cos2Pi (phase));
        }
    }
};

enum class AmountShape
{
    glides,       // moves on every sample, dipping below the running threshold now and then
    fromRewind,   // up from 0 by the rack's glide step at the start and after the reset
    deep          // held near deepAmount (above 1, beyond the rack's range): the sweep reaches
                  // the line's ends, where the stretch path must leave the samples to the sample path
};

struct NebulaRunCase
{
    const char* name;
    double rate;
    std::vector<int> stretches; // stretch lengths, used in turn
    AmountShape shape;
    int resetAt;                // sample index of a reset of both (-1: none)
    float deepAmount = 0.0f;    // for AmountShape::deep
    double seconds = 0.0;       // at least this long
};

std::ostream& operator<< (std::ostream& os, const NebulaRunCase& c) { return os << c.name; }

std::vector<float> amountsFor (const NebulaRunCase& c, int total)
{
    std::vector<float> amount ((size_t) total);
    for (int i = 0; i < total; ++i)
    {
        float& a = amount[(size_t) i];
        switch (c.shape)
        {
            case AmountShape::glides:
                a = (i / 89) % 19 == 7 ? 0.0003f : 0.5f + 0.5f * (float) std::sin (i * 0.0013);
                break;
            case AmountShape::fromRewind:
            {
                const int since = c.resetAt >= 0 && i >= c.resetAt ? i - c.resetAt : i;
                a = std::min (0.0018f * (float) since, 0.9f);
                break;
            }
            case AmountShape::deep:
                a = c.deepAmount + 0.01f * (float) std::sin (i * 0.002);
                break;
        }
    }
    return amount;
}

class NebulaRun : public ::testing::TestWithParam<NebulaRunCase> {};

TEST_P (NebulaRun, MatchesThePlainSampleBySamplePathBitForBit)
{
    juce::ScopedNoDenormals noDenormals;
    const auto& c = GetParam();
    NebulaCloud nebula;
    nebula.prepare (c.rate);
    PlainNebula plain (c.rate);

    // The line fills and wraps several times over, and again after the reset.
    const int total = std::max ((int) (c.seconds * c.rate), std::max (c.resetAt, 0) + 5 * nebula.getLineLength() + 999);
    auto left = fxtest::noise (total, 0.8f, 11u);
    auto right = fxtest::noise (total, 0.5f, 23u);
    const auto amount = amountsFor (c, total);
    auto wantL = left, wantR = right;
    std::vector<float> wet (2 * (size_t) total), wantWet (2 * (size_t) total);

    FxRun::AmountRuns amounts {};
    fxtest::forEachStretch (total, c.stretches, c.resetAt, [&] (size_t, int start, int n, bool resetHere)
    {
        if (resetHere)
        {
            nebula.reset();
            plain.reset();
        }
        const float* a = amount.data() + start;
        std::copy (a, a + n, amounts[(size_t) EffectType::NebulaCloud].begin());
        FxRun run;
        run.left = left.data() + start;
        run.right = right.data() + start;
        run.n = n;
        run.amounts = &amounts;
        run.wet = wet.data() + 2 * start;
        nebula.processRun (run);
        plain.run (wantL.data() + start, wantR.data() + start, a, wantWet.data() + 2 * start, n);
    });

    int mismatches = 0, wetMismatches = 0;
    for (size_t i = 0; i < (size_t) total; ++i)
    {
        mismatches += std::memcmp (&left[i], &wantL[i], sizeof (float)) != 0
                      || std::memcmp (&right[i], &wantR[i], sizeof (float)) != 0;
        wetMismatches += std::memcmp (&wet[2 * i], &wantWet[2 * i], 2 * sizeof (float)) != 0;
    }
    EXPECT_EQ (mismatches, 0);
    EXPECT_EQ (wetMismatches, 0);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, NebulaRun,
    ::testing::Values (NebulaRunCase { "RackStretchesGliding", 48000.0, { 64 }, AmountShape::glides, -1 },
                       NebulaRunCase { "OddStretchesAndAResetInsideOne", 44100.0, { 37, 1, 64, 63, 2, 5 }, AmountShape::glides, 9001 },
                       NebulaRunCase { "OneSampleAtATime", 48000.0, { 1 }, AmountShape::glides, 7001 },
                       NebulaRunCase { "UpFromZeroAfterAReset", 48000.0, { 64 }, AmountShape::fromRewind, 9000 },
                       NebulaRunCase { "OddStretchesUpFromZero", 48000.0, { 61, 3 }, AmountShape::fromRewind, 8003 },
                       // 8 kHz: the far right tap starts about 360 samples back on a line of 384.
                       NebulaRunCase { "FarTapsAmongTheStretchesLaterWrites", 8000.0, { 64, 57 }, AmountShape::deep, -1, 2.98f },
                       // 2 kHz: from about 3 s on the near left tap reaches up to 2 samples ahead of its sample.
                       NebulaRunCase { "NearTapsAheadOfTheirSample", 2000.0, { 64, 37 }, AmountShape::deep, -1, 3.5f, 4.0 },
                       NebulaRunCase { "LowRateResetInsideAStretch", 4000.0, { 64, 61, 7 }, AmountShape::glides, 700 },
                       NebulaRunCase { "LowestRateTapsWithinAStretchLineWrapsOften", 2000.0, { 64 }, AmountShape::fromRewind, 901 },
                       NebulaRunCase { "HighRate", 192000.0, { 64, 33 }, AmountShape::glides, 40003 }),
    [] (const ::testing::TestParamInfo<NebulaRunCase>& info) { return std::string (info.param.name); });
} // namespace
} // namespace velun
