/*
 * Checks tempo and transport on a processor that never renders a block, so flags meant for the
 * audio side stay readable as they were set. Tempo comes from taps, from a manual value or from
 * the preset, and a user lock marks which of them holds. Transport changes are made directly
 * through setTransportState, or posted as bits to midiEngine and carried out by handleAsyncUpdate,
 * which the tests call themselves.
 */
#include <gtest/gtest.h>

#include "support/ProcessorHarness.h"

namespace
{
// Tap times are in seconds and only their differences matter. `name` appears in failure messages.
struct TapCase
{
    const char* name;
    std::vector<double> taps;
    float expectedBpm;   // internalBpm after the taps
    bool expectLocked;
};

class TapTempoTest : public ::testing::TestWithParam<TapCase> {};

TEST_P (TapTempoTest, SetsALockedTempoFromTheTapIntervals)
{
    const auto c = GetParam();
    VelunAudioProcessor p;
    p.internalBpm.store (120.0f);    // the start-up snapshot's own tempo is not what is tested
    for (double t : c.taps)
        p.registerTap (t);
    EXPECT_FLOAT_EQ (p.internalBpm.load(), c.expectedBpm) << c.name;
    EXPECT_EQ (p.bpmLockedByUser.load(), c.expectLocked) << c.name;
}

// The tempo is 60 over the mean interval, to a tenth: 60 / 0.7 = 85.714 gives 85.7. With six taps
// the last five run from 0.5 to 3.0 s, four intervals in 2.5 s, hence 96. Taps 0.1 s apart would
// mean 600 and are ignored. The gap of 4.1 s before 4.6 leaves that tap alone in a new history, so
// the 120 set earlier stays; a gap of 3 s still counts.
INSTANTIATE_TEST_SUITE_P (Transport, TapTempoTest,
    ::testing::Values (
        TapCase { "one tap sets nothing", { 10.0 }, 120.0f, false },
        TapCase { "half a second gives 120", { 0.0, 0.5 }, 120.0f, true },
        TapCase { "four taps half a second apart", { 0.0, 0.5, 1.0, 1.5 }, 120.0f, true },
        TapCase { "0.7 s gives 85.7", { 0.0, 0.7 }, 85.7f, true },
        TapCase { "taps too fast change nothing", { 0.0, 0.1, 0.2 }, 120.0f, false },
        TapCase { "a sixth tap uses the last five", { 0.0, 0.5, 1.0, 1.5, 2.0, 3.0 }, 60.0f * 4.0f / 2.5f, true },
        TapCase { "a 4 s pause restarts the history", { 0.0, 0.5, 4.6 }, 120.0f, true },
        TapCase { "3 s intervals give 20", { 0.0, 3.0 }, 20.0f, true }),
    [] (const auto& info) { return "case" + std::to_string (info.index); });

TEST (Transport, ManualTempoClampsAndSwitchesHostSyncOff)
{
    VelunAudioProcessor p;
    // Manual tempos are held between 10 and 300: 5 becomes 10, and 900 becomes 300 below.
    p.setManualBpm (5.0f, false);
    EXPECT_FLOAT_EQ (p.internalBpm.load(), 10.0f);
    EXPECT_FALSE (p.bpmLockedByUser.load());
    EXPECT_FALSE (p.hostTempoSync.load()) << "a plug-in stops following the host tempo";
    EXPECT_FLOAT_EQ (p.effectiveBpm.load(), 10.0f);

    p.setManualBpm (900.0f, true);
    EXPECT_FLOAT_EQ (p.internalBpm.load(), 300.0f);
    EXPECT_TRUE (p.bpmLockedByUser.load());
    p.setManualBpm (90.0f, false);
    EXPECT_TRUE (p.bpmLockedByUser.load()) << "false never unlocks";

    // Comparisons with NaN are false, so a plain range check can let it through. Only a finite
    // result is asked for, not a particular tempo.
    p.setManualBpm (std::numeric_limits<float>::quiet_NaN(), false);
    EXPECT_TRUE (std::isfinite (p.internalBpm.load()));
}

TEST (Transport, UnlockReturnsToThePresetTempo)
{
    VelunAudioProcessor p;
    p.setManualBpm (140.0f, true);
    // The preset tempo arrives while 140 is locked; unlocking is what brings 76 into use.
    p.setPresetBpm (76.0f);
    p.unlockAndRestorePresetBpm();
    EXPECT_FALSE (p.bpmLockedByUser.load());
    EXPECT_FLOAT_EQ (p.internalBpm.load(), 76.0f);
    EXPECT_FLOAT_EQ (p.effectiveBpm.load(), 76.0f) << "host sync was switched off by the manual tempo";
}

TEST (Transport, StopRetriggersAndASecondStopRewinds)
{
    auto folder = testaudio::makeTempFolder ("transport");
    VelunAudioProcessor p;
    p.clearAllStems();
    ASSERT_TRUE (p.addStemFromFile (testproc::writeSineStem (folder, "a.wav", 220.0, 0.5)));

    // The first stop comes from Playing and marks the stem for a retrigger. The second finds the
    // transport already stopped, and only then is a rewind asked for.
    p.setTransportState (VelunAudioProcessor::TransportState::Playing);
    p.setTransportState (VelunAudioProcessor::TransportState::Stopped);
    EXPECT_TRUE (p.getStemAt (0)->retriggerPending.load());
    EXPECT_FALSE (p.rewindRequested.load());

    p.setTransportState (VelunAudioProcessor::TransportState::Stopped);
    EXPECT_TRUE (p.rewindRequested.load());
    folder.deleteRecursively();
}

// `bits` is a mask of posted commands: 1 toggles, 2 plays, 4 pauses, 8 stops and 16 records.
// Several can be set at once, as in 8 | 2.
struct PostedCase
{
    const char* name;
    VelunAudioProcessor::TransportState before;
    int bits;
    VelunAudioProcessor::TransportState after;
};

class PostedTransportTest : public ::testing::TestWithParam<PostedCase> {};

TEST_P (PostedTransportTest, CarriesOutTheFirstTransportCommandThatApplies)
{
    const auto c = GetParam();
    VelunAudioProcessor p;
    // Stored directly, so the starting state comes without the side effects of setTransportState.
    p.transportState.store (c.before);
    p.midiEngine.pendingCommands.store (c.bits);
    p.handleAsyncUpdate();
    EXPECT_EQ (p.transportState.load(), c.after) << c.name;
    // The mask is emptied even when a command had no effect, as with record, so nothing is carried
    // out again at the next call.
    EXPECT_EQ (p.midiEngine.pendingCommands.load(), 0);
}

using TS = VelunAudioProcessor::TransportState;
// Pause acts as a toggle when already paused, and stop wins over a play posted with it. Tests are
// named by index because gtest allows no spaces in the names of parameterised tests.
INSTANTIATE_TEST_SUITE_P (Transport, PostedTransportTest,
    ::testing::Values (PostedCase { "toggle while paused plays", TS::Paused, 1, TS::Playing },
                       PostedCase { "toggle while playing pauses", TS::Playing, 1, TS::Paused },
                       PostedCase { "pause while paused plays", TS::Paused, 4, TS::Playing },
                       PostedCase { "play", TS::Stopped, 2, TS::Playing },
                       PostedCase { "stop and play in one call stop", TS::Playing, 8 | 2, TS::Stopped },
                       PostedCase { "record in the plug-in does nothing", TS::Stopped, 16, TS::Stopped }),
    [] (const auto& info) { return "case" + std::to_string (info.index); });

TEST (Transport, PostedSelectionIsClampedToTheList)
{
    auto folder = testaudio::makeTempFolder ("select");
    VelunAudioProcessor p;
    p.clearAllStems();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (p.addStemFromFile (testproc::writeSineStem (folder, juce::String (i) + ".wav", 220.0, 0.2)));
    p.setSelectedStemIndex (0);
    // With three stems the last index is 2, so 7 ends up there. Afterwards -1 means that no
    // selection is waiting.
    p.midiEngine.pendingSelectStem.store (7);
    p.handleAsyncUpdate();
    EXPECT_EQ (p.selectedStemIndex.load(), 2);
    EXPECT_EQ (p.midiEngine.pendingSelectStem.load(), -1);
    folder.deleteRecursively();
}

TEST (Transport, PostedTapsSetTheTempo)
{
    VelunAudioProcessor p;
    // Bit 128 posts one tap. A single tap sets no tempo yet, so the tap count is what shows that
    // it arrived.
    p.midiEngine.pendingCommands.store (128);
    p.handleAsyncUpdate();
    EXPECT_EQ (p.getTapCount(), 1);
}
} // namespace
