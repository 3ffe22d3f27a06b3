#pragma once
// The window's prompts around snapshot and audio files: save, save as, load, add audio files,
// and the unsaved-changes question that guards everything that replaces the session.
//
// Native choosers and the warning modal cannot be driven from code, so the window lends them
// through a Host and the handling of what the person chose lives here, callable on its own.
// Message thread only, like the window.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

#include "processor/SessionFace.h"

namespace velun
{

/** One file chooser to open. */
struct ChooserRequest
{
    juce::String title;
    juce::File initialFile;
    juce::String patterns;
    int flags = 0; // juce::FileBrowserComponent flags
};

/** The unsaved-changes question. */
struct WarningRequest
{
    juce::String title;
    juce::String message;
    juce::StringArray buttons; // in the order shown; see SessionPrompts::Answer for their results
};

class SessionPrompts
{
public:
    /** What the window does for the prompts. Every member may be empty: that step is skipped
        (an empty chooser or question behaves as if the person cancelled). */
    struct Host
    {
        /** Opens a chooser in the window's one chooser slot; `onChosen` gets the chosen files,
            none when cancelled. */
        std::function<void (const ChooserRequest&, std::function<void (const juce::Array<juce::File>&)> onChosen)> openChooser;
        /** Shows the question in the window's warning modal; `onAnswer` gets an Answer
            (Escape counts as cancel, Return as save). */
        std::function<void (const WarningRequest&, std::function<void (int answer)> onAnswer)> askQuestion;
        /** A snapshot file was written: the save button flashes and the unsaved mark goes. */
        std::function<void()> onSaved;
        std::function<void()> syncAllPanels;
        /** Files that were not added as tracks, named as a drop names them ("Files Not
            Added"); `reason` is empty or one sentence saying why. */
        std::function<void (const juce::StringArray& paths, const juce::String& reason)> onFilesNotAdded;
        /** A snapshot file that could not be loaded; the session stayed as it was. */
        std::function<void (const juce::File& snapshot)> onSnapshotNotLoaded;
    };

    /** Why files were refused when the session's decoded audio was at its budget. */
    static constexpr const char* audioBudgetReason =
        "The session already holds as much audio as it can; remove a track to make room.";

    enum Answer
    {
        cancel = 0,
        save = 1,
        dontSave = 2
    };

    static constexpr const char* defaultSnapshotName = "My Velun Snapshot";

    SessionPrompts (SessionFace& face, Host host);
    /** Choosers and questions still open then do nothing when they answer, except that a save's
        completion still hears false. */
    ~SessionPrompts();

    //==============================================================================
    // What the window calls (shortcuts, top bar, menus). Completions and actions may be empty.
    void promptSaveAs (std::function<void (bool saved)> onDone);
    void saveCurrentOrPromptSaveAs (std::function<void (bool saved)> onDone);
    /** Runs the action at once on a clean session; otherwise asks first: save (then run only when
        the save succeeded), don't save (run), or cancel (nothing). */
    void confirmDiscardOrSaveThenRun (std::function<void()> action);
    void openAddAudioDialog();
    /** Callers ask about unsaved changes first. */
    void loadPresetFromFile();

    //==============================================================================
    // The requests, as opened
    ChooserRequest makeSaveAsRequest() const;
    ChooserRequest makeLoadRequest() const;
    static ChooserRequest makeAddAudioRequest();
    WarningRequest makeUnsavedChangesQuestion() const;

    //==============================================================================
    // The handling of a result
    /** Where a save-as chooser's file is written: in the folder the person chose, under the
        chosen name made safe. When that is not exactly the file the chooser confirmed and the
        name is taken, a free sibling ("name (2).velun") is used, so no file the person was not
        warned about is overwritten. A folder that cannot be written makes the save fail; it
        never goes anywhere else. */
    juce::File whereSaveAsWrites (const juce::File& chosen) const;
    /** Where a name typed by a person is written: the presets folder, the name made safe. */
    juce::File whereTypedNameSaves (const juce::String& typedName) const;
    /** Saves where whereSaveAsWrites says; true when written (the session then names that file). */
    bool saveAsChosen (const juce::File& chosen);
    bool saveAsTypedName (const juce::String& typedName);
    /** Adds each file as a stem in the given order; the number added. Those that could not be
        added are reported. */
    int addAudioFiles (const juce::Array<juce::File>& files);
    /** Loads a chosen snapshot file; false (and nothing changed, and that reported) when it is
        gone or refused. Stems it names past the audio budget are reported as not added. */
    bool loadChosenSnapshot (const juce::File& file);

private:
    bool saveTo (const juce::File& target);
    void reportFilesNotAdded (const juce::StringArray& paths, bool overBudget);
    juce::File freeTarget (const juce::File& safe, const juce::File& confirmed) const;

    SessionFace& face;
    Host host;
    // Callbacks hold it weakly: once the prompts are gone they find it expired.
    std::shared_ptr<SessionPrompts*> self;
};

/** Opens `request` as the platform's native chooser in `slot`, the window's one chooser (the one
    it replaces is destroyed); `onChosen` gets its results, none when cancelled. */
void launchNativeChooser (std::unique_ptr<juce::FileChooser>& slot, const ChooserRequest& request,
                          std::function<void (const juce::Array<juce::File>&)> onChosen);

} // namespace velun
