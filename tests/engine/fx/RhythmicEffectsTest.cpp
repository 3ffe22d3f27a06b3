/*
 * Feeds rhythmic effects signals simple enough that their timing can be read off the output, then
 * compares the positions, counts and levels found with ones worked out by hand. The parameterised
 * tests prepare an effect, let renderBlocks call it for one sample after another with the beat
 * position, store the output and measure it afterwards. Steady inputs turn the output into a
 * picture of the gain or envelope, while the stepper gets noise because it is a filter, and the
 * ball a click. A negative ppqStart leaves an effect to its own phase, which has to start at zero
 * and give the rhythm of a host starting on beat 0.
 */
#include <gtest/gtest.h>

#include "engine/fx/BouncingBall.h"
#include "engine/fx/MicroStutter.h"
#include "engine/fx/Polyrhythm.h"
#include "engine/fx/PulseGate.h"
#include "engine/fx/SidechainPump.h"
#include "engine/fx/TranceStepper.h"
#include "tests/engine/fx/EffectTestRig.h"

#include <vector>

namespace
{
using namespace velun;
using namespace velun::fxtest;

// The expected sample numbers below assume this tempo and rate, for instance 6000 samples to a
// sixteenth; changing either means working them out again.
constexpr int samplesPerBeat = 24000;   // 120 bpm at 48 kHz

//==============================================================================
struct StepperCase
{
    const char* name;
    double ppqStart;   // negative: no host position
    // Step heard at the first sample: four steps to a beat, modulo the 8 in the table, so 0.5
    // beats gives 2 and 3.0 beats gives 12 % 8 = 4.
    int firstStep;
};

class TranceStepperTimingTest : public ::testing::TestWithParam<StepperCase> {};

TEST_P (TranceStepperTimingTest, StepsChangeEverySixteenthInTableOrder)
{
    const auto c = GetParam();
    TranceStepper stepper;
    stepper.prepare (sampleRate);
    const int stepLength = samplesPerBeat / 4;   // 6000 samples
    // Sixteen passes give a slot 16 * 5000 samples to average, so that chance variation in the
    // noise does not swap two steps of similar value.
    const int numCycles = 16;
    const int numSamples = numCycles * 8 * stepLength;
    // Noise reaches across the spectrum, so the filter's brightness shows as level. Left and right
    // get the same samples, which keeps their levels comparable.
    const auto in = noise (numSamples, 0.1f);
    std::vector<float> outL ((size_t) numSamples), outR ((size_t) numSamples);
    renderBlocks (numSamples, makeContext (120.0, c.ppqStart),
                  [&] (const FxBlockContext& ctx) { stepper.beginBlock (ctx); },
                  [&] (int n, int i, double pos, const FxBlockContext& ctx)
                  {
                      float l = in[(size_t) n], r = l;
                      stepper.processSample (l, r, 1.0f, i, pos, ctx);
                      outL[(size_t) n] = l;
                      outR[(size_t) n] = r;
                  });

    // Level of each step slot (skipping the 6 ms glide and the filter's settling),
    // averaged over the cycles. A brighter step lets more noise through.
    double levelL[8] {}, levelR[8] {};
    for (int cycle = 0; cycle < numCycles; ++cycle)
        for (int slot = 0; slot < 8; ++slot)
        {
            const int start = (cycle * 8 + slot) * stepLength;
            // Leaving out 1000 samples, about 21 ms, goes well past the glide of 288 samples;
            // measuring it too would blend a step with the one before it.
            levelL[slot] += rms (outL, start + 1000, start + stepLength);
            levelR[slot] += rms (outR, start + 1000, start + stepLength);
        }

    // Every pair of slots must be ordered like their step values; the table
    // alternates up and down, so only the full order pins the starting step.
    for (int a = 0; a < 8; ++a)
        for (int b = a + 1; b < 8; ++b)
        {
            // Slots count from the first rendered sample, so the case's starting step has to be
            // added: from half a beat in, slot 7 plays step (2 + 7) % 8 = 1.
            const int stepA = (c.firstStep + a) % 8, stepB = (c.firstStep + b) % 8;
            // Two booleans are compared, so only the order of the levels is tested and the
            // filter's exact response is left open.
            EXPECT_EQ (levelL[b] > levelL[a], TranceStepper::steps[stepB] > TranceStepper::steps[stepA])
                << "left slots " << a << ", " << b;
            // The right channel reads the table three steps ahead of the left: while the left
            // plays step 6, the right plays (6 + 3) % 8 = 1.
            EXPECT_EQ (levelR[b] > levelR[a], TranceStepper::steps[(stepB + 3) % 8] > TranceStepper::steps[(stepA + 3) % 8])
                << "right slots " << a << ", " << b;
        }
}

INSTANTIATE_TEST_SUITE_P (TranceStepper, TranceStepperTimingTest,
    ::testing::Values (StepperCase { "FromBeatZero", 0.0, 0 },
                       StepperCase { "FromHalfBeat", 0.5, 2 },
                       StepperCase { "FromBeatThree", 3.0, 4 },
                       StepperCase { "FreeRunning", -1.0, 0 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (TranceStepperTest, FreeRunningAdvancesFourStepsPerBeatAndWraps)
{
    TranceStepper stepper;
    stepper.prepare (sampleRate);
    const auto ctx = makeContext (120.0, -1.0);
    float l = 0.0f, r = 0.0f;
    // Without beginBlock and with the position at -1, the stepper has only its own count to go by,
    // moving 4 / 24000 of a step per sample. Rounding adds up over that many increments, hence the
    // tolerance below.
    for (int n = 0; n < samplesPerBeat; ++n)
        stepper.processSample (l, r, 1.0f, n % blockSize, -1.0, ctx);
    EXPECT_NEAR (stepper.getStepPosition(), 4.0, 1.0e-6);
    for (int n = 0; n < samplesPerBeat + samplesPerBeat / 2; ++n)
        stepper.processSample (l, r, 1.0f, n % blockSize, -1.0, ctx);
    EXPECT_NEAR (stepper.getStepPosition(), 2.0, 1.0e-6);   // 10 steps, wrapped at 8
}

//==============================================================================
class PolyrhythmTest : public ::testing::TestWithParam<double> {};

TEST_P (PolyrhythmTest, ThreeAccentedPulsesLeftAgainstFourRight)
{
    // A steady input passes the low-pass unchanged, so the output shows the
    // pulse envelope: 0.5 * (0.15 + 1.35 * accent * envelope).
    Polyrhythm poly;
    poly.prepare (sampleRate);
    // Both patterns fit into one cycle of two beats, 48000 samples: left pulses start 16000
    // samples apart, right ones 12000.
    const int cycle = 2 * samplesPerBeat;
    std::vector<float> outL ((size_t) cycle), outR ((size_t) cycle);
    renderBlocks (cycle, makeContext (120.0, GetParam()), noBlockSetup(),
                  [&] (int n, int i, double pos, const FxBlockContext& ctx)
                  {
                      float l = 0.5f, r = 0.5f;
                      poly.processSample (l, r, 1.0f, i, pos, ctx);
                      outL[(size_t) n] = l;
                      outR[(size_t) n] = r;
                  });

    // Counts local maxima above 0.3, which at an input of 0.5 means accent times envelope above
    // (0.6 - 0.15) / 1.35 = 1/3. Pairing >= with > makes a flat top count once, at its last
    // sample.
    auto countPeaks = [] (const std::vector<float>& x)
    {
        int peaks = 0;
        for (size_t n = 1; n + 1 < x.size(); ++n)
            if (x[n] > 0.3f && x[n] >= x[n - 1] && x[n] > x[n + 1])
                ++peaks;
        return peaks;
    };
    EXPECT_EQ (countPeaks (outL), 3);
    EXPECT_EQ (countPeaks (outR), 4);

    for (int k = 0; k < 3; ++k)
    {
        // The envelope is expected near its top 7 % into the pulse, about 1120 samples after a
        // left onset and 840 after a right one. An accent of 1 would read 0.5 * 1.5 = 0.75 there.
        // Multiplying k by the cycle before dividing keeps the onsets exact.
        const int peak = k * cycle / 3 + (int) (0.07 * cycle / 3);
        EXPECT_NEAR (outL[(size_t) peak], 0.5f * (0.15f + 1.35f * Polyrhythm::accentsOfThree[k]), 0.02f) << k;
    }
    for (int k = 0; k < 4; ++k)
    {
        const int peak = k * cycle / 4 + (int) (0.07 * cycle / 4);
        EXPECT_NEAR (outR[(size_t) peak], 0.5f * (0.15f + 1.35f * Polyrhythm::accentsOfFour[k]), 0.02f) << k;
    }
}

INSTANTIATE_TEST_SUITE_P (Polyrhythm, PolyrhythmTest, ::testing::Values (0.0, -1.0));

//==============================================================================
struct StutterCase
{
    const char* name;
    double bpm;
    double ppqStart;
    float amount;
    // One entry per window, in the order they open; windows beyond the end of the list are
    // measured but not compared.
    std::vector<int> sliceLengths;   // of the windows that open after the first bar
};

class MicroStutterSliceTest : public ::testing::TestWithParam<StutterCase> {};

TEST_P (MicroStutterSliceTest, SliceLengthFollowsTheEighthTheWindowOpensOn)
{
    // A steady input makes the repeat visible: inside a window the output is
    // x * (1 - m) + m * window * x, and the window is exactly 0 where the repeat
    // position wraps, once per slice.
    const auto c = GetParam();
    MicroStutter stutter;
    stutter.prepare (sampleRate);
    const auto ctx = makeContext (c.bpm, c.ppqStart);
    // Taken from the case's own tempo: 96000 samples at 120 bpm, but 1152000 at 10 bpm.
    const int samplesPerBar = (int) std::lround (4.0 * ctx.secondsPerBeat * sampleRate);
    const int numSamples = samplesPerBar * 2;
    const float in = 0.5f;
    // Has to equal the effect's own mix, because the wrap search looks for the exact output at
    // window 0. An amount of 0.3 mixes 0.345 and dips to 0.5 * 0.655 = 0.3275; from about 0.87
    // upwards the mix is capped at 1 and the dip reaches 0.
    const float mix = std::min (1.15f * c.amount, 1.0f);
    std::vector<float> out ((size_t) numSamples);
    std::vector<bool> repeating ((size_t) numSamples);
    renderBlocks (numSamples, ctx, noBlockSetup(),
                  [&] (int n, int, double pos, const FxBlockContext& blockCtx)
                  {
                      float l = in, r = in;
                      stutter.processSample (l, r, c.amount, pos, blockCtx);
                      out[(size_t) n] = l;
                      repeating[(size_t) n] = stutter.isRepeating();
                  });

    // The first bar only fills the lines; collect the wrap points of every window
    // that opens after it (one still open from the first bar is skipped).
    std::vector<int> measured;
    int lastWrap = -1;
    // True for the host start at 1.6 beats: the full-amount window lasts 84 % of two beats, up to
    // beat 1.68, so it is still open when the first bar of samples ends. With counting false, its
    // remainder is passed over until the window at beat 2 opens.
    bool inWindow = repeating[(size_t) samplesPerBar - 1];
    bool counting = false;
    for (int n = samplesPerBar; n < numSamples; ++n)
    {
        if (! repeating[(size_t) n])
        {
            inWindow = counting = false;
            continue;
        }
        if (! inWindow)
        {
            inWindow = counting = true;
            lastWrap = -1;
            measured.push_back (0);
        }
        if (counting && std::abs (out[(size_t) n] - in * (1.0f - mix)) < 1.0e-7f)
        {
            // Only the first gap between two wraps is kept. The 0 pushed when the window opened
            // marks it as still missing, so a listed window with fewer than two wraps stays at 0
            // and fails its comparison.
            if (lastWrap >= 0 && measured.back() == 0)
                measured.back() = n - lastWrap;
            lastWrap = n;
        }
    }
    // This must stop the test instead of just reporting, because the loop below indexes measured
    // by the length of the expected list.
    ASSERT_GE (measured.size(), c.sliceLengths.size());
    for (size_t k = 0; k < c.sliceLengths.size(); ++k)
        EXPECT_EQ (measured[k], c.sliceLengths[k]) << "window " << k;
}

INSTANTIATE_TEST_SUITE_P (MicroStutter, MicroStutterSliceTest,
    ::testing::Values (
        // Full amount: windows open on eighths 0 and 4 (84 % of each half bar).
        StutterCase { "FullAmountEighthsZeroAndFour", 120.0, 0.0, 1.0f, { 7999, 6000 } },
        // 0.75: the window opens at 30 % of the half bar, eighths 1 and 5.
        StutterCase { "EighthsOneAndFive", 120.0, 0.0, 0.75f, { 6000, 3000 } },
        // 0.3: at 55.2 %, eighths 2 and 6.
        StutterCase { "EighthsTwoAndSix", 120.0, 0.0, 0.3f, { 3000, 7999 } },
        // The host starts 1.6 beats into the bar, inside an open window: the
        // next windows to open are on eighths 4 and 0.
        StutterCase { "HostStartsInsideAWindow", 120.0, 1.6, 1.0f, { 6000, 7999 } },
        StutterCase { "FreeRunning", 120.0, -1.0, 1.0f, { 7999, 6000 } },
        // 10 bpm: a third of a beat is 95999 samples, limited to 48000 - 16.
        StutterCase { "TempoFloorLimitedByLine", 10.0, 0.0, 1.0f, { 47984 } }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (MicroStutterTest, SliceLengthTable)
{
    const auto ctx = makeContext (120.0, 0.0);
    // The lengths repeat every three eighths: a third, a quarter and an eighth of a beat. At 120
    // bpm that is 8000, 6000 and 3000 samples, the first coming out one short as 7999.
    const int expected[8] { 7999, 6000, 3000, 7999, 6000, 3000, 7999, 6000 };
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ (MicroStutter::sliceLengthSamples (k, ctx, 48000), expected[k]) << k;
    // Slow tempos are held to 16 samples less than the line length passed in. At 300 bpm a beat is
    // 9600 samples, so an eighth of it, 1200, fits without a limit.
    EXPECT_EQ (MicroStutter::sliceLengthSamples (0, makeContext (10.0, 0.0), 48000), 47984);
    EXPECT_EQ (MicroStutter::sliceLengthSamples (2, makeContext (300.0, 0.0), 48000), 1200);
}

//==============================================================================
struct GateCase
{
    float amount;
    int pulsesPerBeat;
    double ppqStart;
};

class PulseGateTest : public ::testing::TestWithParam<GateCase> {};

TEST_P (PulseGateTest, PulsesPerBeatFollowTheAmount)
{
    const auto c = GetParam();
    PulseGate gate;
    gate.prepare (sampleRate);
    const int beats = 4;
    std::vector<float> outL ((size_t) (beats * samplesPerBeat)), outR (outL.size());
    renderBlocks ((int) outL.size(), makeContext (120.0, c.ppqStart), noBlockSetup(),
                  [&] (int n, int, double pos, const FxBlockContext& ctx)
                  {
                      float l = 1.0f, r = 1.0f;
                      gate.processSample (l, r, c.amount, pos, ctx);
                      outL[(size_t) n] = l;
                      outR[(size_t) n] = r;
                  });

    auto risingCrossings = [&] (const std::vector<float>& x)
    {
        // The gate swings from 1 - a up to 1 + 0.25 a, so the midpoint has to move with the
        // amount: 0.8725 at 0.34 and 0.625 at 1.
        const float threshold = (1.0f - c.amount) + 0.625f * c.amount;   // half the gate's swing
        int count = 0;
        // The first pulse is counted too, although no sample precedes it, because it starts closed
        // and so crosses the threshold later on.
        for (size_t n = 1; n < x.size(); ++n)
            if (x[n - 1] < threshold && x[n] >= threshold)
                ++count;
        return count;
    };
    EXPECT_EQ (risingCrossings (outL), beats * c.pulsesPerBeat);
    EXPECT_EQ (risingCrossings (outR), beats * c.pulsesPerBeat);
    EXPECT_NEAR (outL[0], 1.0f - c.amount, 1.0e-4f);   // a pulse starts closed on the beat
}

// The amounts 0.34 and 0.35 stand on either side of the change from two pulses per beat to three.
INSTANTIATE_TEST_SUITE_P (PulseGate, PulseGateTest,
    ::testing::Values (GateCase { 0.34f, 2, 0.0 }, GateCase { 0.35f, 3, 0.0 }, GateCase { 0.72f, 4, 0.0 },
                       GateCase { 1.0f, 4, 0.0 }, GateCase { 0.34f, 2, -1.0 }, GateCase { 0.72f, 4, -1.0 }));

//==============================================================================
struct PumpCase
{
    double ppqStart;
    int sample;
    float expectedGain;
};

class SidechainPumpTest : public ::testing::TestWithParam<PumpCase> {};

TEST_P (SidechainPumpTest, GainAtFullAmount)
{
    const auto c = GetParam();
    SidechainPump pump;
    pump.prepare (sampleRate);
    // Two beats hold a full dip and recovery as well as the dip after the next beat, so a pump
    // that fires only once fails.
    std::vector<float> out ((size_t) (2 * samplesPerBeat));
    renderBlocks ((int) out.size(), makeContext (120.0, c.ppqStart), noBlockSetup(),
                  [&] (int n, int, double pos, const FxBlockContext& ctx)
                  {
                      float l = 1.0f, r = 1.0f;
                      pump.processSample (l, r, 1.0f, pos, ctx);
                      out[(size_t) n] = l;
                      // Both channels have to get the same gain, or the stereo image would shift
                      // with the beat.
                      EXPECT_EQ (l, r);
                  });
    // With a constant input of 1 the stored output is the gain itself, which is above unity at the
    // beat and not 1.
    EXPECT_NEAR (out[(size_t) c.sample], c.expectedGain, 2.0e-3f);
}

// The dip lies 0.065 * 24000 = 1560 samples after a beat. A host position half a beat in puts the
// next beat at sample 12000, and so its dip at 13560.
INSTANTIATE_TEST_SUITE_P (SidechainPump, SidechainPumpTest,
    ::testing::Values (PumpCase { 0.0, 0, 1.2068f },                     // on the beat
                       PumpCase { 0.0, 1560, 0.06f },                    // 6.5 % into the beat
                       PumpCase { 0.0, samplesPerBeat - 1, 1.2068f },    // recovered by the next beat
                       PumpCase { 0.0, samplesPerBeat + 1560, 0.06f },
                       PumpCase { 0.5, 12000 + 1560, 0.06f },            // host position half a beat in
                       PumpCase { -1.0, samplesPerBeat + 1559, 0.06f })); // free-running from phase 0

//==============================================================================
TEST (BouncingBallTest, EchoesAtTheTapTimesWithFallingWeights)
{
    BouncingBall ball;
    ball.prepare (sampleRate);
    // Reaches past the last tap: 0.642 s is sample 30816, and its peak is searched for 40 samples
    // further.
    const int numSamples = 32000;
    std::vector<float> wetL ((size_t) numSamples), wetR ((size_t) numSamples);
    for (int n = 0; n < numSamples; ++n)
    {
        const float click = n == 0 ? 0.5f : 0.0f;
        ball.processSample (click, click, 1.0f);
        wetL[(size_t) n] = ball.wetLeft;
        wetR[(size_t) n] = ball.wetRight;
    }

    struct Tap { bool right; double seconds; float weight; };
    const Tap taps[] { { false, 0.21, 0.72f }, { false, 0.468, 0.46f }, { false, 0.602, 0.28f },
                       { true, 0.36, 0.58f }, { true, 0.546, 0.36f }, { true, 0.642, 0.21f } };
    // The first echo on each side, due at samples 10080 and 17280, serves as the yardstick.
    // Divided by its own weight it gives the level that a weight of 1 would have, so the overall
    // wet gain drops out and the later taps are judged by their ratio to it.
    const float firstLeft = wetL[(size_t) peakIndex (wetL, 10000, 10200)];
    const float firstRight = wetR[(size_t) peakIndex (wetR, 17200, 17400)];
    for (const auto& tap : taps)
    {
        const auto& wet = tap.right ? wetR : wetL;
        const int expected = (int) std::lround (tap.seconds * sampleRate);
        const int at = peakIndex (wet, expected - 40, expected + 40);
        EXPECT_NEAR (at, expected, 2) << tap.seconds;
        const float reference = tap.right ? firstRight / 0.58f : firstLeft / 0.72f;
        EXPECT_NEAR (wet[(size_t) at] / reference, tap.weight, 0.02f) << tap.seconds;
    }
    // Nothing before the first tap.
    EXPECT_LT (std::abs (wetL[(size_t) peakIndex (wetL, 50, 9900)]), 1.0e-6f);
}

TEST (BouncingBallTest, KeepsEchoingAfterTheAmountDrops)
{
    BouncingBall ball;
    ball.prepare (sampleRate);
    float peakLate = 0.0f;
    for (int n = 0; n < 30000; ++n)
    {
        const float amount = n < 100 ? 1.0f : 0.0f;   // the rack keeps calling it while it has a tail
        ball.processSample (n == 0 ? 0.5f : 0.3f, n == 0 ? 0.5f : 0.3f, amount);
        // The 0.468 s tap is 22464 samples long, so from there to 22529 this range hears inputs 0
        // to 65, taken in at full amount. An effect that scaled its output by the current amount
        // would be silent here.
        if (n > 22400 && n < 22530)
            peakLate = std::max (peakLate, std::abs (ball.wetLeft));
    }
    EXPECT_GT (peakLate, 0.05f);   // the 0.468 s echo of what came in during the first 100 samples
}
} // namespace
