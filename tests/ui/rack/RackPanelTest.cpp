// The module rack over a real processor holding the factory session: synthetic mouse events on
// real cards, checked on the selected stem's fields, the rack layout and the MIDI engine; the
// menus walked by id; and pictures of the rack left in build/screenshots.
#include "engine/TrackModId.h"
#include "engine/TrackParameterTable.h"
#include "ui/rack/RackPanelRig.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

using namespace velun;
using Card = ControlCardsPanel::RackModuleCard;
using rackrig::ShownMenu;

namespace
{
// The defaults matter: looking up an id the menu lacks with [] inserts an entry that reads as
// disabled, unticked and without text. Checks on whether an item exists use count instead.
struct ItemState
{
    bool enabled = false, ticked = false;
    juce::String text;
};

/** Every item of a menu and its sub-menus, by id. */
std::map<int, ItemState> itemsOf (const juce::PopupMenu& menu)
{
    std::map<int, ItemState> items;
    // The second argument makes the iterator descend into sub-menus, so ids need to be unique
    // across the whole tree; for a repeated id the last item would win.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        // Id 0 is what JUCE reports for a menu dismissed without a choice, so items carrying it,
        // such as separators, can't be picked by id.
        if (item.itemID != 0)
            items[item.itemID] = { item.isEnabled, item.isTicked, item.text };
    }
    return items;
}
} // namespace

class RackPanel : public rackrig::RackPanelTest
{
protected:
    // Returns the first control with this label. GoogleTest's fatal ASSERT macros can't be used in
    // a function that returns a value, so a missing label records a failure and falls back to
    // index 0.
    static int widgetIndex (const Card& c, const juce::String& label)
    {
        for (size_t i = 0; i < c.getWidgets().size(); ++i)
            if (c.getWidgets()[i].label == label)
                return (int) i;
        ADD_FAILURE() << "no control " << label;
        return 0;
    }

    // Reads the control's area at the time of the call. Folding or rebuilding a card replaces its
    // widgets, so fetch the point again after such a change.
    static juce::Point<float> centreOf (const Card& c, const juce::String& label)
    {
        return c.getWidgets()[(size_t) widgetIndex (c, label)].controlArea.getCentre();
    }

    void click (Card& c, juce::Point<float> at, juce::ModifierKeys mods)
    {
        c.mouseDown (event (c, at, mods));
        c.mouseUp (event (c, at, mods));
    }

    // A positive dy means upwards, hence the minus sign, as y grows downwards on screen. The whole
    // distance arrives in a single mouseDrag, so the tests measure total travel from the press.
    void drag (Card& c, juce::Point<float> from, float dy, juce::ModifierKeys mods)
    {
        c.mouseDown (event (c, from, mods));
        c.mouseDrag (event (c, from.translated (0.0f, -dy), mods));
        c.mouseUp (event (c, from.translated (0.0f, -dy), mods));
    }

    // A failed ASSERT in here leaves only this helper; the calling test carries on.
    void saveScreenshot (const juce::String& name)
    {
        const auto image = panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f);
        ASSERT_EQ (image.getWidth(), panel->getWidth());
        std::set<juce::uint32> colours;
        // Sampling every third pixel both ways reads about a ninth of the image, which is enough
        // to tell a drawn rack from a blank one.
        for (int y = 0; y < image.getHeight(); y += 3)
            for (int x = 0; x < image.getWidth(); x += 3)
                colours.insert (image.getPixelAt (x, y).getARGB());
        EXPECT_GT (colours.size(), 50u) << "cards, knobs and text, not a blank panel";

        const auto folder = juce::File (SORVANE_SCREENSHOT_DIR);
        ASSERT_TRUE (folder.createDirectory());
        const auto file = folder.getChildFile (name);
        // juce::FileOutputStream appends to an existing file, so a picture from an earlier run has
        // to go first or the new PNG would be written after it.
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        juce::PNGImageFormat png;
        ASSERT_TRUE (png.writeImageToStream (image, out));
    }
};

//==============================================================================
TEST_F (RackPanel, KnobDragsScaleByDistanceAndShiftMakesThemFine)
{
    // Starting from 0, the expected value is dy divided by the pixels of a full range, limited to
    // 1: 67.5 / 135 = 0.5, and 300 / 135 is cut to 1.
    struct Case { int mods; float dy; float expected; };
    const Case cases[] {
        { 0, 67.5f, 0.5f },                            // 135 px is the whole range
        { 0, 135.0f, 1.0f },
        { 0, 300.0f, 1.0f },                           // further changes nothing
        { juce::ModifierKeys::shiftModifier, 100.0f, 0.25f },   // 400 px with Shift
        { juce::ModifierKeys::shiftModifier, 400.0f, 1.0f },
    };

    auto& grain = card (RackModuleType::GrainEngine);
    const auto at = centreOf (grain, "GRAINS");
    for (const auto& c : cases)
    {
        // Reset for each case, so the result shows this drag alone and not what the case before
        // left behind.
        stem()->grainAmount.store (0.0f);
        const int before = rackChanges;
        drag (grain, at, c.dy, left (c.mods));
        EXPECT_NEAR (stem()->grainAmount.load(), c.expected, 1.0e-5f) << "dy " << c.dy << " mods " << c.mods;
        // Only an increase is checked, which leaves the number of notifications per drag open.
        EXPECT_GT (rackChanges, before);
        EXPECT_EQ (grain.draggingWidget, -1) << "the release ends the drag";
    }
}

TEST_F (RackPanel, DoubleClickRestoresTheDefaultAndTheOctaveStepperSteps)
{
    auto& grain = card (RackModuleType::GrainEngine);
    stem()->scatter.store (0.93f);
    grain.mouseDoubleClick (event (grain, centreOf (grain, "SCATTER"), left(), 2));
    // The expected value comes from the parameter table, so a changed default needs no edit here.
    EXPECT_FLOAT_EQ (stem()->scatter.load(), trackParameterDefault (&StemSlot::scatter));

    auto& pitch = card (RackModuleType::PitchMix);
    // The stepper is found by its kind. -1 marks not found, and the fatal check below stops the
    // test before it is used as an index.
    int stepper = -1;
    for (size_t i = 0; i < pitch.getWidgets().size(); ++i)
        if (pitch.getWidgets()[i].kind == ModuleControlKind::OctaveStepper)
            stepper = (int) i;
    ASSERT_GE (stepper, 0);
    // Copied by value, so it stays usable through all the clicks below. A press 5 px inside the
    // right edge steps up and one 5 px inside the left edge steps down: 1 to 2, held at 2, back to
    // 1, then the double click resets to 0.
    const auto area = pitch.getWidgets()[(size_t) stepper].controlArea;
    stem()->octave.store (1);
    click (pitch, { area.getRight() - 5.0f, area.getCentreY() }, left());
    EXPECT_EQ (stem()->octave.load(), 2);
    click (pitch, { area.getRight() - 5.0f, area.getCentreY() }, left());
    EXPECT_EQ (stem()->octave.load(), 2) << "the stepper stops at +2";
    click (pitch, { area.getX() + 5.0f, area.getCentreY() }, left());
    EXPECT_EQ (stem()->octave.load(), 1);
    pitch.mouseDoubleClick (event (pitch, area.getCentre(), left(), 2));
    EXPECT_EQ (stem()->octave.load(), 0);
}

// Outside map mode a 60 px drag moves a knob by 60 / 135, about 0.44, so an unchanged 0.3 shows
// that the press was used for learning alone.
TEST_F (RackPanel, MapModeClickMakesTheKnobTheLearnTargetWithoutMovingIt)
{
    auto& engine = processor.midiEngine;
    engine.toggleMapMode();
    auto& grain = card (RackModuleType::GrainEngine);
    stem()->scatter.store (0.3f);

    drag (grain, centreOf (grain, "SCATTER"), 60.0f, left());

    EXPECT_FLOAT_EQ (stem()->scatter.load(), 0.3f) << "no drag in map mode";
    // Held until the test ends, while the learn fields are read. juce::SpinLock is not re-entrant,
    // so it is taken only after the drag, and nothing below may call code that takes it again.
    const juce::SpinLock::ScopedLockType lock (engine.lock);
    EXPECT_EQ (engine.learnTarget.kind, (int) MidiTargetKind::StemParameter);
    EXPECT_EQ (engine.learnTarget.sub, toIndex (TrackModId::Scatter));
    // -1 stands for whichever stem is selected, used while the rack follows the selection;
    // otherwise the target names a fixed stem.
    EXPECT_EQ (engine.learnTarget.stem, engine.rackFollowsSelection.load() ? -1 : face.getSelectedStemIndex());
    EXPECT_TRUE (engine.learnArmed);
}

// The same card reference is used throughout, so folding has to resize the card in place and swap
// its widgets without replacing the card itself.
TEST_F (RackPanel, HeaderClicksCollapseAndPowerTheModule)
{
    auto& grain = card (RackModuleType::GrainEngine);
    const int entry = grain.index;
    // Fetches the stored layout anew on each call, so the checks cover the session's state as well
    // as the card's look.
    const auto collapsedNow = [&] { return face.getRackLayout (face.getSelectedStemIndex())[(size_t) entry].collapsed; };
    ASSERT_FALSE (collapsedNow());

    click (grain, { 60.0f, 20.0f }, left());
    EXPECT_TRUE (collapsedNow());
    EXPECT_EQ (grain.getHeight(), 44);
    EXPECT_TRUE (grain.getWidgets().empty()) << "a folded card holds no controls";

    click (grain, { 60.0f, 20.0f }, left());
    EXPECT_FALSE (collapsedNow());
    EXPECT_EQ (grain.getHeight(), 218);
    EXPECT_FALSE (grain.getWidgets().empty());

    const bool wasOn = stem()->isModuleEnabled (RackModuleType::GrainEngine);
    // Header buttons are placed from the right edge: power at 24.5 px here, copy at 53.5 and
    // randomize at 81.5 in the menu test. A y of 22 is half the height of a folded card.
    const juce::Point<float> power ((float) grain.getWidth() - 24.5f, 22.0f);
    click (grain, power, left());
    EXPECT_NE (stem()->isModuleEnabled (RackModuleType::GrainEngine), wasOn);
    click (grain, power, left());
    EXPECT_EQ (stem()->isModuleEnabled (RackModuleType::GrainEngine), wasOn);
}

// Item ids double as results, so onResult (id) acts as if that item had been chosen. In the module
// copy menu 1 copies, 2 pastes and 100 + i stands for track i; in the randomize menu a style's id
// is its number plus 1, 10 is undo and 20 the lock.
TEST_F (RackPanel, ModuleMenusOfferWhatTheClipboardsAndRandomizerAllow)
{
    auto& grain = card (RackModuleType::GrainEngine);
    const float w = (float) grain.getWidth();
    const int selected = face.getSelectedStemIndex();

    // Copy button: copy, then paste becomes possible for this module only.
    click (grain, { w - 53.5f, 22.0f }, left());
    ASSERT_EQ (shown.size(), 1u);
    EXPECT_EQ (shown[0].id, "copyMod_0");
    auto items = itemsOf (shown[0].menu);
    EXPECT_TRUE (items[1].enabled);
    EXPECT_FALSE (items[2].enabled) << "nothing copied yet";
    EXPECT_TRUE (items.count (3));
    EXPECT_EQ (items.count (100 + selected), 0u) << "no apply onto the track itself";
    for (int i = 0; i < face.getNumStems(); ++i)
        if (i != selected)
            EXPECT_EQ (items[100 + i].text, processor.getStemAt (i)->getDisplayName());
    shown[0].onResult (1);
    // The menu kept in shown was built before the copy, so a new one is needed to see the paste
    // item enabled. The Movement menu stays disabled because what was copied is a Grain Engine
    // module.
    EXPECT_TRUE (itemsOf (panel->buildSingleModuleCopyMenu (RackModuleType::GrainEngine, selected))[2].enabled);
    EXPECT_FALSE (itemsOf (panel->buildSingleModuleCopyMenu (RackModuleType::Movement, selected))[2].enabled);

    // Randomize button, right click: the menu; a roll sets the style, enables undo; the lock ticks.
    click (grain, { w - 81.5f, 22.0f }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    ASSERT_EQ (shown.size(), 2u);
    EXPECT_EQ (shown[1].id, "randMod_0");
    // Style 4 is item 5; the tick has to move to item 1 once the roll below picks style 0.
    face.setRandFlavor (4);
    items = itemsOf (panel->buildModuleRandomizeMenu (RackModuleType::GrainEngine));
    EXPECT_TRUE (items[5].ticked);
    EXPECT_FALSE (items[1].ticked);
    EXPECT_FALSE (items[10].enabled) << "nothing to undo";
    EXPECT_FALSE (items[20].ticked);

    // One choice both selects the style and rolls, which also starts the card's flash countdown at
    // 14.
    shown[1].onResult (1);
    EXPECT_EQ (face.getRandFlavor(), 0);
    EXPECT_EQ (grain.flashCountdown, 14);
    shown[1].onResult (20);
    items = itemsOf (panel->buildModuleRandomizeMenu (RackModuleType::GrainEngine));
    EXPECT_TRUE (items[1].ticked);
    EXPECT_FALSE (items[5].ticked);
    EXPECT_TRUE (items[10].enabled);
    EXPECT_TRUE (items[20].ticked);

    // Whole-rack menu: paste only after a copy; collapse all.
    panel->openCopyTrackMenu ({});
    ASSERT_EQ (shown.size(), 3u);
    EXPECT_EQ (shown[2].id, "copyTrack");
    items = itemsOf (shown[2].menu);
    EXPECT_FALSE (items[2].enabled);
    // The modulo picks the next track, wrapping from the last to the first. It differs from the
    // selected one because SetUp demands more than one track.
    EXPECT_TRUE (items.count (200 + (selected + 1) % face.getNumStems()));
    EXPECT_TRUE (items.count (400 + (selected + 1) % face.getNumStems()));
    shown[2].onResult (1);
    items = itemsOf (panel->buildCopyTrackMenu (selected));
    EXPECT_TRUE (items[2].enabled);
    EXPECT_TRUE (items[2].text.contains (" (from "));
    // 61 folds every card. 62 does not simply open them all: it leaves the noise card folded, as
    // in a new stem's rack.
    shown[2].onResult (61);
    for (const auto& entry : face.getRackLayout (selected))
        EXPECT_TRUE (entry.collapsed);
    shown[2].onResult (62);
    for (const auto& entry : face.getRackLayout (selected))
        EXPECT_EQ (entry.collapsed, entry.type == RackModuleType::CreativeNoise);
}

TEST_F (RackPanel, AdsrViewTabRebuildsItsCardOnlyAfterItsOwnClickReturns)
{
    // The view is forced and the rack rebuilt, so the starting height of 192 doesn't depend on
    // what the session holds.
    stem()->adsrTarget.store (0);
    panel->getCanvas().rebuildAndLayout();
    auto& adsr = card (RackModuleType::AdsrEnvelope);
    ASSERT_EQ (adsr.getHeight(), 192);
    // The first knob's modulation id tells which envelope the card is showing. -1 means it has no
    // knob at all.
    const auto firstKnob = [&] {
        for (const auto& w : adsr.getWidgets())
            if (w.kind == ModuleControlKind::Knob)
                return w.modId;
        return -1;
    };
    ASSERT_EQ (firstKnob(), toIndex (TrackModId::GrainAttack));

    // The click stores the new view at once but leaves the rebuild to the message loop. Rebuilding
    // inside the handler would destroy widgets that the click is still working with.
    click (adsr, adsr.getWidgets()[(size_t) widgetIndex (adsr, "DRY TRACK ADSR")].controlArea.getCentre(), left());
    EXPECT_EQ (stem()->adsrTarget.load(), 1);
    EXPECT_EQ (firstKnob(), toIndex (TrackModId::GrainAttack)) << "the tab's widgets outlive its own click";
    EXPECT_EQ (adsr.getHeight(), 192);

    // Lets the message loop run for 50 ms so the postponed rebuild happens; without this the card
    // would keep its old height and knobs.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (adsr.getHeight(), 218) << "the dry-track view is taller";
    EXPECT_EQ (firstKnob(), toIndex (TrackModId::TrackAttack));
}

TEST_F (RackPanel, RebuildAfterSelectionReusesCardsOfTheSameOrderAndFollowsANewOne)
{
    auto& canvas = panel->getCanvas();
    const int other = (face.getSelectedStemIndex() + 1) % face.getNumStems();
    // Both tracks get the same module order, which is the condition for a rebuild to keep its
    // cards.
    face.editRackLayout (other, [] (std::vector<RackModuleEntry>& layout) { layout = getDefaultRackLayout(); });
    face.editRackLayout (face.getSelectedStemIndex(), [] (std::vector<RackModuleEntry>& layout) { layout = getDefaultRackLayout(); });
    canvas.rebuildAndLayout();
    // A safe pointer, not an address: a new card may well land where the old one was.
    juce::Component::SafePointer<Card> first (canvas.getCard (0));
    // Serves as a mark on this card that the rebuild has to leave alone.
    first->hoveredWidget = 2;

    face.setSelectedStemIndex (other);
    canvas.rebuildAndLayout();
    ASSERT_NE (first.getComponent(), nullptr) << "same module order: the cards stay";
    EXPECT_EQ (canvas.getCard (0), first.getComponent());
    EXPECT_EQ (first->hoveredWidget, 2) << "and keep their hover state";

    // Swapping two entries breaks the match in order, so the rebuild must bring each card's type
    // and index back in line with the layout. The folded third entry checks that heights follow
    // too.
    face.editRackLayout (other, [] (std::vector<RackModuleEntry>& layout) { std::swap (layout[0], layout[1]); layout[2].collapsed = true; });
    canvas.rebuildAndLayout();
    const auto layout = face.getRackLayout (other);
    ASSERT_EQ (canvas.getNumCards(), (int) layout.size());
    for (int i = 0; i < canvas.getNumCards(); ++i)
    {
        EXPECT_EQ (canvas.getCard (i)->type, layout[(size_t) i].type);
        EXPECT_EQ (canvas.getCard (i)->index, i);
    }
    EXPECT_EQ (canvas.getCard (2)->getHeight(), 44);

    // Moving the first module up does nothing; down swaps the cards without a rebuild.
    auto* movedCard = canvas.getCard (0);
    // Entry 0 has nothing above it, so this request is ignored. Moving down swaps the card objects
    // and the layout entries together; they must stay in step because a card's index is used to
    // find its entry.
    canvas.moveModule (0, -1);
    EXPECT_EQ (canvas.getCard (0), movedCard);
    canvas.moveModule (0, 1);
    EXPECT_EQ (canvas.getCard (1), movedCard);
    EXPECT_EQ (face.getRackLayout (other)[1].type, movedCard->type);
}

TEST_F (RackPanel, ScreenshotsOfTheFactoryRackAFoldedCardAndMapMode)
{
    saveScreenshot ("rack-factory-session.png");

    auto& grain = card (RackModuleType::GrainEngine);
    click (grain, { 60.0f, 20.0f }, left());
    saveScreenshot ("rack-card-collapsed.png");
    // Unfolds the card again so that the map-mode picture shows the full rack.
    click (grain, { 60.0f, 20.0f }, left());

    processor.midiEngine.toggleMapMode();
    panel->repaint();
    saveScreenshot ("rack-map-mode.png");
}

// The value runs from 1 at the top to 0 at the bottom of the usable height, so a press a quarter
// of the way down gives 1 - 0.25 = 0.75. Presses beyond the usable part are limited to 1 or 0.
TEST_F (RackPanel, FaderPressJumpsToThePointerAndShiftDragsMoveRelatively)
{
    auto& pitch = card (RackModuleType::PitchMix);
    const auto track = pitch.getWidgets()[(size_t) widgetIndex (pitch, "DRY/WET")].controlArea;
    const float x = track.getCentreX();
    const float usable = track.getHeight() - 16.0f;   // the cap stops 8 px inside either end

    struct Case { float y; float expected; };
    const Case jumps[] {
        { track.getY() + 8.0f, 1.0f }, { track.getY() + 2.0f, 1.0f },
        { track.getBottom() - 8.0f, 0.0f }, { track.getBottom() + 3.0f, 0.0f },
        { track.getY() + 8.0f + 0.25f * usable, 0.75f },
    };
    for (const auto& c : jumps)
    {
        // No case expects 0.5, so a press that did nothing would fail the check.
        stem()->trackDryWet.store (0.5f);
        click (pitch, { x, c.y }, left());
        EXPECT_NEAR (stem()->trackDryWet.load(), c.expected, 1.0e-5f) << "press at y " << c.y;
    }

    // From the jump, Shift moves by 340 px per full range instead of following the pointer.
    drag (pitch, { x, track.getBottom() - 8.0f }, 34.0f, left (juce::ModifierKeys::shiftModifier));
    // The press jumps to 0 even with Shift held, then 34 px upwards add 34 / 340 = 0.1.
    EXPECT_NEAR (stem()->trackDryWet.load(), 0.1f, 1.0e-5f);
}

TEST_F (RackPanel, AltClickOnTheBadgeSwitchesTheLfoAndClearsItsOffset)
{
    auto& grain = card (RackModuleType::GrainEngine);
    // Refers into the card's widget list and is used for both clicks, so it relies on a badge
    // press not rebuilding the widgets.
    const auto& knob = grain.getWidgets()[(size_t) widgetIndex (grain, "GRAINS")];
    auto& lfo = stem()->lfos[toIndex (TrackModId::GrainAmount)];
    lfo.enabled.store (true);
    // Non-zero, so the check for 0 shows that switching off cleared it.
    lfo.lastOffset.store (0.3f);
    const float before = stem()->grainAmount.load();

    click (grain, knob.badgeArea.getCentre(), left (juce::ModifierKeys::altModifier));
    EXPECT_FALSE (lfo.enabled.load());
    EXPECT_EQ (lfo.lastOffset.load(), 0.0f) << "its arcs vanish at once";
    click (grain, knob.badgeArea.getCentre(), left (juce::ModifierKeys::altModifier));
    EXPECT_TRUE (lfo.enabled.load());
    EXPECT_EQ (stem()->grainAmount.load(), before) << "a badge press never drags the knob";
    EXPECT_EQ (grain.draggingWidget, -1);
}
