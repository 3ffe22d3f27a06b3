#include "standalone/AudioSettingsDialog.h"

#include "ui/ThemePalette.h"

namespace velun
{
namespace
{
constexpr int panelWidth = 520, panelMargin = 14;
}

DeviceDialogLookAndFeel::DeviceDialogLookAndFeel()
{
    using namespace theme;
    setColourScheme ({ bgMain, juce::Colour (0xff23242a), bgCard, bevelLight, textRow,
                       accentEmber, textPrimary, bgCardHover, textRow });
    setColour (juce::ComboBox::backgroundColourId, bgWell);
    setColour (juce::ComboBox::outlineColourId, bevelLight);
    setColour (juce::ComboBox::arrowColourId, textMuted);
    setColour (juce::ListBox::backgroundColourId, bgWell);
    setColour (juce::ListBox::outlineColourId, bevelLight);
    setColour (juce::Label::textColourId, textRow);
    setColour (juce::ToggleButton::tickColourId, accentAmber);
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xff23242a));
    setColour (juce::TextButton::textColourOffId, textPrimary);
}

AudioSettingsPanel::AudioSettingsPanel (juce::AudioDeviceManager& manager)
    : selector (manager, 0, 0, 2, 2, true, false, true, false)
{
    setLookAndFeel (&look);
    setOpaque (true);
    addAndMakeVisible (selector);
    selector.setSize (panelWidth, 400);
    setSize (panelWidth + 2 * panelMargin, selector.getHeight() + 2 * panelMargin);
}

AudioSettingsPanel::~AudioSettingsPanel()
{
    setLookAndFeel (nullptr);
}

void AudioSettingsPanel::paint (juce::Graphics& g)
{
    g.fillAll (theme::bgMain);
}

void AudioSettingsPanel::resized()
{
    const juce::ScopedValueSetter<bool> scope (resizing, true);
    selector.setBounds (getLocalBounds().reduced (panelMargin));
}

void AudioSettingsPanel::childBoundsChanged (juce::Component* child)
{
    // The selector grows and shrinks with what the chosen device offers.
    if (! resizing && child == &selector)
        setSize (getWidth(), selector.getHeight() + 2 * panelMargin);
}

juce::DialogWindow* showAudioSettingsDialog (juce::AudioDeviceManager& manager, juce::Component* around,
                                             juce::Component::SafePointer<juce::DialogWindow>& openDialog)
{
    if (auto* open = openDialog.getComponent())
    {
        open->toFront (true);
        return open;
    }

    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (new AudioSettingsPanel (manager));
    options.dialogTitle = AudioSettingsPanel::windowTitle;
    options.dialogBackgroundColour = theme::bgMain;
    options.componentToCentreAround = around;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;

    auto* dialog = options.launchAsync();
    openDialog = dialog;
    return dialog;
}

} // namespace velun
