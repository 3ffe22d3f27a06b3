// The grain voices on real audio: voice counts, spawn intervals (free and tempo-synced),
// envelope lengths and their floors and cap, scatter and reverse, and the grain bus scale.

#include <gtest/gtest.h>

#include "tests/engine/StemRenderRig.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace velun;
using stemtest::StemRenderRig;
using stemtest::Transport;

namespace
{
constexpr double rate = 48000.0;

StemRenderRig makeRig (int blockSize = 512)
{
    return StemRenderRig (testsignals::makeSine (220.0, rate, 4 * 48000), rate, "grains.wav", 1, rate, blockSize);
}
} // namespace

//==============================================================================
TEST (GrainVoices, AmountSetsTheVoiceCount)
{
    juce::ScopedNoDenormals noDenormals;
    struct Case { float amount; int expected; };
    const Case cases[] = { { 0.0f, 1 }, { 0.5f, 13 }, { 1.0f, 24 }, { 2.0f, 24 }, { -1.0f, 1 } };

    for (const auto& c : cases)
    {
        auto rig = makeRig();
        rig.prepare();
        rig.stem->grainAmount = c.amount;
        rig.stem->grainLength = 1.0f; // long grains keep many slots busy

        for (int b = 0; b < 40; ++b)
        {
            rig.render (1);
            ASSERT_EQ (rig.enabledVoices(), c.expected) << "amount " << c.amount;
            const auto& voices = rig.stem->renderer.grains.voices;
            for (int i = StemSlot::maxTargetVoices; i < StemSlot::numVoices; ++i)
                ASSERT_FALSE (voices[(size_t) i].enabled || voices[(size_t) i].active);
        }
    }
}

TEST (GrainVoices, SwitchedOffEngineClearsEveryVoice)
{
    juce::ScopedNoDenormals noDenormals;
    auto rig = makeRig();
    rig.prepare();
    rig.stem->grainAmount = 1.0f;
    rig.render (10);
    ASSERT_GT (rig.enabledVoices(), 0);

    rig.stem->grainEnabled = false;
    rig.render (1);
    EXPECT_EQ (rig.enabledVoices(), 0);
    for (const auto& v : rig.stem->renderer.grains.voices)
        EXPECT_FALSE (v.active);
}

//==============================================================================
// The grain bus is scaled by 0.82 / max(1, T × density × (0.55 + 0.45 × Sg))^0.46: more voices,
// denser grains and higher sustain are turned down, but less than in proportion.
struct BusScaleCase
{
    const char* name;
    float amount, length, speed, sustain;
    bool envelopeOn;
};

void PrintTo (const BusScaleCase& c, std::ostream* os) { *os << c.name; }

class GrainBusScale : public ::testing::TestWithParam<BusScaleCase> {};

TEST_P (GrainBusScale, FollowsVoiceCountDensityAndSustain)
{
    juce::ScopedNoDenormals noDenormals;
    const auto& c = GetParam();
    constexpr float level = 0.25f;   // a constant file: every grain reads the same value
    StemRenderRig rig (testsignals::makeBuffer (2, 4 * 48000, [] (int, int) { return level; }), rate, "dc.wav", 2);
    rig.prepare();
    auto& s = *rig.stem;
    s.grainAmount = c.amount;
    s.grainLength = c.length;
    s.grainSpeed = c.speed;
    s.grainSustain = c.sustain;
    s.envelopeEnabled = c.envelopeOn;
    s.grainJitter = 0.0f;
    s.movementEnabled = false;   // no auto-pan, no spread: unity gains both sides
    s.filterEnabled = false;
    s.effectsEnabled = false;
    rig.renderSeconds (1.5);

    // The voices as they enter one more sample: those sounding give their envelope at their age
    // (a grain starting in this sample gives 0, the start of its attack).
    const auto before = s.renderer.grains.voices;
    rig.left.clear();
    rig.renderBlock (1);
    double sum = 0.0;
    for (const auto& v : before)
        if (v.active)
            sum += (double) grainEnvelopeValue (v) * v.gain * s.renderer.smoothed.smoothedInputGain * level * v.gainLeft;
    ASSERT_GT (sum, 0.01) << "the grains must be sounding";

    const float grainLevel = c.envelopeOn ? s.renderer.gate.grainEnvLevel : s.renderer.gate.audibleGate;
    const double measured = rig.left.back() / (sum * s.renderer.smoothed.smoothedVolume * grainLevel);

    // The expected scale from the block's modulated values.
    const auto eff = [&s] (int k) { return juce::jlimit (0.0, 1.0, (double) s.effectiveValues[(size_t) k].load()); };
    const int voices = std::min ((int) std::lround (23.0 * eff (2)), 23) + 1;
    const double grainRate = grainRatePerSecond ((float) eff (4), false, 120.0f);
    const double interval = rate / std::max (grainRate, minGrainRatePerSecond);
    const double grainLength = nominalGrainSeconds ((float) eff (3), grainRate) * rate;
    const double density = std::clamp (grainLength / std::max (interval, 1.0), 0.15, 1.0);
    const double sustain = std::pow (eff (17), 1.75);
    const double expected = 0.82 / std::pow (std::max (1.0, voices * density * (0.55 + 0.45 * sustain)), 0.46);

    EXPECT_NEAR (measured, expected, 2.0e-4 * expected)
        << voices << " voices, density " << density << ", sustain " << sustain;
}

INSTANTIATE_TEST_SUITE_P (GrainVoices, GrainBusScale, ::testing::Values (
    // One voice with a low sustain: the normaliser stays at its floor of 1.
    BusScaleCase { "OneVoiceAtTheFloor", 0.0f, 1.0f, 0.0f, 0.3f, true },
    BusScaleCase { "FourVoicesDense", 3.0f / 23.0f, 1.0f, 0.0f, 1.0f, true },
    BusScaleCase { "TwelveVoicesHalfDense", 11.0f / 23.0f, 0.7f, 0.2f, 1.0f, true },
    BusScaleCase { "TwelveVoicesLowSustain", 11.0f / 23.0f, 1.0f, 0.0f, 0.3f, true },
    BusScaleCase { "TwentyFourVoicesDense", 1.0f, 1.0f, 0.0f, 1.0f, true },
    // The envelope module off: the grain level is the audible gate, and Sg still counts.
    BusScaleCase { "TwentyFourVoicesEnvelopeOff", 1.0f, 1.0f, -0.3f, 0.5f, false }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
TEST (GrainVoices, SyncDivisionIndexRoundsHalvesAwayFromZero)
{
    struct Case { float speedValue; double beats; };
    const Case cases[] = {
        { 0.0f, 8.0 },            // "2 Bar"
        { 0.5f, 0.75 },           // 9 x 0.5 = 4.5 gives index 5 ("1/8D"), not 4
        { 1.0f / 18.0f, 4.0 },    // 0.5 gives index 1 ("1 Bar")
        { 0.3f, 1.5 },            // 2.7 gives index 3 ("1/4D")
        { 7.0f / 9.0f, 0.3333333 },
        { 1.0f, 0.125 },          // "1/32"
    };

    for (const auto& c : cases)
        EXPECT_NEAR (grainRatePerSecond (c.speedValue, true, 120.0f), 2.0 / c.beats, 1.0e-5)
            << "speed value " << c.speedValue;
}

TEST (GrainVoices, FreeRateIsOneLawForPlayerAndReadOut)
{
    struct Case { float speedValue; double grainsPerSecond; };
    const Case cases[] = {
        { 0.0f, 0.16 },
        { 0.5f, 0.16 * std::sqrt (175.0) },
        { 1.0f, 28.0 },
        { -0.5f, 0.16 },                                        // limited to 0..1
        { 3.0f, 28.0 },
        { std::numeric_limits<float>::quiet_NaN(), 0.16 },      // NaN counts as 0
    };

    for (const auto& c : cases)
    {
        EXPECT_NEAR (freeGrainRatePerSecond (c.speedValue), c.grainsPerSecond, 1.0e-9) << "speed value " << c.speedValue;
        EXPECT_EQ (grainRatePerSecond (c.speedValue, false, 120.0f), freeGrainRatePerSecond (c.speedValue))
            << "speed value " << c.speedValue;
    }
}

struct IntervalCase
{
    bool sync;
    float grainSpeed;   // field, -1..1
    float bpm;
    double expectedSeconds;
};

class SpawnInterval : public ::testing::TestWithParam<IntervalCase> {};

TEST_P (SpawnInterval, FollowsRateOrTempoDivision)
{
    juce::ScopedNoDenormals noDenormals;
    const auto& c = GetParam();
    auto rig = makeRig();
    rig.prepare();
    rig.stem->grainTempoSync = c.sync;
    rig.stem->grainSpeed = c.grainSpeed;

    Transport t;
    t.bpm = c.bpm;
    rig.render (1, t);

    EXPECT_NEAR (rig.stem->renderer.block.spawnInterval, c.expectedSeconds * rate, 1.0e-6 * rate);
}

INSTANTIATE_TEST_SUITE_P (GrainVoices, SpawnInterval, ::testing::Values (
    IntervalCase { true, -1.0f, 120.0f, 4.0 },            // "2 Bar": 8 beats at 2 beats/s
    IntervalCase { true, 0.0f, 120.0f, 0.375 },           // "1/8D"
    IntervalCase { true, 1.0f, 120.0f, 0.0625 },          // "1/32"
    IntervalCase { true, 1.0f, 5.0f, 0.125 / (1.0 / 6.0) },   // below 10 BPM: as at 10 BPM
    IntervalCase { true, -1.0f, 5.0f, 10.0 },             // a rate below 0.1/s counts as 0.1/s
    IntervalCase { true, 1.0f, 900.0f, 0.125 / 5.0 },     // tempo capped at 300 BPM
    IntervalCase { false, -1.0f, 120.0f, 1.0 / 0.16 },
    IntervalCase { false, 1.0f, 120.0f, 1.0 / 28.0 }));

TEST (GrainVoices, OneVoiceSpawnsOncePerIntervalAt120Bpm)
{
    juce::ScopedNoDenormals noDenormals;
    constexpr int blockSize = 64;
    auto rig = makeRig (blockSize);
    rig.prepare();
    auto& s = *rig.stem;
    s.grainAmount = 0.0f;          // one voice
    s.grainTempoSync = true;
    s.grainSpeed = 1.0f;           // "1/32" at 120 BPM: 16 grains a second, 3000 samples apart
    s.envelopeEnabled = false;

    std::vector<long> spawns;
    long blockStart = 0;
    int previousAge = -1;
    for (int b = 0; b < 1500; ++b, blockStart += blockSize)
    {
        rig.render (1);
        const auto& v = s.renderer.grains.voices[0];
        if (v.active && v.age <= blockSize && (previousAge < 0 || v.age < previousAge))
            spawns.push_back (blockStart + blockSize - v.age);
        previousAge = v.active ? v.age : 1 << 30;
    }

    ASSERT_GT (spawns.size(), 20u);
    for (size_t i = 2; i < spawns.size(); ++i)
        EXPECT_NEAR (spawns[i] - spawns[i - 1], 3000.0, 2.0) << "spawn " << i;
}

//==============================================================================
namespace
{
/** Renders one block so the block constants exist, then spawns on voice 0 directly. */
const GrainVoice& spawnWith (StemRenderRig& rig, double hostRate)
{
    rig.render (1);
    auto& r = rig.stem->renderer;
    r.hostSampleRate = hostRate;
    r.grains.spawnGrainOnVoice (0, 440.0f, 120.0f, r.block.startSample, r.block.endSample);
    return r.grains.voices[0];
}
} // namespace

// A grain is made as long as the one length law the block constants and the window's read-out
// use, at its floor and cap too; a switched-off engine makes its plain grains with the rows'
// default length and speed, whatever the fields hold.
TEST (GrainVoices, AGrainIsAsLongAsTheLengthLawSays)
{
    juce::ScopedNoDenormals noDenormals;
    const float lengthDefault = trackparams::info[(size_t) trackrow::grainLength].defaultValue;
    const float speedDefault = trackBaseFromField (TrackBaseMapping::Bipolar, trackparams::info[(size_t) trackrow::grainSpeed].defaultValue);

    struct Case { const char* what; bool engineOn; float length, speed; bool sync; float bpm; float lengthBase, speedBase; };
    const Case cases[] = {
        { "in the middle", true, 0.52f, 0.0f, false, 120.0f, 0.52f, 0.5f },
        { "shortest: the 18 ms floor", true, 0.0f, 1.0f, false, 120.0f, 0.0f, 1.0f },
        { "longest: the 3.5 s cap", true, 1.0f, -1.0f, false, 120.0f, 1.0f, 0.0f },
        { "synced far above the top tempo", true, 0.6f, 0.2f, true, 1.0e6f, 0.6f, 0.6f },
        { "engine off: the rows' defaults", false, 0.9f, 1.0f, true, 120.0f, lengthDefault, speedDefault },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto rig = makeRig();
        rig.prepare();
        auto& s = *rig.stem;
        s.envelopeEnabled = false;   // the plain fade: the grain's length is the nominal length
        s.grainJitter = 0.0f;
        s.grainLength = c.length;
        s.grainSpeed = c.speed;
        s.grainTempoSync = c.sync;
        s.grainEnabled = c.engineOn;
        Transport t;
        t.bpm = c.bpm;
        rig.render (1, t);
        auto& r = s.renderer;
        r.grains.spawnGrainOnVoice (0, 440.0f, c.bpm, r.block.startSample, r.block.endSample);

        const auto& v = r.grains.voices[0];
        const double seconds = nominalGrainSeconds (c.lengthBase, grainRatePerSecond (c.speedBase, c.sync && c.engineOn, c.bpm));
        EXPECT_EQ (v.lengthValue, c.lengthBase);
        EXPECT_NEAR (v.length, std::max ((int) (seconds * rate), 128), 1) << seconds << " s";
    }
}

TEST (GrainVoices, EnvelopeFloorsHoldAtLowRates)
{
    juce::ScopedNoDenormals noDenormals;

    // At 2 kHz the shortest grain (0.018 s) is only 36 samples long.
    auto off = makeRig();
    off.prepare();
    off.stem->envelopeEnabled = false;
    off.stem->grainLength = 0.0f;
    off.stem->grainSpeed = 1.0f;
    const auto& plain = spawnWith (off, 2000.0);
    EXPECT_EQ (plain.length, 128);
    EXPECT_EQ (plain.attack, 35);          // 28 % of 128, truncated
    EXPECT_EQ (plain.releaseStart, 93);
    EXPECT_EQ (plain.decay, 0);

    auto on = makeRig();
    on.prepare();
    on.stem->grainLength = 0.0f;
    on.stem->grainSpeed = 1.0f;
    on.stem->grainAttack = 0.0f;
    on.stem->grainRelease = 0.0f;
    on.stem->grainSustain = 1.0f;
    const auto& shaped = spawnWith (on, 2000.0);
    EXPECT_EQ (shaped.attack, 24);
    EXPECT_EQ (shaped.decay, 0);           // sustain above 0.985: no decay
    EXPECT_EQ (shaped.releaseStart, 24 + 21);
    EXPECT_EQ (shaped.length, 96);         // 24 + 21 + 24 = 69, raised to 96
}

TEST (GrainVoices, EnvelopeTotalsAreCappedAt4Point5Seconds)
{
    juce::ScopedNoDenormals noDenormals;
    auto rig = makeRig();
    rig.prepare();
    rig.stem->grainAttack = 1.0f;   // 2.5 s
    rig.stem->grainDecay = 1.0f;    // 2.5 s
    rig.stem->grainRelease = 1.0f;  // 2.5 s
    rig.stem->grainSustain = 0.5f;
    rig.stem->grainLength = 1.0f;
    rig.stem->grainSpeed = -1.0f;

    const auto& v = spawnWith (rig, rate);
    EXPECT_LE (v.length, (int) (4.5 * rate));
    EXPECT_GE (v.length, (int) (4.5 * rate) - 4);
    EXPECT_GT (v.decay, 0);
    EXPECT_GT (v.releaseStart, v.attack + v.decay);
}

TEST (GrainVoices, SustainExtremesShapeDecayHoldAndRelease)
{
    juce::ScopedNoDenormals noDenormals;
    {
        auto rig = makeRig();
        rig.prepare();
        rig.stem->grainSustain = 0.0f; // below 0.01: no hold and a 4 ms release
        const auto& v = spawnWith (rig, rate);
        EXPECT_EQ (v.releaseStart, v.attack + v.decay);
        EXPECT_EQ (v.length - v.releaseStart, 192);
        EXPECT_GT (v.decay, 0);
    }
    {
        auto rig = makeRig();
        rig.prepare();
        rig.stem->grainSustain = 1.0f;
        const auto& v = spawnWith (rig, rate);
        EXPECT_EQ (v.decay, 0);
        EXPECT_GT (v.releaseStart, v.attack);
    }
}

TEST (GrainVoices, EnvelopeValueFollowsItsStages)
{
    GrainVoice v;
    v.length = 100;
    v.attack = 10;
    v.decay = 20;
    v.releaseStart = 60;
    v.sustain = 0.5f;
    v.attackShape = 1.35f;

    struct Case { int age; float expected; };
    const Case cases[] = {
        { 0, 0.0f }, { 5, 0.5f }, { 10, 1.0f },                 // raised-cosine attack
        { 20, 0.5f + 0.5f * 0.125f }, { 30, 0.5f }, { 59, 0.5f },
        { 80, 0.5f * 0.125f },                                  // cubic release below 0.75
        { 100, 0.0f },
    };
    for (const auto& c : cases)
    {
        v.age = c.age;
        EXPECT_NEAR (grainEnvelopeValue (v), c.expected, 1.0e-6f) << "age " << c.age;
    }

    v.sustain = 1.0f;
    v.age = 80;
    EXPECT_NEAR (grainEnvelopeValue (v), 0.5f, 1.0e-6f); // raised-cosine release at 0.75 and above
    v.attackShape = 2.45f;
    v.age = 5;
    EXPECT_NEAR (grainEnvelopeValue (v), std::pow (0.5f, 2.45f), 1.0e-6f);
    v.length = 1;
    EXPECT_EQ (grainEnvelopeValue (v), 0.0f);
}

//==============================================================================
TEST (GrainVoices, ScatterZeroTakesEveryGrainAtTheScanHead)
{
    juce::ScopedNoDenormals noDenormals;
    auto rig = makeRig();
    rig.prepare();
    rig.stem->grainAmount = 1.0f;
    rig.stem->scanSpeed = 0.0f;
    rig.stem->setPlayheadNormalized (0.3f);

    rig.render (30);
    const double head = rig.stem->playheadNorm.load() * rig.stem->renderer.block.positionScale;
    int checked = 0;
    for (const auto& v : rig.stem->renderer.grains.voices)
    {
        if (! v.active)
            continue;
        EXPECT_FLOAT_EQ (v.row, 0.5f);
        EXPECT_NEAR (v.readPos, head + v.age * v.step, 1.0e-6 * head);
        ++checked;
    }
    EXPECT_GT (checked, 0);
}

TEST (GrainVoices, FullScatterSpreadsRowsAndPrefersLoudBins)
{
    juce::ScopedNoDenormals noDenormals;
    // The second half of the file is silent: a scattered grain retries once away from it.
    StemRenderRig rig (testsignals::makeSineBetween (0.0, 0.5, 220.0, rate, 4 * 48000), rate, "half.wav", 2);
    rig.prepare();
    auto& s = *rig.stem;
    s.regionStart = 0.0f;
    s.regionEnd = 1.0f;
    s.scatter = 1.0f;
    s.grainAmount = 1.0f;
    s.scanSpeed = 0.0f;
    rig.render (1); // block constants and effective values of this setting

    int loud = 0, quiet = 0;
    float lowestRow = 1.0f, highestRow = 0.0f;
    for (int i = 0; i < 4000; ++i)
    {
        s.renderer.grains.spawnGrainOnVoice (0, 440.0f, 120.0f, 2.0, 4.0 * 48000 - 4);
        const double position = s.renderer.grains.voices[0].readPos / (4.0 * 48000 - 4);
        (position < 0.5 ? loud : quiet)++;
        lowestRow = std::min (lowestRow, s.renderer.grains.voices[0].row);
        highestRow = std::max (highestRow, s.renderer.grains.voices[0].row);
    }

    // One retry: a quiet first pick survives only when the retry is quiet too (about 1/4).
    EXPECT_NEAR ((double) quiet / (loud + quiet), 0.25, 0.04);
    EXPECT_NEAR (lowestRow, 0.14f, 0.01f);
    EXPECT_NEAR (highestRow, 0.86f, 0.01f);
}

TEST (GrainVoices, ReversedGrainBouncesOffTheRegionStart)
{
    juce::ScopedNoDenormals noDenormals;
    auto rig = makeRig();
    rig.prepare();
    auto& s = *rig.stem;
    s.reverseChance = 1.0f;
    s.grainAmount = 0.0f;
    s.scanSpeed = 0.0f;
    s.grainLength = 1.0f;
    s.setPlayheadNormalized (0.0f);

    bool sawBackward = false, sawForwardAfter = false;
    for (int b = 0; b < 200 && ! sawForwardAfter; ++b)
    {
        rig.render (1);
        const auto& v = s.renderer.grains.voices[0];
        if (v.active && v.step < 0.0)
            sawBackward = true;
        if (sawBackward && v.active && v.step > 0.0)
            sawForwardAfter = true;
        if (v.active)
            ASSERT_GE (v.readPos, s.renderer.block.startSample);
    }
    EXPECT_TRUE (sawBackward);
    EXPECT_TRUE (sawForwardAfter);
}
