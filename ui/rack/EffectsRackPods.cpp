/*
 * Shows the selected track's effect slots as a two-column grid of pods and turns presses, drags
 * and menu picks on them into session calls. Painting and mouse handling take their pod rectangles
 * from PodGeometry, so a change there moves both the picture and the press areas. They share one
 * readout, which each method refills from the session before using it. mouseDown either completes
 * an action at once or records the drag state that mouseDrag works from and mouseUp clears. Menus
 * answer later through callbacks that hold a safe pointer and the track as it was at opening; free
 * functions turn the chosen id into an edit. repaintWhatMoved compares a fresh readout with the
 * previous one, so that only changed pods are redrawn.
 */
#include "ui/rack/EffectsRackPods.h"

#include "engine/TrackModId.h"
#include "ui/MidiLearnUi.h"
#include "ui/RotaryKnob.h"
#include "ui/ThemePalette.h"
#include "ui/ThemeDrawingHelpers.h"
#include "ui/ThemePrimitives.h"
#include "ui/rack/LfoWaveBadge.h"
#include "ui/rack/RackModuleCard.h"
#include "ui/rack/RackValueText.h"

#include <algorithm>
#include <cmath>

namespace velun
{

namespace
{
constexpr int maxShownPods = numFxSlotsMax;             // a count above this is shown as this
constexpr float podHeight = 66.0f;
constexpr float podRowPitch = 72.0f;
constexpr float amountDragPixels = 130.0f;               // a whole amount range of vertical drag
constexpr float fineAmountDragPixels = 380.0f;           // the same with Shift held
constexpr float podOnAbove = 0.01f;                      // a slot below this reads as off
constexpr int copyMenuWidth = 242;

const juce::Rectangle<float> presetsButton { 16.0f, 46.0f, 124.0f, 23.0f };

// Anchored to the right edge: 78 wide and starting at w - 94, it leaves the same 16 pixel margin
// that the presets button has on the left.
juce::Rectangle<float> addSlotButton (float w) { return { w - 94.0f, 46.0f, 78.0f, 23.0f }; }

/** The slot count as the card shows and hit-tests it: 1..8. */
int shownPodCount (int numFxSlots) noexcept { return std::clamp (numFxSlots, 1, maxShownPods); }

/** One pod's rectangles, card-local, for a card `w` wide. */
struct PodGeometry
{
    float x = 0, y = 0, pw = 0, tw = 0;

    // Pods fill the grid row by row, with 14 pixel side margins and 8 pixels between the columns.
    // For w = 300 each pod is (294 - 30) / 2 = 132 wide; pod 3 then sits in column 1, row 1, at x
    // = 14 + 140 = 154 and y = 77 + 72 = 149.
    PodGeometry (float w, int i)
    {
        pw = (std::max (w - 6.0f, 0.0f) - 30.0f) / 2.0f;
        x = 14.0f + (pw + 8.0f) * (float) (i % 2);
        y = 77.0f + podRowPitch * (float) (i / 2);
        // The type button ends 8 pixels before the pod's right edge (132 wide gives 62), until the
        // floor of 54 takes over for pods narrower than 124.
        tw = std::max (pw - 70.0f, 54.0f);
    }

    juce::Rectangle<float> body() const            { return { x, y, pw, podHeight }; }
    juce::Rectangle<float> knob() const            { return { x + 6.0f, y + 7.0f, 52.0f, 52.0f }; }
    // The knob's rectangle grown by 6 on every side, so a double-click just beside the knob still
    // resets it.
    juce::Rectangle<float> knobResetSquare() const { return { x, y + 1.0f, 64.0f, 64.0f }; }
    juce::Rectangle<float> typeButton() const      { return { x + 62.0f, y + 9.0f, tw, 22.0f }; }
    juce::Rectangle<float> colourDot() const       { return { x + 68.0f, y + 17.7f, 4.6f, 4.6f }; }
    // Starts 14 pixels into the type button to clear the colour dot, and ends 3 pixels before the
    // button's right edge.
    juce::Rectangle<int> typeText() const          { return { (int) (x + 62.0f) + 14, (int) (y + 9.0f), (int) tw - 17, 22 }; }
    juce::Rectangle<float> amountText() const      { return { x + 63.0f, y + 37.0f, 34.0f, 16.0f }; }
    juce::Rectangle<float> badge() const           { return { x + 99.0f, y + 38.0f, 17.0f, 14.0f }; }
    // The badge grown by 3 for presses and, below, by 2 for hovering; the press area is slightly
    // larger than the area that lights up.
    juce::Rectangle<float> badgePress() const      { return { x + 96.0f, y + 35.0f, 23.0f, 20.0f }; }
    juce::Rectangle<float> badgeHover() const      { return { x + 97.0f, y + 36.0f, 21.0f, 18.0f }; }
    // The press and hover squares are both centred on removeCentre, where the cross is drawn; keep
    // the three in step when moving it.
    juce::Rectangle<float> removePress() const     { return { x + pw - 22.5f, y + 35.0f, 20.0f, 20.0f }; }
    juce::Rectangle<float> removeHover() const     { return { x + pw - 22.0f, y + 35.5f, 19.0f, 19.0f }; }
    juce::Point<float> removeCentre() const        { return { x + pw - 12.5f, y + 45.0f }; }
    /** Knob and amount text, grown by 2 on every side. */
    juce::Rectangle<float> learnArea() const       { return { x + 4.0f, y + 5.0f, 95.0f, 56.0f }; }
};

/** A screen area from a card-local rectangle, each coordinate rounded half away from zero. */
juce::Rectangle<int> screenAreaOf (const juce::Component& c, juce::Rectangle<float> r)
{
    using theme::detail::roundHalfAway;
    return c.localAreaToGlobal (juce::Rectangle<int> (roundHalfAway (r.getX()), roundHalfAway (r.getY()),
                                                      roundHalfAway (r.getWidth()), roundHalfAway (r.getHeight())));
}

// The readout stores the effect as a number, which is clamped to a known effect here. The slot is
// not checked: callers have to pass an index inside the readout's slot array.
EffectType slotEffect (const TrackReadout& track, int slot) noexcept
{
    return clampEffectType (track.fxSlotTypes[(size_t) slot]);
}

// Looks the effect up by position, so the metadata table has to list its rows in EffectType order,
// without gaps.
const EffectMetadata& metadataOf (EffectType type) noexcept
{
    return getAllEffectsMetadata()[(size_t) static_cast<int> (clampEffectType (static_cast<int> (type)))];
}

/** The card's small down-pointing triangle after a menu button's text. */
juce::String withMenuArrow (const juce::String& text) { return text + " " + juce::String::fromUTF8 ("\xe2\x96\xbe"); }

// `alpha` fades the caption only; the button's body is drawn without it.
void drawHeaderButton (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text, float kerning,
                       bool hovered, float alpha)
{
    theme::drawHardwareButton (g, area, false, hovered, theme::textPrimary, 6.0f);
    g.setColour ((hovered ? theme::textPrimary : theme::textRow).withMultipliedAlpha (alpha));
    g.setFont (theme::makeFont (9.2f, false, kerning));
    g.drawText (text, area, juce::Justification::centred, false);
}
} // namespace

//==============================================================================
// Menus
void populateEffectSelectorMenu (juce::PopupMenu& menu, EffectType current)
{
    for (const auto* category : getEffectCategories())
    {
        juce::PopupMenu sub;
        // Building a juce::String makes the category match by text rather than by pointer. An
        // effect whose category is absent from getEffectCategories would appear in no sub-menu.
        for (const auto& effect : getAllEffectsMetadata())
            if (juce::String (effect.category) == category)
                sub.addItem (effectSelectorIdBase + static_cast<int> (effect.type), effect.name, true, effect.type == current);
        menu.addSubMenu (category, sub, true);
    }
}

juce::PopupMenu buildFxPresetsMenu()
{
    const auto& chains = getFxRackPresets();

    // Chain categories in the order the table first names them.
    juce::StringArray categories;
    for (const auto& chain : chains)
        categories.addIfNotAlreadyThere (chain.category);

    juce::PopupMenu menu;
    menu.addSectionHeader ("Curated Effect Rack Chains (" + juce::String ((int) chains.size()) + ")");
    for (const auto& category : categories)
    {
        juce::PopupMenu sub;
        // The item id is the row in the whole table plus one, not the position in the sub-menu,
        // because JUCE reports 0 for a dismissed menu. The table has to stay below 99 rows: row 98
        // would get id 99, which is the zero-all item.
        for (size_t row = 0; row < chains.size(); ++row)
            if (category == chains[row].category)
                sub.addItem ((int) row + 1, chains[row].name, true, false);
        menu.addSubMenu (category, sub, true);
    }
    menu.addSeparator();
    menu.addItem (zeroAllFxAmountsId, "Zero All FX Amounts", true, false);
    return menu;
}

bool applyFxPresetsMenuResult (SessionFace& face, const TrackRef& track, int result)
{
    // Tested before the range check, which would otherwise turn 99 away as being past the last
    // chain.
    if (result == zeroAllFxAmountsId)
        return face.silenceTrackFxSlots (track);
    if (result <= 0 || result > (int) getFxRackPresets().size())
        return false;
    // Undoes the menu's plus one: result 1 is chain row 0.
    return face.applyTrackFxChain (track, result - 1);
}

bool applyEffectSelectorResult (SessionFace& face, const TrackRef& track, int slot, int result)
{
    // A dismissed menu gives 0, which lies below the base and is refused here with other foreign
    // ids; 103 passes as effect 3. Only the id is checked, and the slot goes to the session as it
    // came.
    if (result < effectSelectorIdBase || result >= effectSelectorIdBase + numEffectTypes)
        return false;
    return face.setTrackFxSlotEffect (track, slot, result - effectSelectorIdBase);
}

juce::String getEffectsRackLearnLabel (const TrackReadout& track, int slot)
{
    // The label clamps its slot instead of failing, so -1 is named as "FX Slot 1".
    const int i = juce::jlimit (0, numFxSlotsMax - 1, slot);
    return "FX Slot " + juce::String (i + 1) + " (" + metadataOf (slotEffect (track, i)).name + ")";
}

//==============================================================================
// The pods
EffectsRackPods::EffectsRackPods (ControlCardsPanel& p, Card& c) : panel (p), card (c)
{
    setRepaintsOnMouseActivity (true);
}

EffectsRackPods::~EffectsRackPods() = default;

// Points refused here fall through to the card underneath, which is how its header stays clickable
// although this component lies over it.
bool EffectsRackPods::hitTest (int, int y)
{
    return (float) y >= Card::headerHeight && ! card.isCollapsed();
}

// Tests the pod bodies only. A point in the 8 pixel gap between columns or the 6 pixel gap between
// rows belongs to no pod and gives -1, which mouseDown treats as the card's background.
int EffectsRackPods::findPodAt (juce::Point<float> p, int numFxSlots) const
{
    const float w = (float) getWidth();
    const int pods = numFxSlots < 2 ? 1 : std::min (numFxSlots, numFxSlotsMax);
    for (int i = 0; i < pods; ++i)
        if (PodGeometry (w, i).body().contains (p))
            return i;
    return -1;
}

void EffectsRackPods::updateHover (juce::Point<float> p, const TrackReadout& track)
{
    const float w = (float) getWidth();
    const int n = shownPodCount (track.numFxSlots);

    // The add button's area counts as hovered even when all slots are in use; paint does not draw
    // the button then and mouseDown does not act on it.
    hoveredHeaderButton = presetsButton.contains (p) ? 1 : (addSlotButton (w).contains (p) ? 2 : 0);
    hoveredPod = -1;
    hoverBadge = hoverType = hoverRemove = false;

    for (int i = 0; i < n; ++i)
    {
        const PodGeometry pod (w, i);
        if (! pod.body().contains (p))
            continue;
        hoveredPod = i;
        hoverType = pod.typeButton().contains (p);
        hoverBadge = pod.badgeHover().contains (p);
        // A lone pod has no remove cross, so it has no hover state for one either. The pod bodies
        // do not overlap, so the search can end at the first hit.
        hoverRemove = n > 1 && pod.removeHover().contains (p);
        break;
    }
}

void EffectsRackPods::mouseMove (const juce::MouseEvent& e)
{
    auto& face = panel.getFace();
    if (face.readTrack (face.getSelectedTrack(), reading))
        updateHover (e.position, reading);
    // Needed because setRepaintsOnMouseActivity covers entering, leaving, pressing and releasing,
    // but not plain movement.
    repaint();
}

void EffectsRackPods::mouseExit (const juce::MouseEvent&)
{
    hoveredHeaderButton = 0;
    hoveredPod = -1;
    hoverBadge = hoverType = hoverRemove = false;
    repaint();
}

void EffectsRackPods::rackGrewOrShrank()
{
    panel.getCanvas().rebuildAndLayout();   // the card grows and shrinks with its pods
    panel.repaint();
}

void EffectsRackPods::mouseDown (const juce::MouseEvent& e)
{
    auto& face = panel.getFace();
    const auto track = face.getSelectedTrack();
    if (! face.readTrack (track, reading))
        return;

    const auto p = e.position;
    const float w = (float) getWidth();
    const int n = reading.numFxSlots;
    const bool popup = e.mods.isRightButtonDown() || e.mods.isCtrlDown();

    if (presetsButton.contains (p))
    {
        openFxPresetsMenu();
        return;
    }

    // Uses the same condition as paint. With every slot in use the press goes on to the pod
    // search, finds none this high up, and counts as background.
    if (n < numFxSlotsMax && addSlotButton (w).contains (p))
    {
        face.addTrackFxSlot (track);
        rackGrewOrShrank();
        return;
    }

    const int i = findPodAt (p, n);
    if (i < 0)
    {
        if (popup)
        {
            // Shifts the menu's anchor left so that its 242 pixels fit inside the card: at w = 300
            // the upper limit is 52, so a press at x = 200 opens at 52 and ends at 294. The inner
            // max keeps the upper limit from dropping below 8 on a narrow card, as jlimit needs
            // ordered limits.
            const float px = juce::jlimit (8.0f, std::max (w - (float) copyMenuWidth - 6.0f, 8.0f), p.x);
            panel.openSingleModuleCopyMenu (RackModuleType::CreativeFx, screenAreaOf (*this, { px, p.y, 2.0f, 2.0f }));
        }
        return;
    }

    const PodGeometry pod (w, i);
    // Removing and choosing an effect are tested before map mode and the popup button, so they
    // work in map mode and with either mouse button. Where a narrow pod makes the remove and badge
    // areas overlap, the removal wins.
    if (n >= 2 && pod.removePress().contains (p))
    {
        face.removeTrackFxSlot (track, i);
        rackGrewOrShrank();
        return;
    }

    if (pod.typeButton().contains (p))
    {
        openEffectSelector (i, screenAreaOf (*this, pod.typeButton()));
        return;
    }

    // This one id indexes the slot's LFO in the readout, identifies it to the LFO popover and is
    // the parameter of the MIDI-learn target.
    const int modId = getTrackFxSlotModId (i);
    const auto& effect = metadataOf (slotEffect (reading, i));

    // In map mode the whole press goes to the learn handling and the method returns, so no drag
    // starts and no amount changes.
    if (face.isMidiMapMode())
    {
        juce::Component::SafePointer<ControlCardsPanel> safePanel (&panel);
        midiui::handleControlClick (e, this, pod.learnArea(), face, getPodLearnTarget (i),
                                    face.getSelectedStemIndex(), getEffectsRackLearnLabel (reading, i),
                                    [safePanel] { if (safePanel != nullptr) safePanel->repaint(); });
        return;
    }

    // A popup press anywhere left on the pod acts like a press on the badge. With Alt it flips the
    // LFO from the state read at the start of this press; without Alt it opens the popover.
    if (popup || pod.badgePress().contains (p))
    {
        if (e.mods.isAltDown())
        {
            // switched off, the arcs vanish at once, not a block later
            face.setTrackLfoEnabled (track, modId, ! reading.lfos[(size_t) modId].enabled);
            repaint();
        }
        else
        {
            panel.openLfoPopover (effect.name, modId, card, screenAreaOf (*this, pod.badge()));
        }
        return;
    }

    // Reached only when no button, menu or map-mode case took the press, so those never start a
    // drag. The start amount is kept because mouseDrag works from the press.
    draggingPod = i;
    dragStartY = p.y;
    dragStartValue = reading.fxSlotAmounts[(size_t) i];
    repaint();
}

void EffectsRackPods::mouseDrag (const juce::MouseEvent& e)
{
    auto& face = panel.getFace();
    const auto track = face.getSelectedTrack();
    // The slot count can change during a drag. If pod 3 is held and only three slots remain, the
    // drag stops having an effect instead of writing to a slot that is no longer shown.
    if (draggingPod < 0 || draggingPod >= shownPodCount (face.getTrackNumFxSlots (track)))
        return;

    const float dy = dragStartY - e.position.y;   // up is more
    // Computed from the press position rather than step by step, so small movements do not
    // accumulate rounding. From 0.40, 26 pixels up gives 0.40 + 26 / 130 = 0.60, or about 0.47
    // with Shift.
    const float amount = dragStartValue + dy / (e.mods.isShiftDown() ? fineAmountDragPixels : amountDragPixels);
    face.setTrackFxSlotAmount (track, draggingPod, amount);
    panel.notifyRackChanged();
    repaint();
}

void EffectsRackPods::mouseUp (const juce::MouseEvent&)
{
    draggingPod = -1;
    repaint();
}

void EffectsRackPods::mouseDoubleClick (const juce::MouseEvent& e)
{
    auto& face = panel.getFace();
    const auto track = face.getSelectedTrack();
    // in map mode a click picks a learn target; a double-click resets nothing
    if (face.isMidiMapMode() || ! face.readTrack (track, reading))
        return;

    const float w = (float) getWidth();
    const int n = shownPodCount (reading.numFxSlots);
    for (int i = 0; i < n; ++i)
    {
        if (PodGeometry (w, i).knobResetSquare().contains (e.position))
        {
            face.setTrackFxSlotAmount (track, i, 0.0f);
            panel.notifyRackChanged();
            repaint();
            return;
        }
    }
}

void EffectsRackPods::openFxPresetsMenu()
{
    auto& face = panel.getFace();
    const auto track = face.getSelectedTrack();
    if (track.isEmpty())
        return;

    // The track is kept as it was when the menu opened: a result that arrives after the
    // selection moved still edits the track it was chosen for.
    juce::Component::SafePointer<ControlCardsPanel> safePanel (&panel);
    panel.showRackMenu ("fxPreset", buildFxPresetsMenu(), *this, screenAreaOf (*this, presetsButton), [safePanel, track] (int result)
    {
        if (safePanel == nullptr || result <= 0)
            return;
        if (! applyFxPresetsMenuResult (safePanel->getFace(), track, result))
            return;
        // A chain can change the number of slots and with it the card's height, so the rack is
        // laid out again before it repaints.
        safePanel->getCanvas().rebuildAndLayout();
        safePanel->repaint();
        safePanel->notifyRackChanged();
    });
}

void EffectsRackPods::openEffectSelector (int slot, juce::Rectangle<int> screenArea)
{
    auto& face = panel.getFace();
    const auto track = face.getSelectedTrack();
    if (! face.readTrack (track, reading))
        return;

    juce::PopupMenu menu;
    populateEffectSelectorMenu (menu, slotEffect (reading, slot));

    // The slot and track are captured by value, since `reading` may hold another track by the time
    // the menu answers. Changing an effect leaves the pod count alone, so a repaint without a new
    // layout is enough.
    juce::Component::SafePointer<EffectsRackPods> safe (this);
    panel.showRackMenu ("fxType_" + juce::String (slot), menu, *this, screenArea, [safe, track, slot] (int result)
    {
        if (safe == nullptr)
            return;
        if (applyEffectSelectorResult (safe->panel.getFace(), track, slot, result))
            safe->repaint();
    });
}

//==============================================================================
// Painting
MidiTarget EffectsRackPods::getPodLearnTarget (int pod) const
{
    return card.makeLearnTarget ((int) MidiTargetKind::StemParameter, getTrackFxSlotModId (pod));
}

// Used both to request a pod's repaint and, in paint, to decide whether to draw it. It has to
// cover all that a pod draws, or stale pixels stay behind. Neighbouring areas overlap, so
// repainting one pod also redraws the edges of those beside it.
juce::Rectangle<float> EffectsRackPods::getPodPaintedArea (int pod) const
{
    // The knob's baked body and shadow reach a few pixels past the pod's left edge.
    return PodGeometry ((float) getWidth(), pod).body().expanded (8.0f);
}

// A new per-pod value that paint shows needs a field in DrawnPod and a test here; otherwise a
// change to it alone would not cause a repaint from repaintWhatMoved.
bool EffectsRackPods::DrawnPod::operator== (const DrawnPod& o) const noexcept
{
    return value == o.value && low == o.low && high == o.high && current == o.current && lfoShape == o.lfoShape
        && effect == o.effect;
}

void EffectsRackPods::repaintWhatMoved (const TrackReadout& track, bool wholeCardRepainted)
{
    const int n = shownPodCount (track.numFxSlots);
    // False after forgetDrawn as well as after a change of count; either way the whole component
    // repaints below.
    const bool sameCount = drawnKnown && (int) drawnPods.size() == n;
    // One rectangle around all that moved: JUCE's renderer clips every fill and image to each
    // rectangle of a repaint, so many small ones cost more than their union.
    juce::Rectangle<float> moved;
    drawnPods.resize ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        DrawnPod d;
        d.value = juce::jlimit (0.0f, 1.0f, track.fxSlotAmounts[(size_t) i]);
        const auto& lfo = track.lfos[(size_t) getTrackFxSlotModId (i)];
        if (lfo.enabled)
        {
            // The LFO swings half its depth to each side, cut to the knob's range: amount 0.8 with
            // depth 0.6 gives 0.5 to 1.0. With the LFO off the fields stay at -1, outside that
            // range, so switching it on or off counts as a change.
            d.low = juce::jlimit (0.0f, 1.0f, d.value - lfo.depth * 0.5f);
            d.high = juce::jlimit (0.0f, 1.0f, d.value + lfo.depth * 0.5f);
            d.current = juce::jlimit (0.0f, 1.0f, d.value + lfo.lastOffset);
            d.lfoShape = lfo.shape;
        }
        d.effect = (int) slotEffect (track, i);
        if (! (d == drawnPods[(size_t) i]))
            moved = moved.isEmpty() ? getPodPaintedArea (i) : moved.getUnion (getPodPaintedArea (i));
        // Stored even when the card is folded or repaints itself, so the next call compares with
        // the latest values.
        drawnPods[(size_t) i] = d;
    }

    if (! wholeCardRepainted && ! card.isCollapsed())
    {
        // A different count affects more than the pods themselves: the remove crosses appear from
        // two slots on, and the add button disappears at the maximum.
        if (! sameCount)
        {
            repaint();
        }
        else
        {
            if (! moved.isEmpty())
                repaint (moved.getSmallestIntegerContainer());
            // An armed pod's highlight pulses with the clock: its pixels alone, on every tick.
            if (midiui::isAnyTargetPulsing (panel.getFace()))
                for (int i = 0; i < n; ++i)
                    midiui::repaintIfPulsing (*this, panel.getFace(), getPodLearnTarget (i), PodGeometry ((float) getWidth(), i).learnArea());
        }
    }
    drawnKnown = true;
}

void EffectsRackPods::paint (juce::Graphics& g)
{
    auto& face = panel.getFace();
    if (card.isCollapsed() || ! face.readTrack (face.getSelectedTrack(), reading))
        return;

    const auto& track = reading;
    const bool mapMode = face.isMidiMapMode();
    const int selected = face.getSelectedStemIndex();
    const float w = (float) getWidth();
    const bool enabled = track.isModuleEnabled (RackModuleType::CreativeFx);
    // Bypass outranks the module's own switch: a bypassed rack is drawn at 0.42 whether the module
    // is on or off.
    const float a = face.isRawBypassed() ? 0.42f : (enabled ? 1.0f : 0.68f);   // the card body's opacity
    const int rawCount = track.numFxSlots;
    const int n = shownPodCount (rawCount);
    const bool canRemove = rawCount >= 2;

    drawHeaderButton (g, presetsButton, withMenuArrow ("FX PRESETS"), 0.09f, hoveredHeaderButton == 1, a);
    if (rawCount < numFxSlotsMax)
        drawHeaderButton (g, addSlotButton (w), "+ ADD FX", 0.08f, hoveredHeaderButton == 2, a);

    for (int i = 0; i < n; ++i)
    {
        // A repaint for one moving pod leaves the others alone: all they draw lies in their area.
        if (! g.clipRegionIntersects (getPodPaintedArea (i).getSmallestIntegerContainer()))
            continue;

        const PodGeometry pod (w, i);
        const bool hot = hoveredPod == i;
        const bool dragging = draggingPod == i;
        const float v = juce::jlimit (0.0f, 1.0f, track.fxSlotAmounts[(size_t) i]);
        // Strictly above the threshold, so an amount of exactly 0.01 is still drawn as off.
        const bool on = v > podOnAbove;
        const auto& effect = metadataOf (slotEffect (track, i));
        const auto& lfo = track.lfos[(size_t) getTrackFxSlotModId (i)];

        const juce::Colour base (effect.colour);
        const auto accent = base.withSaturation (base.getSaturation() * 0.42f).interpolatedWith (theme::textPrimary, 0.35f);

        // Body (never faded: the pod stays a solid well even when the module is off) and outline.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff17171b), pod.x, pod.y,
                                                 juce::Colour (0xff131317), pod.x, pod.y + podHeight, false));
        g.fillRoundedRectangle (pod.body(), 9.5f);
        g.setColour (juce::Colour (on ? 0xff434550 : 0xff282930).withMultipliedAlpha (a));
        g.drawRoundedRectangle ({ pod.x + 0.5f, pod.y + 0.5f, std::max (pod.pw - 1.0f, 0.0f), podHeight - 1.0f }, 9.5f, 0.9f);

        // The same arithmetic as in repaintWhatMoved. Keep the two equal, or the knob would show
        // values whose changes are not noticed there.
        float low = -1.0f, high = -1.0f, modulated = -1.0f;
        if (lfo.enabled)
        {
            const float depth = lfo.depth;
            low = juce::jlimit (0.0f, 1.0f, v - depth * 0.5f);
            high = juce::jlimit (0.0f, 1.0f, v + depth * 0.5f);
            modulated = juce::jlimit (0.0f, 1.0f, v + lfo.lastOffset);
        }
        // Hovering the type button lights that button, and hovering elsewhere on the pod lights
        // the knob, so only one of them is highlighted at a time.
        theme::drawRotaryKnob (g, pod.knob(), v, (hot || dragging) && ! hoverType, dragging, a, low, high, modulated);

        theme::drawHardwareButton (g, pod.typeButton(), on, (hot || dragging) && hoverType, theme::textPrimary, 5.0f);
        g.setColour (accent.withMultipliedAlpha ((on ? 0.95f : 0.4f) * a));
        g.fillEllipse (pod.colourDot());

        g.setColour ((on ? theme::textPrimary : theme::textRow).withMultipliedAlpha (a));
        g.setFont (theme::makeFont (9.6f, false, 0.02f));
        g.drawText (withMenuArrow (effect.name), pod.typeText(), juce::Justification::centredLeft, true);

        const auto amountColour = dragging ? juce::Colours::white : (on ? theme::textPrimary : theme::textMuted);
        g.setColour (amountColour.withMultipliedAlpha (a));
        g.setFont (theme::makeFont (9.6f, dragging));
        g.drawText (formatRounded (100.0 * (double) v) + "%", pod.amountText(), juce::Justification::centredLeft, false);

        drawLfoWaveBadge (g, pod.badge(), &lfo, hot, hot && hoverBadge, a);

        if (canRemove)
        {
            const auto c = pod.removeCentre();
            constexpr float arm = 2.8f;
            g.setColour (hot && hoverRemove ? theme::recRed : theme::textDim.withAlpha (0.55f));
            g.drawLine (c.x - arm, c.y - arm, c.x + arm, c.y + arm, 1.3f);
            g.drawLine (c.x - arm, c.y + arm, c.x + arm, c.y - arm, 1.3f);
        }

        // Drawn last so that it lies over the pod, and in learnArea, the same area
        // repaintWhatMoved refreshes while a target pulses.
        if (mapMode)
            midiui::drawControlHighlight (g, pod.learnArea(), face, getPodLearnTarget (i), selected, 7.0f, false);
    }
}

} // namespace velun
