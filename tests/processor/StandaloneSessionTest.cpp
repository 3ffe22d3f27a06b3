// What the processor does for a standalone host: the session tied again to its snapshot file
// after a relaunch, the tempo and meters shown right without audio blocks, and the transport
// that refuses to look as if it played while the host has no audio output.
#include <gtest/gtest.h>

#include "processor/PluginProcessor.h"
#include "processor/SessionState.h"
#include "processor/StandaloneTransportGate.h"

#include <memory>

namespace
{
std::unique_ptr<VelunAudioProcessor> makeProcessor (juce::AudioProcessor::WrapperType type)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    auto p = std::make_unique<VelunAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return p;
}

juce::MemoryBlock stateOf (VelunAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

/** Sets the standalone host's answer for the length of a test. */
struct ScopedCanPlay
{
    explicit ScopedCanPlay (bool canPlay) { velun::gStandaloneCanPlay = [canPlay] { return canPlay; }; }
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
            auto before = makeProcessor (juce::AudioProcessor::wrapperType_Standalone);
            ASSERT_TRUE (before->saveSessionToFile (file));
            if (c.editedAfterSave)
                before->masterVolume = 0.4f;
            lastState = stateOf (*before);
        }
        if (c.fileDeleted)
            ASSERT_TRUE (file.deleteFile());

        auto after = makeProcessor (juce::AudioProcessor::wrapperType_Standalone);
        const bool tied = after->restoreSessionTiedToFile (lastState, file);

        EXPECT_EQ (tied, ! c.fileDeleted);
        EXPECT_FLOAT_EQ (after->masterVolume.load(), c.editedAfterSave ? 0.4f : 0.85f) << "the last session is back";
        if (c.fileDeleted)
        {
            EXPECT_EQ (after->getCurrentSessionFile(), juce::File());
            EXPECT_NE (after->getCurrentSessionTitle(), "Relaunch Test");
            continue;
        }

        EXPECT_EQ (after->getCurrentSessionFile(), file);
        EXPECT_EQ (after->getCurrentSessionTitle(), "Relaunch Test");
        EXPECT_EQ (after->checkIsStateDirty(), c.editedAfterSave) << "edits since the save stay unsaved";

        // Save writes to the same file, and the session is clean again.
        ASSERT_TRUE (after->saveSessionToFile (after->getCurrentSessionFile()));
        EXPECT_FALSE (after->checkIsStateDirty());
        juce::MemoryBlock written;
        ASSERT_TRUE (file.loadFileAsData (written));
        EXPECT_EQ (written, stateOf (*after));
        file.deleteFile();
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
    velun::gOnStandaloneSessionFileChanged = [&announced] (const juce::File& f) { announced = f; };
    auto after = makeProcessor (juce::AudioProcessor::wrapperType_Standalone);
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
    ASSERT_NE (p->effectiveBpm.load(), 120.0f) << "the factory snapshot must start at another tempo";
    p->setStateInformation (at120.getData(), (int) at120.getSize());
    EXPECT_FLOAT_EQ (p->effectiveBpm.load(), 120.0f);
}

TEST (StandaloneProcessor, RefusesToPlayOrRecordWhileTheHostHasNoAudioOutput)
{
    auto p = makeProcessor (juce::AudioProcessor::wrapperType_Standalone);
    const auto recordings = VelunAudioProcessor::getRecordingsDirectory();
    const auto filesBefore = recordings.findChildFiles (juce::File::findFiles, false, "*.wav").size();
    {
        const ScopedCanPlay noAudio (false);
        p->setTransportState (velun::TransportState::Playing);
        EXPECT_EQ (p->transportState.load(), velun::TransportState::Stopped);
        EXPECT_FALSE (p->startWavRecording());
        EXPECT_FALSE (p->isRecording());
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
        p->setTransportState (velun::TransportState::Stopped);
        EXPECT_EQ (p->transportState.load(), velun::TransportState::Stopped);
    }

    // The plug-in never asks: its host decides.
    auto plugin = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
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
    for (int i = 0; i < 200; ++i)
        p->processBlock (buffer, midi);
    ASSERT_GT (p->getRenderer().outputPeakLeft.load(), 0.0f) << "the factory session sounds";

    p->releaseResources();
    EXPECT_EQ (p->getRenderer().outputPeakLeft.load(), 0.0f);
    EXPECT_EQ (p->getRenderer().outputPeakRight.load(), 0.0f);
    EXPECT_EQ (p->getRenderer().loadMeasurer.getLoadAsProportion(), 0.0);
}
