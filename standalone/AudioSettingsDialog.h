#pragma once
// The standalone app's device dialog: output device, sample rate, buffer size and MIDI inputs
// (JUCE's device selector), drawn in the window's colours.

#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>

namespace velun
{

/** JUCE's stock widgets in the window's palette. */
class DeviceDialogLookAndFeel : public juce::LookAndFeel_V4
{
public:
    DeviceDialogLookAndFeel();
};

/** Told the output the person picked in the dialog: its name, or empty for none. */
using OutputChoiceCallback = std::function<void (const juce::String&)>;

/** What the dialog window shows. */
class AudioSettingsPanel : public juce::Component,
                           private juce::ComboBox::Listener
{
public:
    explicit AudioSettingsPanel (juce::AudioDeviceManager& manager, OutputChoiceCallback onOutputChosen = {});
    ~AudioSettingsPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void childBoundsChanged (juce::Component*) override;

    juce::AudioDeviceSelectorComponent& getSelector() noexcept { return selector; }

    static constexpr const char* windowTitle = "Audio / MIDI Device Settings";

private:
    void comboBoxChanged (juce::ComboBox*) override;
    void listenToOutputChoice();

    DeviceDialogLookAndFeel look;
    juce::AudioDeviceSelectorComponent selector;
    OutputChoiceCallback onOutputChosen;
    juce::Component::SafePointer<juce::ComboBox> outputChoice;
    bool resizing = false;
};

/** Opens the dialog centred on `around`, or brings the open one to the front. Returns it. */
juce::DialogWindow* showAudioSettingsDialog (juce::AudioDeviceManager& manager, juce::Component* around,
                                             juce::Component::SafePointer<juce::DialogWindow>& openDialog,
                                             OutputChoiceCallback onOutputChosen = {});

} // namespace velun
