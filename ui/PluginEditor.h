#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

#include "ui/PanelPlaceholders.h"
#include "ui/VelunLookAndFeel.h"
#include "ui/WarningModal.h"

class VelunAudioProcessor;

namespace velun
{
class SessionFace;
}

/** The plug-in window: lays out the panels, paints the background, routes the shortcuts and keeps
    every panel in step with the session by polling its counters 45 times a second. Message thread
    only. */
class VelunAudioProcessorEditor : public juce::AudioProcessorEditor,
                                  public juce::Timer
{
public:
    static constexpr int defaultWidth = 1160, defaultHeight = 860;
    static constexpr int minWidth = 980, minHeight = 720, maxWidth = 1920, maxHeight = 1440;
    static constexpr int pollHz = 45;

    explicit VelunAudioProcessorEditor (VelunAudioProcessor&);
    ~VelunAudioProcessorEditor() override;

    /** Brings every panel up to date after an action that may have changed stems, selection or
        settings. */
    void syncAllPanels();

    /** Saves to the current snapshot file, or asks for one when there is none. */
    void saveCurrentOrPromptSaveAs (std::function<void (bool)> onDone);
    /** Asks for a snapshot file to save into. */
    void promptSaveAs (std::function<void (bool)> onDone);

    velun::TopBarComponent& getTopBar() noexcept            { return topBar; }
    velun::WaveformCanvas& getWaveform() noexcept           { return waveform; }
    velun::StemListPanel& getStemList() noexcept            { return stemList; }
    velun::ControlCardsPanel& getRackPanel() noexcept       { return rackPanel; }
    velun::UpdateModalOverlay& getUpdateDialog() noexcept   { return updateDialog; }
    velun::theme::ScopedWarningModal& getWarningModal() noexcept { return warningModal; }

    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void timerCallback() override;

private:
    velun::SessionFace& session() noexcept;
    void sizeRowsContainer();
    void refreshDirtyFlag();
    void repaintModuleCards();
    void leaveOrEnterMapMode();

    VelunAudioProcessor& audioProcessor;
    velun::theme::VelunLookAndFeel lookAndFeel;
    velun::TopBarComponent topBar;
    velun::WaveformCanvas waveform;
    velun::StemListPanel stemList;
    velun::ControlCardsPanel rackPanel;
    velun::UpdateModalOverlay updateDialog;
    std::unique_ptr<juce::FileChooser> fileChooser;
    velun::theme::ScopedWarningModal warningModal;

    juce::int64 lastStemListVersion = 0;
    juce::int64 lastMappingVersion = 0; // 0, so the first tick always counts as a change
    juce::int64 lastStemStateVersion = 0;
    juce::int64 lastUpdateStateCounter = 0;
    int dirtyCheckTick = 0;              // 0..11: the canonical state is compared every 12th tick

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelunAudioProcessorEditor)
};
