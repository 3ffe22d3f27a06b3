#include "ui/rack/EffectsRackPods.h"

#include "engine/StemSlot.h"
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

using Card = ControlCardsPanel::RackModuleCard;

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

juce::Rectangle<float> addSlotButton (float w) { return { w - 94.0f, 46.0f, 78.0f, 23.0f }; }

/** The slot count as the card shows and hit-tests it: 1..8. */
int shownPodCount (int numFxSlots) noexcept { return std::clamp (numFxSlots, 1, maxShownPods); }

/** One pod's rectangles, card-local, for a card `w` wide. */
struct PodGeometry
{
    float x = 0, y = 0, pw = 0, tw = 0;

    PodGeometry (float w, int i)
    {
        pw = (std::max (w - 6.0f, 0.0f) - 30.0f) / 2.0f;
        x = 14.0f + (pw + 8.0f) * (float) (i % 2);
        y = 77.0f + podRowPitch * (float) (i / 2);
        tw = std::max (pw - 70.0f, 54.0f);
    }

    juce::Rectangle<float> body() const            { return { x, y, pw, podHeight }; }
    juce::Rectangle<float> knob() const            { return { x + 6.0f, y + 7.0f, 52.0f, 52.0f }; }
    juce::Rectangle<float> knobResetSquare() const { return { x, y + 1.0f, 64.0f, 64.0f }; }
    juce::Rectangle<float> typeButton() const      { return { x + 62.0f, y + 9.0f, tw, 22.0f }; }
    juce::Rectangle<float> colourDot() const       { return { x + 68.0f, y + 17.7f, 4.6f, 4.6f }; }
    juce::Rectangle<int> typeText() const          { return { (int) (x + 62.0f) + 14, (int) (y + 9.0f), (int) tw - 17, 22 }; }
    juce::Rectangle<float> amountText() const      { return { x + 63.0f, y + 37.0f, 34.0f, 16.0f }; }
    juce::Rectangle<float> badge() const           { return { x + 99.0f, y + 38.0f, 17.0f, 14.0f }; }
    juce::Rectangle<float> badgePress() const      { return { x + 96.0f, y + 35.0f, 23.0f, 20.0f }; }
    juce::Rectangle<float> badgeHover() const      { return { x + 97.0f, y + 36.0f, 21.0f, 18.0f }; }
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

EffectType slotEffect (const StemSlot& stem, int slot) noexcept
{
    return clampEffectType (stem.fxSlotTypes[(size_t) slot].load());
}

const EffectMetadata& metadataOf (EffectType type) noexcept
{
    return getAllEffectsMetadata()[(size_t) static_cast<int> (clampEffectType (static_cast<int> (type)))];
}

/** The card's small down-pointing triangle after a menu button's text. */
juce::String withMenuArrow (const juce::String& text) { return text + " " + juce::String::fromUTF8 ("\xe2\x96\xbe"); }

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
// Menus and slot edits
void populateEffectSelectorMenu (juce::PopupMenu& menu, EffectType current)
{
    for (const auto* category : getEffectCategories())
    {
        juce::PopupMenu sub;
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
        for (size_t row = 0; row < chains.size(); ++row)
            if (category == chains[row].category)
                sub.addItem ((int) row + 1, chains[row].name, true, false);
        menu.addSubMenu (category, sub, true);
    }
    menu.addSeparator();
    menu.addItem (zeroAllFxAmountsId, "Zero All FX Amounts", true, false);
    return menu;
}

bool applyFxPresetsMenuResult (StemSlot& stem, int result)
{
    if (result == zeroAllFxAmountsId)
    {
        // Every slot, also those beyond the count: a later "+ ADD FX" must not bring one back loud.
        for (auto& amount : stem.fxSlotAmounts)
            amount.store (0.0f);
        return true;
    }
    if (result <= 0 || result > (int) getFxRackPresets().size())
        return false;
    stem.applyFxRackPreset (result - 1);
    return true;
}

bool applyEffectSelectorResult (StemSlot& stem, int slot, int result)
{
    if (slot < 0 || slot >= numFxSlotsMax || result < effectSelectorIdBase || result >= effectSelectorIdBase + numEffectTypes)
        return false;
    stem.fxSlotTypes[(size_t) slot].store (result - effectSelectorIdBase);
    return true;
}

juce::String getEffectsRackLearnLabel (const StemSlot& stem, int slot)
{
    const int i = juce::jlimit (0, numFxSlotsMax - 1, slot);
    return "FX Slot " + juce::String (i + 1) + " (" + metadataOf (slotEffect (stem, i)).name + ")";
}

bool addEffectsRackSlot (StemSlot& stem)
{
    const int n = stem.numFxSlots.load();
    if (n >= numFxSlotsMax)
        return false;

    const int m = std::max (n, 1);
    int effect = 0;
    for (; effect < numEffectTypes; ++effect)
    {
        bool used = false;
        for (int j = 0; j < m && ! used; ++j)
            used = stem.fxSlotTypes[(size_t) j].load() == effect;
        if (! used)
            break;
    }
    // m is at most 7 slots, so some effect is always free; the new slot's LFO keeps its settings.
    stem.fxSlotTypes[(size_t) m].store (std::min (effect, numEffectTypes - 1));
    stem.fxSlotAmounts[(size_t) m].store (0.0f);
    stem.numFxSlots.store (m + 1);
    return true;
}

bool removeEffectsRackSlot (StemSlot& stem, int slot)
{
    const int n = std::min (stem.numFxSlots.load(), numFxSlotsMax);
    if (n < 2 || slot < 0 || slot >= n)
        return false;

    for (int j = slot; j <= n - 2; ++j)
    {
        stem.fxSlotTypes[(size_t) j].store (stem.fxSlotTypes[(size_t) j + 1].load());
        stem.fxSlotAmounts[(size_t) j].store (stem.fxSlotAmounts[(size_t) j + 1].load());

        // The LFO rides with its slot.
        auto& to = stem.lfos[getTrackFxSlotModId (j)];
        const auto& from = stem.lfos[getTrackFxSlotModId (j + 1)];
        const bool enabled = from.enabled.load();
        to.enabled.store (enabled);
        to.sync.store (from.sync.load());
        to.shape.store (from.shape.load());
        to.rate.store (from.rate.load());
        to.depth.store (from.depth.load());
        if (! enabled)
            to.lastOffset.store (0.0f);
    }

    stem.fxSlotAmounts[(size_t) n - 1].store (0.0f);
    stem.lfos[getTrackFxSlotModId (n - 1)].enabled.store (false);
    stem.numFxSlots.store (n - 1);
    return true;
}

//==============================================================================
// The card's pods
int Card::findEffectsRackPodAt (juce::Point<float> p, int numFxSlots) const
{
    const float w = (float) getWidth();
    const int pods = numFxSlots < 2 ? 1 : std::min (numFxSlots, numFxSlotsMax);
    for (int i = 0; i < pods; ++i)
        if (PodGeometry (w, i).body().contains (p))
            return i;
    return -1;
}

void Card::updateEffectsRackHover (juce::Point<float> p, const StemSlot& stem)
{
    const float w = (float) getWidth();
    const int n = shownPodCount (stem.numFxSlots.load());

    hoveredFxHeaderButton = presetsButton.contains (p) ? 1 : (addSlotButton (w).contains (p) ? 2 : 0);
    hoveredWidget = -1;
    hoverBadge = hoverFxType = hoverFxRemove = false;

    for (int i = 0; i < n; ++i)
    {
        const PodGeometry pod (w, i);
        if (! pod.body().contains (p))
            continue;
        hoveredWidget = i;
        hoverFxType = pod.typeButton().contains (p);
        hoverBadge = pod.badgeHover().contains (p);
        hoverFxRemove = n > 1 && pod.removeHover().contains (p);
        break;
    }
}

void Card::handleEffectsRackMouseDown (const juce::MouseEvent& e, StemSlot& stem)
{
    auto& face = owner.getFace();
    const auto p = e.position;
    const float w = (float) getWidth();
    const int n = stem.numFxSlots.load();
    const bool popup = e.mods.isRightButtonDown() || e.mods.isCtrlDown();

    if (presetsButton.contains (p))
    {
        openFxPresetsMenu();
        return;
    }

    if (n < numFxSlotsMax && addSlotButton (w).contains (p))
    {
        addEffectsRackSlot (stem);
        owner.getCanvas().rebuildAndLayout();   // the card grows with its pods
        owner.repaint();
        return;
    }

    const int i = findEffectsRackPodAt (p, n);
    if (i < 0)
    {
        if (popup)
        {
            const float px = juce::jlimit (8.0f, std::max (w - (float) copyMenuWidth - 6.0f, 8.0f), p.x);
            owner.openSingleModuleCopyMenu (RackModuleType::CreativeFx, screenAreaOf (*this, { px, p.y, 2.0f, 2.0f }));
        }
        return;
    }

    const PodGeometry pod (w, i);
    if (n >= 2 && pod.removePress().contains (p))
    {
        removeEffectsRackSlot (stem, i);
        owner.getCanvas().rebuildAndLayout();
        owner.repaint();
        return;
    }

    if (pod.typeButton().contains (p))
    {
        openEffectSelector (i, screenAreaOf (*this, pod.typeButton()));
        return;
    }

    const int modId = getTrackFxSlotModId (i);
    const auto& effect = metadataOf (slotEffect (stem, i));

    if (face.isMidiMapMode())
    {
        juce::Component::SafePointer<ControlCardsPanel> safePanel (&owner);
        midiui::handleControlClick (e, this, pod.learnArea(), face, makeLearnTarget ((int) MidiTargetKind::StemParameter, modId),
                                    face.getSelectedStemIndex(), getEffectsRackLearnLabel (stem, i),
                                    [safePanel] { if (safePanel != nullptr) safePanel->repaint(); });
        return;
    }

    if (popup || pod.badgePress().contains (p))
    {
        auto& lfo = stem.lfos[modId];
        if (e.mods.isAltDown())
        {
            const bool wasOn = lfo.enabled.load();
            lfo.enabled.store (! wasOn);
            if (wasOn)
                lfo.lastOffset.store (0.0f);   // the arcs vanish at once, not a block later
            repaint();
        }
        else
        {
            owner.openLfoPopover (effect.name, modId, *this, screenAreaOf (*this, pod.badge()));
        }
        return;
    }

    draggingWidget = i;
    dragStartY = p.y;
    dragStartValue = stem.fxSlotAmounts[(size_t) i].load();
    repaint();
}

void Card::dragEffectsRackPod (const juce::MouseEvent& e, StemSlot& stem)
{
    if (draggingWidget < 0 || draggingWidget >= shownPodCount (stem.numFxSlots.load()))
        return;

    const float dy = dragStartY - e.position.y;   // up is more
    const float amount = dragStartValue + dy / (e.mods.isShiftDown() ? fineAmountDragPixels : amountDragPixels);
    stem.fxSlotAmounts[(size_t) draggingWidget].store (juce::jlimit (0.0f, 1.0f, amount));
    owner.notifyRackChanged();
    repaint();
}

void Card::resetEffectsRackPodAt (juce::Point<float> p, StemSlot& stem)
{
    const float w = (float) getWidth();
    const int n = shownPodCount (stem.numFxSlots.load());
    for (int i = 0; i < n; ++i)
    {
        if (PodGeometry (w, i).knobResetSquare().contains (p))
        {
            stem.fxSlotAmounts[(size_t) i].store (0.0f);
            owner.notifyRackChanged();
            repaint();
            return;
        }
    }
}

void Card::openFxPresetsMenu()
{
    auto stem = owner.getFace().getSelectedStem();
    if (stem == nullptr)
        return;

    // The track is held as it was when the menu opened: a result that arrives after the
    // selection moved still edits the track it was chosen for.
    juce::Component::SafePointer<ControlCardsPanel> safePanel (&owner);
    owner.showRackMenu ("fxPreset", buildFxPresetsMenu(), *this, screenAreaOf (*this, presetsButton), [safePanel, stem] (int result)
    {
        if (safePanel == nullptr || stem == nullptr || result <= 0)
            return;
        if (! applyFxPresetsMenuResult (*stem, result))
            return;
        safePanel->getCanvas().rebuildAndLayout();
        safePanel->repaint();
        safePanel->notifyRackChanged();
    });
}

void Card::openEffectSelector (int slot, juce::Rectangle<int> screenArea)
{
    auto stem = owner.getFace().getSelectedStem();
    if (stem == nullptr)
        return;

    juce::PopupMenu menu;
    populateEffectSelectorMenu (menu, slotEffect (*stem, slot));

    juce::Component::SafePointer<RackModuleCard> safeCard (this);
    owner.showRackMenu ("fxType_" + juce::String (slot), menu, *this, screenArea, [safeCard, stem, slot] (int result)
    {
        if (safeCard == nullptr || stem == nullptr)
            return;
        if (applyEffectSelectorResult (*stem, slot, result))
            safeCard->repaint();
    });
}

//==============================================================================
// Painting
int Card::getNumPodsShown (const StemSlot& stem) const
{
    return shownPodCount (stem.numFxSlots.load());
}

juce::Rectangle<float> Card::getPodPaintedArea (int pod) const
{
    // The knob's baked body and shadow reach a few pixels past the pod's left edge.
    return PodGeometry ((float) getWidth(), pod).body().expanded (8.0f);
}

Card::DrawnControl Card::readDrawnPod (int i, const StemSlot& stem) const
{
    DrawnControl drawn;
    drawn.value = juce::jlimit (0.0f, 1.0f, stem.fxSlotAmounts[(size_t) i].load());
    const auto& lfo = stem.lfos[getTrackFxSlotModId (i)];
    if (lfo.enabled.load())
    {
        const float depth = lfo.depth.load();
        drawn.low = juce::jlimit (0.0f, 1.0f, drawn.value - depth * 0.5f);
        drawn.high = juce::jlimit (0.0f, 1.0f, drawn.value + depth * 0.5f);
        drawn.current = juce::jlimit (0.0f, 1.0f, drawn.value + lfo.lastOffset.load());
        drawn.lfoShape = lfo.shape.load();
    }
    drawn.text = metadataOf (slotEffect (stem, i)).name;
    return drawn;
}

void Card::paintEffectsRackPods (juce::Graphics& g, const StemSlot& stem, float alpha) const
{
    auto& face = owner.getFace();
    const bool mapMode = face.isMidiMapMode();
    const int selected = face.getSelectedStemIndex();
    const float w = (float) getWidth();
    const float a = alpha;
    const int rawCount = stem.numFxSlots.load();
    const int n = shownPodCount (rawCount);
    const bool canRemove = rawCount >= 2;

    drawHeaderButton (g, presetsButton, withMenuArrow ("FX PRESETS"), 0.09f, hoveredFxHeaderButton == 1, a);
    if (rawCount < numFxSlotsMax)
        drawHeaderButton (g, addSlotButton (w), "+ ADD FX", 0.08f, hoveredFxHeaderButton == 2, a);

    for (int i = 0; i < n; ++i)
    {
        // A repaint for one moving pod leaves the others alone: all they draw lies in their area.
        if (! g.clipRegionIntersects (getPodPaintedArea (i).getSmallestIntegerContainer()))
            continue;

        const PodGeometry pod (w, i);
        const bool hot = hoveredWidget == i;
        const bool dragging = draggingWidget == i;
        const float v = juce::jlimit (0.0f, 1.0f, stem.fxSlotAmounts[(size_t) i].load());
        const bool on = v > podOnAbove;
        const auto& effect = metadataOf (slotEffect (stem, i));
        const auto& lfo = stem.lfos[getTrackFxSlotModId (i)];

        const juce::Colour base (effect.colour);
        const auto accent = base.withSaturation (base.getSaturation() * 0.42f).interpolatedWith (theme::textPrimary, 0.35f);

        // Body (never faded: the pod stays a solid well even when the module is off) and outline.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff17171b), pod.x, pod.y,
                                                 juce::Colour (0xff131317), pod.x, pod.y + podHeight, false));
        g.fillRoundedRectangle (pod.body(), 9.5f);
        g.setColour (juce::Colour (on ? 0xff434550 : 0xff282930).withMultipliedAlpha (a));
        g.drawRoundedRectangle ({ pod.x + 0.5f, pod.y + 0.5f, std::max (pod.pw - 1.0f, 0.0f), podHeight - 1.0f }, 9.5f, 0.9f);

        float low = -1.0f, high = -1.0f, modulated = -1.0f;
        if (lfo.enabled.load())
        {
            const float depth = lfo.depth.load();
            low = juce::jlimit (0.0f, 1.0f, v - depth * 0.5f);
            high = juce::jlimit (0.0f, 1.0f, v + depth * 0.5f);
            modulated = juce::jlimit (0.0f, 1.0f, v + lfo.lastOffset.load());
        }
        theme::drawRotaryKnob (g, pod.knob(), v, (hot || dragging) && ! hoverFxType, dragging, a, low, high, modulated);

        theme::drawHardwareButton (g, pod.typeButton(), on, (hot || dragging) && hoverFxType, theme::textPrimary, 5.0f);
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
            g.setColour (hot && hoverFxRemove ? theme::recRed : theme::textDim.withAlpha (0.55f));
            g.drawLine (c.x - arm, c.y - arm, c.x + arm, c.y + arm, 1.3f);
            g.drawLine (c.x - arm, c.y + arm, c.x + arm, c.y - arm, 1.3f);
        }

        if (mapMode)
            midiui::drawControlHighlight (g, pod.learnArea(), face,
                                          makeLearnTarget ((int) MidiTargetKind::StemParameter, getTrackFxSlotModId (i)),
                                          selected, 7.0f, false);
    }
}

} // namespace velun
