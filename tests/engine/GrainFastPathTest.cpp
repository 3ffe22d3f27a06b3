// The grain voices' per-sample fast path against the plain formulas: the running envelope
// against grainEnvelopeValue over every stage and shape, and whole worst-case stem renders
// (long attacks and releases, scatter, reverse, jitter, auto-pan, Random loop mode, every LFO)
// against the plain per-sample path, with the same random draws; and short files whose region
// reaches the last frames, read from buffers that end at a guard page.

#include <gtest/gtest.h>

#include "tests/engine/StemRenderRig.h"

#include <cmath>
#include <functional>
#include <sys/mman.h>
#include <unistd.h>

using namespace velun;
using stemtest::StemRenderRig;

namespace
{
struct EnvelopeCase
{
    const char* name;
    int attack, decay, hold, release;
    float sustain;
    float attackShape;
    int sustainChangeAt = -1;   // age at which sustain moves (as the block pre-pass does), -1 = never
    float changedSustain = 0.0f;
};

GrainVoice voiceFor (const EnvelopeCase& c)
{
    GrainVoice v;
    v.active = true;
    v.attack = c.attack;
    v.decay = c.decay;
    v.releaseStart = c.attack + c.decay + c.hold;
    v.length = v.releaseStart + c.release;
    v.sustain = c.sustain;
    v.attackShape = c.attackShape;
    v.age = 0;
    return v;
}

/** A stereo source with some texture for the grains (a chord and a little noise). */
testsignals::SharedBuffer chordSource (double rate, int numSamples, int numChannels)
{
    juce::Random rng (7);
    return testsignals::makeBuffer (numChannels, numSamples, [&] (int channel, int i)
    {
        const double t = i / rate, w = 2.0 * juce::MathConstants<double>::pi * 110.0 * t;
        const double v = 0.2 * std::sin (w) + 0.15 * std::sin (1.5 * w) + 0.1 * std::sin (2.0 * w);
        return (float) ((channel == 0 ? 1.0 : 0.9) * v + 0.02 * (rng.nextFloat() - 0.5f));
    });
}

/** The heaviest grain setting: 24 voices, longest grains, attack and release, everything moving. */
void makeWorstCaseGrains (StemSlot& s)
{
    s.grainAmount = 1.0f;
    s.grainAttack = 1.0f;
    s.grainRelease = 1.0f;
    s.grainLength = 1.0f;
    s.scatter = 1.0f;
    s.reverseChance = 0.5f;
    s.grainJitter = 1.0f;
    s.autoPan = 1.0f;
    s.loopMode = (int) LoopMode::Random;
    for (int i = 0; i < LfoBank::numSlots; ++i)
    {
        s.lfos[i].enabled = true;
        s.lfos[i].depth = 0.6f;
        s.lfos[i].rate = 0.7f;
        s.lfos[i].shape = i % 4;
    }
}

struct RenderCase
{
    const char* name;
    double rate;
    int blockSize;
    int channels;
    float attack, release, sustain;   // grain envelope fields
    float regionStart = 0.0f, regionEnd = 1.0f;
};

/** Decoded audio whose every channel ends right before a page the process may not touch, so a
    read past the last frame faults instead of quietly taking the next channel or padding. */
struct GuardedAudio
{
    GuardedAudio (int numChannels, int numFrames, const std::function<float (int, int)>& f)
    {
        const size_t page = (size_t) sysconf (_SC_PAGESIZE);
        const size_t bytes = (size_t) numFrames * sizeof (float);
        const size_t dataPages = (bytes + page - 1) / page;
        for (int c = 0; c < numChannels; ++c)
        {
            auto* base = static_cast<char*> (mmap (nullptr, (dataPages + 1) * page, PROT_READ | PROT_WRITE,
                                                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
            if (base == MAP_FAILED)
                throw std::bad_alloc();
            mappings.push_back ({ base, (dataPages + 1) * page });
            mprotect (base + dataPages * page, page, PROT_NONE);
            auto* data = reinterpret_cast<float*> (base + dataPages * page - bytes);
            for (int i = 0; i < numFrames; ++i)
                data[i] = f (c, i);
            channels.push_back (data);
        }
        buffer.setDataToReferTo (channels.data(), numChannels, numFrames);
    }

    ~GuardedAudio()
    {
        for (const auto& [base, size] : mappings)
            munmap (base, size);
    }

    /** A shared buffer that keeps the mappings alive. */
    static testsignals::SharedBuffer make (int numChannels, int numFrames, const std::function<float (int, int)>& f)
    {
        auto owner = std::make_shared<GuardedAudio> (numChannels, numFrames, f);
        return testsignals::SharedBuffer (owner, &owner->buffer);
    }

    std::vector<std::pair<char*, size_t>> mappings;
    std::vector<float*> channels;
    juce::AudioBuffer<float> buffer;
};

struct ShortFileCase
{
    const char* name;
    int frames;
    int channels;
    float regionStart, regionEnd;
    float reverseChance;
    double hostRate;   // the file is at 48 kHz: another host rate gives fractional read positions
};

/** The fast render sample for sample within 1e-5 of the plain one, and the plain render really
    sounding (mean square above minMeanSquare), so that matching silence proves nothing. */
void expectFastMatchesPlain (const StemRenderRig& fast, const StemRenderRig& plain, double minMeanSquare)
{
    ASSERT_EQ (fast.left.size(), plain.left.size());
    double energy = 0.0;
    float worst = 0.0f;
    size_t worstAt = 0;
    for (size_t i = 0; i < plain.left.size(); ++i)
    {
        energy += (double) plain.left[i] * plain.left[i];
        const float d = std::max (std::abs (fast.left[i] - plain.left[i]), std::abs (fast.right[i] - plain.right[i]));
        if (d > worst)
        {
            worst = d;
            worstAt = i;
        }
    }
    EXPECT_GT (energy / (double) plain.left.size(), minMeanSquare);
    EXPECT_LE (worst, 1.0e-5f) << "worst at sample " << worstAt;
}

/** Both paths drew the same random numbers and left every voice in the same state. */
void expectSameVoices (const StemRenderRig& fast, const StemRenderRig& plain)
{
    EXPECT_EQ (fast.stem->renderer.rngState, plain.stem->renderer.rngState);
    const auto& fastVoices = fast.stem->renderer.grains.voices;
    const auto& plainVoices = plain.stem->renderer.grains.voices;
    for (size_t i = 0; i < plainVoices.size(); ++i)
    {
        EXPECT_EQ (fastVoices[i].active, plainVoices[i].active) << "voice " << i;
        EXPECT_EQ (fastVoices[i].countdown, plainVoices[i].countdown) << "voice " << i;
        EXPECT_EQ (fastVoices[i].readPos, plainVoices[i].readPos) << "voice " << i;
    }
}

void PrintTo (const EnvelopeCase& c, std::ostream* os) { *os << c.name; }
void PrintTo (const ShortFileCase& c, std::ostream* os) { *os << c.name; }
void PrintTo (const RenderCase& c, std::ostream* os) { *os << c.name; }
} // namespace

//==============================================================================
class GrainEnvelopeFastPath : public ::testing::TestWithParam<EnvelopeCase> {};

TEST_P (GrainEnvelopeFastPath, FollowsThePlainEnvelopeSampleBySample)
{
    const auto& c = GetParam();
    GrainVoice fast = voiceFor (c), plain = voiceFor (c);

    float worst = 0.0f;
    int worstAge = 0;
    for (int age = 0; age < fast.length; ++age)
    {
        if (age == c.sustainChangeAt)
            fast.sustain = plain.sustain = c.changedSustain;

        fast.age = plain.age = age;
        const float expected = grainEnvelopeValue (plain);
        const float got = advanceGrainEnvelope (fast);
        ASSERT_TRUE (std::isfinite (got)) << "age " << age;
        if (std::abs (got - expected) > worst)
        {
            worst = std::abs (got - expected);
            worstAge = age;
        }
    }
    EXPECT_LE (worst, 1.0e-6f) << "worst at age " << worstAge << " of " << fast.length;
}

INSTANTIATE_TEST_SUITE_P (GrainVoices, GrainEnvelopeFastPath, ::testing::Values (
    // 4.5 s at 48 kHz: the longest grain, raised-cosine attack and release.
    EnvelopeCase { "LongestCosineGrain", 108000, 0, 0, 108000, 1.0f, 1.35f },
    // 4.5 s at 192 kHz: four times the steps for the running phase.
    EnvelopeCase { "LongestGrainAt192k", 432000, 0, 0, 432000, 1.0f, 1.35f },
    EnvelopeCase { "PowerCurveAttack", 5000, 0, 300, 200, 1.0f, 2.45f },
    EnvelopeCase { "DecayHoldCubicRelease", 2400, 9000, 4000, 30000, 0.5f, 1.35f },
    EnvelopeCase { "PlainFadeInAndOut", 1344, 0, 2112, 1344, 1.0f, 1.0f },
    EnvelopeCase { "ShortestGrain", 24, 0, 48, 24, 1.0f, 1.35f },
    EnvelopeCase { "SustainDropsMidRelease", 2400, 600, 1000, 40000, 0.9f, 1.35f, 20000, 0.4f },
    EnvelopeCase { "SustainRisesMidRelease", 2400, 600, 1000, 40000, 0.4f, 1.35f, 20000, 0.95f },
    EnvelopeCase { "SustainMovesInAttack", 40000, 600, 1000, 40000, 0.8f, 1.35f, 10000, 0.3f }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (GrainVoices, FastEnvelopeFollowsAgeJumps)
{
    // Tests and a spawn set the age directly: the running phase must pick up the new age.
    GrainVoice fast = voiceFor ({ "", 10000, 0, 2000, 10000, 1.0f, 1.35f });
    GrainVoice plain = fast;

    const int ages[] = { 0, 1, 2, 5000, 5001, 9999, 10000, 12000, 12001, 17000, 17001, 3, 4, 21999 };
    for (const int age : ages)
    {
        fast.age = plain.age = age;
        EXPECT_NEAR (advanceGrainEnvelope (fast), grainEnvelopeValue (plain), 1.0e-6f) << "age " << age;
    }

    // The next grain on the same voice, with other stage lengths, picks up where it starts.
    for (const auto& next : { EnvelopeCase { "", 3000, 0, 100, 5000, 1.0f, 1.35f },
                              EnvelopeCase { "", 3000, 0, 100, 3000, 1.0f, 1.35f } })
    {
        const auto fresh = voiceFor (next);
        for (auto* v : { &fast, &plain })
        {
            v->attack = fresh.attack;
            v->releaseStart = fresh.releaseStart;
            v->length = fresh.length;
        }
        for (int age = 0; age < fresh.length; ++age)
        {
            fast.age = plain.age = age;
            ASSERT_NEAR (advanceGrainEnvelope (fast), grainEnvelopeValue (plain), 1.0e-6f) << "age " << age;
        }
    }
}

//==============================================================================
class WorstCaseGrainRender : public ::testing::TestWithParam<RenderCase> {};

TEST_P (WorstCaseGrainRender, MatchesThePlainPathWithTheSameDraws)
{
    juce::ScopedNoDenormals noDenormals;
    const auto& c = GetParam();
    const auto source = chordSource (48000.0, 6 * 48000, c.channels);

    const auto renderWith = [&] (bool plainPath)
    {
        auto rig = std::make_unique<StemRenderRig> (source, 48000.0, "worst.wav", 3, c.rate, c.blockSize);
        rig->prepare();
        makeWorstCaseGrains (*rig->stem);
        rig->stem->grainAttack = c.attack;
        rig->stem->grainRelease = c.release;
        rig->stem->grainSustain = c.sustain;
        rig->stem->regionStart = c.regionStart;
        rig->stem->regionEnd = c.regionEnd;
        rig->stem->renderer.plainReferenceRender = plainPath;
        rig->renderSeconds (4.0);
        return rig;
    };

    const auto plain = renderWith (true);
    const auto fast = renderWith (false);

    // Same seed, same grains: the generator went through the same draws.
    EXPECT_EQ (fast->stem->renderer.rngState, plain->stem->renderer.rngState);
    int sounding = 0;
    for (size_t i = 0; i < plain->stem->renderer.grains.voices.size(); ++i)
    {
        const auto& p = plain->stem->renderer.grains.voices[i];
        const auto& f = fast->stem->renderer.grains.voices[i];
        EXPECT_EQ (f.active, p.active) << "voice " << i;
        EXPECT_EQ (f.age, p.age) << "voice " << i;
        EXPECT_EQ (f.length, p.length) << "voice " << i;
        EXPECT_EQ (f.readPos, p.readPos) << "voice " << i;
        sounding += p.active ? 1 : 0;
    }
    EXPECT_GT (sounding, 8);

    expectFastMatchesPlain (*fast, *plain, 1.0e-6);
}

INSTANTIATE_TEST_SUITE_P (GrainVoices, WorstCaseGrainRender, ::testing::Values (
    RenderCase { "Stereo48k512", 48000.0, 512, 2, 1.0f, 1.0f, 1.0f },
    RenderCase { "Stereo96k64", 96000.0, 64, 2, 1.0f, 1.0f, 1.0f },
    RenderCase { "Mono48k512", 48000.0, 512, 1, 1.0f, 1.0f, 1.0f },
    // Long attack with a short release: the power-curve attack and the cubic release.
    RenderCase { "PowerAttackLowSustain", 48000.0, 512, 2, 1.0f, 0.0f, 0.4f },
    // A region of a tenth of a second: grains bounce off its edges all the time, in blocks
    // that are not a multiple of four samples.
    RenderCase { "NarrowRegionOddBlocks", 44100.0, 203, 2, 1.0f, 1.0f, 1.0f, 0.40f, 0.42f }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// On a file of a few hundred frames or fewer the region is at least 8 samples wide, so near the
// end of the file it reaches past the last position a four-point read may start from. The
// grains there must read through the clamp exactly as the plain path does, and never past the
// buffer (each channel ends at a guard page).
class ShortFileGrainRender : public ::testing::TestWithParam<ShortFileCase> {};

TEST_P (ShortFileGrainRender, MatchesThePlainPathAndStaysInsideTheFile)
{
    juce::ScopedNoDenormals noDenormals;
    const auto& c = GetParam();
    // Different content on every frame and channel: a read of the wrong frame shows.
    const auto source = GuardedAudio::make (c.channels, c.frames, [] (int channel, int i)
    {
        return (channel == 0 ? 0.6f : -0.5f) * (float) std::sin (0.9 * i + 1.3 * channel) + 0.01f * (float) i;
    });

    const auto renderWith = [&] (bool plainPath)
    {
        auto rig = std::make_unique<StemRenderRig> (source, 48000.0, "short.wav", 5, c.hostRate, 256);
        rig->prepare();
        auto& s = *rig->stem;
        s.grainAmount = 1.0f;
        s.grainLength = 0.6f;
        s.grainSpeed = 0.4f;
        s.scatter = 1.0f;
        s.grainJitter = 0.5f;
        s.reverseChance = c.reverseChance;
        s.regionStart = c.regionStart;
        s.regionEnd = c.regionEnd;
        s.renderer.plainReferenceRender = plainPath;
        rig->renderSeconds (1.0);
        return rig;
    };

    const auto plain = renderWith (true);
    const auto fast = renderWith (false);

    expectSameVoices (*fast, *plain);

    expectFastMatchesPlain (*fast, *plain, 1.0e-5);
}

INSTANTIATE_TEST_SUITE_P (GrainVoices, ShortFileGrainRender, ::testing::Values (
    ShortFileCase { "Frames32AtTheEnd", 32, 2, 0.99f, 1.0f, 0.0f, 48000.0 },
    ShortFileCase { "Frames32AtTheEndReversed", 32, 2, 0.99f, 1.0f, 1.0f, 48000.0 },
    ShortFileCase { "Frames32MonoFractional", 32, 1, 0.99f, 1.0f, 0.5f, 44100.0 },
    ShortFileCase { "Frames100AtTheEnd", 100, 2, 0.99f, 1.0f, 0.0f, 44100.0 },
    ShortFileCase { "Frames100LastTwentiethReversed", 100, 2, 0.95f, 1.0f, 1.0f, 48000.0 },
    ShortFileCase { "Frames300AtTheEndMono", 300, 1, 0.995f, 1.0f, 0.0f, 48000.0 },
    ShortFileCase { "Frames537AtTheEnd", 537, 2, 0.99f, 1.0f, 0.0f, 44100.0 },
    ShortFileCase { "Frames537AtTheEndReversed", 537, 2, 0.99f, 1.0f, 1.0f, 96000.0 }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// Waiting slots count down only while the grains are live. A stop lets the grain level fall
// through the live threshold in the middle of a block, while the stem still renders (its other
// levels have not reached silence yet); a restart makes them live again. Short, jittered grains
// keep slots ending and starting all the time, in blocks that are not a multiple of four.
TEST (GrainVoices, StopsAndRestartsMatchThePlainPath)
{
    juce::ScopedNoDenormals noDenormals;
    const auto source = chordSource (48000.0, 6 * 48000, 2);

    const auto renderWith = [&] (bool plainPath)
    {
        auto rig = std::make_unique<StemRenderRig> (source, 48000.0, "stops.wav", 11, 44100.0, 203);
        rig->prepare();
        auto& s = *rig->stem;
        s.grainAmount = 1.0f;
        s.grainSpeed = 0.9f;
        s.grainLength = 0.3f;
        s.grainJitter = 0.7f;
        s.scatter = 0.5f;
        s.renderer.plainReferenceRender = plainPath;

        stemtest::Transport stopped;
        stopped.playing = false;
        // Stopped long enough to go quiet but not silent; then a short stop that stays live.
        for (const auto& [seconds, playing] : { std::pair { 1.0, true }, { 3.2, false }, { 1.0, true },
                                                { 0.4, false }, { 0.6, true } })
            rig->renderSeconds (seconds, playing ? stemtest::Transport {} : stopped);
        return rig;
    };

    const auto plain = renderWith (true);
    const auto fast = renderWith (false);

    expectSameVoices (*fast, *plain);

    expectFastMatchesPlain (*fast, *plain, 1.0e-6);
}

TEST (GrainVoices, ShownEnvelopeUsesTheRunningPhaseOnlyWhereItStands)
{
    // Between blocks the display reads each grain's envelope at its age; the running phase
    // stands there after the render, elsewhere (a grain the plain path played, an age set by
    // hand) the display must fall back to the formula.
    for (const auto& c : { EnvelopeCase { "", 10000, 0, 2000, 10000, 1.0f, 1.35f },
                           EnvelopeCase { "", 3000, 600, 100, 5000, 0.5f, 1.35f },
                           EnvelopeCase { "", 3000, 0, 100, 5000, 0.9f, 2.45f } })
    {
        GrainVoice v = voiceFor (c);
        for (int age = 0; age < v.length; ++age)
        {
            v.age = age;
            advanceGrainEnvelope (v);
            v.age = age + 1;
            if (v.age < v.length)
                ASSERT_NEAR (grainEnvelopeShown (v), grainEnvelopeValue (v), 1.0e-6f) << "age " << v.age;
        }

        // A phase left at another point of the grain.
        for (const int age : { 1500, 13000 })
        {
            v.age = age;
            advanceGrainEnvelope (v);
            v.age = age + 700;
            EXPECT_EQ (grainEnvelopeShown (v), grainEnvelopeValue (v)) << "age " << v.age;
        }
    }
}
