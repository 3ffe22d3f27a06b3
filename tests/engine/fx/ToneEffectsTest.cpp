/*
 * Renders clicks, sines and silence through three stereo effects and compares the output with
 * numbers worked out from their formulas. Each render prepares a new effect and passes its
 * beginBlock and processSample to renderBlocks as callbacks; processSample replaces the left and
 * right values in place. Sines are judged by their amplitude over the second half of the output,
 * after the filters have settled, and clicks by where their peak lands or by the level at the
 * click itself. Lengths given in samples rest on a 48 kHz rate, where 960 samples last 20 ms.
 */
#include <gtest/gtest.h>

#include "engine/DspHelpers.h"
#include "engine/fx/CinemaReel.h"
#include "engine/fx/Noir.h"
#include "engine/fx/WornTape.h"
#include "tests/engine/fx/EffectTestRig.h"

#include <vector>

namespace
{
using namespace velun;
using namespace velun::fxtest;

/** Left/right output of Noir at a fixed amount for a mono input. */
std::pair<std::vector<float>, std::vector<float>> renderNoir (const std::vector<float>& in, float amount)
{
    Noir noir;
    noir.prepare (sampleRate);
    std::vector<float> outL (in.size()), outR (in.size());
    renderBlocks ((int) in.size(), makeContext (120.0, -1.0),
                  [&] (const FxBlockContext& ctx) { noir.beginBlock (ctx, amount, amount); },
                  [&] (int n, int, double, const FxBlockContext&)
                  {
                      float l = in[(size_t) n], r = in[(size_t) n];
                      noir.processSample (l, r, amount);
                      outL[(size_t) n] = l;
                      outR[(size_t) n] = r;
                  });
    return { outL, outR };
}

TEST (NoirTest, FullAmountIsAFourPoleLowPassNear260Hz)
{
    EXPECT_NEAR (Noir::cornerHz (0.0, sampleRate), 16000.0, 1.0e-6);
    EXPECT_NEAR (Noir::cornerHz (1.0, sampleRate), 260.0, 0.01);

    const int n = 24000;
    const auto low = renderNoir (sine (n, 100.0, 0.05f), 1.0f).first;
    const auto high = renderNoir (sine (n, 4000.0, 0.05f), 1.0f).first;
    const double lowAmp = amplitudeAt (low, n / 2, n, 100.0);
    const double highAmp = amplitudeAt (high, n / 2, n, 4000.0);
    EXPECT_GT (lowAmp, 0.05);             // drive and 1.18 makeup keep the lows up
    // An ideal four-pole slope leaves about (260 / 4000)^4 = 1.8e-5 here. Two poles would leave
    // about 4.2e-3 and fail the limit.
    EXPECT_LT (highAmp, lowAmp * 1.0e-3); // four poles at 260 Hz: far below by 4 kHz

    // The same 4 kHz tone at a small amount stays almost untouched (corner near 16 kHz, little mix).
    const auto light = renderNoir (sine (n, 4000.0, 0.05f), 0.02f).first;
    EXPECT_NEAR (amplitudeAt (light, n / 2, n, 4000.0), 0.05, 0.003);
}

TEST (NoirTest, SilenceGivesOppositeOffsetsPerChannel)
{
    // After 9600 samples the low-pass has long settled, so the last sample is the steady offset:
    // softClip of 0.06 times 1.18 * 1.15 / 1.85, about 0.73, positive on the left and negative on
    // the right.
    const auto [left, right] = renderNoir (std::vector<float> (9600, 0.0f), 1.0f);
    const float expected = 1.18f * softClip (0.06f) * 1.15f / 1.85f;
    EXPECT_NEAR (left.back(), expected, 1.0e-5f);
    EXPECT_NEAR (right.back(), -expected, 1.0e-5f);
}

TEST (WornTapeTest, DelaySwingFollowsWowAndFlutterFormula)
{
    // At amount 1 the delay is 4 ms + m * 2.1 ms with m in -0.03..1.03: about
    // 3.94..6.16 ms, the right channel 0.35 ms behind the left.
    WornTape tape;
    tape.prepare (sampleRate);
    const int spacing = 960;   // one click every 20 ms
    // The clicks probe the moving delay every 20 ms for 24 s. The slowest sine in the delay runs
    // at 0.52 Hz, so about 12 of its cycles are seen and the extremes come near both ends of the
    // swing.
    const int numClicks = 1200;
    std::vector<float> outL ((size_t) (spacing * numClicks)), outR (outL.size());
    renderBlocks ((int) outL.size(), makeContext (120.0, -1.0),
                  [&] (const FxBlockContext& ctx) { tape.beginBlock (ctx, 1.0f, 1.0f); },
                  [&] (int n, int, double, const FxBlockContext&)
                  {
                      float l = n % spacing == 0 ? 0.5f : 0.0f, r = l;
                      tape.processSample (l, r, 1.0f);
                      outL[(size_t) n] = l;
                      outR[(size_t) n] = r;
                  });

    double minLeft = 1.0e9, maxLeft = 0.0, offsetSum = 0.0;
    for (int c = 0; c < numClicks; ++c)
    {
        const int start = c * spacing;
        // The search runs from about 3.1 to 8.3 ms after the click. The longest right-channel
        // delay, 6.16 + 0.35 = 6.51 ms or about 312 samples, fits inside, and the next click at
        // 960 stays outside.
        const double left = peakIndex (outL, start + 150, start + 400) - start;
        const double right = peakIndex (outR, start + 150, start + 400) - start;
        minLeft = std::min (minLeft, left);
        maxLeft = std::max (maxLeft, left);
        offsetSum += right - left;
    }
    const double msPerSample = 1000.0 / sampleRate;
    EXPECT_GT (minLeft * msPerSample, 3.90);
    EXPECT_LT (minLeft * msPerSample, 4.05);
    EXPECT_GT (maxLeft * msPerSample, 5.95);
    EXPECT_LT (maxLeft * msPerSample, 6.20);
    EXPECT_NEAR (offsetSum / numClicks * msPerSample, 0.35, 0.03);
}

TEST (WornTapeTest, BelowFullMixKeepsPartOfTheDrySignal)
{
    // At 0.3 the mix is 0.495: the click itself still comes through at about half level
    // (scaled by the dropout at that moment).
    WornTape tape;
    tape.prepare (sampleRate);
    std::vector<float> out (4800);
    renderBlocks ((int) out.size(), makeContext (120.0, -1.0),
                  [&] (const FxBlockContext& ctx) { tape.beginBlock (ctx, 0.3f, 0.3f); },
                  [&] (int n, int, double, const FxBlockContext&)
                  {
                      float l = n == 100 ? 0.5f : 0.0f, r = l;
                      tape.processSample (l, r, 0.3f);
                      out[(size_t) n] = l;
                  });
    // The delayed signal arrives about 191 samples after the click at the earliest, so out[100]
    // holds only the dry part: 0.5 * 0.505 = 0.2525 without dropout, down to 0.2525 * 0.844 =
    // 0.2131 at the deepest one.
    EXPECT_GT (out[100], 0.5f * (1.0f - 0.495f) * (1.0f - 0.52f * 0.3f) - 1.0e-4f);
    EXPECT_LT (out[100], 0.5f * (1.0f - 0.495f) + 1.0e-4f);
}

TEST (CinemaReelTest, BandPassAroundItsCentreNarrowsTowardsMono)
{
    const int n = 24000;
    // Each call makes its own reel, so no filter state carries over from one frequency to the
    // next.
    auto render = [&] (double hz, bool leftOnly)
    {
        CinemaReel reel;
        reel.prepare (sampleRate);
        const auto in = sine (n, hz, 0.01f);
        std::vector<float> outL ((size_t) n), outR ((size_t) n);
        renderBlocks (n, makeContext (120.0, -1.0),
                      [&] (const FxBlockContext& ctx) { reel.beginBlock (ctx); },
                      [&] (int s, int, double, const FxBlockContext&)
                      {
                          float l = in[(size_t) s], r = leftOnly ? 0.0f : in[(size_t) s];
                          reel.processSample (l, r, 1.0f);
                          outL[(size_t) s] = l;
                          outR[(size_t) s] = r;
                      });
        return std::make_pair (outL, outR);
    };

    const double centre = amplitudeAt (render (980.0, false).first, n / 2, n, 980.0);
    EXPECT_GT (centre, 3.0 * amplitudeAt (render (150.0, false).first, n / 2, n, 150.0));
    EXPECT_GT (centre, 3.0 * amplitudeAt (render (6000.0, false).first, n / 2, n, 6000.0));

    // A tone on the left only: the right channel hears 0.55 * a / 2 of the left
    // band-pass against 1 - 0.55 * a / 2 on the left.
    const auto [left, right] = render (980.0, true);
    // Both channels carry the same left band-pass, so its gain cancels in the ratio. At amount 1
    // the shares are 0.275 and 0.725, which gives about 0.379.
    const double ratio = amplitudeAt (right, n / 2, n, 980.0) / amplitudeAt (left, n / 2, n, 980.0);
    EXPECT_NEAR (ratio, 0.275 / 0.725, 0.01);
}
} // namespace
