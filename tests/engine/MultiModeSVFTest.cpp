/*
 * Runs generated sines, noise and constant levels through velun::MultiModeSVF and checks the
 * output against exact bits, second-order filter gains or bounds. The helpers build a stereo
 * signal, cut it into blocks for processStereo, which filters in place, and reduce the result to
 * an RMS or a finiteness check. Filter state carries from block to block, so a filter is prepared
 * before use, and several tests write smoothedCutoff directly to start with the cutoff glide
 * already settled. Exact comparisons use a second filter, either a copy or a freshly prepared one,
 * given the same blocks.
 */
#include <gtest/gtest.h>

#include "engine/DspHelpers.h"
#include "engine/MultiModeSVF.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
using velun::FilterMode;
using velun::MultiModeSVF;

constexpr double kPi = 3.14159265358979323846;
constexpr int kBlock = 512;

// Both vectors must have the same length, because the helpers take left's size as the length of
// the pair.
struct Stereo
{
    std::vector<float> left, right;
};

// The phase is computed from the sample index in double, so rounding doesn't build up over a long
// signal. Both channels get the same samples, and each call starts again at phase zero.
Stereo makeSine (double hz, double rate, int numSamples, float amplitude = 0.5f)
{
    Stereo s { std::vector<float> ((size_t) numSamples), std::vector<float> ((size_t) numSamples) };
    for (int i = 0; i < numSamples; ++i)
    {
        s.left[(size_t) i] = amplitude * (float) std::sin (2.0 * kPi * hz * i / rate);
        s.right[(size_t) i] = s.left[(size_t) i];
    }
    return s;
}

// The low 24 bits fit a float exactly: dividing by 2^23 gives 0 up to just under 2, and
// subtracting 1 gives -1 up to just under 1, before scaling. The two channels take alternate
// draws.
Stereo makeNoise (int numSamples, uint32_t seed, float amplitude)
{
    Stereo s { std::vector<float> ((size_t) numSamples), std::vector<float> ((size_t) numSamples) };
    for (int i = 0; i < numSamples; ++i)
    {
        s.left[(size_t) i] = amplitude * ((float) (velun::xorshift32 (seed) & 0xFFFFFFu) / 8388608.0f - 1.0f);
        s.right[(size_t) i] = amplitude * ((float) (velun::xorshift32 (seed) & 0xFFFFFFu) / 8388608.0f - 1.0f);
    }
    return s;
}

// Runs the filter over the whole signal block by block, as the track does.
void render (MultiModeSVF& filter, Stereo& s, bool enabled, FilterMode mode, float cutoff, float resonance, float drive,
             int blockSize = kBlock)
{
    const int n = (int) s.left.size();
    // The last block carries the remainder: 1000 samples run as 512 and then 488. blockSize must
    // be above zero, or pos would not advance.
    for (int pos = 0; pos < n; pos += blockSize)
        filter.processStereo (s.left.data() + pos, s.right.data() + pos, std::min (blockSize, n - pos), enabled, mode,
                              cutoff, resonance, drive);
}

// from must be smaller than x.size(). If equal, the mean is 0 / 0 and the result is NaN; if
// larger, the unsigned subtraction wraps round.
double rms (const std::vector<float>& x, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) (x.size() - from));
}

bool allFinite (const Stereo& s)
{
    for (size_t i = 0; i < s.left.size(); ++i)
        if (! std::isfinite (s.left[i]) || ! std::isfinite (s.right[i]))
            return false;
    return true;
}

// ---------------------------------------------------------------------------------------------

struct TransparentCase
{
    // Used as the suffix of the generated test name, so gtest needs it to be unique within the
    // suite and made of letters, digits or underscores.
    const char* name;
    bool enabled;
    FilterMode mode;
    float cutoff, resonance, drive;
};

class FilterTransparency : public ::testing::TestWithParam<TransparentCase> {};

// Transparency is checked on two levels: the audio keeps its exact bits, and the next active block
// matches that of a twin which skipped the transparent blocks. The second check catches a filter
// that passes audio through but still updates or clears its integrators.
TEST_P (FilterTransparency, LeavesAudioAndStateUntouched)
{
    juce::ScopedNoDenormals noDenormals;
    const auto& c = GetParam();

    // The filter has history from an earlier active block; a transparent block must keep it.
    MultiModeSVF filter;
    filter.prepare (48000.0);
    Stereo warmUp = makeNoise (kBlock, 99u, 0.8f);
    render (filter, warmUp, true, FilterMode::BP, 0.4f, 0.6f, 0.3f);
    // the cutoff glide has arrived at the transparent end; only the integrators hold history
    filter.smoothedCutoff = c.mode == FilterMode::HP ? 0.0f : 1.0f;
    // The copy has to come after smoothedCutoff is set, so that both filters share the same glide
    // position as well as the same history.
    MultiModeSVF twin = filter;

    const Stereo original = makeNoise (4 * kBlock, 7u, 0.9f);
    Stereo passed = original;
    render (filter, passed, c.enabled, c.mode, c.cutoff, c.resonance, c.drive);

    // Comparing bytes is stricter than comparing floats: a 0.0 that came back as -0.0 would fail
    // here.
    EXPECT_EQ (0, std::memcmp (passed.left.data(), original.left.data(), original.left.size() * sizeof (float)));
    EXPECT_EQ (0, std::memcmp (passed.right.data(), original.right.data(), original.right.size() * sizeof (float)));
    EXPECT_EQ (filter.smoothedCutoff, twin.smoothedCutoff);

    // Same state as a filter that never saw the transparent blocks: the next active block matches.
    Stereo a = makeNoise (kBlock, 5u, 0.5f), b = a;
    render (filter, a, true, FilterMode::LP, 0.3f, 0.2f, 0.0f);
    render (twin, b, true, FilterMode::LP, 0.3f, 0.2f, 0.0f);
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Together with the next test, these cases bracket the limits: low-pass cutoff between 0.994 and
// 0.996, high-pass cutoff between 0.004 and 0.006, resonance and drive between 0.0099 and 0.011.
// Values out of range must act like the nearest end, so cutoff 7 counts as 1 and drive -3 as 0.
INSTANTIATE_TEST_SUITE_P (
    Cases, FilterTransparency,
    ::testing::Values (TransparentCase { "LpFullyOpen", true, FilterMode::LP, 1.0f, 0.0f, 0.0f },
                       TransparentCase { "LpJustInsideThresholds", true, FilterMode::LP, 0.996f, 0.0099f, 0.0099f },
                       TransparentCase { "LpCutoffAboveRange", true, FilterMode::LP, 7.0f, -1.0f, -3.0f },
                       TransparentCase { "HpFullyOpen", true, FilterMode::HP, 0.0f, 0.0f, 0.0f },
                       TransparentCase { "HpJustInsideThresholds", true, FilterMode::HP, 0.004f, 0.0099f, 0.0099f },
                       TransparentCase { "DisabledWhateverTheSettings", false, FilterMode::BP, 0.3f, 0.9f, 0.9f },
                       TransparentCase { "NonFiniteFallsBackToOpenDefaults", true, FilterMode::LP, kNaN, kInf, kNaN }),
    [] (const auto& info) { return std::string (info.param.name); });

// Each low-pass or high-pass entry breaks just one condition for transparency, so a failure points
// at that threshold. The band-pass entry shows that this mode filters even with the cutoff at the
// top and no resonance or drive.
TEST (FilterTransparency, SettingsJustPastThresholdsDoFilter)
{
    juce::ScopedNoDenormals noDenormals;
    const TransparentCase active[] = { { "lp", true, FilterMode::LP, 0.994f, 0.0f, 0.0f },
                                       { "lpRes", true, FilterMode::LP, 1.0f, 0.011f, 0.0f },
                                       { "lpDrive", true, FilterMode::LP, 1.0f, 0.0f, 0.011f },
                                       { "hp", true, FilterMode::HP, 0.006f, 0.0f, 0.0f },
                                       { "bp", true, FilterMode::BP, 1.0f, 0.0f, 0.0f } };
    for (const auto& c : active)
    {
        MultiModeSVF filter;
        filter.prepare (48000.0);
        const Stereo original = makeNoise (kBlock, 3u, 0.9f);
        Stereo passed = original;
        render (filter, passed, c.enabled, c.mode, c.cutoff, c.resonance, c.drive);
        // Vectors compare unequal as soon as one sample differs, so this proves that the filter
        // ran, not how strongly it acted.
        EXPECT_NE (passed.left, original.left) << c.name;
    }
}

// ---------------------------------------------------------------------------------------------

TEST (FilterCutoffLaw, MapsNormalisedValueExponentiallyAndCapsBelowNyquist)
{
    struct Case { float normalised; double rate; double expectedHz; };
    // The law is 20 x 1000^x Hz, so 0.5 gives about 632.5 Hz. The top is the lower of 20 kHz and
    // 0.45 x rate: at 48000 the second is 21600, so 20 kHz stands, while 44100 is held to 19845.
    // Inputs outside 0 to 1 are clamped first.
    const Case cases[] = {
        { 0.0f, 48000.0, 20.0 },
        { 0.5f, 48000.0, 20.0 * std::sqrt (1000.0) },
        { 1.0f, 48000.0, 20000.0 },
        { 1.0f, 44100.0, 19845.0 }, // 0.45 x 44100
        { 1.0f, 96000.0, 20000.0 },
        { 2.0f, 48000.0, 20000.0 },
        { -1.0f, 48000.0, 20.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (MultiModeSVF::cutoffHzForNormalised (c.normalised, c.rate), c.expectedHz, c.expectedHz * 1e-5)
            << c.normalised << " at " << c.rate;

    // The damping is k = 1.4142 - 1.15 x r^0.9. For r = 0.5 the power is about 0.536, which gives
    // k of about 0.798. At full resonance k is still above zero, so the filter rings but its
    // response dies away.
    EXPECT_NEAR (MultiModeSVF::dampingForResonance (0.0f), 1.4142f, 1e-6f);
    EXPECT_NEAR (MultiModeSVF::dampingForResonance (1.0f), 0.2642f, 1e-5f);
    EXPECT_NEAR (MultiModeSVF::dampingForResonance (0.5f), 1.4142f - 1.15f * std::pow (0.5f, 0.9f), 1e-6f);
}

struct ResponseCase
{
    const char* name;
    FilterMode mode;
    float cutoff;      // normalised
    float resonance;
    double probeRatio; // sine frequency / cutoff frequency
    // Taken from the analogue gains at w = probeRatio. Low-pass is 1 / sqrt ((1 - w^2)^2 + (k
    // w)^2): w = 8 with k = sqrt 2 gives 1 / sqrt (4097), about 1/64 or -36.1 dB. Band-pass has w
    // on top: 4 / sqrt (225 + 32) is about 0.25, and scaled by k about 0.353, or -9 dB.
    double expectedDb;
    double toleranceDb;
};

class FilterResponse : public ::testing::TestWithParam<ResponseCase> {};

// The gain is the ratio of output to input RMS over the same half second, so the sine's own level
// cancels out. The first half is left for the start-up transient to die away, and drive stays at 0
// because clipping would make the gain depend on level.
TEST_P (FilterResponse, SineGainMatchesSecondOrderResponse)
{
    juce::ScopedNoDenormals noDenormals;
    const auto& c = GetParam();
    const double rate = 48000.0;

    MultiModeSVF filter;
    filter.prepare (rate);
    filter.smoothedCutoff = c.cutoff; // start settled so the whole render sees the target corner

    const double cutoffHz = MultiModeSVF::cutoffHzForNormalised (c.cutoff, rate);
    const int n = (int) rate; // one second, measured over the last half
    Stereo s = makeSine (cutoffHz * c.probeRatio, rate, n);
    // Has to be measured before render, which overwrites s with the filtered signal.
    const double inRms = rms (s.left, (size_t) n / 2);
    render (filter, s, true, c.mode, c.cutoff, c.resonance, 0.0f);

    const double gainDb = 20.0 * std::log10 (rms (s.left, (size_t) n / 2) / inRms);
    EXPECT_NEAR (gainDb, c.expectedDb, c.toleranceDb);
    EXPECT_NEAR (rms (s.right, (size_t) n / 2), rms (s.left, (size_t) n / 2), 1e-6);
}

// Corner 0.6 -> 1262 Hz, 0.4 -> 317 Hz (probes stay far enough below Nyquist that the bilinear
// warp of the stop band stays within the tolerance). With no resonance the damping is Butterworth's sqrt 2,
// so low- and high-pass are 3 dB down at the corner and fall 12 dB per octave beyond it; the
// band-pass peaks at 1/k, scaled back by max(k, 0.75).
INSTANTIATE_TEST_SUITE_P (
    Cases, FilterResponse,
    ::testing::Values (ResponseCase { "LpAtCorner", FilterMode::LP, 0.6f, 0.0f, 1.0, -3.01, 0.1 },
                       ResponseCase { "LpOctavesBelowPasses", FilterMode::LP, 0.6f, 0.0f, 0.125, 0.0, 0.1 },
                       ResponseCase { "LpThreeOctavesAbove", FilterMode::LP, 0.4f, 0.0f, 8.0, -36.1, 1.0 },
                       ResponseCase { "LpLowCorner", FilterMode::LP, 0.4f, 0.0f, 1.0, -3.01, 0.1 },
                       ResponseCase { "HpAtCorner", FilterMode::HP, 0.6f, 0.0f, 1.0, -3.01, 0.1 },
                       ResponseCase { "HpOctavesAbovePasses", FilterMode::HP, 0.4f, 0.0f, 8.0, 0.0, 0.1 },
                       ResponseCase { "HpThreeOctavesBelow", FilterMode::HP, 0.6f, 0.0f, 0.125, -36.1, 1.0 },
                       ResponseCase { "BpCentreUnity", FilterMode::BP, 0.6f, 0.0f, 1.0, 0.0, 0.1 },
                       ResponseCase { "BpTwoOctavesOff", FilterMode::BP, 0.6f, 0.0f, 4.0, -9.04, 0.5 },
                       ResponseCase { "BpTwoOctavesBelow", FilterMode::BP, 0.6f, 0.0f, 0.25, -9.04, 0.5 },
                       // k = 0.2642 at full resonance: peak 1/k, scaled by the 0.75 floor.
                       ResponseCase { "BpResonantScaledByFloor", FilterMode::BP, 0.6f, 1.0f, 1.0,
                                      20.0 * std::log10 (0.75 / 0.2642), 0.1 },
                       ResponseCase { "LpResonantPeak", FilterMode::LP, 0.6f, 1.0f, 1.0,
                                      20.0 * std::log10 (1.0 / 0.2642), 0.1 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (FilterCutoffGlide, ReachesTwoPercentOfJumpAfterTwentyBlocks)
{
    MultiModeSVF filter;
    filter.prepare (48000.0);
    filter.smoothedCutoff = 0.0f;
    // Silence is enough here, because only smoothedCutoff is read.
    std::vector<float> l (64, 0.0f), r (64, 0.0f);
    for (int block = 1; block <= 20; ++block)
    {
        // Resonance 0.5 keeps the settings outside the transparent range, so the filter stays
        // active even as the cutoff comes close to 1.
        filter.processStereo (l.data(), r.data(), 64, true, FilterMode::LP, 1.0f, 0.5f, 0.0f);
        // The checks after blocks 19 and 20 pin the speed from both sides. For a glide that keeps
        // a fixed share of the remaining distance per block, that share must lie between about
        // 0.814 and 0.822: with 0.82, 0.977 is reached after 19 blocks and 0.981 after 20.
        if (block == 19)
            EXPECT_LT (filter.smoothedCutoff, 0.98f);
    }
    EXPECT_GT (filter.smoothedCutoff, 0.98f);
    EXPECT_LE (filter.smoothedCutoff, 1.0f);
}

// The new settings count as transparent by themselves. A filter that decided on the target alone,
// not on where the glide stands, would let the tone through at once, with an RMS near 0.707 in the
// first block.
TEST (FilterCutoffGlide, OpeningToTheTopGlidesInsteadOfJumpingTransparent)
{
    juce::ScopedNoDenormals noDenormals;
    constexpr double rate = 48000.0;
    MultiModeSVF filter;
    filter.prepare (rate);

    // a 5 kHz tone well under a closed low-pass (about 80 Hz), settled
    Stereo closed = makeSine (5000.0, rate, 40 * kBlock, 1.0f);
    render (filter, closed, true, FilterMode::LP, 0.2f, 0.0f, 0.0f);
    // The tone lies about 63 times above the corner, so the gain is near 1 / 63^2 and the RMS near
    // 0.0002. If the filter isn't closed here, the later checks mean nothing, hence the assert.
    ASSERT_LT (rms (closed.left, closed.left.size() - kBlock), 0.01);

    // then the cutoff is set to the top, where the filter is transparent once it gets there
    std::vector<double> blockRms;
    Stereo opening = makeSine (5000.0, rate, 40 * kBlock, 1.0f);
    for (int block = 0; block < 40; ++block)
    {
        float* l = opening.left.data() + block * kBlock;
        float* r = opening.right.data() + block * kBlock;
        filter.processStereo (l, r, kBlock, true, FilterMode::LP, 1.0f, 0.0f, 0.0f);
        std::vector<float> one (l, l + kBlock);
        blockRms.push_back (rms (one, 0));
    }

    EXPECT_LT (blockRms[0], 0.02) << "the first block after the change is still filtered";
    EXPECT_LT (blockRms[3], 0.5 * blockRms.back()) << "the tone comes in over several blocks";
    // The 0.01 of slack covers ripple in the measurement: a block of 512 samples holds 53.3 cycles
    // of the tone, so its RMS shifts slightly with the starting phase.
    for (size_t b = 1; b < blockRms.size(); ++b)
        EXPECT_GE (blockRms[b], blockRms[b - 1] - 0.01) << "block " << b;
    // A full-scale sine has an RMS of 0.707, so 0.69 means almost no loss.
    EXPECT_GT (blockRms.back(), 0.69) << "in the end the tone passes";
}

// ---------------------------------------------------------------------------------------------

struct DriveCase
{
    float drive;
    float input;    // DC level
    float expected; // settled low-pass output = drive stage output at DC
};

// The rows built with stage call velun::softClip themselves, so they check the gains around the
// clipper, not its curve: drive 0.5 and input 0.5 put 1.05 into it and divide the result by 1.4.
// The rows with 1.8 fix the clipped level independently.
std::vector<DriveCase> driveCases()
{
    // Gain 1 + 2.2 d into the soft clipper, then 1 / (1 + 0.8 d); no clipper at all up to 0.005.
    const auto stage = [] (float d, float x) { return velun::softClip (x * (1.0f + 2.2f * d)) / (1.0f + 0.8f * d); };
    return {
        { 0.0f, 2.0f, 2.0f },
        { 0.005f, 2.0f, 2.0f },                       // unclipped: the DC passes at full size
        { 0.006f, 2.0f, stage (0.006f, 2.0f) },
        { 0.25f, 0.1f, stage (0.25f, 0.1f) },
        { 0.5f, 0.5f, stage (0.5f, 0.5f) },
        { 1.0f, 0.1f, stage (1.0f, 0.1f) },
        { 1.0f, 2.0f, 1.0f / 1.8f },                  // 3.2 x 2 = 6.4 clips to 1, then / 1.8
        { 1.0f, -2.0f, -1.0f / 1.8f },
        { 4.0f, 2.0f, 1.0f / 1.8f },                  // drive is clamped to 1
    };
}

class FilterDrive : public ::testing::TestWithParam<DriveCase> {};

// A low-pass passes DC at unity gain whatever its resonance, so once settled the last sample shows
// the drive stage alone. Half a second is ample for a corner of about 632 Hz.
TEST_P (FilterDrive, DcThroughLowPassShowsTheDriveCurve)
{
    juce::ScopedNoDenormals noDenormals;
    const auto& c = GetParam();
    MultiModeSVF filter;
    filter.prepare (48000.0);
    filter.smoothedCutoff = 0.5f;

    Stereo s { std::vector<float> (24000, c.input), std::vector<float> (24000, c.input) };
    // Resonance just past the skip threshold keeps drive 0 from being transparent.
    render (filter, s, true, FilterMode::LP, 0.5f, 0.02f, c.drive);
    EXPECT_NEAR (s.left.back(), c.expected, 1e-4f) << "drive " << c.drive << " input " << c.input;
    EXPECT_NEAR (s.right.back(), c.expected, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P (Cases, FilterDrive, ::testing::ValuesIn (driveCases()));

TEST (FilterDrive, MoreDriveAddsHarmonicsToASine)
{
    juce::ScopedNoDenormals noDenormals;
    // A high-pass at its lowest corner passes the sine; the clipper's odd harmonics show up as
    // energy left after removing the fundamental by least squares.
    const double rate = 48000.0, hz = 200.0;
    // Starts below any possible residual, so that drive 0, with almost no distortion, passes the
    // strict comparison. Each later drive must then exceed the one before.
    double previousDistortion = -1.0;
    for (float drive : { 0.0f, 0.3f, 0.6f, 1.0f })
    {
        MultiModeSVF filter;
        filter.prepare (rate);
        filter.smoothedCutoff = 0.0f;
        Stereo s = makeSine (hz, rate, 48000, 0.9f);
        render (filter, s, true, FilterMode::HP, 0.0f, 0.02f, drive);

        double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0, yy = 0;
        // The window skips the start-up transient and holds exactly 100 cycles of 200 Hz. Over
        // whole cycles the harmonics are orthogonal to the fundamental, so the fit doesn't absorb
        // them.
        for (size_t i = 24000; i < s.left.size(); ++i)
        {
            const double ph = 2.0 * kPi * hz * (double) i / rate, sn = std::sin (ph), cs = std::cos (ph);
            const double y = s.left[i];
            ss += sn * sn; cc += cs * cs; sc += sn * cs; ys += y * sn; yc += y * cs; yy += y * y;
        }
        // Solves the 2 x 2 normal equations for y = a sin + b cos, so any phase shift from the
        // filter is allowed for. Over this window ss and cc are about 12000 and sc about 0, which
        // keeps det far from zero.
        const double det = ss * cc - sc * sc;
        const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
        // The fit explains a * ys + b * yc of the energy yy; the rest, as a share of yy, is the
        // distortion. For a nearly pure sine, rounding can push the difference just below zero,
        // hence the max.
        const double residual = std::max (0.0, yy - (a * ys + b * yc)) / yy;
        EXPECT_GT (residual, previousDistortion) << "drive " << drive;
        previousDistortion = residual;
    }
    EXPECT_GT (previousDistortion, 1e-3);
}

// ---------------------------------------------------------------------------------------------

struct StabilityCase
{
    FilterMode mode;
    float cutoff, resonance, drive;
    double rate;
};

std::vector<StabilityCase> stabilityCases()
{
    std::vector<StabilityCase> cases;
    // The cast value 9 is none of the three modes named here; the output must stay finite and
    // bounded for it too. The full grid is 4 x 3 x 3 x 2 x 3 = 216 cases.
    for (auto mode : { FilterMode::LP, FilterMode::HP, FilterMode::BP, static_cast<FilterMode> (9) })
        for (float cutoff : { 0.0f, 0.5f, 1.0f })
            for (float resonance : { 0.0f, 0.7f, 1.0f })
                for (float drive : { 0.0f, 1.0f })
                    for (double rate : { 22050.0, 48000.0, 192000.0 })
                        cases.push_back ({ mode, cutoff, resonance, drive, rate });
    return cases;
}

class FilterStability : public ::testing::TestWithParam<StabilityCase> {};

TEST_P (FilterStability, LoudNoiseAndCutoffSweepsStayBounded)
{
    juce::ScopedNoDenormals noDenormals;
    const auto& c = GetParam();
    MultiModeSVF filter;
    filter.prepare (c.rate);

    Stereo s = makeNoise ((int) c.rate, 11u, 2.0f);
    s.left[100] = 50.0f; // a hard spike
    const int n = (int) s.left.size();
    // The cutoff target changes every 8 blocks, or 2048 samples. With c.cutoff at 0.5 both ends
    // are the same, so those cases run with a fixed target.
    for (int pos = 0, block = 0; pos < n; pos += 256, ++block)
    {
        // Alternate between the target and the far end so the corner keeps moving.
        const float cutoff = (block / 8) % 2 == 0 ? c.cutoff : 1.0f - c.cutoff;
        filter.processStereo (s.left.data() + pos, s.right.data() + pos, std::min (256, n - pos), true, c.mode,
                              cutoff, c.resonance, c.drive);
    }
    ASSERT_TRUE (allFinite (s));
    float peak = 0.0f;
    // Skips the first 1000 samples so that the spike at sample 100 and its ringing don't count
    // towards the peak; allFinite has already covered them.
    for (size_t i = 1000; i < s.left.size(); ++i)
        peak = std::max ({ peak, std::abs (s.left[i]), std::abs (s.right[i]) });
    EXPECT_LT (peak, 40.0f);
}

INSTANTIATE_TEST_SUITE_P (Cases, FilterStability, ::testing::ValuesIn (stabilityCases()));

// The fresh filter is given only the glide value. Equal output therefore shows that nothing else
// from the loud signal survives, and in the second round also nothing that depends on the old
// sample rate.
TEST (FilterLifecycle, PrepareAndResetForgetTheSignalButKeepTheGlide)
{
    juce::ScopedNoDenormals noDenormals;
    for (int way = 0; way < 2; ++way)
    {
        MultiModeSVF used;
        used.prepare (48000.0);
        Stereo loud = makeNoise (4 * kBlock, 21u, 0.9f);
        render (used, loud, true, FilterMode::LP, 0.3f, 0.9f, 0.5f);
        const float glide = used.smoothedCutoff;
        if (way == 0)
            used.reset();
        else
            used.prepare (96000.0);
        EXPECT_EQ (used.smoothedCutoff, glide);

        MultiModeSVF fresh;
        fresh.prepare (way == 0 ? 48000.0 : 96000.0);
        fresh.smoothedCutoff = glide;
        Stereo a = makeNoise (kBlock, 22u, 0.5f), b = a;
        render (used, a, true, FilterMode::HP, 0.3f, 0.9f, 0.0f);
        render (fresh, b, true, FilterMode::HP, 0.3f, 0.9f, 0.0f);
        EXPECT_EQ (a.left, b.left);
        EXPECT_EQ (a.right, b.right);
    }
}

TEST (FilterBadInput, NonFiniteSamplesAndParametersNeverStick)
{
    juce::ScopedNoDenormals noDenormals;
    MultiModeSVF filter;
    // A rate that isn't finite must be replaced by 48000, or every value derived from it would be
    // NaN.
    filter.prepare (std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ (filter.sampleRate, 48000.0);

    Stereo poisoned = makeNoise (kBlock, 2u, 0.5f);
    poisoned.left[10] = kNaN;
    poisoned.right[20] = kInf;
    render (filter, poisoned, true, FilterMode::BP, 0.5f, 0.5f, 0.5f);

    // The next block starts from a cleared state rather than NaN history.
    Stereo next = makeNoise (kBlock, 4u, 0.5f);
    // All three parameters are non-finite on purpose. A NaN that reached smoothedCutoff would stay
    // there, since each glide step starts from the previous value.
    render (filter, next, true, FilterMode::BP, kNaN, kNaN, kInf);
    EXPECT_TRUE (allFinite (next));
    EXPECT_TRUE (std::isfinite (filter.smoothedCutoff));

    // Mono pair: both pointers on one buffer are filtered once.
    MultiModeSVF mono, reference;
    mono.prepare (48000.0);
    reference.prepare (48000.0);
    Stereo a = makeNoise (kBlock, 8u, 0.5f), b = a;
    // Here a.left is passed as both channels, while the reference gets a separate right channel.
    // Running the filter over the shared buffer a second time would make the left outputs differ.
    mono.processStereo (a.left.data(), a.left.data(), kBlock, true, FilterMode::LP, 0.3f, 0.3f, 0.0f);
    reference.processStereo (b.left.data(), b.right.data(), kBlock, true, FilterMode::LP, 0.3f, 0.3f, 0.0f);
    EXPECT_EQ (a.left, b.left);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// A stereo pair runs both channels side by side; each channel must come out bit for bit as the
// same filter gives it alone (a mono pair, one pointer for both), through the drive's clip
// (noise far past it), in every mode, and with a NaN that resets only its own channel.

struct PairCase
{
    const char* name;
    FilterMode mode;
    float cutoff, resonance, drive, amplitude;
    int nanAt = -1; // left sample made NaN, -1 = none
};

class FilterStereoPair : public ::testing::TestWithParam<PairCase> {};

TEST_P (FilterStereoPair, EachChannelMatchesTheChannelFilteredAlone)
{
    const auto& c = GetParam();
    Stereo pair = makeNoise (9 * kBlock + 77, 99u, c.amplitude);
    if (c.nanAt >= 0)
        pair.left[(size_t) c.nanAt] = std::numeric_limits<float>::quiet_NaN();
    // Copied after the NaN is written, so the left channel filtered alone meets the same bad
    // sample at the same place.
    Stereo leftAlone { pair.left, pair.left }, rightAlone { pair.right, pair.right };

    MultiModeSVF stereo, left, right;
    for (auto* f : { &stereo, &left, &right })
        f->prepare (48000.0);

    const int n = (int) pair.left.size();
    // The length is 4685 samples, so blocks of 203 leave a final one of 16. The odd block size
    // also covers lengths that are no multiple of 2 or 4.
    for (int pos = 0, block = 0; pos < n; pos += 203, ++block)
    {
        const int count = std::min (203, n - pos);
        // All three filters must get the same cutoff sequence, since their glides have to stay in
        // step for the bits to match.
        const float cutoff = c.cutoff + 0.02f * (float) (block % 3); // the glide moves every block
        stereo.processStereo (pair.left.data() + pos, pair.right.data() + pos, count, true, c.mode, cutoff, c.resonance, c.drive);
        left.processStereo (leftAlone.left.data() + pos, leftAlone.left.data() + pos, count, true, c.mode, cutoff, c.resonance, c.drive);
        right.processStereo (rightAlone.left.data() + pos, rightAlone.left.data() + pos, count, true, c.mode, cutoff, c.resonance, c.drive);
    }

    // Compares bits because NaN is not equal to itself, and == would also accept 0.0 for -0.0.
    const auto sameBits = [] (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; };
    for (int i = 0; i < n; ++i)
    {
        ASSERT_TRUE (sameBits (pair.left[(size_t) i], leftAlone.left[(size_t) i])) << "left, sample " << i;
        ASSERT_TRUE (sameBits (pair.right[(size_t) i], rightAlone.left[(size_t) i])) << "right, sample " << i;
    }
    // Guards against an empty success: two silent outputs would match bit for bit as well.
    EXPECT_GT (rms (pair.right, 0), 1.0e-3);
    if (c.nanAt >= 0)
        EXPECT_TRUE (std::isfinite (pair.left.back())) << "the NaN must not stay in the state";
}

// Sample 700 falls in the fourth block, samples 609 to 811, so the NaN hits a filter with history
// and leaves twenty blocks in which to show recovery. With drive 1 and amplitude 2.5, the clipper
// sees peaks of up to about 8.
INSTANTIATE_TEST_SUITE_P (
    Cases, FilterStereoPair,
    ::testing::Values (PairCase { "LowPassResonant", FilterMode::LP, 0.5f, 0.9f, 0.0f, 0.5f },
                       PairCase { "HighPassDriven", FilterMode::HP, 0.3f, 0.4f, 0.6f, 0.8f },
                       PairCase { "BandPassDrivenPastTheClip", FilterMode::BP, 0.55f, 0.8f, 1.0f, 2.5f },
                       PairCase { "LowPassDrivenPastTheClip", FilterMode::LP, 0.7f, 0.2f, 0.9f, 3.0f },
                       PairCase { "NaNInTheLeftChannel", FilterMode::BP, 0.55f, 0.8f, 0.7f, 0.5f, 700 }),
    [] (const auto& info) { return std::string (info.param.name); });
