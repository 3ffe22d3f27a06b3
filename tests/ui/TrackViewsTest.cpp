// The waveform canvas and the track list, driven with synthetic mouse events on the real
// components of a real editor over a processor with the factory session.
#include "EditorRig.h"
#include "ui/SyntheticMouse.h"
#include "support/ProcessorHarness.h"

#include "files/ExternalOpener.h"
#include "processor/SessionFace.h"
#include "ui/StemListPanel.h"
#include "ui/WaveformCanvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// The left button is the default here. Releases pass empty modifiers explicitly, as no button is
// down by then.
juce::MouseEvent makeMouseEvent (juce::Component& c, juce::Point<float> pos, juce::Point<float> downPos,
                                 juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    return uitest::mouseEvent (c, pos, downPos, mods);
}

// Only the press, without a release. It suits controls that act on the press, but on the canvas it
// leaves any drag it started open until a mouseUp follows.
void press (juce::Component& c, juce::Point<float> pos, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    c.mouseDown (makeMouseEvent (c, pos, pos, mods));
}

/** Press at `from`, drag through `through` in order, release at the last point. */
void dragAlong (juce::Component& c, juce::Point<float> from, const std::vector<juce::Point<float>>& through)
{
    c.mouseDown (makeMouseEvent (c, from, from));
    for (auto p : through)
        c.mouseDrag (makeMouseEvent (c, p, from));
    // With no drag points the release falls on the press point, which makes the gesture a plain
    // click.
    const auto last = through.empty() ? from : through.back();
    c.mouseUp (makeMouseEvent (c, last, from, {}));
}

// The base of the tests in this file that need an editor. Google Test makes a new object for each
// test, so regions, order and names changed by one test are gone in the next.
struct TrackViews : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_NE (rig.editor, nullptr);
        ASSERT_GE (session().getNumStems(), 4) << "the factory session brings four tracks";
        // The tests press at fixed places such as x 190 and at fractions of the plot, so a canvas
        // that was never laid out has to stop them here.
        ASSERT_GT (canvas().getWidth(), 300);
    }

    velun::SessionFace& session() { return rig.session(); }
    velun::WaveformCanvas& canvas() { return rig.editor->getWaveform(); }
    velun::StemListPanel& list() { return rig.editor->getStemList(); }
    velun::StemListPanel::RowsContainer& rows() { return list().getRowsContainer(); }

    // The tracks in their current order, as plain pointers. A pointer identifies the track itself,
    // so a move is noticed even when names or files are alike.
    std::vector<velun::StemSlot*> order()
    {
        std::vector<velun::StemSlot*> stems;
        for (int i = 0; i < session().getNumStems(); ++i)
            stems.push_back (rig.processor.getStemAt (i).get());
        return stems;
    }

    // Turns a position in the file, 0 to 1, into an x on the canvas: with a plot at x 10 and 400
    // px wide, 0.25 gives 110. Values below 0 or above 1 are allowed and land outside the plot,
    // which the edge cases use.
    float xOf (float normalised) const
    {
        // The cast is needed only because canvas() is not const. Nothing is changed through it.
        const auto plot = const_cast<TrackViews*> (this)->canvas().getWavePlotBounds();
        return plot.getX() + normalised * plot.getWidth();
    }

    // A height in the middle of the waveform's screen, well away from the buttons below it, so a
    // press there reaches a handle or the playhead.
    float glassMidY() { return canvas().getGlassScreenBounds().getCentreY(); }

    /** Centre of the name area of expanded row i. */
    juce::Point<float> rowNamePoint (int i) { return { 90.0f, 46.0f * (float) i + 23.0f }; }

    editorrig::OpenEditor rig { false, true };
};

//==============================================================================
TEST_F (TrackViews, RegionHandlesStopShortOfEachOtherAndOfTheEnds)
{
    // start and end are the region before the drag, and dragStart says which handle is taken. The
    // expected pair names both ends, so a drag that also moves the other handle fails.
    struct Case
    {
        const char* what;
        float start, end;
        bool dragStart;
        float to;             // normalised pointer position the handle is dragged to
        float expectedStart, expectedEnd;
        float grabOffset = 0.0f; // px right of the handle: close handles are told apart by distance
    };
    // The handles keep 0.02 between them: a start dragged towards 0.95 stops at 0.6 - 0.02 = 0.58,
    // and an end dragged towards 0.05 stops at 0.3 + 0.02 = 0.32. With the start at 0.99 that
    // distance would put the end at 1.01, so the end of the file wins and it stays at 1.0.
    const Case cases[] {
        { "start past the end", 0.2f, 0.6f, true, 0.95f, 0.58f, 0.6f },
        { "end before the start", 0.3f, 0.7f, false, 0.05f, 0.3f, 0.32f },
        { "end with the start at 0.99", 0.99f, 1.0f, false, 0.2f, 0.99f, 1.0f, 11.0f },
        { "start beyond the left edge", 0.3f, 0.7f, true, -0.5f, 0.0f, 0.7f },
        { "end beyond the right edge", 0.3f, 0.7f, false, 1.5f, 0.3f, 1.0f },
    };

    auto stem = rig.processor.getStemAt (session().getSelectedStemIndex());
    ASSERT_NE (stem, nullptr);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        stem->regionStart.store (c.start);
        stem->regionEnd.store (c.end);
        // The handles at 0.99 and 1.0 almost coincide, so that case grabs 11 px to the right,
        // where the end handle is the nearer one. The other cases press exactly on their handle.
        const auto handleX = xOf (c.dragStart ? c.start : c.end) + c.grabOffset;
        const auto toX = xOf (c.to);
        // The drag passes through the midpoint first, so the limit has to hold over several events
        // and not just for one jump.
        dragAlong (canvas(), { handleX, glassMidY() }, { { (handleX + toX) / 2.0f, glassMidY() }, { toX, glassMidY() } });
        // The tolerance can be tight because each expected value is a limit or an untouched end,
        // which does not depend on the pixel the pointer lands on.
        EXPECT_NEAR (stem->regionStart.load(), c.expectedStart, 1.0e-4f);
        EXPECT_NEAR (stem->regionEnd.load(), c.expectedEnd, 1.0e-4f);
        EXPECT_EQ (canvas().getDragMode(), 0) << "the release ends the drag";
    }
}

TEST_F (TrackViews, PlayheadFollowsThePointerAndAStartHandleDraggedPastItPullsItAlong)
{
    auto stem = rig.processor.getStemAt (session().getSelectedStemIndex());
    stem->regionStart.store (0.1f);
    stem->regionEnd.store (0.9f);

    // a press away from both handles grabs the playhead and seeks at once
    stem->pendingSeek.store (-1.0f);
    // 0.5 is far from the handles at 0.1 and 0.9. The seek was set to -1 just before, so the value
    // read below must come from this press.
    press (canvas(), { xOf (0.5f), glassMidY() });
    EXPECT_EQ (canvas().getDragMode(), 1);
    EXPECT_NEAR (stem->pendingSeek.load(), 0.5f, 0.002f);
    // The drag moves the seek along before the release, so the playhead follows during the gesture
    // and not only at its end.
    canvas().mouseDrag (makeMouseEvent (canvas(), { xOf (0.7f), glassMidY() }, { xOf (0.5f), glassMidY() }));
    EXPECT_NEAR (stem->pendingSeek.load(), 0.7f, 0.002f);
    canvas().mouseUp (makeMouseEvent (canvas(), { xOf (0.7f), glassMidY() }, { xOf (0.5f), glassMidY() }, {}));
    EXPECT_NEAR (stem->regionStart.load(), 0.1f, 1.0e-6f) << "a playhead drag leaves the region alone";
    EXPECT_NEAR (stem->regionEnd.load(), 0.9f, 1.0e-6f);

    // the published playhead sits at 0 before any audio: a start dragged past it seeks to the start
    stem->pendingSeek.store (-1.0f);
    // Here the press lands on the start handle at 0.1. One drag to 0.4 has to move the start and
    // request the seek as well.
    dragAlong (canvas(), { xOf (0.1f), glassMidY() }, { { xOf (0.4f), glassMidY() } });
    EXPECT_NEAR (stem->regionStart.load(), 0.4f, 0.002f);
    EXPECT_NEAR (stem->pendingSeek.load(), 0.4f, 0.002f);
}

TEST_F (TrackViews, FullIsOfferedOnlyForAPartialRegionAndRestoresTheWholeFile)
{
    auto stem = rig.processor.getStemAt (session().getSelectedStemIndex());
    // The buttons stand in a strip measured from the bottom of the canvas, so their y is derived
    // from its height. The press point lies 12 px below the top of that strip.
    const auto y0 = (float) canvas().getHeight() - 26.0f;
    const juce::Point<float> full { 190.0f, y0 + 12.0f };

    int edits = 0;
    canvas().onStemEdited = [&] { ++edits; };

    stem->regionStart.store (0.25f);
    stem->regionEnd.store (0.75f);
    press (canvas(), full);
    // Compared exactly, as the button has to store 0 and 1 themselves and not a value computed
    // from the pointer.
    EXPECT_EQ (stem->regionStart.load(), 0.0f);
    EXPECT_EQ (stem->regionEnd.load(), 1.0f);
    EXPECT_EQ (edits, 1);

    // a region already spanning the file has no FULL button: the press falls through and, being
    // below the screen, does nothing at all
    stem->regionStart.store (0.004f);
    stem->regionEnd.store (0.996f);
    // The same point as before, with a region of 0.004 to 0.996. Such small gaps count as the
    // whole file, so the values must stay exactly as stored and the edit count stays at 1.
    press (canvas(), full);
    EXPECT_EQ (stem->regionStart.load(), 0.004f);
    EXPECT_EQ (stem->regionEnd.load(), 0.996f);
    EXPECT_EQ (canvas().getDragMode(), 0);
    EXPECT_EQ (edits, 1);
}

TEST_F (TrackViews, TheBarsFollowTheRegionFromOnePaintToTheNext)
{
    auto stem = rig.processor.getStemAt (session().getSelectedStemIndex());
    const auto plot = canvas().getWavePlotBounds();
    // The share of bright pixels along the plot's middle row between two file positions. It
    // samples every 0.002, so 0.15 to 0.35 gives about 100 samples, and ++all in the loop header
    // counts them for the division.
    const auto litShare = [&] (const juce::Image& image, float from, float to)
    {
        int lit = 0, all = 0;
        for (float u = from; u < to; u += 0.002f, ++all)
            lit += image.getPixelAt ((int) (plot.getX() + u * plot.getWidth()), (int) plot.getCentreY()).getBrightness() > 0.45f ? 1 : 0;
        return (float) lit / (float) all;
    };
    // Each call paints the canvas anew. Between the two pictures only the region values change and
    // no callback announces it, so paint itself has to notice.
    const auto shot = [&] { return canvas().createComponentSnapshot (canvas().getLocalBounds(), true, 1.0f); };

    stem->regionStart.store (0.1f);
    stem->regionEnd.store (0.4f);
    const auto first = shot();
    stem->regionStart.store (0.6f);
    stem->regionEnd.store (0.9f);
    const auto second = shot();

    // The sampled stretches lie well inside or outside the regions, 0.15 to 0.35 within 0.1 to 0.4
    // for instance, so handles and edges do not disturb the count. The second picture must show
    // the opposite of the first.
    EXPECT_GT (litShare (first, 0.15f, 0.35f), 0.3f);
    EXPECT_LT (litShare (first, 0.65f, 0.85f), 0.05f);
    EXPECT_LT (litShare (second, 0.15f, 0.35f), 0.05f);
    EXPECT_GT (litShare (second, 0.65f, 0.85f), 0.3f);
}

//==============================================================================
TEST_F (TrackViews, RowPressesMuteSoloAndSelect)
{
    auto stem1 = rig.processor.getStemAt (1);
    // Row 1 begins at 46. Adding 2 and 21.5 gives y 69.5, inside that row, where x 15 is the mute
    // button and x 38 the solo button.
    const auto cy = 46.0f + 2.0f + 21.5f;

    press (rows(), { 15.0f, cy });
    EXPECT_TRUE (stem1->muted.load());
    press (rows(), { 15.0f, cy });
    EXPECT_FALSE (stem1->muted.load());

    EXPECT_FALSE (list().hasAnySolo());
    press (rows(), { 38.0f, cy });
    EXPECT_TRUE (stem1->soloed.load());
    EXPECT_TRUE (list().hasAnySolo());

    // "SOLO x" in the header clears every solo
    rig.processor.getStemAt (3)->soloed.store (true);
    // Tracks 1 and 3 are both soloed at this point, so clearing only one of them would not pass.
    // The button's place is measured from the right edge of the list.
    press (list(), { (float) list().getWidth() - 133.0f, 22.0f });
    EXPECT_FALSE (list().hasAnySolo());

    // Set only now, so the earlier mute and solo presses are not counted and the one change
    // belongs to the selection.
    int changes = 0;
    list().onStemsChanged = [&] { ++changes; };
    press (rows(), rowNamePoint (2));
    EXPECT_EQ (session().getSelectedStemIndex(), 2);
    EXPECT_EQ (changes, 1);
    EXPECT_FALSE (rig.processor.getStemAt (2)->muted.load()) << "a press on the name only selects";
}

TEST_F (TrackViews, ReorderDragMovesByTheInsertionPoint)
{
    struct Case
    {
        const char* what;
        int from;
        float toY;       // pointer y of the release, in rows
        int expectedAt;  // where the dragged track ends up (-1: nothing moves)
    };
    // The release height is rounded to the nearest gap between rows, and the dragged row no longer
    // counts once it is lifted out. Row 0 dropped at 2.0 therefore goes to 2 - 1 = 1. For row 1
    // both 1.2 and 2.2 mean the gaps next to itself, so nothing moves.
    const Case cases[] {
        { "row 0 to the end", 0, 4.0f, 3 },
        { "row 3 to the top", 3, 0.0f, 0 },
        { "row 1 dropped on its own slot", 1, 1.2f, -1 },
        { "row 1 dropped on the slot below it", 1, 2.2f, -1 },
        { "row 0 between rows 1 and 2", 0, 2.0f, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Taken anew for every case, because the cases run on one session and each starts from the
        // order the last one left.
        const auto before = order();
        auto* dragged = before[(size_t) c.from];
        const auto start = rowNamePoint (c.from);
        // The first step of 6 px is long enough to start the drag, and the second carries the row
        // to its target.
        dragAlong (rows(), start, { { start.x, start.y + 6.0f }, { start.x, 46.0f * c.toY } });
        const auto after = order();
        if (c.expectedAt < 0)
            EXPECT_EQ (after, before);
        else
            EXPECT_EQ (after[(size_t) c.expectedAt], dragged);
        EXPECT_FALSE (rows().isDragging());
    }
}

TEST_F (TrackViews, ShortTravelSelectsAndMapModeNeverDrags)
{
    const auto before = order();
    const auto start = rowNamePoint (0);
    rows().mouseDown (makeMouseEvent (rows(), start, start));
    rows().mouseDrag (makeMouseEvent (rows(), { start.x, start.y + 4.0f }, start));
    EXPECT_FALSE (rows().isDragging()) << "4 px is still a press";
    rows().mouseDrag (makeMouseEvent (rows(), { start.x, start.y + 5.0f }, start));
    EXPECT_TRUE (rows().isDragging()) << "5 px starts the reorder";
    rows().mouseUp (makeMouseEvent (rows(), { start.x, start.y + 5.0f }, start, {}));
    EXPECT_FALSE (rows().isDragging());
    // The reorder did start at 5 px, but a release so close still means the row's own place.
    EXPECT_EQ (order(), before);

    // Set directly for this one gesture and cleared after it. The same travel outside map mode
    // would move row 0 to the end.
    rig.processor.midiEngine.learnMode.store (true);
    dragAlong (rows(), start, { { start.x, start.y + 30.0f }, { start.x, 46.0f * 4.0f } });
    rig.processor.midiEngine.learnMode.store (false);
    EXPECT_EQ (order(), before);
}

//==============================================================================
TEST_F (TrackViews, RenameLandsOnTheTrackItWasOpenedForAfterAnotherIsRemoved)
{
    // Kept as the track itself and not as a row number, so it can still be checked after the rows
    // have shifted.
    auto renamed = rig.processor.getStemAt (2);
    auto* popover = rows().openRenamePopoverForRow (2);
    ASSERT_NE (popover, nullptr);

    rows().applyTrackOptionsResult (session().getTrack (0), 99); // "Remove Track" on the first row
    // Fatal, because the rest makes sense only if the track has really moved from row 2 to row 1
    // while the popover is open.
    ASSERT_EQ (rig.processor.getStemAt (1), renamed);

    // The spaces around the name must be gone after the commit. The second argument keeps the
    // editor from sending a change message, so only the commit applies the text.
    popover->getTextEditor().setText ("  Lead Pad  ", false);
    popover->commitAndDismiss();
    EXPECT_EQ (renamed->getDisplayName(), "Lead Pad");
    // Row 2 now holds the track that followed. It would get the name if the popover had remembered
    // the row and not the track.
    EXPECT_NE (rig.processor.getStemAt (2)->getDisplayName(), "Lead Pad");
    editorrig::runMessageLoop (50); // the call-out box deletes itself

    // an empty name brings the file name back
    auto* again = rows().openRenamePopoverForRow (1);
    ASSERT_NE (again, nullptr);
    again->getTextEditor().setText ({}, false);
    again->commitAndDismiss();
    // The expected name comes from the track's own file, so the check does not depend on what the
    // factory session calls it.
    EXPECT_EQ (renamed->getDisplayName(), renamed->file.getFileName());
    editorrig::runMessageLoop (50);
}

TEST_F (TrackViews, RevealingATracksFileGoesThroughTheSessionsOpener)
{
    // Shared ownership, because the launcher stays in the update manager after this test's local
    // variables are gone.
    auto calls = std::make_shared<std::vector<juce::StringArray>>();
    rig.processor.updateManager.setExternalLauncher ([calls] (const juce::StringArray& c) { calls->push_back (c); return true; });
    const auto file = session().getTrackFile (session().getTrack (1));
    ASSERT_TRUE (file.existsAsFile());

    rows().applyTrackOptionsResult (session().getTrack (1), 14); // "Reveal Audio File in File Manager"
    ASSERT_EQ (calls->size(), 1u) << "the session's opener, which tests and the update service share";
    // The command names the parent folder, not the file, and the path is an element of its own.
    EXPECT_EQ ((*calls)[0], juce::StringArray ("xdg-open", file.getParentDirectory().getFullPathName()));
}

TEST (TrackReveal, TheFolderReachesTheOpenerAsOneUnparsedArgument)
{
    juce::Array<juce::StringArray> launched;
    const velun::ExternalOpener opener ([&launched] (const juce::StringArray& command)
    {
        // Records the command in place of starting anything, and returns true so that the opener
        // sees a successful launch.
        launched.add (command);
        return true;
    });
    // Quotes, a semicolon, $( ) and backticks would all mean something to a shell. The name has to
    // arrive as one unchanged argument, which shows that no command line is put together from it.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("it's a \"song\" $(touch x); `id`");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("take 1.wav");
    ASSERT_TRUE (file.replaceWithText ("x"));

    EXPECT_TRUE (opener.showInFolder (file));
    ASSERT_EQ (launched.size(), 1);
    EXPECT_EQ (launched[0], juce::StringArray ("xdg-open", folder.getFullPathName()));
    // With the folder missing the opener returns false before it calls the launcher, so the count
    // stays at 1.
    EXPECT_FALSE (opener.showInFolder (juce::File ("/nonexistent/folder/missing.wav")));
    EXPECT_EQ (launched.size(), 1);
    folder.deleteRecursively();
}

//==============================================================================
struct TrackDrops : TrackViews
{
    // The base set-up runs first and checks the editor and the session. The folder gets a name not
    // yet in use, so remains of an earlier run do not get in the way.
    void SetUp() override
    {
        TrackViews::SetUp();
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("drops", "");
        ASSERT_TRUE (folder.createDirectory());
    }
    void TearDown() override { folder.deleteRecursively(); }

    // Writes a real sine file that decodes and returns its full path, the form in which a drop
    // delivers files.
    juce::String goodWav (const juce::String& name) { return testproc::writeSineStem (folder, name, 220.0, 0.5).getFullPathName(); }

    juce::File folder;
};

// The replace chooser stays open while the list changes: the chosen file goes to the track the
// prompt was opened for, wherever it is by then, or nowhere once that track is gone.
TEST_F (TrackDrops, ReplaceAudioLandsOnTheTrackItWasOpenedForOrNowhere)
{
    const auto replacement = juce::File (goodWav ("replacement.wav"));

    // promptRow is the row the chooser is opened for, removeRow the one that disappears meanwhile.
    // Both count in the list as it is when the case starts.
    struct Case
    {
        const char* what;
        int promptRow;
        int removeRow;     // removed while the chooser is open
        bool trackSurvives;
    };
    const Case cases[] {
        { "a track above it is removed", 2, 0, true },
        { "the track itself is removed", 1, 1, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Collected again for each case, since the first one already removed a track and replaced
        // a file in the same session.
        std::vector<juce::File> filesBefore;
        for (int i = 0; i < session().getNumStems(); ++i)
            filesBefore.push_back (rig.processor.getStemAt (i)->file);

        // Made before the removal, because this is the moment at which the handler has to tie
        // itself to a track. Calling it later stands for the user choosing a file.
        const auto choose = rows().makeReplaceAudioHandler (c.promptRow);
        rows().applyTrackOptionsResult (session().getTrack (c.removeRow), 99); // "Remove Track"
        // The expected list loses the same entry, which keeps its indexes in step with the rows
        // that are left.
        filesBefore.erase (filesBefore.begin() + c.removeRow);
        // A track below the removed one moves up by one: prompt row 2 with row 0 removed is found
        // at row 1. A track that is gone gets -1, which matches no row, so every remaining file
        // must be unchanged.
        const int trackRow = c.trackSurvives ? (c.promptRow > c.removeRow ? c.promptRow - 1 : c.promptRow) : -1;
        choose (replacement);

        ASSERT_EQ ((size_t) session().getNumStems(), filesBefore.size());
        for (int i = 0; i < session().getNumStems(); ++i)
        {
            const auto stem = rig.processor.getStemAt (i);
            if (i == trackRow)
            {
                EXPECT_EQ (stem->file, replacement);
                EXPECT_EQ (session().getSelectedStemIndex(), i) << "a replaced track is selected";
            }
            else
            {
                EXPECT_EQ (stem->file, filesBefore[(size_t) i]) << "track " << i << " keeps its audio";
            }
        }
    }
}

// JUCE 7.0.5 builds its dragging-hand cursor with a GIF decoder that reads before its buffer
// (UBSan, juce_GIFLoader.cpp:327); the copying cursor goes the same way.
TEST_F (TrackViews, AReorderDragShowsACursorBuiltWithoutJucesGifDecoder)
{
    const auto start = rowNamePoint (0);
    rows().mouseDown (makeMouseEvent (rows(), start, start));
    // 30 px is well past the 5 px that start a reorder, so the cursor is read during a real drag.
    rows().mouseDrag (makeMouseEvent (rows(), { start.x, start.y + 30.0f }, start));
    ASSERT_TRUE (rows().isDragging());
    const auto cursor = rows().getMouseCursor();
    EXPECT_FALSE (cursor == juce::MouseCursor::DraggingHandCursor);
    EXPECT_FALSE (cursor == juce::MouseCursor::CopyingCursor);
    EXPECT_FALSE (cursor == juce::MouseCursor::NormalCursor) << "the drag still shows that something moves";
    // The release must also give the normal cursor back, or the rows would go on looking as if
    // something were moving.
    rows().mouseUp (makeMouseEvent (rows(), { start.x, start.y + 30.0f }, start, {}));
    EXPECT_TRUE (rows().getMouseCursor() == juce::MouseCursor::NormalCursor);
}

TEST_F (TrackDrops, OnlyFilesThatDecodeBecomeTracksAndTheOthersAreReported)
{
    // Three different reasons for refusal: a file that is not audio by its name, one with a .wav
    // name that does not decode, and a folder whose name ends in .wav.
    const auto text = folder.getChildFile ("notes.txt");
    ASSERT_TRUE (text.replaceWithText ("not audio"));
    const auto fakeWav = folder.getChildFile ("broken.wav");
    ASSERT_TRUE (fakeWav.replaceWithText ("RIFF but not really a wave file"));
    const auto subFolder = folder.getChildFile ("more.wav");
    ASSERT_TRUE (subFolder.createDirectory());

    // Good and bad entries alternate, so one refusal must not end the import and both groups have
    // to keep the order of the drop.
    const juce::StringArray dropped { text.getFullPathName(), goodWav ("a.wav"), subFolder.getFullPathName(),
                                      fakeWav.getFullPathName(), goodWav ("b.wav") };
    // One usable file is enough to accept a mixed drag. A drag with the text file alone is turned
    // away before the drop.
    EXPECT_TRUE (list().isInterestedInFileDrag (dropped));
    EXPECT_FALSE (list().isInterestedInFileDrag ({ text.getFullPathName() }));

    const auto before = session().getNumStems();
    juce::StringArray refused;
    int changes = 0;
    list().onFilesRefused = [&] (const juce::StringArray& r) { refused = r; };
    list().onStemsChanged = [&] { ++changes; };
    list().filesDropped (dropped, 10, 10);

    // Fatal, because the next lines read the two new rows by index.
    ASSERT_EQ (session().getNumStems(), before + 2);
    EXPECT_EQ (rig.processor.getStemAt (before)->file.getFileName(), "a.wav");
    EXPECT_EQ (rig.processor.getStemAt (before + 1)->file.getFileName(), "b.wav");
    EXPECT_EQ (refused, (juce::StringArray { text.getFullPathName(), subFolder.getFullPathName(), fakeWav.getFullPathName() }));
    // One notice for the whole drop, although two tracks were added.
    EXPECT_EQ (changes, 1);
    EXPECT_GE (rows().getHeight(), session().getNumStems() * 46) << "the rows grew with the list";
}

TEST_F (TrackDrops, TwentyFilesDroppedOnTheCanvasAllBecomeTracksInOrder)
{
    juce::StringArray dropped;
    // The numbers have no leading zeros, so sorting by name would put take 10 before take 2. The
    // check at the end therefore catches any order but that of the drop.
    for (int i = 0; i < 20; ++i)
        dropped.add (goodWav ("take " + juce::String (i) + ".wav"));

    const auto before = session().getNumStems();
    bool refusedCalled = false, added = false;
    canvas().onFilesRefused = [&] (const juce::StringArray&) { refusedCalled = true; };
    canvas().onStemsAdded = [&] { added = true; };
    canvas().filesDropped (dropped, 100, 50);

    ASSERT_EQ (session().getNumStems(), before + 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ (rig.processor.getStemAt (before + i)->file.getFileName(), "take " + juce::String (i) + ".wav");
    EXPECT_FALSE (refusedCalled);
    EXPECT_TRUE (added);
}

//==============================================================================
TEST_F (TrackViews, ScreenshotsOfTheWaveformTheRowsAndTheCollapsedList)
{
    auto& p = rig.processor;
    // Sets the sample rate and block size before any audio is rendered. releaseResources at the
    // end of the test is its counterpart.
    p.prepareToPlay (48000.0, 512);
    p.previewPlay.store (true); // a plug-in without a host position plays on preview
    auto stem = rig.processor.getStemAt (session().getSelectedStemIndex());
    stem->regionStart.store (0.22f);
    stem->regionEnd.store (0.71f);
    stem->grainEnabled.store (true);
    // 40 blocks of 512 samples are 20480 samples, about 0.43 s at 48 kHz, enough for grains to be
    // sounding when the picture is taken.
    testproc::renderBlocks (p, 40, 512);
    // snapshotIndex says which of the snapshots is the current one, so the count has to be read
    // through it and not from a fixed entry.
    const auto& snap = stem->grainSnapshots[(size_t) stem->snapshotIndex.load()];
    EXPECT_GT (snap.count.load(), 0) << "the stem plays grains";

    // Resized after the audio has run. The tick that follows lets the editor take over the new
    // state before the snapshot.
    rig.editor->setSize (1160, 860);
    rig.tick();
    const auto wave = canvas().createComponentSnapshot (canvas().getLocalBounds(), true, 1.0f);
    editorrig::saveScreenshot (wave, "waveform-region-grains");
    EXPECT_GT (editorrig::countColours (wave, 2), 60u);
    // inside the region the bars take the spectrum's colours, outside they are dim grey
    const auto plot = canvas().getWavePlotBounds();
    const auto centreY = (int) (plot.getCentreY());
    auto litShare = [&] (float from, float to)
    {
        int lit = 0, all = 0;
        for (float u = from; u < to; u += 0.002f, ++all)
            lit += wave.getPixelAt ((int) (plot.getX() + u * plot.getWidth()), centreY).getBrightness() > 0.45f ? 1 : 0;
        return (float) lit / (float) all;
    };
    // The region is 0.22 to 0.71, so 0.3 to 0.6 lies inside it and 0.8 to 0.95 outside, both clear
    // of the handles.
    EXPECT_GT (litShare (0.3f, 0.6f), 0.3f);
    EXPECT_LT (litShare (0.8f, 0.95f), 0.05f);

    auto listShot = list().createComponentSnapshot (list().getLocalBounds(), true, 1.0f);
    editorrig::saveScreenshot (listShot, "track-list-rows");
    EXPECT_GT (editorrig::countColours (listShot, 2), 30u);

    list().setCollapsed (true);
    rig.tick();
    const auto collapsed = list().createComponentSnapshot (list().getLocalBounds(), true, 1.0f);
    editorrig::saveScreenshot (collapsed, "track-list-collapsed");
    // The collapsed picture is compared with the expanded one taken just before, so the test needs
    // no fixed width for either state.
    EXPECT_LT (collapsed.getWidth(), listShot.getWidth());
    EXPECT_GT (editorrig::countColours (collapsed, 2), 10u);

    p.releaseResources();
}

} // namespace
