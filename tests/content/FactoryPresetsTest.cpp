/*
 * Checks the factory presets in three stages, each closer to what is heard. The first tests read
 * the configurations from FactoryPresets and compare them with expected values or with fixed
 * ranges. The FactoryStemApply tests write a configuration into a real StemSlot whose state was
 * changed beforehand, to see what is overwritten, cleared or left alone. The last test loads each
 * factory snapshot into a VelunAudioProcessor, renders it and compares level and peak, with
 * snapshot 0 as the reference.
 */
#include <gtest/gtest.h>

#include "content/ExpectedFactorySnapshots.h"
#include "content/FactoryPresets.h"
#include "engine/StemSlot.h"
#include "processor/MasterSection.h"
#include "processor/PluginProcessor.h"
#include "support/TestAudio.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

namespace
{
using velun::FactoryPresets;
using velun::FactoryStemCfg;

TEST (FactoryPresetTable, MasterRowsAndCategories)
{
    const auto& rows = FactoryPresets::getAllPresets();
    const auto& expected = velun::test::expectedMasterRows();
    // An assert, not an expect: with different sizes the loop could read past the end of the
    // shorter table.
    ASSERT_EQ (rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i)
    {
        SCOPED_TRACE (expected[i].name);
        EXPECT_STREQ (rows[i].name, expected[i].name);
        EXPECT_EQ (rows[i].category, expected[i].category);
        EXPECT_FLOAT_EQ (rows[i].bpm, expected[i].bpm);
        EXPECT_FLOAT_EQ (rows[i].tuningHz, expected[i].tuningHz);
        EXPECT_FLOAT_EQ (rows[i].masterVolume, expected[i].masterVolume);
        EXPECT_EQ (rows[i].keyRoot, expected[i].keyRoot);
        EXPECT_EQ (rows[i].keyIsMinor, expected[i].keyIsMinor);
    }
    EXPECT_STREQ (FactoryPresets::getCategoryName (0), "Ambient & Cinematic");
    EXPECT_STREQ (FactoryPresets::getCategoryName (1), "Experimental & Textural");
    EXPECT_STREQ (FactoryPresets::getCategoryName (2), "Rhythmic & Pulsing");
    // Numbers just outside 0 to 2 must still give a string: a null pointer would fail here, since
    // STREQ takes null as different from any text.
    EXPECT_STREQ (FactoryPresets::getCategoryName (3), "");
    EXPECT_STREQ (FactoryPresets::getCategoryName (-1), "");
}

// The expected list is the rows of one snapshot, filtered out in table order, and comparing whole
// vectors checks count, order and content at once. The names become std::string, so the text is
// compared and not the pointers; a null customName must not reach this.
TEST (FactoryPresetTable, EachSnapshotListsItsFilesAndNamesInTrackOrder)
{
    for (int index = 0; index < 18; ++index)
    {
        std::vector<std::pair<int, std::string>> expected, actual;
        for (const auto& t : velun::test::expectedFactoryTracks())
            if (t.snapshot == index)
                expected.emplace_back (t.fileId, t.name);
        for (const auto& c : FactoryPresets::buildPresetStems (index))
            actual.emplace_back (c.id, c.customName);
        EXPECT_EQ (actual, expected) << "snapshot " << index;
    }
}

// An index outside 0 to 17 gives the last snapshot on either side of the range: -1 leads to
// snapshot 17, not to snapshot 0.
TEST (FactoryPresetTable, IndexesPastTheTableGiveTheLastSnapshot)
{
    const auto last = FactoryPresets::buildPresetStems (17);
    for (int index : { 18, 40, -1, -100 })
    {
        const auto list = FactoryPresets::buildPresetStems (index);
        ASSERT_EQ (list.size(), last.size()) << index;
        for (size_t k = 0; k < list.size(); ++k)
            EXPECT_STREQ (list[k].customName, last[k].customName) << index;
    }
}

/** Every value a configuration chooses, for comparing two of them. */
std::vector<float> soundOf (const FactoryStemCfg& c)
{
    // Integers and switches become floats so that one vector can be compared and ordered as a
    // whole; numbers this small convert exactly. The name, the LFOs and the noise's crackle,
    // cutoff and shape are not in it, so two configurations that differ only there count as equal.
    std::vector<float> v { (float) c.id, c.volume, c.inputGainDb, c.trackDryWet, (float) c.targetKey, (float) c.octave,
                           c.detuneCents, (float) c.loopMode, c.regionStart, c.regionEnd, c.grainTempoSync ? 1.0f : 0.0f,
                           c.grainAmount, c.grainLength, c.grainSpeed, c.scatter, c.grainJitter, c.reverseChance,
                           c.scanSpeed, c.autoPan, c.panSpeed, c.stereoSpread, c.grainAttack, c.grainDecay,
                           c.grainSustain, c.grainRelease, (float) c.filterMode, c.filterCutoff, c.filterResonance,
                           c.filterDrive, c.noiseEnabled ? 1.0f : 0.0f, (float) c.noiseType, c.noiseLevel };
    for (const auto& f : c.fx)
    {
        v.push_back ((float) static_cast<int> (f.type));
        v.push_back (f.amount);
    }
    return v;
}

TEST (FactoryPresetTable, ConfigurationsStayInRangeAndNoTwoAreAlike)
{
    // A set keeps one copy of equal vectors, so a size below count means that some two tracks
    // match. The comparison is exact: a difference of 0.01 in one value is enough to make them
    // distinct.
    std::set<std::vector<float>> sounds, grainCharacters;
    int count = 0;
    for (int index = 0; index < 18; ++index)
    {
        for (const auto& c : FactoryPresets::buildPresetStems (index))
        {
            SCOPED_TRACE (c.customName);
            ++count;
            // volume may go up to 1.25, so it is divided by that to share the 0 to 1 check: 0.82
            // becomes 0.656 and 1.25 becomes 1.
            for (float x : { c.volume / 1.25f, c.trackDryWet, c.grainAmount, c.grainLength, c.scatter, c.grainJitter,
                             c.reverseChance, c.scanSpeed, c.autoPan, c.panSpeed, c.stereoSpread, c.grainAttack,
                             c.grainDecay, c.grainSustain, c.grainRelease, c.filterCutoff, c.filterResonance,
                             c.filterDrive, c.noiseLevel, c.noiseCrackle, c.noiseCutoff, c.noiseShape })
            {
                EXPECT_TRUE (std::isfinite (x));
                EXPECT_GE (x, 0.0f);
                EXPECT_LE (x, 1.0f);
            }
            EXPECT_GE (c.grainSpeed, -1.0f);
            EXPECT_LE (c.grainSpeed, 1.0f);
            EXPECT_LE (std::abs (c.inputGainDb), 24.0f);
            EXPECT_LT (c.regionStart, c.regionEnd);
            EXPECT_GE (c.targetKey, -1);
            EXPECT_LE (c.targetKey, 11);
            EXPECT_LE (std::abs (c.octave), 2);
            EXPECT_GE (c.loopMode, 0);
            EXPECT_LE (c.loopMode, 4);
            EXPECT_GE (c.filterMode, 0);
            EXPECT_LE (c.filterMode, 2);
            for (const auto& f : c.fx)
            {
                EXPECT_GE (static_cast<int> (f.type), 0);
                EXPECT_LT (static_cast<int> (f.type), 22);
                EXPECT_GT (f.amount, 0.0f) << "every factory effect is heard";
                EXPECT_LE (f.amount, 0.6f) << "effects colour the track, never swamp it";
            }
            for (const auto& l : c.lfos)
            {
                EXPECT_GE (l.target, 0);
                EXPECT_LT (l.target, 37);
                EXPECT_GE (l.shape, 0);
                EXPECT_LE (l.shape, 3);
            }
            sounds.insert (soundOf (c));
            // Seven grain values make up the character. Speed, decay and sustain are left out, so
            // two tracks that differ only in those count as sharing it.
            grainCharacters.insert ({ c.grainAmount, c.grainLength, c.scatter, c.grainJitter, c.reverseChance,
                                      c.grainAttack, c.grainRelease });
        }
    }
    // Fourteen snapshots of four tracks and four of three: 56 + 12 = 68. Adding or removing a
    // factory track changes this number.
    EXPECT_EQ (count, 68);
    EXPECT_EQ ((int) sounds.size(), count) << "two factory tracks are configured alike";
    EXPECT_EQ ((int) grainCharacters.size(), count) << "two factory tracks share their grain character";
}

TEST (FactoryPresetTable, TempoSyncedGrainSpeedsLandOnSyncRows)
{
    // a synced grain speed s picks row round(9 (s + 1) / 2); the factory values sit mid-row
    for (int index = 0; index < 18; ++index)
        for (const auto& c : FactoryPresets::buildPresetStems (index))
            if (c.grainTempoSync)
            {
                // A speed of 0.7777778 gives 9 x 1.7777778 / 2 = 8, while 0.5 would give 6.75 and
                // fail. The tolerance absorbs the rounding of the decimals, and staying this close
                // to a whole row keeps round() from tipping to a neighbour.
                const float row = 9.0f * (c.grainSpeed + 1.0f) / 2.0f;
                EXPECT_NEAR (row, std::round (row), 1.0e-4f) << c.customName;
            }
}

/** Snapshot 0 is the start-up session: every value as chosen for it. */
struct StartupTrackValues
{
    float volume, inputGainDb, dryWet;
    int targetKey, octave;
    // The configured value in cents, before applyTo limits it; -2.5 in a configuration reaches the
    // stem as -1.5.
    float detune;
    int loopMode;
    float regionStart, regionEnd;
    float grainAmount, grainLength, grainSpeed, scatter, jitter, reverse;
    float scan, autoPan, panSpeed, spread;
    float gAttack, gDecay, gSustain, gRelease;
    float cutoff, resonance, drive;
    std::array<std::pair<int, float>, 4> fx;
};

TEST (FactoryPresetTable, StartupSnapshotValues)
{
    const std::array<StartupTrackValues, 4> expected { {
        { 0.76f, 0, 0.92f, 4, 0, -2.0f, 1, 0.06f, 0.94f, 0.62f, 0.78f, -0.34f, 0.48f, 0.3f, 0.18f, 0.14f, 0.28f, 0.2f, 0.56f,
          0.45f, 0.55f, 0.95f, 0.62f, 0.84f, 0.12f, 0.08f, { { { 1, 0.46f }, { 4, 0.32f }, { 14, 0.28f }, { 2, 0.2f } } } },
        { 0.68f, 0, 1.0f, 4, 0, 2.5f, 1, 0.08f, 0.92f, 0.54f, 0.82f, -0.42f, 0.4f, 0.25f, 0.25f, 0.12f, 0.2f, 0.16f, 0.48f,
          0.5f, 0.5f, 0.96f, 0.65f, 0.72f, 0.1f, 0.12f, { { { 1, 0.38f }, { 9, 0.28f }, { 3, 0.22f }, { 0, 0.16f } } } },
        { 0.52f, 0, 1.0f, 4, 0, 0.0f, 0, 0.04f, 0.92f, 0.36f, 0.66f, -0.18f, 0.65f, 0.42f, 0.35f, 0.18f, 0.52f, 0.24f, 0.72f,
          0.32f, 0.48f, 0.85f, 0.58f, 0.9f, 0.06f, 0.0f, { { { 12, 0.3f }, { 1, 0.42f }, { 3, 0.32f }, { 4, 0.22f } } } },
        { 0.66f, 0, 0.88f, 4, -1, 0.0f, 1, 0.1f, 0.9f, 0.44f, 0.8f, -0.48f, 0.22f, 0.18f, 0.0f, 0.1f, 0.08f, 0.14f, 0.22f,
          0.48f, 0.5f, 0.98f, 0.6f, 0.56f, 0.14f, 0.18f, { { { 0, 0.28f }, { 1, 0.3f }, { 5, 0.24f }, { 2, 0.18f } } } },
    } };

    const auto configs = FactoryPresets::buildPresetStems (0);
    ASSERT_EQ (configs.size(), expected.size());
    for (size_t k = 0; k < configs.size(); ++k)
    {
        const auto& c = configs[k];
        const auto& e = expected[k];
        SCOPED_TRACE (c.customName);
        // Pairing the floats lets one loop check them all. A failure prints the position in this
        // list, counted from 0: value 3 is the detune and value 20 the filter cutoff. Both sides
        // of a pair must name the same setting, as the compiler sees only floats.
        const std::vector<std::pair<float, float>> pairs {
            { c.volume, e.volume }, { c.inputGainDb, e.inputGainDb }, { c.trackDryWet, e.dryWet },
            { c.detuneCents, e.detune }, { c.regionStart, e.regionStart }, { c.regionEnd, e.regionEnd },
            { c.grainAmount, e.grainAmount }, { c.grainLength, e.grainLength }, { c.grainSpeed, e.grainSpeed },
            { c.scatter, e.scatter }, { c.grainJitter, e.jitter }, { c.reverseChance, e.reverse },
            { c.scanSpeed, e.scan }, { c.autoPan, e.autoPan }, { c.panSpeed, e.panSpeed }, { c.stereoSpread, e.spread },
            { c.grainAttack, e.gAttack }, { c.grainDecay, e.gDecay }, { c.grainSustain, e.gSustain },
            { c.grainRelease, e.gRelease }, { c.filterCutoff, e.cutoff }, { c.filterResonance, e.resonance },
            { c.filterDrive, e.drive },
        };
        for (size_t i = 0; i < pairs.size(); ++i)
            EXPECT_FLOAT_EQ (pairs[i].first, pairs[i].second) << "value " << i;
        EXPECT_EQ (c.targetKey, e.targetKey);
        EXPECT_EQ (c.octave, e.octave);
        EXPECT_EQ (c.loopMode, e.loopMode);
        EXPECT_FALSE (c.grainTempoSync);
        EXPECT_EQ (c.filterMode, 0);
        EXPECT_FALSE (c.noiseEnabled);
        for (size_t s = 0; s < 4; ++s)
        {
            EXPECT_EQ (static_cast<int> (c.fx[s].type), e.fx[s].first) << "slot " << s;
            EXPECT_FLOAT_EQ (c.fx[s].amount, e.fx[s].second) << "slot " << s;
        }
    }
}

//==============================================================================
class FactoryStemApply : public ::testing::Test
{
protected:
    std::unique_ptr<velun::StemSlot> makeStem (const char* fileName)
    {
        auto audio = std::make_shared<juce::AudioBuffer<float>> (testaudio::makeSine (2, 48000, 48000.0, 330.0));
        return std::make_unique<velun::StemSlot> (juce::File ("/tmp").getChildFile (fileName), audio, 48000.0, 3);
    }

    /** Leaves marks a configuration must overwrite or clear. */
    static void scribble (velun::StemSlot& s)
    {
        // The switches are set against what a factory configuration leaves behind, so one that
        // applyTo skips cannot pass by having a suitable default.
        s.muted.store (true);
        s.soloed.store (true);
        s.pitchEnabled.store (false);
        s.grainEnabled.store (false);
        s.movementEnabled.store (false);
        s.envelopeEnabled.store (false);
        s.filterEnabled.store (false);
        s.effectsEnabled.store (false);
        s.numFxSlots.store (7);
        // Slot 5 lies past the four slots a configuration fills. Its amount has to return to 0,
        // while its type is left at 13.
        s.fxSlotTypes[5].store (13);
        s.fxSlotAmounts[5].store (0.9f);
        // LFO 20 is not among the targets of the track applied below, 19 and 1, so it must come
        // back disabled with its last offset cleared.
        s.lfos[20].enabled.store (true);
        s.lfos[20].lastOffset.store (0.4f);
        s.adsrTarget.store (1);
    }
};

TEST_F (FactoryStemApply, WritesEveryModuleAndClearsWhatItDoesNotList)
{
    auto stem = makeStem ("05 CS-80 Brass Swell (Dm).wav");
    scribble (*stem);
    const auto config = FactoryPresets::buildPresetStems (3)[0];   // "CS-80 Poly Brass", detune -2.5
    ASSERT_STREQ (config.customName, "CS-80 Poly Brass");
    config.applyTo (*stem);

    EXPECT_EQ (stem->getDisplayName(), "CS-80 Poly Brass");
    EXPECT_FALSE (stem->muted.load() || stem->soloed.load());
    EXPECT_TRUE (stem->pitchEnabled.load() && stem->grainEnabled.load() && stem->movementEnabled.load()
                 && stem->envelopeEnabled.load() && stem->filterEnabled.load() && stem->effectsEnabled.load());
    EXPECT_EQ (stem->rootKey.load(), 2) << "D, from the file's name";
    EXPECT_FLOAT_EQ (stem->detuneCents.load(), -1.5f) << "clamped to 1.5 cents";
    EXPECT_FLOAT_EQ (stem->pendingSeek.load(), config.regionStart) << "the playhead goes to the region start";
    EXPECT_EQ (stem->numFxSlots.load(), 4);
    EXPECT_EQ (stem->fxSlotAmounts[5].load(), 0.0f);
    EXPECT_EQ (stem->fxSlotTypes[5].load(), 13) << "slot types past 3 are not the configuration's";
    EXPECT_EQ (stem->adsrTarget.load(), 1) << "not named by a configuration";
    EXPECT_FALSE (stem->lfos[20].enabled.load());
    EXPECT_EQ (stem->lfos[20].lastOffset.load(), 0.0f);
    // The track lists LFO targets 19 and 1, in that order, and each lands in the array entry of
    // its own number, not in entries 0 and 1.
    EXPECT_TRUE (stem->lfos[19].enabled.load());
    EXPECT_TRUE (stem->lfos[1].enabled.load());
    EXPECT_EQ (stem->lfos[1].shape.load(), 1);
}

// The key follows config.id here: the stem is called any.wav each time and the rest of the
// configuration stays the same. The sixteen cases cover the ids 0 to 15 once each, and a key of -1
// marks the files whose stem keeps the key it already had.
TEST_F (FactoryStemApply, RootKeyComesFromTheFileNameOrStaysDetected)
{
    struct Case { int id; int key; };
    for (auto c : { Case { 1, 0 }, Case { 13, 0 }, Case { 2, 4 }, Case { 3, 7 }, Case { 5, 9 }, Case { 8, 9 }, Case { 12, 9 },
                    Case { 6, 5 }, Case { 7, 6 }, Case { 10, 6 }, Case { 0, 2 }, Case { 4, 2 }, Case { 11, 2 },
                    Case { 9, -1 }, Case { 14, -1 }, Case { 15, -1 } })
    {
        auto stem = makeStem ("any.wav");
        // 11 is not the key of any case, so finding it afterwards shows that applyTo left the key
        // alone.
        stem->rootKey.store (11);
        FactoryStemCfg config = FactoryPresets::buildPresetStems (0)[0];
        config.id = c.id;
        config.applyTo (*stem);
        EXPECT_EQ (stem->rootKey.load(), c.key < 0 ? 11 : c.key) << "file id " << c.id;
    }
}

TEST_F (FactoryStemApply, AnEmptyNameKeepsTheTracksOwnName)
{
    auto stem = makeStem ("16 Rain & Vinyl Air.wav");
    stem->setCustomName ("Mine");
    FactoryStemCfg config = FactoryPresets::buildPresetStems (1)[3];
    config.customName = "";
    config.applyTo (*stem);
    EXPECT_EQ (stem->getDisplayName(), "Mine");
    config.customName = nullptr;
    config.applyTo (*stem);
    EXPECT_EQ (stem->getDisplayName(), "Mine");
}

//==============================================================================
/** Level and peak of a whole factory snapshot as a listener hears it: loaded into the real
    processor, played, and the master output measured. */
struct SnapshotLevel
{
    double rmsDb;   // dBFS over both channels
    float peak;     // largest |sample| of either channel
};

SnapshotLevel renderFactorySnapshot (int index, double seconds)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    // Makes the CPU treat denormal numbers as zero during the render; fading tails could otherwise
    // slow it down a lot.
    juce::ScopedNoDenormals noDenormals;
    VelunAudioProcessor p;
    // -200 dB is also the result for digital silence below, where the mean square is held at 1e-20
    // or more, since 10 log10(1e-20) = -200.
    if (! p.loadFactoryPreset (index))
        return { -200.0, 0.0f };
    p.prepareToPlay (sampleRate, blockSize);
    p.previewPlay.store (true);   // no play head: the preview switch runs the beat clock

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    // Rounded up to whole blocks, so the render can run slightly longer than asked: 90 s is
    // 4,320,000 samples or 8437.5 blocks, and 8438 are played.
    const int blocks = (int) std::ceil (seconds * sampleRate / blockSize);
    double energy = 0.0;
    float peak = 0.0f;
    for (int b = 0; b < blocks; ++b)
    {
        // processBlock writes its output into the same buffer, so without this the last block
        // would go in as input to the next.
        buffer.clear();
        p.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
        {
            const float* x = buffer.getReadPointer (ch);
            for (int i = 0; i < blockSize; ++i)
            {
                // Summed in double: over 90 s some 8.6 million squares are added, and a float sum
                // would lose the small ones.
                energy += (double) x[i] * x[i];
                peak = std::max (peak, std::abs (x[i]));
            }
        }
    }
    const double meanSquare = energy / ((double) blocks * blockSize * 2.0);
    return { 10.0 * std::log10 (std::max (meanSquare, 1.0e-20)), peak };
}

TEST (FactorySnapshotLevels, EverySnapshotSitsNearTheStartupLevelAndBelowTheMasterCeiling)
{
    // The master stage bends everything above 0.75 toward its ceiling and holds anything hot
    // enough against it; within 0.1 dB of the ceiling a snapshot is being flattened by it.
    const float ceiling = velun::MasterSection::softCeiling (100.0f);
    ASSERT_FLOAT_EQ (ceiling, 0.98f);
    // 0.1 dB below the ceiling: 0.98 x 10^(-0.005) is about 0.969.
    const float touching = ceiling * std::pow (10.0f, -0.1f / 20.0f);

    constexpr double seconds = 90.0;   // long enough for the slow LFOs and scans to come round
    // 3 dB either way allows an RMS between about 0.71 and 1.41 times that of snapshot 0.
    constexpr double toleranceDb = 3.0;

    std::vector<SnapshotLevel> levels;
    // All snapshots are rendered before the first level check, as the printout needs snapshot 0
    // for reference and should appear even when a level is off. With 18 snapshots of 90 s this is
    // 27 minutes of audio.
    for (int index = 0; index < velun::FactoryPresets::numPresets; ++index)
        levels.push_back (renderFactorySnapshot (index, seconds));

    std::printf ("\n  snapshot                        RMS dBFS   vs 0    peak  dB under ceiling\n");
    // The last column is 20 log10(ceiling / peak), so a peak of 0.49 shows 6.02 dB. The lower
    // limit on the peak keeps a silent render from dividing by zero.
    for (size_t i = 0; i < levels.size(); ++i)
        std::printf ("  %2d %-28s %8.2f %6.2f %7.3f %8.2f\n", (int) i, FactoryPresets::getAllPresets()[i].name,
                     levels[i].rmsDb, levels[i].rmsDb - levels[0].rmsDb, levels[i].peak,
                     20.0 * std::log10 (ceiling / std::max (levels[i].peak, 1.0e-9f)));

    for (size_t i = 0; i < levels.size(); ++i)
    {
        SCOPED_TRACE (FactoryPresets::getAllPresets()[i].name);
        EXPECT_NEAR (levels[i].rmsDb, levels[0].rmsDb, toleranceDb) << "snapshot " << i;
        EXPECT_LT (levels[i].peak, touching) << "snapshot " << i;
    }
}

} // namespace
