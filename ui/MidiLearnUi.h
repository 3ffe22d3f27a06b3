#pragma once
// How every mappable control behaves and looks in MIDI map mode. Panels decide a control's
// area, its MidiTarget and its label, and hand presses and painting to these helpers; the
// learn target, the armed flag and the mappings are the session's, changed through its face;
// painting reads the face's copy of them, which takes the mappings' lock only after an edit.
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstddef>
#include <functional>

#include "processor/MidiMapping.h"

namespace velun
{
class SessionFace;
}

namespace velun::midiui
{
/** One press on a learn target. A plain press arms the control for learning, or disarms it when
    it is already armed (it stays selected); the second press of a double-click does nothing, so
    a double-click arms like a click. A popup press (right button or Ctrl) opens the control's
    MIDI menu. Does nothing when the owner is null or the target's kind is 0.
    `area` is in the owner's coordinates; `onChanged` repaints whatever shows mapping state. */
void handleControlClick (const juce::MouseEvent& e, juce::Component* owner, juce::Rectangle<float> area,
                         SessionFace& face, const MidiTarget& target, int selectedStem,
                         const juce::String& label, std::function<void()> onChanged);

/** Paints a control's learn state over it while map mode is on: outline and tint (violet
    unmapped, cyan mapped, a pulsing glow while learning), corner brackets on the selected
    control and a badge with the mapping's source. `compact` is for rows, headers and toggles. */
void drawControlHighlight (juce::Graphics& g, juce::Rectangle<float> area, const SessionFace& face,
                           const MidiTarget& target, int selectedStem, float cornerSize, bool compact);
/** The same from a copy of the mappings, whatever the map mode. */
void drawControlHighlight (juce::Graphics& g, juce::Rectangle<float> area, const MidiMappingView& view,
                           const MidiTarget& target, int selectedStem, float cornerSize, bool compact);

/** Whether the control's highlight pulses now: map mode is on and the control is armed. The
    pulse is drawn from the clock, not from the session, so a panel that repaints only what the
    session moved repaints the control's highlight area on every tick while this holds. */
bool isPulsing (const SessionFace& face, const MidiTarget& target);
/** Whether some control's highlight pulses now: map mode is on and a learn target is armed. */
bool isAnyTargetPulsing (const SessionFace& face);

/** The whole pixels drawControlHighlight may touch for `area`: the corner brackets and their
    antialiased edge reach up to 3 px past it. */
juce::Rectangle<int> getHighlightPaintArea (juce::Rectangle<float> area);

/** A panel's few learn spots in one place (at most `capacity`): its painting and the pulse's
    repaint both read the same list, so the two agree on where a highlight is. */
template <typename Spot, std::size_t capacity>
class LearnSpotList
{
public:
    void add (const Spot& spot) noexcept
    {
        jassert (count < capacity);
        if (count < capacity)
            spots[count++] = spot;
    }
    const Spot* begin() const noexcept { return spots.data(); }
    const Spot* end() const noexcept { return spots.data() + count; }

private:
    std::array<Spot, capacity> spots {};
    std::size_t count = 0;
};

/** What a panel's poll does for each of its learn targets: while the target's highlight pulses,
    `owner` repaints its highlight's pixels (`area` in the owner's coordinates) and nothing more.
    True when it asked for a repaint. */
bool repaintIfPulsing (juce::Component& owner, const SessionFace& face, const MidiTarget& target,
                       juce::Rectangle<float> area);

/** The clock the pulse is drawn from, in ms. */
juce::uint32 getPulseClock() noexcept;

/** The armed glow's pulse now, 0..1: 0.5 + 0.5 sin (0.0045 x the clock in ms). */
float getLearnPulse() noexcept;

/** Takes the pulse's clock out of real time while it lives: it reads `ms` until moved on, so a
    picture built from many small repaints can be compared with a whole paint made a moment
    later at the same point of the pulse. For tests; message thread. */
class ScopedPulseClockHold
{
public:
    explicit ScopedPulseClockHold (juce::uint32 ms) noexcept;
    ~ScopedPulseClockHold();

    void moveTo (juce::uint32 ms) noexcept;

private:
    JUCE_DECLARE_NON_COPYABLE (ScopedPulseClockHold)
};

//==============================================================================
// The steps of the two helpers, for callers that already have a menu result or a decision.

/** Menu item ids of a control's MIDI menu. */
enum ControlMenuItem
{
    learnItem = 1,
    invertItem = 2,
    removeItem = 3,
    assignedItem = 99
};

/** Only continuous kinds can run backwards: master volume, region start and end, playhead,
    stem parameters and tempo. */
bool canInvertKind (int kind) noexcept;

/** The control's MIDI menu, built from the current mappings. */
juce::PopupMenu buildControlMenu (const SessionFace& face, const MidiTarget& target, int selectedStem,
                                  const juce::String& label);

/** Carries out a chosen menu item; true when the mappings changed. Results of 0 or less do nothing. */
bool applyControlMenuResult (int result, SessionFace& face, const MidiTarget& target, int selectedStem);

/** The menu id the control's menu opens under: "midiCtx_" + kind + "_" + sub. */
juce::String controlMenuId (const MidiTarget& target);

/** The badge a control shows: "LEARN" ("LRN" compact) while armed, the mapping's short source
    text when mapped, otherwise empty. */
juce::String getControlBadgeText (const SessionFace& face, const MidiTarget& target, int selectedStem,
                                  bool compact);
} // namespace velun::midiui
