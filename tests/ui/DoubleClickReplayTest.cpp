// Double-clicks as the platform delivers them to the real window: press, release, press,
// release, each handed to the window's peer, which turns them into JUCE's own mouseDown, mouseUp
// and mouseDoubleClick calls (the second press arrives as a two-click mouseDown before the
// double-click). Whatever the first click does must not spoil what the double-click means.
#include "EditorRig.h"
#include "PeerMouse.h"

#include "engine/LfoBank.h"
#include "processor/SessionFace.h"
#include "ui/TopBarComponent.h"
#include "ui/rack/ControlCardsPanel.h"
#include "ui/rack/LfoPopoverComponent.h"
#include "ui/rack/RackModuleCard.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using Card = velun::ControlCardsPanel::RackModuleCard;
using velun::RackModuleType;

const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };
const juce::ModifierKeys rightButton { juce::ModifierKeys::rightButtonModifier };

// Depth-first search that tests a child before going into that child's own children, so the first
// match in child order wins. The root itself is not tested, and a tree without a match gives null.
template <typename ComponentType>
ComponentType* findDescendant (juce::Component& root)
{
    for (auto* child : root.getChildren())
    {
        if (auto* found = dynamic_cast<ComponentType*> (child))
            return found;
        if (auto* deeper = findDescendant<ComponentType> (*child))
            return deeper;
    }
    return nullptr;
}

struct DoubleClicks : editorrig::WindowOnDesktop
{
    velun::SessionFace& session() { return rig->session(); }
    // Looks the selected index up again on each call, so a case that runs later gets the stem
    // selected at that time. The shared pointer keeps that stem alive while it is used.
    std::shared_ptr<velun::StemSlot> stem() { return rig->processor.getStemAt (session().getSelectedStemIndex()); }
    velun::ControlCardsPanel& rack() { return rig->editor->getRackPanel(); }

    Card& card (RackModuleType type)
    {
        auto* c = rack().getCanvas().findCard (type);
        EXPECT_NE (c, nullptr);
        return *c;
    }

    // Returns the first control whose label matches. A missing label records a failure without
    // stopping the test, so callers check the pointer for null before they use it.
    const velun::ControlCardsPanel::RackModuleCard::ControlWidget* widget (Card& c, const juce::String& label)
    {
        for (const auto& w : c.getWidgets())
            if (w.label == label)
                return &w;
        ADD_FAILURE() << "no control " << label;
        return nullptr;
    }

    /** Scrolls the rack so `c` is in view; the peer only reaches what the window shows. */
    void bringIntoView (Card& c)
    {
        // Leaves 8 pixels above the card where there is room: a card at y 200 scrolls to 192,
        // while one at y 5 gives 0 instead of -3.
        rack().getViewport().setViewPosition (0, juce::jmax (0, c.getY() - 8));
        editorrig::runMessageLoop (40);
    }

    void click (juce::Component& c, juce::Point<float> local, juce::ModifierKeys buttons = leftButton,
                bool continuesGesture = false)
    {
        mouse.click (*rig->editor, c, local, buttons, continuesGesture);
    }

    editorrig::PeerMouse mouse;

    /** Two clicks well inside JUCE's double-click interval. */
    void doubleClick (juce::Component& c, juce::Point<float> local)
    {
        click (c, local);
        // The second click is flagged as continuing the gesture and follows with no message loop
        // run in between here, so both belong to one double-click.
        click (c, local, leftButton, true);
        editorrig::runMessageLoop (30);
    }
};
} // namespace

TEST_F (DoubleClicks, EachControlDoesWhatItsDoubleClickMeans)
{
    auto& engine = rig->processor.midiEngine;
    auto& bar = rig->editor->getTopBar();
    int tempoMenus = 0;
    // The original handler is copied before the callback is replaced, so the counting version can
    // still open the real menu.
    const auto openTempoMenu = bar.onTempoMenuRequested;
    bar.onTempoMenuRequested = [&] (juce::Rectangle<int> area)
    {
        ++tempoMenus;
        if (openTempoMenu)
            openTempoMenu (area);
    };

    /** A point on the DRY BLEND track, `share` of the way along: the first press jumps there. */
    auto dryBlendAt = [this] (float share)
    {
        stem()->adsrTarget.store (1); // the dry view shows DRY BLEND
        // The card has to reflect the new target before its controls are searched, or the DRY
        // BLEND label might not be found.
        rig->editor->syncAllPanels();
        auto& adsr = card (RackModuleType::AdsrEnvelope);
        bringIntoView (adsr);
        const auto* blend = widget (adsr, "DRY BLEND");
        const auto track = blend != nullptr ? blend->controlArea : juce::Rectangle<float>();
        // Both ends of the track are inset by 8 pixels. With a track at x 10 and 116 wide, a share
        // of 0.3 lands at 10 + 8 + 0.3 * 100 = 48.
        return std::pair<Card*, juce::Point<float>> (&adsr, { track.getX() + 8.0f + share * (track.getWidth() - 16.0f),
                                                               track.getCentreY() });
    };

    // The steps are stored as functions so that cards, controls and stems are looked up when the
    // row runs, not when the table is built. Rows share one editor and processor.
    struct Case
    {
        const char* what;
        std::function<void()> before;
        std::function<void()> doubleClick;
        std::function<void()> check;
    };
    // The blend shown is 1 - trackDryWet, so 1.0 is muted and 0.4 is 60 %. The first press moves
    // the value: to about 30 % in the first row, near 0 % in the second. A double-click judged by
    // the moved value would do the opposite in both, so the value from before the gesture has to
    // decide.
    const Case cases[] {
        { "DRY BLEND muted comes back at 45 %, wherever the first press jumped it",
          [this] { stem()->trackDryWet.store (1.0f); },
          [&] { const auto [c, at] = dryBlendAt (0.3f); doubleClick (*c, at); },
          [this] { EXPECT_NEAR (1.0f - stem()->trackDryWet.load(), 0.45f, 1.0e-4f); } },

        { "DRY BLEND at 60 % mutes",
          [this] { stem()->trackDryWet.store (0.4f); },
          [&] { const auto [c, at] = dryBlendAt (0.02f); doubleClick (*c, at); },
          [this] { EXPECT_NEAR (1.0f - stem()->trackDryWet.load(), 0.0f, 1.0e-4f); } },

        { "in MIDI map mode a knob keeps its value and stays armed for learning",
          [&] { stem()->scatter.store (0.93f); engine.toggleMapMode(); },
          [&]
          {
              auto& grain = card (RackModuleType::GrainEngine);
              bringIntoView (grain);
              if (const auto* scatter = widget (grain, "SCATTER"))
                  doubleClick (grain, scatter->controlArea.getCentre());
          },
          [&]
          {
              EXPECT_FLOAT_EQ (stem()->scatter.load(), 0.93f);
              // The learn target is read under the engine's lock, as it is a plain struct and not
              // an atomic.
              const juce::SpinLock::ScopedLockType lock (engine.lock);
              EXPECT_EQ (engine.learnTarget.kind, 18);
              EXPECT_TRUE (engine.learnArmed) << "a double-click arms like a click";
          } },

        { "in the LFO popover a reset leaves a dormant LFO off",
          [this]
          {
              auto& grain = card (RackModuleType::GrainEngine);
              bringIntoView (grain);
              const auto* grains = widget (grain, "GRAINS");
              // Inside a lambda, ASSERT leaves only the lambda. The loop below still calls the
              // row's remaining steps, which is why each one checks its own pointers.
              ASSERT_NE (grains, nullptr);
              auto& lfo = stem()->lfos[grains->modId];
              lfo.enabled.store (false);
              lfo.rate.store (0.8f);
              click (grain, grains->controlArea.getCentre(), rightButton); // the popup press opens the popover
              editorrig::runMessageLoop (60);
          },
          [&]
          {
              auto* popover = findDescendant<velun::LfoPopoverComponent> (*rig->editor);
              ASSERT_NE (popover, nullptr) << "the popover opened";
              // The point is in the popover's own coordinates and tied to its layout: moving the
              // knob means changing these numbers.
              doubleClick (*popover, { 70.0f, 124.0f }); // the SPEED knob
          },
          [&]
          {
              const auto* grains = widget (card (RackModuleType::GrainEngine), "GRAINS");
              ASSERT_NE (grains, nullptr);
              const auto& lfo = stem()->lfos[grains->modId];
              EXPECT_FLOAT_EQ (lfo.rate.load(), velun::ParamLFOSlot::defaultRate);
              EXPECT_FALSE (lfo.enabled.load()) << "a reset does not switch it on";
          } },

        { "the BPM pill gives the tempo back to the host and opens no menu",
          [&] { session().setManualBpm (133.0f, true); tempoMenus = 0; },
          [&] { doubleClick (bar, bar.getLayout().bpm().getCentre()); },
          [&]
          {
              EXPECT_TRUE (session().isHostTempoSync());
              EXPECT_FALSE (session().isBpmLockedByUser());
              editorrig::runMessageLoop (600); // past the double-click interval
              EXPECT_EQ (tempoMenus, 0);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.before();
        c.doubleClick();
        c.check();
        // An open menu, popover or map mode would carry over into the next row, since the editor
        // is shared. dismiss() on the box works through a posted message, so the loop runs once
        // more before the next row starts.
        juce::PopupMenu::dismissAllActiveMenus();
        if (auto* box = findDescendant<juce::CallOutBox> (*rig->editor))
            box->dismiss();
        // toggleMapMode flips the state, so it is called only while map mode is on; otherwise this
        // would switch it on for the next row.
        if (engine.learnMode.load())
            engine.toggleMapMode();
        editorrig::runMessageLoop (60);
    }

    // A single click on the pill still opens the tempo menu, once no second click can follow.
    tempoMenus = 0;
    click (bar, bar.getLayout().bpm().getCentre());
    EXPECT_EQ (tempoMenus, 0) << "not before the double-click interval has passed";
    // The wait ends as soon as the menu is requested and gives up after 1500, well past the 600
    // used above as longer than the double-click interval.
    EXPECT_TRUE (editorrig::runMessageLoopUntil ([&] { return tempoMenus == 1; }, 1500));
}
