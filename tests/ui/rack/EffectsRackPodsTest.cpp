// The Creative FX card's pods over a real processor holding the factory session: synthetic mouse
// events on the real card, checked on the selected stem's slot fields and LFOs, the chain and
// effect menus walked by id, and a picture of the card left in build/screenshots.
#include "engine/TrackModId.h"
#include "engine/fx/EffectTables.h"
#include "ui/rack/ControlCardsPanel.h"
#include "ui/rack/EffectsRackPods.h"
#include "ui/rack/RackLayout.h"
#include "ui/rack/RackModuleCard.h"
#include "ui/rack/RackPanelRig.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

using namespace velun;
using Card = ControlCardsPanel::RackModuleCard;

namespace
{
// A flat copy of the menu item fields the tests compare, so the checks can loop over plain vectors
// instead of juce iterators.
struct Item
{
    int id = 0;
    juce::String text;
    bool enabled = false, ticked = false;
};

// One category of a menu. Its own enabled flag is kept apart from its items' flags because a
// disabled sub-menu cannot be opened, whatever its items say.
struct SubMenu
{
    juce::String name;
    bool enabled = false;
    std::vector<Item> items;
};

/** The top level's sub-menus with their items, in menu order. */
std::vector<SubMenu> subMenusOf (const juce::PopupMenu& menu)
{
    std::vector<SubMenu> subs;
    // The iterator starts before the first item, so next() has to run before getItem() is valid.
    // It is not recursive by default, which is why the inner menus get an iterator of their own.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        // Plain entries and section headers carry no sub-menu and are dropped here. The chain menu
        // test walks the top level itself to find those.
        if (item.subMenu == nullptr)
            continue;
        SubMenu sub { item.text, item.isEnabled, {} };
        for (juce::PopupMenu::MenuItemIterator inner (*item.subMenu); inner.next();)
        {
            const auto& i = inner.getItem();
            sub.items.push_back ({ i.itemID, i.text, i.isEnabled, i.isTicked });
        }
        subs.push_back (sub);
    }
    return subs;
}

/** Pod i's rectangle on a card `w` wide: two a row under the header buttons. */
juce::Rectangle<float> podArea (float w, int i)
{
    // The pods share what is left of the width after a 14 px margin on each side and an 8 px gap.
    // A card 336 wide gives pw = (330 - 30) / 2 = 150, so the right-hand pod ends at 14 + 158 +
    // 150 = 322, which is 336 - 14.
    const float pw = (std::max (w - 6.0f, 0.0f) - 30.0f) / 2.0f;
    // Column is i % 2 and row is i / 2. A pod is 66 high on a 72 px pitch, leaving 6 px between
    // rows: pod 3 at width 336 starts at x 172, y 149.
    return { 14.0f + (pw + 8.0f) * (float) (i % 2), 77.0f + 72.0f * (float) (i / 2), pw, 66.0f };
}

// The knob, badge and type button sit at fixed offsets from the pod's top left corner, so they do
// not move when the card gets wider.
juce::Point<float> knobCentre (float w, int i)   { return podArea (w, i).getTopLeft().translated (32.0f, 33.0f); }
// Measured from the pod's right edge, unlike the other targets, so this point follows the card's
// width.
juce::Point<float> removeCentre (float w, int i) { const auto p = podArea (w, i); return { p.getRight() - 12.5f, p.getY() + 45.0f }; }
juce::Point<float> badgeCentre (float w, int i)  { return podArea (w, i).getTopLeft().translated (107.5f, 45.0f); }
juce::Point<float> typeCentre (float w, int i)   { return podArea (w, i).getTopLeft().translated (90.0f, 20.0f); }
} // namespace

// Drives the pods through their mouse handlers and reads the result from the stem's atomics. Menus
// are not shown on screen: the tests find each one in shown and answer it by calling its onResult
// with an item id.
class EffectsRackPodsCard : public rackrig::RackPanelTest
{
protected:
    void SetUp() override
    {
        rackrig::RackPanelTest::SetUp();
        // Records what would have been opened. The anchor component and rectangle are ignored, so
        // the tests check which popover is asked for and not where it would appear.
        panel->onOpenLfoPopover = [this] (const juce::String& title, int modId, juce::Component&, juce::Rectangle<int>)
        {
            popovers.push_back ({ title, modId });
        };
    }

    Card& fxCard()
    {
        auto* c = panel->getCanvas().findCard (RackModuleType::CreativeFx);
        // EXPECT rather than ASSERT, because an ASSERT returns void and cannot be used in a
        // function that returns a reference.
        EXPECT_NE (c, nullptr);
        return *c;
    }

    /** The card's body, where the pointer lands below its header. */
    velun::EffectsRackPods& pods()
    {
        auto* p = fxCard().getPods();
        EXPECT_NE (p, nullptr);
        return *p;
    }

    float width() { return (float) fxCard().getWidth(); }

    static juce::MouseEvent event (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods, int clicks = 1)
    {
        return uitest::mouseEvent (c, at, mods, clicks);
    }

    // Takes a fresh reading of the selected track at each call, so a label built from it reflects
    // the slots as they are now.
    velun::TrackReadout readout()
    {
        velun::TrackReadout track;
        face.readTrack (face.getSelectedTrack(), track);
        return track;
    }

    // Writes the first slots.size() slots directly, bypassing the card, so it adds nothing to
    // rackChanges. Slots beyond the list and all the LFOs keep their earlier values, and a test
    // that cares about those has to set them itself.
    void setSlots (const std::vector<std::pair<EffectType, float>>& slots)
    {
        for (size_t i = 0; i < slots.size(); ++i)
        {
            stem()->fxSlotTypes[i].store (static_cast<int> (slots[i].first));
            stem()->fxSlotAmounts[i].store (slots[i].second);
        }
        stem()->numFxSlots.store ((int) slots.size());
        // The card's height follows its slot count, so the layout has to be rebuilt before any pod
        // is clicked.
        panel->getCanvas().rebuildAndLayout();
    }

    // A press and release at one point with no drag between them. Tests that look at the state
    // while the button is held send mouseDown and mouseUp themselves.
    void click (juce::Point<float> at, juce::ModifierKeys mods = left())
    {
        auto& c = pods();
        c.mouseDown (event (c, at, mods));
        c.mouseUp (event (c, at, mods));
    }

    // Title and mod id of each popover request, in the order they were made.
    std::vector<std::pair<juce::String, int>> popovers;
};

//==============================================================================
TEST_F (EffectsRackPodsCard, AddFxAppendsTheLowestUnusedEffectSilentUntilEightSlots)
{
    using E = EffectType;
    // The second case lists its effects out of order and leaves a gap: with Noir, Blossom and
    // Drift taken, the answer is Mist, not the effect after the last slot or after the highest one
    // in use.
    struct Case { std::vector<std::pair<E, float>> slots; E expected; };
    const Case cases[] {
        { { { E::Noir, 0.3f }, { E::Blossom, 0.4f }, { E::Mist, 0.5f } }, E::Drift },
        { { { E::Blossom, 0.3f }, { E::Noir, 0.4f }, { E::Drift, 0.5f } }, E::Mist },
        { { { E::Noir, 0.3f } }, E::Blossom },
    };
    // The centre of the button, which spans x from width - 93 to width - 17 and y from 47 to 68.
    // The pixel comparison at the end of this test scans that same box.
    const juce::Point<float> addButton (width() - 55.0f, 57.5f);

    for (const auto& c : cases)
    {
        setSlots (c.slots);
        const int n = (int) c.slots.size();
        // Slot n lies just past the count, so it is the one the click brings into use. Without
        // this value the check for 0 could pass on a slot that was silent already.
        stem()->fxSlotAmounts[(size_t) n].store (0.8f);   // a leftover amount must not come back
        click (addButton);
        ASSERT_EQ (stem()->numFxSlots.load(), n + 1);
        EXPECT_EQ (stem()->fxSlotTypes[(size_t) n].load(), static_cast<int> (c.expected));
        EXPECT_EQ (stem()->fxSlotAmounts[(size_t) n].load(), 0.0f);
        EXPECT_EQ (fxCard().getHeight(), getRackCardHeight (RackModuleType::CreativeFx, false, n + 1, 0))
            << "the card follows its pod count";
    }

    // Up to eight; then the button is gone and a press there changes nothing.
    for (int n = stem()->numFxSlots.load(); n < 8; ++n)
        click (addButton);
    // The last case leaves two slots, so the loop above clicks six times. This stops the test if
    // one of those clicks did not add a slot.
    ASSERT_EQ (stem()->numFxSlots.load(), 8);
    // A set drops duplicates, so eight entries mean that no two slots share an effect.
    std::set<int> types;
    for (const auto& t : stem()->fxSlotTypes)
        types.insert (t.load());
    EXPECT_EQ (types.size(), 8u) << "every added slot took an unused effect";

    const auto types7 = stem()->fxSlotTypes[7].load();
    click (addButton);
    EXPECT_EQ (stem()->numFxSlots.load(), 8);
    EXPECT_EQ (stem()->fxSlotTypes[7].load(), types7);
    EXPECT_TRUE (shown.empty());

    // With eight slots the button's place shows only the card's face.
    stem()->numFxSlots.store (7);
    const auto withButton = fxCard().createComponentSnapshot (fxCard().getLocalBounds(), true, 1.0f);
    stem()->numFxSlots.store (8);
    const auto withoutButton = fxCard().createComponentSnapshot (fxCard().getLocalBounds(), true, 1.0f);
    int differing = 0;
    for (int y = 47; y < 68; ++y)
        for (int x = (int) width() - 93; x < (int) width() - 17; ++x)
            differing += withButton.getPixelAt (x, y) != withoutButton.getPixelAt (x, y) ? 1 : 0;
    // The box holds 76 x 21 = 1596 pixels, so 200 asks for a real change of picture while leaving
    // room for button pixels that match the card's face.
    EXPECT_GT (differing, 200) << "the add button is not drawn at eight slots";
}

TEST_F (EffectsRackPodsCard, RemovingASlotShiftsTheLaterSlotsWithTheirLfos)
{
    using E = EffectType;
    setSlots ({ { E::Noir, 0.1f }, { E::Blossom, 0.2f }, { E::Mist, 0.3f }, { E::PulseGate, 0.4f } });
    struct Lfo { bool enabled, sync; int shape; float rate, depth, lastOffset; };
    // Each field differs between the slots that move, so a setting left behind or taken from the
    // wrong neighbour shows up. Slot 1, the one removed, holds an offset of 0.25 that must not
    // pass to the LFO that takes its place.
    const Lfo lfos[4] { { false, false, 0, 0.1f, 0.2f, 0.0f }, { true, true, 1, 0.5f, 0.6f, 0.25f },
                        { false, true, 2, 0.7f, 0.8f, 0.0f }, { true, false, 3, 0.9f, 0.15f, -0.2f } };
    for (int i = 0; i < 4; ++i)
    {
        auto& l = stem()->lfos[getTrackFxSlotModId (i)];
        l.enabled.store (lfos[i].enabled);
        l.sync.store (lfos[i].sync);
        l.shape.store (lfos[i].shape);
        l.rate.store (lfos[i].rate);
        l.depth.store (lfos[i].depth);
        l.lastOffset.store (lfos[i].lastOffset);
    }

    // Removes the second of four slots, so slot 0 stays put, slots 2 and 3 move down by one, and
    // slot 3 is freed.
    click (removeCentre (width(), 1));

    ASSERT_EQ (stem()->numFxSlots.load(), 3);
    const int expectedTypes[] { 0, 2, 11 };
    const float expectedAmounts[] { 0.1f, 0.3f, 0.4f };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (stem()->fxSlotTypes[(size_t) i].load(), expectedTypes[i]) << "slot " << i;
        EXPECT_EQ (stem()->fxSlotAmounts[(size_t) i].load(), expectedAmounts[i]) << "slot " << i;
        // Where each remaining slot came from: slot 0 from itself, slot 1 from old slot 2, slot 2
        // from old slot 3.
        const auto& from = lfos[i == 0 ? 0 : i + 1];
        const auto& l = stem()->lfos[getTrackFxSlotModId (i)];
        EXPECT_EQ (l.enabled.load(), from.enabled) << "slot " << i;
        EXPECT_EQ (l.sync.load(), from.sync) << "slot " << i;
        EXPECT_EQ (l.shape.load(), from.shape) << "slot " << i;
        EXPECT_EQ (l.rate.load(), from.rate) << "slot " << i;
        EXPECT_EQ (l.depth.load(), from.depth) << "slot " << i;
    }
    // The LFO now in slot 1 came from old slot 2, which was off. The 0.25 of the removed slot
    // would otherwise keep shifting an amount that no running LFO updates.
    EXPECT_EQ (stem()->lfos[getTrackFxSlotModId (1)].lastOffset.load(), 0.0f) << "a switched-off LFO leaves no offset behind";

    // From here on the checks read slot 3, which is past the count. Its amount and LFO switch are
    // cleared, while the other fields keep what they had before the shift.
    EXPECT_EQ (stem()->fxSlotAmounts[3].load(), 0.0f) << "the freed slot falls silent";
    EXPECT_FALSE (stem()->lfos[getTrackFxSlotModId (3)].enabled.load());
    EXPECT_EQ (stem()->fxSlotTypes[3].load(), 11) << "its effect stays";
    EXPECT_EQ (stem()->lfos[getTrackFxSlotModId (3)].rate.load(), 0.9f) << "and its other LFO settings";
    EXPECT_EQ (fxCard().getHeight(), getRackCardHeight (RackModuleType::CreativeFx, false, 3, 0));

    // One slot: no remove button; a press there starts a drag like anywhere else on the pod.
    setSlots ({ { E::Noir, 0.5f } });
    auto& c = pods();
    // The press is sent alone because draggingPod goes back to -1 on release, so it has to be read
    // while the button is down.
    c.mouseDown (event (c, removeCentre (width(), 0), left()));
    EXPECT_EQ (stem()->numFxSlots.load(), 1);
    EXPECT_EQ (c.draggingPod, 0);
    c.mouseUp (event (c, removeCentre (width(), 0), left()));
}

TEST_F (EffectsRackPodsCard, EffectSelectorListsTheEffectTableByCategoryAndOnlyChangesTheType)
{
    using E = EffectType;
    setSlots ({ { E::Noir, 0.1f }, { E::Crystals, 0.6f } });
    click (typeCentre (width(), 1));
    ASSERT_EQ (shown.size(), 1u);
    EXPECT_EQ (shown[0].id, "fxType_1");

    const auto subs = subMenusOf (shown[0].menu);
    const auto& categories = getEffectCategories();
    ASSERT_EQ (subs.size(), categories.size());
    int listed = 0;
    for (size_t s = 0; s < subs.size(); ++s)
    {
        EXPECT_EQ (subs[s].name, juce::String (categories[s]));
        EXPECT_TRUE (subs[s].enabled);
        int previous = -1;
        for (const auto& item : subs[s].items)
        {
            // Item ids are the effect number plus 100. That keeps effect 0 apart from result 0,
            // which juce gives when a menu is dismissed.
            const int effect = item.id - 100;
            ASSERT_GE (effect, 0);
            ASSERT_LT (effect, numEffectTypes);
            const auto& meta = getAllEffectsMetadata()[(size_t) effect];
            EXPECT_EQ (item.text, juce::String (meta.name));
            EXPECT_EQ (juce::String (meta.category), subs[s].name) << meta.name;
            // A strictly rising order also rules out duplicates within a category. Together with
            // the category check and the total below, this shows that no effect is missing or
            // listed twice.
            EXPECT_GT (effect, previous) << "effect order within a category";
            EXPECT_TRUE (item.enabled);
            EXPECT_EQ (item.ticked, effect == static_cast<int> (E::Crystals)) << meta.name;
            previous = effect;
            ++listed;
        }
    }
    EXPECT_EQ (listed, numEffectTypes) << "every effect once";

    // Results that name no effect: 0 is a dismissed menu, and 99 sits just under the first valid
    // id and would become effect -1.
    for (const int ignored : { 0, -1, 99 })
    {
        shown[0].onResult (ignored);
        EXPECT_EQ (stem()->fxSlotTypes[1].load(), static_cast<int> (E::Crystals)) << "result " << ignored;
    }
    shown[0].onResult (100 + static_cast<int> (E::LeslieOrbit));
    EXPECT_EQ (stem()->fxSlotTypes[1].load(), static_cast<int> (E::LeslieOrbit));
    EXPECT_EQ (stem()->fxSlotAmounts[1].load(), 0.6f) << "the knob keeps its amount";
    EXPECT_EQ (stem()->fxSlotTypes[0].load(), static_cast<int> (E::Noir));

    // Map mode: the type button still opens the selector, the remove button still removes.
    processor.midiEngine.toggleMapMode();
    click (typeCentre (width(), 0));
    ASSERT_EQ (shown.size(), 2u);
    EXPECT_EQ (shown[1].id, "fxType_0");
    // Removing slot 0 moves LeslieOrbit down from slot 1, which is how the check below knows that
    // the right pod was removed.
    click (removeCentre (width(), 0));
    EXPECT_EQ (stem()->numFxSlots.load(), 1);
    EXPECT_EQ (stem()->fxSlotTypes[0].load(), static_cast<int> (E::LeslieOrbit));
}

TEST_F (EffectsRackPodsCard, ChainMenuAppliesCuratedChainsAndZeroesEveryAmount)
{
    using E = EffectType;
    setSlots ({ { E::Mist, 0.9f }, { E::Drift, 0.8f } });
    stem()->fxSlotAmounts[6].store (0.7f);   // beyond the count
    click ({ 78.0f, 57.5f });
    ASSERT_EQ (shown.size(), 1u);
    EXPECT_EQ (shown[0].id, "fxPreset");

    // Sub-menus by chain category, chains in table order with id row + 1.
    const auto subs = subMenusOf (shown[0].menu);
    const char* const expectedSubs[] { "Ambient & Ethereal", "Rhythmic & Pulsing", "Creative & Experimental", "Cinema & Lo-Fi" };
    // These add up to 22, the number in the menu's header. The ids run on across the sub-menus, so
    // the second one covers 8 to 15.
    const int expectedSizes[] { 7, 8, 4, 3 };
    ASSERT_EQ (subs.size(), 4u);
    int nextId = 1;
    for (size_t s = 0; s < 4; ++s)
    {
        EXPECT_EQ (subs[s].name, expectedSubs[s]);
        ASSERT_EQ ((int) subs[s].items.size(), expectedSizes[s]);
        for (const auto& item : subs[s].items)
        {
            EXPECT_EQ (item.id, nextId);
            EXPECT_EQ (item.text, juce::String (getFxRackPresets()[(size_t) nextId - 1].name));
            EXPECT_TRUE (item.enabled);
            EXPECT_FALSE (item.ticked);
            ++nextId;
        }
    }
    bool zeroItem = false, header = false;
    for (juce::PopupMenu::MenuItemIterator it (shown[0].menu); it.next();)
    {
        // The zero item's id, 99, lies well outside the chain ids 1 to 22, so one callback can
        // tell the two apart.
        zeroItem |= it.getItem().itemID == 99 && it.getItem().text == "Zero All FX Amounts";
        header |= it.getItem().isSectionHeader && it.getItem().text == "Curated Effect Rack Chains (22)";
    }
    EXPECT_TRUE (zeroItem);
    EXPECT_TRUE (header);

    shown[0].onResult (0);
    EXPECT_EQ (stem()->numFxSlots.load(), 2) << "dismissed";
    // setSlots and opening the menu do not count as changes either, so the counter is still at
    // zero here.
    EXPECT_EQ (rackChanges, 0);

    // Id 15 is table row 14, the last chain of the second sub-menu (7 + 8 = 15).
    shown[0].onResult (15);   // "Sub Horizon"
    const int types[] { static_cast<int> (E::SubAbyss), static_cast<int> (E::Noir), static_cast<int> (E::PulseGate),
                        static_cast<int> (E::Blossom) };
    const float amounts[] { 0.72f, 0.45f, 0.52f, 0.64f };
    ASSERT_EQ (stem()->numFxSlots.load(), 4);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (stem()->fxSlotTypes[(size_t) i].load(), types[i]) << "slot " << i;
        EXPECT_FLOAT_EQ (stem()->fxSlotAmounts[(size_t) i].load(), amounts[i]) << "slot " << i;
    }
    // This slot was set to 0.7 while beyond the count and is still beyond the new count of 4, so
    // applying a chain also silences the slots it does not use.
    EXPECT_EQ (stem()->fxSlotAmounts[6].load(), 0.0f);
    EXPECT_EQ (rackChanges, 1);
    EXPECT_EQ (fxCard().getHeight(), getRackCardHeight (RackModuleType::CreativeFx, false, 4, 0));

    // Again a slot past the count, to show that the zero item clears the whole array and not just
    // the four visible pods.
    stem()->fxSlotAmounts[7].store (0.5f);
    stem()->lfos[getTrackFxSlotModId (2)].enabled.store (true);
    shown[0].onResult (99);
    for (const auto& amount : stem()->fxSlotAmounts)
        EXPECT_EQ (amount.load(), 0.0f);
    EXPECT_EQ (stem()->numFxSlots.load(), 4) << "the count stays";
    EXPECT_EQ (stem()->fxSlotTypes[0].load(), types[0]) << "the effects stay";
    EXPECT_TRUE (stem()->lfos[getTrackFxSlotModId (2)].enabled.load()) << "the LFOs stay";
    // One more than after the chain: zeroing all the amounts is reported as a single change, not
    // one for each slot.
    EXPECT_EQ (rackChanges, 2);
}

TEST_F (EffectsRackPodsCard, AMenuResultAfterTheSelectionMovedEditsTheTrackItWasOpenedFor)
{
    const int first = face.getSelectedStemIndex();
    // The modulo wraps the last stem round to the first. The session needs at least two stems for
    // this to be a different one.
    const int other = (first + 1) % face.getNumStems();
    // Kept from before the selection moves, because the checks at the end must still read the stem
    // the menus were opened for.
    const auto opened = stem();
    // Makes sure that pod 1 exists to be clicked. Only the count is set, so the effects stay those
    // of the factory session.
    opened->numFxSlots.store (2);
    panel->getCanvas().rebuildAndLayout();

    click ({ 78.0f, 57.5f });
    click (typeCentre (width(), 1));
    ASSERT_EQ (shown.size(), 2u);

    face.setSelectedStemIndex (other);
    panel->getCanvas().rebuildAndLayout();
    const auto otherStem = processor.getStemAt (other);
    const int otherCount = otherStem->numFxSlots.load();
    const int otherType1 = otherStem->fxSlotTypes[1].load();
    const float otherAmount0 = otherStem->fxSlotAmounts[0].load();

    // The order matters: the chain rewrites slot 1, so the effect picked from the second menu has
    // to be applied after it to be seen in the checks.
    shown[0].onResult (1);    // "Shimmer Choir"
    shown[1].onResult (100 + static_cast<int> (EffectType::MicroStutter));

    EXPECT_EQ (opened->numFxSlots.load(), 4);
    EXPECT_EQ (opened->fxSlotTypes[0].load(), static_cast<int> (EffectType::Mist));
    EXPECT_EQ (opened->fxSlotTypes[1].load(), static_cast<int> (EffectType::MicroStutter));
    EXPECT_EQ (otherStem->numFxSlots.load(), otherCount);
    EXPECT_EQ (otherStem->fxSlotTypes[1].load(), otherType1);
    EXPECT_EQ (otherStem->fxSlotAmounts[0].load(), otherAmount0);

    // And a result for a panel that is gone changes nothing.
    click ({ 78.0f, 57.5f });
    // Copies the callback so that it can be called once the panel is destroyed. This menu was
    // opened with the other stem selected, so that is the stem a late result could touch.
    auto late = shown.back().onResult;
    panel.reset();
    const int before = otherStem->numFxSlots.load();
    // Both kinds of result are tried, since zeroing the amounts and loading a chain change
    // different fields.
    late (99);
    late (3);
    EXPECT_EQ (otherStem->numFxSlots.load(), before);
    EXPECT_EQ (otherStem->fxSlotAmounts[0].load(), otherAmount0);
}

TEST_F (EffectsRackPodsCard, PodAmountDragsScaleByDistanceAndDoubleClickSilences)
{
    using E = EffectType;
    setSlots ({ { E::Noir, 0.0f }, { E::Blossom, 0.0f }, { E::Mist, 0.0f } });
    struct Case { int pod; int mods; float dy; float expected; };
    // The amount is the upward distance over the range: 65 / 130 = 0.5, and 95 / 380 = 0.25 with
    // Shift. A drag of 500 px would give about 3.8 and is held at 1, and a downward drag from 0 is
    // held at 0.
    const Case cases[] {
        { 0, 0, 65.0f, 0.5f },                                     // 130 px is the whole range
        { 2, 0, 130.0f, 1.0f },
        { 1, 0, 500.0f, 1.0f },
        { 1, juce::ModifierKeys::shiftModifier, 95.0f, 0.25f },    // 380 px with Shift
        { 2, 0, -40.0f, 0.0f },
    };
    auto& c = pods();
    for (const auto& k : cases)
    {
        // Pods 1 and 2 are each used twice, so each case has to start from 0 for the expected
        // value to depend on its own distance alone.
        stem()->fxSlotAmounts[(size_t) k.pod].store (0.0f);
        const int before = rackChanges;
        const auto at = knobCentre (width(), k.pod);
        c.mouseDown (event (c, at, left (k.mods)));
        EXPECT_EQ (c.draggingPod, k.pod);
        // Screen y grows downwards, so a positive dy is subtracted to move the pointer up.
        c.mouseDrag (event (c, at.translated (0.0f, -k.dy), left (k.mods)));
        c.mouseUp (event (c, at.translated (0.0f, -k.dy), left (k.mods)));
        EXPECT_NEAR (stem()->fxSlotAmounts[(size_t) k.pod].load(), k.expected, 1.0e-5f) << "pod " << k.pod << " dy " << k.dy;
        // This holds for the last case too, where the amount starts and ends at 0.
        EXPECT_GT (rackChanges, before);
        EXPECT_EQ (c.draggingPod, -1);
    }

    stem()->fxSlotAmounts[1].store (0.7f);
    stem()->fxSlotAmounts[2].store (0.6f);
    c.mouseDoubleClick (event (c, knobCentre (width(), 1), left(), 2));
    EXPECT_EQ (stem()->fxSlotAmounts[1].load(), 0.0f);
    // The neighbouring pod keeps its amount, so the double-click acts on the pod under the pointer
    // only.
    EXPECT_EQ (stem()->fxSlotAmounts[2].load(), 0.6f);
}

TEST_F (EffectsRackPodsCard, PodLfoGesturesAndMapModeLearnTarget)
{
    using E = EffectType;
    setSlots ({ { E::Noir, 0.4f }, { E::Blossom, 0.5f } });
    auto& lfo = stem()->lfos[getTrackFxSlotModId (1)];
    lfo.enabled.store (true);
    lfo.lastOffset.store (0.2f);

    // Alt on the badge toggles without opening; a plain badge press or a right-click opens the popover.
    click (badgeCentre (width(), 1), left (juce::ModifierKeys::altModifier));
    EXPECT_FALSE (lfo.enabled.load());
    // The offset is cleared along with the switch, so the amount is not left shifted by the 0.2
    // the LFO last added.
    EXPECT_EQ (lfo.lastOffset.load(), 0.0f);
    click (badgeCentre (width(), 1), left (juce::ModifierKeys::altModifier));
    EXPECT_TRUE (lfo.enabled.load());
    EXPECT_TRUE (popovers.empty());
    EXPECT_EQ (stem()->fxSlotAmounts[1].load(), 0.5f);

    // A right-click on the knob and a plain press on a badge end in the same request. Using a
    // different pod for each shows that the title and mod id come from the pod that was hit.
    click (knobCentre (width(), 1), right());
    click (badgeCentre (width(), 0));
    ASSERT_EQ (popovers.size(), 2u);
    EXPECT_EQ (popovers[0].first, "Blossom");
    EXPECT_EQ (popovers[0].second, getTrackFxSlotModId (1));
    EXPECT_EQ (popovers[1].first, "Noir");
    EXPECT_EQ (popovers[1].second, getTrackFxSlotModId (0));

    // Map mode: the knob is a learn target for the slot's amount and is not dragged.
    auto& engine = processor.midiEngine;
    engine.toggleMapMode();
    auto& c = pods();
    const auto at = knobCentre (width(), 1);
    c.mouseDown (event (c, at, left()));
    c.mouseDrag (event (c, at.translated (0.0f, -50.0f), left()));
    c.mouseUp (event (c, at.translated (0.0f, -50.0f), left()));
    EXPECT_EQ (stem()->fxSlotAmounts[1].load(), 0.5f);
    {
        // The learn target is a plain struct guarded by the engine's spin lock. The braces release
        // it before the label is built, since a juce spin lock is not re-entrant.
        const juce::SpinLock::ScopedLockType lock (engine.lock);
        EXPECT_EQ (engine.learnTarget.kind, (int) MidiTargetKind::StemParameter);
        EXPECT_EQ (engine.learnTarget.sub, getTrackFxSlotModId (1));
        // -1 means whichever stem is selected, used when the rack follows the selection. Otherwise
        // the target is tied to the stem selected now.
        EXPECT_EQ (engine.learnTarget.stem, engine.rackFollowsSelection.load() ? -1 : face.getSelectedStemIndex());
        EXPECT_TRUE (engine.learnArmed);
    }
    // Slots count from 0 in code and from 1 in the label, so slot 1 reads as "FX Slot 2".
    EXPECT_EQ (getEffectsRackLearnLabel (readout(), 1), "FX Slot 2 (Blossom)");
    EXPECT_TRUE (popovers.size() == 2u) << "no popover in map mode";
}

TEST_F (EffectsRackPodsCard, ScreenshotOfTheCardWithAFactoryChain)
{
    stem()->applyFxRackPreset (9);   // "Sidechain Horizon"
    stem()->setModuleEnabled (RackModuleType::CreativeFx, true);
    stem()->lfos[getTrackFxSlotModId (1)].enabled.store (true);
    panel->getCanvas().rebuildAndLayout();
    auto& c = fxCard();
    // The hover fields are set directly, as no pointer moves over the card here.
    c.getPods()->hoveredPod = 2;    // show a hovered pod too
    c.getPods()->hoverType = true;

    // A scale of 1 makes image pixels equal card coordinates, which the size checks and the
    // podArea lookups below depend on.
    const auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    ASSERT_EQ (image.getWidth(), c.getWidth());
    ASSERT_EQ (image.getHeight(), getRackCardHeight (RackModuleType::CreativeFx, false, 4, 0));

    std::set<juce::uint32> colours;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            colours.insert (image.getPixelAt (x, y).getARGB());
    EXPECT_GT (colours.size(), 80u) << "pods, knobs and text, not a blank card";

    // Each pod's colour dot shows its effect's hue.
    for (int i = 0; i < 4; ++i)
    {
        const auto pod = podArea ((float) c.getWidth(), i);
        // The sample point is 70.3 px in and 20 px down from the pod's corner, cut to a whole
        // pixel: for pod 0 that is (84, 97).
        const auto dot = image.getPixelAt ((int) (pod.getX() + 70.3f), (int) (pod.getY() + 20.0f));
        const auto meta = juce::Colour (getAllEffectsMetadata()[(size_t) stem()->fxSlotTypes[(size_t) i].load()].colour);
        // Only the hue is compared, so shading of the dot does not matter. Hue runs from 0 to 1,
        // so 0.08 allows about 29 degrees of the colour wheel.
        EXPECT_NEAR (dot.getHue(), meta.getHue(), 0.08f) << "pod " << i;
    }

    const auto folder = juce::File (SORVANE_SCREENSHOT_DIR);
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("rack-fx-card-factory-chain.png");
    // juce::FileOutputStream appends to a file that already exists, so a picture from an earlier
    // run has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    juce::PNGImageFormat png;
    ASSERT_TRUE (png.writeImageToStream (image, out));
}

TEST_F (EffectsRackPodsCard, ThePodsTakeTheBodyAndLeaveTheHeaderToTheCard)
{
    auto& c = fxCard();
    ASSERT_NE (c.getPods(), nullptr);
    // The pods component covers the whole card, header included. The header stays reachable only
    // because hitTest turns down points there, and getComponentAt takes that into account.
    EXPECT_EQ (c.getPods()->getBounds(), c.getLocalBounds());
    EXPECT_EQ (c.getComponentAt (knobCentre (width(), 0).toInt()), c.getPods()) << "a pod's knob";
    EXPECT_EQ (c.getComponentAt (juce::Point<int> (78, 57)), c.getPods()) << "FX PRESETS";
    EXPECT_EQ (c.getComponentAt (juce::Point<int> (100, 20)), &c) << "the header";
    EXPECT_EQ (card (RackModuleType::GrainEngine).getPods(), nullptr) << "other cards have no pods";

    // Folds this card and unfolds every other one, since the comparison is stored in each entry.
    face.editRackLayout (face.getSelectedStemIndex(), [] (std::vector<RackModuleEntry>& layout)
    {
        for (auto& entry : layout)
            entry.collapsed = entry.type == RackModuleType::CreativeFx;
    });
    panel->getCanvas().rebuildAndLayout();
    EXPECT_TRUE (c.isCollapsed());
    // The same point that reached the pods while the card was open, so the fold alone makes the
    // difference.
    EXPECT_FALSE (c.getPods()->hitTest (78, 57)) << "a folded card has no body";
}
