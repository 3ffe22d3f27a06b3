/*
 * Renders noise from fixed seeds into plain buffers and checks the processor's level, timing,
 * spectrum, impulses and state against numbers or against simple reference code. Most tests create
 * a processor with makeNoise, run it through render, and measure the result with rms,
 * windowRmsSpread or countBursts. The processor carries its seeds, follower, glide and swell phase
 * from call to call, so two renders on one object continue the same stream, while a comparison
 * needs two objects with equal seeds. Two references work independently of it: referenceTape
 * covers the tape bed within a tolerance, and PlainNoise covers all four noise types bit for bit.
 */
#include <gtest/gtest.h>

#include "engine/CreativeNoiseProcessor.h"
#include "engine/ParameterLaws.h"
#include "engine/fx/FxFastTrig.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
using velun::CreativeNoiseProcessor;
using velun::NoiseType;

// Largest block render hands over. 48000 samples become 93 full blocks and a last one of 384. The
// cutoff glides once per call, so changing this also changes any render whose cutoff starts away
// from its target.
constexpr int kBlock = 512;

// The default cutoff of 0.68 equals the glide position of a fresh processor, so tests that leave
// it alone run with a fixed output filter and do not depend on block size.
struct Settings
{
    NoiseType type = NoiseType::Vinyl;
    float level = 0.45f, crackle = 0.38f, cutoff = 0.68f, shape = 0.22f;
    bool enabled = true, audible = true;
};

struct Stereo
{
    std::vector<float> left, right;
};

// The two default seeds differ so that left and right get different streams. Tests that compare
// two processors rely on both calls starting from this same state.
CreativeNoiseProcessor makeNoise (double rate = 48000.0, uint32_t seedA = 1111u, uint32_t seedB = 2222u)
{
    CreativeNoiseProcessor noise;
    noise.prepare (rate, seedA, seedB);
    return noise;
}

// Adds numSamples of noise into silent buffers, block by block as the track does.
Stereo render (CreativeNoiseProcessor& noise, const Settings& s, int numSamples)
{
    // The buffers start at zero because the processor adds to what it is given, so the result is
    // the noise alone. The processor comes in by reference and keeps its state for a following
    // render.
    Stereo out { std::vector<float> ((size_t) numSamples, 0.0f), std::vector<float> ((size_t) numSamples, 0.0f) };
    for (int pos = 0; pos < numSamples; pos += kBlock)
        noise.processAddStereo (out.left.data() + pos, out.right.data() + pos, std::min (kBlock, numSamples - pos),
                                s.enabled, s.audible, s.type, s.level, s.crackle, s.cutoff, s.shape);
    return out;
}

// The range is half open and must hold at least one sample, since the sum is divided by to - from.
// Callers pass a late start to leave out the follower's rise.
double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) (to - from));
}

// Ratio of the loudest to the quietest window RMS: 1 for a steady bed.
double windowRmsSpread (const std::vector<float>& x, size_t from, size_t window)
{
    // lo starts above any real RMS so that the first window replaces it. A last part shorter than
    // the window is ignored, and a completely silent window would make the ratio infinite.
    double lo = 1e30, hi = 0.0;
    for (size_t start = from; start + window <= x.size(); start += window)
    {
        const double r = rms (x, start, start + window);
        lo = std::min (lo, r);
        hi = std::max (hi, r);
    }
    return hi / lo;
}

// ---------------------------------------------------------------------------------------------

struct SilentCase
{
    const char* name;
    bool enabled, audible;
    float level;
};

class NoiseSilence : public ::testing::TestWithParam<SilentCase> {};

// A fresh follower is at 0, so with a target below 0.0005 each block must return before touching
// anything. The settings would show a leak: a single processed block with cutoff 0.2 would move
// the glide from 0.68 to 0.5936.
TEST_P (NoiseSilence, AddsExactlyNothingAndAdvancesNoState)
{
    const auto& c = GetParam();
    auto noise = makeNoise();
    const uint32_t seedL = noise.seedLeft, seedR = noise.seedRight;

    std::vector<float> left (kBlock), right (kBlock);
    for (int i = 0; i < kBlock; ++i)
    {
        left[(size_t) i] = std::sin (0.01f * (float) i);
        // Negating sin(0) makes the first right sample -0.0. Adding a plain 0.0 to it would give
        // +0.0, which compares equal as a float but not in memcmp, so even a pass that adds zeros
        // is noticed.
        right[(size_t) i] = -left[(size_t) i];
    }
    const auto originalLeft = left, originalRight = right;

    for (int block = 0; block < 4; ++block)
        noise.processAddStereo (left.data(), right.data(), kBlock, c.enabled, c.audible, NoiseType::Static, c.level,
                                1.0f, 0.2f, 0.5f);

    EXPECT_EQ (0, std::memcmp (left.data(), originalLeft.data(), left.size() * sizeof (float)));
    EXPECT_EQ (0, std::memcmp (right.data(), originalRight.data(), right.size() * sizeof (float)));
    EXPECT_EQ (noise.seedLeft, seedL);
    EXPECT_EQ (noise.seedRight, seedR);
    EXPECT_EQ (noise.levelFollower, 0.0f);
    EXPECT_EQ (noise.rainPhase, 0.0f);
    EXPECT_EQ (noise.smoothedCutoff, 0.68f);
}

// The first three cases stop the noise through the level and the last two through a flag while the
// level is high, so each condition is tested by itself.
INSTANTIATE_TEST_SUITE_P (
    Cases, NoiseSilence,
    ::testing::Values (SilentCase { "LevelZero", true, true, 0.0f },
                       SilentCase { "LevelBelowThreshold", true, true, 0.0004f },
                       SilentCase { "NegativeLevel", true, true, -2.0f },
                       SilentCase { "ModuleOff", false, true, 0.8f },
                       SilentCase { "TrackNotAudible", true, false, 0.8f }),
    [] (const auto& info) { return std::string (info.param.name); });

// ---------------------------------------------------------------------------------------------

TEST (NoiseLevelFollower, RisesTowardLevelThenReleasesOverSevenTenthsOfASecond)
{
    const double rate = 48000.0;
    auto noise = makeNoise (rate);
    Settings s;
    s.level = 0.5f;

    // Rise: 0.0015 per sample, so after n samples the follower is level x (1 - 0.9985^n).
    float previous = 0.0f;
    for (int block = 0; block < 8; ++block)
    {
        render (noise, s, kBlock);
        EXPECT_GT (noise.levelFollower, previous);
        previous = noise.levelFollower;
    }
    // Eight blocks are 4096 samples, and 0.9985^4096 is about 0.0021, so the follower should stand
    // near 0.4989. The exact curve is checked here, not only its direction.
    EXPECT_NEAR (noise.levelFollower, 0.5f * (1.0f - std::pow (0.9985f, 8.0f * kBlock)), 1e-4f);
    render (noise, s, 20 * kBlock);
    EXPECT_NEAR (noise.levelFollower, 0.5f, 1e-4f);

    // Release for each way the noise can stop: after 0.7 s the follower is down by e.
    for (int way = 0; way < 3; ++way)
    {
        // Works on a copy so that all three ways start from the same settled follower near 0.5;
        // fading the shared object would leave the second way with an already quiet one.
        auto fading = noise;
        Settings off = s;
        if (way == 0) off.enabled = false;
        if (way == 1) off.audible = false;
        if (way == 2) off.level = 0.0f;
        const float start = fading.levelFollower;
        // The release multiplies the distance to 0 by exp(-1 / (0.7 x rate)) per sample, so 0.7 s
        // of samples gives a factor of exp(-1), about 0.368, whatever the starting value.
        const Stereo tail = render (fading, off, (int) (0.7 * rate));
        EXPECT_NEAR (fading.levelFollower / start, std::exp (-1.0f), 0.01f) << "way " << way;
        // The tail still sounds while it fades.
        EXPECT_GT (rms (tail.left, tail.left.size() - 4800, tail.left.size()), 1e-3);

        // Eventually it stops computing altogether: further blocks add nothing.
        render (fading, off, (int) (8.0 * rate));
        // From about 0.184 the follower needs roughly 4.1 s more to reach 0.0005. The next block
        // then returns early and the follower stays where it is, so it ends just under the
        // threshold instead of at 0.
        EXPECT_LT (fading.levelFollower, 0.0005f);
        const Stereo after = render (fading, off, kBlock);
        EXPECT_TRUE (std::all_of (after.left.begin(), after.left.end(), [] (float v) { return v == 0.0f; }));
    }
}

TEST (NoiseLevelFollower, ResetClearsFollowerButKeepsSeedsAndGlide)
{
    auto noise = makeNoise();
    render (noise, Settings {}, 4 * kBlock);
    const uint32_t seedL = noise.seedLeft;
    const float glide = noise.smoothedCutoff, phase = noise.rainPhase;
    // Only the follower restarts, so after a reset the noise fades in again from silence but
    // carries on with new random values and the same swell position instead of repeating its
    // beginning.
    noise.reset();
    EXPECT_EQ (noise.levelFollower, 0.0f);
    EXPECT_EQ (noise.seedLeft, seedL);
    EXPECT_EQ (noise.smoothedCutoff, glide);
    EXPECT_EQ (noise.rainPhase, phase);
}

// From 0 towards 1 the glide after n blocks is 1 - 0.82^n: 0.977 after 19 and 0.981 after 20. The
// two limits around 0.98 therefore pin the step at 18 percent, not merely its direction.
TEST (NoiseCutoffGlide, MovesEighteenPercentPerSoundingBlock)
{
    auto noise = makeNoise();
    noise.smoothedCutoff = 0.0f;
    Settings s;
    s.cutoff = 1.0f;
    for (int block = 1; block <= 20; ++block)
    {
        // 64 samples fit in one call, so each pass of the loop is exactly one glide step. More
        // than 512 would be split and would step more than once.
        render (noise, s, 64);
        if (block == 19)
            EXPECT_LT (noise.smoothedCutoff, 0.98f);
    }
    EXPECT_GT (noise.smoothedCutoff, 0.98f);

    // Once silent, the glide stops with everything else.
    Settings off = s;
    off.enabled = false;
    // A new processor is needed here: its follower is 0, so the block returns at once. The one
    // used above would still be releasing, and its glide would keep moving while it fades.
    auto silent = makeNoise();
    render (silent, off, 64);
    EXPECT_EQ (silent.smoothedCutoff, 0.68f);
}

// ---------------------------------------------------------------------------------------------

TEST (NoiseLevel, OutputScalesWithTheSquareOfTheLevel)
{
    for (auto type : { NoiseType::Tape, NoiseType::Vinyl, NoiseType::Rain, NoiseType::Static })
    {
        Settings quiet, loud;
        quiet.type = loud.type = type;
        quiet.level = 0.25f;
        loud.level = 0.5f;
        auto a = makeNoise(), b = makeNoise();
        // The gain is 0.42 x follower squared, so levels 0.25 and 0.5 settle at 0.02625 and 0.105.
        // The RMS skips the first half second because the two followers are still rising there.
        const Stereo q = render (a, quiet, 48000), l = render (b, loud, 48000);
        // Same seeds, same bed: once both followers settle, every sample is 4 times larger.
        const double ratio = rms (l.left, 24000, 48000) / rms (q.left, 24000, 48000);
        EXPECT_NEAR (ratio, 4.0, 0.01) << "type " << (int) type;
    }
}

// The tape bed with no impulses and shape 0, written out from the published recipe: two
// xorshift32 streams, the economy pink filter, brown noise, the low-pass of the output filter,
// then output x 0.42 x follower squared. Pins the absolute loudness, not just its law.
Stereo referenceTape (double rate, uint32_t seedL, uint32_t seedR, float level, float cutoff, int numSamples)
{
    const double pi = 3.14159265358979323846;
    // The cap at 0.44 of the sample rate keeps the tangent below its pole at half the rate, where
    // the filter coefficient would grow without bound.
    const double hz = std::min (velun::noiseCutoffHz (cutoff), 0.44 * rate);
    // k is the filter's damping at shape 0, the same 1.38 that the shape formula in PlainNoise
    // gives there. This reference holds for that shape only.
    const double g = std::tan (pi * hz / rate), k = 1.38;
    const float a1 = (float) (1.0 / (1.0 + g * (g + k))), a2 = (float) (g * a1), a3 = (float) (g * g * a1);
    const float release = (float) (1.0 - std::exp (-1.0 / std::max (0.7 * rate, 64.0)));

    Stereo out { std::vector<float> ((size_t) numSamples), std::vector<float> ((size_t) numSamples) };
    uint32_t state[2] = { seedL, seedR };
    float b[2][3] {}, brown[2] {}, i1[2] {}, i2[2] {};
    float follower = 0.0f;
    for (int n = 0; n < numSamples; ++n)
    {
        // The follower moves before the sample is scaled, so the first sample already has a
        // follower of 0.0015 x level. Updating it afterwards would shift the whole rise by one
        // sample.
        follower += (level - follower) * (follower < level ? 0.0015f : release);
        for (int ch = 0; ch < 2; ++ch)
        {
            // A reference, so the three shifts advance the channel's own stream in place. The
            // state must not be 0, because xorshift would then stay at 0.
            uint32_t& x = state[ch];
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            // Keeps the low 24 bits, which a float holds exactly, and maps them to -1 up to just
            // below 1: 0 gives -1, 8388608 gives 0.
            const float w = (float) (x & 0xFFFFFFu) / 8388608.0f - 1.0f;
            b[ch][0] = 0.99765f * b[ch][0] + 0.0990460f * w;
            b[ch][1] = 0.96300f * b[ch][1] + 0.2965164f * w;
            b[ch][2] = 0.57000f * b[ch][2] + 1.0526913f * w;
            const float pink = (b[ch][0] + b[ch][1] + b[ch][2] + 0.1848f * w) * 0.22f;
            // Without the clamp a long run of equal samples could carry the leaky sum as far as
            // 0.028 / 0.012 = 2.33 times the input.
            brown[ch] = std::clamp (0.988f * brown[ch] + 0.028f * w, -1.0f, 1.0f);
            const float bed = 0.35f * brown[ch] + 0.65f * pink;

            // One step of a state-variable filter. bp and lp are both computed from the old i1 and
            // i2, so the two states may only be updated after them.
            const float d = bed - i2[ch];
            const float bp = a1 * i1[ch] + a2 * d;
            const float lp = i2[ch] + a2 * i1[ch] + a3 * d;
            i1[ch] = 2.0f * bp - i1[ch];
            i2[ch] = 2.0f * lp - i2[ch];
            (ch == 0 ? out.left : out.right)[(size_t) n] = lp * 0.42f * follower * follower;
        }
    }
    return out;
}

TEST (NoiseLevel, TapeBedMatchesItsRecipeSampleForSample)
{
    struct Case { double rate; float level; };
    for (const auto c : { Case { 48000.0, 1.0f }, Case { 96000.0, 0.3f } })
    {
        Settings s;
        s.type = NoiseType::Tape;
        s.level = c.level;
        s.crackle = 0.0f; // no impulses outside Vinyl
        s.shape = 0.0f;   // pure low-pass output
        s.cutoff = 0.68f; // the glide's starting point: no glide
        auto noise = makeNoise (c.rate, 31337u, 4242u);
        const int n = (int) c.rate; // one second: the follower is near its level
        const Stereo got = render (noise, s, n);
        const Stereo want = referenceTape (c.rate, 31337u, 4242u, c.level, s.cutoff, n);

        // The error is judged relative to the loudness of the settled second half, so the same
        // limit serves level 1.0 and level 0.3. The assertion guards against a nearly silent
        // reference, which would make that comparison meaningless.
        const double scale = rms (want.left, (size_t) n / 2, (size_t) n);
        ASSERT_GT (scale, 1e-3);
        double worst = 0.0;
        for (size_t i = 0; i < (size_t) n; ++i)
            worst = std::max ({ worst, std::abs ((double) got.left[i] - want.left[i]),
                                std::abs ((double) got.right[i] - want.right[i]) });
        EXPECT_LT (worst, 1e-3 * scale) << "rate " << c.rate;
        EXPECT_NEAR (rms (got.left, (size_t) n / 2, (size_t) n) / scale, 1.0, 1e-4) << "rate " << c.rate;
    }
}

TEST (NoiseDeterminism, SameSeedsGiveIdenticalAudioAndOtherSeedsDiffer)
{
    for (auto type : { NoiseType::Tape, NoiseType::Vinyl, NoiseType::Rain, NoiseType::Static })
    {
        Settings s;
        s.type = type;
        // c differs from a only in the right seed, and only the right channels are expected to
        // differ. The left impulses take sign and size from the right stream, so nothing is
        // claimed about the left.
        auto a = makeNoise (48000.0, 42u, 43u), b = makeNoise (48000.0, 42u, 43u), c = makeNoise (48000.0, 42u, 44u);
        const Stereo x = render (a, s, 9000), y = render (b, s, 9000), z = render (c, s, 9000);
        EXPECT_EQ (x.left, y.left);
        EXPECT_EQ (x.right, y.right);
        EXPECT_EQ (a.seedLeft, b.seedLeft);
        EXPECT_NE (x.right, z.right);
        EXPECT_NE (x.left, x.right); // the channels are independent
    }

    // A zero seed would freeze xorshift at 0; it is replaced by the fixed default.
    auto zero = makeNoise (48000.0, 0u, 0u);
    EXPECT_EQ (zero.seedLeft, CreativeNoiseProcessor::defaultSeedLeft);
    EXPECT_EQ (zero.seedRight, CreativeNoiseProcessor::defaultSeedRight);
    // Replacing the stored seed is not enough; this also shows that the streams started from the
    // defaults give audible noise.
    const Stereo out = render (zero, Settings {}, 4096);
    EXPECT_GT (rms (out.left, 2048, 4096), 1e-3);
}

TEST (NoiseDeterminism, BlockSizeDoesNotChangeTheSound)
{
    // The cutoff glides once per block, so start it settled on its target to compare.
    Settings s;
    s.type = NoiseType::Rain;
    auto a = makeNoise(), b = makeNoise();
    Stereo whole { std::vector<float> (4096, 0.0f), std::vector<float> (4096, 0.0f) };
    a.processAddStereo (whole.left.data(), whole.right.data(), 4096, true, true, s.type, s.level, s.crackle, s.cutoff,
                        s.shape);
    Stereo pieces { std::vector<float> (4096, 0.0f), std::vector<float> (4096, 0.0f) };
    // The sizes run 1, 4, 13, 40, 121, 364, 1093 and then the 2460 that remain. The new size is
    // computed after pos has moved, so the last piece ends exactly at 4096.
    for (int pos = 0, size = 1; pos < 4096; pos += size, size = std::min (size * 3 + 1, 4096 - pos))
        b.processAddStereo (pieces.left.data() + pos, pieces.right.data() + pos, size, true, true, s.type, s.level,
                            s.crackle, s.cutoff, s.shape);
    EXPECT_EQ (whole.left, pieces.left);
    EXPECT_EQ (whole.right, pieces.right);
    EXPECT_EQ (a.seedLeft, b.seedLeft);
}

// ---------------------------------------------------------------------------------------------

// Renders with the output filter wide open so impulses stay sharp, at full level.
Stereo renderOpen (NoiseType type, float crackle, double rate, double seconds)
{
    auto noise = makeNoise (rate, 777u, 888u);
    // Start and target of the glide are both 1, so the filter is fully open from the first block.
    // Otherwise the first impulses would be smoothed and could fall below the counters' threshold.
    noise.smoothedCutoff = 1.0f;
    Settings s;
    s.type = type;
    s.level = 1.0f;
    s.crackle = crackle;
    s.cutoff = 1.0f;
    s.shape = 0.0f;
    return render (noise, s, (int) (seconds * rate));
}

// Impulses alone: the bed depends only on the white-noise streams, so the same seeds with the
// impulses off (crackle 0 outside Vinyl) leave just the filtered crackles and thumps.
std::vector<float> impulsesOnly (NoiseType type, float crackle, double rate, double seconds)
{
    // Subtraction works because both runs use the same seeds, each sample draws the same random
    // values with or without impulses, and the filters are linear. Static's own clicks depend on
    // shape and not on crackle, so they cancel together with the bed.
    const Stereo with = renderOpen (type, crackle, rate, seconds), without = renderOpen (type, 0.0f, rate, seconds);
    std::vector<float> d (with.left.size());
    for (size_t i = 0; i < d.size(); ++i)
        d[i] = with.left[i] - without.left[i];
    return d;
}

// Events: the signal rises above threshold after at least `quiet` samples below it.
int countBursts (const std::vector<float>& x, float threshold, int quiet)
{
    // below starts at quiet so that a burst at the very first sample counts. With quiet 3, the
    // pattern high, low, high, low, low, low, high gives 2: the second high follows only one low
    // sample and belongs to the first burst.
    int count = 0, below = quiet;
    for (float v : x)
    {
        if (std::abs (v) > threshold)
        {
            if (below >= quiet)
                ++count;
            below = 0;
        }
        else
        {
            ++below;
        }
    }
    return count;
}

struct CrackleCase
{
    const char* name;
    NoiseType type;
    float crackle;
    double rate;
};

class NoiseCrackle : public ::testing::TestWithParam<CrackleCase> {};

TEST_P (NoiseCrackle, ImpulseRateFollowsCrackleProbabilityAtAnyRate)
{
    // Decaying envelopes and filter states shrink towards denormal floats, which can be very slow
    // to compute. They are flushed to zero while this object lives.
    juce::ScopedNoDenormals noDenormals;
    const auto& c = GetParam();
    const double seconds = 6.0;
    const auto d = impulsesOnly (c.type, c.crackle, c.rate, seconds);

    // Per 48 kHz sample the crackle probability is 0.0085 c^2 + 0.0002 c, so the rate per second
    // is independent of the sample rate. The weakest crackle is 0.35 x 0.75 x 0.42 = 0.11 at
    // level 1; thumps are band-passed noise bursts, mostly below the threshold, and not counted.
    // A burst and its quiet gap keep the counter busy for about 2 ms, which hides a few.
    const double lambda = (0.0085 * c.crackle * c.crackle + 0.0002 * c.crackle) * 48000.0;
    const double expected = lambda / (1.0 + lambda * 0.002);
    const double measured = countBursts (d, 0.03f, (int) (0.001 * c.rate)) / seconds;
    EXPECT_NEAR (measured, expected, 0.15 * expected);
}

// The two Tape cases share one crackle amount at 48 and 96 kHz and therefore one expected rate,
// about 14.5 per second. Without scaling by the sample rate the second would count about twice as
// many.
INSTANTIATE_TEST_SUITE_P (Cases, NoiseCrackle,
                          ::testing::Values (CrackleCase { "TapeAtVinylFloor", NoiseType::Tape, 0.18f, 48000.0 },
                                             CrackleCase { "TapeAtVinylFloor96k", NoiseType::Tape, 0.18f, 96000.0 },
                                             CrackleCase { "Rain", NoiseType::Rain, 0.3f, 48000.0 },
                                             CrackleCase { "Rain44k", NoiseType::Rain, 0.3f, 44100.0 },
                                             CrackleCase { "Static", NoiseType::Static, 0.25f, 48000.0 }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (NoiseCrackle, VinylCracklesWithTheControlAtZero)
{
    // Vinyl lifts the crackle amount to 0.18, so 0 and 0.18 sound the same, and both crackle.
    const Stereo atZero = renderOpen (NoiseType::Vinyl, 0.0f, 48000.0, 2.0);
    const Stereo atFloor = renderOpen (NoiseType::Vinyl, 0.18f, 48000.0, 2.0);
    const Stereo above = renderOpen (NoiseType::Vinyl, 0.5f, 48000.0, 2.0);
    EXPECT_EQ (atZero.left, atFloor.left);
    EXPECT_EQ (atZero.right, atFloor.right);
    EXPECT_NE (atZero.left, above.left);

    // The floor is a real crackle stream: about 15 events per second per channel.
    const auto d = impulsesOnly (NoiseType::Tape, 0.18f, 48000.0, 6.0);
    EXPECT_GT (countBursts (d, 0.03f, 48) / 6.0, 10.0);
}

TEST (NoiseCrackle, TapeAndRainHaveNoImpulsesWithoutCrackle)
{
    for (auto type : { NoiseType::Tape, NoiseType::Rain })
    {
        // Below 0.002 the impulse section is skipped entirely: identical to crackle 0.
        EXPECT_EQ (renderOpen (type, 0.0f, 48000.0, 1.0).left, renderOpen (type, 0.0019f, 48000.0, 1.0).left);
        EXPECT_NE (renderOpen (type, 0.0f, 48000.0, 1.0).left, renderOpen (type, 0.2f, 48000.0, 1.0).left);
    }
}

TEST (NoiseCrackle, MoreCrackleMeansMoreImpulses)
{
    // Starting at 0 means that even the weakest amount must produce a burst. By the probability
    // formula 0.1 gives about 5 crackles per second and 0.5 about 107, so neighbouring steps are
    // far apart.
    int previous = 0;
    for (float crackle : { 0.1f, 0.2f, 0.35f, 0.5f })
    {
        const int bursts = countBursts (impulsesOnly (NoiseType::Tape, crackle, 48000.0, 3.0), 0.03f, 48);
        EXPECT_GT (bursts, previous) << "crackle " << crackle;
        previous = bursts;
    }
}

// The parameter is the sample rate.
class StaticClicks : public ::testing::TestWithParam<double> {};

// Static clicks are single samples of +-0.85 in the bed, clearly above the quiet 0.25 pink bed,
// so they show as sharp sample-to-sample jumps.
TEST_P (StaticClicks, ShapeZeroClicksAtTheSameRatePerSecondAtAnySampleRate)
{
    juce::ScopedNoDenormals noDenormals;
    const double rate = GetParam(), seconds = 4.0;
    const Stereo out = renderOpen (NoiseType::Static, 0.0f, rate, seconds);

    const double lambda = 0.004 * 48000.0; // clicks per second per channel
    // A click jumps up and back on neighbouring samples, and the gap makes both edges count once.
    // It is 14 samples at 48 kHz and 28 at 96 kHz, so 192 clicks per second are expected to be
    // counted as about 182 at both rates.
    const int gap = (int) (0.0003 * rate); // counter dead time
    const double expected = lambda / (1.0 + lambda * gap / rate);
    for (const auto* channel : { &out.left, &out.right })
    {
        int count = 0;
        long last = -gap;
        // At full level a click of 0.85 becomes 0.85 x 0.42 before filtering, so the threshold is
        // a fifth of its height. The scan starts at 1 because each sample is compared with the one
        // before it.
        for (size_t i = 1; i < channel->size(); ++i)
            if (std::abs ((*channel)[i] - (*channel)[i - 1]) > 0.17f * 0.42f && (long) i - last >= gap)
            {
                ++count;
                last = (long) i;
            }
        EXPECT_NEAR (count / seconds, expected, 0.1 * expected) << "at " << rate;
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, StaticClicks, ::testing::Values (48000.0, 96000.0));

TEST (NoiseCharacter, TapeIsSteadyWhileRainSwells)
{
    Settings tape, rain;
    tape.type = NoiseType::Tape;
    rain.type = NoiseType::Rain;
    tape.crackle = rain.crackle = 0.0f;
    auto a = makeNoise(), b = makeNoise();
    const int n = 48000 * 5; // longer than one 0.23 Hz swell period
    const Stereo t = render (a, tape, n), r = render (b, rain, n);
    // Windows of a quarter second are long enough to even out the noise and short against a swell
    // of about 4.3 s. The 18 windows after the first half second cover 4.5 s, so the left swell
    // passes through a whole period.
    const size_t window = 12000, from = 24000;
    EXPECT_LT (windowRmsSpread (t.left, from, window), 1.4);
    // Rain's density swings between 0.44 and 1.0 of full.
    EXPECT_GT (windowRmsSpread (r.left, from, window), 1.7);
    EXPECT_GT (windowRmsSpread (r.right, from, window), 1.7);
}

TEST (NoiseShape, CutoffAndShapeColourTheSpectrum)
{
    // A darker cutoff takes energy out of the top; a higher shape narrows toward a band.
    const auto highFraction = [] (float cutoff, float shape) {
        auto noise = makeNoise();
        noise.smoothedCutoff = cutoff;
        Settings s;
        s.type = NoiseType::Tape;
        s.crackle = 0.0f;
        s.cutoff = cutoff;
        s.shape = shape;
        const Stereo out = render (noise, s, 48000);
        // The summed squared differences divided by the energy do not depend on loudness: a
        // constant signal gives 0 and white noise about 2. The start at 24001 keeps both samples
        // of each pair behind the follower's rise.
        double total = 0, diff = 0; // first difference weights the highs
        for (size_t i = 24001; i < out.left.size(); ++i)
        {
            total += (double) out.left[i] * out.left[i];
            diff += (double) (out.left[i] - out.left[i - 1]) * (out.left[i] - out.left[i - 1]);
        }
        return diff / total;
    };
    EXPECT_LT (highFraction (0.2f, 0.0f), 0.5 * highFraction (0.9f, 0.0f));
}

// ---------------------------------------------------------------------------------------------

TEST (NoiseRouting, MonoPairReceivesBothChannels)
{
    // Passing one buffer as both channels must give the sum, not the channel written last. Exact
    // equality is possible because the buffer starts at 0: adding left leaves it unchanged, and
    // adding right is the only rounding.
    Settings s;
    auto stereo = makeNoise(), mono = makeNoise();
    const Stereo two = render (stereo, s, 4096);
    std::vector<float> one (4096, 0.0f);
    for (int pos = 0; pos < 4096; pos += kBlock)
        mono.processAddStereo (one.data() + pos, one.data() + pos, kBlock, true, true, s.type, s.level, s.crackle,
                               s.cutoff, s.shape);
    for (size_t i = 0; i < one.size(); ++i)
        ASSERT_EQ (one[i], two.left[i] + two.right[i]) << i;
}

TEST (NoiseRouting, AddsOnTopOfWhatTheBusHolds)
{
    Settings s;
    auto a = makeNoise(), b = makeNoise();
    const Stereo alone = render (a, s, kBlock);
    std::vector<float> left (kBlock, 0.25f), right (kBlock, -0.25f);
    b.processAddStereo (left.data(), right.data(), kBlock, true, true, s.type, s.level, s.crackle, s.cutoff, s.shape);
    for (size_t i = 0; i < left.size(); ++i)
    {
        EXPECT_FLOAT_EQ (left[i], 0.25f + alone.left[i]);
        EXPECT_FLOAT_EQ (right[i], -0.25f + alone.right[i]);
    }
}

TEST (NoiseBadInput, NonFiniteOrOutOfRangeSettingsNeverGiveNaN)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // type is a plain int so that the table can hold 7, which is no valid noise type, and cast it
    // just before use.
    struct Case { double rate; int type; float level, crackle, cutoff, shape; };
    const Case cases[] = {
        { 48000.0, 0, nan, nan, nan, nan },
        { 48000.0, 3, inf, -inf, inf, -inf },
        { 44100.0, 2, 5.0f, 9.0f, -3.0f, 12.0f },
        { 8000.0, 1, 1.0f, 1.0f, 1.0f, 1.0f },
        { 384000.0, 3, 1.0f, 1.0f, 0.0f, 1.0f },
        { nan, 1, 0.5f, 0.5f, 0.5f, 0.5f },
        { -1.0, 7, 0.5f, 0.5f, 0.5f, 0.5f }, // type out of range falls back to Static's bed
    };
    for (const auto& c : cases)
    {
        auto noise = makeNoise (c.rate);
        Settings s;
        s.type = static_cast<NoiseType> (c.type);
        s.level = c.level;
        s.crackle = c.crackle;
        s.cutoff = c.cutoff;
        s.shape = c.shape;
        const Stereo out = render (noise, s, 20000);
        for (size_t i = 0; i < out.left.size(); ++i)
        {
            // Stops at the first bad sample and prints the rate and index, since one NaN in a
            // filter state would spread to the samples after it.
            ASSERT_TRUE (std::isfinite (out.left[i]) && std::isfinite (out.right[i])) << c.rate << " " << i;
            ASSERT_LT (std::abs (out.left[i]), 4.0f);
        }
        // Levels of 5 and infinity must be limited before they reach the follower. After 20000
        // samples it would have arrived at 5, and a NaN would fail this comparison too.
        EXPECT_LE (noise.levelFollower, 1.0f);
    }

    // A corrupted follower is treated as silent rather than spreading NaN.
    auto noise = makeNoise();
    // Each update adds to the old follower, so a NaN would never leave by itself. The member is
    // overwritten directly to create that state.
    noise.levelFollower = nan;
    Settings s;
    const Stereo out = render (noise, s, 2048);
    EXPECT_TRUE (std::isfinite (noise.levelFollower));
    EXPECT_TRUE (std::all_of (out.left.begin(), out.left.end(), [] (float v) { return std::isfinite (v); }));
}

// ---------------------------------------------------------------------------------------------

// The whole texture written out one channel and one sample at a time, the plain way: what the
// processor's paired-channel, block-wise loops must reproduce bit for bit, impulses and clicks
// included.
struct PlainNoise
{
    double rate;
    uint32_t seed[2];
    float follower = 0.0f, phase = 0.0f, glide = 0.68f;
    float pink[2][3] {}, brown[2] {}, crackle[2] {}, thump[2] {}, thumpS[2][2] {}, outS[2][2] {};

    struct Svf
    {
        float a1, a2, a3;
        // Coefficients are computed in double and narrowed once at the end. Rounding g or c1 to
        // float earlier could change their last bits and break the exact match.
        Svf (double g, double k)
        {
            const double c1 = 1.0 / (1.0 + g * (g + k));
            a1 = (float) c1;
            a2 = (float) (g * c1);
            a3 = (float) (g * g * c1);
        }
        // The filter state is passed in, so one set of coefficients serves both channels. Both
        // outputs come from the old s[0] and s[1], which is why these change last.
        void tick (float x, float* s, float& lp, float& bp) const
        {
            const float d = x - s[1];
            bp = a1 * s[0] + a2 * d;
            lp = s[1] + a2 * s[0] + a3 * d;
            s[0] = 2.0f * bp - s[0];
            s[1] = 2.0f * lp - s[1];
        }
    };

    static float white (uint32_t& x)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Multiplying by the reciprocal equals the division in referenceTape exactly, because
        // 8388608 is a power of two.
        return (float) (x & 0xFFFFFFu) * (1.0f / 8388608.0f) - 1.0f;
    }

    void process (float* left, float* right, int n, NoiseType type, float level, float crackleAmount, float cutoff,
                  float shape)
    {
        const double pi = 3.14159265358979323846;
        const float target = level;
        // Both must be below the threshold. With the target at 0 and the follower still high the
        // block is processed so that the release can sound; on return no seed, phase or glide has
        // moved.
        if (target < 0.0005f && follower < 0.0005f)
            return;
        // Runs once per call, before the filter is built from it. A step from 0.68 towards 0.6
        // gives 0.6656, and splitting a block in two would take two such steps.
        glide += (cutoff - glide) * 0.18f;
        const double outHz = std::min (velun::noiseCutoffHz (glide), 0.44 * rate);
        // The damping falls from 1.38 at shape 0 to 0.26 at shape 1, which makes the filter more
        // resonant.
        const float k = 1.38f - 1.12f * std::pow (shape, 0.85f);
        const Svf outFilter (std::tan (pi * outHz / rate), (double) k);
        const Svf thumpFilter (std::tan (pi * std::min (850.0, 0.44 * rate) / rate), 0.85);
        if (type == NoiseType::Vinyl)
            crackleAmount = std::max (crackleAmount, 0.18f);
        // Turns chances per 48 kHz sample into chances per sample at the actual rate. At 96 kHz q
        // is 0.5, so twice as many samples give the same number of events per second.
        const float q = (float) (48000.0 / rate);
        const float pCrackle = (0.0085f * crackleAmount * crackleAmount + 0.0002f * crackleAmount) * q;
        // Lower than pCrackle for any positive amount, and both are compared with the same u, so a
        // thump always begins together with a crackle.
        const float pThump = 0.0014f * crackleAmount * crackleAmount * q;
        const float pStatic = (0.035f * shape + 0.004f) * q;
        // The crackle fades with a time constant of 0.7 ms, 33.6 samples at 48 kHz, and the thump
        // with 2.8 ms. The lower limit of one sample keeps the exponent from going below -1 at
        // very low rates.
        const float crackleDecay = (float) std::exp (-1.0 / std::max (0.0007 * rate, 1.0));
        const float thumpDecay = (float) std::exp (-1.0 / std::max (0.0028 * rate, 1.0));
        const float release = (float) (1.0 - std::exp (-1.0 / std::max (0.7 * rate, 64.0)));
        const float step = (float) (2.0 * pi * 0.23 / rate);
        const float lpGain = 1.0f - 0.85f * shape;
        // Shape 0 gives no band-pass at all and shape 1 gives 0.9775 beside a low-pass gain of
        // 0.15. The floor of 0.85 stops the gain from following the damping down to 0.26.
        const float bpGain = std::max (k, 0.85f) * 1.15f * shape;
        const auto turns = [pi] (float radians) { return (double) radians * (1.0 / (2.0 * pi)); };

        for (int i = 0; i < n; ++i)
        {
            follower += (target - follower) * (follower < target ? 0.0015f : release);
            // Both streams advance once per sample for each type and crackle amount. Drawing only
            // when needed would shift the later values and end with different seeds.
            const float w[2] = { white (seed[0]), white (seed[1]) };
            // Maps the same draw to 0 up to 1 instead of taking a new one. When u is below a small
            // probability, w of that channel is therefore close to -1, which is why signs and
            // sizes of impulses come from the other channel.
            const float u[2] = { (w[0] + 1.0f) * 0.5f, (w[1] + 1.0f) * 0.5f };
            phase += step;
            // At most one turn is taken off per sample. A start at 40 comes down to about 2.3 over
            // the first six samples, and the processor has to pass through the same values.
            if (phase > 6.283185307179586f)
                phase -= 6.283185307179586f;

            float bed[2];
            for (int ch = 0; ch < 2; ++ch)
            {
                float* b = pink[ch];
                b[0] = 0.99765f * b[0] + 0.0990460f * w[ch];
                b[1] = 0.96300f * b[1] + 0.2965164f * w[ch];
                b[2] = 0.57000f * b[2] + 1.0526913f * w[ch];
                const float p = (b[0] + b[1] + b[2] + 0.1848f * w[ch]) * 0.22f;
                brown[ch] = std::clamp (0.988f * brown[ch] + 0.028f * w[ch], -1.0f, 1.0f);
                if (type == NoiseType::Tape)
                    bed[ch] = 0.35f * brown[ch] + 0.65f * p;
                else if (type == NoiseType::Vinyl)
                    bed[ch] = 0.55f * brown[ch] + 0.30f * p;
                else if (type == NoiseType::Rain)
                {
                    const float swell = ch == 0 ? 0.72f + 0.28f * (float) velun::sin2Pi (turns (phase))
                                                : 0.72f + 0.28f * (float) velun::cos2Pi (turns (0.89f * phase));
                    bed[ch] = (0.78f * p + 0.25f * 0.22f * w[ch]) * swell;
                }
                else
                {
                    bed[ch] = 0.25f * p;
                    // At shape 0 this is 0.004 per 48 kHz sample and at shape 1 it is 0.039. The
                    // click is part of the bed, so it comes even when crackle is 0.
                    if (u[ch] < pStatic)
                        bed[ch] += w[1 - ch] >= 0.0f ? 0.85f : -0.85f;
                }
            }
            // Skips only the start of new impulses. Those already ringing keep decaying in the
            // loop below.
            if (crackleAmount > 0.002f)
            {
                for (int ch = 0; ch < 2; ++ch)
                {
                    // Assigned, not added, so a new crackle replaces what is left of the last one
                    // and the size stays between 0.35 and 1.
                    if (u[ch] < pCrackle)
                        crackle[ch] = (w[1 - ch] >= 0.0f ? 1.0f : -1.0f) * (0.35f + 0.65f * u[1 - ch]);
                    if (u[ch] < pThump)
                        thump[ch] = 0.7f + 0.6f * u[1 - ch];
                }
            }
            const float gain = 0.42f * follower * follower;
            float* outs[2] = { left, right };
            for (int ch = 0; ch < 2; ++ch)
            {
                // The decay comes before the use, so at 48 kHz even the first sample of a crackle
                // is at about 0.97 of its drawn size.
                crackle[ch] *= crackleDecay;
                thump[ch] *= thumpDecay;
                float lp, bp;
                // The thump value is an envelope over the channel's white noise, centred by the
                // filter on 850 Hz. Only bp is used from this call; lp is overwritten by the
                // output filter.
                thumpFilter.tick (thump[ch] * w[ch], thumpS[ch], lp, bp);
                const float x = bed[ch] + 0.75f * crackle[ch] + 1.35f * bp;
                outFilter.tick (x, outS[ch], lp, bp);
                // Left is added before right. With a mono pair both go to the same sample, and the
                // other order could round differently.
                outs[ch][i] += (lp * lpGain + bp * bpGain) * gain;
            }
        }
    }
};

struct PlainCase
{
    const char* name;
    NoiseType type;
    double rate;
    float crackle, shape, startPhase;
    bool mono;
};

// GoogleTest prints parameters through this operator, so a failure shows the case name and not the
// bytes of the struct.
std::ostream& operator<< (std::ostream& os, const PlainCase& c) { return os << c.name; }

class NoiseAgainstPlainRecipe : public ::testing::TestWithParam<PlainCase> {};

TEST_P (NoiseAgainstPlainRecipe, EveryBlockSizeGivesThePlainSamplesBitForBit)
{
    juce::ScopedNoDenormals noDenormals; // as on the audio thread
    const auto& c = GetParam();
    auto noise = makeNoise (c.rate, 90210u, 5150u);
    // Both sides get the same starting phase, which lets a case begin just before the wrap or far
    // beyond it.
    noise.rainPhase = c.startPhase;
    PlainNoise plain { c.rate, { 90210u, 5150u } };
    plain.phase = c.startPhase;

    // Blocks of 1, odd sizes on both sides of the inner stretches, and whole host blocks; the
    // level rises (the follower moves, then stands) and then falls (it moves again).
    const int sizes[] = { 1, 63, 64, 65, 1, 130, 512, 7, 511, 129 };
    const int total = 48000;
    std::vector<float> gotL ((size_t) total), gotR ((size_t) total), wantL ((size_t) total), wantR ((size_t) total);
    for (int i = 0; i < total; ++i) // the bus already carries a signal
        gotL[(size_t) i] = wantL[(size_t) i] = gotR[(size_t) i] = wantR[(size_t) i] = 0.01f * (float) (i % 17);
    for (int pos = 0, b = 0; pos < total; ++b)
    {
        const int n = std::min (sizes[b % 10], total - pos);
        // The level is chosen per block, so it drops at the first block that starts at or after
        // 30000. 0.3 is still above the silence threshold, so the release to a lower level is
        // tested and not the early return.
        const float level = pos < 30000 ? 0.9f : 0.3f;
        float* outL = gotL.data() + pos;
        // In the mono cases both outputs point to the left buffer. The right buffers keep their
        // starting pattern on both sides and compare equal.
        float* outR = c.mono ? outL : gotR.data() + pos;
        noise.processAddStereo (outL, outR, n, true, true, c.type, level, c.crackle, 0.6f, c.shape);
        plain.process (wantL.data() + pos, c.mono ? wantL.data() + pos : wantR.data() + pos, n, c.type, level, c.crackle,
                       0.6f, c.shape);
        pos += n;
    }
    // Comparing the bit patterns also tells -0.0 from 0.0, which a float comparison would accept
    // as equal.
    const auto bits = [] (const std::vector<float>& x)
    {
        std::vector<uint32_t> out (x.size());
        std::memcpy (out.data(), x.data(), x.size() * sizeof (float));
        return out;
    };
    int mismatches = 0;
    const auto gl = bits (gotL), gr = bits (gotR), wl = bits (wantL), wr = bits (wantR);
    for (size_t i = 0; i < gl.size(); ++i)
        mismatches += (gl[i] != wl[i]) + (gr[i] != wr[i]);
    EXPECT_EQ (mismatches, 0);
    // Equal audio alone would not show a stream, follower or phase that has drifted at the end of
    // the last block, so the final state is compared as well.
    EXPECT_EQ (noise.seedLeft, plain.seed[0]);
    EXPECT_EQ (noise.seedRight, plain.seed[1]);
    EXPECT_EQ (noise.levelFollower, plain.follower);
    EXPECT_EQ (noise.rainPhase, plain.phase);
}

// Vinyl runs with crackle 0 so that the lift to 0.18 takes part. RainAt44k starts at 6.2, about
// 2540 samples before the phase wraps, so the wrap falls inside the run.
INSTANTIATE_TEST_SUITE_P (
    Cases, NoiseAgainstPlainRecipe,
    ::testing::Values (PlainCase { "Tape", NoiseType::Tape, 48000.0, 0.5f, 0.3f, 0.0f, false },
                       PlainCase { "Vinyl", NoiseType::Vinyl, 48000.0, 0.0f, 0.6f, 0.0f, false },
                       PlainCase { "Rain", NoiseType::Rain, 48000.0, 0.7f, 0.22f, 0.0f, false },
                       PlainCase { "RainAt44k", NoiseType::Rain, 44100.0, 0.3f, 0.8f, 6.2f, false },
                       PlainCase { "RainFromAFarPhase", NoiseType::Rain, 48000.0, 0.38f, 0.22f, 40.0f, false },
                       PlainCase { "RainIntoAMonoPair", NoiseType::Rain, 48000.0, 0.38f, 0.22f, 0.0f, true },
                       PlainCase { "Static", NoiseType::Static, 48000.0, 0.9f, 0.7f, 0.0f, false },
                       PlainCase { "StaticIntoAMonoPair", NoiseType::Static, 96000.0, 0.2f, 1.0f, 0.0f, true }),
    [] (const auto& info) { return std::string (info.param.name); });

} // namespace
