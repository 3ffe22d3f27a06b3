#pragma once
// The LFO popover: a small panel in a call-out box that edits one parameter LFO of a track in
// place (power, tempo sync, wave shape, speed, depth). Every gesture is a session face call that
// takes effect at once; there is no apply or cancel. Message thread only.
//
// The popover names its track by a TrackRef and reads and writes it only through the face, so a
// session replaced from the host's thread while it is open leaves it nothing to dangle: it reads
// defaults, writes nothing and closes itself on its next tick, as it does when another track is
// selected.

#include "engine/ModulationLaws.h"
#include "processor/SessionFace.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <memory>

namespace velun
{

/** The popover's rate text for a normalised rate: synced, the sync table's label of row
    round(9·rate) ("8 Bar" … "1/16"); free, the period in seconds with one decimal ("45.0s")
    while it is a second or longer, else the frequency ("2.5Hz"). */
juce::String formatLfoRate (float rate, bool sync);

class LfoPopoverComponent : public juce::Component,
                            private juce::Timer
{
public:
    static constexpr int popoverWidth = 256, popoverHeight = 214;

    /** Edits LFO `modId` (0 … numTrackModIds − 1) of `track` through `face`. `onChange` runs
        after every edit; `shouldStayOpen`, asked on every tick, closes the popover's box when it
        returns false. Either may be empty. */
    LfoPopoverComponent (juce::String title, SessionFace& face, TrackRef track, int modId,
                         std::function<void()> onChange, std::function<bool()> shouldStayOpen = {});
    ~LfoPopoverComponent() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    static void drawPopoverKnob (juce::Graphics&, juce::Rectangle<float> area, const juce::String& label, float value,
                                 const juce::String& valueText, bool hovered, bool dragging, float alpha);

    /** The LFO's settings now. */
    TrackLfoReadout getLfo() const { return face.getTrackLfo (track, modId); }
    const TrackRef& getTrack() const noexcept { return track; }
    int getModId() const noexcept { return modId; }

private:
    void timerCallback() override;
    void edited();
    /** The shape button under `p`, or −1. */
    int shapeAt (juce::Point<float> p) const noexcept;
    float shapeButtonWidth() const noexcept;

    juce::String title;
    SessionFace& face;
    TrackRef track;
    int modId;
    std::function<void()> onChange;
    std::function<bool()> shouldStayOpen;

    bool hoverPower = false, hoverSync = false;
    int hoverShape = -1;   // -1 none, else 0..3
    int hoverKnob = 0;     // 0 none, 1 SPEED, 2 DEPTH
    int dragKnob = 0;
    // Whether the LFO ran before the first press of a click on a knob: grabbing a knob switches
    // it on, and a double-click reset that follows puts it back as it was.
    std::optional<bool> enabledBeforeKnobClick;
    float dragStartY = 0.0f, dragStartValue = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LfoPopoverComponent)
};

/** Opens the popover of `track`'s LFO `modId` in a call-out box inside the window of `parent`,
    pointing at `screenArea` (the badge on screen); the box owns it from then on. Does nothing,
    and returns false, for a track not in the session or a mod id outside the bank. */
bool launchLfoPopover (juce::String title, SessionFace& face, TrackRef track, int modId, juce::Component* parent,
                       juce::Rectangle<int> screenArea, std::function<void()> onChange,
                       std::function<bool()> shouldStayOpen);

} // namespace velun
