/*
 * Runs the save, load and add-audio prompts between the session, reached through the face, and the
 * window, reached through the host's callbacks. A prompt builds a request and hands it to the host
 * with a callback, which passes the result to a handler that can also be called directly. Saves
 * from a chooser, from a typed name and to the current file all end in saveTo, so onSaved follows
 * a successful write in one place. Answers may arrive after these prompts are destroyed, so the
 * callbacks check a weak pointer before they use the object.
 */
#include "ui/SessionPrompts.h"

#include "files/SafeFileName.h"

namespace velun
{
namespace
{
const juce::String snapshotExtension (".velun");
}

// self owns only a small cell holding this address, not the object. Locking it therefore tells
// whether the prompts still exist but does not prolong their life.
SessionPrompts::SessionPrompts (SessionFace& f, Host h)
    : face (f), host (std::move (h)), self (std::make_shared<SessionPrompts*> (this))
{
}

SessionPrompts::~SessionPrompts() = default;

//==============================================================================
ChooserRequest SessionPrompts::makeSaveAsRequest() const
{
    ChooserRequest request;
    request.title = "Save Velun Snapshot";
    request.patterns = "*" + snapshotExtension;
    request.flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                    | juce::FileBrowserComponent::warnAboutOverwriting;

    // The suggestion goes by what the session came from: its own file if it has one, else a new
    // name for a factory preset, else the default name. A preset titled "Night" suggests "Night
    // (Custom).velun", provided makeSafeName leaves the text as it is.
    const auto current = face.getCurrentSessionFile();
    if (current != juce::File())
        request.initialFile = current;
    else if (face.getFactoryPresetIndex() >= 0)
        request.initialFile = face.getPresetsDirectory().getChildFile (
            safeFileName::makeSafeName (face.getCurrentSessionTitle() + " (Custom)", defaultSnapshotName) + snapshotExtension);
    else
        request.initialFile = face.getPresetsDirectory().getChildFile (juce::String (defaultSnapshotName) + snapshotExtension);
    return request;
}

ChooserRequest SessionPrompts::makeLoadRequest() const
{
    ChooserRequest request;
    request.title = "Load Velun Snapshot";
    request.initialFile = face.getPresetsDirectory();
    request.patterns = "*" + snapshotExtension;
    request.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    return request;
}

ChooserRequest SessionPrompts::makeAddAudioRequest()
{
    ChooserRequest request;
    request.title = "Add Audio Stems to Velun";
    request.initialFile = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    request.patterns = "*.wav;*.aif;*.aiff;*.flac;*.mp3;*.ogg";
    request.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                    | juce::FileBrowserComponent::canSelectMultipleItems;
    return request;
}

WarningRequest SessionPrompts::makeUnsavedChangesQuestion() const
{
    WarningRequest question;
    question.title = "Unsaved Changes";
    question.message = "Save changes to \"" + face.getCurrentSessionTitle() + "\" first?";
    // A button's position is not its result: "Save" stands first but answers 1, and "Cancel"
    // stands last but answers 0.
    question.buttons = { "Save", "Don't Save", "Cancel" };
    return question;
}

//==============================================================================
juce::File SessionPrompts::freeTarget (const juce::File& safe, const juce::File& confirmed) const
{
    // The chooser warned about overwriting `confirmed` only.
    if (safe == confirmed || ! safe.exists())
        return safe;
    const auto folder = safe.getParentDirectory();
    const auto name = safe.getFileNameWithoutExtension();
    // Counting starts at 2 because the plain name counts as the first. With "Mix.velun" and "Mix
    // (2).velun" taken, the result is "Mix (3).velun".
    for (int n = 2;; ++n)
    {
        const auto sibling = folder.getChildFile (name + " (" + juce::String (n) + ")" + snapshotExtension);
        if (! sibling.exists())
            return sibling;
    }
}

juce::File SessionPrompts::whereSaveAsWrites (const juce::File& chosen) const
{
    // The folder is the person's choice; only the name is made safe.
    const auto safe = safeFileName::childFileForTypedName (chosen.getParentDirectory(), chosen.getFileName(),
                                                           snapshotExtension, defaultSnapshotName);
    // If making the name safe left it unchanged, it equals the chosen file and overwriting goes
    // ahead as confirmed. Any difference counts as a new name that must be free.
    return freeTarget (safe, chosen);
}

juce::File SessionPrompts::whereTypedNameSaves (const juce::String& typedName) const
{
    const auto safe = safeFileName::childFileForTypedName (face.getPresetsDirectory(), typedName,
                                                           snapshotExtension, defaultSnapshotName);
    // Nobody confirmed an overwrite for a typed name, so the confirmed file is empty and a taken
    // name gets a numbered sibling.
    return freeTarget (safe, {});
}

bool SessionPrompts::saveTo (const juce::File& target)
{
    if (! face.saveSessionToFile (target))
        return false; // nothing flashes and the unsaved mark stays
    if (host.onSaved)
        host.onSaved();
    return true;
}

bool SessionPrompts::saveAsChosen (const juce::File& chosen)
{
    // A cancel has to stop here, before an empty file is turned into a folder and a default name
    // to write to.
    if (chosen == juce::File())
        return false;
    return saveTo (whereSaveAsWrites (chosen));
}

bool SessionPrompts::saveAsTypedName (const juce::String& typedName)
{
    return saveTo (whereTypedNameSaves (typedName));
}

int SessionPrompts::addAudioFiles (const juce::Array<juce::File>& files)
{
    int added = 0;
    juce::StringArray refused;
    bool overBudget = false;
    for (const auto& file : files)
    {
        if (face.addStemFromFile (file))
        {
            ++added;
            continue;
        }
        refused.add (file.getFullPathName());
        // The lookup uses the same full path that is listed as refused. One match is enough: the
        // flag stays set for the rest of the batch, and the budget sentence then accompanies the
        // whole list.
        overBudget = overBudget || face.getStemFilesRefusedForAudioBudget().contains (file.getFullPathName());
    }
    // The panels are synced once after the batch rather than per file, and before the report, so
    // they already show the added tracks when the notice arrives.
    if (! files.isEmpty() && host.syncAllPanels)
        host.syncAllPanels();
    reportFilesNotAdded (refused, overBudget);
    return added;
}

bool SessionPrompts::loadChosenSnapshot (const juce::File& file)
{
    if (! face.loadSessionFromFile (file))
    {
        if (host.onSnapshotNotLoaded)
            host.onSnapshotNotLoaded (file);
        return false;
    }
    if (host.syncAllPanels)
        host.syncAllPanels();
    // This list holds budget refusals only, so the reason is fixed. When it is empty nothing is
    // reported.
    reportFilesNotAdded (face.getStemFilesRefusedForAudioBudget(), true);
    return true;
}

void SessionPrompts::reportFilesNotAdded (const juce::StringArray& paths, bool overBudget)
{
    if (! paths.isEmpty() && host.onFilesNotAdded)
        host.onFilesNotAdded (paths, overBudget ? juce::String (audioBudgetReason) : juce::String());
}

//==============================================================================
void SessionPrompts::promptSaveAs (std::function<void (bool)> onDone)
{
    // Holds its own copy of onDone and nothing of this object, so the chooser callback can still
    // report false after the prompts are gone.
    const auto finish = [onDone] (bool saved)
    {
        if (onDone)
            onDone (saved);
    };

    if (! host.openChooser)
    {
        finish (false);
        return;
    }

    std::weak_ptr<SessionPrompts*> alive = self;
    host.openChooser (makeSaveAsRequest(), [alive, finish] (const juce::Array<juce::File>& chosen)
    {
        const auto owner = alive.lock();
        if (owner == nullptr || chosen.isEmpty() || chosen[0] == juce::File())
        {
            finish (false);
            return;
        }
        finish ((*owner)->saveAsChosen (chosen[0]));
    });
}

void SessionPrompts::saveCurrentOrPromptSaveAs (std::function<void (bool)> onDone)
{
    const auto current = face.getCurrentSessionFile();
    if (current == juce::File())
    {
        promptSaveAs (std::move (onDone));
        return;
    }

    // The session's own file is overwritten without a question and without looking for a free
    // name, unlike the save-as path.
    const bool saved = saveTo (current);
    if (onDone)
        onDone (saved);
}

void SessionPrompts::confirmDiscardOrSaveThenRun (std::function<void()> action)
{
    // Captures a copy of the action, since the answer may come long after this call has returned.
    const auto run = [action]
    {
        if (action)
            action();
    };

    if (! face.checkIsStateDirty())
    {
        run();
        return;
    }

    if (! host.askQuestion)
        return; // nobody to ask: keep the unsaved changes, as a cancel would

    std::weak_ptr<SessionPrompts*> alive = self;
    host.askQuestion (makeUnsavedChangesQuestion(), [alive, run] (int answer)
    {
        // Checked before the answer is looked at, so even "Don't Save" does not run the action
        // once the prompts are gone.
        const auto owner = alive.lock();
        if (owner == nullptr)
            return;
        // Cancel matches neither branch and does nothing. For a session without a file, Save opens
        // a second prompt, and the action waits until that chooser has answered and the write has
        // succeeded.
        if (answer == dontSave)
            run();
        else if (answer == save)
            (*owner)->saveCurrentOrPromptSaveAs ([run] (bool saved)
            {
                // after a cancelled or failed save the session must stay as it is
                if (saved)
                    run();
            });
    });
}

void SessionPrompts::openAddAudioDialog()
{
    if (! host.openChooser)
        return;
    std::weak_ptr<SessionPrompts*> alive = self;
    host.openChooser (makeAddAudioRequest(), [alive] (const juce::Array<juce::File>& chosen)
    {
        // A cancel arrives as an empty array, for which addAudioFiles neither syncs the panels nor
        // reports anything.
        if (const auto owner = alive.lock())
            (*owner)->addAudioFiles (chosen);
    });
}

void SessionPrompts::loadPresetFromFile()
{
    if (! host.openChooser)
        return;
    std::weak_ptr<SessionPrompts*> alive = self;
    host.openChooser (makeLoadRequest(), [alive] (const juce::Array<juce::File>& chosen)
    {
        // Without the check for an empty array, a cancel would go on as an empty file and could be
        // reported as a snapshot that did not load.
        if (const auto owner = alive.lock(); owner != nullptr && ! chosen.isEmpty())
            (*owner)->loadChosenSnapshot (chosen[0]);
    });
}

//==============================================================================
void launchNativeChooser (std::unique_ptr<juce::FileChooser>& slot, const ChooserRequest& request,
                          std::function<void (const juce::Array<juce::File>&)> onChosen)
{
    // The dialog runs asynchronously and needs its chooser alive until it answers, so the chooser
    // is kept in the caller's slot and not in a local variable.
    slot = std::make_unique<juce::FileChooser> (request.title, request.initialFile, request.patterns,
                                                true /* native */, false /* packages are files */, nullptr);
    slot->launchAsync (request.flags, [onChosen = std::move (onChosen)] (const juce::FileChooser& chooser)
    {
        // Empty files are dropped, so callers can take an empty array as the one sign of a cancel.
        juce::Array<juce::File> results;
        for (const auto& file : chooser.getResults())
            if (file != juce::File())
                results.add (file);
        if (onChosen)
            onChosen (results);
    });
}

} // namespace velun
