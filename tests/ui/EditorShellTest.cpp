// The window's shell over a real processor with the factory session: where every panel goes at
// the sizes a host may give, which keys it takes from the host and what they do to the session,
// and what its 45 Hz poll repaints and flashes.
#include "EditorRig.h"

#include "processor/SessionFace.h"

#include <gtest/gtest.h>

using editorrig::command;
using editorrig::OpenEditor;

namespace
{
juce::KeyPress plain (int key, int mods = 0)
{
    return juce::KeyPress (key, juce::ModifierKeys (mods), 0);
}

/** Counts the paints of the region of the component it covers: a repaint of that component
    repaints whatever lies on top of it. */
struct PaintProbe : juce::Component
{
    explicit PaintProbe (juce::Component& over)
    {
        setInterceptsMouseClicks (false, false);
        over.addAndMakeVisible (this);
        setBounds (over.getLocalBounds());
    }
    void paint (juce::Graphics&) override { ++paints; }
    int paints = 0;
};
} // namespace

//==============================================================================
struct LayoutCase
{
    int width, height;
    bool collapsed;
    juce::Rectangle<int> topBar, waveform, stemList, rack;
};

TEST (EditorLayout, PanelsTakeTheirRectanglesAtEverySizeAHostMayGive)
{
    const LayoutCase cases[] = {
        { 1160, 860, false, { 0, 0, 1160, 52 }, { 0, 52, 1160, 218 }, { 24, 280, 294, 570 }, { 336, 280, 800, 570 } },
        { 980, 720, false, { 0, 0, 980, 52 }, { 0, 52, 980, 195 }, { 24, 257, 248, 453 }, { 290, 257, 666, 453 } },
        { 1920, 1440, false, { 0, 0, 1920, 52 }, { 0, 52, 1920, 245 }, { 24, 307, 300, 1123 }, { 342, 307, 1554, 1123 } },
        { 1160, 860, true, { 0, 0, 1160, 52 }, { 0, 52, 1160, 218 }, { 24, 280, 50, 570 }, { 86, 280, 1050, 570 } },
        { 980, 720, true, { 0, 0, 980, 52 }, { 0, 52, 980, 195 }, { 24, 257, 50, 453 }, { 86, 257, 870, 453 } },
    };

    OpenEditor rig;
    ASSERT_NE (rig.editor, nullptr);
    auto& editor = *rig.editor;
    EXPECT_EQ (editor.getWidth(), 1160);
    EXPECT_EQ (editor.getHeight(), 860);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height) + (c.collapsed ? " collapsed" : ""));
        editor.getStemList().setCollapsed (c.collapsed);
        editor.setSize (c.width, c.height);

        EXPECT_EQ (editor.getTopBar().getBounds(), c.topBar);
        EXPECT_EQ (editor.getWaveform().getBounds(), c.waveform);
        EXPECT_EQ (editor.getStemList().getBounds(), c.stemList);
        EXPECT_EQ (editor.getRackPanel().getBounds(), c.rack);
        EXPECT_EQ (editor.getUpdateDialog().getBounds(), editor.getLocalBounds());
        EXPECT_FALSE (editor.getUpdateDialog().isVisible());

        // The rows fill the viewport and grow with the number of tracks.
        const auto& rows = editor.getStemList().getRowsContainer();
        const auto rowHeight = c.collapsed ? 40 : 46;
        EXPECT_GE (rows.getHeight(), rig.session().getNumStems() * rowHeight + 6);
        EXPECT_GE (rows.getHeight(), editor.getStemList().getViewport().getHeight());
        EXPECT_GE (rows.getWidth(), c.collapsed ? 28 : 160);
    }

    // The host can size the window only within these limits, and the corner grip is shown.
    auto* limits = editor.getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), 980);
    EXPECT_EQ (limits->getMinimumHeight(), 720);
    EXPECT_EQ (limits->getMaximumWidth(), 1920);
    EXPECT_EQ (limits->getMaximumHeight(), 1440);
    EXPECT_TRUE (editor.isResizable());
}

//==============================================================================
// Every shortcut with a real KeyPress over the real session: whether the key is taken from the
// host, and what it did.
TEST (EditorShortcuts, KeysAreTakenOrLeftToTheHostAndActOnTheSession)
{
    OpenEditor rig;
    ASSERT_NE (rig.editor, nullptr);
    auto& editor = *rig.editor;
    auto& face = rig.session();
    auto& midi = rig.processor.midiEngine;
    ASSERT_GE (face.getNumStems(), 2) << "the factory session has several tracks";

    // Collapse and expand the track list; letters match in either case, other modifiers allowed.
    EXPECT_TRUE (editor.keyPressed (command ('b')));
    EXPECT_EQ (editor.getStemList().getWidth(), 50);
    EXPECT_TRUE (editor.keyPressed (command ('B', true)));
    EXPECT_EQ (editor.getStemList().getWidth(), 294);

    // Map mode: Cmd+M enters, Escape leaves (clearing the learn target), plain keys only.
    EXPECT_FALSE (editor.keyPressed (plain (juce::KeyPress::escapeKey))) << "Escape outside map mode";
    EXPECT_FALSE (editor.keyPressed (plain (juce::KeyPress::deleteKey)));
    EXPECT_FALSE (editor.keyPressed (plain (juce::KeyPress::backspaceKey)));
    const auto versionBefore = midi.version.load();
    EXPECT_TRUE (editor.keyPressed (command ('m')));
    EXPECT_TRUE (midi.learnMode.load());
    EXPECT_GT (midi.version.load(), versionBefore);
    {
        const juce::SpinLock::ScopedLockType lock (midi.lock);
        midi.learnTarget = { 18, 0, 3 };
        midi.learnArmed = true;
    }
    EXPECT_TRUE (editor.keyPressed (plain (juce::KeyPress::deleteKey)));
    EXPECT_TRUE (editor.keyPressed (plain (juce::KeyPress::backspaceKey)));
    EXPECT_FALSE (editor.keyPressed (plain (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier)));
    EXPECT_TRUE (midi.learnMode.load());
    EXPECT_TRUE (editor.keyPressed (plain (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (midi.learnMode.load());
    EXPECT_EQ (midi.learnTarget, (velun::MidiTarget { 0, -1, 0 }));
    EXPECT_FALSE (midi.learnArmed);

    // Nothing to undo yet: Cmd+Z reaches the host, Cmd+Shift+Z is never ours.
    EXPECT_FALSE (editor.keyPressed (command ('z')));
    EXPECT_FALSE (editor.keyPressed (command ('z', true)));

    // Save to the current snapshot file, then roll: the session changes and Cmd+Z brings it back.
    const auto snapshotFile = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getNonexistentChildFile ("shortcut-test", ".velun");
    ASSERT_TRUE (face.saveSessionToFile (snapshotFile));
    ASSERT_FALSE (face.checkIsStateDirty());

    const auto stateVersion = face.getStemStateVersion();
    EXPECT_TRUE (editor.keyPressed (command ('R')));
    EXPECT_NE (face.getStemStateVersion(), stateVersion);
    EXPECT_TRUE (face.checkIsStateDirty());
    EXPECT_TRUE (editor.getTopBar().stateDirty) << "the unsaved-changes mark follows at once";

    EXPECT_TRUE (editor.keyPressed (command ('z')));
    EXPECT_FALSE (face.checkIsStateDirty()) << "the roll was undone";
    EXPECT_FALSE (editor.keyPressed (command ('z'))) << "only one step of undo";

    EXPECT_TRUE (editor.keyPressed (command ('r')));
    ASSERT_TRUE (face.checkIsStateDirty());
    EXPECT_TRUE (editor.keyPressed (command ('s')));
    EXPECT_FALSE (face.checkIsStateDirty()) << "Cmd+S wrote the current snapshot file";
    EXPECT_FALSE (editor.getTopBar().stateDirty);
    EXPECT_GT (editor.getTopBar().saveFlashCountdown, 0);
    EXPECT_GT (snapshotFile.getSize(), 0);

    EXPECT_TRUE (editor.keyPressed (command ('t')));

    // Up and Down move the selection, and are taken even at either end.
    face.setSelectedStemIndex (0);
    EXPECT_TRUE (editor.keyPressed (plain (juce::KeyPress::downKey)));
    EXPECT_EQ (face.getSelectedStemIndex(), 1);
    EXPECT_TRUE (editor.keyPressed (plain (juce::KeyPress::upKey)));
    EXPECT_TRUE (editor.keyPressed (plain (juce::KeyPress::upKey)));
    EXPECT_EQ (face.getSelectedStemIndex(), 0);
    face.setSelectedStemIndex (face.getNumStems() - 1);
    EXPECT_TRUE (editor.keyPressed (plain (juce::KeyPress::downKey)));
    EXPECT_EQ (face.getSelectedStemIndex(), face.getNumStems() - 1);
    EXPECT_FALSE (editor.keyPressed (plain (juce::KeyPress::downKey, juce::ModifierKeys::shiftModifier)));

    // Space drives the transport only in the standalone app; a plug-in leaves it to the host.
    EXPECT_FALSE (editor.keyPressed (plain (juce::KeyPress::spaceKey)));
    EXPECT_FALSE (editor.keyPressed (plain ('q')));

    // With one track left there is nothing to step through: the host gets the arrows.
    while (rig.processor.getNumStems() > 1)
        rig.processor.removeStemAt (rig.processor.getNumStems() - 1);
    EXPECT_FALSE (editor.keyPressed (plain (juce::KeyPress::downKey)));
    EXPECT_FALSE (editor.keyPressed (plain (juce::KeyPress::upKey)));

    snapshotFile.deleteFile();
}

//==============================================================================
// What one poll tick repaints and flashes, watched on a real window.
struct EditorPoll : ::testing::Test
{
    void SetUp() override
    {
        if (! editorrig::hasDisplay())
            GTEST_SKIP() << "needs an X display (scripts/with-display.sh)";
        rig = std::make_unique<OpenEditor> (true, true);
        ASSERT_NE (rig->editor, nullptr);
        probe = std::make_unique<PaintProbe> (rig->editor->getStemList());
        settle();
    }

    void TearDown() override
    {
        probe.reset();
        rig.reset();
    }

    /** Lets every pending repaint happen, then forgets the paints so far. */
    void settle()
    {
        editorrig::runMessageLoop (150);
        probe->paints = 0;
    }

    /** Waits for the list's paint rather than for a fixed time: on a loaded machine the X server
        can take a while to hand the repaint back. A tick that should paint nothing is given the
        same time to do so. */
    int trackListPaintsAfterTick()
    {
        rig->tick();
        if (editorrig::runMessageLoopUntil ([this] { return probe->paints > 0; }, 600))
            editorrig::runMessageLoop (30);
        return std::exchange (probe->paints, 0);
    }

    std::unique_ptr<OpenEditor> rig;
    std::unique_ptr<PaintProbe> probe;
};

TEST_F (EditorPoll, TheFirstTickRepaintsTheTrackListThenQuietTicksDoNot)
{
    EXPECT_GT (trackListPaintsAfterTick(), 0) << "the first tick counts the mappings as changed";
    EXPECT_EQ (trackListPaintsAfterTick(), 0) << "nothing changed since";

    // A new mapping version repaints the list once.
    ++rig->processor.midiEngine.version;
    EXPECT_GT (trackListPaintsAfterTick(), 0);
    EXPECT_EQ (trackListPaintsAfterTick(), 0);
}

TEST_F (EditorPoll, ARollFromTheKeyboardFlashesOnceAndAChangeFromElsewhereFlashesOnTheNextTick)
{
    trackListPaintsAfterTick();
    auto& waveform = rig->editor->getWaveform();

    ASSERT_TRUE (rig->editor->keyPressed (command ('r')));
    EXPECT_EQ (waveform.flashCountdown, 14);
    settle();
    EXPECT_EQ (trackListPaintsAfterTick(), 0) << "the editor adopted its own change: no second flash";
    EXPECT_EQ (waveform.flashCountdown, 13);
    for (int i = 0; i < 20; ++i)
        rig->tick();
    EXPECT_EQ (waveform.flashCountdown, 0);

    // A change made without the window (a posted MIDI command, a host) flashes on the next tick.
    rig->session().triggerRandomize();
    EXPECT_GT (trackListPaintsAfterTick(), 0);
    EXPECT_EQ (waveform.flashCountdown, 13) << "set to 14 and counted down once in the same tick";
}

TEST_F (EditorPoll, TheMidiLightAndTheSaveFlashCountDown)
{
    auto& topBar = rig->editor->getTopBar();
    auto& midi = rig->processor.midiEngine;

    rig->tick();
    ++midi.activityCount;
    rig->tick();
    EXPECT_EQ (topBar.midiActivityCountdown, 8);
    rig->tick();
    EXPECT_EQ (topBar.midiActivityCountdown, 7);

    topBar.saveFlashCountdown = 2;
    rig->tick();
    rig->tick();
    rig->tick();
    EXPECT_EQ (topBar.saveFlashCountdown, 0);
}

//==============================================================================
TEST (EditorSessionArrows, TheArrowsAskFirstOnlyWhenSomethingIsUnsaved)
{
    OpenEditor rig (false, true);
    ASSERT_NE (rig.editor, nullptr);
    auto& editor = *rig.editor;
    auto& face = rig.session();
    const auto modalShown = [&editor] { return editor.getWarningModal().getComponent() != nullptr
                                               && editor.getWarningModal().getComponent()->getParentComponent() == &editor; };
    const auto answer = [&editor] (int a)
    {
        auto* overlay = dynamic_cast<velun::theme::VelunWarningModalOverlay*> (editor.getWarningModal().getComponent());
        ASSERT_NE (overlay, nullptr);
        overlay->finishWith (a);
        editorrig::runMessageLoop (30);
    };

    // A clean session steps at once.
    ASSERT_FALSE (face.checkIsStateDirty());
    const auto first = face.getCurrentSessionTitle();
    editor.getTopBar().onNextSessionRequested();
    EXPECT_FALSE (modalShown());
    const auto second = face.getCurrentSessionTitle();
    EXPECT_NE (second, first);

    // With unsaved changes it asks; Cancel keeps everything.
    ASSERT_TRUE (editor.keyPressed (command ('r')));
    ASSERT_TRUE (face.checkIsStateDirty());
    editor.getTopBar().onPreviousSessionRequested();
    EXPECT_TRUE (modalShown());
    EXPECT_EQ (face.getCurrentSessionTitle(), second);
    answer (0);
    EXPECT_FALSE (modalShown());
    EXPECT_EQ (face.getCurrentSessionTitle(), second);
    EXPECT_TRUE (face.checkIsStateDirty());

    // Don't Save throws the changes away and steps; the loaded factory snapshot flashes the
    // waveform on the next tick.
    editor.getTopBar().onPreviousSessionRequested();
    ASSERT_TRUE (modalShown());
    answer (2);
    EXPECT_EQ (face.getCurrentSessionTitle(), first);
    EXPECT_FALSE (face.checkIsStateDirty());
    rig.tick();
    EXPECT_EQ (editor.getWaveform().flashCountdown, 13);
}
