/*
 * Loads factory snapshots and starter tracks into a real processor and compares the resulting
 * session with expected tables and literal values. The main test runs once per snapshot and checks
 * each track against its row; the others cover start-up, refused indexes, a locked tempo,
 * undecodable files, the noise card, undo history and MIDI mappings. The factory files live in a
 * folder on disk that the processors share, so a test that spoils some must have them deleted
 * before the next one runs.
 */
#include <gtest/gtest.h>

#include "content/DemoStemGenerator.h"
#include "content/ExpectedFactorySnapshots.h"
#include "support/ProcessorHarness.h"

#include <cmath>

namespace
{
using velun::test::expectedFactoryTracks;
using velun::test::expectedMasterRows;

// Keeps the table's order, which has to be the order in which the snapshot loads its tracks: the
// test compares the k-th row with the k-th stem.
std::vector<velun::test::ExpectedFactoryTrack> expectedTracksOf (int snapshot)
{
    std::vector<velun::test::ExpectedFactoryTrack> result;
    for (const auto& t : expectedFactoryTracks())
        if (t.snapshot == snapshot)
            result.push_back (t);
    return result;
}

/** The key each factory file's name carries, -1 for the three without one. */
int keyInFileName (int id)
{
    // Indexed by file id, so only 0 to 15 are valid. Ids 9, 14 and 15 give -1, and for those the
    // test compares the root key with the detected one instead.
    static constexpr int keys[16] = { 2, 0, 4, 7, 2, 9, 5, 6, 9, -1, 6, 2, 9, 0, -1, -1 };
    return keys[id];
}

/** Overwrites a factory file with bytes no audio reader accepts, long enough to count as made.
    The spoiled files are deleted again when the guard goes, so later tests in the same process
    get them synthesised afresh. */
struct SpoiledFactoryFiles
{
    ~SpoiledFactoryFiles()
    {
        for (auto& f : files)
            f.deleteFile();
    }

    // Replaces the file in place, so that it still exists but cannot be decoded. A failed write
    // ends only this function and leaves the file off the clean-up list; the calling test carries
    // on with the failure recorded.
    void spoil (int id)
    {
        const auto file = velun::DemoStemGenerator::getFactoryStemsDirectory()
                              .getChildFile (velun::DemoStemGenerator::getFactoryStemFileName (id));
        juce::MemoryBlock junk (20000);
        for (size_t i = 0; i < junk.getSize(); ++i)
            junk[i] = (char) (i * 7 + 3);
        ASSERT_TRUE (file.replaceWithData (junk.getData(), junk.getSize()));
        files.push_back (file);
    }

    std::vector<juce::File> files;
};

std::vector<juce::String> trackNames (VelunAudioProcessor& p)
{
    std::vector<juce::String> names;
    for (int i = 0; i < p.getNumStems(); ++i)
        names.push_back (p.getStemAt (i)->getDisplayName());
    return names;
}

//==============================================================================
class FactorySnapshotLoad : public ::testing::TestWithParam<int> {};

TEST_P (FactorySnapshotLoad, GivesTheSnapshotsTracksValuesAndMasterRow)
{
    const int index = GetParam();
    VelunAudioProcessor p;
    // These values differ from what the load should leave behind, so a field that the load forgets
    // to set shows up as a stale one. The session file is set for the same reason: a factory load
    // must detach the session from it.
    p.setManualBpm (97.0f, false);    // unlocked: the snapshot's tempo must win
    p.masterVolume.store (0.3f);
    p.setCurrentSessionFile (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("x.velun"));

    ASSERT_TRUE (p.loadFactoryPreset (index));

    const auto& row = expectedMasterRows()[(size_t) index];
    EXPECT_FLOAT_EQ (p.masterTuningHz.load(), row.tuningHz);
    EXPECT_FLOAT_EQ (p.masterVolume.load(), row.masterVolume);
    EXPECT_FLOAT_EQ (p.getPresetBpm(), row.bpm);
    EXPECT_FLOAT_EQ (p.internalBpm.load(), row.bpm);
    EXPECT_EQ (p.getFactoryPresetIndex(), index);
    EXPECT_EQ (p.getCurrentSessionFile(), juce::File());
    EXPECT_EQ (p.selectedStemIndex.load(), 0);
    // Seeds follow from the snapshot and the position. Snapshot 6 has four tracks, so they get 18
    // to 21 and the next free seed is 22.
    EXPECT_EQ (p.getNextStemSeed(), 3 * index + p.getNumStems());

    const auto expected = expectedTracksOf (index);
    // Fatal on a mismatch, because the loop below fetches one stem per expected row.
    ASSERT_EQ (p.getNumStems(), (int) expected.size());

    for (size_t k = 0; k < expected.size(); ++k)
    {
        const auto& e = expected[k];
        const auto stem = p.getStemAt ((int) k);
        SCOPED_TRACE (e.name);
        EXPECT_EQ (stem->fileName, velun::DemoStemGenerator::getFactoryStemFileName (e.fileId));
        EXPECT_EQ (stem->getDisplayName(), juce::String (e.name));
        EXPECT_EQ (stem->seed, 3 * index + (int) k);

        if (keyInFileName (e.fileId) >= 0)
            EXPECT_EQ (stem->rootKey.load(), keyInFileName (e.fileId));
        else
            EXPECT_EQ (stem->rootKey.load(), stem->detectedKey.root) << "no key in the name: the detected one stays";

        EXPECT_EQ (stem->loopMode.load(), e.loopMode);
        EXPECT_FLOAT_EQ (stem->regionStart.load(), e.regionStart);
        EXPECT_FLOAT_EQ (stem->regionEnd.load(), e.regionEnd);
        EXPECT_EQ (stem->octave.load(), e.octave);
        EXPECT_EQ (stem->targetKey.load(), e.targetKey);
        EXPECT_FLOAT_EQ (stem->volume.load(), e.volume);
        EXPECT_FLOAT_EQ (stem->inputGainDb.load(), e.inputGainDb);
        EXPECT_FLOAT_EQ (stem->trackDryWet.load(), e.dryWet);
        // The expected table is not consulted for the detune; only its bound of 1.5 cents either
        // way is checked.
        EXPECT_LE (std::abs (stem->detuneCents.load()), 1.5f);
        EXPECT_EQ (stem->filterMode.load(), e.filterMode);
        EXPECT_EQ (stem->grainTempoSync.load(), e.grainSync);
        // The expected speed applies to tempo-synced grains only, so a free-running track's speed
        // is not compared.
        if (e.grainSync)
            EXPECT_FLOAT_EQ (stem->grainSpeed.load(), e.syncedSpeed);

        // One envelope is shared by every track of every snapshot, which is why these four are
        // literals and not table columns.
        EXPECT_FLOAT_EQ (stem->trackAttack.load(), 0.05f);
        EXPECT_FLOAT_EQ (stem->trackDecay.load(), 0.35f);
        EXPECT_FLOAT_EQ (stem->trackSustain.load(), 1.0f);
        EXPECT_FLOAT_EQ (stem->trackRelease.load(), 0.22f);

        EXPECT_TRUE (stem->grainEnabled.load() && stem->movementEnabled.load() && stem->envelopeEnabled.load()
                     && stem->filterEnabled.load() && stem->effectsEnabled.load() && stem->pitchEnabled.load());
        EXPECT_FALSE (stem->muted.load() || stem->soloed.load());

        EXPECT_EQ (stem->numFxSlots.load(), 4);
        for (int s = 0; s < 4; ++s)
        {
            EXPECT_EQ (stem->fxSlotTypes[(size_t) s].load(), e.effects[(size_t) s]) << "slot " << s;
            EXPECT_GT (stem->fxSlotAmounts[(size_t) s].load(), 0.0f) << "slot " << s;
        }
        // The remaining four slots must be silent as well as outside the count, so their amounts
        // are compared with exactly zero.
        for (int s = 4; s < 8; ++s)
            EXPECT_EQ (stem->fxSlotAmounts[(size_t) s].load(), 0.0f);

        EXPECT_EQ (stem->noiseEnabled.load(), e.noiseOn);
        EXPECT_EQ (stem->noiseType.load(), e.noiseType);
        EXPECT_EQ (stem->noiseBypassFx.load(), e.noisePastFx);
        EXPECT_FLOAT_EQ (stem->noiseLevel.load(), e.noiseLevel);
        EXPECT_FLOAT_EQ (stem->noiseCrackle.load(), e.noiseCrackle);
        EXPECT_FLOAT_EQ (stem->noiseCutoff.load(), e.noiseCutoff);
        EXPECT_FLOAT_EQ (stem->noiseShape.load(), e.noiseShape);

        // The loop over the expected LFOs can't notice one that is on but not listed. Counting the
        // enabled ones across all 37 targets first closes that gap.
        int enabledLfos = 0;
        for (int id = 0; id < 37; ++id)
            enabledLfos += stem->lfos[id].enabled.load() ? 1 : 0;
        EXPECT_EQ (enabledLfos, (int) e.lfos.size());
        for (const auto& l : e.lfos)
        {
            const auto& slot = stem->lfos[l.target];
            EXPECT_TRUE (slot.enabled.load()) << "LFO " << l.target;
            EXPECT_EQ (slot.shape.load(), l.shape) << "LFO " << l.target;
            EXPECT_FLOAT_EQ (slot.rate.load(), l.rate) << "LFO " << l.target;
            EXPECT_FLOAT_EQ (slot.depth.load(), l.depth) << "LFO " << l.target;
            EXPECT_EQ (slot.sync.load(), l.sync) << "LFO " << l.target;
        }
    }
}

// The upper end is exclusive: the suite runs snapshots 0 to 17, and 18 is the first refused index
// in the test further down.
INSTANTIATE_TEST_SUITE_P (AllSnapshots, FactorySnapshotLoad, ::testing::Range (0, 18));

//==============================================================================
TEST (FactorySession, FreshProcessorPlaysSnapshotZeroAndStartsClean)
{
    VelunAudioProcessor p;
    EXPECT_EQ (p.getFactoryPresetIndex(), 0);
    EXPECT_EQ (trackNames (p), (std::vector<juce::String> { "Seraphim Choir", "Warm Sanctuary Pad",
                                                            "Celestial Glass Halo", "Pedal Cello Foundation" }));
    EXPECT_FLOAT_EQ (p.getPresetBpm(), 76.0f);
    // The clean copy is what the session was when last considered unmodified. It must equal the
    // current state, or a newly opened plug-in would already count as changed.
    EXPECT_EQ (p.getCleanCanonicalXml(), p.buildCanonicalStateXml());

    juce::ScopedNoDenormals noDenormals;
    p.prepareToPlay (48000.0, 512);
    // No MIDI is ever sent here, so the preview is what makes the tracks sound.
    p.previewPlay.store (true);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    double energy = 0.0;
    // Gathered into one flag, so that a bad render gives one failure and not one for each of the
    // 204800 samples.
    bool finite = true;
    for (int b = 0; b < 200; ++b)   // a little over two seconds
    {
        p.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const float v = buffer.getSample (ch, i);
                finite = finite && std::isfinite (v);
                energy += (double) v * v;
            }
    }
    EXPECT_TRUE (finite);
    // The mean is taken over both channels and all blocks. The threshold of 0.005 is about -46 dB
    // relative to full scale, well above numerical residue.
    const double rms = std::sqrt (energy / (200.0 * 512.0 * 2.0));
    EXPECT_GT (rms, 0.005) << "the start-up session must sound";
}

TEST (FactorySession, IndexesOutsideTheTableChangeNothing)
{
    VelunAudioProcessor p;
    ASSERT_TRUE (p.loadFactoryPreset (6));
    // Moved away from the loaded value, so that even a reload of the same snapshot would be
    // noticed. The first stem and the two version counters are kept for the same purpose.
    p.masterVolume.store (0.5f);
    const auto first = p.getStemAt (0);
    const auto listVersion = p.stemListVersion.load();
    const auto stateVersion = p.stemStateVersion.load();

    // The values just outside either end come first, then ones far outside. Clamping 18 to 17 or
    // -1 to 0 would load a snapshot and fail the checks below.
    for (int index : { 18, -1, 1000, -1000 })
    {
        EXPECT_FALSE (p.loadFactoryPreset (index)) << index;
        EXPECT_EQ (p.getNumStems(), 4);
        EXPECT_EQ (p.getStemAt (0), first);
        EXPECT_EQ (p.getFactoryPresetIndex(), 6);
        EXPECT_FLOAT_EQ (p.masterTuningHz.load(), 432.0f);
        EXPECT_FLOAT_EQ (p.masterVolume.load(), 0.5f);
        EXPECT_EQ (p.stemListVersion.load(), listVersion);
        EXPECT_EQ (p.stemStateVersion.load(), stateVersion);
    }
}

TEST (FactorySession, LockedTempoStaysAndTheSnapshotTempoBecomesThePresetTempo)
{
    VelunAudioProcessor p;
    // True locks the tempo, unlike the false in the snapshot test. The load may then change only
    // the preset tempo, 118, while the playing tempo stays at 97 until the unlock copies the
    // preset one over.
    p.setManualBpm (97.0f, true);
    ASSERT_TRUE (p.loadFactoryPreset (12));
    EXPECT_FLOAT_EQ (p.internalBpm.load(), 97.0f);
    EXPECT_FLOAT_EQ (p.getPresetBpm(), 118.0f);

    p.unlockAndRestorePresetBpm();
    EXPECT_FLOAT_EQ (p.internalBpm.load(), 118.0f);
}

TEST (FactorySession, AnUndecodableFactoryFileDropsOnlyItsTrack)
{
    // The processor comes first because its constructor makes the factory files and loads snapshot
    // 0 from them. Spoiling them afterwards leaves the explicit load below as the first to meet
    // the junk.
    VelunAudioProcessor p;
    SpoiledFactoryFiles spoiled;
    spoiled.spoil (0);    // "Warm Sanctuary Pad" of snapshot 0

    // Three tracks out of four are enough for the load to report success and to keep the
    // snapshot's index.
    EXPECT_TRUE (p.loadFactoryPreset (0));
    EXPECT_EQ (trackNames (p), (std::vector<juce::String> { "Seraphim Choir", "Celestial Glass Halo",
                                                            "Pedal Cello Foundation" }));
    EXPECT_EQ (p.getFactoryPresetIndex(), 0);
    // the tracks after the dropped one keep their own configuration
    EXPECT_FLOAT_EQ (p.getStemAt (1)->volume.load(), 0.52f);
    // The cello moved from position 3 to 2 and still has its own octave. Settings handed out by
    // final position would have given it those of the glass halo.
    EXPECT_EQ (p.getStemAt (2)->octave.load(), -1);
}

TEST (FactorySession, WhenNoSnapshotTrackLoadsTheStarterTracksTakeSettingsByPosition)
{
    {
        VelunAudioProcessor first;    // makes the factory folder and the snapshot's files
    }
    SpoiledFactoryFiles spoiled;
    // These are the four files of snapshot 0. Three of them, 0, 6 and 5, are starter files too, so
    // the same junk breaks both the snapshot and most of the fallback.
    for (int id : { 2, 0, 6, 5 })
        spoiled.spoil (id);

    // Nothing is loaded explicitly: the constructor tries snapshot 0, fails and falls back by
    // itself.
    VelunAudioProcessor p;
    // snapshot 0 fails whole; of the starter files (0, 6, 5, 15) only the rain survives and takes
    // position 0's settings
    ASSERT_EQ (p.getNumStems(), 1);
    const auto stem = p.getStemAt (0);
    EXPECT_EQ (stem->fileName, velun::DemoStemGenerator::getFactoryStemFileName (15));
    // Position decides here, not the file. In a complete starter set the rain is fourth, with
    // volume 0.4 and target key -1; as the only survivor it gets the first position's 0.76 and 2.
    EXPECT_FLOAT_EQ (stem->volume.load(), 0.76f);
    EXPECT_EQ (stem->targetKey.load(), 2);
    EXPECT_FLOAT_EQ (stem->scatter.load(), 0.35f);
    EXPECT_FLOAT_EQ (stem->stereoSpread.load(), 0.35f);
    EXPECT_EQ (stem->fxSlotTypes[1].load(), 1);
    EXPECT_FLOAT_EQ (stem->fxSlotAmounts[1].load(), 0.28f);
    EXPECT_EQ (p.getFactoryPresetIndex(), 0) << "the failed load still names its snapshot";
    // The fallback session also counts as unmodified, just like a normal start.
    EXPECT_EQ (p.getCleanCanonicalXml(), p.buildCanonicalStateXml());
}

// One starter track's expected file and settings. Effect slots that are not listed in fx are left
// unchecked, so an empty list makes no claim about them.
struct StarterExpectation
{
    int fileId;
    float volume;
    int targetKey;
    float scatter;
    float autoPan;    // < 0: the track's own value stays
    float stereoSpread;
    std::vector<std::tuple<int, int, float>> fx;    // slot, type, amount
};

TEST (FactorySession, StarterTracksGetTheirStarterSettings)
{
    VelunAudioProcessor p;
    // Starter tracks are not a snapshot, so loading them must leave the index as it was.
    const int presetBefore = p.getFactoryPresetIndex();
    p.loadStarterDemoStems();

    const std::vector<StarterExpectation> expected {
        { 0, 0.76f, 2, 0.35f, -1.0f, 0.35f, { { 1, 1, 0.28f } } },
        { 6, 0.68f, 2, 0.5f, 0.45f, 0.5f, { { 3, 3, 0.3f }, { 1, 1, 0.32f } } },
        { 5, 0.72f, 2, 0.25f, -1.0f, 0.3f, { { 0, 0, 0.3f }, { 2, 2, 0.25f } } },
        { 15, 0.4f, -1, 0.4f, 0.35f, 0.45f, {} },
    };

    ASSERT_EQ (p.getNumStems(), 4);
    EXPECT_EQ (p.selectedStemIndex.load(), 0);
    EXPECT_EQ (p.getFactoryPresetIndex(), presetBefore);
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& e = expected[i];
        const auto stem = p.getStemAt ((int) i);
        SCOPED_TRACE (i);
        EXPECT_EQ (stem->fileName, velun::DemoStemGenerator::getFactoryStemFileName (e.fileId));
        EXPECT_EQ (stem->customName, juce::String());
        EXPECT_FLOAT_EQ (stem->volume.load(), e.volume);
        EXPECT_EQ (stem->targetKey.load(), e.targetKey);
        EXPECT_FLOAT_EQ (stem->scatter.load(), e.scatter);
        // A negative expectation is replaced by the stem's default, so tracks 0 and 2 are checked
        // for an untouched auto-pan.
        EXPECT_FLOAT_EQ (stem->autoPan.load(), e.autoPan >= 0.0f ? e.autoPan : velun::stemDefaults::autoPan);
        EXPECT_FLOAT_EQ (stem->stereoSpread.load(), e.stereoSpread);
        for (const auto& [slot, type, amount] : e.fx)
        {
            EXPECT_EQ (stem->fxSlotTypes[(size_t) slot].load(), type);
            EXPECT_FLOAT_EQ (stem->fxSlotAmounts[(size_t) slot].load(), amount);
        }
        EXPECT_FALSE (stem->lfos.hasAnyActive()) << "the starter tracks keep the constructor's LFOs";
    }
}

TEST (FactorySession, NoiseConfigurationShowsAndExpandsTheNoiseCard)
{
    VelunAudioProcessor p;
    ASSERT_TRUE (p.loadFactoryPreset (1));
    const auto felt = p.getStemAt (0);
    ASSERT_EQ (felt->getDisplayName(), "Intimate Felt Upright");
    ASSERT_TRUE (felt->noiseEnabled.load());

    // Starts as false, so a rack without the noise card fails just like one where the card is
    // folded.
    bool visibleAndOpen = false;
    for (const auto& entry : felt->rackLayout)
        if (entry.type == velun::RackModuleType::CreativeNoise)
            visibleAndOpen = ! entry.collapsed;
    EXPECT_TRUE (visibleAndOpen);

    const auto cello = p.getStemAt (1);   // noise off: the card keeps its folded default
    for (const auto& entry : cello->rackLayout)
        if (entry.type == velun::RackModuleType::CreativeNoise)
            EXPECT_TRUE (entry.collapsed);
}

TEST (FactorySession, ClearsTheRandomizeUndoHistory)
{
    VelunAudioProcessor p;
    // Puts an entry into the history first; otherwise the final zero would prove nothing about the
    // load.
    p.pushRandomizeUndoSnapshot();
    ASSERT_TRUE (p.loadFactoryPreset (2));
    EXPECT_EQ (p.getNumRandomizeUndoEntries(), 0);
}

TEST (FactorySession, MidiMappingsSurviveAFactoryLoad)
{
    VelunAudioProcessor p;
    // The entries are filled in directly, without a learn step or a stored state. The first ties
    // controller 74 to the master volume, with stem -1 because it concerns no stem; the second
    // ties note 60 to the mute of stem 2.
    auto& volumeMapping = p.midiEngine.entries[0];
    volumeMapping.active = true;
    volumeMapping.srcKind = static_cast<int> (velun::MidiSourceKind::Cc);
    volumeMapping.number = 74;
    volumeMapping.target = { static_cast<int> (velun::MidiTargetKind::MasterVolume), -1, 0 };
    auto& muteMapping = p.midiEngine.entries[1];
    muteMapping.active = true;
    muteMapping.srcKind = static_cast<int> (velun::MidiSourceKind::Note);
    muteMapping.number = 60;
    muteMapping.target = { static_cast<int> (velun::MidiTargetKind::StemMute), 2, 0 };
    const auto before = p.midiEngine.toValueTree();

    ASSERT_TRUE (p.loadFactoryPreset (5));
    EXPECT_TRUE (p.midiEngine.toValueTree().isEquivalentTo (before));
    // Shows that the snapshot really was applied, and gives the starting point for the last check:
    // controller 74 at value 0 has to pull the volume from 0.86 to below 0.1 within one block.
    EXPECT_FLOAT_EQ (p.masterVolume.load(), 0.86f);

    // and they still drive the new session
    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 74, 0), 0);
    p.processBlock (buffer, midi);
    EXPECT_LT (p.masterVolume.load(), 0.1f);
}

} // namespace
