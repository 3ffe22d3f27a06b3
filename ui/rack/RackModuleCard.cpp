/*
 * Paints one card of the rack and turns mouse gestures on it into writes through the panel's
 * session face. Painting, hit-testing and dragging share one list of controls, which is built anew
 * when the card is resized or its ADSR view switches; parameter values are read from the session
 * when needed and written back there. A press picks a header button or a control and notes its
 * index and starting value, the drag writes from those, and the release ends it. Between gestures,
 * a poll compares what the card would draw now with what it noted last time and repaints just the
 * part that differs. Menus and deferred calls outlive the press that opened them, so they hold
 * safe pointers and check them before use.
 */
#include "ui/rack/RackModuleCard.h"

#include "engine/ScaleQuantizer.h"
#include "engine/TrackModId.h"
#include "ui/FittedText.h"
#include "ui/MidiLearnUi.h"
#include "ui/RotaryKnob.h"
#include "ui/ThemePalette.h"
#include "ui/ThemePrimitives.h"
#include "ui/rack/CollapsedSummary.h"
#include "ui/rack/EffectsRackPods.h"
#include "ui/rack/LfoWaveBadge.h"

#include <algorithm>

namespace velun
{

using Card = ControlCardsPanel::RackModuleCard;
using Kind = ModuleControlKind;

namespace
{
constexpr float knobDragPixels = 135.0f;     // a whole knob range, pixels of vertical drag
constexpr float fineKnobDragPixels = 400.0f; // the same with Shift held
constexpr float fineFaderDragPixels = 340.0f;
constexpr float faderTrackEnd = 8.0f;        // the cap's centre stops this far inside the track ends
constexpr float badgeSlop = 2.5f;
constexpr float dryBlendMutedBelow = 0.02f;  // a dry share below this reads as muted
constexpr float dryBlendUnmuted = 0.45f;
constexpr int flashTicks = 14;
constexpr int randomizeMenuWidth = 236;
constexpr int copyMenuWidth = 242;

bool isPopupPress (const juce::MouseEvent& e) noexcept
{
    // isPopupMenu() is the right button only on Linux; Ctrl is the same gesture here.
    return e.mods.isRightButtonDown() || e.mods.isCtrlDown();
}

float clamp01f (float v) noexcept { return juce::jlimit (0.0f, 1.0f, v); }

void drawLabel (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, const juce::Font& font,
                juce::Colour colour, juce::Justification justification)
{
    g.setColour (colour);
    g.setFont (font);
    g.drawText (text, area, justification, false);
}

/** Header rectangles, by card width. */
struct HeaderGeometry
{
    juce::Rectangle<float> earlier, later, tempoSync, randomize, copy, power, powerHit, powerHover;

    HeaderGeometry (float w, bool grainEngine)
    {
        // The Grain Engine card has one button more, so its arrows sit 28 px further left. At w -
        // 133 the second arrow would cover w - 115 to w - 98, on top of the tempo sync button at w
        // - 121 to w - 98.
        const float arrowsX = grainEngine ? w - 161.0f : w - 133.0f;
        earlier = { arrowsX, 13.0f, 17.0f, 18.0f };
        later = { arrowsX + 18.0f, 13.0f, 17.0f, 18.0f };
        tempoSync = { w - 121.0f, 11.5f, 23.0f, 21.0f };
        randomize = { w - 93.0f, 11.5f, 23.0f, 21.0f };
        copy = { w - 65.0f, 11.5f, 23.0f, 21.0f };
        power = { w - 36.0f, 10.5f, 23.0f, 23.0f };
        // The press area reaches 4 px past the drawn button on each side and the hover area 3 px.
        // Both stay clear of the copy button, which ends at w - 42.
        powerHit = { w - 40.0f, 6.5f, 31.0f, 31.0f };
        powerHover = { w - 39.0f, 7.5f, 29.0f, 29.0f };
    }
};

/** x of a menu anchored at a header button at `buttonX`, kept on a card `w` wide. */
int headerMenuX (float w, float buttonX, int menuWidth)
{
    if (buttonX < 8.0f)
        return 8;
    // The menu starts at the button unless it would run past the right edge. On a card 300 wide a
    // 236 px menu for a button at 207 moves to 300 - 236 - 6 = 58; on a card 200 wide that sum is
    // -42 and the menu starts at 8.
    return juce::roundToInt (std::min (std::max (w - (float) menuWidth - 6.0f, 8.0f), buttonX));
}

/** The learn highlight of a knob or vertical fader: knob (or track) and its value text. */
juce::Rectangle<float> knobOrFaderSpan (const ModuleControl& w)
{
    if (w.controlArea.isEmpty())
        return w.valueArea;
    if (w.valueArea.isEmpty())
        return w.controlArea;
    return w.controlArea.getUnion (w.valueArea);
}

/** A learn target a card draws (on the card's track), where its highlight goes and how. */
struct CardLearnSpot
{
    juce::Rectangle<float> area;
    int kind = 0, sub = 0;
    float cornerSize = 7.0f;
    bool compact = true;
};

/** A card's learn spots, painting's and the pulse's repaint's alike. */
using CardLearnSpots = midiui::LearnSpotList<CardLearnSpot, 3>;

/** The header's learn targets: tempo sync (Grain Engine only), randomize and power. */
CardLearnSpots headerLearnSpots (float w, RackModuleType type)
{
    // The list has three places: the header fills at most three, and a control at most two for the
    // stepper halves plus one of its own.
    CardLearnSpots s;
    if (type == RackModuleType::GrainEngine)
        s.add ({ { w - 122.5f, 10.0f, 26.0f, 24.0f }, (int) MidiTargetKind::GrainTempoSync, 0, 5.5f, true });
    s.add ({ { w - 94.5f, 10.0f, 26.0f, 24.0f }, (int) MidiTargetKind::RandomizeModule, static_cast<int> (type), 5.5f, true });
    s.add ({ { w - 38.0f, 8.5f, 27.0f, 27.0f }, (int) MidiTargetKind::ModulePower, static_cast<int> (type), 12.0f, true });
    return s;
}

/** A control's learn targets: the octave stepper's two halves, or the control itself when it
    offers one (a knob or fader with its value text, a toggle or selector a little outside). */
CardLearnSpots controlLearnSpots (const ModuleControl& w)
{
    CardLearnSpots s;
    if (w.kind == Kind::OctaveStepper)
    {
        const auto well = w.controlArea;
        const float hh = std::max (well.getHeight() - 3.0f, 0.0f);
        // The two highlights frame the - and + buttons at the ends of the well. The number between
        // them has no highlight, though a press on it in map mode still picks the half it lies in.
        s.add ({ { well.getX() + 1.5f, well.getY() + 1.5f, 23.0f, hh }, (int) MidiTargetKind::OctaveDown, 0, 5.0f, true });
        s.add ({ { well.getRight() - 24.5f, well.getY() + 1.5f, 23.0f, hh }, (int) MidiTargetKind::OctaveUp, 0, 5.0f, true });
    }
    if (w.midiKind != 0)
    {
        const auto area = (w.kind == Kind::Knob || w.kind == Kind::VerticalFader) ? knobOrFaderSpan (w).expanded (3.0f, 2.0f)
                                                                                   : w.controlArea.expanded (1.5f);
        // kind and sub are what makeLearnTarget turns into the MIDI target; the stem is added
        // there, so a spot does not depend on the selected track.
        s.add ({ area, w.midiKind, w.midiSub, 7.0f, w.kind == Kind::Toggle });
    }
    return s;
}
/** A control's value and, while its LFO runs, the modulation range and the modulated value
    (negative: none to show). */
struct ControlReading
{
    float value = 0.0f, low = -1.0f, high = -1.0f, current = -1.0f;
    const TrackLfoReadout* lfo = nullptr;
};

ControlReading readControl (const ModuleControl& w, const TrackReadout& track)
{
    // Painting and the repaint poll both read a control through here, so what the poll compares is
    // what the control would draw. A control without a normalised value keeps value 0.
    ControlReading r;
    if (hasControlValue (w))
        r.value = clamp01f (getControlValue (w, track));
    // The pointer is kept for an LFO that is switched off as well, because its badge is still
    // drawn; just the range and the moving value below need it enabled.
    r.lfo = track.lfo (w.modId);
    if (r.lfo != nullptr && r.lfo->enabled)
    {
        const float depth = r.lfo->depth;
        // The range is centred on the value and half the depth reaches to each side, cut at the
        // ends: value 0.9 with depth 0.4 gives 0.7 to 1.0, not 1.1. The cut keeps a running LFO's
        // numbers out of the negative range that means nothing to show.
        r.low = clamp01f (r.value - depth * 0.5f);
        r.high = clamp01f (r.value + depth * 0.5f);
        r.current = clamp01f (r.value + r.lfo->lastOffset);
    }
    return r;
}

/** The Analog Filter card's response display, in card coordinates. */
juce::Rectangle<float> filterCurveArea (float cardWidth)
{
    // paint and repaintWhatMoved both take the band from here, so the pixels invalidated for a
    // moving curve are the ones it is drawn in. A card 300 wide gives a band 268 wide, from y 48
    // to 92.
    return { 16.0f, 48.0f, cardWidth - 32.0f, 44.0f };
}
} // namespace

//==============================================================================
Card::RackModuleCard (ControlCardsPanel& o, int i, RackModuleType t) : owner (o), index (i), type (t)
{
    // The header arrows are drawn only while the pointer is over the card, so the card has to
    // repaint when the pointer enters or leaves it.
    setRepaintsOnMouseActivity (true);
    if (type == RackModuleType::CreativeFx)
    {
        // The Creative FX card shows its effects in a child component. On the other cards pods
        // stays null, which is what the checks in the methods below test.
        pods = std::make_unique<EffectsRackPods> (owner, *this);
        addAndMakeVisible (*pods);
    }
}

// Defined here, where EffectsRackPods is a complete type, because destroying the owned pods needs
// its full definition.
Card::~RackModuleCard() = default;

void Card::resized()
{
    if (pods != nullptr)
        pods->setBounds (getLocalBounds());
    // The control rectangles are computed from the card's bounds, so a new size makes the old list
    // useless for painting and hit-testing alike.
    rebuildWidgets();
}

void Card::rebuildWidgets()
{
    drawnKnown = false; // the controls change: the next poll repaints the card whole
    if (pods != nullptr)
        pods->forgetDrawn();
    auto& face = owner.getFace();
    const auto track = face.getSelectedTrack();

    ModuleControlContext context;
    // With no track selected the ADSR card builds its grain view. The row is stored as a float,
    // hence the cast.
    context.adsrView = track.isEmpty() ? 0 : (int) face.getTrackParameter (track, trackrow::adsrTarget);

    // References into the old list die here. A caller that holds a control, as handleWidgetPress
    // does, must not reach this method before it has finished with it.
    widgets.clear();
    widgets = buildModuleControls (type, getLocalBounds().toFloat(), context);
}

void Card::scheduleAdsrViewRebuild()
{
    // The tab that asks is one of the widgets a rebuild replaces, and it is still running:
    // rebuild once its call has returned.
    juce::Component::SafePointer<RackModuleCard> safe (this);
    // The lambda goes through the message queue, so it runs after the mouse handler has returned.
    // The card may have been deleted by then, which makes the safe pointer null.
    juce::MessageManager::callAsync ([safe]
    {
        if (safe == nullptr)
            return;
        auto& panel = safe->owner;
        // The layout comes first because the card's height depends on the view: 192 for the grain
        // envelope, 218 for the dry one. The pass can also delete the card, so the pointer is
        // checked again before it is used.
        panel.getCanvas().updateLayoutForWidth (panel.getViewport().getMaximumVisibleWidth());
        if (safe != nullptr)
        {
            // A layout that leaves the card's size as it was does not call resized(), so the
            // controls are rebuilt here in any case.
            safe->rebuildWidgets();
            safe->repaint();
        }
    });
}

bool Card::isCollapsed() const
{
    auto& face = owner.getFace();
    // The collapsed flag lives in the session's rack layout, not in the card. An index outside the
    // layout counts as open, which can happen when the layout has become shorter than the row of
    // cards.
    const auto layout = face.getRackLayout (face.getSelectedStemIndex());
    return index >= 0 && index < (int) layout.size() && layout[(size_t) index].collapsed;
}

int Card::findWidgetAt (juce::Point<float> p) const
{
    // The test uses the control's full bounds, so the caption and the value text catch a press
    // too. Where bounds overlap, the control built first wins. The result indexes widgets and is
    // valid until the next rebuild.
    for (size_t i = 0; i < widgets.size(); ++i)
        if (widgets[i].bounds.contains (p))
            return (int) i;
    return -1;
}

MidiTarget Card::makeLearnTarget (int kind, int sub) const
{
    auto& face = owner.getFace();
    MidiTarget target;
    target.kind = kind;
    // Stem -1 ties the mapping to whichever stem is selected; otherwise it stays with the stem
    // that is selected now. Presses, highlights and pulsing repaints build their targets here, so
    // they agree on which mapping they mean.
    target.stem = face.isMidiRackFollowingSelection() ? -1 : face.getSelectedStemIndex();
    target.sub = sub;
    return target;
}

void Card::rackChangedAndRepaint()
{
    owner.notifyRackChanged();
    repaint();
}

juce::Rectangle<int> Card::getModuleMenuScreenAnchor (juce::Rectangle<float> area, int menuWidth) const
{
    const float w = (float) getWidth();
    // The same limits as in headerMenuX, but for a free rectangle: the menu is pushed left until
    // it fits the card, though not past x = 8.
    const float x = area.getX() < 8.0f ? 8.0f : std::min (std::max (w - (float) menuWidth - 6.0f, 8.0f), area.getX());
    int width = juce::roundToInt (std::min (16.0f, area.getWidth()));
    int height = juce::roundToInt (area.getHeight());
    // The anchor is at most 16 px wide and at least 2 px in both directions. The 2 by 2 rectangle
    // of a right-click passes through unchanged, while an area 0.4 px high rounds to 0 and becomes
    // 2.
    if (width < 3)
        width = 2;
    if (height < 3)
        height = 2;
    return localAreaToGlobal (juce::Rectangle<int> (juce::roundToInt (x), juce::roundToInt (area.getY()), width, height));
}

void Card::drawMiniHeaderIcon (juce::Graphics& g, juce::Rectangle<float> area, const char* text, bool hover)
{
    if (hover)
    {
        g.setColour (juce::Colour (0xff2b2c34));
        g.fillRoundedRectangle (area, 4.0f);
    }
    drawLabel (g, text, area, theme::makeFont (10.0f, true), hover ? theme::textPrimary : theme::textDim,
               juce::Justification::centred);
}

//==============================================================================
// Pointer
void Card::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.position;
    const HeaderGeometry h ((float) getWidth(), type == RackModuleType::GrainEngine);

    // paint compares with these numbers: 1 and 2 for the arrows, 4 power, 5 copy, 6 randomize and
    // 7 tempo sync, 0 for none. The rectangles do not overlap, so the order of the tests does not
    // matter.
    hoveredHeaderButton = 0;
    if (h.earlier.contains (p))                                              hoveredHeaderButton = 1;
    else if (h.later.contains (p))                                           hoveredHeaderButton = 2;
    else if (h.powerHover.contains (p))                                      hoveredHeaderButton = 4;
    else if (h.copy.contains (p))                                            hoveredHeaderButton = 5;
    else if (h.randomize.contains (p))                                       hoveredHeaderButton = 6;
    else if (type == RackModuleType::GrainEngine && h.tempoSync.contains (p)) hoveredHeaderButton = 7;

    hoveredWidget = -1;
    hoverBadge = false;
    auto& face = owner.getFace();
    if (! face.getSelectedTrack().isEmpty() && ! isCollapsed())
    {
        hoveredWidget = findWidgetAt (p);
        if (hoveredWidget >= 0)
        {
            const auto& w = widgets[(size_t) hoveredWidget];
            // The badge answers 2.5 px outside its drawn edge on each side, with the same slop as
            // in handleWidgetPress, so a lit badge is one that a press would hit. A control
            // without an LFO has no badge to light.
            hoverBadge = w.modId >= 0 && w.badgeArea.expanded (badgeSlop).contains (p);
        }
    }
    repaint();
}

void Card::mouseExit (const juce::MouseEvent&)
{
    hoveredHeaderButton = 0;
    hoveredWidget = -1;
    hoverBadge = false;
    repaint();
}

void Card::mouseDown (const juce::MouseEvent& e)
{
    // The second press of a double-click arrives with a click count of 2 and must leave
    // clickStartWidget alone: mouseDoubleClick needs the value from before the first press.
    if (e.getNumberOfClicks() < 2)
        clickStartWidget = -1; // a new click: what an earlier one started is over
    auto& face = owner.getFace();
    const auto track = face.getSelectedTrack();
    if (track.isEmpty())
        return;

    const bool mapMode = face.isMidiMapMode();
    const bool popup = isPopupPress (e);
    const int selected = face.getSelectedStemIndex();
    const auto p = e.position;
    const float w = (float) getWidth();
    const HeaderGeometry h (w, type == RackModuleType::GrainEngine);
    const auto title = getRackModuleTitle (type);

    // The MIDI-learn code receives this callback and may call it later, so it holds a safe pointer
    // instead of the panel itself.
    juce::Component::SafePointer<ControlCardsPanel> safePanel (&owner);
    const auto repaintPanel = [safePanel] { if (safePanel != nullptr) safePanel->repaint(); };

    // The header's buttons are tested before the plain header band further down. A press that no
    // button claims folds the card, so a test placed after that one would not be reached.
    if (type == RackModuleType::GrainEngine && h.tempoSync.contains (p))
    {
        if (mapMode)
            midiui::handleControlClick (e, this, h.tempoSync, face, makeLearnTarget ((int) MidiTargetKind::GrainTempoSync, 0),
                                        selected, "Grain Speed Tempo Sync", repaintPanel);
        else
        {
            // Flags are stored as floats: anything but 0 counts as on and is flipped to 0, and 0
            // becomes 1.
            face.setTrackParameter (track, trackrow::grainTempoSync, face.getTrackParameter (track, trackrow::grainTempoSync) != 0.0f ? 0.0f : 1.0f);
            rackChangedAndRepaint();
        }
        return;
    }

    if (h.randomize.contains (p))
    {
        // In map mode the press picks the button as a learn target. Otherwise a right, Ctrl or Alt
        // press opens the options, and a plain click rolls at once.
        if (mapMode)
            midiui::handleControlClick (e, this, h.randomize, face,
                                        makeLearnTarget ((int) MidiTargetKind::RandomizeModule, static_cast<int> (type)),
                                        selected, "Randomize " + title, repaintPanel);
        else if (popup || e.mods.isAltDown())
            openModuleRandomizeMenu (localAreaToGlobal (juce::Rectangle<int> (headerMenuX (w, h.randomize.getX(), randomizeMenuWidth),
                                                                              12, 16, 21)));
        else
        {
            face.randomizeModuleOnStem (selected, type, juce::jlimit (0, 4, face.getRandFlavor()));
            // paint shows the die white while this count is above 0. The repaint poll compares
            // just that yes or no, so the countdown causes one repaint when it ends and none on
            // the ticks between.
            flashCountdown = flashTicks;
            repaint();
            owner.getCanvas().rebuildAndLayout();
            owner.repaint();
            owner.notifyRackChanged();
        }
        return;
    }

    if (h.copy.contains (p))
    {
        // Copy has no learn target, so its menu opens in map mode as well.
        owner.openSingleModuleCopyMenu (type, localAreaToGlobal (juce::Rectangle<int> (headerMenuX (w, h.copy.getX(), copyMenuWidth),
                                                                                      12, 16, 21)));
        return;
    }

    // This stands before the arrows, so a right-click on them opens the copy menu too. The power
    // button is left out and keeps its own handling below; tempo sync and randomize have already
    // returned.
    if (popup && p.y < headerHeight && ! h.powerHit.contains (p))
    {
        owner.openSingleModuleCopyMenu (type, getModuleMenuScreenAnchor ({ p.x, p.y, 2.0f, 2.0f }, copyMenuWidth));
        return;
    }

    if (h.powerHit.contains (p))
    {
        if (mapMode)
            midiui::handleControlClick (e, this, h.power, face, makeLearnTarget ((int) MidiTargetKind::ModulePower, static_cast<int> (type)),
                                        selected, title + " Power", repaintPanel);
        else
        {
            // The row depends on the module type. The whole panel is repainted after the write,
            // not just this card.
            const int power = trackParameterEnableRow (type);
            face.setTrackParameter (track, power, face.getTrackParameter (track, power) != 0.0f ? 0.0f : 1.0f);
            owner.notifyRackChanged();
            owner.repaint();
            repaint();
        }
        return;
    }

    if (h.earlier.contains (p) || h.later.contains (p))
    {
        // The step is one place in the rack's order, not one column. Cards go to the shortest
        // column, so a card moved by one place can turn up in a different column.
        owner.getCanvas().moveModule (index, h.earlier.contains (p) ? -1 : 1);
        return;
    }

    if (p.y < headerHeight)
    {
        // The index is copied so that the edit does not capture the card. The range check inside
        // leaves the layout untouched when the entry no longer exists.
        const int entry = index;
        face.editRackLayout (selected, [entry] (std::vector<RackModuleEntry>& layout)
        {
            if (entry >= 0 && entry < (int) layout.size())
                layout[(size_t) entry].collapsed = ! layout[(size_t) entry].collapsed;
        });
        // Folding changes the height to or from 44, so the cards below have to move. The new size
        // reaches resized(), which rebuilds the controls; a folded card is too low to hold any.
        owner.getCanvas().updateLayoutForWidth (owner.getViewport().getMaximumVisibleWidth());
        repaint();
        return;
    }

    // The body
    if (isCollapsed())
        return;

    const int widgetIndex = findWidgetAt (p);
    // Map mode offers the press to learning first. A control without a learn target returns false
    // and is then worked as usual.
    if (mapMode && widgetIndex >= 0 && handleMapModeWidgetPress (e, widgetIndex))
        return;
    // Empty space on the body does nothing in map mode; even a right-click opens no copy menu
    // there.
    if (mapMode && widgetIndex < 0)
        return;

    if (widgetIndex >= 0)
        handleWidgetPress (e, track, widgetIndex);
    else if (popup)
        owner.openSingleModuleCopyMenu (type, getModuleMenuScreenAnchor ({ p.x, p.y, 2.0f, 2.0f }, copyMenuWidth));
}

bool Card::handleMapModeWidgetPress (const juce::MouseEvent& e, int widgetIndex)
{
    auto& face = owner.getFace();
    const auto& w = widgets[(size_t) widgetIndex];
    const int selected = face.getSelectedStemIndex();
    juce::Component::SafePointer<ControlCardsPanel> safePanel (&owner);
    const auto repaintPanel = [safePanel] { if (safePanel != nullptr) safePanel->repaint(); };

    if (w.kind == Kind::OctaveStepper)
    {
        const auto well = w.controlArea;
        // The well is split at its centre, as for a normal press, so a press on the number picks
        // the nearer half. The rectangle handed on is the drawn button of that half, with the same
        // numbers as in paintWidget.
        const bool down = e.position.x < well.getCentreX();
        const juce::Rectangle<float> half = down
            ? juce::Rectangle<float> (well.getX() + 2.5f, well.getY() + 2.5f, 21.0f, std::max (well.getHeight() - 5.0f, 0.0f))
            : juce::Rectangle<float> (well.getRight() - 23.5f, well.getY() + 2.5f, 21.0f, std::max (well.getHeight() - 5.0f, 0.0f));
        midiui::handleControlClick (e, this, half, face,
                                    makeLearnTarget ((int) (down ? MidiTargetKind::OctaveDown : MidiTargetKind::OctaveUp), 0),
                                    selected, down ? "Octave Down (-)" : "Octave Up (+)", repaintPanel);
        return true;
    }

    if (w.midiKind == 0)
        return false;   // the ADSR view tabs and DRY BLEND keep working in map mode

    // A knob or vertical fader hands on its control and value text as one area, since both belong
    // to the same target; the other kinds use the control alone.
    const auto area = (w.kind == Kind::Knob || w.kind == Kind::VerticalFader) ? knobOrFaderSpan (w).expanded (3.0f)
                                                                               : w.controlArea;
    midiui::handleControlClick (e, this, area, face, makeLearnTarget (w.midiKind, w.midiSub), selected,
                                getRackModuleTitle (type) + " " + w.label, repaintPanel);
    return true;
}

void Card::handleWidgetPress (const juce::MouseEvent& e, const TrackRef& track, int widgetIndex)
{
    auto& face = owner.getFace();
    const auto& w = widgets[(size_t) widgetIndex];
    const auto p = e.position;
    TrackReadout reading;
    // One readout serves the whole press. It holds the values from before any write below, which
    // the drag start and the ADSR view test rely on.
    face.readTrack (track, reading);

    switch (w.kind)
    {
        case Kind::Knob:
        case Kind::VerticalFader:
            // A right or Ctrl press anywhere on a control with an LFO, or a plain press on its
            // badge, goes to the LFO. It returns before draggingWidget is set, so it does not
            // start a drag. Without an LFO the press falls through and starts a normal drag.
            if (w.modId >= 0 && (isPopupPress (e) || w.badgeArea.expanded (badgeSlop).contains (p)))
            {
                if (e.mods.isAltDown())
                {
                    // switched off, the arcs vanish at once, not a block later
                    face.setTrackLfoEnabled (track, w.modId, ! reading.lfos[(size_t) w.modId].enabled);
                    rackChangedAndRepaint();
                }
                else
                {
                    owner.openLfoPopover (w.label, w.modId, *this, localAreaToGlobal (w.badgeArea.toNearestInt()));
                }
                return;
            }
            [[fallthrough]];

        case Kind::HorizontalFader:
        {
            if (! hasControlValue (w))
                return;
            draggingWidget = widgetIndex;
            dragStartY = p.y;
            // Taken before a fader jumps to the pointer. The first click also stores it as
            // clickStartValue, and that copy tells a later double-click what the control held
            // before both presses.
            dragStartValue = getControlValue (w, reading);
            if (e.getNumberOfClicks() < 2)
            {
                clickStartWidget = widgetIndex;
                clickStartValue = dragStartValue;
            }
            // The request goes out on the press itself, before the value has moved: stage 1 for
            // the attack knob and 2 for the decay knob. The release knob sends none.
            if (w.modId == toIndex (TrackModId::TrackAttack))
                face.requestDryEnvelopeRestart (track, 1);
            else if (w.modId == toIndex (TrackModId::TrackDecay))
                face.requestDryEnvelopeRestart (track, 2);

            // A press within 4 px of the track moves the fader to the pointer at once. A press on
            // the caption or value text only starts the drag, and the value stays until the
            // pointer moves.
            if (w.kind != Kind::Knob && w.controlArea.expanded (4.0f).contains (p))
            {
                if (w.kind == Kind::VerticalFader)
                    updateVerticalFaderFromY (p.y, track, w);
                else
                    updateHorizontalFaderFromX (p.x, track, w);
                // The jump has changed the value, so the drag start is read again. Without this a
                // Shift drag, which counts from dragStartValue, would spring back to where the
                // fader was before the press.
                face.readTrack (track, reading);
                dragStartValue = getControlValue (w, reading);
            }
            repaint();
            return;
        }

        case Kind::Toggle:
        {
            const auto write = getControlClickWrite (w, reading);
            // Decided before the write, against the old readout: a click on the tab that is
            // already lit writes the same value again but does not rebuild the card.
            const bool viewSwitched = write.row == trackrow::adsrTarget && reading.intField (write.row) != (int) write.value;
            face.setTrackParameter (track, write.row, write.value);
            // The ADSR views differ in controls and height: the card rebuilds them (after this
            // call, which still reads `w`) and the rack re-lays.
            if (viewSwitched)
                scheduleAdsrViewRebuild();
            rackChangedAndRepaint();
            return;
        }

        case Kind::OctaveStepper:
        {
            const int octave = reading.intField (trackrow::octave);
            // The range ends at -2 and 2. At octave 2 a press on the right half writes 2 again.
            const int next = p.x < w.controlArea.getCentreX() ? std::max (-2, octave - 1) : std::min (2, octave + 1);
            face.setTrackParameter (track, trackrow::octave, (float) next);
            rackChangedAndRepaint();
            return;
        }

        case Kind::KeySelector:
            openTargetKeyMenu (w);
            return;
    }
}

void Card::openTargetKeyMenu (const ControlWidget& w)
{
    auto& face = owner.getFace();
    const auto track = face.getSelectedTrack();
    TrackReadout reading;
    if (! face.readTrack (track, reading))
        return;

    const int target = reading.intField (trackrow::targetKey);
    // Menu ids are the key plus 2, because 0 means the menu was closed without a choice. Item 1
    // stands for no target key and items 2 to 13 for keys 0 to 11: key 3 is item 5, and 5 - 2
    // gives 3 back.
    juce::PopupMenu menu;
    menu.addItem (1, "Original Key: " + ScaleQuantizer::getNoteName (juce::jlimit (0, 11, reading.detectedKeyRoot)), true,
                  target < 0);
    menu.addSeparator();
    for (int k = 0; k < 12; ++k)
        menu.addItem (2 + k, "Target Key: " + ScaleQuantizer::getNoteName (k), true, target == k);

    juce::Component::SafePointer<RackModuleCard> safe (this);
    // The track is captured along with the card, so the choice goes to the track the menu was
    // opened for, even if another one has been selected meanwhile.
    owner.showRackMenu ("targetKey", menu, *this, localAreaToGlobal (w.controlArea.toNearestInt()), [safe, track] (int result)
    {
        if (safe == nullptr || result <= 0 || result > 13)
            return;
        safe->owner.getFace().setTrackParameter (track, trackrow::targetKey, (float) (result - 2));   // 1 gives -1: no transposition
        safe->rackChangedAndRepaint();
    });
}

void Card::writeControlValue (const TrackRef& track, const ControlWidget& w, float v)
{
    auto& face = owner.getFace();
    // The dry blend is a share that the face converts itself, so it does not go through the row
    // laws. For the other laws, row -1 means there is nothing to write.
    if (w.law == ControlLaw::DryBlend)
        face.setTrackDryBlend (track, v);
    else if (const auto write = getControlWrite (w, v); write.row >= 0)
        face.setTrackParameter (track, write.row, write.value);
}

void Card::updateVerticalFaderFromY (float y, const TrackRef& track, const ControlWidget& w)
{
    // The cap's centre travels between two points 8 px inside the track ends. For a track from y
    // 60 to 160 they are 68 and 152: y 110 gives 42 / 84 = 0.5, and y 60 gives more than 1, cut to
    // 1. The minimum of 1 keeps a track of 16 px or less from dividing by zero or a negative
    // length.
    const float top = w.controlArea.getY() + faderTrackEnd;
    const float bottom = w.controlArea.getBottom() - faderTrackEnd;
    writeControlValue (track, w, clamp01f ((bottom - y) / std::max (bottom - top, 1.0f)));
    if (w.modId == toIndex (TrackModId::TrackDryWet))
        owner.repaintAllCards();   // the ADSR card's DRY BLEND shows the same field
    owner.notifyRackChanged();
    repaint();
}

void Card::updateHorizontalFaderFromX (float x, const TrackRef& track, const ControlWidget& w)
{
    const float left = w.controlArea.getX() + faderTrackEnd;
    const float right = w.controlArea.getRight() - faderTrackEnd;
    // The same travel as for the vertical fader, but growing to the right: with the ends at 28 and
    // 112, x 49 gives 21 / 84 = 0.25.
    writeControlValue (track, w, clamp01f ((x - left) / std::max (right - left, 1.0f)));
    // The dry blend changes the field that the Pitch & Mix card's DRY/WET fader shows, so the
    // other cards repaint too, and this one with them.
    owner.repaintAllCards();
    owner.notifyRackChanged();
}

void Card::mouseDrag (const juce::MouseEvent& e)
{
    const auto track = owner.getFace().getSelectedTrack();
    // The index may be older than the list: a rebuild during the drag can leave fewer controls,
    // and then the drag has no effect.
    if (track.isEmpty() || draggingWidget < 0 || draggingWidget >= (int) widgets.size())
        return;

    const auto& w = widgets[(size_t) draggingWidget];
    if (! hasControlValue (w))
        return;
    const float dy = dragStartY - e.position.y;   // up is more

    switch (w.kind)
    {
        case Kind::Knob:
            // The distance counts from the press, not from the last move, so rounding does not add
            // up. From 0.5, 27 px up gives 27 / 135 = 0.2 and a value of 0.7; with Shift it is 27
            // / 400 and 0.5675.
            writeControlValue (track, w, clamp01f (dragStartValue + dy / (e.mods.isShiftDown() ? fineKnobDragPixels : knobDragPixels)));
            rackChangedAndRepaint();
            break;

        case Kind::VerticalFader:
            if (e.mods.isShiftDown())
            {
                // Without Shift the fader follows the pointer's position. With Shift it moves
                // relative to the start of the drag, 34 px for 0.1, wherever the pointer is on the
                // track.
                writeControlValue (track, w, clamp01f (dragStartValue + dy / fineFaderDragPixels));
                rackChangedAndRepaint();
            }
            else
            {
                updateVerticalFaderFromY (e.position.y, track, w);
            }
            break;

        case Kind::HorizontalFader:
            updateHorizontalFaderFromX (e.position.x, track, w);
            break;

        case Kind::Toggle:
        case Kind::OctaveStepper:
        case Kind::KeySelector:
            break;
    }
}

void Card::mouseUp (const juce::MouseEvent&)
{
    // clickStartWidget is kept, because the double-click arrives after the release and still needs
    // it.
    draggingWidget = -1;
    repaint();
}

void Card::mouseDoubleClick (const juce::MouseEvent& e)
{
    auto& face = owner.getFace();
    const auto track = face.getSelectedTrack();
    if (track.isEmpty() || isCollapsed())
        return;
    const bool mapMode = face.isMidiMapMode();

    const int widgetIndex = findWidgetAt (e.position);
    if (widgetIndex < 0)
        return;

    const auto& w = widgets[(size_t) widgetIndex];
    // This matches the presses: controls that handleMapModeWidgetPress passes on, such as DRY
    // BLEND, also keep their double-click in map mode.
    if (mapMode && (w.midiKind != 0 || w.kind == Kind::OctaveStepper))
        return; // the same: the control was picked for learning, its value stays

    switch (w.kind)
    {
        case Kind::Knob:
        case Kind::VerticalFader:
            writeControlValue (track, w, w.defaultValue);
            rackChangedAndRepaint();
            break;

        case Kind::HorizontalFader:
        {
            // Muted or not as it was before the clicks: their presses jumped the fader.
            const float dryShare = clickStartWidget == widgetIndex ? clickStartValue
                                                                   : 1.0f - face.getTrackParameter (track, trackrow::trackDryWet);
            // Toggles between silence and a medium level: a share of 0.3 before the clicks becomes
            // 0, and 0 becomes 0.45. If the clicks did not start on this fader, the share comes
            // from the current dry/wet field.
            writeControlValue (track, w, dryShare < dryBlendMutedBelow ? dryBlendUnmuted : 0.0f);
            owner.repaintAllCards();
            owner.notifyRackChanged();
            break;
        }

        case Kind::OctaveStepper:
            // Both presses have already stepped the octave; this write replaces their result with
            // 0.
            face.setTrackParameter (track, trackrow::octave, 0.0f);
            rackChangedAndRepaint();
            break;

        // The presses have done their work here, so the double-click adds nothing.
        case Kind::Toggle:
        case Kind::KeySelector:
            break;
    }
}

//==============================================================================
// Menus
void Card::openModuleRandomizeMenu (juce::Rectangle<int> screenArea)
{
    // The track, not its place in the list: the list may change while the menu is open.
    const auto track = owner.getFace().getSelectedTrack();
    // Copied because the menu's result needs the module type even when the card is gone by then.
    // The card itself is passed on through its safe pointer and is null in that case.
    const auto moduleType = type;
    juce::Component::SafePointer<ControlCardsPanel> safePanel (&owner);
    juce::Component::SafePointer<RackModuleCard> safeCard (this);
    owner.showRackMenu ("randMod_" + juce::String (static_cast<int> (type)), owner.buildModuleRandomizeMenu (type), *this,
                        screenArea, [safePanel, safeCard, moduleType, track] (int result)
    {
        if (safePanel != nullptr && result > 0)
            safePanel->applyModuleRandomizeMenuResult (result, moduleType, track, safeCard.getComponent());
    });
}

//==============================================================================
// Painting
void Card::paint (juce::Graphics& g)
{
    auto& face = owner.getFace();
    TrackReadout track;
    if (! face.readTrack (face.getSelectedTrack(), track))
        return;

    const float w = (float) getWidth();
    // The card's body starts 3 px inside the component on each side. The limits at 0 keep a
    // component narrower or lower than 6 px from giving a negative size.
    const auto c = juce::Rectangle<float> (3.0f, 3.0f, std::max (0.0f, w - 6.0f), std::max (0.0f, (float) getHeight() - 6.0f));
    const bool enabled = track.isModuleEnabled (type);
    const bool bypassed = face.isRawBypassed();
    // The body and the header look switched on only when the module is enabled and the raw bypass
    // is off, although the two states are stored apart.
    const bool on = enabled && ! bypassed;
    const bool collapsed = isCollapsed();
    const HeaderGeometry h (w, type == RackModuleType::GrainEngine);
    const int selected = face.getSelectedStemIndex();

    body.draw (g, { getWidth(), getHeight() }, c, 14.0f, on);

    // A repaint for a moving control below the header leaves the header's paths unbuilt. All the
    // header draws stays above y 39 (the power button's highlight and its brackets reach lowest),
    // so a pulsing knob's highlight, which begins just below the header, leaves it alone too.
    if (g.clipRegionIntersects ({ 0, 0, getWidth(), (int) headerHeight }))
    {
        // Collapse indicator: a right-pointing triangle when folded, down-pointing when open.
        juce::Path arrow;
        if (collapsed)
            arrow.addTriangle (17.0f, 19.0f, 17.0f, 26.0f, 22.5f, 22.5f);
        else
            arrow.addTriangle (16.0f, 20.3f, 23.0f, 20.3f, 19.5f, 25.5f);
        g.setColour (on ? theme::textMuted : theme::textDim);
        g.fillPath (arrow);

        drawLabel (g, getRackModuleTitle (type), { 28.0f, 12.0f, 174.0f, 22.0f }, theme::makeFont (10.2f, false, 0.16f),
                   on ? theme::textRow : theme::textDim, juce::Justification::centredLeft);

        if (collapsed)
        {
            g.setColour (on ? theme::textMuted : theme::textDim);
            g.setFont (getCollapsedSummaryFont());
            g.drawText (fitCollapsedSummary (track, type, c.getWidth()), getCollapsedSummaryArea (c.getWidth()),
                        juce::Justification::centred, true);
        }

        // With true, the pointer counts as over the card while it is over a child such as the
        // effect pods, so the arrows do not vanish there.
        if (isMouseOver (true))
        {
            drawMiniHeaderIcon (g, h.earlier, "^", hoveredHeaderButton == 1);
            drawMiniHeaderIcon (g, h.later, "v", hoveredHeaderButton == 2);
        }

        if (type == RackModuleType::GrainEngine)
        {
            const bool synced = track.flag (trackrow::grainTempoSync);
            theme::drawHardwareButton (g, h.tempoSync, synced, hoveredHeaderButton == 7, theme::textPrimary, 5.0f);
            theme::drawNoteSyncIcon (g, { w - 115.75f, 15.75f, 12.5f, 12.5f },
                                     synced ? theme::accentAmber : (hoveredHeaderButton == 7 ? theme::textPrimary : theme::textMuted));
        }

        // Randomize: a die, white while the roll flashes; a dot marks a module Randomize All skips.
        {
            const bool flashing = flashCountdown > 0;
            // Bit n of the mask stands for module type n, so type 2 is tested with 4.
            // readDrawnCard does the same test, to notice a change.
            const bool locked = (face.getRandLockedMods() & (1 << static_cast<int> (type))) != 0;
            theme::drawHardwareButton (g, h.randomize, flashing, hoveredHeaderButton == 6, theme::textPrimary, 5.0f);
            const auto die = flashing ? juce::Colours::white
                                      : (hoveredHeaderButton == 6 ? theme::textPrimary
                                                                  : (locked ? theme::textDim.withAlpha (0.42f) : theme::textMuted));
            const float x0 = w - 87.0f;
            g.setColour (die);
            g.drawRoundedRectangle ({ x0, 16.5f, 11.0f, 11.0f }, 2.4f, 1.2f);
            // The pips' x counts from the die's left edge and y from the top of the card. 0.935 is
            // the radius, taken off the centre to get the corner of the circle's box.
            const float pips[5][2] { { 2.97f, 19.47f }, { 8.03f, 19.47f }, { 5.5f, 22.0f }, { 2.97f, 24.53f }, { 8.03f, 24.53f } };
            for (const auto& pip : pips)
                g.fillEllipse (x0 + pip[0] - 0.935f, pip[1] - 0.935f, 1.87f, 1.87f);
            if (! flashing && locked)
            {
                g.setColour (theme::accentAmber.withAlpha (0.88f));
                g.fillEllipse (w - 75.5f, 13.7f, 3.6f, 3.6f);
            }
        }

        {
            const bool canPaste = face.canPasteModule (type);
            theme::drawHardwareButton (g, h.copy, canPaste, hoveredHeaderButton == 5, theme::textPrimary, 5.0f);
            theme::drawCopyIcon (g, { w - 60.0f, 15.5f, 13.0f, 13.0f },
                                 hoveredHeaderButton == 5 ? theme::textPrimary : (canPaste ? theme::textRow : theme::textMuted), canPaste);
        }

        theme::drawPowerButton (g, h.power, on, hoveredHeaderButton == 4);

        if (face.isMidiMapMode())
            for (const auto& spot : headerLearnSpots (w, type))
                midiui::drawControlHighlight (g, spot.area, face, makeLearnTarget (spot.kind, spot.sub), selected,
                                              spot.cornerSize, spot.compact);
    }

    if (collapsed)
        return;

    g.setColour (theme::hairline);
    g.drawLine (15.0f, headerHeight, c.getRight() - 12.0f, headerHeight, 1.0f);

    // Bypass outweighs the module's own state: a module that is both bypassed and disabled is
    // drawn at 0.42, not 0.68.
    const float alpha = bypassed ? 0.42f : (enabled ? 1.0f : 0.68f);
    // The band is widened by 4 px here and in repaintWhatMoved alike, so a repaint asked for there
    // passes this test.
    if (type == RackModuleType::AnalogFilter
        && g.clipRegionIntersects (filterCurveArea (w).expanded (4.0f).getSmallestIntegerContainer()))
        paintFilterOledCurve (g, filterCurveArea (w), track, alpha);   // the band above its controls

    // A repaint for one moving control leaves the others alone: all they draw lies in their area.
    for (size_t i = 0; i < widgets.size(); ++i)
        if (g.clipRegionIntersects (getPaintedArea (widgets[i]).getSmallestIntegerContainer()))
            paintWidget (g, widgets[i], (int) i, track, alpha);
}

juce::Rectangle<float> Card::getPaintedArea (const ControlWidget& w)
{
    // This area is a promise used twice: paint skips a control whose area misses the clip, and
    // repaintWhatMoved invalidates exactly this area. Anything drawn outside it would leave stale
    // pixels behind, so a larger glow or shadow has to be added here as well.
    auto area = w.bounds;
    for (const auto& part : { w.controlArea, w.valueArea, w.badgeArea, w.labelArea })
        if (! part.isEmpty())
            area = area.isEmpty() ? part : area.getUnion (part);
    // A knob's baked body and its shadow reach past the knob by about a sixth of its size; the
    // learn highlight and its glow by a few pixels.
    const float reach = 0.2f * std::min (w.controlArea.getWidth(), w.controlArea.getHeight());
    // A knob of 46 px reaches 0.2 * 46 + 8 = 17.2 px past its parts on each side. A long fader
    // counts with its shorter side, so its length does not inflate the margin.
    return area.expanded (std::max (0.0f, reach) + 8.0f);
}

bool Card::DrawnControl::operator== (const DrawnControl& o) const noexcept
{
    // Exact comparison of floats is right here: unchanged input passes through the same arithmetic
    // and gives the same bits. The text also catches changes the numbers do not show, such as a
    // new tempo behind a synced rate.
    return value == o.value && low == o.low && high == o.high && current == o.current && lfoShape == o.lfoShape
        && on == o.on && text == o.text;
}

bool Card::DrawnCard::sameOutsideFilterCurve (const DrawnCard& o) const noexcept
{
    // A difference in one of these fields repaints the whole card. The track is among them, so
    // choosing another track repaints even when its values happen to be equal.
    return track == o.track && enabled == o.enabled && bypassed == o.bypassed && collapsed == o.collapsed
        && flashing == o.flashing && locked == o.locked && canPaste == o.canPaste && synced == o.synced
        && learning == o.learning && octave == o.octave && targetKey == o.targetKey && detectedKey == o.detectedKey
        && fxSlots == o.fxSlots && summary == o.summary;
}

bool Card::DrawnCard::sameFilterCurve (const DrawnCard& o) const noexcept
{
    // Kept apart from the other fields because a running cutoff or resonance LFO changes the
    // offsets continually. The poll can then repaint the curve's band instead of the whole card.
    return filterMode == o.filterMode && filterCutoff == o.filterCutoff && filterResonance == o.filterResonance
        && filterCutoffOffset == o.filterCutoffOffset && filterResonanceOffset == o.filterResonanceOffset;
}

Card::DrawnCard Card::readDrawnCard (const TrackRef& ref, const TrackReadout& track) const
{
    auto& face = owner.getFace();
    // Collects the card-wide state that paint uses. Something new that paint shows has to be added
    // here and to the comparison above, or its change stays invisible until another repaint
    // happens to cover it.
    DrawnCard d;
    d.track = ref;
    d.enabled = track.isModuleEnabled (type);
    d.bypassed = face.isRawBypassed();
    d.collapsed = isCollapsed();
    d.flashing = flashCountdown > 0;
    d.locked = (face.getRandLockedMods() & (1 << static_cast<int> (type))) != 0;
    d.canPaste = face.canPasteModule (type);
    // Other cards have no tempo sync button, so for them this stays false and a change of the
    // track's sync does not repaint them.
    d.synced = type == RackModuleType::GrainEngine && track.flag (trackrow::grainTempoSync);
    d.learning = face.isMidiMapMode();
    d.octave = track.intField (trackrow::octave);
    d.targetKey = track.intField (trackrow::targetKey);
    d.detectedKey = track.detectedKeyRoot;
    d.fxSlots = track.numFxSlots;
    // An open card does not show the summary. Leaving the text empty there keeps parameter changes
    // from repainting the whole card.
    if (d.collapsed)
        d.summary = getCollapsedSummary (track, type);
    if (type == RackModuleType::AnalogFilter)
    {
        d.filterMode = track.intField (trackrow::filterMode);
        d.filterCutoff = track.field (trackrow::filterCutoff);
        d.filterResonance = track.field (trackrow::filterResonance);
        d.filterCutoffOffset = track.lfos[(size_t) toIndex (TrackModId::FilterCutoff)].lastOffset;
        d.filterResonanceOffset = track.lfos[(size_t) toIndex (TrackModId::FilterResonance)].lastOffset;
    }
    return d;
}

Card::DrawnControl Card::readDrawnControl (const ControlWidget& w, const TrackReadout& track, float bpm) const
{
    // Uses the same reading and the same value text as paintWidget, so two equal results mean that
    // the control would look the same. The shape counts only while the LFO runs.
    const auto reading = readControl (w, track);
    DrawnControl d;
    d.value = reading.value;
    d.low = reading.low;
    d.high = reading.high;
    d.current = reading.current;
    if (reading.lfo != nullptr && reading.lfo->enabled)
        d.lfoShape = reading.lfo->shape;
    d.on = isControlOn (w, track);
    d.text = formatControlValue (w, track, bpm);
    return d;
}

void Card::repaintWhatMoved()
{
    auto& face = owner.getFace();
    const auto ref = face.getSelectedTrack();
    // Without a track there is nothing to compare. The noted state is left as it was.
    if (! face.readTrack (ref, reading))
        return;

    // The new state is gathered completely before anything is compared, and drawn and noted states
    // are swapped at the end, so one poll works on a single reading of the track.
    const auto card = readDrawnCard (ref, reading);
    const auto count = widgets.size();
    const float bpm = face.getEffectiveBpm();
    std::vector<DrawnControl> controls;
    controls.reserve (count);
    for (size_t i = 0; i < count; ++i)
        controls.push_back (readDrawnControl (widgets[i], reading, bpm));

    // Three cases need the full card: nothing noted since the last rebuild, a change in the
    // card-wide state, or a different number of controls, where the two lists could not be
    // compared index by index.
    const bool whole = ! drawnKnown || ! card.sameOutsideFilterCurve (drawnCard) || controls.size() != drawnControls.size();
    if (whole)
    {
        repaint();
    }
    else if (! card.collapsed)
    {
        // One rectangle around all that moved: JUCE's renderer clips every fill and image to
        // each rectangle of a repaint, so many small ones cost more than their union.
        juce::Rectangle<float> moved;
        const auto add = [&moved] (juce::Rectangle<float> area) { moved = moved.isEmpty() ? area : moved.getUnion (area); };
        if (! card.sameFilterCurve (drawnCard))
            add (filterCurveArea ((float) getWidth()).expanded (4.0f));
        // Both lists follow the build order, so equal indices mean the same control.
        // rebuildWidgets clears drawnKnown, which keeps controls of two different builds from
        // being compared.
        for (size_t i = 0; i < count; ++i)
            if (! (controls[i] == drawnControls[i]))
                add (getPaintedArea (widgets[i]));
        if (! moved.isEmpty())
            repaint (moved.getSmallestIntegerContainer());
    }

    // After a full repaint the highlights are covered already, so this is needed only when the
    // card as a whole stayed the same.
    if (! whole && card.learning && midiui::isAnyTargetPulsing (face))
        repaintPulsingLearnSpots (card.collapsed);

    // The pods keep their own record of what they drew. They get this readout and are told whether
    // the card around them repaints in full.
    if (pods != nullptr)
        pods->repaintWhatMoved (reading, whole);

    // Noted even when nothing was repainted, so the next poll measures from this state.
    drawnCard = card;
    drawnControls = std::move (controls);
    drawnKnown = true;
}

void Card::repaintPulsingLearnSpots (bool collapsed)
{
    // An armed target's highlight pulses with the clock: its pixels alone, on every tick.
    auto& face = owner.getFace();
    // The header's targets can be armed on a folded card too, so they come before the collapsed
    // check; the controls' spots apply to an open card only.
    for (const auto& spot : headerLearnSpots ((float) getWidth(), type))
        midiui::repaintIfPulsing (*this, face, makeLearnTarget (spot.kind, spot.sub), spot.area);
    if (collapsed)
        return;
    for (const auto& w : widgets)
        for (const auto& spot : controlLearnSpots (w))
            midiui::repaintIfPulsing (*this, face, makeLearnTarget (spot.kind, spot.sub), spot.area);
}

void Card::paintWidget (juce::Graphics& g, const ControlWidget& w, int widgetIndex, const TrackReadout& track, float opacity) const
{
    auto& face = owner.getFace();
    // The Pitch & Mix faders (VOLUME, DRY/WET) never dim.
    const float a = (w.kind == Kind::VerticalFader && type == RackModuleType::PitchMix) ? 1.0f : opacity;
    // The control being dragged stays lit after the pointer has left it.
    const bool hot = hoveredWidget == widgetIndex || draggingWidget == widgetIndex;
    const bool dragging = draggingWidget == widgetIndex;
    // withAlpha replaces a colour's alpha, so the colour's own is multiplied in first: 0.8 on a
    // disabled module becomes 0.8 * 0.68 = 0.544.
    const auto alpha = [a] (juce::Colour c) { return c.withAlpha (c.getFloatAlpha() * a); };

    const auto reading = readControl (w, track);
    const float v = reading.value, low = reading.low, high = reading.high, current = reading.current;
    const TrackLfoReadout* lfo = reading.lfo;
    // A lambda, so the text is formatted only for the kinds that draw a value.
    const auto valueText = [&] { return formatControlValue (w, track, face.getEffectiveBpm()); };
    const auto valueColour = dragging ? juce::Colours::white : (hot ? theme::textPrimary : theme::textRow);
    const bool badgeHovered = hoveredWidget == widgetIndex && hoverBadge;

    switch (w.kind)
    {
        case Kind::Knob:
            theme::drawRotaryKnob (g, w.controlArea, v, hot, dragging, a, low, high, current);
            drawLabel (g, w.label, w.labelArea, theme::makeFont (8.3f, false, 0.14f), alpha (hot ? theme::textPrimary : theme::textMuted),
                       juce::Justification::centred);
            drawLabel (g, valueText(), w.valueArea, knobValueFont (dragging), alpha (valueColour),
                       juce::Justification::centredRight);
            // Tests for an LFO, not for a running one, so the badge of a switched-off LFO stays
            // visible and can be clicked.
            if (lfo != nullptr)
                drawLfoWaveBadge (g, w.badgeArea, lfo, hot, badgeHovered, a);
            break;

        case Kind::VerticalFader:
            drawLabel (g, w.label, w.labelArea, theme::makeFont (8.3f, false, 0.12f), alpha (hot ? theme::textPrimary : theme::textMuted),
                       juce::Justification::centred);
            theme::drawVerticalHardwareFader (g, w.controlArea, v, hot, dragging, a, low, high, current);
            drawLabel (g, valueText(), w.valueArea, theme::makeFont (9.5f, dragging), alpha (valueColour), juce::Justification::centred);
            if (lfo != nullptr)
                drawLfoWaveBadge (g, w.badgeArea, lfo, hot, badgeHovered, a);
            break;

        case Kind::HorizontalFader:
        {
            // A narrower test than the double-click's 0.02: a share of 0.01 is not painted as
            // muted, yet a double-click treats it as muted and raises it to 0.45.
            const bool muted = v <= 0.005f;
            g.setColour (alpha (muted ? theme::accentAmber : theme::textPrimary));
            g.fillEllipse (w.labelArea.getX() + 1.0f, w.labelArea.getCentreY() - 2.2f, 4.4f, 4.4f);
            const auto la = w.labelArea.toType<int>();
            // The caption starts 9 px in to leave room for the dot, which ends 5.4 px from the
            // left edge.
            drawLabel (g, w.label, juce::Rectangle<int> (la.getX() + 9, la.getY(), la.getWidth() - 9, la.getHeight()).toFloat(),
                       theme::makeFont (8.2f, false, 0.11f), alpha (hot ? theme::textPrimary : theme::textMuted),
                       juce::Justification::centredLeft);
            theme::drawHardwareFader (g, w.controlArea, v, hot, dragging, a);
            drawLabel (g, valueText(), w.valueArea, theme::makeFont (8.9f, dragging || muted),
                       alpha (muted ? theme::accentAmber : (dragging ? juce::Colours::white : theme::textPrimary)),
                       juce::Justification::centredRight);
            break;
        }

        case Kind::Toggle:
        {
            const bool on = isControlOn (w, track);
            // For a switch the text names the current state, so it changes with a click; a tab
            // keeps its caption and just lights up.
            const auto text = formatControlValue (w, track, face.getEffectiveBpm());
            theme::drawHardwareButton (g, w.controlArea, on, hot, theme::textPrimary, 6.0f);
            drawLabel (g, text, w.controlArea, theme::makeFont (8.8f, on, 0.1f),
                       alpha (on ? theme::textPrimary : (hot ? theme::textRow : theme::textMuted)), juce::Justification::centred);
            break;
        }

        case Kind::OctaveStepper:
        {
            drawLabel (g, "OCTAVE", w.labelArea, theme::makeFont (8.3f, false, 0.12f), alpha (theme::textMuted),
                       juce::Justification::centred);
            const auto well = w.controlArea;
            theme::drawRecessedWell (g, well, 7.0f, false, theme::textPrimary);
            const float bh = std::max (well.getHeight() - 5.0f, 0.0f);
            // The buttons have the same rectangles as the halves in handleMapModeWidgetPress; a
            // change to one needs the other. Both light up together, since hover is kept for the
            // control and not for its halves.
            const juce::Rectangle<float> minus (well.getX() + 2.5f, well.getY() + 2.5f, 21.0f, bh);
            const juce::Rectangle<float> plus (well.getRight() - 23.5f, well.getY() + 2.5f, 21.0f, bh);
            theme::drawHardwareButton (g, minus, false, hot, theme::textPrimary, 5.0f);
            theme::drawHardwareButton (g, plus, false, hot, theme::textPrimary, 5.0f);
            drawLabel (g, "-", minus, theme::makeFont (12.5f), alpha (theme::textRow), juce::Justification::centred);
            drawLabel (g, "+", plus, theme::makeFont (12.5f), alpha (theme::textRow), juce::Justification::centred);
            const int n = track.intField (trackrow::octave);
            // The number takes the space between the buttons, 26 px in from each end. A plus sign
            // is added for positive values; negative ones bring their own sign.
            drawLabel (g, (n > 0 ? "+" : "") + juce::String (n),
                       { well.getX() + 26.0f, well.getY(), std::max (well.getWidth() - 52.0f, 0.0f), std::max (well.getHeight(), 0.0f) },
                       theme::makeFont (13.0f, n != 0), alpha (theme::textPrimary), juce::Justification::centred);
            break;
        }

        case Kind::KeySelector:
        {
            theme::drawRecessedWell (g, w.controlArea, 8.5f, hot, theme::textPrimary);
            const auto b = w.controlArea.toType<int>().toFloat();
            const int target = track.intField (trackrow::targetKey);
            const auto small = theme::makeFont (8.2f, false, 0.12f);
            drawLabel (g, "KEY", { b.getX() + 10.0f, b.getY() + 6.0f, 44.0f, 12.0f }, small, alpha (theme::textDim),
                       juce::Justification::centredLeft);
            drawLabel (g, target < 0 ? "ORIG" : "LOCK", { b.getRight() - 42.0f, b.getY() + 6.0f, 33.0f, 12.0f }, small,
                       alpha (target < 0 ? theme::textDim : theme::textMuted), juce::Justification::centredRight);
            // With no target key the selector shows the detected root, limited to 0..11 so that it
            // names a note: target -1 with detected root 9 shows note 9 under ORIG. A chosen key
            // is shown as it is, under LOCK.
            const int shown = target < 0 ? juce::jlimit (0, 11, track.detectedKeyRoot) : target;
            drawLabel (g, ScaleQuantizer::getNoteName (shown), { b.getX() + 10.0f, b.getY() + 20.0f, b.getWidth() - 26.0f, 38.0f },
                       theme::makeFont (21.0f, false, 0.04f), alpha (theme::textPrimary), juce::Justification::centredLeft);
            drawLabel (g, juce::String::fromUTF8 ("\xe2\x96\xbe"), { b.getRight() - 20.0f, b.getY() + 24.0f, 14.0f, 32.0f },
                       theme::makeFont (9.8f), alpha (theme::textMuted), juce::Justification::centred);
            break;
        }
    }

    // Drawn last, so that the highlight lies on top of the control.
    if (face.isMidiMapMode())
        for (const auto& spot : controlLearnSpots (w))
            midiui::drawControlHighlight (g, spot.area, face, makeLearnTarget (spot.kind, spot.sub), face.getSelectedStemIndex(),
                                          spot.cornerSize, spot.compact);
}

} // namespace velun
