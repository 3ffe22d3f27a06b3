/*
 * Builds the editor's popup menus and carries out what was chosen in them. A build function reads
 * the session and returns a ShownMenu holding the menu and the lists it was filled from; the
 * matching run function takes the chosen id and, where items stand for list entries, turns it back
 * into an index into those same lists. Callbacks and prompts in MenuActions are optional and
 * tested before use. Loading another session or starting a new one goes through askFirst, and
 * changes the panels show are followed by syncAllPanels.
 */
#include "ui/EditorMenus.h"

#include "content/FactoryPresets.h"
#include "engine/DspHelpers.h"
#include "files/WritableFolder.h"

#include <cmath>

namespace velun
{
namespace
{
// The popup look parses "  (Ctrl+" to right-align the shortcut: the two spaces belong to the text.
const char* const saveText = "Save Snapshot  (Ctrl+S)";
const char* const saveAsText = "Save Snapshot As...  (Ctrl+Shift+S)";
const char* const loadFileText = "Load Snapshot File...";
const char* const newStarterText = "New Starter Session";
const char* const audioSettingsText = "Audio / MIDI Device Settings...";

// For text with bytes above 127: juce::String's constructor from a plain char pointer expects
// ASCII.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// The id is what the menu returns when this item is chosen. It must not be 0, which JUCE returns
// for a dismissed menu.
juce::PopupMenu::Item item (int id, const juce::String& text, bool enabled = true, bool ticked = false)
{
    juce::PopupMenu::Item i (text);
    i.itemID = id;
    i.isEnabled = enabled;
    i.isTicked = ticked;
    return i;
}

int wholeBpm (float bpm)
{
    // An infinite or NaN tempo shows as 0, as neither can be converted to an int.
    return std::isfinite (bpm) ? roundHalfAway (bpm) : 0;
}

// Called after the session was changed, so the panels read the new state.
void sync (const MenuActions& actions)
{
    if (actions.syncAllPanels)
        actions.syncAllPanels();
}

/** Runs `action` once unsaved changes were saved or dropped; without prompts it does not run,
    as the session must never be replaced unasked. */
void askFirst (const MenuActions& actions, std::function<void()> action)
{
    // The prompt may outlive this call, so an action passed here holds copies of the callbacks it
    // needs, not a reference to actions. A session it refers to must still exist when it runs.
    if (actions.prompts != nullptr)
        actions.prompts->confirmDiscardOrSaveThenRun (std::move (action));
}

void saveCurrent (const MenuActions& actions)
{
    if (actions.prompts != nullptr)
        actions.prompts->saveCurrentOrPromptSaveAs ({});
}

void saveAs (const MenuActions& actions)
{
    if (actions.prompts != nullptr)
        actions.prompts->promptSaveAs ({});
}

void loadFileAskingFirst (const MenuActions& actions)
{
    if (auto* prompts = actions.prompts)
        askFirst (actions, [prompts] { prompts->loadPresetFromFile(); });
}

void newStarterAskingFirst (SessionFace& face, const MenuActions& actions)
{
    askFirst (actions, [&face, syncAll = actions.syncAllPanels]
    {
        face.startNewStarterSession();
        if (syncAll)
            syncAll();
    });
}

void openAudioSettings()
{
    if (gOpenStandaloneAudioSettings)
        gOpenStandaloneAudioSettings();
}
} // namespace

//==============================================================================
// Tempo
ShownMenu buildTempoMenu (SessionFace& face)
{
    const bool standalone = face.isStandalone();
    // The host's sync setting counts only in a host. In the standalone program manual is therefore
    // true whatever the setting says.
    const bool sync = ! standalone && face.isHostTempoSync();
    const bool manual = ! sync;
    const bool locked = face.isBpmLockedByUser();
    const int effective = wholeBpm (face.getEffectiveBpm());
    const int preset = wholeBpm (face.getPresetBpm());

    ShownMenu shown;
    auto& m = shown.menu;
    m.addSectionHeader ("Sorvane Master Tempo Clock");
    if (! standalone)
        m.addItem (item (menuIds::tempoHostSync, "Sync to Host DAW Tempo & Beat Grid", true, sync));
    // Greyed and unticked while the host sets the tempo, even if a lock is still stored.
    m.addItem (item (menuIds::tempoLock, "Lock Tempo", manual, manual && locked));
    // Compared in whole BPM, so a difference that rounds away does not offer the reset: 120.3
    // against a preset of 120 shows as the same tempo. A lock offers it even at the same tempo,
    // because the reset also unlocks.
    if (manual && (locked || effective != preset))
        m.addItem (item (menuIds::tempoResetToPreset, "Reset to Preset Tempo (" + juce::String (preset) + " BPM)"));
    m.addSeparator();
    m.addItem (item (menuIds::tempoTap, "Tap Tempo  (Ctrl+T)"));
    m.addItem (item (menuIds::tempoReset120, "Reset to " + juce::String (wholeBpm (sessionrow::tempoBpm.defaultValue)) + " BPM"));
    m.addSeparator();
    m.addSectionHeader ("Quick Tempo Presets (Drag Pill: " + juce::String (wholeBpm (sessionrow::tempoBpm.minValue)) + "-"
                        + juce::String (wholeBpm (sessionrow::tempoBpm.maxValue)) + " BPM)");
    // The tempo is part of the id: 90 BPM is tempoPresetBase + 90, from which runTempoMenuResult
    // subtracts the base again. A tick needs the manual tempo to round to the listed number.
    for (const int bpm : { 20, 40, 60, 75, 90, 100, 110, 120, 140, 180 })
        m.addItem (item (menuIds::tempoPresetBase + bpm, juce::String (bpm) + " BPM", true, manual && effective == bpm));
    return shown;
}

void runTempoMenuResult (SessionFace& face, const ShownMenu&, int result, const MenuActions& actions)
{
    if (result <= 0)
        return;

    // Reads the setting again instead of relying on the built menu, so the toggle acts on the
    // state at the time of the choice.
    if (result == menuIds::tempoHostSync && ! face.isStandalone())
        face.setHostTempoSync (! face.isHostTempoSync());
    else if (result == menuIds::tempoLock)
    {
        // One item both locks and unlocks. Locking passes on the tempo in effect unrounded, so
        // 98.6 stays 98.6 although the menu works with 99.
        if (face.isBpmLockedByUser())
            face.releaseBpmLock();
        else
            face.setManualBpm (face.getEffectiveBpm(), true);
    }
    else if (result == menuIds::tempoResetToPreset)
        face.unlockAndRestorePresetBpm();
    else if (result == menuIds::tempoTap)
        face.tapTempo();
    else if (result == menuIds::tempoReset120)
        face.setManualBpm (sessionrow::tempoBpm.defaultValue, true);
    else if (result >= menuIds::tempoPresetBase && result <= menuIds::tempoPresetLast)
        face.setManualBpm ((float) (result - menuIds::tempoPresetBase), true);
    else
        return;

    // Reached when a branch above acted; an id that none of them took has returned before.
    sync (actions);
}

//==============================================================================
// MIDI
ShownMenu buildMidiMenu (SessionFace& face)
{
    const auto summary = face.getMidiMappingSummary();
    const int active = summary.activeMappings;
    const int learnKind = summary.learnTarget.kind;
    const bool mapMode = face.isMidiMapMode();
    const int filter = face.getMidiChannelFilter();
    const bool following = face.isMidiRackFollowingSelection();

    ShownMenu shown;
    auto& m = shown.menu;
    m.addSectionHeader ("MIDI Learn & Control");
    m.addItem (item (menuIds::midiMapMode,
                     juce::String (mapMode ? "Exit MIDI Map Mode" : "Enter MIDI Map Mode") + "  (Ctrl+M)", true, mapMode));

    juce::PopupMenu channels;
    // Filter 0 stands for all channels and 1 to 16 for one, so the filter value is the id minus
    // midiChannelBase.
    channels.addItem (item (menuIds::midiChannelBase, "All Channels (Omni)", true, filter == 0));
    channels.addSeparator();
    for (int ch = 1; ch <= 16; ++ch)
        channels.addItem (item (menuIds::midiChannelBase + ch, "Channel " + juce::String (ch), true, filter == ch));
    m.addSubMenu (filter == 0 ? juce::String ("MIDI Channel: All (Omni)") : "MIDI Channel: Ch " + juce::String (filter), channels);

    juce::PopupMenu follow;
    follow.addItem (item (menuIds::midiFollowSpecific, "Specific Track (Default - Multi-Track Control)", true, ! following));
    follow.addItem (item (menuIds::midiFollowSelected, "Selected Track (8-Knob Focus Mode)", true, following));
    m.addSubMenu (juce::String ("Rack Maps To: ") + (following ? "Selected Track" : "Specific Track"), follow);

    if (face.isStandalone())
    {
        m.addSeparator();
        m.addSectionHeader ("Connected MIDI Controllers");
        // The list is kept in shown so that the id, an index into it, still finds the listed
        // device when the choice is run. Without the hook it stays empty and the greyed line below
        // appears.
        if (gGetStandaloneMidiInputs)
            shown.midiInputs = gGetStandaloneMidiInputs();
        for (size_t i = 0; i < shown.midiInputs.size(); ++i)
            m.addItem (item (menuIds::midiInputBase + (int) i, shown.midiInputs[i].name, true, shown.midiInputs[i].enabled));
        if (shown.midiInputs.empty())
            m.addItem (item (menuIds::midiNoInputs, "(No MIDI Input Devices Connected)", false));
        m.addItem (item (menuIds::midiAudioSettings, audioSettingsText));
    }

    m.addSeparator();
    m.addSectionHeader ("Active Mappings (" + juce::String (active) + ")");
    // Offered when map mode is on and a control is selected, since it acts on that selection.
    if (mapMode && learnKind != 0)
        m.addItem (item (menuIds::midiRemoveSelected, "Remove Selected Control's Mapping  (Delete)"));
    m.addItem (item (menuIds::midiClearAll, "Clear All MIDI Mappings", active > 0));
    return shown;
}

void runMidiMenuResult (SessionFace& face, const ShownMenu& shown, int result, const MenuActions& actions)
{
    if (result <= 0)
        return;

    if (result == menuIds::midiMapMode)
    {
        face.toggleMidiMapMode(); // leaving clears the learn target; counts as one change
        sync (actions);
    }
    else if (result >= menuIds::midiChannelBase && result <= menuIds::midiChannelBase + 16)
    {
        face.setMidiChannelFilter (result - menuIds::midiChannelBase);
        // only the MIDI button shows the channel
        if (actions.repaintTopBar)
            actions.repaintTopBar();
    }
    else if (result == menuIds::midiFollowSpecific || result == menuIds::midiFollowSelected)
    {
        face.setMidiRackFollowsSelection (result == menuIds::midiFollowSelected);
        sync (actions);
    }
    else if (result == menuIds::midiRemoveSelected)
    {
        face.removeSelectedMidiMapping();
        sync (actions);
    }
    else if (result == menuIds::midiClearAll)
    {
        face.clearAllMidiMappings();
        sync (actions);
    }
    else if (result == menuIds::midiAudioSettings && face.isStandalone())
    {
        openAudioSettings();
    }
    else if (result >= menuIds::midiInputBase && result < menuIds::midiInputBase + (int) shown.midiInputs.size())
    {
        // The device comes from the list shown to the person, not a fresh one whose order may
        // differ. The new state is the opposite of the tick that was displayed.
        const auto& device = shown.midiInputs[(size_t) (result - menuIds::midiInputBase)];
        if (gSetStandaloneMidiInputEnabled)
            gSetStandaloneMidiInputEnabled (device.identifier, ! device.enabled);
    }
}

//==============================================================================
// Save
ShownMenu buildSaveMenu (SessionFace&)
{
    ShownMenu shown;
    shown.menu.addItem (item (menuIds::saveCurrent, saveText));
    shown.menu.addItem (item (menuIds::saveAs, saveAsText));
    return shown;
}

void runSaveMenuResult (SessionFace&, const ShownMenu&, int result, const MenuActions& actions)
{
    if (result == menuIds::saveCurrent)
        saveCurrent (actions);
    else if (result == menuIds::saveAs)
        saveAs (actions);
}

//==============================================================================
// Session snapshots
ShownMenu buildSessionSnapshotMenu (SessionFace& face)
{
    const bool dirty = face.checkIsStateDirty();
    const auto current = face.getCurrentSessionFile();
    // A default File means that the session has no file of its own.
    const bool hasFile = current != juce::File();
    const int factoryIndex = face.getFactoryPresetIndex();

    ShownMenu shown;
    auto& m = shown.menu;
    m.addSectionHeader ("Current: " + face.getCurrentSessionTitle() + (dirty ? " (Unsaved Edits)" : ""));
    m.addItem (item (menuIds::sessionSave, saveText));
    m.addItem (item (menuIds::sessionSaveAs, saveAsText));
    m.addItem (item (menuIds::sessionRevert, "Revert to Saved Snapshot", dirty));
    m.addSeparator();

    m.addSectionHeader ("Factory Snapshots");
    const auto& rows = FactoryPresets::getAllPresets();
    // The rows are scanned once per category, so they need not be sorted by category. k stays the
    // position in the whole table, so the id leads straight to the preset: row 5 is
    // sessionFactoryBase + 5 in whichever submenu it stands.
    for (int category = 0; category < FactoryPresets::numCategories; ++category)
    {
        juce::PopupMenu sub;
        bool holdsTicked = false;
        for (int k = 0; k < FactoryPresets::numPresets; ++k)
        {
            const auto& row = rows[(size_t) k];
            if (row.category != category)
                continue;
            // An open file outranks the factory index, so a factory preset and a user snapshot are
            // not ticked together.
            const bool ticked = ! hasFile && k == factoryIndex;
            holdsTicked = holdsTicked || ticked;
            sub.addItem (item (menuIds::sessionFactoryBase + k,
                               utf8 (row.name) + "  (" + juce::String (wholeBpm (row.bpm)) + " BPM)", true, ticked));
        }
        const auto title = utf8 (FactoryPresets::getCategoryName (category));
        // A submenu's own line carries no tick, so the mark before its title shows where the
        // ticked preset is.
        m.addSubMenu (holdsTicked ? utf8 ("\xe2\x80\xa2 ") + title : title, sub);
    }
    m.addSeparator();

    // Kept for the run function, which turns an id back into an index into this list; scanning the
    // folder again could give another order.
    shown.presetFiles = face.getAvailablePresetFiles();
    if (! shown.presetFiles.isEmpty())
    {
        m.addSectionHeader ("User Snapshots (~/Music/Velun/Sorvane/Presets)");
        for (int j = 0; j < shown.presetFiles.size(); ++j)
        {
            const auto& file = shown.presetFiles.getReference (j);
            m.addItem (item (menuIds::sessionUserBase + j, file.getFileNameWithoutExtension(), true, hasFile && file == current));
        }
        m.addSeparator();
    }

    m.addItem (item (menuIds::sessionLoadFile, loadFileText));
    m.addItem (item (menuIds::sessionNewStarter, newStarterText));
    m.addItem (item (menuIds::sessionRevealFolder, "Reveal Snapshots Folder in File Manager"));
    return shown;
}

namespace
{
/** Opens one of our folders in the file manager, made first when missing; a folder that cannot
    be made (a file in its path) is said, with the system's reason. */
void openFolderOrSayWhy (const juce::File& folder, const juce::String& what, const MenuActions& actions)
{
    // 0 is success; another value is a system error, which is turned into text for the report. The
    // folder is revealed in the other branch, so a failure does not open it.
    if (const int error = writableFolder::create (folder); error != 0)
    {
        if (actions.showWriteFailed)
            actions.showWriteFailed ({ what, folder, describeSystemError (error), {} });
    }
    else if (actions.revealToUser)
    {
        actions.revealToUser (folder);
    }
}
} // namespace

void runSessionSnapshotMenuResult (SessionFace& face, const ShownMenu& shown, int result, const MenuActions& actions)
{
    if (result <= 0)
        return;

    // A copy, because the actions below may run after this function has returned and its actions
    // argument is gone.
    const auto syncAll = actions.syncAllPanels;
    // Both offsets are taken before it is known which kind of item was chosen. They can be
    // negative or too large, and the range tests below sort that out; with sessionFactoryBase + 3,
    // factory is 3.
    const int factory = result - menuIds::sessionFactoryBase;
    const int user = result - menuIds::sessionUserBase;

    if (result == menuIds::sessionSave)
        saveCurrent (actions);
    else if (result == menuIds::sessionSaveAs)
        saveAs (actions);
    else if (result == menuIds::sessionRevert)
    {
        if (face.revertToSavedSnapshot())
            sync (actions);
    }
    else if (factory >= 0 && factory < FactoryPresets::numPresets)
    {
        askFirst (actions, [&face, factory, syncAll]
        {
            // Evaluated left to right, so the preset is loaded whether or not a callback is set.
            if (face.loadFactoryPreset (factory) && syncAll)
                syncAll();
        });
    }
    else if (user >= 0 && user < shown.presetFiles.size())
    {
        // the file that was listed, even if the folder changed since
        askFirst (actions, [prompts = actions.prompts, file = shown.presetFiles[user]]
        {
            // askFirst drops this action when prompts is null, so the pointer is not null here.
            prompts->loadChosenSnapshot (file);   // reports a file that cannot be loaded
        });
    }
    else if (result == menuIds::sessionLoadFile)
        loadFileAskingFirst (actions);
    else if (result == menuIds::sessionNewStarter)
        newStarterAskingFirst (face, actions);
    else if (result == menuIds::sessionRevealFolder)
    {
        openFolderOrSayWhy (face.getPresetsDirectory(), "The snapshots folder", actions);
    }
}

//==============================================================================
// Settings
ShownMenu buildSettingsGearMenu (SessionFace& face, const UpdateMenuState& updates)
{
    ShownMenu shown;
    auto& m = shown.menu;

    // A running download comes before the notice of an update, so the first line shows the
    // progress. Both use the same id, as both open the update dialog.
    if (updates.downloading)
    {
        const double percent = updates.downloadFraction * 100.0;
        // A fraction of 0.426 gives 42.6 and shows as 43. Fractions outside 0 to 1 are held at 0%
        // or 100%, and one that is not a finite number shows as 0%.
        const int q = std::isfinite (percent) ? juce::jlimit (0, 100, roundHalfAway (percent)) : 0;
        m.addItem (item (menuIds::gearShowUpdate, "Downloading Update (" + juce::String (q) + "%) - Show Progress..."));
        m.addSeparator();
    }
    else if (updates.updateAvailable)
    {
        m.addItem (item (menuIds::gearShowUpdate, "Update Available: Sorvane " + updates.latestVersion + " - Install Update..."));
        m.addSeparator();
    }

    m.addSectionHeader (utf8 ("Sorvane \xc2\xb7 by Velun Audio"));
    m.addItem (item (menuIds::gearAddAudio, "Add Audio Files..."));
    m.addSeparator();
    if (face.isStandalone())
    {
        m.addItem (item (menuIds::gearAudioSettings, audioSettingsText));
        m.addItem (item (menuIds::gearRecordingsFolder, "Open Recordings Folder in File Manager"));
        m.addSeparator();
    }

    m.addSectionHeader ("Session & Stems");
    m.addItem (item (menuIds::gearSave, saveText));
    m.addItem (item (menuIds::gearSaveAs, saveAsText));
    m.addItem (item (menuIds::gearLoadFile, loadFileText));
    m.addSeparator();
    m.addItem (item (menuIds::gearNewStarter, newStarterText));
    m.addItem (item (menuIds::gearClearStems, "Clear All Stems"));
    m.addSeparator();

    m.addSectionHeader (utf8 ("Updates \xc2\xb7 Sorvane ") + updates.installedVersion);
    // While an update is known, installing takes the place of checking. During a download this
    // line can appear together with the progress line at the top.
    if (updates.updateAvailable)
        m.addItem (item (menuIds::gearShowUpdate, "Install Update (" + updates.latestVersion + ")..."));
    else
        m.addItem (item (menuIds::gearCheckUpdates, "Check for Updates..."));
    m.addItem (item (menuIds::gearAutoCheck, "Automatically Check for Updates", true, updates.autoCheckUpdates));
    m.addSeparator();
    m.addItem (item (menuIds::gearHelp, "User Guide & Help..."));
    return shown;
}

void runSettingsGearMenuResult (SessionFace& face, const ShownMenu&, int result, const MenuActions& actions)
{
    // A dismissed menu and unknown ids end in default without an effect.
    switch (result)
    {
        case menuIds::gearShowUpdate:
            if (actions.showUpdateDialog)
                actions.showUpdateDialog();
            break;
        case menuIds::gearAddAudio:
            if (actions.prompts != nullptr)
                actions.prompts->openAddAudioDialog();
            break;
        case menuIds::gearAudioSettings:
            if (face.isStandalone())
                openAudioSettings();
            break;
        case menuIds::gearRecordingsFolder:
            if (face.isStandalone())
            {
                openFolderOrSayWhy (face.getRecordingsDirectory(), "The recordings folder", actions);
            }
            break;
        case menuIds::gearSave:        saveCurrent (actions); break;
        case menuIds::gearSaveAs:      saveAs (actions); break;
        case menuIds::gearLoadFile:    loadFileAskingFirst (actions); break;
        case menuIds::gearNewStarter:  newStarterAskingFirst (face, actions); break;
        case menuIds::gearClearStems:
            face.clearAllStems(); // no question: the person asked for exactly this
            sync (actions);
            break;
        case menuIds::gearCheckUpdates:
            if (actions.checkForUpdates)
                actions.checkForUpdates();
            break;
        case menuIds::gearAutoCheck:
            if (actions.toggleAutoCheckUpdates)
                actions.toggleAutoCheckUpdates();
            // Asked for after the switch, so the top bar is drawn from the new setting.
            if (actions.repaintTopBar)
                actions.repaintTopBar();
            break;
        case menuIds::gearHelp:
            // The path is joined as plain text and begins with a slash, so websiteAddress has to
            // end without one. An empty address opens nothing.
            if (actions.openInBrowser && actions.websiteAddress.isNotEmpty())
                actions.openInBrowser (juce::URL (actions.websiteAddress + "/help/sorvane"));
            break;
        default:
            break;
    }
}

} // namespace velun
