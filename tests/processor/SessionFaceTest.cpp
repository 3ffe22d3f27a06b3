// The session face stood up over a real processor, without a window: tracks named by handle,
// parameters written and read by table row.
#include <gtest/gtest.h>

#include "engine/TrackParameterTable.h"
#include "processor/SessionFace.h"
#include "support/ProcessorHarness.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace
{
using velun::TrackRef;
namespace trackrow = velun::trackrow;

// Gives each test three source files of different pitch in a folder of its own. The processor is
// left to the tests, because one of them compares three processors side by side.
class SessionFaceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = testaudio::makeTempFolder ("sessionface");
        for (int i = 0; i < 3; ++i)
            files.push_back (testproc::writeSineStem (folder, "track" + juce::String (i) + ".wav", 220.0 * (i + 1), 0.5));
    }

    void TearDown() override { folder.deleteRecursively(); }

    /** A processor holding the three tracks, ready to play. */
    static void fill (VelunAudioProcessor& p, const std::vector<juce::File>& tracks)
    {
        // A fresh processor already holds a factory session. Clearing it first makes track index i
        // stand for files[i], which the tests rely on.
        p.clearAllStems();
        // A failed assert leaves only this function, and it needs a void return type; the calling
        // test carries on.
        for (auto& f : tracks)
            ASSERT_TRUE (p.addStemFromFile (f));
        p.prepareToPlay (48000.0, 512);
        // No play head is set, so the preview switch is what makes the tracks run.
        p.previewPlay.store (true);
    }

    /** The output bits of `blocks` blocks. */
    static std::vector<float> render (VelunAudioProcessor& p, int blocks)
    {
        // Each block adds 512 left samples and then 512 right ones, so 40 blocks give 40960
        // values. The layout matters only in that both sides of a comparison share it.
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            p.processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                out.insert (out.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + 512);
        }
        return out;
    }

    // Compares bits rather than values, so even 0.0 against -0.0 counts as a difference. The size
    // test comes first because memcmp reads a.size() values from both vectors.
    static bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
    {
        return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
    }

    // The folder holds the sources and goes in TearDown; files keeps them in the order fill adds
    // them.
    juce::File folder;
    std::vector<juce::File> files;
};

TEST_F (SessionFaceTest, AWriteByRowIsWhatTheAudioPlays)
{
    // the same session three times: written through the face, written to the field, untouched
    VelunAudioProcessor viaFace, direct, untouched;
    // All three start from the same files and render the same number of blocks, so only the writes
    // to track 1 can set their outputs apart.
    fill (viaFace, files);
    fill (direct, files);
    fill (untouched, files);

    auto& face = viaFace.getSessionFace();
    const auto track = face.getTrack (1);
    ASSERT_TRUE (face.setTrackParameter (track, trackrow::grainAmount, 0.9f));
    ASSERT_TRUE (face.setTrackParameter (track, trackrow::volume, 0.4f));
    // Rows take floats whatever the field's type; octave is an integer field, and 1.0 has to
    // arrive in it as 1.
    ASSERT_TRUE (face.setTrackParameter (track, trackrow::octave, 1.0f));
    EXPECT_EQ (viaFace.getStemAt (1)->grainAmount.load(), 0.9f);
    EXPECT_EQ (viaFace.getStemAt (1)->volume.load(), 0.4f);
    EXPECT_EQ (viaFace.getStemAt (1)->octave.load(), 1);
    EXPECT_EQ (face.getTrackParameter (track, trackrow::grainAmount), 0.9f);

    direct.getStemAt (1)->grainAmount.store (0.9f);
    direct.getStemAt (1)->volume.store (0.4f);
    direct.getStemAt (1)->octave.store (1);

    // The exact match of a and b needs rendering to be repeatable from one processor to the next.
    // The untouched c guards against a pass in which the written values make no difference to the
    // sound.
    const auto a = render (viaFace, 40), b = render (direct, 40), c = render (untouched, 40);
    EXPECT_TRUE (sameBits (a, b)) << "the face's write is not what the audio read";
    EXPECT_FALSE (sameBits (a, c)) << "the writes changed nothing audible";
}

// One write through the face and the value expected back. Both are floats even for integer and
// flag rows, as the face reads and writes floats.
struct RowWriteCase
{
    const char* what;
    int row;
    float value;
    float stored;   // what reads back
};

// SessionFaceTest already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class SessionFaceRowWrite : public SessionFaceTest, public ::testing::WithParamInterface<RowWriteCase> {};

TEST_P (SessionFaceRowWrite, LimitsAndRoundsAsTheRowSays)
{
    const auto c = GetParam();
    VelunAudioProcessor p;
    fill (p, files);
    auto& face = p.getSessionFace();
    const auto track = face.getTrack (0);
    // A value outside the row's range is still accepted: the write returns true and stores the
    // nearest limit, as volume 3.0 becoming 1.25 shows.
    ASSERT_TRUE (face.setTrackParameter (track, c.row, c.value)) << c.what;
    EXPECT_EQ (face.getTrackParameter (track, c.row), c.stored) << c.what;
}

INSTANTIATE_TEST_SUITE_P (SessionFace, SessionFaceRowWrite,
    ::testing::Values (RowWriteCase { "a float in range is stored as given", trackrow::detuneCents, -12.25f, -12.25f },
                       RowWriteCase { "a float above its range takes the top", trackrow::volume, 3.0f, 1.25f },
                       RowWriteCase { "a float below its range takes the bottom", trackrow::grainSpeed, -7.0f, -1.0f },
                       RowWriteCase { "an int half rounds away from zero", trackrow::octave, 0.5f, 1.0f },
                       RowWriteCase { "a negative int half rounds away from zero", trackrow::octave, -0.5f, -1.0f },
                       RowWriteCase { "an int below a half rounds down", trackrow::noiseType, 2.49f, 2.0f },
                       RowWriteCase { "an int past its range takes the top", trackrow::filterMode, 1.0e30f, 2.0f },
                       RowWriteCase { "an int key may be none", trackrow::targetKey, -1.0f, -1.0f },
                       RowWriteCase { "a flag from a half is on", trackrow::muted, 0.5f, 1.0f },
                       RowWriteCase { "a flag below a half is off", trackrow::grainEnabled, 0.4f, 0.0f }),
    [] (const auto& info) { return "case" + std::to_string (info.index); });

TEST_F (SessionFaceTest, RefusesWhatIsNotARowOrNotANumber)
{
    VelunAudioProcessor p;
    fill (p, files);
    auto& face = p.getSessionFace();
    const auto track = face.getTrack (0);
    const float before = p.getStemAt (0)->volume.load();
    // The two nearest invalid rows: one before the first and one past the last.
    EXPECT_FALSE (face.setTrackParameter (track, -1, 0.5f));
    EXPECT_FALSE (face.setTrackParameter (track, trackrow::numRows, 0.5f));
    // Values that are not finite are refused rather than limited, unlike the large but finite
    // 1.0e30 in the row cases. A stored NaN would also compare false with any range limit.
    EXPECT_FALSE (face.setTrackParameter (track, trackrow::volume, std::numeric_limits<float>::quiet_NaN()));
    EXPECT_FALSE (face.setTrackParameter (track, trackrow::volume, std::numeric_limits<float>::infinity()));
    EXPECT_EQ (p.getStemAt (0)->volume.load(), before);
    // Reading an invalid row gives 0, as there is no table entry to take a default from.
    EXPECT_EQ (face.getTrackParameter (track, trackrow::numRows), 0.0f);
}

TEST_F (SessionFaceTest, ARemovedTracksHandleWritesNothingAndReadsTheDefault)
{
    VelunAudioProcessor p;
    fill (p, files);
    auto& face = p.getSessionFace();
    const auto track = face.getTrack (1);
    ASSERT_TRUE (face.setTrackParameter (track, trackrow::scatter, 0.6f));

    // something else (an undo entry, a list the audio thread is letting go of) keeps it alive
    const auto kept = p.getStemAt (1);
    // The handle was taken before the removal, and kept still owns the track. A lookup that only
    // asked whether the object is alive would therefore still find it; the face has to check that
    // it is in the session.
    p.removeStemAt (1);

    EXPECT_EQ (face.indexOfTrack (track), -1);
    EXPECT_FALSE (face.setTrackParameter (track, trackrow::scatter, 0.9f));
    EXPECT_EQ (kept->scatter.load(), 0.6f) << "a track no longer in the session was written";
    EXPECT_EQ (face.getTrackParameter (track, trackrow::scatter), velun::trackparams::info[trackrow::scatter].defaultValue);
    // The former track 2 now sits at index 1. A handle that remembered its index would write
    // there.
    for (int i = 0; i < p.getNumStems(); ++i)
        EXPECT_NE (p.getStemAt (i)->scatter.load(), 0.9f) << "the write went to another track";
}

TEST_F (SessionFaceTest, AMovedTrackIsFoundAtItsNewPlace)
{
    VelunAudioProcessor p;
    fill (p, files);
    auto& face = p.getSessionFace();
    const auto first = face.getTrack (0);
    const auto moved = p.getStemAt (0);
    // Moving 0 to 2 turns the order 0, 1, 2 into 1, 2, 0.
    ASSERT_TRUE (p.moveStem (0, 2));

    EXPECT_EQ (face.indexOfTrack (first), 2);
    EXPECT_EQ (face.getTrack (2), first);
    ASSERT_TRUE (face.setTrackParameter (first, trackrow::filterCutoff, 0.3f));
    EXPECT_EQ (moved->filterCutoff.load(), 0.3f);
    // Index 0 now belongs to the former track 1, which must still have its default cutoff.
    EXPECT_EQ (p.getStemAt (0)->filterCutoff.load(), velun::trackparams::info[trackrow::filterCutoff].defaultValue);
}

TEST_F (SessionFaceTest, HandlesCompareByTrack)
{
    VelunAudioProcessor p;
    fill (p, files);
    auto& face = p.getSessionFace();
    EXPECT_EQ (face.getTrack (1), face.getTrack (1));
    EXPECT_NE (face.getTrack (0), face.getTrack (1));
    // Both ends outside the three tracks give an empty handle, equal to a default-made TrackRef,
    // so callers can ask for any index and test the result.
    EXPECT_TRUE (face.getTrack (3).isEmpty());
    EXPECT_TRUE (face.getTrack (-1).isEmpty());
    EXPECT_EQ (face.getTrack (3), TrackRef());
    EXPECT_FALSE (face.getTrack (0).isEmpty());

    face.setSelectedStemIndex (2);
    EXPECT_EQ (face.getSelectedTrack(), face.getTrack (2));
    EXPECT_EQ (face.indexOfTrack (TrackRef()), -1);

    p.clearAllStems();
    // The selection named track 2 before the clear; with no tracks left it must not return a stale
    // handle.
    EXPECT_TRUE (face.getSelectedTrack().isEmpty());
}

// The DRY BLEND fader writes the dry share; opening it from silence restarts the dry envelope,
// so the dry track comes in with its attack rather than mid-note.
TEST_F (SessionFaceTest, DryBlendRestartsTheDryEnvelopeWhenItOpens)
{
    // wetBefore is the stored wet share and dryShare the fader value to write. A restart is
    // expected only when the dry side was silent before and is open after.
    struct Case { float wetBefore, dryShare; bool restarts; };
    const Case cases[] {
        { 1.0f, 0.02f, true },      // 0 % dry to 2 %
        { 1.0f, 0.01f, false },     // 1 % is not yet open
        { 0.9f, 0.2f, false },      // already open
        { 0.5f, 0.0f, false },
        { 1.0f, 1.7f, true },       // limited to all dry
    };
    VelunAudioProcessor p;
    fill (p, files);
    auto& face = p.getSessionFace();
    const auto track = face.getTrack (2);
    auto stem = p.getStemAt (2);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.dryShare);
        stem->trackDryWet.store (c.wetBefore);
        // The request is cleared for each case, so a restart left from an earlier one cannot pass
        // for a new one.
        stem->dryEnvelopeRequest.store (0);
        ASSERT_TRUE (face.setTrackDryBlend (track, c.dryShare));
        // The field stores the wet share, so a dry share of 0.02 is kept as 0.98. A share of 1.7
        // would give -0.7 and is limited to 0.
        EXPECT_NEAR (stem->trackDryWet.load(), std::clamp (1.0f - c.dryShare, 0.0f, 1.0f), 1.0e-6f);
        EXPECT_EQ (stem->dryEnvelopeRequest.load(), c.restarts ? 1 : 0);
    }

    p.removeStemAt (2);
    // The handle is now out of date, and the other writes that are not table rows must refuse it
    // as well.
    EXPECT_FALSE (face.setTrackDryBlend (track, 0.5f));
    EXPECT_FALSE (face.requestDryEnvelopeRestart (track, 1));
    EXPECT_FALSE (face.setTrackLfoEnabled (track, 0, true));
}

// Something else (an undo entry, a list the audio thread is letting go of) may keep a removed
// track alive: none of the effect-slot edits may reach it.
TEST_F (SessionFaceTest, ARemovedTracksEffectSlotEditsAreRefusedAndWriteNothing)
{
    // Wraps the edits behind one signature, so the same list can run on a track in the session and
    // on a removed one.
    struct Case
    {
        const char* what;
        std::function<bool (velun::SessionFace&, const TrackRef&)> edit;
    };
    const Case cases[] {
        { "effect", [] (velun::SessionFace& f, const TrackRef& t) { return f.setTrackFxSlotEffect (t, 0, 3); } },
        { "amount", [] (velun::SessionFace& f, const TrackRef& t) { return f.setTrackFxSlotAmount (t, 0, 0.9f); } },
        { "add", [] (velun::SessionFace& f, const TrackRef& t) { return f.addTrackFxSlot (t); } },
        { "remove", [] (velun::SessionFace& f, const TrackRef& t) { return f.removeTrackFxSlot (t, 0); } },
        { "chain", [] (velun::SessionFace& f, const TrackRef& t) { return f.applyTrackFxChain (t, 1); } },
        { "silence", [] (velun::SessionFace& f, const TrackRef& t) { return f.silenceTrackFxSlots (t); } },
    };

    VelunAudioProcessor p;
    fill (p, files);
    auto& face = p.getSessionFace();
    const auto track = face.getTrack (1);
    const auto kept = p.getStemAt (1);
    // Three used slots leave something to remove, and the amounts of 0.5 make an overwrite by the
    // 0.9 edit or by silencing visible.
    kept->numFxSlots.store (3);
    for (int i = 0; i < 3; ++i)
        kept->fxSlotAmounts[(size_t) i].store (0.5f);

    // Puts the slot count and all slots, including those past the count, into one text, so a
    // single comparison catches a write to any of them.
    const auto rackOf = [] (const velun::StemSlot& s)
    {
        juce::String text (s.numFxSlots.load());
        for (size_t i = 0; i < s.fxSlotTypes.size(); ++i)
            text << " " << s.fxSlotTypes[i].load() << ":" << s.fxSlotAmounts[i].load();
        return text;
    };
    const auto before = rackOf (*kept);

    // Runs the same edits on track 0 first. Since they succeed there, a false result later comes
    // from the removal and not from a bad slot or effect number.
    for (const auto& c : cases)
        ASSERT_TRUE (c.edit (face, face.getTrack (0))) << c.what << " works on a track in the session";

    p.removeStemAt (1);
    for (const auto& c : cases)
    {
        EXPECT_FALSE (c.edit (face, track)) << c.what;
        EXPECT_EQ (rackOf (*kept), before) << c.what << " reached a track no longer in the session";
    }
}

// What the cards read comes from the track itself, and a removed track reads as a new one.
TEST_F (SessionFaceTest, AReadoutCopiesTheTrack)
{
    VelunAudioProcessor p;
    fill (p, files);
    auto& face = p.getSessionFace();
    const auto track = face.getTrack (0);
    auto stem = p.getStemAt (0);
    stem->filterMode.store (2);
    // With six slots in use, index 5 is the last one, so the amount check below reaches the end of
    // the used slots.
    stem->numFxSlots.store (6);
    stem->fxSlotAmounts[5].store (0.25f);
    stem->lfos[3].depth.store (0.7f);
    ASSERT_TRUE (face.setTrackLfoEnabled (track, 3, true));

    velun::TrackReadout r;
    ASSERT_TRUE (face.readTrack (track, r));
    EXPECT_EQ (r.intField (trackrow::filterMode), 2);
    EXPECT_EQ (r.numFxSlots, 6);
    EXPECT_EQ (r.fxSlotAmounts[5], 0.25f);
    EXPECT_TRUE (r.lfos[3].enabled);
    EXPECT_EQ (r.lfos[3].depth, 0.7f);

    // Puts a leftover modulation offset in place by hand, so the switch-off has something to
    // clear.
    stem->lfos[3].lastOffset.store (0.3f);
    ASSERT_TRUE (face.setTrackLfoEnabled (track, 3, false));
    EXPECT_EQ (stem->lfos[3].lastOffset.load(), 0.0f) << "a switched-off LFO leaves no offset behind";

    p.removeStemAt (0);
    // r still holds the first read's values, filter mode 2 and 6 slots. A failed read must reset
    // them, or the caller would go on showing a track that is gone.
    EXPECT_FALSE (face.readTrack (track, r));
    EXPECT_EQ (r.intField (trackrow::filterMode), 0);
    EXPECT_EQ (r.numFxSlots, 0);
}
} // namespace
