// What the processor does for a standalone host: the session tied again to its snapshot file
// after a relaunch, or laid over its clean point when it has none, the tempo and meters shown right without audio blocks, and the transport
// that refuses to look as if it played while the host has no audio output.
#include <gtest/gtest.h>

#include "processor/PluginProcessor.h"
#include "processor/SessionState.h"
#include "processor/StandaloneTransportGate.h"

#include <memory>

namespace
{
// JUCE's AudioProcessor constructor takes its wrapper type from a per-thread setting, so the type
// has to be set before the processor is built. It is put back to undefined straight after, or the
// next processor built on this thread would inherit it.
std::unique_ptr<VelunAudioProcessor> makeProcessor (juce::AudioProcessor::WrapperType type)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    auto p = std::make_unique<VelunAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return p;
}

// Takes the session through the call a host uses to save it. Memory blocks compare byte for byte,
// so two equal results mean that everything the state holds is equal, the selected track included.
juce::MemoryBlock stateOf (VelunAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

/** Sets the standalone host's answer for the length of a test. */
struct ScopedCanPlay
{
    // The lambda keeps its own copy of the answer, so it does not depend on the constructor's
    // argument staying alive.
    explicit ScopedCanPlay (bool canPlay) { velun::gStandaloneCanPlay = [canPlay] { return canPlay; }; }
    // Runs even when an ASSERT leaves the test early, so the answer cannot leak into the next
    // test. It clears the hook instead of putting an earlier answer back, so two of these must not
    // be nested.
    ~ScopedCanPlay() { velun::gStandaloneCanPlay = nullptr; }
};
} // namespace

//==============================================================================
TEST (StandaloneRelaunch, ASessionFromASnapshotFileStaysTiedToItWhileTheFileIsThere)
{
    struct Case
    {
        const char* what;
        bool editedAfterSave;
        bool fileDeleted;
    };
    // The last row is edited as well as deleted: the volume of 0.4 was never in the file, so it
    // can only come back from the remembered state.
    const Case cases[] = {
        { "saved, then quit", false, false },
        { "saved, edited, then quit", true, false },
        { "saved, quit, file deleted", true, true },
    };

    const auto folder = VelunAudioProcessor::getPresetsDirectory();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = folder.getChildFile ("Relaunch Test.velun");

        juce::MemoryBlock lastState;
        {
            // The inner scope destroys this processor before the next one is built, as quitting
            // would. Only the state block and the file carry over.
            auto before = makeProcessor (juce::AudioProcessor::wrapperType_Standalone);
            // Saved before the edit, so in the edited rows the file keeps the starting volume of
            // 0.85 while lastState holds 0.4.
            ASSERT_TRUE (before->saveSessionToFile (file));
            if (c.editedAfterSave)
                before->masterVolume = 0.4f;
            lastState = stateOf (*before);
        }
        if (c.fileDeleted)
            ASSERT_TRUE (file.deleteFile());

        auto after = makeProcessor (juce::AudioProcessor::wrapperType_Standalone);
        // The result says only whether the tie to the file was made. With the file gone it is
        // false, yet the session itself must still be restored, which is why the volume is checked
        // in every row.
        const bool tied = after->restoreSessionTiedToFile (lastState, file);

        EXPECT_EQ (tied, ! c.fileDeleted);
        EXPECT_FLOAT_EQ (after->masterVolume.load(), c.editedAfterSave ? 0.4f : 0.85f) << "the last session is back";
        // Without its file the session may not keep the file's name either, or a later save would
        // seem to have a target. The save checks below need a tie, so this row ends here.
        if (c.fileDeleted)
        {
            EXPECT_EQ (after->getCurrentSessionFile(), juce::File());
            EXPECT_NE (after->getCurrentSessionTitle(), "Relaunch Test");
            continue;
        }

        EXPECT_EQ (after->getCurrentSessionFile(), file);
        EXPECT_EQ (after->getCurrentSessionTitle(), "Relaunch Test");
        // The clean point after a relaunch is what the file holds, not what was restored: 0.4
        // against the file's 0.85 is dirty, 0.85 against 0.85 is clean.
        EXPECT_EQ (after->checkIsStateDirty(), c.editedAfterSave) << "edits since the save stay unsaved";

        // Save writes to the same file, and the session is clean again.
        ASSERT_TRUE (after->saveSessionToFile (after->getCurrentSessionFile()));
        EXPECT_FALSE (after->checkIsStateDirty());
        juce::MemoryBlock written;
        ASSERT_TRUE (file.loadFileAsData (written));
        // A snapshot file holds exactly the bytes of the state block, with nothing added around
        // them.
        EXPECT_EQ (written, stateOf (*after));
        file.deleteFile();
    }
}

// A session without a file is remembered as two blocks: the state at quitting and the clean point
// it is measured against. Restoring needs both, because the first alone cannot tell which edits
// were unsaved or what revert should return to.
TEST (StandaloneRelaunch, ASessionWithoutAFileComesBackWithItsUnsavedEditsOverItsCleanPoint)
{
    struct Case
    {
        const char* what;
        bool starterSession;    // else the first factory snapshot
        bool otherTrackSelected;   // the block differs, the session does not
        bool edited;
    };
    const Case cases[] = {
        { "factory snapshot, untouched", false, false, false },
        { "factory snapshot, another track selected", false, true, false },
        { "factory snapshot, edited", false, false, true },
        { "starter session, untouched", true, false, false },
        { "starter session, another track selected and edited", true, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::MemoryBlock lastState, cleanState;
        float volumeAsLoaded = 0.0f;
        int factoryIndex = -2;
        {
            auto before = makeProcessor (juce::AudioProcessor::wrapperType_Standalone);
            if (c.starterSession)
                before->startNewStarterSession();
            // Read before the edit, so the revert check compares with the loaded session's own
            // volume and needs no fixed number for the factory and starter sessions.
            volumeAsLoaded = before->masterVolume.load();
            factoryIndex = before->getFactoryPresetIndex();
            if (c.otherTrackSelected)
                before->setSelectedStemIndex (1);
            if (c.edited)
                before->masterVolume = 0.4f;
            // With only another track selected the blocks differ but the session is not dirty. The
            // dirty check therefore cannot be a plain comparison of the two blocks.
            ASSERT_EQ (before->checkIsStateDirty(), c.edited);
            lastState = stateOf (*before);
            // Taken after the edits on purpose: the saved block must still be the session as
            // loaded, not as it stands now.
            cleanState = before->getSavedStateBlock();
            if (c.otherTrackSelected)
                ASSERT_NE (lastState, cleanState) << "the selection is kept in the block";
        }

        auto after = makeProcessor (juce::AudioProcessor::wrapperType_Standalone);
        ASSERT_TRUE (after->restoreSessionOverCleanPoint (lastState, cleanState));
        EXPECT_EQ (after->checkIsStateDirty(), c.edited) << "unsaved exactly when it was";
        EXPECT_EQ (stateOf (*after), lastState) << "the last session is back as it was";
        EXPECT_EQ (after->getFactoryPresetIndex(), factoryIndex);
        EXPECT_EQ (after->getCurrentSessionFile(), juce::File());

        // Revert goes back to the session as it was loaded.
        if (c.edited)
        {
            // Going from 0.4 back to the loaded volume shows that the clean point came from
            // cleanState. Had it been taken from lastState, revert would leave 0.4 in place.
            ASSERT_TRUE (after->revertToSavedSnapshot());
            EXPECT_FLOAT_EQ (after->masterVolume.load(), volumeAsLoaded);
            EXPECT_FALSE (after->checkIsStateDirty());
        }
    }
}

TEST (StandaloneRelaunch, ADamagedRememberedSessionChangesNothing)
{
    juce::MemoryBlock good, cleanPoint;
    {
        auto before = makeProcessor (juce::AudioProcessor::wrapperType_Standalone);
        before->startNewStarterSession();
        // Taken before the volume changes, so the two good blocks differ and mixing them up would
        // show.
        cleanPoint = before->getSavedStateBlock();
        before->masterVolume = 0.3f;
        good = stateOf (*before);
    }
    const juce::MemoryBlock cut (good.getData(), good.getSize() / 2);
    // The 13 bytes are the text without its terminating zero.
    const juce::MemoryBlock notAState ("not a session", 13);

    struct Case
    {
        const char* what;
        // The rows refer to the blocks above instead of copying them. The empty clean point binds
        // to a temporary, which brace initialisation keeps alive as long as the array.
        const juce::MemoryBlock& last;
        const juce::MemoryBlock& clean;
    };
    // Each row spoils one block or both, and both must be sound before anything is applied. The
    // last row has two equal blocks: being equal is no proof that they can be read.
    const Case cases[] = {
        { "last session cut short", cut, cleanPoint },
        { "last session not a state", notAState, cleanPoint },
        { "clean point cut short", good, cut },
        { "clean point empty", good, {} },
        { "both the same damaged block", cut, cut },
    };

    // One processor serves all the rows, so a trace left by one refused restore would also fail
    // the rows after it.
    auto p = makeProcessor (juce::AudioProcessor::wrapperType_Standalone);
    p->masterVolume = 0.6f; // unsaved, so a clean point taken by mistake would show
    const auto stateBefore = stateOf (*p);
    const auto cleanBefore = p->getCleanCanonicalXml();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_FALSE (p->restoreSessionOverCleanPoint (c.last, c.clean));
        EXPECT_EQ (stateOf (*p), stateBefore) << "the session is as it was";
        EXPECT_EQ (p->getCleanCanonicalXml(), cleanBefore) << "and so is its clean point";
        EXPECT_TRUE (p->checkIsStateDirty());
    }
}

TEST (StandaloneRelaunch, TheSessionFileHookNamesTheFileAfterARelaunch)
{
    const auto file = VelunAudioProcessor::getPresetsDirectory().getChildFile ("Hook Test.velun");
    juce::MemoryBlock lastState;
    {
        auto before = makeProcessor (juce::AudioProcessor::wrapperType_Standalone);
        ASSERT_TRUE (before->saveSessionToFile (file));
        lastState = stateOf (*before);
    }

    juce::File announced;
    // The hook refers to a local variable, so it has to be cleared before this test returns. That
    // is done right after the restore, ahead of the checks.
    velun::gOnStandaloneSessionFileChanged = [&announced] (const juce::File& f) { announced = f; };
    auto after = makeProcessor (juce::AudioProcessor::wrapperType_Standalone);
    // The hook is already in place while the processor is built and may have been called by then.
    // This marker overwrites whatever it reported, so the expected file can only come from the
    // restore.
    announced = juce::File ("/nowhere");
    after->restoreSessionTiedToFile (lastState, file);
    velun::gOnStandaloneSessionFileChanged = nullptr;

    EXPECT_EQ (announced, file);
    file.deleteFile();
}

//==============================================================================
TEST (StandaloneProcessor, ShowsARestoredSessionsTempoWithoutAnAudioBlock)
{
    // A session at 120 BPM restored over the first factory snapshot (at another tempo): the
    // tempo pill reads the effective tempo, which no audio block has brought up to date.
    juce::MemoryBlock at120;
    {
        auto source = makeProcessor (juce::AudioProcessor::wrapperType_Standalone);
        source->setManualBpm (120.0f, false);
        at120 = stateOf (*source);
    }

    auto p = makeProcessor (juce::AudioProcessor::wrapperType_Standalone);
    // If the first factory snapshot were at 120 too, the check below would pass even with a
    // restore that left the effective tempo alone.
    ASSERT_NE (p->effectiveBpm.load(), 120.0f) << "the factory snapshot must start at another tempo";
    p->setStateInformation (at120.getData(), (int) at120.getSize());
    EXPECT_FLOAT_EQ (p->effectiveBpm.load(), 120.0f);
}

TEST (StandaloneProcessor, RefusesToPlayOrRecordWhileTheHostHasNoAudioOutput)
{
    auto p = makeProcessor (juce::AudioProcessor::wrapperType_Standalone);
    const auto recordings = VelunAudioProcessor::getRecordingsDirectory();
    // Counted first because the folder may already hold recordings; only the difference matters.
    const auto filesBefore = recordings.findChildFiles (juce::File::findFiles, false, "*.wav").size();
    {
        const ScopedCanPlay noAudio (false);
        // The call returns nothing, so a refusal shows only in the state that is read back.
        p->setTransportState (velun::TransportState::Playing);
        EXPECT_EQ (p->transportState.load(), velun::TransportState::Stopped);
        EXPECT_FALSE (p->startWavRecording());
        EXPECT_FALSE (p->isRecording());
        // The refusal has to come before a file is created, not after.
        EXPECT_EQ (recordings.findChildFiles (juce::File::findFiles, false, "*.wav").size(), filesBefore)
            << "no empty recording is left behind";
    }
    {
        const ScopedCanPlay audio (true);
        p->setTransportState (velun::TransportState::Playing);
        EXPECT_EQ (p->transportState.load(), velun::TransportState::Playing);
        p->setTransportState (velun::TransportState::Paused);
        EXPECT_EQ (p->transportState.load(), velun::TransportState::Paused);
    }
    {
        // Pausing and stopping always work.
        const ScopedCanPlay noAudio (false);
        // The transport is still paused from the block above, so this is a real change from Paused
        // to Stopped made while the host cannot play.
        p->setTransportState (velun::TransportState::Stopped);
        EXPECT_EQ (p->transportState.load(), velun::TransportState::Stopped);
    }

    // The plug-in never asks: its host decides.
    auto plugin = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    // The hook gives the same refusal as before. Only the wrapper type differs, so that alone must
    // let the transport start.
    const ScopedCanPlay noAudio (false);
    plugin->setTransportState (velun::TransportState::Playing);
    EXPECT_EQ (plugin->transportState.load(), velun::TransportState::Playing);
}

TEST (StandaloneProcessor, ReleasingTheDeviceClearsTheMetersAndTheLoad)
{
    auto p = makeProcessor (juce::AudioProcessor::wrapperType_Standalone);
    p->prepareToPlay (48000.0, 512);
    p->setTransportState (velun::TransportState::Playing);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // 200 blocks of 512 samples are 102400 samples, about 2.1 s at 48 kHz, which gives the session
    // time to become audible.
    for (int i = 0; i < 200; ++i)
        p->processBlock (buffer, midi);
    ASSERT_GT (p->getRenderer().outputPeakLeft.load(), 0.0f) << "the factory session sounds";

    // No block follows a release, so nothing would overwrite the last peaks and load. Unless they
    // are cleared here, the display would stay frozen at the level of the last block.
    p->releaseResources();
    EXPECT_EQ (p->getRenderer().outputPeakLeft.load(), 0.0f);
    EXPECT_EQ (p->getRenderer().outputPeakRight.load(), 0.0f);
    EXPECT_EQ (p->getRenderer().loadMeasurer.getLoadAsProportion(), 0.0);
}
