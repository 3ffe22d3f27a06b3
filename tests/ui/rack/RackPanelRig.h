/*
 * Gives each test its own processor, session face and panel, since GoogleTest constructs the
 * fixture anew every time. Tests fetch a card by module type, send it events made here, then read
 * the stem, the layout or the change counter. Menus opened through the panel's showMenu hook pile
 * up in shown, where a test inspects them and calls onResult with an item id to play the user's
 * choice.
 */
#pragma once
// A rack panel over a real processor holding the factory session, with its menus taken instead of
// shown (each kept with its result callback so a test can answer it), and synthetic mouse events
// on its cards.

#include "processor/PluginProcessor.h"
#include "ui/SyntheticMouse.h"
#include "ui/rack/ControlCardsPanel.h"
#include "ui/rack/RackModuleCard.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace rackrig
{

struct ShownMenu
{
    juce::String id;
    juce::PopupMenu menu;
    std::function<void (int)> onResult;
};

class RackPanelTest : public ::testing::Test
{
protected:
    using Card = velun::ControlCardsPanel::RackModuleCard;

    void SetUp() override
    {
        processor.prepareToPlay (48000.0, 256);
        ASSERT_GT (face.getNumStems(), 1) << "the factory session has several tracks";
        panel = std::make_unique<velun::ControlCardsPanel> (face);
        // The callback is stored and not run, so a menu has no effect until the test answers it.
        panel->showMenu = [this] (const juce::String& id, const juce::PopupMenu& menu, juce::Component&,
                                  juce::Rectangle<int>, std::function<void (int)> onResult)
        {
            shown.push_back ({ id, menu, std::move (onResult) });
        };
        panel->onRackChanged = [this] { ++rackChanges; };
        panel->setSize (1000, 900);
    }

    // Looks the selection up on each call, so it follows a change of track during a test.
    std::shared_ptr<velun::StemSlot> stem() { return processor.getStemAt (processor.selectedStemIndex.load()); }

    Card& card (velun::RackModuleType type)
    {
        auto* c = panel->getCanvas().findCard (type);
        EXPECT_NE (c, nullptr);
        return *c;
    }

    static juce::MouseEvent event (Card& c, juce::Point<float> at, juce::ModifierKeys mods, int clicks = 1)
    {
        return uitest::mouseEvent (c, at, mods, clicks);
    }

    static juce::ModifierKeys left (int extra = 0) { return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | extra); }
    static juce::ModifierKeys right() { return juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier); }

    // Destruction runs in reverse order: stored callbacks, then the panel, and the processor last.
    // face must stay below processor, which it is taken from.
    VelunAudioProcessor processor;
    velun::SessionFace& face = processor.getSessionFace();
    std::unique_ptr<velun::ControlCardsPanel> panel;
    std::vector<ShownMenu> shown;
    int rackChanges = 0;
};

} // namespace rackrig
