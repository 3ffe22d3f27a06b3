#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

#include "ui/NoticeQueue.h"
#include "ui/SessionPrompts.h"
#include "ui/StemListPanel.h"
#include "ui/TopBarComponent.h"
#include "ui/UpdateModalOverlay.h"
#include "ui/VelunLookAndFeel.h"
#include "ui/WarningModal.h"
#include "ui/WaveformCanvas.h"
#include "ui/rack/RackModuleCard.h"   // the module rack and its cards

namespace velun
{
class SessionFace;
struct MenuActions;
struct ShownMenu;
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
    static constexpr int hiddenPollHz = 5; // while minimised or hidden

    /** The window of `processor`, reaching its session only through `face`. */
    VelunAudioProcessorEditor (juce::AudioProcessor& processor, velun::SessionFace& face);
    ~VelunAudioProcessorEditor() override;

    /** Brings every panel up to date after an action that may have changed stems, selection or
        settings. */
    void syncAllPanels();

    /** Saves to the current snapshot file, or asks for one when there is none. */
    void saveCurrentOrPromptSaveAs (std::function<void (bool)> onDone);
    /** Asks for a snapshot file to save into. */
    void promptSaveAs (std::function<void (bool)> onDone);
    /** Runs `action` (which replaces the session) at once when nothing is unsaved; otherwise asks
        first whether to save, throw the changes away or cancel. */
    void confirmDiscardOrSaveThenRun (std::function<void()> action);
    /** Asks for audio files and adds each as a track. */
    void openAddAudioDialog();
    /** Asks for a snapshot file and loads it (callers ask about unsaved changes first). */
    void loadPresetFromFile();

    /** The top bar's menus, each opened under `screenArea` (screen coordinates): a second
        request while it is open closes it. */
    void openTempoDropdownMenu (juce::Rectangle<int> screenArea);
    void openMidiDropdownMenu (juce::Rectangle<int> screenArea);
    void openSaveDropdownMenu (juce::Rectangle<int> screenArea);
    void openSessionSnapshotMenu (juce::Rectangle<int> screenArea);
    void openSettingsGearMenu (juce::Rectangle<int> screenArea);

    /** "Files Not Added": tells the person which files did not become tracks (paths or names);
        `reason`, when given, follows as its own sentence. */
    void showFilesNotAdded (const juce::StringArray& paths, const juce::String& reason = {});
    /** "Snapshot Not Loaded", naming the file; the session stayed as it was. */
    void showSnapshotNotLoaded (const juce::File& snapshot);
    /** "Not Written": what could not be written, where, and the system's reason. Every failed
        write the window hears of (saves, recordings, the factory sounds, the app's settings, a
        folder that could not be made to open) is said through here. */
    void showWriteFailed (const velun::WriteFailure& failure);
    /** "Could Not Open": a folder or web page the desktop did not open, and why. */
    void showOpenFailed (const velun::FailedOpen& failure);
    /** A notice with one action of its own in the middle button (run when chosen), queued
        with the others below. */
    void showNotice (const juce::String& title, const juce::String& message,
                     const juce::String& actionLabel, std::function<void()> action);

    /** A notice nobody asked for (the session opened without some audio, a file could not be
        written): shown once the window shows no question or other notice, each in turn. */
    void showNotice (const juce::String& title, const juce::String& message, const juce::String& details = {});
    velun::NoticeQueue& getNotices() noexcept { return notices; }

    /** Opens a file chooser for the prompts: by default the platform's own, in `fileChooser`.
        A native chooser cannot be answered from code, so tests put their own here. */
    std::function<void (const velun::ChooserRequest&, std::function<void (const juce::Array<juce::File>&)>)> chooserOpener;

    velun::TopBarComponent& getTopBar() noexcept            { return topBar; }
    velun::WaveformCanvas& getWaveform() noexcept           { return waveform; }
    velun::StemListPanel& getStemList() noexcept            { return stemList; }
    velun::ControlCardsPanel& getRackPanel() noexcept       { return rackPanel; }
    velun::UpdateModalOverlay& getUpdateDialog() noexcept   { return updateDialog; }
    velun::theme::ScopedWarningModal& getWarningModal() noexcept { return warningModal; }
    velun::SessionPrompts& getSessionPrompts() noexcept     { return prompts; }
    const juce::FileChooser* getFileChooser() const noexcept { return fileChooser.get(); }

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
    /** False while the window is on the desktop but minimised or hidden (itself or a parent). */
    bool isShownOnScreen() const;

    using MenuRunner = void (*) (velun::SessionFace&, const velun::ShownMenu&, int, const velun::MenuActions&);
    void showTopBarMenu (velun::ShownMenu&& menu, juce::Rectangle<int> screenArea, const char* menuId, MenuRunner run);
    velun::MenuActions makeMenuActions();
    velun::SessionPrompts::Host makePromptsHost();
    void showUpdateDialog();
    /** Queues a notice for each write that failed and each folder or page that did not open
        since the last look. */
    void noticeFailedWritesAndOpens();
    /** Queues the notice of a session that opened without some of its audio, once per session. */
    void noticeUnreadableStemFiles();

    velun::SessionFace& sessionFace;
    velun::theme::VelunLookAndFeel lookAndFeel;
    velun::TopBarComponent topBar;
    velun::WaveformCanvas waveform;
    velun::StemListPanel stemList;
    velun::ControlCardsPanel rackPanel;
    velun::UpdateModalOverlay updateDialog;
    std::unique_ptr<juce::FileChooser> fileChooser;
    velun::theme::ScopedWarningModal warningModal;
    // Borrows the chooser slot and the warning modal above, so it is destroyed before them.
    velun::SessionPrompts prompts;
    // Shows in the warning modal above, so it is destroyed before it.
    velun::NoticeQueue notices { *this, warningModal };

    juce::int64 lastStemListVersion = 0;
    juce::int64 lastMappingVersion = 0; // 0, so the first tick always counts as a change
    juce::int64 lastStemStateVersion = 0;
    juce::int64 lastUpdateStateCounter = 0;
    juce::int64 lastSessionOpenSerial = 0; // 0, so the first tick looks at the report waiting
    int dirtyCheckTick = 0;              // 0..11: the canonical state is compared every 12th tick
    bool hiddenSinceLastTick = false;

    // The window's gradient and noise, drawn once per size and pixel scale: the full-window
    // tiled noise costs several milliseconds a paint and never changes between paints.
    juce::Image backgroundCache;
    float backgroundCacheScale = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelunAudioProcessorEditor)
};
