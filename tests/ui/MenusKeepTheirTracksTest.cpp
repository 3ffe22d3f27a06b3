// The rack's menus, the track list's options menu and a control's MIDI menu open asynchronously
// over the real window, and the track list may change while one is open (a host restore, MIDI,
// another action). A pick made then acts on the tracks the menu was opened for and listed,
// wherever they are by then, and on none that has left.
#include "ActiveWindow.h"
#include "EditorRig.h"

#include "engine/StemSlot.h"
#include "ui/MidiLearnUi.h"
#include "ui/StemListPanel.h"
#include "ui/rack/ControlCardsPanel.h"
#include "ui/rack/RackModuleCard.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <vector>

using velun::MidiTarget;
using velun::MidiTargetKind;
using velun::RackModuleType;
using velun::StemSlot;

namespace
{
using Stems = std::vector<std::shared_ptr<StemSlot>>;

/** Whether an item can be reached from the keyboard (JUCE skips the others). */
bool isSelectable (const juce::PopupMenu::Item& item)
{
    if (! item.isEnabled || item.isSeparator || item.isSectionHeader)
        return false;
    return item.itemID != 0 || (item.subMenu != nullptr && item.subMenu->getNumItems() > 0);
}

/** The Down presses that reach the item `id` in `menu`, or -1 when it is not there. */
int downPressesTo (const juce::PopupMenu& menu, int id)
{
    int presses = 0;
    for (juce::PopupMenu::MenuItemIterator it (menu, false); it.next();)
        if (isSelectable (it.getItem()))
        {
            ++presses;
            if (it.getItem().itemID == id)
                return presses;
        }
    return -1;
}
} // namespace

struct MenusKeepTheirTracks : editorrig::WindowOnDesktop
{
    /** The visible menu windows in the editor, the top menu first and an open sub-menu after it. */
    std::vector<juce::Component*> shownMenus() const
    {
        std::vector<juce::Component*> menus;
        for (auto* child : rig->editor->getChildren())
            if (child->isVisible() && child->getName() == "menu")
                menus.push_back (child);
        return menus;
    }

    /** Chooses `id` from the keyboard in the menu on screen, as a user does: Down to it (through
        its sub-menu with Right when it is in one), then Return. `built` is the same menu built
        again, to count the presses. */
    void chooseFromKeyboard (const juce::PopupMenu& built, int id)
    {
        auto menus = shownMenus();
        ASSERT_EQ (menus.size(), 1u) << "one menu is showing";
        const auto down = [] (juce::Component* m, int times)
        {
            for (int i = 0; i < times; ++i)
                m->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        };

        if (const int presses = downPressesTo (built, id); presses > 0)
        {
            down (menus[0], presses);
            menus[0]->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
            return;
        }

        int presses = 0;
        for (juce::PopupMenu::MenuItemIterator it (built, false); it.next();)
        {
            const auto& item = it.getItem();
            if (! isSelectable (item))
                continue;
            ++presses;
            if (item.subMenu == nullptr)
                continue;
            if (const int inner = downPressesTo (*item.subMenu, id); inner > 0)
            {
                down (menus[0], presses);
                menus[0]->keyPressed (juce::KeyPress (juce::KeyPress::rightKey));   // opens it on its first item
                editorrig::runMessageLoop (30);
                menus = shownMenus();
                ASSERT_EQ (menus.size(), 2u) << "the sub-menu opened";
                down (menus[1], inner - 1);
                menus[1]->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
                return;
            }
        }
        FAIL() << "no item " << id;
    }

    Stems stems() const
    {
        Stems list;
        for (int i = 0; i < rig->processor.getNumStems(); ++i)
            list.push_back (rig->processor.getStemAt (i));
        return list;
    }

    /** Each track's whole state, to tell which tracks a pick changed. */
    static std::map<const StemSlot*, juce::String> statesOf (const Stems& list)
    {
        std::map<const StemSlot*, juce::String> states;
        for (const auto& stem : list)
            states[stem.get()] = stem->toValueTree().toXmlString();
        return states;
    }
};

TEST_F (MenusKeepTheirTracks, ARackMenuPickAfterTheListChangedActsOnTheTracksItWasOpenedFor)
{
    auto& face = rig->session();
    auto& panel = rig->editor->getRackPanel();
    const auto area = rig->editor->localAreaToGlobal (juce::Rectangle<int> (600, 300, 40, 24));
    ASSERT_GE (face.getNumStems(), 4) << "the factory session has a track above the selected one and two below";

    enum class Menu { randomize, moduleCopy, copyTrack };
    struct Case
    {
        const char* what;
        Menu menu;
        int item;
        int listedTarget;                                   // the "to track" item's track, -1 for none
        std::function<void (VelunAudioProcessor&)> change;   // while the menu is open
        bool ownChanges, targetChanges;                     // which tracks the pick changes
    };
    // The menus are opened with track 1 selected.
    const Case cases[] {
        { "roll after a track above was removed", Menu::randomize, 5, -1,
          [] (VelunAudioProcessor& p) { p.removeStemAt (0); }, true, false },
        { "roll after its own track was removed", Menu::randomize, 5, -1,
          [] (VelunAudioProcessor& p) { p.removeStemAt (1); }, false, false },
        { "send all modules after the target moved to the top", Menu::copyTrack, 200 + 2, 2,
          [] (VelunAudioProcessor& p) { p.moveStem (2, 0); }, false, true },
        { "fetch all modules after the source moved below", Menu::copyTrack, 400 + 0, 0,
          [] (VelunAudioProcessor& p) { p.moveStem (0, 2); }, true, false },
        { "send all modules after the target was removed", Menu::copyTrack, 200 + 2, 2,
          [] (VelunAudioProcessor& p) { p.removeStemAt (2); }, false, false },
        { "apply one module after its own track moved to the end", Menu::moduleCopy, 100 + 2, 2,
          [] (VelunAudioProcessor& p) { p.moveStem (1, p.getNumStems() - 1); }, false, true },
        { "apply one module after its own track was removed", Menu::moduleCopy, 100 + 0, 0,
          [] (VelunAudioProcessor& p) { p.removeStemAt (1); }, false, false },
    };

    bool savedScreenshot = false;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (face.loadFactoryPreset (0));
        face.setSelectedStemIndex (1);
        editorrig::runMessageLoop (60);   // the poll shows the selected track's rack
        ASSERT_TRUE (editorrig::makeActiveWindow (*rig->editor));

        const auto before = stems();
        const auto own = before[1];
        const auto target = c.listedTarget >= 0 ? before[(size_t) c.listedTarget] : nullptr;

        juce::PopupMenu built;
        switch (c.menu)
        {
            case Menu::randomize:
            {
                auto* card = panel.getCanvas().findCard (RackModuleType::GrainEngine);
                ASSERT_NE (card, nullptr);
                card->openModuleRandomizeMenu (area);
                built = panel.buildModuleRandomizeMenu (RackModuleType::GrainEngine);
                break;
            }
            case Menu::moduleCopy:
                panel.openSingleModuleCopyMenu (RackModuleType::GrainEngine, area);
                built = panel.buildSingleModuleCopyMenu (RackModuleType::GrainEngine, 1);
                break;
            case Menu::copyTrack:
                panel.openCopyTrackMenu (area);
                built = panel.buildCopyTrackMenu (1);
                break;
        }
        ASSERT_EQ (shownMenus().size(), 1u);
        if (c.menu == Menu::copyTrack && ! savedScreenshot)
        {
            const auto image = rig->snapshot();
            EXPECT_GT (editorrig::countColours (image.getClippedImage (shownMenus()[0]->getBounds())), 8u) << "the menu is drawn";
            editorrig::saveScreenshot (image, "rack-copy-track-menu-open");
            savedScreenshot = true;
        }

        c.change (rig->processor);
        editorrig::runMessageLoop (80);   // the poll sees the new list while the menu stays open
        ASSERT_EQ (shownMenus().size(), 1u) << "the menu is still open";

        const auto stemsNow = stems();
        const auto statesNow = statesOf (stemsNow);
        chooseFromKeyboard (built, c.item);
        ASSERT_TRUE (editorrig::runMessageLoopUntil ([this] { return shownMenus().empty(); }, 2000));
        editorrig::runMessageLoop (30);

        const auto statesAfter = statesOf (stemsNow);
        for (size_t i = 0; i < stemsNow.size(); ++i)
        {
            const auto& stem = stemsNow[i];
            const bool changed = statesAfter.at (stem.get()) != statesNow.at (stem.get());
            const bool expected = (stem == own && c.ownChanges) || (stem == target && c.targetChanges);
            EXPECT_EQ (changed, expected) << "the track now at " << i
                                          << (stem == own ? " (the menu's own)" : stem == target ? " (its target)" : "");
        }

        juce::PopupMenu::dismissAllActiveMenus();
        editorrig::runMessageLoop (250);   // past the guard that keeps a just-closed menu shut
    }
}

TEST_F (MenusKeepTheirTracks, RemoveTrackPickedAfterTheListChangedRemovesTheTrackTheMenuWasOpenedFor)
{
    auto& face = rig->session();
    auto& rows = rig->editor->getStemList().getRowsContainer();
    const auto area = rig->editor->localAreaToGlobal (juce::Rectangle<int> (120, 300, 40, 24));

    struct Case
    {
        const char* what;
        int menuRow;
        std::function<void (VelunAudioProcessor&)> change;   // while the menu is open
        bool menuTrackStillThere;
    };
    const Case cases[] {
        { "a track above it was removed", 2, [] (VelunAudioProcessor& p) { p.removeStemAt (0); }, true },
        { "it moved to the end", 1, [] (VelunAudioProcessor& p) { p.moveStem (1, p.getNumStems() - 1); }, true },
        { "it was removed itself", 1, [] (VelunAudioProcessor& p) { p.removeStemAt (1); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (face.loadFactoryPreset (0));
        editorrig::runMessageLoop (60);
        ASSERT_TRUE (editorrig::makeActiveWindow (*rig->editor));
        ASSERT_GE (face.getNumStems(), 4);

        const auto menuTrack = stems()[(size_t) c.menuRow];
        rows.openTrackOptionsMenu (c.menuRow, area);
        ASSERT_EQ (shownMenus().size(), 1u);

        c.change (rig->processor);
        editorrig::runMessageLoop (80);
        ASSERT_EQ (shownMenus().size(), 1u) << "the menu is still open";

        auto expected = stems();
        if (c.menuTrackStillThere)
            expected.erase (std::find (expected.begin(), expected.end(), menuTrack));

        // "Remove Track" is the menu's last item: Up from no selection wraps round to it.
        shownMenus()[0]->keyPressed (juce::KeyPress (juce::KeyPress::upKey));
        shownMenus()[0]->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        ASSERT_TRUE (editorrig::runMessageLoopUntil ([this] { return shownMenus().empty(); }, 2000));
        editorrig::runMessageLoop (30);

        EXPECT_EQ (stems(), expected);

        juce::PopupMenu::dismissAllActiveMenus();
        editorrig::runMessageLoop (250);   // past the guard that keeps a just-closed menu shut
    }
}

// In map mode a right-click on a track's control opens its MIDI menu. The mappings move with
// their tracks, so the menu's pick must too.
TEST_F (MenusKeepTheirTracks, RemoveMidiMappingPickedAfterTheTrackMovedRemovesThatTracksMapping)
{
    auto& processor = rig->processor;
    auto& face = rig->session();
    auto& engine = processor.midiEngine;
    auto& rows = rig->editor->getStemList().getRowsContainer();
    ASSERT_GE (face.getNumStems(), 4);
    processor.prepareToPlay (48000.0, 256);
    const auto muteOf = [] (int row) { return MidiTarget { (int) MidiTargetKind::StemMute, row, 0 }; };

    // Track 1's mute on controller 21, track 2's on controller 20, learned through the audio callback.
    face.toggleMidiMapMode();
    for (const auto& [row, controller] : { std::pair<int, int> { 1, 21 }, { 2, 20 } })
    {
        face.armOrDisarmMidiLearn (muteOf (row));
        juce::AudioBuffer<float> audio (2, 256);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, controller, 64), 0);
        processor.processBlock (audio, midi);
    }
    const auto controllerOn = [&] (int row)
    {
        velun::MidiMappingEntry entry;
        return face.findMidiMapping (muteOf (row), -2, entry) ? entry.getDetailedSourceText() : juce::String ("none");
    };
    ASSERT_TRUE (controllerOn (1).contains ("21"));
    ASSERT_TRUE (controllerOn (2).contains ("20"));
    ASSERT_TRUE (editorrig::makeActiveWindow (*rig->editor));

    // The menu of track 2's mute.
    const juce::Point<float> at (60.0f, 60.0f);
    const juce::MouseEvent rightClick (juce::Desktop::getInstance().getMainMouseSource(), at,
                                       juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f,
                                       0.0f, &rows, &rows, juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1, false);
    velun::midiui::handleControlClick (rightClick, &rows, { 40, 40, 40, 40 }, face, muteOf (2), face.getSelectedStemIndex(),
                                       "Mute", [] {});
    ASSERT_EQ (shownMenus().size(), 1u);

    // Track 2 moves to the top; track 1, with its mapping, slides down to row 2.
    ASSERT_TRUE (face.moveStem (2, 0));
    editorrig::runMessageLoop (80);
    ASSERT_EQ (shownMenus().size(), 1u) << "the menu is still open";
    ASSERT_TRUE (controllerOn (0).contains ("20"));
    ASSERT_TRUE (controllerOn (2).contains ("21"));

    // "Remove MIDI Mapping" is the menu's last item: Up from no selection wraps round to it.
    shownMenus()[0]->keyPressed (juce::KeyPress (juce::KeyPress::upKey));
    shownMenus()[0]->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (editorrig::runMessageLoopUntil ([this] { return shownMenus().empty(); }, 2000));
    editorrig::runMessageLoop (30);

    EXPECT_EQ (controllerOn (0), juce::String ("none")) << "the moved track's mapping is gone";
    EXPECT_TRUE (controllerOn (2).contains ("21")) << "the track now on its old row keeps its own";
}
