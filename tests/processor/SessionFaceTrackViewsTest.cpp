// What the window reads of a track through the session face, and the writes that are not table
// rows, over a real processor without a window: values that follow the track by its handle, and
// nothing read or written once the track has left the session.
#include <gtest/gtest.h>

#include "processor/SessionFace.h"
#include "support/ProcessorHarness.h"

#include <atomic>
#include <thread>
#include <vector>

namespace
{
namespace trackrow = velun::trackrow;

class SessionFaceTrackViews : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = testaudio::makeTempFolder ("facetrackviews");
        processor.clearAllStems();
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE (processor.addStemFromFile (
                testproc::writeSineStem (folder, "track" + juce::String (i) + ".wav", 220.0 * (i + 1), 0.5)));
        processor.prepareToPlay (48000.0, 512);
    }

    void TearDown() override { folder.deleteRecursively(); }

    velun::SessionFace& face() { return processor.getSessionFace(); }

    juce::File folder;
    VelunAudioProcessor processor;
};

TEST_F (SessionFaceTrackViews, ReadOutsFollowTheTrackItsHandleNames)
{
    const auto track = face().getTrack (2);
    const auto stem = processor.getStemAt (2);
    stem->muted.store (true);
    stem->regionStart.store (0.25f);
    stem->loopMode.store (3);
    ASSERT_TRUE (processor.moveStem (2, 0));

    const auto row = face().getTrackRow (0);
    EXPECT_EQ (row.track, track);
    EXPECT_TRUE (row.muted);
    EXPECT_FALSE (row.soloed);

    EXPECT_EQ (face().getTrackDisplayName (track), "track2.wav");
    EXPECT_EQ (face().getTrackFile (track), stem->file);
    const auto view = face().getTrackWaveform (track);
    EXPECT_TRUE (view.present);
    EXPECT_EQ (view.regionStart, 0.25f);
    EXPECT_EQ (view.loopMode, 3);
    EXPECT_EQ (face().getTrackOverview (track), stem->overview);
    EXPECT_EQ (face().getTrackMiniOverview (track), stem->miniOverview);

    EXPECT_TRUE (face().setTrackCustomName (track, "Lead"));
    EXPECT_EQ (stem->getDisplayName(), "Lead");
    EXPECT_EQ (face().getTrackCustomName (track), "Lead");

    EXPECT_TRUE (face().getTrackRow (3).track.isEmpty()) << "outside the list";
}

TEST_F (SessionFaceTrackViews, ARemovedTracksHandleReadsNothingAndChangesNothing)
{
    const auto track = face().getTrack (1);
    const auto kept = processor.getStemAt (1); // an undo entry may keep it alive
    const auto name = kept->getDisplayName();
    kept->pendingSeek.store (-1.0f);
    processor.removeStemAt (1);

    EXPECT_TRUE (face().getTrackDisplayName (track).isEmpty());
    EXPECT_EQ (face().getTrackFile (track), juce::File());
    EXPECT_FALSE (face().getTrackWaveform (track).present);
    EXPECT_EQ (face().getTrackGrainPicture (track).count, 0);

    EXPECT_FALSE (face().setTrackCustomName (track, "Gone"));
    EXPECT_FALSE (face().toggleTrackFlag (track, trackrow::muted));
    EXPECT_FALSE (face().seekTrack (track, 0.5f));
    EXPECT_EQ (kept->getDisplayName(), name);
    EXPECT_FALSE (kept->muted.load());
    EXPECT_LT (kept->pendingSeek.load(), 0.0f) << "no seek was asked of a track no longer in the session";
}

TEST_F (SessionFaceTrackViews, OnlyFlagRowsToggle)
{
    const auto track = face().getTrack (0);
    EXPECT_TRUE (face().toggleTrackFlag (track, trackrow::soloed));
    EXPECT_TRUE (processor.getStemAt (0)->soloed.load());
    EXPECT_FALSE (face().toggleTrackFlag (track, trackrow::grainAmount));
    EXPECT_FALSE (face().toggleTrackFlag (track, trackrow::loopMode));
    EXPECT_FALSE (face().toggleTrackFlag (track, -1));
    EXPECT_FALSE (face().toggleTrackFlag (track, velun::trackparams::numRows));
}

// A mute pressed in the window while a MIDI button flips the same mute on another thread: every
// flip counts, so an odd total of flips always leaves it changed.
TEST_F (SessionFaceTrackViews, AToggleIsOneReadModifyWriteThatLosesNoFlipMadeMeanwhile)
{
    const auto track = face().getTrack (0);
    auto& muted = processor.getStemAt (0)->muted;
    muted.store (false);
    constexpr int flips = 20000;

    std::atomic<bool> go { false };
    std::thread other ([&]
    {
        while (! go.load()) {}
        for (int i = 0; i < flips + 1; ++i)
        {
            auto expected = muted.load();
            while (! muted.compare_exchange_weak (expected, ! expected)) {}
        }
    });
    go.store (true);
    for (int i = 0; i < flips; ++i)
        face().toggleTrackFlag (track, trackrow::muted);
    other.join();

    EXPECT_TRUE (muted.load()) << "a flip was lost";
}
} // namespace
