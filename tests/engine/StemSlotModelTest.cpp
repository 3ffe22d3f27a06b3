// The track model on real audio: seed rule, overviews, automatic region, first playhead,
// defaults and the small operations on names, FX slots and the rack layout.

#include <gtest/gtest.h>

#include "engine/StemSlot.h"
#include "engine/TrackParameterTable.h"
#include "tests/support/TestSignals.h"

#include <algorithm>
#include <array>
#include <memory>

using namespace velun;
using testsignals::SharedBuffer;

namespace
{
// Default rate for makeStem and for the generated test tones, so frame counts turn into time
// directly: 4800 frames are 0.1 s, 48000 frames are 1 s.
constexpr double fileRate = 48000.0;

// Nothing here writes or reads a file: the path only carries the name that the seed and the
// display name depend on, and the samples come from the buffer. Audio may be null, which several
// tests use to get a stem in its default state.
std::shared_ptr<StemSlot> makeStem (SharedBuffer audio, const juce::String& name = "loop.wav", int seed = 0, double rate = fileRate)
{
    return std::make_shared<StemSlot> (juce::File::getCurrentWorkingDirectory().getChildFile (name), std::move (audio), rate, seed);
}

/** The framework's 32-bit string hash, written out: h = 31 h + c over the code points. */
uint32_t referenceHash (const juce::String& s)
{
    // Unsigned arithmetic is required because the hash relies on wrapping modulo 2^32. For "ab" it
    // gives 31 * 97 + 98 = 3105.
    uint32_t h = 0;
    for (auto p = s.getCharPointer(); ! p.isEmpty();)
        h = 31u * h + (uint32_t) p.getAndAdvance();
    return h;
}

/** Inverse of an odd number modulo 2^32 (Newton iteration). */
uint32_t inverseMod32 (uint32_t a)
{
    // Any odd a is its own inverse modulo 8, so the start value is right in its lowest 3 bits.
    // Each step doubles that: 3, 6, 12, 24, 48 bits, so the loop passes the 32 bits needed with a
    // step to spare. An even a has no inverse and the result would be meaningless.
    uint32_t x = a;
    for (int i = 0; i < 5; ++i)
        x *= 2u - a * x;
    return x;
}
} // namespace

//==============================================================================
TEST (StemSlotModel, StemSeedFollowsFileNameAndSeed)
{
    struct Case { const char* name; int seed; };
    // The first two cases differ only in the seed. The others bring in a negative seed, which
    // wraps when cast to unsigned, and a name with non-ASCII letters, which must be hashed by code
    // point and not by UTF-8 byte.
    const Case cases[] = { { "loop.wav", 0 }, { "loop.wav", 1 }, { "Pad Ambience.flac", -7 }, { "Ünïcode.wav", 123456 } };

    for (const auto& c : cases)
    {
        // Decoding must be explicit because the plain char constructor of juce::String is meant
        // for ASCII text.
        const juce::String name = juce::String::fromUTF8 (c.name);
        // The two constants differ in their last digit: the one ending in B1 multiplies the seed,
        // the one ending in B9 is the XOR mask. With seed 0 the product vanishes and only the
        // masked name hash remains.
        const uint32_t expected = (referenceHash (name) + (uint32_t) c.seed * 0x9E3779B1u) ^ 0x9E3779B9u;
        auto stem = makeStem (testsignals::makeSine (220.0, fileRate, 4800), name, c.seed);

        EXPECT_EQ (computeStemSeed (name, c.seed), expected) << c.name;
        // The generator state must still equal the seed once construction is over. The LFO test
        // below reads the stem seed from this same field.
        EXPECT_EQ (stem->renderer.rngState, expected) << c.name;
        EXPECT_EQ (stem->seed, c.seed);
        EXPECT_EQ (stem->fileName, name);
    }
}

TEST (StemSlotModel, StemSeedOfZeroBecomes1337)
{
    // Pick the processor seed that makes h + seed * K equal 0x9E3779B9, so the XOR gives 0.
    const juce::String name ("zero.wav");
    // The subtraction may wrap below zero, which is fine since the whole equation holds modulo
    // 2^32.
    const uint32_t wanted = 0x9E3779B9u - referenceHash (name);
    // Solves seed * K = wanted by multiplying with the inverse of K, which exists because K is
    // odd. The result may turn negative as an int, but the cast back to unsigned restores the same
    // bits.
    const int seed = (int) (wanted * inverseMod32 (0x9E3779B1u));

    EXPECT_EQ (computeStemSeed (name, seed), 1337u);
}

TEST (StemSlotModel, AutoPanPhaseRepeatsForSameSeedOnly)
{
    // All three stems share one buffer and, below, one name, so the seed is the only thing that
    // can make them differ.
    auto audio = testsignals::makeSine (220.0, fileRate, 4800);
    auto a = makeStem (audio, "x.wav", 5);
    auto b = makeStem (audio, "x.wav", 5);
    auto c = makeStem (audio, "x.wav", 6);

    // The pan phase comes from the plain seed, not from the hashed stem seed: 5 * 2.09 = 10.45,
    // less one turn of 6.2832, leaves about 4.1668. Seed 6 gives about 6.2568.
    EXPECT_DOUBLE_EQ (a->renderer.scanHead.autoPanPhase, std::fmod (5 * 2.09, juce::MathConstants<double>::twoPi));
    EXPECT_EQ (a->renderer.scanHead.autoPanPhase, b->renderer.scanHead.autoPanPhase);
    EXPECT_NE (a->renderer.scanHead.autoPanPhase, c->renderer.scanHead.autoPanPhase);
    EXPECT_NE (a->renderer.rngState, c->renderer.rngState);
}

TEST (StemSlotModel, LfoPhasesAndStreamsFollowTheStemSeed)
{
    auto audio = testsignals::makeSine (220.0, fileRate, 4800);
    auto a = makeStem (audio, "x.wav", 5);
    auto b = makeStem (audio, "x.wav", 6);

    int differingPhases = 0;
    for (int i = 0; i < LfoBank::numSlots; ++i)
    {
        // Both stems are checked against the rule, so a slot that ignored the stem seed would fail
        // here and not just in the comparison at the end.
        for (const auto* stem : { a.get(), b.get() })
        {
            // slot i from ((i + 1) * 0x9E3779B9) XOR the stem seed, 0 replaced
            uint32_t s = ((uint32_t) (i + 1) * 0x9E3779B9u) ^ stem->renderer.rngState;
            if (s == 0)
                s = 0x13579BDFu;
            // The expected slot is built with the real reseed, so this test pins down which seed
            // each slot receives, not how reseed turns it into a phase and random values. Exact
            // equality is right because both sides run the same computation.
            ParamLFOSlot expected;
            expected.reseed (s);
            const auto& slot = stem->lfos[i];
            EXPECT_EQ (slot.phase, expected.phase) << "slot " << i;
            EXPECT_EQ (slot.rngState, expected.rngState) << "slot " << i;
            EXPECT_EQ (slot.prevRandom, expected.prevRandom) << "slot " << i;
            EXPECT_EQ (slot.nextRandom, expected.nextRandom) << "slot " << i;
        }
        differingPhases += a->lfos[i].phase != b->lfos[i].phase ? 1 : 0;
    }
    // Two tracks with other seeds do not move in lockstep.
    EXPECT_GE (differingPhases, LfoBank::numSlots - 1);
}

//==============================================================================
struct RegionCase
{
    // Also used as the test name suffix by the generator at the end of the suite, so it must be
    // unique and made of characters that GoogleTest allows in names.
    const char* label;
    double loudFrom, loudTo;   // fractions of the file that sound
    // Fractions of the file too, written as bin positions over the 200 overview bins.
    double expectedStart, expectedEnd;
};

class AutomaticRegion : public ::testing::TestWithParam<RegionCase> {};

TEST_P (AutomaticRegion, FollowsTheLoudPart)
{
    const auto& c = GetParam();
    // Gives 480 frames per overview bin. A 330 Hz period is about 145 frames, so each sounding bin
    // holds more than three periods and reads as loud.
    constexpr int n = 96000;
    auto stem = makeStem (testsignals::makeSineBetween (c.loudFrom, c.loudTo, 330.0, fileRate, n));

    // The bounds are stored as floats while the expected values are doubles, hence a small
    // tolerance instead of equality.
    EXPECT_NEAR (stem->regionStart.load(), c.expectedStart, 1.0e-6) << c.label;
    EXPECT_NEAR (stem->regionEnd.load(), c.expectedEnd, 1.0e-6) << c.label;
}

// The region runs from the first loud bin minus 1.5 to the last loud bin plus 1.5. In silentEdges
// that is 20 - 1.5 = 18.5 and 179 + 1.5 = 180.5. The last two cases straddle the minimum width:
// loud bins 100..105 give 98.5 to 106.5, exactly 8 bins, while bins 100..104 would give only 7, so
// the full range stays.
INSTANTIATE_TEST_SUITE_P (StemSlotModel, AutomaticRegion, ::testing::Values (
    // First and last 10 % silent: 1.5 bins around bins 20..179.
    RegionCase { "silentEdges", 0.10, 0.90, 18.5 / 200.0, 180.5 / 200.0 },
    // Loud within the first 15 bins keeps the start; within the last 15 keeps the end.
    RegionCase { "loudStart", 0.05, 0.50, 0.0, 100.5 / 200.0 },
    RegionCase { "loudEnd", 0.50, 0.95, 98.5 / 200.0, 1.0 },
    // A 3-bin burst: the region would be 7 bins (3.5 %) wide, so it stays 0..1.
    RegionCase { "shortBurst", 0.50, 0.515, 0.0, 1.0 },
    // A 6-bin burst (3 % of the file) still gives a region of exactly 8 bins (4 %): the algorithm holds.
    RegionCase { "sixBinBurst", 0.50, 0.53, 98.5 / 200.0, 106.5 / 200.0 },
    RegionCase { "fiveBinBurst", 0.50, 0.525, 0.0, 1.0 }),
    [] (const ::testing::TestParamInfo<RegionCase>& info) { return std::string (info.param.label); });

TEST (StemSlotModel, SilentFileHasFlatOverviewFullRegionAndPlayheadZero)
{
    auto stem = makeStem (testsignals::makeSilence (48000));

    // Silence reads as the curve's floor of 0.06, which differs from the 0.1 that a stem without
    // audio shows in the next test.
    for (float v : stem->overview)     EXPECT_FLOAT_EQ (v, 0.06f);
    for (float v : stem->miniOverview) EXPECT_FLOAT_EQ (v, 0.06f);
    EXPECT_FLOAT_EQ (stem->regionStart.load(), 0.0f);
    EXPECT_FLOAT_EQ (stem->regionEnd.load(), 1.0f);
    EXPECT_DOUBLE_EQ (stem->playheadNorm.load(), 0.0);
    // The read position has a lower limit of 2 frames, so it does not follow the playhead down to
    // 0.
    EXPECT_DOUBLE_EQ (stem->renderer.dry.dryReadPos, 2.0);
    EXPECT_DOUBLE_EQ (stem->durationSeconds, 1.0);
}

TEST (StemSlotModel, NoAudioGivesDefaults)
{
    auto stem = makeStem (nullptr);

    for (float v : stem->overview)     EXPECT_FLOAT_EQ (v, 0.1f);
    for (float v : stem->miniOverview) EXPECT_FLOAT_EQ (v, 0.1f);
    EXPECT_EQ (stem->rootKey.load(), 2);
    EXPECT_TRUE (stem->detectedKey.isMinor);
    EXPECT_DOUBLE_EQ (stem->durationSeconds, 0.0);
    EXPECT_DOUBLE_EQ (stem->playheadNorm.load(), 0.0);

    // A buffer that exists but has no frames must count as no audio: its overview shows 0.1, not
    // the 0.06 of a silent file.
    auto empty = makeStem (std::make_shared<juce::AudioBuffer<float>> (2, 0));
    EXPECT_FLOAT_EQ (empty->overview[17], 0.1f);
}

TEST (StemSlotModel, LowFileRateBecomes48k)
{
    // The limit itself is replaced and 1001 Hz is kept, so these two lines fix which side of the
    // comparison 1000 Hz falls on.
    EXPECT_DOUBLE_EQ (makeStem (testsignals::makeSilence (100), "a.wav", 0, 1000.0)->fileSampleRate, 48000.0);
    EXPECT_DOUBLE_EQ (makeStem (testsignals::makeSilence (100), "a.wav", 0, 1001.0)->fileSampleRate, 1001.0);
}

TEST (StemSlotModel, FirstPlayheadSitsOnFirstAudibleBin)
{
    constexpr int n = 96000;
    auto stem = makeStem (testsignals::makeSineBetween (0.10, 0.90, 330.0, fileRate, n));

    // The tone starts at bin 20 (0.10 * 200) and the playhead lands a quarter of a bin inside it:
    // 20.25 / 200 = 0.10125.
    const double expected = (20 + 0.25) / 200.0;
    EXPECT_NEAR (stem->playheadNorm.load(), expected, 1.0e-9);
    // The dry reader scales the playhead by the length less 4 frames: 95996 * 0.10125 is about
    // 9719.6.
    EXPECT_NEAR (stem->renderer.dry.dryReadPos, (n - 4) * expected, 1.0e-6);
    EXPECT_NEAR (stem->findFirstAudibleNormInRange (0.0, 1.0), expected, 1.0e-9);
    // Nothing loud in the range: the start comes back.
    EXPECT_DOUBLE_EQ (stem->findFirstAudibleNormInRange (0.91, 0.99), 0.91);
    // The result never passes the end of the range.
    EXPECT_DOUBLE_EQ (stem->findFirstAudibleNormInRange (0.0, 0.1005), 0.1005);
}

TEST (StemSlotModel, OverviewBinsOfLongFilesAreExact)
{
    // 12 million frames: b * N overflows 32 bits from bin 179 on. Only the last 5 % sound.
    constexpr int n = 12000000;
    // One channel keeps the buffer at about 48 MB.
    auto audio = std::make_shared<juce::AudioBuffer<float>> (1, n);
    // A new AudioBuffer does not zero its samples, so the silent 95 % must be cleared explicitly.
    audio->clear();
    // Sound starts at frame 11,400,000, exactly where bin 190 begins, as each bin covers 60,000
    // frames. The square wave keeps its magnitude at 0.5 throughout.
    for (int i = n - n / 20; i < n; ++i)
        audio->setSample (0, i, (i % 100) < 50 ? 0.5f : -0.5f);

    auto stem = makeStem (audio);
    // ASSERT stops at the first wrong bin, where EXPECT could print up to 190 failures for a
    // single indexing mistake.
    for (int b = 0; b < 190; ++b)
        ASSERT_FLOAT_EQ (stem->overview[(size_t) b], 0.06f) << "bin " << b;
    // The level is only 0.5, yet the bins read 1.0, because they are scaled to the loudest part of
    // the file.
    for (int b = 190; b < 200; ++b)
        ASSERT_FLOAT_EQ (stem->overview[(size_t) b], 1.0f) << "bin " << b;
    EXPECT_NEAR (stem->regionStart.load(), 188.5 / 200.0, 1.0e-6);
}

TEST (StemSlotModel, OverviewBinsFollowTheLoudnessCurve)
{
    // Five steady stretches of 40 bins each (a constant magnitude gives peak = RMS = level), so
    // every bin is (level / loudest)^0.78, floored at 0.06.
    struct Stretch { float level; float expected; };
    const Stretch stretches[] = {
        { 1.0f, 1.0f },
        { 0.5f, 0.58237f },   // 0.5^0.78
        { 0.25f, 0.33915f },  // 0.25^0.78
        { 0.1f, 0.16596f },   // 0.1^0.78
        { 0.02f, 0.06f },     // 0.0472 is below the floor
    };
    constexpr int binSamples = 480, n = 200 * binSamples;
    auto audio = testsignals::makeBuffer (2, n, [&] (int, int i)
    {
        // A stretch is 40 * 480 = 19200 frames, so the index runs from 0 to 95999 / 19200 = 4 and
        // stays inside the table.
        const float level = stretches[(size_t) (i / (40 * binSamples))].level;
        return (i % 2 == 0) ? level : -level; // the magnitude is what counts
    });

    auto stem = makeStem (audio);
    for (int b = 0; b < 200; ++b)
        EXPECT_NEAR (stem->overview[(size_t) b], stretches[(size_t) (b / 40)].expected, 2.0e-5f) << "bin " << b;

    // The 48-bin picture follows the same curve wherever a bin lies within one stretch.
    for (int b = 0; b < 48; ++b)
    {
        // Each small bin covers 2000 frames, so its edges do not line up with the 19200-frame
        // stretches.
        const int first = (int) ((int64_t) b * n / 48), last = (int) ((int64_t) (b + 1) * n / 48) - 1;
        const int stretch = first / (40 * binSamples);
        // Bins that mix two levels are skipped. Bin 9, for example, covers frames 18000..19999 and
        // crosses 19200; in all, bins 9, 19, 28 and 38 are left out.
        if (stretch == last / (40 * binSamples))
            EXPECT_NEAR (stem->miniOverview[(size_t) b], stretches[(size_t) stretch].expected, 2.0e-5f) << "mini bin " << b;
    }
}

//==============================================================================
TEST (StemSlotModel, FieldsStartAtTheirDefaults)
{
    // Without audio there is no analysis that could move fields such as the region or the root key
    // away from their defaults.
    auto stem = makeStem (nullptr);
    const auto& s = *stem;

    struct FloatCase { const char* name; float value, expected; };
    // Atomic fields convert to plain values as the table is built, so each row holds a copy that
    // the loop can compare and name on failure.
    const FloatCase floats[] = {
        { "trackDryWet", s.trackDryWet, 1.0f },     { "inputGainDb", s.inputGainDb, 0.0f },
        { "volume", s.volume, 0.78f },              { "detuneCents", s.detuneCents, 0.0f },
        { "grainAmount", s.grainAmount, 0.35f },    { "grainLength", s.grainLength, 0.52f },
        { "grainSpeed", s.grainSpeed, 0.0f },       { "reverseChance", s.reverseChance, 0.0f },
        { "scatter", s.scatter, 0.0f },             { "grainJitter", s.grainJitter, 0.0f },
        { "scanSpeed", s.scanSpeed, 0.25f },        { "autoPan", s.autoPan, 0.0f },
        { "panSpeed", s.panSpeed, 0.38f },          { "stereoSpread", s.stereoSpread, 0.25f },
        { "grainAttack", s.grainAttack, 0.16f },    { "grainDecay", s.grainDecay, 0.35f },
        { "grainSustain", s.grainSustain, 1.0f },   { "grainRelease", s.grainRelease, 0.28f },
        { "trackAttack", s.trackAttack, 0.0f },     { "trackDecay", s.trackDecay, 0.35f },
        { "trackSustain", s.trackSustain, 1.0f },   { "trackRelease", s.trackRelease, 0.15f },
        { "filterCutoff", s.filterCutoff, 1.0f },   { "filterResonance", s.filterResonance, 0.0f },
        { "filterDrive", s.filterDrive, 0.0f },     { "noiseLevel", s.noiseLevel, 0.45f },
        { "noiseCrackle", s.noiseCrackle, 0.38f },  { "noiseCutoff", s.noiseCutoff, 0.68f },
        { "noiseShape", s.noiseShape, 0.22f },      { "regionStart", s.regionStart, 0.0f },
        { "regionEnd", s.regionEnd, 1.0f },         { "pendingSeek", s.pendingSeek, -1.0f },
    };
    for (const auto& c : floats)
        EXPECT_FLOAT_EQ (c.value, c.expected) << c.name;

    struct IntCase { const char* name; int value, expected; };
    const IntCase ints[] = {
        { "octave", s.octave, 0 },   { "rootKey", s.rootKey, 2 },     { "targetKey", s.targetKey, -1 },
        { "numFxSlots", s.numFxSlots, 4 }, { "adsrTarget", s.adsrTarget, 0 }, { "filterMode", s.filterMode, 0 },
        { "noiseType", s.noiseType, 1 }, { "loopMode", s.loopMode, 1 }, { "dryEnvelopeRequest", s.dryEnvelopeRequest, 0 },
        { "snapshotIndex", s.snapshotIndex, 0 },
    };
    for (const auto& c : ints)
        EXPECT_EQ (c.value, c.expected) << c.name;

    struct BoolCase { const char* name; bool value, expected; };
    const BoolCase bools[] = {
        { "muted", s.muted, false },             { "soloed", s.soloed, false },
        { "pitchEnabled", s.pitchEnabled, true }, { "grainEnabled", s.grainEnabled, true },
        { "grainTempoSync", s.grainTempoSync, false }, { "effectsEnabled", s.effectsEnabled, true },
        { "movementEnabled", s.movementEnabled, true }, { "envelopeEnabled", s.envelopeEnabled, true },
        { "filterEnabled", s.filterEnabled, true }, { "noiseEnabled", s.noiseEnabled, false },
        { "noiseBypassFx", s.noiseBypassFx, true }, { "retriggerPending", s.retriggerPending, false },
    };
    for (const auto& c : bools)
        EXPECT_EQ (c.value, c.expected) << c.name;

    // All eight slots have a type from the start, although numFxSlots counts only four. The 12 in
    // the last slot is also what the setFxSlot test expects to find untouched.
    const int types[] = { 0, 1, 2, 3, 4, 9, 7, 12 };
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (s.fxSlotTypes[(size_t) i].load(), types[i]);
        EXPECT_FLOAT_EQ (s.fxSlotAmounts[(size_t) i].load(), 0.0f);
    }

    EXPECT_EQ (s.rackLayout, getDefaultRackLayout());
    // Must be an ASSERT, because front() and back() on an empty layout would be undefined.
    ASSERT_EQ (s.rackLayout.size(), 7u);
    EXPECT_EQ (s.rackLayout.front().type, RackModuleType::PitchMix);
    EXPECT_TRUE (s.rackLayout.back().collapsed);
    EXPECT_DOUBLE_EQ (s.renderer.hostSampleRate, 48000.0);

    for (const auto& snap : s.grainSnapshots)
    {
        EXPECT_FLOAT_EQ (snap.level.load(), 1.0f);
        EXPECT_EQ (snap.count.load(), 0);
        EXPECT_FLOAT_EQ (snap.grains[5].lengthValue.load(), 0.4f);
    }
    for (const auto& v : s.renderer.grains.voices)
        EXPECT_FALSE (v.active || v.enabled);
}

//==============================================================================
TEST (StemSlotModel, CustomNameIsTrimmedAndCut)
{
    auto stem = makeStem (nullptr, "drums.wav");

    struct Case { juce::String input, expectedCustom, expectedDisplay; };
    // 70 characters, six more than the limit of 64.
    const juce::String seventy = juce::String::repeatedString ("abcdefghij", 7);
    const Case cases[] = {
        { "  Lead  ", "Lead", "Lead" },
        { seventy, seventy.substring (0, 64), seventy.substring (0, 64) },
        { "     ", "", "drums.wav" },
        { "", "", "drums.wav" },
    };

    for (const auto& c : cases)
    {
        // The same stem is reused, so the blank input also has to clear the long name set just
        // before it; getDisplayName then falls back to the file name.
        stem->setCustomName (c.input);
        EXPECT_EQ (stem->customName, c.expectedCustom);
        EXPECT_EQ (stem->getDisplayName(), c.expectedDisplay);
    }
}

TEST (StemSlotModel, SetFxSlotGrowsButNeverShrinksTheSlotCount)
{
    auto stem = makeStem (nullptr);

    // An expectedAmount below 0 marks a call that must have no effect.
    struct Case { int slot; int type; float amount; int expectedCount; float expectedAmount; };
    // The rows build on each other. Slot 6 raises the count from 4 to 7, and the lower slots that
    // follow must leave it there. Amounts are limited to 0..1, so 1.7 is stored as 1 and -0.5 as
    // 0.
    const Case cases[] = {
        { 6, 5, 0.4f, 7, 0.4f },
        { 2, 11, 1.7f, 7, 1.0f },
        { 8, 3, 0.5f, 7, -1.0f },    // ignored
        { -1, 3, 0.5f, 7, -1.0f },   // ignored
        { 0, 1, -0.5f, 7, 0.0f },
    };

    for (const auto& c : cases)
    {
        stem->setFxSlot (c.slot, static_cast<EffectType> (c.type), c.amount);
        EXPECT_EQ (stem->numFxSlots.load(), c.expectedCount) << "slot " << c.slot;
        // The guard also keeps the slots 8 and -1 from being used as array indexes.
        if (c.expectedAmount >= 0.0f)
        {
            EXPECT_EQ (stem->fxSlotTypes[(size_t) c.slot].load(), c.type);
            EXPECT_FLOAT_EQ (stem->fxSlotAmounts[(size_t) c.slot].load(), c.expectedAmount);
        }
    }
    EXPECT_EQ (stem->fxSlotTypes[7].load(), 12); // untouched by the ignored calls
}

TEST (StemSlotModel, FxRackPresetCopiesItsChainAndIgnoresBadIndexes)
{
    auto stem = makeStem (nullptr);
    // Moves count and amount away from their defaults, so that an ignored preset can be told apart
    // from one that reset the stem.
    stem->setFxSlot (6, static_cast<EffectType> (3), 0.9f);

    // The case 22 holds only while the preset list has no more than 22 entries; a longer list
    // makes it a valid index.
    for (int bad : { 22, -1, 1000 })
    {
        stem->applyFxRackPreset (bad);
        EXPECT_EQ (stem->numFxSlots.load(), 7);
        EXPECT_FLOAT_EQ (stem->fxSlotAmounts[6].load(), 0.9f);
    }

    stem->applyFxRackPreset (3);
    const auto& preset = getFxRackPresets()[3];
    // Unlike setFxSlot, a preset may lower the slot count, here from 7 to 4.
    EXPECT_EQ (stem->numFxSlots.load(), 4);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (stem->fxSlotTypes[(size_t) i].load(), static_cast<int> (preset.slots[i].effect));
        EXPECT_FLOAT_EQ (stem->fxSlotAmounts[(size_t) i].load(), preset.slots[i].amount);
    }
    // The amount left over from slot 6 must be cleared, or it would come back when the count grows
    // again.
    EXPECT_FLOAT_EQ (stem->fxSlotAmounts[6].load(), 0.0f);
    EXPECT_EQ (stem->fxSlotTypes[6].load(), 3); // types of slots 4..7 stay
}

TEST (StemSlotModel, EnsureRackModuleVisibleUncollapsesOrAppends)
{
    auto stem = makeStem (nullptr);
    const auto noise = RackModuleType::CreativeNoise;

    // Noise is the last entry of the default layout and starts collapsed. With false, a module
    // that is already present is left as it is.
    stem->ensureRackModuleVisible (noise, false);
    EXPECT_TRUE (stem->rackLayout.back().collapsed);
    EXPECT_FALSE (stem->noiseEnabled.load());

    stem->ensureRackModuleVisible (noise, true);
    // Opening an existing module does not switch it on.
    EXPECT_FALSE (stem->rackLayout.back().collapsed);
    EXPECT_FALSE (stem->noiseEnabled.load());

    stem->removeRackModule (RackModuleType::Movement);
    EXPECT_FALSE (stem->hasRackModule (RackModuleType::Movement));
    // Removing a module also turns its power flag off.
    EXPECT_FALSE (stem->movementEnabled.load());
    EXPECT_EQ (stem->rackLayout.size(), 6u);

    stem->removeRackModule (noise);
    // After the removal the layout has 5 entries. A missing module is appended open and switched
    // on, even though the second argument is false.
    stem->ensureRackModuleVisible (noise, false);
    ASSERT_EQ (stem->rackLayout.size(), 6u);
    EXPECT_EQ (stem->rackLayout.back(), (RackModuleEntry { noise, false }));
    EXPECT_TRUE (stem->noiseEnabled.load());
}

TEST (StemSlotModel, ModuleEnableMappingAndModIds)
{
    auto stem = makeStem (nullptr);
    // Counts how many modules claim each mod id; the braces start all counters at 0.
    std::array<int, numTrackModIds> modulesOfId {};

    for (int t = 0; t < numRackModuleTypes; ++t)
    {
        const auto type = static_cast<RackModuleType> (t);
        SCOPED_TRACE (t);

        // From the parameter table: the module's flag row without a clip place is its power,
        // its rows with an LFO are its mod ids; the effects rack adds its slot amounts.
        std::vector<std::atomic<bool>*> powerFlags;
        std::vector<int> expectedIds;
        for (const auto& row : trackParameters)
        {
            if (row.module != t)
                continue;
            // A Bool row that does have a clip place is an ordinary switch of the module, not its
            // power. boolField is read only after the type check.
            if (row.type == TrackParameterType::Bool && row.clipOrder < 0)
                powerFlags.push_back (&(stem.get()->*row.boolField));
            if (row.modId >= 0)
                expectedIds.push_back (row.modId);
        }
        // The slot ids go in last because the vectors are compared in order further down.
        if (type == RackModuleType::CreativeFx)
            for (int slot = 0; slot < numFxSlotsMax; ++slot)
                expectedIds.push_back (getTrackFxSlotModId (slot));

        ASSERT_EQ (powerFlags.size(), 1u);
        // Going off and then on makes the check independent of the default, which is off for noise
        // and on for the other modules' flags.
        stem->setModuleEnabled (type, false);
        EXPECT_FALSE (powerFlags[0]->load());
        EXPECT_FALSE (stem->isModuleEnabled (type));
        stem->setModuleEnabled (type, true);
        EXPECT_TRUE (powerFlags[0]->load());
        EXPECT_TRUE (stem->isModuleEnabled (type));

        const auto ids = StemSlot::getModIdsForModule (type);
        EXPECT_EQ (ids, expectedIds);
        for (const int id : ids)
        {
            // The range is asserted before the id is used as an index into modulesOfId.
            ASSERT_GE (id, 0);
            ASSERT_LT (id, numTrackModIds);
            ++modulesOfId[(size_t) id];
        }
    }

    // Every LFO is copied, pasted and rolled with exactly one module.
    for (int id = 0; id < numTrackModIds; ++id)
        EXPECT_EQ (modulesOfId[(size_t) id], 1) << "mod id " << id;

    // One past the last type: setting it must do nothing, it reads as disabled and it owns no mod
    // ids.
    const auto bogus = static_cast<RackModuleType> (numRackModuleTypes);
    stem->setModuleEnabled (bogus, true);
    EXPECT_FALSE (stem->isModuleEnabled (bogus));
    EXPECT_TRUE (StemSlot::getModIdsForModule (bogus).empty());
}

TEST (StemSlotModel, TrackModIdMappingsRoundTrip)
{
    struct Case { TrackModId id; float field, base; };
    // The base is the field mapped to 0..1, with a separate mapping per parameter: a volume of 1.0
    // sits at 0.8, while scatter passes through unchanged.
    const Case cases[] = {
        { TrackModId::Volume, 1.0f, 0.8f },
        { TrackModId::DetuneCents, -25.0f, 0.25f },
        { TrackModId::GrainSpeed, 0.5f, 0.75f },
        { TrackModId::InputGainDb, 12.0f, 0.75f },
        { TrackModId::Scatter, 0.3f, 0.3f },
    };
    for (const auto& c : cases)
    {
        EXPECT_FLOAT_EQ (trackModBaseFromField (toIndex (c.id), c.field), c.base);
        EXPECT_FLOAT_EQ (trackModFieldFromBase (toIndex (c.id), c.base), c.field);
    }
    // Fields outside their range are held at 0 or 1, so they do not survive the round trip; that
    // is why they stay out of the table above.
    EXPECT_FLOAT_EQ (trackModBaseFromField (toIndex (TrackModId::InputGainDb), -40.0f), 0.0f);
    EXPECT_FLOAT_EQ (trackModBaseFromField (toIndex (TrackModId::ScanSpeed), 1.5f), 1.0f);

    // The ids are not contiguous: slot 3 has 10 and slot 4 has 26. Code must go through the two
    // mapping functions and not add the slot to a first id.
    const int expected[] = { 7, 8, 9, 10, 26, 27, 28, 29 };
    for (int slot = 0; slot < 8; ++slot)
    {
        EXPECT_EQ (getTrackFxSlotModId (slot), expected[slot]);
        EXPECT_EQ (getFxSlotForTrackModId (expected[slot]), slot);
    }
    EXPECT_EQ (getTrackFxSlotModId (8), -1);
}
