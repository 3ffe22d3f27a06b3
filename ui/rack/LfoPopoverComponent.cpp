/*
 * Turns presses, drags and double-clicks on one LFO's panel into calls on the session face, then
 * redraws from the settings it reads back. The component keeps no copy of those settings, just
 * hover and gesture state; getLfo supplies a fresh readout for each press, tick and paint.
 * mouseDown picks the target and records where a knob drag starts, mouseDrag computes values from
 * that start, and mouseUp ends the drag. Each edit goes through edited(), which tells the owner
 * before repainting. The timer closes the box when asked to and keeps a running LFO's picture
 * current.
 */
#include "ui/rack/LfoPopoverComponent.h"

#include "engine/DspHelpers.h"
#include "engine/TrackModId.h"
#include "ui/RotaryKnob.h"
#include "ui/ThemeDrawingHelpers.h"
#include "ui/ThemePalette.h"
#include "ui/ThemePrimitives.h"
#include "ui/VelunLookAndFeel.h"
#include "ui/rack/LfoWaveBadge.h"
#include "ui/rack/RackValueText.h"

#include <algorithm>
#include <cmath>

namespace velun
{

namespace
{
// The same index 0..3 picks the label, the glyph and the value passed to setTrackLfoShape, so the
// order here must follow the enum.
const char* const shapeLabels[] = { "SINE", "DRIFT", "TRI", "RISE" };   // in LfoShape order

// Moving 25 px changes a value by 25 / 125 = 0.2, or by about 0.07 with Shift.
constexpr float dragRangePx = 125.0f;       // a drag this long sweeps the whole range
constexpr float fineDragRangePx = 360.0f;   // the same with Shift held
constexpr int timerHz = 30;

// Free rates: the engine's exponential law, 0.022222 Hz (45 s) at 0 up to 2.5 Hz at 1.
constexpr double freeRateBaseHz = 0.022222;
constexpr double freeRateSpan = 112.50113;

/** One decimal, halves away from zero (juce::String (x, 1) would round ties to even). */
juce::String oneDecimal (double x)
{
    return juce::String (std::round (x * 10.0) / 10.0, 1);
}

// Press and hover areas, popover-local, for a popover w wide. Press areas are larger than what
// is drawn so a near miss still lands.
juce::Rectangle<float> syncPressArea (float w)  { return { w - 96.0f, 7.0f, 56.0f, 24.0f }; }
// SYNC and power are placed from the right edge, so their areas need the width. Hover areas are 2
// px smaller on each side than press areas.
juce::Rectangle<float> syncHoverArea (float w)  { return { w - 94.0f, 9.0f, 52.0f, 20.0f }; }
juce::Rectangle<float> powerPressArea (float w) { return { w - 42.0f, 1.0f, 36.0f, 36.0f }; }
juce::Rectangle<float> powerHoverArea (float w) { return { w - 40.0f, 3.0f, 32.0f, 32.0f }; }
// The knob areas reach 20 px above and below the dial and 8 px to each side, so a press on the
// caption also grabs the knob.
const juce::Rectangle<float> speedPressArea { 28.0f, 70.0f, 84.0f, 108.0f };
const juce::Rectangle<float> speedHoverArea { 30.0f, 72.0f, 80.0f, 104.0f };
const juce::Rectangle<float> depthPressArea { 144.0f, 70.0f, 84.0f, 108.0f };
const juce::Rectangle<float> depthHoverArea { 146.0f, 72.0f, 80.0f, 104.0f };
const juce::Rectangle<float> speedKnobArea { 36.0f, 90.0f, 68.0f, 68.0f };
const juce::Rectangle<float> depthKnobArea { 152.0f, 90.0f, 68.0f, 68.0f };
constexpr float shapeTop = 43.0f, shapeHeight = 38.0f;

// Returns the numbering that hoverKnob and dragKnob use: 1 SPEED, 2 DEPTH, 0 neither.
int knobAt (juce::Point<float> p, juce::Rectangle<float> speed, juce::Rectangle<float> depth) noexcept
{
    return speed.contains (p) ? 1 : depth.contains (p) ? 2 : 0;
}

/** Sets a flag with the load-then-exchange the audio thread's readers expect. */
} // namespace

juce::String formatLfoRate (float rate, bool sync)
{
    if (sync)
        return getLfoSyncDivisions()[(size_t) syncDivisionIndex (rate)].label;

    // A rate of 0.5 gives 0.022222 * 112.5^0.5 = 0.236 Hz, a period of 4.24 s, shown as "4.2s".
    // The text changes from seconds to Hz at a rate of about 0.81, where the period drops below
    // one second.
    const double hz = freeRateBaseHz * std::pow (freeRateSpan, (double) clamp01 (rate));
    const double period = 1.0 / std::max (hz, 0.001);
    return period >= 1.0 ? oneDecimal (period) + "s" : oneDecimal (hz) + "Hz";
}

//==============================================================================
LfoPopoverComponent::LfoPopoverComponent (juce::String t, SessionFace& f, TrackRef r, int id,
                                          std::function<void()> change, std::function<bool()> stayOpen)
    : title (std::move (t)),
      face (f),
      track (std::move (r)),
      modId (id),
      onChange (std::move (change)),
      shouldStayOpen (std::move (stayOpen))
{
    // Checked in debug builds alone; launchLfoPopover does the run-time range check before it
    // constructs a popover.
    jassert (modId >= 0 && modId < numTrackModIds);
    setSize (popoverWidth, popoverHeight);
    setRepaintsOnMouseActivity (true);
    startTimerHz (timerHz);
}

LfoPopoverComponent::~LfoPopoverComponent()
{
    // Ends the ticks before the members that timerCallback reads are destroyed.
    stopTimer();
}

float LfoPopoverComponent::shapeButtonWidth() const noexcept
{
    // The 42 px are two outer margins of 12 and three gaps of 6. At the width of 256 each button
    // is (256 - 42) / 4 = 53.5 px wide.
    return ((float) getWidth() - 42.0f) / 4.0f;
}

// Uses the same button positions as paint: 12 px in, then one button width plus 6 px per step. A
// change to one must be made in the other, or clicks miss the drawn buttons. The gaps between
// buttons return -1.
int LfoPopoverComponent::shapeAt (juce::Point<float> p) const noexcept
{
    if (p.y < shapeTop || p.y >= shapeTop + shapeHeight)
        return -1;
    const float e = shapeButtonWidth();
    for (int j = 0; j < 4; ++j)
        if (juce::Rectangle<float> (12.0f + (float) j * (e + 6.0f), shapeTop, e, shapeHeight).contains (p))
            return j;
    return -1;
}

void LfoPopoverComponent::edited()
{
    if (onChange)
        onChange();
    repaint();
}

//==============================================================================
void LfoPopoverComponent::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.position;
    const float w = (float) getWidth();
    const bool power = powerHoverArea (w).contains (p);
    const bool sync = syncHoverArea (w).contains (p);
    const int shape = shapeAt (p);
    const int knob = knobAt (p, speedHoverArea, depthHoverArea);

    // Mouse moves arrive far more often than the highlighted part changes, so a move within the
    // same part costs no repaint.
    if (power == hoverPower && sync == hoverSync && shape == hoverShape && knob == hoverKnob)
        return;
    hoverPower = power;
    hoverSync = sync;
    hoverShape = shape;
    hoverKnob = knob;
    repaint();
}

void LfoPopoverComponent::mouseExit (const juce::MouseEvent&)
{
    // Clears the highlights, or the last part under the pointer would stay lit. A drag in progress
    // is left alone; mouseUp ends it.
    hoverPower = hoverSync = false;
    hoverShape = -1;
    hoverKnob = 0;
    repaint();
}

void LfoPopoverComponent::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.position;
    const float w = (float) getWidth();
    // The remembered state belongs to one click sequence. A first press clears it, while the
    // second press of a double-click keeps what the first one stored.
    if (e.getNumberOfClicks() < 2)
        enabledBeforeKnobClick.reset();
    // Read before any write, so the toggles below invert the state from before this press.
    const auto lfo = getLfo();

    // The order of these tests settles overlaps. SYNC and power share a strip 2 px wide, which
    // goes to SYNC, and the knob areas start at y 70 while the shape row ends at 81, so a shape
    // button wins there.
    if (syncPressArea (w).contains (p))
    {
        // Choosing a sync mode, a shape or a knob also switches the LFO on, so the edit takes
        // effect; the power button is the one control that can switch it off on a press.
        face.setTrackLfoSync (track, modId, ! lfo.sync);
        face.setTrackLfoEnabled (track, modId, true);
    }
    else if (powerPressArea (w).contains (p))
    {
        // switched off, the control's modulation marker goes at once, not a block later
        face.setTrackLfoEnabled (track, modId, ! lfo.enabled);
    }
    else if (const int shape = shapeAt (p); shape >= 0)
    {
        face.setTrackLfoShape (track, modId, shape);
        face.setTrackLfoEnabled (track, modId, true);
    }
    else if (const int knob = knobAt (p, speedPressArea, depthPressArea); knob != 0)
    {
        dragKnob = knob;
        dragStartY = p.y;
        dragStartValue = knob == 1 ? lfo.rate : lfo.depth;
        // Stored on the first press only. By the second press the LFO is already on because of the
        // first, and storing that would lose the original state.
        if (e.getNumberOfClicks() < 2)
            enabledBeforeKnobClick = lfo.enabled;
        face.setTrackLfoEnabled (track, modId, true);
    }
    else
    {
        return;
    }
    edited();
}

void LfoPopoverComponent::mouseDrag (const juce::MouseEvent& e)
{
    // A press outside the knobs leaves dragKnob at 0, so dragging from a button changes nothing.
    if (dragKnob == 0)
        return;
    const float range = e.mods.isShiftDown() ? fineDragRangePx : dragRangePx;
    // Measured from the press rather than from the last event, so rounding does not build up. Up
    // is a smaller y and raises the value: from 0.3, 25 px up gives 0.3 + 25 / 125 = 0.5.
    const float value = clamp01 (dragStartValue + (dragStartY - e.position.y) / range);
    if (dragKnob == 1)
        face.setTrackLfoRate (track, modId, value);
    else
        face.setTrackLfoDepth (track, modId, value);
    edited();
}

void LfoPopoverComponent::mouseUp (const juce::MouseEvent&)
{
    dragKnob = 0;
    repaint();
}

void LfoPopoverComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (speedPressArea.contains (e.position))
        face.setTrackLfoRate (track, modId, lfoDefaults::rate);
    else if (depthPressArea.contains (e.position))
        face.setTrackLfoDepth (track, modId, lfoDefaults::depth);
    else
        return;

    // A reset does not switch the LFO on: undo what the clicks' presses did to it.
    if (enabledBeforeKnobClick.has_value() && ! *enabledBeforeKnobClick)
        face.setTrackLfoEnabled (track, modId, false);
    edited();
}

void LfoPopoverComponent::timerCallback()
{
    // The track left the session (a host restore, a removal) or another one was selected: the
    // popover edits nothing the window shows any more.
    if (shouldStayOpen && ! shouldStayOpen())
    {
        // Stopped first so that no further tick asks the question or dismisses the box a second
        // time.
        stopTimer();
        if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
            box->dismiss();
        // The box owns this popover, so nothing here is touched once it has been dismissed.
        return;
    }
    // While the LFO is off, ticks skip the redraw; the popover's own edits repaint through
    // edited().
    if (getLfo().enabled)
        repaint();
}

//==============================================================================
void LfoPopoverComponent::paint (juce::Graphics& g)
{
    const auto r = getLocalBounds().toFloat();
    const float w = r.getWidth(), h = r.getHeight();
    // One readout serves the whole paint, so the buttons, knobs and texts agree with each other.
    const auto lfo = getLfo();
    const bool enabled = lfo.enabled;
    const bool sync = lfo.sync;
    // Clamped so that one button is always marked: a stored shape of 7 marks RISE.
    const int sh = juce::jlimit (0, 3, lfo.shape);
    const float rate = clamp01 (lfo.rate);
    const float depth = clamp01 (lfo.depth);

    theme::drawPopoverBackground (g, r);

    g.setColour (theme::textPrimary);
    g.setFont (theme::makeFont (11.0f, false, 0.12f));
    g.drawText (title.toUpperCase() + " LFO", juce::Rectangle<float> (12.0f, 8.0f, w - 104.0f, 22.0f),
                juce::Justification::centredLeft, true);

    theme::drawHardwareButton (g, syncHoverArea (w), sync, hoverSync, theme::textPrimary, 5.5f);
    theme::drawNoteSyncIcon (g, { w - 89.0f, 13.5f, 11.0f, 11.0f },
                             sync ? theme::accentAmber : hoverSync ? theme::textPrimary : theme::textMuted);
    g.setColour (sync ? theme::textPrimary : hoverSync ? theme::textRow : theme::textMuted);
    g.setFont (theme::makeFont (8.4f, sync, 0.08f));
    g.drawText ("SYNC", juce::Rectangle<float> (w - 77.0f, 9.0f, 33.0f, 20.0f), juce::Justification::centred, false);

    theme::drawPowerButton (g, { w - 36.0f, 7.0f, 24.0f, 24.0f }, enabled, hoverPower);

    g.setColour (theme::hairline);
    g.drawHorizontalLine (35, 10.0f, w - 10.0f);

    const float e = shapeButtonWidth();
    for (int j = 0; j < 4; ++j)
    {
        const float x = 12.0f + (float) j * (e + 6.0f);
        // The chosen shape counts as on only while the LFO runs. It is passed as hovered in both
        // cases, so a switched-off LFO still shows which shape it will use.
        theme::drawHardwareButton (g, { x, shapeTop, e, shapeHeight }, j == sh && enabled, j == hoverShape || j == sh,
                                   theme::textPrimary, 6.5f);
        const auto glyphColour = j == sh ? theme::textPrimary : j == hoverShape ? theme::textRow : theme::textMuted;
        drawWaveShapeGlyph (g, { x + 11.0f, 48.0f, std::max (e - 22.0f, 0.0f), 13.0f }, static_cast<LfoShape> (j),
                            glyphColour, 1.4f);
        g.setColour (j == sh ? theme::textPrimary : theme::textMuted);
        g.setFont (theme::makeFont (8.8f, false, 0.08f));
        g.drawText (shapeLabels[j], juce::Rectangle<int> (theme::detail::roundHalfAway (x), 65, theme::detail::roundHalfAway (e), 16),
                    juce::Justification::centred, false);
    }

    // Dims the knobs of an LFO that is off, but they still take presses, and a press switches it
    // on.
    const float k = enabled ? 1.0f : 0.65f;
    drawPopoverKnob (g, speedKnobArea, "SPEED", rate, formatLfoRate (rate, sync), hoverKnob == 1, dragKnob == 1, k);
    drawPopoverKnob (g, depthKnobArea, "DEPTH", depth, formatRounded (100.0 * (double) depth) + "%",
                     hoverKnob == 2, dragKnob == 2, k);

    g.setColour (theme::textDim);
    g.setFont (theme::makeFont (9.0f));
    g.drawText ("Drag up/down  |  Double-click reset  |  Alt-click ~",
                juce::Rectangle<float> (8.0f, h - 16.0f, w - 16.0f, 13.0f), juce::Justification::centred, false);
}

void LfoPopoverComponent::drawPopoverKnob (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& label,
                                           float value, const juce::String& valueText, bool hovered, bool dragging,
                                           float alpha)
{
    const bool active = hovered || dragging;
    theme::drawRotaryKnob (g, area, value, hovered, dragging, alpha, -1.0f, -1.0f, -1.0f);

    // The 72 px text boxes are centred on the knob and hang below it. For SPEED the centre is 70,
    // so they start at 34; the knob ends at 158, the caption runs from 159 to 172 and the value
    // from 172 to 185.
    const int left = (int) (area.getX() + area.getWidth() / 2.0f) - 36;
    const int bottom = (int) (area.getY() + area.getHeight());

    g.setColour ((active ? theme::textPrimary : theme::textMuted).withMultipliedAlpha (alpha));
    g.setFont (theme::makeFont (8.8f, false, 0.14f));
    g.drawText (label, juce::Rectangle<int> (left, bottom + 1, 72, 13), juce::Justification::centred, false);

    g.setColour ((active ? juce::Colours::white : theme::textRow).withMultipliedAlpha (alpha));
    g.setFont (theme::makeFont (9.8f, dragging));
    g.drawText (valueText, juce::Rectangle<int> (left, bottom + 14, 72, 13), juce::Justification::centred, false);
}

//==============================================================================
bool launchLfoPopover (juce::String title, SessionFace& face, TrackRef track, int modId, juce::Component* parent,
                       juce::Rectangle<int> screenArea, std::function<void()> onChange,
                       std::function<bool()> shouldStayOpen)
{
    // Checked before anything is built, so a refusal opens no box and neither callback is kept.
    if (face.indexOfTrack (track) < 0 || modId < 0 || modId >= numTrackModIds)
        return false;
    launchInWindowCallOutBox (std::make_unique<LfoPopoverComponent> (std::move (title), face, std::move (track), modId,
                                                                     std::move (onChange), std::move (shouldStayOpen)),
                              parent, screenArea);
    return true;
}

} // namespace velun
