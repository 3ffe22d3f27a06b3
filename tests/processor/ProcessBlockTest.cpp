/*
 * Drives the plug-in's processBlock without a real host and checks what a block leaves behind:
 * tempo, beat clock, peak meters, tail flag, consumed MIDI, output samples and heap allocations. A
 * test sets up a session, prepares it at 48 kHz for 512 samples, starts the transport through
 * previewPlay or a fake play head, renders blocks and then reads the public state of the processor
 * and its renderer. Stopping matters as much as playing, because a tailActive flag left by one
 * block keeps the clock running in the next. Tests that need audio write sine files to a temporary
 * folder.
 */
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
        // At 120 BPM and 48 kHz a beat lasts 24000 samples, which is where the beat positions
        // expected below come from.
        p.internalBpm.store (120.0f);
        p.prepareToPlay (48000.0, 512);
        p.setPlayHead (&head);
    }
    // The processor keeps a raw pointer to the play head, and head, declared after p, is destroyed
    // first. Detaching it here keeps that pointer from outliving its target.
    void TearDown() override { p.setPlayHead (nullptr); }

    // The rendered audio is thrown away, so this suits tests that read the processor's state
    // afterwards. It allocates a buffer on each call and must stay out of code measured by an
    // allocation counter.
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
    // The left peak and the tail flag start at non-zero values, so finding them cleared proves
    // that the block wrote them even though it had no samples to render.
    p.getRenderer().outputPeakLeft.store (0.5f);
    p.getRenderer().tailActive.store (true);
    juce::AudioBuffer<float> buffer (2, 0);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 0);
    p.processBlock (buffer, midi);
    EXPECT_EQ (p.getRenderer().outputPeakLeft.load(), 0.0f);
    EXPECT_EQ (p.getRenderer().outputPeakRight.load(), 0.0f);
    EXPECT_FALSE (p.getRenderer().tailActive.load());
    EXPECT_TRUE (midi.isEmpty());
}

struct TempoCase { const char* name; bool hasPosition; double hostBpm; float internal; float expected; };

// Deriving from the fixture gives each tempo case a fresh processor and play head, so no tempo
// carries over from the case before.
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

// Host tempos too low or too high to be believable fall back to the internal 97 BPM, while 500 and
// 999 are accepted and then limited to 300. The internal tempo has the same upper limit, as 400
// becomes 300. The fallback of 97 differs from the fixture's 120, so the two can't be confused.
// Test names use the index because GoogleTest names can't hold the spaces in the descriptions,
// which are printed on failure instead.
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
    // 480 samples at 48 kHz are 0.01 s, and 120 BPM is 2 beats per second, so the clock stands at
    // 0.02 beats.
    EXPECT_NEAR (p.getRenderer().beatPosition, 480.0 / 48000.0 * 2.0, 1e-9);
    EXPECT_TRUE (p.getRenderer().tailActive.load());

    p.previewPlay.store (false);
    render (480); // still active from the previous block: the clock keeps running once more
    // Two stopped blocks are needed before the clock reads 0: the first still sees the old flag,
    // and with no stems to ring there is nothing to keep it set for the second.
    render (480);
    EXPECT_EQ (p.getRenderer().beatPosition, 0.0);
    EXPECT_FALSE (p.getRenderer().tailActive.load());
}

TEST_F (ProcessBlockTest, HostBeatPositionIsAdopted)
{
    head.playing = true;
    head.bpm = 120.0;
    head.ppq = 16.5;
    render (512);
    // After the block the clock still shows the host's position for the block's start. Had the 512
    // samples been added, it would read about 16.5213.
    EXPECT_DOUBLE_EQ (p.getRenderer().beatPosition, 16.5);
}

TEST_F (ProcessBlockTest, PostedMidiTempoLocksAndLeavesHostSync)
{
    // A posted tempo is used once: the block turns 0.5 into 155 BPM and puts -1 in its place, a
    // value outside the normalised range. The user lock and the loss of host sync belong to the
    // same step, otherwise the host's tempo could replace the posted one.
    p.midiEngine.pendingBpmNorm.store (0.5f);
    render (64);
    EXPECT_FLOAT_EQ (p.internalBpm.load(), 155.0f);
    EXPECT_TRUE (p.bpmLockedByUser.load());
    EXPECT_FALSE (p.hostTempoSync.load());
    EXPECT_FLOAT_EQ (p.midiEngine.pendingBpmNorm.load(), -1.0f);
}

TEST_F (ProcessBlockTest, ALongerBlockNeverAllocates)
{
    // Both sizes exceed the prepared 512 samples. The buffers are created before the counter
    // starts, since their own allocations would be counted too, and the first long block is
    // measured as well, so growing once on first use would also fail.
    juce::AudioBuffer<float> longBlock (2, 1000), shorterBlock (2, 700);
    juce::MidiBuffer midi;
    testalloc::ScopedAllocationCounter counter;
    p.processBlock (longBlock, midi);
    p.processBlock (longBlock, midi);
    p.processBlock (shorterBlock, midi);
    EXPECT_EQ (counter.count(), 0) << "a block longer than prepared is rendered in pieces, not by growing buses";
}

TEST_F (ProcessBlockTest, StopWhileStoppedRewindsTheBeatClock)
{
    p.setPlayHead (nullptr);
    p.previewPlay.store (true);
    // 4800 samples move the clock to 0.2 beats, a position that a missing rewind would leave
    // visible.
    render (4800);
    ASSERT_GT (p.getRenderer().beatPosition, 0.0);
    p.setTransportState (VelunAudioProcessor::TransportState::Stopped);
    // The first call stops the running transport and the second, made while stopped, asks for the
    // rewind. The next block still advances because the previous one left the tail flag set, so it
    // ends at 0.02 beats; without the rewind it would end at 0.22.
    p.setTransportState (VelunAudioProcessor::TransportState::Stopped);
    render (480);
    EXPECT_NEAR (p.getRenderer().beatPosition, 480.0 / 48000.0 * 2.0, 1e-9) << "the clock restarted from 0";
    EXPECT_FALSE (p.rewindRequested.load());
}

TEST_F (ProcessBlockTest, MetersHoldLouderBlocksAndOtherwiseDecayByTheirFactor)
{
    // An empty session renders silence: each block multiplies the stored peaks by 0.88.
    p.getRenderer().outputPeakLeft.store (0.5f);
    // Different start values for left and right would expose swapped channels. The expected values
    // are multiplied block by block, like the stored peaks, so rounding builds up the same way;
    // after six blocks the left one is about 0.232.
    p.getRenderer().outputPeakRight.store (0.25f);
    float left = 0.5f, right = 0.25f;
    for (int block = 1; block <= 6; ++block)
    {
        render (256);
        left *= 0.88f;
        right *= 0.88f;
        EXPECT_FLOAT_EQ (p.getRenderer().outputPeakLeft.load(), left) << "block " << block;
        EXPECT_FLOAT_EQ (p.getRenderer().outputPeakRight.load(), right) << "block " << block;
    }
}

TEST_F (ProcessBlockTest, TailActiveFollowsAStoppedStemUntilItFallsSilent)
{
    auto folder = testaudio::makeTempFolder ("tail");
    ASSERT_TRUE (p.addStemFromFile (testproc::writeSineStem (folder, "ring.wav", 330.0, 4.0)));
    p.prepareToPlay (48000.0, 512);
    // The fixture's play head is still attached, so it must report no position for previewPlay to
    // control the transport.
    head.hasPosition = false;
    p.previewPlay.store (true);
    testproc::renderBlocks (p, 90, 512);
    ASSERT_TRUE (p.getRenderer().tailActive.load());

    // Stopped: the stem's gates and effects ring out, and tailActive says so block by block.
    p.previewPlay.store (false);
    int ringingBlocks = 0, block = 0;
    // 94 blocks of 512 samples last about one second, so the loop gives the tail up to 30 seconds
    // to end. If it doesn't, the flag check after the loop fails instead of the test hanging.
    for (; block < 94 * 30; ++block)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
        // Asked after the block, so the renderer's own test of the stem and the flag describe the
        // same moment.
        const bool sounding = velun::SessionRenderer::isStemStillSounding (*p.getStemAt (0));
        ASSERT_EQ (p.getRenderer().tailActive.load(), sounding) << "block " << block << " after the stop";
        if (! sounding)
            break;
        ++ringingBlocks;
    }
    EXPECT_GE (ringingBlocks, 10) << "a playing stem rings on after the stop";
    EXPECT_FALSE (p.getRenderer().tailActive.load()) << "the tail never ended";
    folder.deleteRecursively();
}

/** A playing session of two tracks with effect and noise tails, prepared at 512 samples. */
std::unique_ptr<VelunAudioProcessor> makeLongBlockSession (const juce::File& folder)
{
    auto p = std::make_unique<VelunAudioProcessor>();
    p->clearAllStems();
    for (int i = 0; i < 2; ++i)
    {
        // A file is written only when it is missing. A second session made from the same folder
        // therefore loads the very same audio, which the comparison of two sessions relies on.
        const auto file = folder.getChildFile (juce::String (i) + ".wav");
        if (! file.existsAsFile())
            testproc::writeSineStem (folder, file.getFileName(), 220.0 * (i + 1), 1.0);
        // The ASSERT macros can't be used in a function that returns a value, so a failed load is
        // reported as null and the caller asserts on it.
        if (! p->addStemFromFile (file))
            return nullptr;
    }
    p->prepareToPlay (48000.0, 512);
    p->previewPlay.store (true);
    auto stem = p->getStemAt (0);
    stem->setFxSlot (0, (velun::EffectType) 1, 0.7f);   // Blossom: a reverb
    stem->noiseEnabled.store (true);
    p->getStemAt (1)->lfos[2].enabled.store (true);
    return p;
}

TEST (ProcessBlockLongBlocks, ABlockLongerThanPreparedSoundsLikeThePreparedBlocksItHolds)
{
    auto folder = testaudio::makeTempFolder ("longblocks");
    auto longHost = makeLongBlockSession (folder);
    auto shortHost = makeLongBlockSession (folder);
    ASSERT_NE (longHost, nullptr);
    ASSERT_NE (shortHost, nullptr);

    // 24 blocks of 2000 samples are exactly one second, half of it playing and half stopped. 2000
    // is not a multiple of 512, so each host block ends in a shorter piece.
    constexpr int hostBlock = 2000, blocks = 24;
    juce::AudioBuffer<float> longBuffer (2, hostBlock);
    juce::AudioBuffer<float> shortBuffer (2, 512);
    juce::MidiBuffer midi;
    double sumSquares = 0.0, worstDifference = 0.0;

    // the second half stops the transport, so the tails ring out across the pieces too
    for (int block = 0; block < blocks; ++block)
    {
        const bool play = block < blocks / 2;
        longHost->previewPlay.store (play);
        shortHost->previewPlay.store (play);
        {
            // The inner scope ends the count before the second processor runs, so only the long
            // block is measured.
            testalloc::ScopedAllocationCounter counter;
            longHost->processBlock (longBuffer, midi);
            ASSERT_EQ (counter.count(), 0) << "block " << block;
        }

        // the same audio as a host delivering the prepared size would get: 512, 512, 512, 464
        for (int start = 0; start < hostBlock; start += 512)
        {
            const int len = std::min (512, hostBlock - start);
            // The last argument lets the buffer keep its memory when it shrinks to 464 samples and
            // grows back to 512.
            shortBuffer.setSize (2, len, false, false, true);
            shortHost->processBlock (shortBuffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < len; ++i)
                {
                    const float expected = shortBuffer.getSample (ch, i);
                    // start + i finds the same moment in the long block: sample 463 of the last
                    // piece is compared with sample 1536 + 463 = 1999.
                    worstDifference = std::max (worstDifference, (double) std::abs (longBuffer.getSample (ch, start + i) - expected));
                    sumSquares += (double) expected * expected;
                }
        }
        // Compared only here, after the pieces add up to the whole host block and both processors
        // have rendered the same number of samples.
        EXPECT_EQ (longHost->getRenderer().tailActive.load(), shortHost->getRenderer().tailActive.load()) << "block " << block;
        EXPECT_DOUBLE_EQ (longHost->getRenderer().beatPosition, shortHost->getRenderer().beatPosition) << "block " << block;
    }

    // Guards the comparison below, which two silent sessions would pass as well. The divisor is
    // the number of samples summed: 2 channels of 2000 samples in 24 blocks, or 96000.
    EXPECT_GT (std::sqrt (sumSquares / (2.0 * hostBlock * blocks)), 0.01) << "the session was heard";
    EXPECT_LT (worstDifference, 1.0e-6);
    EXPECT_GT (longHost->getRenderer().outputPeakLeft.load(), 0.0f) << "the meters saw the whole block";
    folder.deleteRecursively();
}

TEST (ProcessBlockRawBypass, ARingingTailFadesOutAndTheStemFallsQuiet)
{
    auto folder = testaudio::makeTempFolder ("rawtail");
    VelunAudioProcessor p;
    p.clearAllStems();
    ASSERT_TRUE (p.addStemFromFile (testproc::writeSineStem (folder, "tone.wav", 330.0, 2.0)));
    p.prepareToPlay (48000.0, 512);
    auto stem = p.getStemAt (0);
    stem->setFxSlot (0, (velun::EffectType) 1, 1.0f);   // Blossom: the shared reverb

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // Measuring also moves time on: each call renders one block, about 10.7 ms, and returns the
    // level of its left channel.
    const auto blockRms = [&]
    {
        p.processBlock (buffer, midi);
        return (double) buffer.getRMSLevel (0, 0, 512);
    };

    p.previewPlay.store (true);
    for (int b = 0; b < 94; ++b)   // 1 s into the reverb
        blockRms();
    p.previewPlay.store (false);
    // the track's own release fades out within seconds; its reverb rings on
    const auto trackFaded = [&]
    {
        // Taking the largest of the four envelope values means that both the gated and the dry
        // path must have faded before the track counts as silent.
        return std::max ({ stem->gate.audibleGate, stem->gate.grainEnvLevel, stem->dry.dryGate, stem->dry.dryEnvLevel }) < 5.0e-5f;
    };
    for (int b = 0; b < 1000 && ! trackFaded(); ++b)
        blockRms();
    // The wait above gives up after 1000 blocks, about 10.7 s. Without this check, the level
    // measured next could still contain the track itself and not just its reverb.
    ASSERT_TRUE (trackFaded());
    const double ringing = blockRms();
    ASSERT_GT (ringing, 0.0005) << "the reverb tail rings after the track has faded";
    ASSERT_TRUE (p.getRenderer().tailActive.load());

    p.rawBypass.store (true);
    std::vector<double> fade;
    for (int b = 0; b < 40; ++b)
        fade.push_back (blockRms());

    // The limits are relative to the level just before bypass. The first block must keep more than
    // a fifth of it, and the ninth, which ends 96 ms after the switch, must be below a thousandth.
    EXPECT_GT (fade[0], 0.2 * ringing) << "no cut: the tail fades out";
    EXPECT_LT (fade[8], 0.001 * ringing) << "a short fade";
    EXPECT_LT (fade.back(), 1.0e-9) << "only the master DC blocker's last breath";
    EXPECT_FALSE (velun::SessionRenderer::isStemStillSounding (*stem));
    EXPECT_FALSE (p.getRenderer().tailActive.load()) << "the stem fell quiet while raw bypass stays on";

    p.rawBypass.store (false);
    // The transport is still stopped, so sound here could only be reverb that bypass had muted but
    // kept in memory.
    for (int b = 0; b < 20; ++b)
        EXPECT_LT (blockRms(), 1.0e-9) << "the hidden tail does not come back, block " << b;
    folder.deleteRecursively();
}

TEST (ProcessBlockRawBypass, NoiseStillFadingOnAStoppedTrackFadesOutInsteadOfFreezing)
{
    auto folder = testaudio::makeTempFolder ("rawnoise");
    VelunAudioProcessor p;
    p.clearAllStems();
    ASSERT_TRUE (p.addStemFromFile (testproc::writeSineStem (folder, "tone.wav", 330.0, 2.0)));
    p.prepareToPlay (48000.0, 512);
    auto stem = p.getStemAt (0);
    stem->noiseEnabled.store (true);
    stem->noiseLevel.store (1.0f);
    stem->noiseBypassFx.store (true);   // past the effects: the fade is heard on the post bus

    p.previewPlay.store (true);
    testproc::renderBlocks (p, 94, 512);
    p.previewPlay.store (false);
    // Waits on the track's envelopes alone, because the test needs the moment when they are down
    // and the slower noise level is still up.
    for (int b = 0; b < 1000 && std::max ({ stem->gate.audibleGate, stem->gate.grainEnvLevel, stem->dry.dryGate, stem->dry.dryEnvLevel }) >= 5.0e-5f; ++b)
        testproc::renderBlocks (p, 1, 512);
    ASSERT_GT (stem->noise.levelFollower, 0.001f) << "the track has faded, its noise not yet";
    ASSERT_TRUE (p.getRenderer().tailActive.load());

    p.rawBypass.store (true);
    testproc::renderBlocks (p, 282, 512);   // 3 s: more than four times the noise's 0.7 s release
    // If bypass merely skipped the stem, this level would keep its old value and the stem would
    // count as sounding for as long as bypass stayed on.
    EXPECT_LT (stem->noise.levelFollower, 0.001f);
    EXPECT_FALSE (velun::SessionRenderer::isStemStillSounding (*stem));
    EXPECT_FALSE (p.getRenderer().tailActive.load()) << "the stem fell quiet while raw bypass stays on";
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
    // Reserves room up front, so that adding events inside the measured loop doesn't allocate in
    // the test's own buffer.
    midi.ensureSize (4096);
    p.processBlock (buffer, midi); // adopts the list

    testalloc::ScopedAllocationCounter counter;
    for (int block = 0; block < 400; ++block)
    {
        // Controllers arrive in blocks 0, 50 and so on up to 350. In the last of these 350 % 64 is
        // 30, so controller 20 sends 64 + 30 = 94, which scales to a master volume of about 0.888.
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
