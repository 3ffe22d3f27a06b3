#include <gtest/gtest.h>

#include "processor/SessionState.h"
#include "support/ProcessorHarness.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
juce::MemoryBlock stateOf (VelunAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// A plug-in host calls the state methods on its own thread while the wrapper's own timer thread
// polls what MIDI posted and the audio thread renders. Three threads do exactly that: restores,
// state reads and snapshot loads; MIDI-posted randomize, module randomize, tap, select plus undo,
// clipboard and tempo edits; and blocks. Every loop is bounded by a count and a time budget.
// Afterwards the session must be whole: the stem count is what the last load set, and the state
// reads back byte for byte.
TEST (SessionLockStress, HostStateCallsPostedCommandsAndAudioThreadShareOneSession)
{
    auto folder = testaudio::makeTempFolder ("session-lock");
    std::vector<juce::File> files;
    for (int i = 0; i < 3; ++i)
        files.push_back (testproc::writeSineStem (folder, juce::String (i) + ".wav", 110.0 * (i + 1), 0.15, 48000.0, 1));

    VelunAudioProcessor p;
    p.prepareToPlay (48000.0, 256);

    // Three sessions of 1, 2 and 3 stems: two as host blocks, one as a snapshot file.
    std::vector<juce::MemoryBlock> blocks;
    for (int count : { 2, 3 })
    {
        p.clearAllStems();
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE (p.addStemFromFile (files[(size_t) i]));
        blocks.push_back (stateOf (p));
    }
    const int blockStems[] = { 2, 3 };
    p.clearAllStems();
    ASSERT_TRUE (p.addStemFromFile (files[2]));
    const auto snapshot = folder.getChildFile ("one").withFileExtension (velun::sessionFiles::snapshotExtension);
    ASSERT_TRUE (p.saveSessionToFile (snapshot));
    p.setStateInformation (blocks[0].getData(), (int) blocks[0].getSize());
    p.previewPlay.store (true);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (4);
    const auto inTime = [&] { return std::chrono::steady_clock::now() < deadline; };
    std::atomic<bool> hostDone { false }, posterDone { false };
    std::atomic<int> expectedStems { 2 };
    std::atomic<int> rendered { 0 };

    std::thread host ([&]
    {
        for (int i = 0; i < 60 && inTime(); ++i)
        {
            if (i % 5 == 4)
            {
                if (p.loadSessionFromFile (snapshot))
                    expectedStems.store (1);
            }
            else
            {
                const auto& block = blocks[(size_t) (i % 2)];
                p.setStateInformation (block.getData(), (int) block.getSize());
                expectedStems.store (blockStems[i % 2]);
            }
            stateOf (p);
            p.checkIsStateDirty();
        }
        // the last call is a restore, so the expected count is known
        p.setStateInformation (blocks[1].getData(), (int) blocks[1].getSize());
        expectedStems.store (3);
        hostDone.store (true);
    });

    std::thread poster ([&]
    {
        auto& midi = p.midiEngine;
        for (int i = 0; i < 400 && inTime() && ! hostDone.load(); ++i)
        {
            // what the MIDI mapping engine posts from the audio thread
            midi.pendingRandomizeStem.store (i % 3 - 1);
            midi.pendingRandomizeModule.store (i % 7);
            midi.pendingSelectStem.store (i % 3);
            midi.pendingCommands.fetch_or (32 | 64 | 128);
            p.handleAsyncUpdate();

            switch (i % 4)
            {
                case 0: p.undoLastRandomize(); break;
                case 1: p.copyAllModulesFromStem (0); p.pasteAllModulesToStem (1); break;
                case 2: p.setManualBpm (90.0f + (float) (i % 40), false); break;
                case 3: p.copyModuleFromStem (1, velun::RackModuleType (i % 7)); p.pasteModuleToStem (0); break;
            }
        }
        posterDone.store (true);
    });

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        while (! (hostDone.load() && posterDone.load()))
        {
            p.processBlock (buffer, midi);
            rendered.fetch_add (1);
        }
    });

    host.join();
    poster.join();
    audio.join();

    EXPECT_GT (rendered.load(), 0);
    EXPECT_EQ (p.getNumStems(), expectedStems.load());
    EXPECT_LT (p.selectedStemIndex.load(), p.getNumStems());

    const auto before = stateOf (p);
    p.setStateInformation (before.getData(), (int) before.getSize());
    EXPECT_EQ (stateOf (p), before);
    EXPECT_FALSE (p.checkIsStateDirty());

    folder.deleteRecursively();
}
} // namespace
