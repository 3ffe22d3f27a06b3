// The track list's rows answer where they are drawn: a click at the centre of every control a row
// paints, handed to the real window's peer, does that control's action, in the expanded list, in
// MIDI map mode and in the collapsed list.
#include "EditorRig.h"
#include "PeerMouse.h"

#include "processor/MidiMapping.h"
#include "processor/SessionFace.h"
#include "ui/StemListPanel.h"
#include "ui/TrackRowLayout.h"
#include "ui/VelunLookAndFeel.h"

#include <gtest/gtest.h>

#include <ostream>

namespace velun
{
// Google Test finds PrintTo through the argument's namespace, so it has to stand in velun and not
// in the unnamed namespace. With it, a failed comparison names kind, track and sub instead of
// dumping bytes.
void PrintTo (const MidiTarget& t, std::ostream* os)
{
    *os << "{kind " << t.kind << ", track " << t.stem << ", sub " << t.sub << "}";
}
} // namespace velun

namespace
{
using velun::MidiTarget;
using velun::MidiTargetKind;
using velun::TrackRowLayout;

struct TrackRowHits : editorrig::WindowOnDesktop
{
    velun::SessionFace& session() { return rig->session(); }
    velun::StemListPanel& list() { return rig->editor->getStemList(); }
    velun::StemListPanel::RowsContainer& rows() { return list().getRowsContainer(); }

    // Built anew at each call, because both the collapsed state and the width of the rows can
    // change within a test.
    TrackRowLayout layoutOf (int row) { return { row, list().isCollapsed(), (float) rows().getWidth() }; }

    // Takes a point in the rows container's coordinates and sends the click by way of the editor's
    // window, so whatever lies on top at that point receives it.
    void clickAt (juce::Point<float> inRows, juce::ModifierKeys buttons = editorrig::PeerMouse::leftButton)
    {
        mouse.click (*rig->editor, rows(), inRows, buttons);
    }

    /** The learn target map mode shows, when armed. */
    MidiTarget armedTarget()
    {
        // A target that is no longer armed is answered with a default one, so a leftover from an
        // earlier pick is not taken for a new one.
        const auto& view = session().getMidiMappingView();
        return view.learnArmed ? view.learnTarget : MidiTarget {};
    }

    // Counts only rows that fit completely, through integer division: a 200 px view with 46 px
    // rows gives 4. The centre of a row that is cut off could lie outside the view and miss the
    // click.
    int visibleRows()
    {
        const auto count = session().getNumStems();
        const auto fits = list().getViewport().getViewHeight() / TrackRowLayout::heightOf (list().isCollapsed());
        return juce::jmin (count, fits);
    }

    editorrig::PeerMouse mouse;
};

TEST_F (TrackRowHits, EveryPaintedControlOfAnExpandedRowAnswersAtItsCentre)
{
    ASSERT_FALSE (list().isCollapsed());
    const auto n = visibleRows();
    ASSERT_GE (n, 4) << "the factory session's tracks all show";

    for (int i = 0; i < n; ++i)
    {
        SCOPED_TRACE ("row " + std::to_string (i));
        const auto row = layoutOf (i);
        auto stem = rig->processor.getStemAt (i);
        ASSERT_NE (stem, nullptr);

        clickAt (row.mute().getCentre());
        EXPECT_TRUE (stem->muted.load()) << "mute";
        // The second click takes the state back, which shows the toggle in both directions and
        // leaves the row clean for the check after the name click.
        clickAt (row.mute().getCentre());
        EXPECT_FALSE (stem->muted.load());

        clickAt (row.solo().getCentre());
        EXPECT_TRUE (stem->soloed.load()) << "solo";
        clickAt (row.solo().getCentre());
        EXPECT_FALSE (stem->soloed.load());

        clickAt (row.name (TrackRowLayout::overviewWidth (true)).getCentre());
        EXPECT_EQ (session().getSelectedStemIndex(), i) << "the name selects";
        EXPECT_FALSE (stem->muted.load() || stem->soloed.load());

        // The options button shows while the pointer is over the row; the click's own move brings it.
        clickAt (row.options().getCentre());
        EXPECT_EQ (velun::theme::getPopupMenuTracker().openMenuId, "stemOpts_" + juce::String (i)) << "options";
        // Dismissing a menu finishes in the message loop, hence the short run. The tracker is then
        // cleared by hand so that the next row cannot match an id left from this one.
        juce::PopupMenu::dismissAllActiveMenus();
        editorrig::runMessageLoop (50);
        velun::theme::getPopupMenuTracker() = {};
    }
}

TEST_F (TrackRowHits, InMapModeEachPaintedControlBecomesTheLearnTarget)
{
    session().toggleMidiMapMode();
    ASSERT_TRUE (session().isMidiMapMode());
    const auto n = visibleRows();
    ASSERT_GE (n, 4);

    // Pairs a painted area with the target it should arm. The area is a pointer to a
    // TrackRowLayout method, so one loop serves all three controls on every row.
    struct Control
    {
        const char* what;
        juce::Rectangle<float> (TrackRowLayout::*area)() const noexcept;
        MidiTargetKind kind;
    };
    const Control controls[] {
        { "mute", &TrackRowLayout::mute, MidiTargetKind::StemMute },
        { "solo", &TrackRowLayout::solo, MidiTargetKind::StemSolo },
        { "SEL", &TrackRowLayout::select, MidiTargetKind::SelectStem },
    };

    for (int i = 0; i < n; ++i)
        for (const auto& c : controls)
        {
            SCOPED_TRACE (std::string (c.what) + " of row " + std::to_string (i));
            // The inner parentheses are needed, because a call binds more tightly than the .*
            // operator.
            clickAt ((layoutOf (i).*c.area)().getCentre());
            EXPECT_EQ (armedTarget(), (MidiTarget { (int) c.kind, i, 0 }));
            EXPECT_FALSE (rig->processor.getStemAt (i)->muted.load() || rig->processor.getStemAt (i)->soloed.load())
                << "map mode only picks";
        }

    // Still in map mode, so the picture shows the rows with the last pick armed. The mode is
    // switched off only afterwards.
    list().repaint();
    editorrig::runMessageLoop (50);
    editorrig::saveScreenshot (list().createComponentSnapshot (list().getLocalBounds(), true, 1.0f), "track-rows-map-mode");
    session().toggleMidiMapMode();
}

TEST_F (TrackRowHits, ACollapsedRowSelectsAndInMapModeLearnsWhereItsBodyIsPainted)
{
    list().setCollapsed (true);
    editorrig::runMessageLoop (50);
    const auto n = visibleRows();
    ASSERT_GE (n, 4);

    // Goes from the bottom up, so neighbouring clicks expect different rows and row 0 is the one
    // left selected.
    for (int i = n - 1; i >= 0; --i)
    {
        SCOPED_TRACE ("row " + std::to_string (i));
        clickAt (layoutOf (i).body().getCentre());
        EXPECT_EQ (session().getSelectedStemIndex(), i);
    }

    session().toggleMidiMapMode();
    for (int i = 0; i < n; ++i)
    {
        SCOPED_TRACE ("map mode, row " + std::to_string (i));
        // A popup press on a collapsed row opens its learn menu; pick "Learn" from it.
        clickAt (layoutOf (i).body().getCentre(), editorrig::PeerMouse::rightButton);
        // The id ends in _0 for every row, so it cannot tell rows apart. Clearing the tracker at
        // the end of each round is what makes the next row's check mean something.
        EXPECT_EQ (velun::theme::getPopupMenuTracker().openMenuId, "midiCtx_" + juce::String ((int) MidiTargetKind::SelectStem) + "_0");
        juce::PopupMenu::dismissAllActiveMenus();
        editorrig::runMessageLoop (50);
        velun::theme::getPopupMenuTracker() = {};
    }
    session().toggleMidiMapMode();
    list().setCollapsed (false);
}
} // namespace
