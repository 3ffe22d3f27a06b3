#pragma once
// The randomizer's settings panel that floats from the arrow of the waveform strip's randomize
// button: ROLL and UNDO, the scope, the character, the mix controls a roll leaves alone and the
// modules it may touch. It keeps no settings of its own: every paint reads the session afresh
// and every click writes straight into it, so a change made elsewhere shows on the next repaint.
// Shown in a call-out box, which owns it. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

#include "engine/RackModule.h"

namespace velun
{

class SessionFace;

class RandomizerPopoverComponent : public juce::Component
{
public:
    struct DisplayModule
    {
        RackModuleType type;
        const char* label;
    };

    static constexpr int numDisplayModules = 7;

    /** `onRolled` runs after a roll or an undo that restored something; `onSettingsChanged`
        after any setting changed. Either may be empty. */
    RandomizerPopoverComponent (SessionFace& session, std::function<void()> onRolled,
                                std::function<void()> onSettingsChanged);
    ~RandomizerPopoverComponent() override;

    /** The module pill at display index 0...6 (clamped), in the rack's default order, which is
        not the order of the module types. */
    static DisplayModule getDisplayModule (int index) noexcept;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    void drawSectionLabel (juce::Graphics&, const char* text, float y);
    void drawCheckPill (juce::Graphics&, juce::Rectangle<float> bounds, const char* text, bool checked, bool amber) const;
    void drawPill (juce::Graphics&, juce::Rectangle<float> bounds, const char* text, bool on, float fontSize,
                   float kerning) const;
    bool isHovered (juce::Rectangle<float> r) const noexcept { return r.contains (hoverPosition); }
    void settingsChanged();

    SessionFace& session;
    std::function<void()> onRolled;
    std::function<void()> onSettingsChanged;
    juce::Point<float> hoverPosition { -100.0f, -100.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RandomizerPopoverComponent)
};

} // namespace velun
