#pragma once
// The Creative FX card's body: the effect slots of the selected track as pods, two a row, with
// the chain menu and "+ ADD FX" above them. A component of its own laid over its card (it takes
// the pointer only below the card's header and not while the card is folded), so the card
// handles its header and leaves the body to it. The menus' halves below are free functions so
// they can be driven without a window. Message thread; every edit is a session face call.

#include "engine/fx/EffectTables.h"
#include "processor/SessionFace.h"
#include "ui/rack/ControlCardsPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace velun
{

/** Menu ids of the effect selector are 100 + EffectType. */
constexpr int effectSelectorIdBase = 100;
/** The chain menu's item that zeroes every slot amount; chains are row + 1. */
constexpr int zeroAllFxAmountsId = 99;

/** Appends one sub-menu per effect category (in the selector's category order), each listing its
    effects in EffectType order, `current` ticked. */
void populateEffectSelectorMenu (juce::PopupMenu& menu, EffectType current);

/** The "FX PRESETS" menu: the curated chains by chain category, then "Zero All FX Amounts". */
juce::PopupMenu buildFxPresetsMenu();

/** Carries out a chain-menu result on `track`: a chain replaces slots 0..3, 99 zeroes all eight
    amounts; false (and nothing changed) for 0 or less or an id that is no item. */
bool applyFxPresetsMenuResult (SessionFace& face, const TrackRef& track, int result);

/** Stores an effect-selector result as slot `slot`'s effect (its amount and LFO stay); false for
    a result that names no effect or a slot outside 0..7. */
bool applyEffectSelectorResult (SessionFace& face, const TrackRef& track, int slot, int result);

/** What the MIDI-learn menu calls slot `slot`'s amount: "FX Slot 2 (Blossom)" for slot 1. */
juce::String getEffectsRackLearnLabel (const TrackReadout& track, int slot);

class EffectsRackPods : public juce::Component
{
public:
    using Card = ControlCardsPanel::RackModuleCard;

    EffectsRackPods (ControlCardsPanel& panel, Card& card);
    ~EffectsRackPods() override;

    /** Below the card's header, while the card is open. */
    bool hitTest (int x, int y) override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** Repaints the pods `track` shows differently from the last call (the card's poll calls it
        with its readout); `wholeCardRepainted` says the card already repaints everything. */
    void repaintWhatMoved (const TrackReadout& track, bool wholeCardRepainted);
    /** Forgets what was drawn: the next poll repaints every pod. */
    void forgetDrawn() noexcept { drawnKnown = false; }

    int hoveredHeaderButton = 0;     // 1 FX PRESETS, 2 + ADD FX
    int hoveredPod = -1;
    bool hoverBadge = false, hoverType = false, hoverRemove = false;
    int draggingPod = -1;

private:
    struct DrawnPod
    {
        float value = 0.0f, low = -1.0f, high = -1.0f, current = -1.0f;
        int lfoShape = -1;
        int effect = 0;

        bool operator== (const DrawnPod&) const noexcept;
    };

    /** The pod a press at `p` lands on, -1 none (with fewer than two slots only pod 0 counts). */
    int findPodAt (juce::Point<float> p, int numFxSlots) const;
    juce::Rectangle<float> getPodPaintedArea (int pod) const;
    /** The MIDI-learn target of a pod: its slot's amount on the card's track. */
    MidiTarget getPodLearnTarget (int pod) const;
    void updateHover (juce::Point<float> p, const TrackReadout& track);
    void openFxPresetsMenu();
    void openEffectSelector (int slot, juce::Rectangle<int> screenArea);
    void rackGrewOrShrank();

    ControlCardsPanel& panel;
    Card& card;
    TrackReadout reading;
    float dragStartY = 0.0f, dragStartValue = 0.0f;
    std::vector<DrawnPod> drawnPods;
    bool drawnKnown = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectsRackPods)
};

} // namespace velun
