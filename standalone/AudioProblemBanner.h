#pragma once
// The standalone app's notice over the window while no audio can play: what is wrong, and the
// way to the device settings.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace velun
{

class AudioProblemBanner : public juce::Component,
                           private juce::Timer
{
public:
    AudioProblemBanner();
    ~AudioProblemBanner() override;

    /** Empty hides the banner. */
    void setProblem (const juce::String& text);
    const juce::String& getProblem() const noexcept { return problem; }

    /** Lights the banner up for a moment: the person just pressed Play. */
    void flash();

    std::function<void()> onOpenSettings;

    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr const char* title = "NO AUDIO OUTPUT";
    static constexpr const char* buttonText = "Audio / MIDI Device Settings...";
    static constexpr int height = 74;

private:
    void timerCallback() override;

    juce::String problem;
    juce::TextButton settingsButton { buttonText };
    int flashTicks = 0;
};

} // namespace velun
