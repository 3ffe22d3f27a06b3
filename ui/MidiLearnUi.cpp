/*
 * Turns presses on mappable controls into learn requests or a MIDI menu, and paints the learn
 * state over those controls. A plain press in handleControlClick reaches the session at once; a
 * popup press opens a menu whose answer comes later, goes through applyControlMenuResult and has
 * its tracks looked up again first. Drawing and isPulsing both ask readLearnState, so they agree
 * on which control is armed. The glow's phase comes from getPulseClock, whose hold is file-wide
 * state set by ScopedPulseClockHold.
 */
#include "ui/MidiLearnUi.h"

#include "processor/SessionFace.h"

#include "ui/ThemeDrawingHelpers.h"
#include "ui/ThemePalette.h"
#include "ui/VelunLookAndFeel.h"

#include <cmath>

namespace velun::midiui
{
namespace
{
// learning is set only together with selected, so an armed control also gets the selected
// control's brackets.
struct LearnState
{
    bool selected = false; // the control is the learn target
    bool learning = false; // ... and armed: the next message is captured for it
};

/** Painting's loose rule: kind and sub equal, stems equal or either one "the selected stem". */
bool learnTargetShows (const MidiTarget& learn, const MidiTarget& control) noexcept
{
    // The None test comes first because two empty targets would otherwise compare equal. With
    // equal kind and sub, a learn target on stem -1 shows on a control of stem 2, while one on
    // stem 1 does not.
    return learn.kind != (int) MidiTargetKind::None && learn.kind == control.kind && learn.sub == control.sub
        && (learn.stem == control.stem || learn.stem == -1 || control.stem == -1);
}

LearnState readLearnState (const MidiMappingView& view, const MidiTarget& target)
{
    LearnState s;
    s.selected = learnTargetShows (view.learnTarget, target);
    // The armed flag belongs to the whole view, so it counts only for the control that matches the
    // learn target; selected must be set before this line.
    s.learning = s.selected && view.learnArmed;
    return s;
}

bool isPopupPress (const juce::MouseEvent& e) noexcept
{
    // On Linux isPopupMenu() is the right button only; Ctrl-click is the popup gesture too.
    return e.mods.isRightButtonDown() || e.mods.isCtrlDown();
}

// Plain variables without a lock: the hold writes them and getPulseClock reads them, both on the
// message thread.
bool pulseClockHeld = false;
juce::uint32 heldPulseClock = 0;

constexpr float bracketOffset = 1.0f, bracketThickness = 1.8f; // px outside the area, stroke width
// The furthest a highlight paints past its area, in px: the brackets' path, half their stroke
// and one pixel of antialiased edge. The outline, the tint and the badge stay nearer.
constexpr float highlightReach = bracketOffset + 0.5f * bracketThickness + 1.0f;

void drawCornerBrackets (juce::Graphics& g, juce::Rectangle<float> area, float thickness)
{
    // A quarter of the shorter side, at most 6 px: an area of 100 x 16 gets arms of 4 px, one of
    // 100 x 40 gets 6 px.
    const float len = juce::jmin (0.25f * area.getWidth(), 6.0f, 0.25f * area.getHeight());
    const auto r = area.expanded (bracketOffset);
    const float l = r.getX(), t = r.getY(), rr = r.getRight(), b = r.getBottom();

    juce::Path p;
    // The signs of dx and dy point from the corner into the area. Each bracket is one stroke
    // through its corner point, so the two arms join there.
    auto corner = [&p] (float x, float y, float dx, float dy)
    {
        p.startNewSubPath (x + dx, y);
        p.lineTo (x, y);
        p.lineTo (x, y + dy);
    };
    corner (l, t, len, len);
    corner (rr, t, -len, len);
    corner (l, b, len, -len);
    corner (rr, b, -len, -len);
    g.strokePath (p, theme::detail::roundStroke (thickness));
}

void drawBadge (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text, bool compact, bool learning)
{
    // The width is estimated from the character count, not measured: "LEARN" takes 5 x 5.7 + 8 =
    // 36.5 px and compact "LRN" 3 x 5.2 + 8 = 23.6 px. In an area 30 px wide "LEARN" is held to 28
    // px. Texts estimated below 22 px get 22.
    const float extent = (float) text.length() * (compact ? 5.2f : 5.7f) + 8.0f;
    const float width = extent < 22.0f ? 22.0f : juce::jmin (area.getWidth() - 2.0f, extent);
    float height = compact ? 12.5f : 14.0f;

    juce::Rectangle<float> badge;
    if (area.getHeight() >= 34.0f) // tall controls keep the badge out of their middle
    {
        badge = { area.getRight() - width - 1.5f, area.getY() + 1.5f, width, height };
    }
    else
    {
        // A low row shrinks the badge to leave a pixel above and below: at 12 px high the compact
        // 12.5 becomes 10.
        height = juce::jmin (height, area.getHeight() - 2.0f);
        badge = juce::Rectangle<float> (width, height).withCentre (area.getCentre());
    }

    g.setColour (juce::Colour (0xeb0e1017));
    g.fillRoundedRectangle (badge, 3.5f);
    g.setColour (learning ? midiViolet.brighter (0.35f) : midiMappedCyan);
    g.drawRoundedRectangle (theme::detail::sizedRect (badge.getX() + 0.4f, badge.getY() + 0.4f,
                                                      badge.getWidth() - 0.8f, badge.getHeight() - 0.8f),
                            3.5f, 1.0f);

    g.setColour (learning ? juce::Colours::white : midiMappedCyan.brighter (0.35f));
    g.setFont (theme::makeFont (compact ? 8.2f : 8.8f, true));
    g.drawText (text, badge, juce::Justification::centred, false);
}
} // namespace

//==============================================================================
bool canInvertKind (int kind) noexcept
{
    // Any number not listed, None included, ends in the default, so a new continuous kind has to
    // be added here before its menu offers the invert item.
    switch (static_cast<MidiTargetKind> (kind))
    {
        case MidiTargetKind::MasterVolume:
        case MidiTargetKind::RegionStart:
        case MidiTargetKind::RegionEnd:
        case MidiTargetKind::PlayheadPosition:
        case MidiTargetKind::StemParameter:
        case MidiTargetKind::MasterTempo:
            return true;
        default:
            return false;
    }
}

juce::String controlMenuId (const MidiTarget& target)
{
    // The stem is not part of the id, so the same control on two stems shares one: kind 5 with sub
    // 2 gives midiCtx_5_2 for both.
    return "midiCtx_" + juce::String (target.kind) + "_" + juce::String (target.sub);
}

juce::PopupMenu buildControlMenu (const SessionFace& face, const MidiTarget& target, int selectedStem,
                                  const juce::String& label)
{
    MidiMappingEntry mapping;
    // The entry is read below only when this is true; otherwise it holds just its defaults.
    const bool mapped = face.findMidiMapping (target, selectedStem, mapping);

    juce::PopupMenu menu;
    menu.addSectionHeader ("MIDI Map: " + label);
    // This item is disabled and ticked: it informs and cannot be chosen, which is why
    // applyControlMenuResult has no case for assignedItem.
    if (mapped)
        menu.addItem (assignedItem, "Assigned: " + mapping.getDetailedSourceText(), false, true);

    menu.addItem (learnItem, mapped ? "Re-Learn MIDI Control..." : "Learn MIDI Control...");

    // The tick shows the inverted flag of the mapping found above.
    if (mapped && canInvertKind (target.kind))
        menu.addItem (invertItem, "Invert MIDI Range", true, mapping.inverted);

    if (mapped)
    {
        menu.addSeparator();
        menu.addItem (removeItem, "Remove MIDI Mapping  (Delete)");
    }
    return menu;
}

bool applyControlMenuResult (int result, SessionFace& face, const MidiTarget& target, int selectedStem)
{
    switch (result)
    {
        case learnItem:
            if (target.kind == (int) MidiTargetKind::None)
                return false;
            // This is a toggle, so choosing the learn item on a control that is already armed
            // disarms it. The true below says that the request was passed on, not that a mapping
            // exists yet.
            face.armOrDisarmMidiLearn (target);
            return true;

        case invertItem:
            return face.invertMidiMappingsOf (target, selectedStem);

        case removeItem:
            return face.removeMidiMappingsOf (target, selectedStem);

        default:
            return false;
    }
}

juce::String getControlBadgeText (const SessionFace& face, const MidiTarget& target, int selectedStem,
                                  bool compact)
{
    const auto& view = face.getMidiMappingView();
    // Being armed wins over being mapped, so a control that is learning again shows the learn text
    // and not its present source.
    if (readLearnState (view, target).learning)
        return compact ? "LRN" : "LEARN";

    MidiMappingEntry mapping;
    if (view.findMappingForTarget (target, selectedStem, mapping))
        return mapping.getShortBadgeText();
    return {};
}

//==============================================================================
void handleControlClick (const juce::MouseEvent& e, juce::Component* owner, juce::Rectangle<float> area,
                         SessionFace& face, const MidiTarget& target, int selectedStem,
                         const juce::String& label, std::function<void()> onChanged)
{
    // Checked before anything else, since both kinds of press below use the owner.
    if (owner == nullptr || target.kind == (int) MidiTargetKind::None)
        return;

    if (! isPopupPress (e))
    {
        // A double-click is one gesture: its second press would disarm what the first armed.
        if (e.getNumberOfClicks() > 1)
            return;
        face.armOrDisarmMidiLearn (target);
        if (onChanged)
            onChanged();
        owner->repaint();
        return;
    }

    auto menu = buildControlMenu (face, target, selectedStem, label);
    // The area comes in the owner's coordinates, but the menu is placed on the screen.
    const auto screenArea = owner->localAreaToGlobal (area.toNearestInt());

    // The tracks, not their rows: the list may change while the menu is open, and the mappings
    // move with their tracks.
    const auto targetTrack = target.stem >= 0 ? face.getTrack (target.stem) : TrackRef();
    const auto selectedTrack = face.getTrack (selectedStem);

    juce::Component::SafePointer<juce::Component> safeOwner (owner);
    // The answer comes after this function has returned, so the target, the tracks and the
    // callback are copied. The face is held by reference and touched only after safeOwner has
    // shown that the owner still exists, so it must live at least as long as the owner.
    auto onResult = [safeOwner, &face, target, targetTrack, selectedTrack, onChanged] (int result)
    {
        if (safeOwner == nullptr || result <= 0)
            return;
        auto targetNow = target;
        // If the target's track was at index 2 and now stands at 0, the result is applied to stem
        // 0. A target with stem -1 names no track and stays as it is.
        if (target.stem >= 0)
        {
            targetNow.stem = face.indexOfTrack (targetTrack);
            if (targetNow.stem < 0)
                return; // its track has left the session
        }
        // -1 when the selected track has gone: then only "the selected track" mappings match
        applyControlMenuResult (result, face, targetNow, face.indexOfTrack (selectedTrack));
        if (onChanged)
            onChanged();
        safeOwner->repaint();
    };

    theme::showVelunPopupMenu (menu, owner, screenArea, controlMenuId (target), std::move (onResult));
}

bool isPulsing (const SessionFace& face, const MidiTarget& target)
{
    // The map mode is tested first, so outside it a poll does not read the mappings at all.
    return face.isMidiMapMode() && target.kind != (int) MidiTargetKind::None
        && readLearnState (face.getMidiMappingView(), target).learning;
}

bool isAnyTargetPulsing (const SessionFace& face)
{
    if (! face.isMidiMapMode())
        return false;
    const auto& view = face.getMidiMappingView();
    // Looks at the learn target alone, without matching it to a control, so it can be true when
    // the armed control belongs to another panel.
    return view.learnArmed && view.learnTarget.kind != (int) MidiTargetKind::None;
}

juce::Rectangle<int> getHighlightPaintArea (juce::Rectangle<float> area)
{
    // The reach is 1 + 0.9 + 1 = 2.9 px, rounded outwards: an area from x = 10 to 50 grows to
    // 7.1..52.9 and gives the pixels 7 to 53.
    return area.expanded (highlightReach).getSmallestIntegerContainer();
}

bool repaintIfPulsing (juce::Component& owner, const SessionFace& face, const MidiTarget& target,
                       juce::Rectangle<float> area)
{
    if (! isPulsing (face, target))
        return false;
    // The area must be the one the highlight is painted with, or parts of the glow would keep an
    // older brightness.
    owner.repaint (getHighlightPaintArea (area));
    return true;
}

juce::uint32 getPulseClock() noexcept
{
    return pulseClockHeld ? heldPulseClock : juce::Time::getMillisecondCounter();
}

// One full swing takes 2 pi / 0.0045, about 1396 ms: 0.5 at clock 0, 1 near 349 ms and 0 near 1047
// ms.
float getLearnPulse() noexcept
{
    // In double: the millisecond counter counts from boot, and as a float it loses whole
    // milliseconds after about 4.7 hours and whole seconds after a few weeks, when the glow
    // would step, then flicker at random.
    return (float) (0.5 + 0.5 * std::sin (0.0045 * (double) getPulseClock()));
}

ScopedPulseClockHold::ScopedPulseClockHold (juce::uint32 ms) noexcept
{
    pulseClockHeld = true;
    heldPulseClock = ms;
}

// The hold is a flag and not a count, so only one may live at a time: its end puts the clock back
// to real time.
ScopedPulseClockHold::~ScopedPulseClockHold()
{
    pulseClockHeld = false;
}

// Takes an absolute clock value, not a step; between calls the held clock stands still.
void ScopedPulseClockHold::moveTo (juce::uint32 ms) noexcept
{
    heldPulseClock = ms;
}

void drawControlHighlight (juce::Graphics& g, juce::Rectangle<float> area, const SessionFace& face,
                           const MidiTarget& target, int selectedStem, float cornerSize, bool compact)
{
    if (! face.isMidiMapMode())
        return;
    // The window's copy: painting never takes the lock the audio thread only try-locks.
    drawControlHighlight (g, area, face.getMidiMappingView(), target, selectedStem, cornerSize, compact);
}

void drawControlHighlight (juce::Graphics& g, juce::Rectangle<float> area, const MidiMappingView& view,
                           const MidiTarget& target, int selectedStem, float cornerSize, bool compact)
{
    // The 8 px minimum also keeps the sizes below positive, where the outline takes off 1 px and
    // the badge 2.
    if (target.kind == (int) MidiTargetKind::None || area.getWidth() < 8.0f || area.getHeight() < 8.0f)
        return;

    MidiMappingEntry mapping;
    const bool mapped = view.findMappingForTarget (target, selectedStem, mapping);
    const auto state = readLearnState (view, target);

    // Read once, so that the tint, outline and brackets of one paint share the same point of the
    // pulse.
    const float pulse = getLearnPulse();

    // The colour tells learning, then mapped, then unmapped. A selected but disarmed control keeps
    // its mapped or unmapped colour and stands out by its thicker line, stronger tint and
    // brackets.
    const auto base = state.learning ? midiLearnGlow : (mapped ? midiMappedCyan : midiViolet);
    float line = 1.15f, outlineAlpha = 0.48f, fillAlpha = 0.11f;
    if (state.learning)
    {
        line = 1.8f;
        // The outline swings between 0.85 and 1 and the tint between 0.24 and 0.38; at pulse 0.5
        // they are 0.925 and 0.31. The tint never falls below that of a selected, disarmed
        // control.
        outlineAlpha = 0.85f + 0.15f * pulse;
        fillAlpha = 0.24f + 0.14f * pulse;
    }
    else if (state.selected)
    {
        line = 1.8f;
        outlineAlpha = 0.95f;
        fillAlpha = 0.24f;
    }
    else if (mapped)
    {
        outlineAlpha = 0.8f;
        fillAlpha = 0.17f;
    }

    g.setColour (base.withAlpha (fillAlpha));
    g.fillRoundedRectangle (area, cornerSize);
    g.setColour (base.withAlpha (outlineAlpha));
    // The half pixel inset keeps most of the line inside the area. The 1.8 px line reaches 0.9 -
    // 0.5 = 0.4 px past it, well within highlightReach.
    theme::detail::strokeRoundedRect (g, theme::detail::sizedRect (area.getX() + 0.5f, area.getY() + 0.5f,
                                                                   area.getWidth() - 1.0f, area.getHeight() - 1.0f),
                                      cornerSize, line);

    // Painted after the tint and outline so that the white brackets lie on top of them.
    if (state.selected)
    {
        g.setColour (juce::Colours::white.withAlpha (state.learning ? 0.65f + 0.35f * pulse : 0.9f));
        drawCornerBrackets (g, area, bracketThickness);
    }

    // The same choice as in getControlBadgeText, made here from the view because this overload has
    // no face; change the two together. A control neither armed nor mapped leaves the text empty
    // and gets no badge box.
    juce::String badge;
    if (state.learning)
        badge = compact ? "LRN" : "LEARN";
    else if (mapped)
        badge = mapping.getShortBadgeText();

    if (badge.isNotEmpty())
        drawBadge (g, area, badge, compact, state.learning);
}
} // namespace velun::midiui
