/*
 * Wraps JUCE's device selector in a themed panel, shows it in a dialog window and reports the
 * output a person picks. The selector works on the device manager directly; the panel adds itself
 * as a listener to the selector's own output list to learn of the pick. Since that list can be
 * replaced, the panel looks it up again when the selector changes size. Panel and selector size
 * each other, with a flag to break the loop.
 */
#include "standalone/AudioSettingsDialog.h"

#include "ui/ThemePalette.h"

namespace velun
{
namespace
{
constexpr int panelWidth = 520, panelMargin = 14;

/** The selector's output list: the combo box its "Output:" label (or, for a type without
    separate inputs, "Device:") is attached to. */
juce::ComboBox* findOutputList (juce::Component& root)
{
    // Searches depth first, since the list may sit several levels down; the label texts go through
    // TRANS so that they still match in a translated interface.
    for (auto* child : root.getChildren())
    {
        if (auto* label = dynamic_cast<juce::Label*> (child))
            if (auto* combo = dynamic_cast<juce::ComboBox*> (label->getAttachedComponent()))
                if (label->getText() == TRANS ("Output:") || label->getText() == TRANS ("Device:"))
                    return combo;
        if (auto* found = findOutputList (*child))
            return found;
    }
    return nullptr;
}
} // namespace

DeviceDialogLookAndFeel::DeviceDialogLookAndFeel()
{
    using namespace theme;
    // The scheme comes first because setting it resets the look's widget colours, which would undo
    // the single colours below.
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

// The selector is limited to no audio inputs and exactly two outputs, with MIDI inputs listed, no
// MIDI output choice and channels shown as stereo pairs.
AudioSettingsPanel::AudioSettingsPanel (juce::AudioDeviceManager& manager, OutputChoiceCallback onChosen)
    : selector (manager, 0, 0, 2, 2, true, false, true, false), onOutputChosen (std::move (onChosen))
{
    setLookAndFeel (&look);
    setOpaque (true);
    addAndMakeVisible (selector);
    selector.setSize (panelWidth, 400);
    setSize (panelWidth + 2 * panelMargin, selector.getHeight() + 2 * panelMargin);
    listenToOutputChoice();
}

AudioSettingsPanel::~AudioSettingsPanel()
{
    if (auto* list = outputChoice.getComponent())
        list->removeListener (this);
    // The look is a member and is destroyed before the Component base, which must not be left
    // pointing at it.
    setLookAndFeel (nullptr);
}

void AudioSettingsPanel::listenToOutputChoice()
{
    // The selector makes its lists again when the device type changes.
    auto* list = findOutputList (selector);
    // Returning early for the same list keeps the panel registered once. If the selector has
    // already deleted the old list, the safe pointer reads null and there is nothing to unregister
    // from.
    if (list == outputChoice.getComponent())
        return;
    if (auto* old = outputChoice.getComponent())
        old->removeListener (this);
    outputChoice = list;
    if (list != nullptr)
        list->addListener (this);
}

void AudioSettingsPanel::comboBoxChanged (juce::ComboBox* list)
{
    // Only a person's pick arrives here: the selector shows the open device without notifying.
    // "<< none >>" is the item with a negative id.
    if (onOutputChosen)
        onOutputChosen (list->getSelectedId() < 0 ? juce::String() : list->getText());
}

void AudioSettingsPanel::paint (juce::Graphics& g)
{
    g.fillAll (theme::bgMain);
}

void AudioSettingsPanel::resized()
{
    // Setting the selector's bounds calls childBoundsChanged() at once; without the flag that
    // would call setSize() and come back here.
    const juce::ScopedValueSetter<bool> scope (resizing, true);
    selector.setBounds (getLocalBounds().reduced (panelMargin));
}

void AudioSettingsPanel::childBoundsChanged (juce::Component* child)
{
    // The selector grows and shrinks with what the chosen device offers.
    if (! resizing && child == &selector)
    {
        // The width stays and the height follows the selector: one 300 high gives a panel of 328.
        setSize (getWidth(), selector.getHeight() + 2 * panelMargin);
        listenToOutputChoice();
    }
}

juce::DialogWindow* showAudioSettingsDialog (juce::AudioDeviceManager& manager, juce::Component* around,
                                             juce::Component::SafePointer<juce::DialogWindow>& openDialog,
                                             OutputChoiceCallback onOutputChosen)
{
    // The safe pointer becomes null when the window is deleted, so a closed dialog is built anew.
    // While one is open, the callback passed here is dropped and the first stays in use.
    if (auto* open = openDialog.getComponent())
    {
        open->toFront (true);
        return open;
    }

    juce::DialogWindow::LaunchOptions options;
    // The window owns the panel, which holds a reference to the manager, so the manager must
    // outlive the window.
    options.content.setOwned (new AudioSettingsPanel (manager, std::move (onOutputChosen)));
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
