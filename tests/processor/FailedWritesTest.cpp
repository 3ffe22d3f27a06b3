// Writes of the session that fail are kept for the window with what, where and why; a save that
// fails leaves the session unsaved. Each case runs in a HOME of its own where a plain file
// stands where a folder must be (root ignores read-only folders, so that is how a test makes a
// folder that cannot be written).
#include <gtest/gtest.h>

#include "support/ProcessorHarness.h"
#include "support/ScopedHome.h"

#include <functional>

namespace
{
using testsupport::ScopedHome;

const velun::WriteFailure* onlyFailure (const std::vector<velun::WriteFailure>& failures)
{
    return failures.size() == 1 ? &failures[0] : nullptr;
}
} // namespace

TEST (FailedWrites, EachSaysWhatWhereAndWhyAndASaveThatFailsLeavesTheSessionUnsaved)
{
    VelunAudioProcessor p;   // the factory session, made in the test process's own HOME
    p.prepareToPlay (48000.0, 512);

    struct Case
    {
        const char* what;
        const char* fileInHome;                               // made a file before the write
        std::function<bool (VelunAudioProcessor&)> write;     // true when it wrote
        std::function<juce::File()> where;
        const char* expectedWhat;
    };
    const auto presets = [] { return juce::File ("~/Music/Velun/Sorvane/Presets/Take.velun"); };
    const auto recordings = [] { return juce::File ("~/Music/Velun/Sorvane/Recordings"); };
    const auto stems = [] { return juce::File ("~/Music/Velun/Sorvane/Factory Stems"); };
    const auto snapshots = [] { return juce::File ("~/Snapshots/Mine.velun"); };
    const Case cases[] = {
        { "Save As into the presets folder, ~/Music a file", "Music",
          [&] (VelunAudioProcessor& pr) { return pr.saveSessionToFile (presets()); }, presets, "The snapshot" },
        { "Ctrl+S to the session's file, its folder now a file", "Snapshots",
          [&] (VelunAudioProcessor& pr) { return pr.saveSessionToFile (snapshots()); }, snapshots, "The snapshot" },
        { "Record, ~/Music a file", "Music",
          [] (VelunAudioProcessor& pr) { return pr.startWavRecording(); }, recordings, "The recording" },
        { "a factory snapshot, ~/Music a file", "Music",
          [] (VelunAudioProcessor& pr) { return pr.loadFactoryPreset (3) && pr.getNumStems() > 0; }, stems, "The factory sounds" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScopedHome home;
        ASSERT_TRUE (home.makeFileAt (c.fileInHome));
        p.getWriteFailures().takeAll();
        p.masterVolume.store (0.37f);   // an unsaved edit
        const auto wasDirty = p.checkIsStateDirty();

        EXPECT_FALSE (c.write (p));
        const auto failures = p.getWriteFailures().takeAll();
        const auto* failure = onlyFailure (failures);
        if (failure == nullptr)
        {
            ADD_FAILURE() << failures.size() << " failures kept, not one";
            continue;
        }
        EXPECT_EQ (failure->what, c.expectedWhat);
        EXPECT_EQ (failure->where, c.where());
        EXPECT_EQ (failure->why, "Not a directory") << "the system's own words";
        EXPECT_FALSE (p.getWriteFailures().hasAny()) << "taken once";
        if (juce::String (c.expectedWhat) == "The snapshot")
        {
            EXPECT_TRUE (wasDirty);
            EXPECT_TRUE (p.checkIsStateDirty()) << "a failed save keeps the unsaved mark";
            EXPECT_NE (p.getCurrentSessionFile(), c.where());
        }
    }
    p.releaseResources();
}

TEST (FailedWrites, CtrlSWritesASnapshotWhoseNameIsLongButLegal)
{
    VelunAudioProcessor p;
    const auto folder = testaudio::makeTempFolder ("long-snapshot");
    for (const int bytes : { 233, 240, 250, 255 })
    {
        SCOPED_TRACE (bytes);
        const auto file = folder.getChildFile (juce::String::repeatedString ("n", bytes - 6) + ".velun");
        ASSERT_TRUE (juce::FileOutputStream (file).openedOk()) << "a name the file system takes";
        p.masterVolume.store (0.5f + (float) bytes / 1000.0f);

        EXPECT_TRUE (p.saveSessionToFile (file)) << "any file the app can open, it can save";
        EXPECT_FALSE (p.checkIsStateDirty());
        EXPECT_EQ (p.getCurrentSessionFile(), file);
        EXPECT_FALSE (p.getWriteFailures().hasAny());

        VelunAudioProcessor reopened;
        ASSERT_TRUE (reopened.loadSessionFromFile (file));
        EXPECT_FLOAT_EQ (reopened.masterVolume.load(), 0.5f + (float) bytes / 1000.0f);
    }
    folder.deleteRecursively();
}
