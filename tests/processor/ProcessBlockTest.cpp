#include <gtest/gtest.h>

#include "support/AllocationCounter.h"
#include "support/ProcessorHarness.h"

namespace
{
class ProcessBlockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // the clock tests start from an empty session at 120 BPM, not from the start-up snapshot
        p.clearAllStems();
        p.internalBpm.store (120.0f);
        p.prepareToPlay (48000.0, 512);
        p.setPlayHead (&head);
    }
    void TearDown() override { p.setPlayHead (nullptr); }

    void render (int samples, int channels = 2)
    {
        juce::AudioBuffer<float> buffer (channels, samples);
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
    }

    VelunAudioProcessor p;
    testproc::FakePlayHead head;
};

TEST_F (ProcessBlockTest, AnEmptyBlockSilencesMetersAndConsumesMidi)
{
    p.outputPeakLeft.store (0.5f);
    p.tailActive.store (true);
    juce::AudioBuffer<float> buffer (2, 0);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 0);
    p.processBlock (buffer, midi);
    EXPECT_EQ (p.outputPeakLeft.load(), 0.0f);
    EXPECT_EQ (p.outputPeakRight.load(), 0.0f);
    EXPECT_FALSE (p.tailActive.load());
    EXPECT_TRUE (midi.isEmpty());
}

struct TempoCase { const char* name; bool hasPosition; double hostBpm; float internal; float expected; };

class HostTempoTest : public ProcessBlockTest, public ::testing::WithParamInterface<TempoCase> {};

TEST_P (HostTempoTest, ResolvesTheBlockTempo)
{
    const auto c = GetParam();
    head.hasPosition = c.hasPosition;
    head.bpm = c.hostBpm;
    p.internalBpm.store (c.internal);
    render (256);
    EXPECT_FLOAT_EQ (p.effectiveBpm.load(), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P (ProcessBlock, HostTempoTest,
    ::testing::Values (TempoCase { "host tempo 4 is ignored", true, 4.0, 97.0f, 97.0f },
                       TempoCase { "host tempo 500 gives 300", true, 500.0, 97.0f, 300.0f },
                       TempoCase { "host tempo 999 gives 300", true, 999.0, 97.0f, 300.0f },
                       TempoCase { "host tempo 1000 is ignored", true, 1000.0, 97.0f, 97.0f },
                       TempoCase { "host tempo 128 is followed", true, 128.0, 97.0f, 128.0f },
                       TempoCase { "no position uses the internal tempo", false, 128.0, 97.0f, 97.0f },
                       TempoCase { "internal tempo is clamped", false, 0.0, 400.0f, 300.0f }),
    [] (const auto& info) { return "case" + std::to_string (info.index); });

TEST_F (ProcessBlockTest, WithoutAPlayHeadPreviewPlayDrivesTheBeatClock)
{
    p.setPlayHead (nullptr);
    p.internalBpm.store (120.0f);
    p.previewPlay.store (true);
    render (480);
    EXPECT_NEAR (p.beatPosition, 480.0 / 48000.0 * 2.0, 1e-9);
    EXPECT_TRUE (p.tailActive.load());

    p.previewPlay.store (false);
    render (480); // still active from the previous block: the clock keeps running once more
    render (480);
    EXPECT_EQ (p.beatPosition, 0.0);
    EXPECT_FALSE (p.tailActive.load());
}

TEST_F (ProcessBlockTest, HostBeatPositionIsAdopted)
{
    head.playing = true;
    head.bpm = 120.0;
    head.ppq = 16.5;
    render (512);
    EXPECT_DOUBLE_EQ (p.beatPosition, 16.5);
}

TEST_F (ProcessBlockTest, PostedMidiTempoLocksAndLeavesHostSync)
{
    p.midiEngine.pendingBpmNorm.store (0.5f);
    render (64);
    EXPECT_FLOAT_EQ (p.internalBpm.load(), 155.0f);
    EXPECT_TRUE (p.bpmLockedByUser.load());
    EXPECT_FALSE (p.hostTempoSync.load());
    EXPECT_FLOAT_EQ (p.midiEngine.pendingBpmNorm.load(), -1.0f);
}

TEST_F (ProcessBlockTest, ALongerBlockGrowsThePostBusOnceAndKeepsIt)
{
    render (1000);
    {
        testalloc::ScopedAllocationCounter counter;
        render (1000);
        render (700);
        EXPECT_EQ (counter.count(), 0) << "the grown post bus is kept";
    }
}

TEST_F (ProcessBlockTest, StopWhileStoppedRewindsTheBeatClock)
{
    p.setPlayHead (nullptr);
    p.previewPlay.store (true);
    render (4800);
    ASSERT_GT (p.beatPosition, 0.0);
    p.setTransportState (VelunAudioProcessor::TransportState::Stopped);
    p.setTransportState (VelunAudioProcessor::TransportState::Stopped);
    render (480);
    EXPECT_NEAR (p.beatPosition, 480.0 / 48000.0 * 2.0, 1e-9) << "the clock restarted from 0";
    EXPECT_FALSE (p.rewindRequested.load());
}

TEST_F (ProcessBlockTest, MetersHoldLouderBlocksAndOtherwiseDecayByTheirFactor)
{
    // An empty session renders silence: each block multiplies the stored peaks by 0.88.
    p.outputPeakLeft.store (0.5f);
    p.outputPeakRight.store (0.25f);
    float left = 0.5f, right = 0.25f;
    for (int block = 1; block <= 6; ++block)
    {
        render (256);
        left *= 0.88f;
        right *= 0.88f;
        EXPECT_FLOAT_EQ (p.outputPeakLeft.load(), left) << "block " << block;
        EXPECT_FLOAT_EQ (p.outputPeakRight.load(), right) << "block " << block;
    }
}

TEST_F (ProcessBlockTest, TailActiveFollowsAStoppedStemUntilItFallsSilent)
{
    auto folder = testaudio::makeTempFolder ("tail");
    ASSERT_TRUE (p.addStemFromFile (testproc::writeSineStem (folder, "ring.wav", 330.0, 4.0)));
    p.prepareToPlay (48000.0, 512);
    head.hasPosition = false;
    p.previewPlay.store (true);
    testproc::renderBlocks (p, 90, 512);
    ASSERT_TRUE (p.tailActive.load());

    // Stopped: the stem's gates and effects ring out, and tailActive says so block by block.
    p.previewPlay.store (false);
    int ringingBlocks = 0, block = 0;
    for (; block < 94 * 30; ++block)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
        const bool sounding = VelunAudioProcessor::isStemStillSounding (*p.getStemAt (0));
        ASSERT_EQ (p.tailActive.load(), sounding) << "block " << block << " after the stop";
        if (! sounding)
            break;
        ++ringingBlocks;
    }
    EXPECT_GE (ringingBlocks, 10) << "a playing stem rings on after the stop";
    EXPECT_FALSE (p.tailActive.load()) << "the tail never ended";
    folder.deleteRecursively();
}

TEST (ProcessBlockAllocations, NoHeapAllocationOncePreparedWithStemsPlaying)
{
    auto folder = testaudio::makeTempFolder ("alloc");
    VelunAudioProcessor p;
    p.clearAllStems();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (p.addStemFromFile (testproc::writeSineStem (folder, juce::String (i) + ".wav", 110.0 * (i + 1), 1.0)));
    p.prepareToPlay (48000.0, 512);
    p.previewPlay.store (true);
    for (int i = 0; i < 3; ++i)
    {
        auto stem = p.getStemAt (i);
        stem->setFxSlot (0, (velun::EffectType) 4, 0.8f);  // Halo Shimmer
        stem->setFxSlot (1, (velun::EffectType) 1, 0.6f);  // Blossom
        stem->noiseEnabled.store (true);
        stem->lfos[2].enabled.store (true);
    }

    // Mappings the MIDI below drives: controller 20 to the master volume, 21 to stem 0's volume.
    juce::ValueTree mappings ("MidiMappings");
    for (auto [number, kind, sub] : { std::tuple { 20, 9, 0 }, std::tuple { 21, 18, 0 } })
    {
        juce::ValueTree map ("Map");
        map.setProperty ("srcKind", 0, nullptr).setProperty ("channel", 0, nullptr)
           .setProperty ("number", number, nullptr).setProperty ("inverted", false, nullptr);
        juce::ValueTree target ("Target");
        target.setProperty ("kind", kind, nullptr).setProperty ("stem", 0, nullptr).setProperty ("sub", sub, nullptr);
        map.appendChild (target, nullptr);
        mappings.appendChild (map, nullptr);
    }
    p.midiEngine.fromValueTree (mappings);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    p.processBlock (buffer, midi); // adopts the list

    testalloc::ScopedAllocationCounter counter;
    for (int block = 0; block < 400; ++block)
    {
        if (block % 50 == 0)
        {
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, 64 + block % 64), 0);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 21, block % 128), 3);
        }
        p.processBlock (buffer, midi);
    }
    EXPECT_EQ (counter.count(), 0);
    // the last controller 20 (block 350) sent 94: the master volume follows it
    EXPECT_NEAR (p.masterVolume.load(), 94.0f / 127.0f * 1.2f, 1.0e-4f);
    folder.deleteRecursively();
}
} // namespace
