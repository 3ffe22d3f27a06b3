// The render chain and dry track on real audio: raw bypass, the default grain-only mix,
// mono buses, stopping, pitch and tuning, determinism and bad input, the dry loop modes and
// their loop-end fade.

#include <gtest/gtest.h>

#include "tests/engine/StemRenderRig.h"

#include <cmath>
#include <cstring>
#include <thread>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

using namespace velun;
using stemtest::StemRenderRig;
using stemtest::Transport;

namespace
{
constexpr double rate = 48000.0;

/** Output restricted to dry playback: grain engine off, fully dry, forward loop over the whole file. */
void makeDryOnly (StemSlot& s)
{
    // With the grain engine off the dry/wet mix is linear, so 0 leaves the dry bus alone.
    s.grainEnabled = false;
    s.trackDryWet = 0.0f;
    s.loopMode = (int) LoopMode::Forward;
    s.regionStart = 0.0f;
    s.regionEnd = 1.0f;
    // The request is clamped to the region when it is made, so the region has to be set first.
    s.setPlayheadNormalized (0.0f);
}

// Times are in seconds of rendered output, and the caller must have rendered at least up to toSec.
// Starting later than 0 leaves out the opening glides.
double frequencyOf (const std::vector<float>& x, double fromSec, double toSec)
{
    const int a = (int) (fromSec * rate), b = (int) (toSec * rate);
    return testsignals::measureFrequency (x.data() + a, b - a, rate);
}

double rmsOf (const std::vector<float>& x, double fromSec, double toSec)
{
    const int a = (int) (fromSec * rate), b = (int) (toSec * rate);
    return testsignals::rms (x.data() + a, b - a);
}
} // namespace

//==============================================================================
struct RawBypassCase
{
    const char* label;
    double fileRate;
    // May be empty; the test checks it before calling.
    std::function<void (StemSlot&)> tweak;
    float volume;
};

class RawBypass : public ::testing::TestWithParam<RawBypassCase> {};

TEST_P (RawBypass, ConvergesToTheDryFileAtItsOwnPitchTimesVolume)
{
    juce::ScopedNoDenormals noDenormals;
    const auto& c = GetParam();
    constexpr double toneHz = 220.0;

    // A 4 s tone at the file's own rate: played back at the host rate it must stay 220 Hz.
    StemRenderRig rig (testsignals::makeSine (toneHz, c.fileRate, (int) (4 * c.fileRate)), c.fileRate);
    rig.prepare();
    rig.stem->loopMode = (int) LoopMode::Forward;
    rig.stem->volume = c.volume;
    rig.stem->setPlayheadNormalized (0.0f);
    // Runs after the common setup, so a case can override any of it.
    if (c.tweak)
        c.tweak (*rig.stem);

    Transport t;
    t.rawBypass = true;
    t.tuningHz = 432.0f; // ignored under raw bypass
    rig.renderSeconds (2.0, t);

    EXPECT_NEAR (frequencyOf (rig.left, 1.0, 2.0), toneHz, 0.05) << c.label;
    EXPECT_NEAR (frequencyOf (rig.right, 1.0, 2.0), toneHz, 0.05) << c.label;
    // The file's RMS is 0.5 / sqrt 2; the volume alone applies.
    EXPECT_NEAR (rmsOf (rig.left, 1.0, 2.0), c.volume * 0.5 / std::sqrt (2.0), 0.01 * c.volume) << c.label;
    EXPECT_NEAR (rig.stem->renderer.output.rawBypassBlend, 1.0f, 1.0e-4f);
}

INSTANTIATE_TEST_SUITE_P (StemRender, RawBypass, ::testing::Values (
    RawBypassCase { "plain", rate, nullptr, 0.78f },
    RawBypassCase { "resampled", 44100.0, nullptr, 0.78f },
    RawBypassCase { "louder", rate, nullptr, 1.2f },
    RawBypassCase { "pitchAndGainIgnored", rate, [] (StemSlot& s)
        {
            // Any of these leaking through would show: one octave alone doubles the tone to 440
            // Hz, and 12 dB raises the level about fourfold.
            s.octave = 1; s.targetKey = 7; s.detuneCents = 40.0f; s.inputGainDb = 12.0f;
        }, 0.78f },
    RawBypassCase { "grainsAndMovementIgnored", rate, [] (StemSlot& s)
        {
            // A track attack of 1 lasts about 8 s, longer than the 2 s rendered, so an envelope
            // that still applied would pull the measured level down.
            s.grainAmount = 1.0f; s.scatter = 1.0f; s.autoPan = 1.0f; s.trackDryWet = 1.0f; s.trackAttack = 1.0f;
        }, 0.78f }),
    [] (const ::testing::TestParamInfo<RawBypassCase>& info) { return std::string (info.param.label); });

//==============================================================================
TEST (StemRender, DefaultStemSoundsOnlyGrains)
{
    juce::ScopedNoDenormals noDenormals;
    StemRenderRig rig (testsignals::makeSine (330.0, rate, 96000));
    rig.prepare();
    rig.stem->scanSpeed = 0.0f; // the scan head stands while the dry track runs on

    double outputEnergy = 0.0, dryEnergy = 0.0;
    for (int b = 0; b < 100; ++b)
    {
        rig.renderBlock (rig.block);
        // The work buffers hold the wet bus at 0 and the dry bus at 1 for the block just rendered,
        // so they are compared before the next block overwrites them.
        const auto& wet = rig.stem->renderer.buses.workBuffers[0];
        const auto& dry = rig.stem->renderer.buses.workBuffers[1];
        for (int i = 0; i < rig.block; ++i)
        {
            // Fully wet with the grain engine on: the dry bus is mixed with cos(pi/2).
            ASSERT_NEAR (rig.out.getSample (0, i), wet.getSample (0, i), 1.0e-6f);
            ASSERT_NEAR (rig.out.getSample (1, i), wet.getSample (1, i), 1.0e-6f);
            outputEnergy += std::abs (rig.out.getSample (0, i));
            dryEnergy += std::abs (dry.getSample (0, i));
        }
    }

    EXPECT_GT (outputEnergy, 1.0);   // grains sound
    EXPECT_GT (dryEnergy, 1.0);      // the dry track still renders into its bus
    // The index names the snapshot published last. By now the dry read has moved about 100 x 512 =
    // 51200 frames, roughly half the file, while the scan head has stood still.
    const auto& snap = rig.stem->grainSnapshots[(size_t) rig.stem->snapshotIndex.load()];
    EXPECT_GT (snap.count.load(), 0);
    // The shown playhead is the scan head, not the dry read position.
    EXPECT_GT (std::abs (rig.stem->playheadNorm.load() - rig.stem->renderer.dry.dryReadPos / (96000 - 4)), 0.01);
}

TEST (StemRender, MonoOutputReceivesLeftPlusRight)
{
    juce::ScopedNoDenormals noDenormals;
    // A different frequency in each channel keeps left and right from being equal, which the sum
    // check depends on.
    auto audio = testsignals::makeBuffer (2, 96000, [] (int c, int i)
    {
        return (float) std::sin (i * (c == 0 ? 0.03 : 0.05)) * 0.4f;
    });

    // The same name and seed give both rigs the same random sequence, so the number of output
    // channels is the only difference.
    StemRenderRig stereo (audio, rate, "same.wav", 3);
    StemRenderRig mono (audio, rate, "same.wav", 3, rate, 512, 1);
    for (auto* rig : { &stereo, &mono })
    {
        rig->prepare();
        rig->stem->stereoSpread = 1.0f;
        rig->stem->trackDryWet = 0.5f;
        rig->stem->autoPan = 0.7f;
    }

    stereo.render (60);
    mono.render (60);

    ASSERT_EQ (mono.left.size(), stereo.left.size());
    double difference = 0.0;
    for (size_t i = 0; i < mono.left.size(); ++i)
    {
        ASSERT_NEAR (mono.left[i], stereo.left[i] + stereo.right[i], 1.0e-6f) << i;
        // Guards the test itself: with equal channels the mono check could not tell left plus
        // right from twice the left.
        difference += std::abs (stereo.left[i] - stereo.right[i]);
    }
    EXPECT_GT (difference, 1.0); // left and right really differ
}

//==============================================================================
TEST (StemRender, StoppingFadesThenReturnsThePlayheadToRegionStart)
{
    juce::ScopedNoDenormals noDenormals;
    StemRenderRig rig (testsignals::makeSine (220.0, rate, 2 * 48000));
    rig.prepare();
    auto& s = *rig.stem;
    s.regionStart = 0.2f;
    s.regionEnd = 0.8f;
    s.trackDryWet = 0.5f; // the dry track is heard

    rig.renderSeconds (1.0);
    ASSERT_NEAR (s.renderer.gate.audibleGate, 1.0f, 1.0e-3f);
    ASSERT_GT (s.renderer.dry.dryEnvLevel, 0.5f);
    // The release falls from wherever the envelope stood, so the later check needs this level as
    // its start.
    const float dryAtStop = s.renderer.dry.dryEnvLevel;

    // The processor raises the retrigger when the transport is set to stopped.
    s.retriggerPending = true;
    Transport stopped;
    stopped.playing = false;

    // One 0.42 s time constant of the audible gate (blocks of 512 at 48 kHz: 0.4267 s).
    rig.render (40, stopped);
    // 40 x 512 = 20480 samples against a constant of 20160 gives exp(-1.016) = 0.36.
    EXPECT_NEAR (s.renderer.gate.audibleGate, std::exp (-40.0 * 512 / (0.42 * rate)), 0.01);
    EXPECT_EQ (s.renderer.dry.dryEnvStage, DryTrackPlayer::dryEnvRelease);

    // The dry release lasts at least 1.45 s: -4.6 nepers over 1.45 s.
    rig.render (96, stopped); // 136 blocks = 1.4507 s in all
    // 136 blocks are 69632 samples against 69600, so about exp(-4.6) = 1 % of the starting level
    // remains.
    const double expected = dryAtStop * std::exp (-4.6 * 136.0 * 512 / (1.45 * rate));
    EXPECT_NEAR (s.renderer.dry.dryEnvLevel, expected, 0.2 * expected);
    // The gate is still near 0.03, far above the silence threshold, so the restart has to wait;
    // moving the playhead now would be audible.
    EXPECT_TRUE (s.retriggerPending.load());

    // While stopped with a retrigger pending the shown playhead is the region start.
    const auto& snap = s.grainSnapshots[(size_t) s.snapshotIndex.load()];
    EXPECT_FLOAT_EQ (snap.playhead.load(), 0.2f);

    // From 1 down to 5e-5 the gate needs about 9.9 time constants, some 390 blocks. The cap of
    // 2000 only stops the loop if the levels never fall.
    int blocks = 0;
    while (! rig.levelsSilent() && blocks++ < 2000)
        rig.render (1, stopped);
    // One more block lets the renderer act on levels that are now silent.
    rig.render (1, stopped);

    EXPECT_FALSE (s.retriggerPending.load());
    // The region start is stored as a float, so the expected value is 0.2f widened to double;
    // plain 0.2 differs in the last digits.
    EXPECT_DOUBLE_EQ (s.playheadNorm.load(), (double) 0.2f);
    EXPECT_DOUBLE_EQ (s.renderer.dry.dryReadPos, (2 * 48000 - 4) * (double) 0.2f);
    EXPECT_EQ (s.renderer.dry.dryEnvStage, DryTrackPlayer::dryEnvIdle);
}

// The parked position is the region start even in reverse, so the first playing block at once
// steps out of the region and has to wrap to 0.8. The dry read then travels 512 frames, about
// 0.005 of the file, and ends near 0.795.
TEST (StemRender, ReverseAfterStopWrapsToTheRegionEnd)
{
    juce::ScopedNoDenormals noDenormals;
    constexpr int n = 2 * 48000;
    StemRenderRig rig (testsignals::makeSine (220.0, rate, n));
    rig.prepare();
    auto& s = *rig.stem;
    s.regionStart = 0.2f;
    s.regionEnd = 0.8f;
    s.loopMode = (int) LoopMode::Reverse;
    s.trackDryWet = 0.5f;

    rig.renderSeconds (0.5);
    s.retriggerPending = true;
    Transport stopped;
    stopped.playing = false;
    int blocks = 0;
    while (! rig.levelsSilent() && blocks++ < 2000)
        rig.render (1, stopped);
    rig.render (1, stopped);
    ASSERT_DOUBLE_EQ (s.playheadNorm.load(), (double) 0.2f);

    rig.render (1);
    EXPECT_GT (s.playheadNorm.load(), 0.79);
    EXPECT_GT (s.renderer.dry.dryReadPos, 0.79 * (n - 4));
}

//==============================================================================
struct PitchCase
{
    // In the rows with targetKey -1 the root and the Transport's global key are both 0, and no key
    // shift is expected.
    int rootKey, targetKey, octave;
    float tuningHz;
    // Leaves out the tuning, which the test multiplies in separately.
    double expectedSemitones;
};

class PitchAndTuning : public ::testing::TestWithParam<PitchCase> {};

TEST_P (PitchAndTuning, ScaleTheDryTrackFrequency)
{
    juce::ScopedNoDenormals noDenormals;
    const auto& c = GetParam();
    constexpr double toneHz = 330.0;

    // Two octaves up reads the file four times as fast, so 0.9 s of output uses 3.6 s of it and
    // the measured stretch ends before the loop seam.
    StemRenderRig rig (testsignals::makeSine (toneHz, rate, 4 * 48000));
    rig.prepare();
    makeDryOnly (*rig.stem);
    rig.stem->rootKey = c.rootKey;
    rig.stem->targetKey = c.targetKey;
    rig.stem->octave = c.octave;

    Transport t;
    t.tuningHz = c.tuningHz;
    rig.renderSeconds (1.0, t);

    const double expected = toneHz * std::pow (2.0, c.expectedSemitones / 12.0) * c.tuningHz / 440.0;
    EXPECT_NEAR (frequencyOf (rig.left, 0.2, 0.9), expected, expected * 5.0e-4)
        << "root " << c.rootKey << " target " << c.targetKey << " octave " << c.octave;
}

// Shifts outside -5..+6 move by an octave: 0 to 7 becomes 7 - 12 = -5, and 11 to 0 becomes -11 +
// 12 = 1.
INSTANTIATE_TEST_SUITE_P (StemRender, PitchAndTuning, ::testing::Values (
    PitchCase { 0, -1, 0, 440.0f, 0.0 },
    PitchCase { 0, 5, 0, 440.0f, 5.0 },
    PitchCase { 0, 6, 0, 440.0f, 6.0 },
    PitchCase { 0, 7, 0, 440.0f, -5.0 },    // key shift stays within -5..+6
    PitchCase { 0, 11, 0, 440.0f, -1.0 },
    PitchCase { 11, 0, 0, 440.0f, 1.0 },
    PitchCase { 9, 2, 0, 440.0f, 5.0 },
    PitchCase { 2, 9, 0, 440.0f, -5.0 },
    PitchCase { 0, -1, 0, 432.0f, 0.0 },
    PitchCase { 4, 10, 0, 432.0f, 6.0 },
    PitchCase { 0, -1, 1, 440.0f, 12.0 },
    PitchCase { 0, -1, -1, 440.0f, -12.0 },
    PitchCase { 0, -1, 9, 440.0f, 24.0 },   // out of range octaves are clamped to +-2
    PitchCase { 0, -1, -9, 440.0f, -24.0 }));

//==============================================================================
TEST (StemRender, SameFileNameAndSeedGiveBitIdenticalOutput)
{
    juce::ScopedNoDenormals noDenormals;
    auto audio = testsignals::makeBuffer (2, 3 * 48000, [] (int c, int i)
    {
        return (float) (0.3 * std::sin (i * 0.021 + c) + 0.2 * std::sin (i * 0.0031));
    });

    // Turns up the scatter, jitter, reverse chance and random jumps, so that a difference in the
    // random sequence has many ways to reach the output.
    auto configure = [] (StemSlot& s)
    {
        s.scatter = 0.8f;
        s.reverseChance = 0.5f;
        s.grainJitter = 0.7f;
        s.grainAmount = 0.6f;
        s.stereoSpread = 1.0f;
        s.autoPan = 0.5f;
        s.loopMode = (int) LoopMode::Random;
        s.trackDryWet = 0.6f;
    };

    // a and b match in name and seed; c differs only in the seed.
    StemRenderRig a (audio, rate, "same.wav", 9), b (audio, rate, "same.wav", 9), c (audio, rate, "same.wav", 10);
    for (auto* rig : { &a, &b, &c })
    {
        rig->prepare();
        configure (*rig->stem);
        rig->renderSeconds (2.0);
    }

    ASSERT_EQ (a.left.size(), b.left.size());
    EXPECT_EQ (0, std::memcmp (a.left.data(), b.left.data(), a.left.size() * sizeof (float)));
    EXPECT_EQ (0, std::memcmp (a.right.data(), b.right.data(), a.right.size() * sizeof (float)));
    // Without this the test would also pass if the seed had no effect at all.
    EXPECT_NE (0, std::memcmp (a.left.data(), c.left.data(), a.left.size() * sizeof (float)));
}

//==============================================================================
TEST (StemRender, NonFiniteParametersAreTreatedAsDefaults)
{
    juce::ScopedNoDenormals noDenormals;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    StemRenderRig rig (testsignals::makeSine (330.0, rate, 96000));
    rig.prepare();
    auto& s = *rig.stem;
    // Written after prepare(), so the bad values meet the render path itself.
    for (auto* field : { &s.volume, &s.detuneCents, &s.grainSpeed, &s.grainAmount, &s.grainLength, &s.scatter,
                         &s.regionStart, &s.trackDryWet, &s.scanSpeed, &s.grainAttack, &s.trackRelease, &s.inputGainDb })
        field->store (nan);
    s.regionEnd = inf;
    s.fxSlotAmounts[0] = -inf;
    // Integers cannot hold NaN, so they get values far outside their ranges instead.
    s.octave = 1000000;
    s.loopMode = -5;
    s.numFxSlots = 99;
    s.fxSlotTypes[0] = 1000;
    // Positions carry over from block to block, so a NaN here would persist unless the renderer
    // replaces it.
    s.playheadNorm = std::numeric_limits<double>::quiet_NaN();
    s.renderer.dry.dryReadPos = std::numeric_limits<double>::quiet_NaN();
    s.pendingSeek = nan;

    rig.renderSeconds (1.0);

    for (float x : rig.left)
        ASSERT_TRUE (std::isfinite (x));
    // Finite output alone could be silence; the stem must still sound.
    EXPECT_GT (testsignals::rms (rig.left.data(), (int) rig.left.size()), 1.0e-3);
    EXPECT_TRUE (std::isfinite (s.playheadNorm.load()));
    for (const auto& e : s.effectiveValues)
        EXPECT_TRUE (e.load() >= 0.0f && e.load() <= 1.0f);
    // The NaN volume falls back to 0.78, shown on a scale of 0 to 1.25 as 0.624.
    EXPECT_FLOAT_EQ (s.effectiveValues[0].load(), 0.78f / 1.25f);
}

// The rig is prepared for 256 samples and then asked for 1024. The call must leave the output and
// the published snapshot alone, yet still take the pending seek.
TEST (StemRender, BlockLongerThanPreparedRendersNothing)
{
    juce::ScopedNoDenormals noDenormals;
    StemRenderRig rig (testsignals::makeSine (330.0, rate, 96000), rate, "a.wav", 0, rate, 256);
    rig.prepare();
    // Publishes some snapshots first, so an unchanged index later means that rendering was refused
    // and not that it never started.
    rig.render (4);

    // The rig's own buffers hold only 256 samples.
    juce::AudioBuffer<float> big (2, 1024), post (2, 1024);
    big.clear();
    post.clear();
    const int indexBefore = rig.stem->snapshotIndex.load();
    rig.stem->setPlayheadNormalized (0.5f);

    rig.stem->processAdd (big, post, BlockContext { 1024, true, false, 440.0f, 0, false, 120.0f, 0.0, false });

    EXPECT_EQ (big.getMagnitude (0, 1024), 0.0f);
    EXPECT_EQ (rig.stem->snapshotIndex.load(), indexBefore);
    EXPECT_FLOAT_EQ (rig.stem->pendingSeek.load(), -1.0f); // the request was taken
}

// The largest int as block size asks for about 8 GB per float channel, so a stereo bus needs 16
// GB.
TEST (StemRender, PrepareThrowsBadAllocWhenTheBusesCannotBeAllocated)
{
    auto stem = std::make_shared<StemSlot> (juce::File(), testsignals::makeSilence (100), rate, 0);

    // Cap this process's address space a little above its current size, so the 16 GB
    // request fails at once instead of being overcommitted; then restore the limit.
    rlimit saved {};
    ASSERT_EQ (getrlimit (RLIMIT_AS, &saved), 0);
    long pages = 0;
    {
        // The first number in statm is the process's total virtual size in pages, the quantity
        // that RLIMIT_AS limits.
        std::ifstream statm ("/proc/self/statm");
        statm >> pages;
    }
    ASSERT_GT (pages, 0);
    rlimit capped = saved;
    // Leaves 1 GiB above the current size: enough for small allocations, far too little for the
    // buses.
    capped.rlim_cur = (rlim_t) pages * (rlim_t) sysconf (_SC_PAGESIZE) + ((rlim_t) 1 << 30);
    // A soft limit above the hard one would be rejected, so the test is skipped there.
    if (saved.rlim_max != RLIM_INFINITY && capped.rlim_cur > saved.rlim_max)
        GTEST_SKIP() << "hard address-space limit too low";
    ASSERT_EQ (setrlimit (RLIMIT_AS, &capped), 0);

    bool threw = false;
    try
    {
        stem->prepare (rate, std::numeric_limits<int>::max());
    }
    catch (const std::bad_alloc&)
    {
        threw = true;
    }
    // Restored before the expectation, so that reporting and later tests can allocate normally
    // again.
    setrlimit (RLIMIT_AS, &saved);

    EXPECT_TRUE (threw);
}

// The shortest file that plays has 32 frames. In 20 blocks such a file loops hundreds of times, so
// the level is easy to measure.
TEST (StemRender, FileLengthLimits)
{
    juce::ScopedNoDenormals noDenormals;
    struct Case { int frames; bool sounds; };
    for (const auto& c : { Case { 20, false }, Case { 31, false }, Case { 32, true }, Case { 2000, true } })
    {
        // A square wave with a period of four frames is loud even in the shortest file, so a low
        // level can only mean that nothing was rendered.
        StemRenderRig rig (testsignals::makeBuffer (2, c.frames, [] (int, int i) { return (i % 4) < 2 ? 0.5f : -0.5f; }));
        rig.prepare();
        makeDryOnly (*rig.stem);
        rig.render (20);

        const double level = testsignals::rms (rig.left.data(), (int) rig.left.size());
        EXPECT_EQ (level > 1.0e-3, c.sounds) << c.frames << " frames";
        if (! c.sounds)
            EXPECT_EQ (rig.stem->snapshotIndex.load(), 0) << "no snapshot is ever published";
    }
}

// The second case has a region only 0.005 wide; its upper limit is expected at 0.5 + 0.015 =
// 0.515, past the region end. The request is stored at once, so no rendering or prepare() is
// needed.
TEST (StemRender, SeekIsClampedIntoTheRegion)
{
    struct Case { float start, end, request, expected; };
    const Case cases[] = {
        { 0.2f, 0.4f, 2.0f, 0.4f },
        { 0.5f, 0.505f, 2.0f, 0.515f },
        { 0.2f, 0.4f, 0.1f, 0.2f },
        { 0.2f, 0.4f, 0.3f, 0.3f },
    };

    auto stem = std::make_shared<StemSlot> (juce::File(), testsignals::makeSilence (100), rate, 0);
    for (const auto& c : cases)
    {
        stem->regionStart = c.start;
        stem->regionEnd = c.end;
        stem->setPlayheadNormalized (c.request);
        EXPECT_FLOAT_EQ (stem->pendingSeek.load(), c.expected);
    }
}

// A float represents each 24-bit integer exactly, so dividing by 2^24 stays below 1. Using the
// full 32 bits could round up to 1.0.
TEST (StemRender, RandomNumbersAreTheLow24BitsOfXorshift)
{
    auto stem = std::make_shared<StemSlot> (juce::File(), nullptr, rate, 0);
    // A copy of the starting state, stepped alongside the generator, so one skipped or extra step
    // fails from then on.
    uint32_t x = stem->renderer.rngState;
    for (int i = 0; i < 100; ++i)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const float r = stem->nextRandom01();
        ASSERT_EQ (r, (float) (x & 0xFFFFFFu) / 16777216.0f);
        ASSERT_TRUE (r >= 0.0f && r < 1.0f);
    }
}

//==============================================================================
TEST (StemRender, FreezeWithoutGrainEnginePlaysExactlyAsForward)
{
    juce::ScopedNoDenormals noDenormals;
    auto audio = testsignals::makeSine (275.0, rate, 48000);
    // Both rigs share the audio and the default name and seed, so the loop mode is the only
    // difference.
    StemRenderRig forward (audio), freeze (audio);
    for (auto* rig : { &forward, &freeze })
    {
        rig->prepare();
        rig->stem->grainEnabled = false;
        rig->stem->trackDryWet = 0.3f;
    }
    forward.stem->loopMode = (int) LoopMode::Forward;
    freeze.stem->loopMode = (int) LoopMode::Freeze;

    forward.renderSeconds (2.5); // passes the loop end more than once
    freeze.renderSeconds (2.5);
    ASSERT_EQ (forward.left.size(), freeze.left.size());
    // Compared bit for bit, because the two modes should take the same path and not just sound
    // alike.
    EXPECT_EQ (0, std::memcmp (forward.left.data(), freeze.left.data(), forward.left.size() * sizeof (float)));
}

TEST (StemRender, FreezeWithGrainsHoldsTheScanHeadWhileTheDryTrackRuns)
{
    juce::ScopedNoDenormals noDenormals;
    StemRenderRig rig (testsignals::makeSine (275.0, rate, 4 * 48000));
    rig.prepare();
    rig.stem->loopMode = (int) LoopMode::Freeze;
    rig.stem->setPlayheadNormalized (0.4f);
    // One block takes the seek, so the dry position saved next already lies at the new place.
    rig.render (1);
    const double dryBefore = rig.stem->renderer.dry.dryReadPos;

    rig.renderSeconds (0.5);
    EXPECT_DOUBLE_EQ (rig.stem->playheadNorm.load(), (double) 0.4f);
    // 0.5 s rounds up to 47 blocks or 24064 samples, 64 more than expected; the two blocks of
    // tolerance cover that.
    EXPECT_NEAR (rig.stem->renderer.dry.dryReadPos - dryBefore, 0.5 * rate, 1024.0);
}

// A fully wet stem leaves the dry track unheard, so its read position may be far from the
// playhead. Lowering the mix must bring it back there without a click.
TEST (StemRender, DryTrackReturnsFromFullyWetWithACrossfadeAtThePlayhead)
{
    juce::ScopedNoDenormals noDenormals;
    constexpr int n = 4 * 48000;
    StemRenderRig rig (testsignals::makeSine (275.0, rate, n));
    rig.prepare();
    auto& s = *rig.stem;
    // This comes to about 0.64 s.
    s.trackAttack = 0.3f; // A0 = 0.3^2.1 x 7.998 + 0.002 s, well above 15 ms
    rig.renderSeconds (1.0);
    ASSERT_TRUE (s.renderer.gate.wasGrainOnly);

    s.trackDryWet = 0.98f;
    // Read before rendering, because the next block moves the playhead.
    const double head = s.playheadNorm.load();
    rig.render (1);

    // Jumped to the playhead with a 14 ms equal-power crossfade (672 samples at 48 kHz).
    EXPECT_NEAR (s.renderer.dry.dryCrossfade, 512.0f / 672.0f, 1.0e-3f);
    // The read starts at the playhead and then advances one frame per sample for 512 samples.
    EXPECT_NEAR (s.renderer.dry.dryReadPos, head * (n - 4) + 512.0, 2.0);
    EXPECT_FALSE (s.renderer.gate.wasGrainOnly);
    EXPECT_EQ (s.renderer.dry.dryEnvStage, DryTrackPlayer::dryEnvAttack);
    EXPECT_NEAR (s.renderer.dry.dryEnvElapsed, 512.0, 1.0e-9);
    // 512 samples are about 1/60 of the attack.
    EXPECT_LT (s.renderer.dry.dryEnvLevel, 0.01f); // the attack starts from silence
    // 1024 samples exceed the 672 of the crossfade, so it stands at its end value of 1.
    rig.render (1);
    EXPECT_FLOAT_EQ (s.renderer.dry.dryCrossfade, 1.0f);
}

// The region is about 12000 frames long and 2000 blocks of 64 make 128000 samples, so about ten
// turns fit and requiring four leaves room.
TEST (StemRender, PendulumRestartsTheDryEnvelopeAtEachTurn)
{
    juce::ScopedNoDenormals noDenormals;
    constexpr int n = 48000;
    StemRenderRig rig (testsignals::makeSine (275.0, rate, n), rate, "p.wav", 0, rate, 64);
    rig.prepare();
    auto& s = *rig.stem;
    makeDryOnly (s);
    s.loopMode = (int) LoopMode::Pendulum;
    s.regionStart = 0.25f;
    s.regionEnd = 0.5f;

    int turns = 0;
    float lastDirection = s.renderer.dry.dryDirection;
    for (int b = 0; b < 2000; ++b)
    {
        rig.render (1);
        // The direction is only seen between blocks, so a turn happened somewhere within the last
        // 64 samples and the envelope cannot have run longer than that.
        if (s.renderer.dry.dryDirection != lastDirection)
        {
            ++turns;
            EXPECT_LT (s.renderer.dry.dryEnvElapsed, 64.0 + 1.0e-9) << "turn " << turns;
            EXPECT_EQ (s.renderer.dry.dryEnvStage, DryTrackPlayer::dryEnvAttack);
        }
        lastDirection = s.renderer.dry.dryDirection;
        ASSERT_GE (s.renderer.dry.dryReadPos, s.renderer.block.startSample);
        ASSERT_LE (s.renderer.dry.dryReadPos, s.renderer.block.endSample);
    }
    EXPECT_GE (turns, 4);
}

// The dry envelope fades out ahead of the end of travel: the region end going forward, the
// region start going backward (Reverse, and Pendulum on its way down), never the end the
// track has just left.
struct LoopFadeCase
{
    const char* name;
    LoopMode mode;
    float direction;   // Pendulum: the leg to look at (+1 up, -1 down); otherwise the only one
    bool fadesNearEnd; // else near the start
};

// GoogleTest finds this by argument lookup and prints the case name instead of raw bytes.
void PrintTo (const LoopFadeCase& c, std::ostream* os) { *os << c.name; }

class DryLoopFade : public ::testing::TestWithParam<LoopFadeCase> {};

// The file is a constant 0.5, so the output shows the gain directly and single samples can be
// compared.
TEST_P (DryLoopFade, FadesAheadOfTheEndOfTravel)
{
    juce::ScopedNoDenormals noDenormals;
    const auto& c = GetParam();
    constexpr int n = 2 * 48000;
    constexpr float level = 0.5f;
    StemRenderRig rig (testsignals::makeBuffer (2, n, [] (int, int) { return level; }), rate, "fade.wav", 0, rate, 64);
    rig.prepare();
    auto& s = *rig.stem;
    makeDryOnly (s);
    s.loopMode = (int) c.mode;
    s.regionStart = 0.25f;   // a one-second loop
    s.regionEnd = 0.75f;
    // Leaves the envelope as the thing that shapes the level.
    s.movementEnabled = false;
    s.filterEnabled = false;
    s.effectsEnabled = false;
    s.envelopeEnabled = true;
    s.trackAttack = 0.0f;    // 2 ms: the level restarts at its top
    s.trackSustain = 1.0f;
    s.trackRelease = 0.2f;
    // Starts at the end that the travel leaves from. It repeats the seek because makeDryOnly made
    // its own for the whole file.
    s.setPlayheadNormalized (c.mode == LoopMode::Reverse ? 0.75f : 0.25f);
    rig.renderSeconds (0.3); // smoothed gains settle

    const double release = std::pow ((double) 0.2f, 2.1) * 7.99 + 0.01; // 0.28 s, far above the edge fade
    const double probe = 0.1 * rate;   // samples from either end of the region
    // The expected fade curve. At the probe it gets 0.1 s / 0.28 s = 0.35, which gives about 0.29
    // of full level.
    const auto smoothstep = [] (double u) { return u * u * (3.0 - 2.0 * u); };

    // Sample by sample: where the read was, which way it went, and what came out.
    double nearStart = -1.0, nearEnd = -1.0, middle = -1.0;
    for (int i = 0; i < (int) (2.5 * rate); ++i)
    {
        // Taken before the one-sample block, as rendering moves the read on.
        const double position = s.renderer.dry.dryReadPos;
        const float direction = s.renderer.dry.dryDirection;
        rig.renderBlock (1);
        if (c.mode == LoopMode::Pendulum && direction != c.direction)
            continue;
        const double fromStart = position - s.renderer.block.startSample, toEnd = s.renderer.block.endSample - position;
        // At one frame per sample, a window of half a sample either way picks a single read per
        // pass.
        if (std::abs (fromStart - probe) < 0.5)
            nearStart = rig.left.back();
        else if (std::abs (toEnd - probe) < 0.5)
            nearEnd = rig.left.back();
        else if (std::abs (fromStart - toEnd) < 1.0)
            middle = rig.left.back();
    }
    // Nothing is compared until the reference level is known to be real; it is the divisor below.
    ASSERT_GT (middle, 0.2) << "the loop must play at full level in its middle";
    ASSERT_GE (nearStart, 0.0);
    ASSERT_GE (nearEnd, 0.0);

    // The level is smoothed over 4 ms: allow for that lag on the falling curve.
    const double faded = smoothstep (probe / rate / release);
    // Dividing by the middle cancels volume and other fixed gains. The curve falls by about 4.9
    // per second here, so a 4 ms lag shifts it by about 0.02, within the 0.03 allowed.
    EXPECT_NEAR (nearEnd / middle, c.fadesNearEnd ? faded : 1.0, 0.03);
    EXPECT_NEAR (nearStart / middle, c.fadesNearEnd ? 1.0 : faded, 0.03);
}

INSTANTIATE_TEST_SUITE_P (StemRender, DryLoopFade, ::testing::Values (
    LoopFadeCase { "Forward", LoopMode::Forward, 1.0f, true },
    LoopFadeCase { "Reverse", LoopMode::Reverse, 1.0f, false },
    LoopFadeCase { "PendulumUp", LoopMode::Pendulum, 1.0f, true },
    LoopFadeCase { "PendulumDown", LoopMode::Pendulum, -1.0f, false }),
    [] (const auto& info) { return std::string (info.param.name); });

// 200 blocks last about 2.1 s, long enough for some 23 jumps on average.
TEST (StemRender, RandomModeJumpsStayInsideTheRegion)
{
    juce::ScopedNoDenormals noDenormals;
    StemRenderRig rig (testsignals::makeSine (275.0, rate, 4 * 48000));
    rig.prepare();
    auto& s = *rig.stem;
    s.loopMode = (int) LoopMode::Random;
    s.regionStart = 0.3f;
    s.regionEnd = 0.6f;
    s.scanSpeed = 1.0f; // jumps every 1/11 s on average

    std::vector<double> heads;
    for (int b = 0; b < 200; ++b)
    {
        rig.render (1);
        heads.push_back (s.playheadNorm.load());
        ASSERT_GE (heads.back(), (double) 0.3f);
        ASSERT_LE (heads.back(), (double) 0.6f);
    }
    // unique only removes neighbours that are equal, so the positions are sorted first. More than
    // ten different ones show that the head moved.
    std::sort (heads.begin(), heads.end());
    heads.erase (std::unique (heads.begin(), heads.end()), heads.end());
    EXPECT_GT (heads.size(), 10u);
}

// The attack of 0.64 s and release of 0.16 s do not fit a loop of 0.1 s. Both shrink by the same
// factor until they fill 96 % of it, about 0.077 s and 0.019 s, so their ratio of about 4
// survives.
TEST (StemRender, ShortLoopShortensDryAttackAndReleaseTogether)
{
    juce::ScopedNoDenormals noDenormals;
    constexpr int n = 48000;
    StemRenderRig rig (testsignals::makeSine (275.0, rate, n));
    rig.prepare();
    auto& s = *rig.stem;
    makeDryOnly (s);
    s.regionEnd = 0.1f;
    s.trackAttack = 0.3f;
    s.trackRelease = 0.15f;
    rig.render (1);

    const double attack0 = std::pow ((double) 0.3f, 2.1) * 7.998 + 0.002;
    const double release = std::pow ((double) 0.15f, 2.1) * 7.99 + 0.01;
    const double regionSeconds = s.renderer.block.regionLength / rate;
    EXPECT_NEAR (s.renderer.block.dryAttack + s.renderer.block.dryLoopRelease, 0.96 * regionSeconds, 1.0e-9);
    EXPECT_NEAR (s.renderer.block.dryAttack / s.renderer.block.dryLoopRelease, attack0 / release, 1.0e-9);
}

// Requests are taken by the next block. The elapsed count runs from the start of the attack, so a
// restart at the decay begins at the attack's length and one at the attack begins at 0; each check
// adds the 512 samples just rendered.
TEST (StemRender, EnvelopeRequestsRestartTheDryEnvelope)
{
    juce::ScopedNoDenormals noDenormals;
    StemRenderRig rig (testsignals::makeSine (275.0, rate, 4 * 48000));
    rig.prepare();
    auto& s = *rig.stem;
    makeDryOnly (s);
    s.trackAttack = 0.3f;
    rig.renderSeconds (1.0);
    const double attack0 = std::pow ((double) 0.3f, 2.1) * 7.998 + 0.002;

    s.dryEnvelopeRequest = 2; // restart at the decay with full level
    rig.render (1);
    EXPECT_EQ (s.renderer.dry.dryEnvStage, DryTrackPlayer::dryEnvDecay);
    EXPECT_NEAR (s.renderer.dry.dryEnvElapsed, attack0 * rate + 512.0, 1.0e-6);
    EXPECT_GT (s.renderer.dry.dryEnvLevel, 0.99f);

    s.dryEnvelopeRequest = 1; // restart at the attack, from silence (attack above 15 ms)
    rig.render (1);
    EXPECT_EQ (s.renderer.dry.dryEnvStage, DryTrackPlayer::dryEnvAttack);
    EXPECT_NEAR (s.renderer.dry.dryEnvElapsed, 512.0, 1.0e-9);
    EXPECT_LT (s.renderer.dry.dryEnvLevel, 0.01f);
    // The block resets the request to 0, so it acts once.
    EXPECT_EQ (s.dryEnvelopeRequest.load(), 0);

    s.envelopeEnabled = false; // with the module off a request is dropped
    s.dryEnvelopeRequest = 2;
    rig.render (1);
    EXPECT_EQ (s.dryEnvelopeRequest.load(), 0);
    // Still the attack from the request before; had request 2 been obeyed, this would be the
    // decay.
    EXPECT_EQ (s.renderer.dry.dryEnvStage, DryTrackPlayer::dryEnvAttack);
}

// Checks only that the output stays finite, because the moment each write lands differs from run
// to run.
TEST (StemRender, ParametersWrittenDuringRenderingNeverBreakTheOutput)
{
    juce::ScopedNoDenormals noDenormals;
    StemRenderRig rig (testsignals::makeSine (275.0, rate, 2 * 48000));
    rig.prepare();
    auto& s = *rig.stem;

    // The window and the MIDI engine write fields one by one while the audio thread renders.
    std::atomic<bool> stop { false };
    std::thread writer ([&]
    {
        // The fixed seed repeats the sequence of values, though not its timing against the audio.
        juce::Random random (42);
        const float specials[] = { std::numeric_limits<float>::quiet_NaN(), -1.0e9f, 1.0e9f, 0.0f, 1.0f };
        while (! stop.load())
        {
            // About one write in six uses an extreme or NaN value; the others lie in 0..1.
            const float v = random.nextInt (6) == 0 ? specials[random.nextInt (5)] : random.nextFloat();
            switch (random.nextInt (10))
            {
                case 0: s.regionStart = v; break;
                case 1: s.regionEnd = v; break;
                case 2: s.grainAmount = v; break;
                case 3: s.scatter = v; break;
                case 4: s.trackDryWet = v; break;
                // Gives -1 to 5, so a negative mode is covered too.
                case 5: s.loopMode = random.nextInt (7) - 1; break;
                case 6: s.setPlayheadNormalized (v); break;
                case 7: s.grainEnabled = random.nextBool(); break;
                case 8: s.dryEnvelopeRequest = random.nextInt (3); break;
                default: s.grainSpeed = v; break;
            }
            (void) s.effectiveValues[2].load (std::memory_order_relaxed);
            (void) s.playheadNorm.load (std::memory_order_relaxed);
            // Loads the index first and then reads the snapshot it names, as a display would while
            // rendering goes on.
            const auto& snap = s.grainSnapshots[(size_t) s.snapshotIndex.load (std::memory_order_acquire)];
            (void) snap.count.load (std::memory_order_relaxed);
        }
    });

    rig.renderSeconds (2.0);
    // The writer must be joined before any assertion can return: destroying a thread that is still
    // joinable ends the program.
    stop = true;
    writer.join();

    for (size_t i = 0; i < rig.left.size(); ++i)
        ASSERT_TRUE (std::isfinite (rig.left[i]) && std::isfinite (rig.right[i])) << i;
}
