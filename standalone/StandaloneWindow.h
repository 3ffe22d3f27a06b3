#pragma once
// The standalone app's window: the editor under the system's own title bar, sized and placed
// the way the person left it, with the audio notice over it and the device dialog beside it.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "standalone/AudioProblemBanner.h"

#include <optional>

namespace velun
{
class StandaloneHost;

class StandaloneWindow : public juce::DocumentWindow,
                         private juce::Timer
{
public:
    /** Settings keys: the window frame's top-left corner on screen. */
    static constexpr const char* windowXKey = "windowX";
    static constexpr const char* windowYKey = "windowY";

    /** Builds the editor over the host's processor and shows the window. `settings` and the
        host must outlive the window. */
    StandaloneWindow (StandaloneHost& host, juce::PropertySet& settings);
    ~StandaloneWindow() override;

    /** "Sorvane", or the snapshot file's name followed by " - Sorvane". */
    static juce::String makeTitle (const juce::File& sessionFile);

    void closeButtonPressed() override;
    void moved() override;
    void focusGained (FocusChangeType) override;

    /** Remembers where the window's frame is. */
    void savePlacement();

    void openAudioSettings();
    juce::DialogWindow* getAudioSettingsDialog() const { return settingsDialog.getComponent(); }
    juce::AudioProcessorEditor* getEditor() const;
    AudioProblemBanner& getBanner();

private:
    class Content;

    void timerCallback() override;
    /** Makes sure the window manager has the editor's smallest and largest size. */
    void keepSizeLimits();
    /** Once the frame is known, and whenever it changes: JUCE's own limits with the frame added. */
    void correctLimitsForFrame();
    juce::BorderSize<int> getFrame() const;
    /** Where the window's frame goes, at the size it gets there, with this frame round it. */
    juce::Rectangle<int> placeFrame (juce::BorderSize<int> frame) const;
    /** The first time the real frame is known: placed again where it differs from the guess. */
    void placeOnceFramed (juce::BorderSize<int> frame);
    /** Shortly after: placed there once more if the window manager lost that move. */
    void keepPlaced();

    StandaloneHost& host;
    juce::PropertySet& settings;
    Content* content = nullptr;
    juce::Component::SafePointer<juce::DialogWindow> settingsDialog;
    juce::BorderSize<int> limitsFrame;
    bool limitsSet = false;
    std::optional<juce::Point<int>> rememberedFrameTopLeft;
    juce::Point<int> mouseAtLaunch, wantedSize;
    std::optional<juce::Rectangle<int>> placedInside;
    int keepPlacedFor = 0;

    JUCE_DECLARE_NON_COPYABLE (StandaloneWindow)
};

} // namespace velun
