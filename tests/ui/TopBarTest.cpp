// The top bar over a real processor with the factory session: presses, drags and double clicks
// go to the bar as mouse events, and the checks read the processor's master values and the
// areas the bar hands to the editor's menus.

#include "EditorRig.h"
#include "ui/SyntheticMouse.h"

#include "ui/TopBarComponent.h"

#include <algorithm>
#include <cmath>
#include <optional>

using editorrig::OpenEditor;

namespace
{
// Each press, drag and release in this file goes through here. pos and downPos differ only for a
// drag and its release, which lets the bar measure travel from the press point, and clicks is 2
// only for a double click. The tests hand the event straight to the bar's own handlers, so no
// window or peer takes part.
juce::MouseEvent makeEvent (juce::Component& c, juce::Point<float> pos, juce::Point<float> downPos,
                            juce::ModifierKeys mods, int clicks = 1)
{
    return uitest::mouseEvent (c, pos, downPos, mods, clicks);
}

const juce::ModifierKeys left { juce::ModifierKeys::leftButtonModifier };
const juce::ModifierKeys right { juce::ModifierKeys::rightButtonModifier };

// Google Test builds a new fixture for each test, so every test gets its own processor and editor
// and may leave the bar in map mode, dirty or resized without touching the next one.
class TopBar : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running. That is why the accessors
        // below can follow rig->editor without checking it.
        rig = std::make_unique<OpenEditor> (false, true);
        ASSERT_NE (rig->editor, nullptr);
        // The pixel areas written into the tests, such as the pill at x 682 or the MIDI button at
        // x 976, hold for this width only. A test that needs another width has to set it itself.
        bar().setSize (1160, 52);
        processor().effectiveBpm = 120.0f;
    }

    velun::TopBarComponent& bar() { return rig->editor->getTopBar(); }
    VelunAudioProcessor& processor() { return rig->processor; }
    // Returns a copy of the geometry as it stands at the call. A test that changes the width or a
    // state the layout depends on has to ask again, because an earlier copy keeps the old
    // positions.
    velun::TopBarComponent::Layout layout() { return bar().getLayout(); }

    // A press and a release at one point with no drag event between them. The release carries no
    // button, so which button was used is known from the press alone.
    void click (juce::Point<float> at, juce::ModifierKeys mods = left)
    {
        bar().mouseDown (makeEvent (bar(), at, at, mods));
        bar().mouseUp (makeEvent (bar(), at, at, {}));
    }

    /** Press at `from`, drag to `to`, release there. */
    void drag (juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys extra = {})
    {
        // The raw flags are joined so that a Shift drag still has the left button down. Passing
        // the extra modifier alone would be a drag with no button held.
        const auto mods = juce::ModifierKeys (left.getRawFlags() | extra.getRawFlags());
        bar().mouseDown (makeEvent (bar(), from, from, mods));
        // One drag event covers the whole distance, so the checks judge the total travel from the
        // press point. The release then keeps only the extra modifier, since the button is up by
        // then.
        bar().mouseDrag (makeEvent (bar(), to, from, mods));
        bar().mouseUp (makeEvent (bar(), to, from, extra));
    }

    // Sends only the double-click event, without the two presses that come before it on a real
    // desktop. What a test sees afterwards is therefore the work of mouseDoubleClick alone.
    void doubleClick (juce::Point<float> at)
    {
        bar().mouseDoubleClick (makeEvent (bar(), at, at, left, 2));
    }

    /** The screen area the bar should report for a rectangle of its own. */
    juce::Rectangle<int> screen (juce::Rectangle<int> local) { return bar().localAreaToGlobal (local); }

    // Created in SetUp rather than with the fixture, and owns both the processor and the editor
    // that the accessors refer to.
    std::unique_ptr<OpenEditor> rig;
};
} // namespace

//==============================================================================
TEST_F (TopBar, LaysItsElementsOutFromTheWidth)
{
    // The expected numbers follow from the width. The right-hand group keeps fixed distances from
    // the right edge: the gear 50 px, MIDI 184, the tempo pill 478. The title's room runs from x
    // 314 to 10 px before the pill. At 980 that is 314 to 492, so the title is 178 wide. At 1160
    // the room is 314 to 672, and a 256 px title sits centred in it at 314 + (358 - 256) / 2 =
    // 365.
    struct Case { int width; float gear, midi, fader, raw, tuning, bpm, titleX, titleW; };
    for (const auto& c : { Case { 1160, 1110, 976, 888, 808, 756, 682, 365, 256 },
                           Case { 980, 930, 796, 708, 628, 576, 502, 314, 178 } })
    {
        SCOPED_TRACE (c.width);
        // Built from a width and a height alone, so the geometry is checked without resizing the
        // bar or painting it.
        const velun::TopBarComponent::Layout lay ((float) c.width, 52.0f);
        EXPECT_FLOAT_EQ (lay.gearX, c.gear);
        EXPECT_FLOAT_EQ (lay.midiX, c.midi);
        EXPECT_FLOAT_EQ (lay.faderX, c.fader);
        EXPECT_FLOAT_EQ (lay.rawX, c.raw);
        EXPECT_FLOAT_EQ (lay.tuningX, c.tuning);
        EXPECT_FLOAT_EQ (lay.bpmX, c.bpm);
        EXPECT_FLOAT_EQ (lay.titleX, c.titleX);
        EXPECT_FLOAT_EQ (lay.titleW, c.titleW);
        // The save button's left edge is tied to the title and not to the window. At 1160 it is
        // 365 - 33 = 332, the same x the menu test expects for the save menu's area.
        EXPECT_FLOAT_EQ (lay.save().getX(), c.titleX - 33.0f);
    }

    // a window too narrow for the title's room still keeps a 138 px box at the left limit
    const velun::TopBarComponent::Layout narrow (700.0f, 52.0f);
    EXPECT_FLOAT_EQ (narrow.titleW, 138.0f);
    EXPECT_FLOAT_EQ (narrow.titleX, 314.0f);
}

//==============================================================================
TEST_F (TopBar, BpmPillDragsInCoarseAndFineStepsAndAClickOpensTheMenu)
{
    // Optional, so that no request at all can be told from a request with some area. It is emptied
    // before each case.
    std::optional<juce::Rectangle<int>> menuArea;
    bar().onTempoMenuRequested = [&menuArea] (juce::Rectangle<int> r) { menuArea = r; };

    // up is the travel in pixels, negative for downwards. bpm is the tempo expected after starting
    // from 120, and menu says whether the gesture counts as a click.
    struct Case { float up; bool shift; float bpm; bool menu; };
    // The first two rows mark the border between click and drag: 2 px changes nothing, 3 px
    // already moves the tempo. 23 px gives 23 / 1.15 = 20, so 140, while 24 px with Shift gives 24
    // / 6 = 4, so 124. The last row would run far below zero and shows the lower stop at 10 BPM.
    const Case cases[] = {
        { 2.0f, false, 120.0f, true },    // too short to be a drag: a click
        { 3.0f, false, 123.0f, false },   // 3 / 1.15 = 2.6, rounded to whole
        { 23.0f, false, 140.0f, false },  // one BPM per 1.15 px
        { 24.0f, true, 124.0f, false },   // one BPM per 6 px with Shift
        { 7.0f, true, 121.2f, false },    // 1.1667 rounded to a tenth
        { -46.0f, false, 80.0f, false },  // downwards slows
        { -2000.0f, false, 10.0f, false },
    };

    const auto pill = layout().bpm();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.up << " px up, shift " << c.shift);
        // Tempo and both flags are put back for every case. The flags start at the values a drag
        // has to flip, so a click that leaves them alone and a drag that changes them give
        // opposite results in the checks below.
        processor().setManualBpm (120.0f, false);
        processor().bpmLockedByUser = false;
        processor().hostTempoSync = true;
        menuArea.reset();

        const auto from = pill.getCentre();
        // Component y grows downwards, so travel upwards is a negative offset.
        drag (from, from.translated (0.0f, -c.up), c.shift ? juce::ModifierKeys::shiftModifier : 0);

        // Read before the message loop runs: the drag must have set the tempo by the time the
        // release returns.
        EXPECT_NEAR (processor().internalBpm.load(), c.bpm, 1.0e-4f);
        EXPECT_FALSE (menuArea.has_value()) << "a click's menu waits for a possible double-click";
        // A click may take up to 1500 ms to bring its menu, and the wait ends as soon as it comes.
        // For a drag the wait has to outlast the double-click time, because only after that does a
        // missing menu prove that none was pending.
        editorrig::runMessageLoopUntil ([&menuArea] { return menuArea.has_value(); },
                                        c.menu ? 1500 : juce::MouseEvent::getDoubleClickTimeout() + 100);
        EXPECT_EQ (menuArea.has_value(), c.menu);
        EXPECT_EQ (processor().bpmLockedByUser.load(), ! c.menu) << "a drag locks the tempo";
        EXPECT_EQ (processor().hostTempoSync.load(), c.menu) << "a drag in the plug-in leaves host tempo";
        EXPECT_FALSE (bar().bpmDragging);
        if (c.menu)
            EXPECT_EQ (*menuArea, screen ({ 682, 14, 68, 25 }));
    }

    // a right click opens the menu at once and starts no press
    menuArea.reset();
    // No message loop runs between this press and the check, so a menu that waited for the
    // double-click time, as a left click's does, would fail here.
    bar().mouseDown (makeEvent (bar(), pill.getCentre(), pill.getCentre(), right));
    EXPECT_TRUE (menuArea.has_value());
    EXPECT_FALSE (bar().bpmDragging);
    bar().mouseUp (makeEvent (bar(), pill.getCentre(), pill.getCentre(), {}));

    // the double click gives the tempo back to the host and unlocks it
    processor().setManualBpm (133.0f, true);
    doubleClick (pill.getCentre());
    EXPECT_TRUE (processor().hostTempoSync.load());
    EXPECT_FALSE (processor().bpmLockedByUser.load());
}

//==============================================================================
TEST_F (TopBar, OutputFaderFollowsThePointerAcrossItsTrack)
{
    // The track is 62 px long and stands for 0 to 1.2, so the offset from faderX gives the volume:
    // 31 / 62 * 1.2 = 0.6. The bar is 52 px high, which puts y 26 at its middle.
    const auto fx = layout().faderX;
    const auto cy = 26.0f;
    struct Case { float x; float volume; };
    // The first and last cases press 5 px outside the track. Such a press still takes hold of the
    // fader and gives the value of the nearer end.
    for (const auto& c : { Case { fx - 5.0f, 0.0f }, Case { fx, 0.0f }, Case { fx + 31.0f, 0.6f },
                           Case { fx + 62.0f, 1.2f }, Case { fx + 67.0f, 1.2f } })
    {
        SCOPED_TRACE (c.x - fx);
        // 0.5 is none of the expected values, so a press that did nothing cannot pass on what the
        // case before left behind.
        processor().masterVolume = 0.5f;
        // The press alone must set the volume, as no drag event follows before the value is read.
        bar().mouseDown (makeEvent (bar(), { c.x, cy }, { c.x, cy }, left));
        EXPECT_TRUE (bar().faderDragging);
        bar().mouseUp (makeEvent (bar(), { c.x, cy }, { c.x, cy }, {}));
        EXPECT_FALSE (bar().faderDragging);
        EXPECT_NEAR (processor().masterVolume.load(), c.volume, 1.0e-5f);
    }

    // a drag runs on past the track's ends without leaving 0 ... 1.2
    drag ({ fx + 31.0f, cy }, { fx - 200.0f, cy });
    EXPECT_FLOAT_EQ (processor().masterVolume.load(), 0.0f);
    // 15.5 / 62 * 1.2 = 0.3. The pointer also ends 30 px lower, at y 56 and so outside the bar,
    // which shows that only the horizontal position counts.
    drag ({ fx + 31.0f, cy }, { fx + 15.5f, cy + 30.0f });
    EXPECT_NEAR (processor().masterVolume.load(), 0.3f, 1.0e-5f);

    // 10 px along the track would be about 0.19, so 0.85 can only be the reset value and not the
    // pointer's position.
    doubleClick ({ fx + 10.0f, cy });
    EXPECT_FLOAT_EQ (processor().masterVolume.load(), 0.85f);
}

//==============================================================================
TEST_F (TopBar, TogglesReachTheSession)
{
    int rawChanges = 0;
    bar().onRawBypassChanged = [&rawChanges] { ++rawChanges; };
    const auto lay = layout();

    // The starting values are read rather than assumed, because the session brings them. Each
    // toggle is then compared with its own start.
    const auto sync = processor().hostSyncEnabled.load();
    click (lay.sync().getCentre());
    EXPECT_EQ (processor().hostSyncEnabled.load(), ! sync);
    click (lay.sync().getCentre());
    EXPECT_EQ (processor().hostSyncEnabled.load(), sync);

    const auto preview = processor().previewPlay.load();
    click (lay.preview().getCentre());
    EXPECT_EQ (processor().previewPlay.load(), ! preview);

    const auto raw = processor().rawBypass.load();
    click (lay.raw().getCentre());
    EXPECT_EQ (processor().rawBypass.load(), ! raw);
    // The callback has to come once for each click, for switching on as well as for switching off.
    EXPECT_EQ (rawChanges, 1);
    click (lay.raw().getCentre());
    EXPECT_EQ (processor().rawBypass.load(), raw);
    EXPECT_EQ (rawChanges, 2);

    struct Case { float before, after; };
    // The button swaps 440 and 432 and allows for values slightly off. 431.5 is half a hertz away
    // and still counts as 432, so it goes to 440. 430.5 is 1.5 Hz away and is taken to 432 first.
    for (const auto& c : { Case { 440.0f, 432.0f }, Case { 432.0f, 440.0f }, Case { 431.5f, 440.0f }, Case { 430.5f, 432.0f } })
    {
        processor().masterTuningHz = c.before;
        click (lay.tuning().getCentre());
        EXPECT_FLOAT_EQ (processor().masterTuningHz.load(), c.after) << c.before;
    }
}

//==============================================================================
TEST_F (TopBar, MenuRequestsCarryTheirScreenAreas)
{
    // Every request is kept in order with its name, so a click that opens two menus, or the wrong
    // one, shows up in the count or in the name.
    std::vector<std::pair<juce::String, juce::Rectangle<int>>> requests;
    // Makes one callback for each menu. The name is captured by value, as it belongs to that
    // callback, while the list is shared by reference.
    const auto record = [&requests] (const char* what)
    {
        return [&requests, what] (juce::Rectangle<int> r) { requests.emplace_back (what, r); };
    };
    bar().onSettingsMenuRequested = record ("settings");
    bar().onSaveMenuRequested = record ("save");
    bar().onSessionMenuRequested = record ("session");
    bar().onMidiMenuRequested = record ("midi");
    bar().onTempoMenuRequested = record ("tempo");
    int previous = 0, next = 0, mapChanges = 0;
    bar().onPreviousSessionRequested = [&previous] { ++previous; };
    bar().onNextSessionRequested = [&next] { ++next; };
    bar().onMapModeChanged = [&mapChanges] { ++mapChanges; };

    // at is where the press lands and local is the area the menu should be attached to, in the
    // bar's coordinates. The two are separate because the area must be the whole button, wherever
    // in it the press fell.
    struct Case { juce::Point<float> at; juce::ModifierKeys mods; const char* what; juce::Rectangle<int> local; };
    // The two MIDI rows differ in place and button. At x 1030, 54 px into the 64 px button, a left
    // press opens the menu, while at x 990 only the right button does so.
    const Case cases[] = {
        { { 1108.0f, 12.0f }, left, "settings", { 1110, 12, 28, 28 } },   // inside the gear's wider hit area
        { { 332.0f, 12.0f }, left, "save", { 332, 12, 27, 27 } },
        { { 493.0f, 26.0f }, left, "session", { 365, 14, 256, 25 } },
        { { 1030.0f, 26.0f }, left, "midi", { 976, 14, 64, 25 } },        // the caret end
        { { 990.0f, 26.0f }, right, "midi", { 976, 14, 64, 25 } },
        { { 690.0f, 20.0f }, right, "tempo", { 682, 14, 68, 25 } },
    };
    for (const auto& c : cases)
    {
        requests.clear();
        click (c.at, c.mods);
        // Fatal, since the next lines read the first entry and the list would otherwise be empty.
        ASSERT_EQ (requests.size(), 1u) << c.what;
        EXPECT_EQ (requests[0].first, c.what);
        EXPECT_EQ (requests[0].second, screen (c.local)) << c.what;
    }

    requests.clear();
    // The title box runs from 365 to 621, so 370 and 616 lie 5 px inside its ends, where the
    // arrows are. One click on the left and two on the right give different counts, which would
    // reveal swapped callbacks.
    click ({ 370.0f, 26.0f });
    click ({ 616.0f, 26.0f });
    click ({ 616.0f, 26.0f });
    EXPECT_EQ (previous, 1);
    EXPECT_EQ (next, 2);
    EXPECT_TRUE (requests.empty());
    // Still zero here, so the single change counted below belongs to the click on the MIDI button.
    EXPECT_EQ (mapChanges, 0);

    // the left part of the MIDI button switches map mode instead of opening the menu
    auto& engine = processor().midiEngine;
    click ({ 990.0f, 26.0f });
    EXPECT_TRUE (engine.learnMode.load());
    EXPECT_EQ (mapChanges, 1);
    EXPECT_TRUE (requests.empty());
}

TEST_F (TopBar, InMapModeAClickPicksALearnTargetAndChangesNothing)
{
    auto& engine = processor().midiEngine;
    // Switched on directly in the engine and before the callback is set, so mapChanges counts only
    // what the clicks cause.
    engine.toggleMapMode();
    ASSERT_TRUE (engine.learnMode.load());
    int previous = 0, mapChanges = 0;
    bar().onPreviousSessionRequested = [&previous] { ++previous; };
    bar().onMapModeChanged = [&mapChanges] { ++mapChanges; };

    const auto lay = layout();
    const auto bpmBefore = processor().internalBpm.load();
    const auto rawBefore = processor().rawBypass.load();

    // Press and release are sent separately here because the drag flag has to be read while the
    // button is down.
    bar().mouseDown (makeEvent (bar(), lay.bpm().getCentre(), lay.bpm().getCentre(), left));
    EXPECT_FALSE (bar().bpmDragging) << "no tempo drag in map mode";
    bar().mouseUp (makeEvent (bar(), lay.bpm().getCentre(), lay.bpm().getCentre(), {}));
    {
        // The engine's lock guards the learn target. It is held in a scope of its own and let go
        // before the next click, because juce::SpinLock is not re-entrant: a handler taking it on
        // this thread would spin forever.
        const juce::SpinLock::ScopedLockType lock (engine.lock);
        EXPECT_EQ (engine.learnTarget, (velun::MidiTarget { 28, -1, 0 }));
    }

    click (lay.raw().getCentre());
    {
        const juce::SpinLock::ScopedLockType lock (engine.lock);
        EXPECT_EQ (engine.learnTarget, (velun::MidiTarget { 31, -1, 0 }));
    }
    EXPECT_EQ (processor().rawBypass.load(), rawBefore);
    EXPECT_FLOAT_EQ (processor().internalBpm.load(), bpmBefore);
    // Both picks must be announced. Only a lower bound is checked, so further notifications do not
    // fail the test.
    EXPECT_GE (mapChanges, 2);

    click ({ lay.titleX + 5.0f, 26.0f });
    EXPECT_EQ (previous, 1) << "the title arrows keep working in map mode";
}

//==============================================================================
TEST_F (TopBar, ScreenshotWithTheFactorySession)
{
    rig->tick();
    auto& topBar = bar();
    topBar.stateDirty = true;
    // The peaks and the RAW state are written after the tick and just before the snapshot, so no
    // timer step comes between these values and the picture.
    processor().getRenderer().outputPeakLeft = 0.7f;
    processor().getRenderer().outputPeakRight = 0.4f;
    processor().rawBypass = true;
    const auto image = topBar.createComponentSnapshot (topBar.getLocalBounds(), true, 1.0f);
    editorrig::saveScreenshot (image, "top-bar");

    EXPECT_EQ (image.getWidth(), 1160);
    EXPECT_EQ (image.getHeight(), 52);
    // A blank or half-painted bar would have few distinct colours. The check asks for variety and
    // not for an exact picture.
    EXPECT_GT (editorrig::countColours (image, 2), 60u);

    // the meters' white bars near their bottom, the left one taller than the right
    const auto fx = layout().faderX;
    // The left meter is sampled at faderX + 72 and the right one at faderX + 78, on two rows. Row
    // 33 is near the bottom and lit in both, while row 24 is reached by a level of 0.7 but not by
    // 0.4.
    EXPECT_GT (image.getPixelAt ((int) (fx + 72.0f), 33).getBrightness(), 0.5f);
    EXPECT_GT (image.getPixelAt ((int) (fx + 72.0f), 24).getBrightness(), 0.5f) << "0.7 of the left meter is lit";
    EXPECT_GT (image.getPixelAt ((int) (fx + 78.0f), 33).getBrightness(), 0.5f);
    EXPECT_LT (image.getPixelAt ((int) (fx + 78.0f), 24).getBrightness(), 0.3f) << "0.4 of the right one is not that high";
}

//==============================================================================
// The meters and the CPU readout repaint small areas many times a second, and paint leaves out
// the groups such an area does not touch. A group left out where it reaches into the area would
// leave a stale or missing piece on screen, so every narrow strip of the bar, painted alone, must
// show what a whole paint shows there.
TEST_F (TopBar, APaintOfANarrowStripShowsWhatAWholePaintShowsThere)
{
    // Calls paint directly with the clip already set, so that paint sees a small area just as it
    // does in a partial repaint. The image has the bar's full size, which keeps pixel positions
    // the same in every picture.
    const auto paintClipped = [this] (juce::Rectangle<int> clip)
    {
        // Starts out fully transparent, so a group that was left out also differs in alpha and not
        // only in colour.
        juce::Image image (juce::Image::ARGB, bar().getWidth(), bar().getHeight(), true);
        juce::Graphics g (image);
        g.reduceClipRegion (clip);
        bar().paint (g);
        return image;
    };

    const auto checkStrips = [&] (const char* state)
    {
        SCOPED_TRACE (state);
        // The reference is painted once for each state and every strip is compared with it. No
        // message loop runs in between, so the editor's timers cannot change what is drawn.
        const auto whole = paintClipped (bar().getLocalBounds());
        // JUCE's software renderer blends a few levels differently under another clip; a group
        // left out is tens of levels away
        const int tolerance = 6;
        int differing = 0;
        // Strips 9 px wide every 5 px overlap by 4, so every column is covered and the edges fall
        // at many different places inside the groups. The last strip at width 1160 starts at 1155
        // and would end at 1164, hence the intersection with the bar.
        for (int x = 0; x < bar().getWidth(); x += 5)
        {
            const juce::Rectangle<int> strip (x, 0, 9, bar().getHeight());
            const auto part = paintClipped (strip);
            const auto inside = strip.getIntersection (bar().getLocalBounds());
            for (int y = inside.getY(); y < inside.getBottom(); ++y)
                for (int px = inside.getX(); px < inside.getRight(); ++px)
                {
                    const auto a = part.getPixelAt (px, y), b = whole.getPixelAt (px, y);
                    const auto apart = std::max ({ std::abs ((int) a.getRed() - (int) b.getRed()),
                                                   std::abs ((int) a.getGreen() - (int) b.getGreen()),
                                                   std::abs ((int) a.getBlue() - (int) b.getBlue()),
                                                   std::abs ((int) a.getAlpha() - (int) b.getAlpha()) });
                    // The counter goes up only for pixels beyond the tolerance. The first one is
                    // reported with its place and the rest are only counted, so one missing group
                    // does not flood the log.
                    if (apart > tolerance && differing++ == 0)
                        ADD_FAILURE() << "first difference at " << px << ", " << y << " in the strip from x " << x;
                }
        }
        EXPECT_EQ (differing, 0);
    };

    // The elements move with the width, so a second width puts other parts of them on the strips'
    // edges.
    for (const int width : { 1160, 1920 })
    {
        SCOPED_TRACE (width);
        bar().setSize (width, 52);
        // The peaks are cleared at the start of each round, since the round before leaves them at
        // 0.8 and 0.5.
        processor().getRenderer().outputPeakLeft = 0.0f;
        processor().getRenderer().outputPeakRight = 0.0f;
        checkStrips ("at rest");

        processor().getRenderer().outputPeakLeft = 0.8f;
        processor().getRenderer().outputPeakRight = 0.5f;
        processor().midiEngine.learnMode = true;
        processor().updateManager.updateAvailable = true;
        bar().stateDirty = true;
        bar().gearHovered = true;
        checkStrips ("meters up, map mode, an update waiting");

        processor().updateManager.downloadingInstaller = true;
        processor().updateManager.downloadProgress = 0.6f;
        checkStrips ("downloading the update");

        // Put back so that the next width starts at rest again. Without this its first comparison
        // would show map mode and a download.
        processor().midiEngine.learnMode = false;
        processor().updateManager.updateAvailable = false;
        processor().updateManager.downloadingInstaller = false;
        bar().stateDirty = false;
        bar().gearHovered = false;
    }
}

//==============================================================================
TEST (TopBarStandalone, TransportDishesAndRecordDriveTheSession)
{
    // A processor takes its wrapper type while it is being constructed, so the type has to be set
    // before the rig is built. It goes back to undefined straight after, or processors made later
    // in this binary could count as standalone too.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    OpenEditor rig (false, true);
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_NE (rig.editor, nullptr);
    auto& bar = rig.editor->getTopBar();
    bar.setSize (1160, 52);
    auto& face = rig.session();
    ASSERT_TRUE (face.isStandalone());
    rig.processor.prepareToPlay (48000.0, 512); // a recording needs the sample rate

    // This test has no fixture, so it brings its own click, which takes an area and presses its
    // centre.
    const auto click = [&bar] (juce::Rectangle<float> r)
    {
        bar.mouseDown (makeEvent (bar, r.getCentre(), r.getCentre(), left));
        bar.mouseUp (makeEvent (bar, r.getCentre(), r.getCentre(), {}));
    };

    auto lay = bar.getLayout();
    EXPECT_FLOAT_EQ (lay.leftLimit, 349.0f);
    const auto sync = rig.processor.hostSyncEnabled.load();

    using velun::TransportState;
    // Set explicitly, so the first click on play has a known state to leave.
    face.setTransportState (TransportState::Stopped);
    click (lay.play());
    EXPECT_EQ (face.getTransportState(), TransportState::Playing);
    click (lay.pause());
    EXPECT_EQ (face.getTransportState(), TransportState::Paused);
    // Pause works as a toggle: the second press goes on playing and does not stay paused.
    click (lay.pause());
    EXPECT_EQ (face.getTransportState(), TransportState::Playing);
    click (lay.stop());
    EXPECT_EQ (face.getTransportState(), TransportState::Stopped);
    EXPECT_EQ (rig.processor.hostSyncEnabled.load(), sync) << "no SYNC button where the transport sits";

    // record starts the transport as well; the layout makes room for the running time
    click (lay.record());
    ASSERT_TRUE (face.isRecording());
    EXPECT_EQ (face.getTransportState(), TransportState::Playing);
    // Asked for again because the record button is wider while recording. Everything to its right
    // moves by 36 px, from a left limit of 349 to one of 385.
    lay = bar.getLayout();
    EXPECT_FLOAT_EQ (lay.record().getWidth(), 64.0f);
    EXPECT_FLOAT_EQ (lay.leftLimit, 385.0f);

    const auto image = bar.createComponentSnapshot (bar.getLocalBounds(), true, 1.0f);
    editorrig::saveScreenshot (image, "top-bar-standalone-recording");

    click (lay.stop());
    EXPECT_FALSE (face.isRecording()) << "stop ends the recording";
    EXPECT_EQ (face.getTransportState(), TransportState::Stopped);

    // The layout is fetched anew for each of these clicks, as the first one changes the button's
    // width and with it the centre.
    click (bar.getLayout().record());
    ASSERT_TRUE (face.isRecording());
    click (bar.getLayout().record());
    EXPECT_FALSE (face.isRecording()) << "the record button stops its own recording";
    // Ending a recording with the record button leaves the transport running, unlike the stop
    // button above, which ends both.
    EXPECT_EQ (face.getTransportState(), TransportState::Playing);

    // the tempo double click returns to the snapshot's tempo
    const auto preset = face.getPresetBpm();
    // Moves the tempo 17 BPM away and locks it, so the double click has both a value and a lock to
    // undo.
    face.setManualBpm (preset + 17.0f, true);
    bar.mouseDoubleClick (makeEvent (bar, lay.bpm().getCentre(), lay.bpm().getCentre(), left, 2));
    EXPECT_FALSE (face.isBpmLockedByUser());
    EXPECT_FLOAT_EQ (rig.processor.internalBpm.load(), preset);
    // Pairs with prepareToPlay above and comes before the rig is destroyed.
    rig.processor.releaseResources();
}
