#pragma once
// The top bar's five drop-down menus: tempo, MIDI, save, session snapshots and settings.
//
// Each menu is built from the session as it is when it opens (nothing is cached) and its chosen
// id is carried out by a second function, so the window only shows the menu and passes the id
// on. The id arrives later: the session may have changed meanwhile, so the actions read it
// again, except for the file and device lists, which are the ones the person saw.
// Message thread only.
//
// The window opens one like this (the menu and its lists live until the answer):
//     auto shown = std::make_shared<velun::ShownMenu> (velun::buildTempoMenu (face));
//     velun::theme::showVelunPopupMenu (shown->menu, &topBar, area, "tempoHeaderMenu",
//         [safe = juce::Component::SafePointer (this), shown] (int result)
//         { if (safe != nullptr) velun::runTempoMenuResult (safe->face, *shown, result, safe->menuActions()); });

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

#include "engine/SessionValues.h"
#include "processor/SessionFace.h"
#include "ui/SessionPrompts.h"
#include "ui/StandaloneHooks.h"

namespace velun
{

/** A menu as it was opened, with the lists its ids point into. */
struct ShownMenu
{
    juce::PopupMenu menu;
    juce::Array<juce::File> presetFiles;               // session menu: ids 100 + j
    std::vector<StandaloneMidiDeviceEntry> midiInputs; // MIDI menu (standalone): ids 300 + i
};

/** The update service as the settings menu shows it. */
struct UpdateMenuState
{
    bool downloading = false;
    double downloadFraction = 0.0; // 0..1
    bool updateAvailable = false;
    juce::String latestVersion;    // "1.2.0"
    juce::String installedVersion; // "1.1.0"
    bool autoCheckUpdates = true;
};

/** What the window does for the menus beyond the session. Empty members are skipped. */
struct MenuActions
{
    SessionPrompts* prompts = nullptr;
    std::function<void()> syncAllPanels;
    std::function<void()> repaintTopBar;
    std::function<void()> showUpdateDialog;        // reload the update state and show the dialog
    std::function<void()> checkForUpdates;         // the update dialog's open-and-check
    std::function<void()> toggleAutoCheckUpdates;
    std::function<void (const juce::File&)> revealToUser;
    std::function<void (const juce::URL&)> openInBrowser;
    std::function<void (const WriteFailure&)> showWriteFailed;
    juce::String websiteAddress;                   // the maker's site, without a trailing slash
};

namespace menuIds
{
    constexpr int tempoHostSync = 1, tempoTap = 2, tempoReset120 = 3, tempoLock = 4, tempoResetToPreset = 5;
    // a quick tempo is tempoPresetBase + its BPM, up to the top of the tempo range
    constexpr int tempoPresetBase = 100, tempoPresetLast = tempoPresetBase + (int) sessionrow::tempoBpm.maxValue;

    constexpr int midiMapMode = 1, midiFollowSpecific = 20, midiFollowSelected = 21, midiAudioSettings = 30;
    constexpr int midiRemoveSelected = 40, midiClearAll = 41, midiChannelBase = 100, midiInputBase = 300;
    constexpr int midiNoInputs = 999;

    constexpr int saveCurrent = 1, saveAs = 2;

    constexpr int sessionSave = 1, sessionSaveAs = 2, sessionRevert = 3, sessionLoadFile = 10;
    constexpr int sessionNewStarter = 11, sessionRevealFolder = 12, sessionUserBase = 100, sessionFactoryBase = 500;

    constexpr int gearAddAudio = 1, gearAudioSettings = 2, gearRecordingsFolder = 3, gearSave = 4, gearSaveAs = 5;
    constexpr int gearLoadFile = 6, gearNewStarter = 7, gearClearStems = 8, gearShowUpdate = 20;
    constexpr int gearCheckUpdates = 24, gearAutoCheck = 25, gearHelp = 26;
} // namespace menuIds

// Every run...Result ignores 0 and less (dismissed) and ids it does not know.

ShownMenu buildTempoMenu (SessionFace& face);
void runTempoMenuResult (SessionFace& face, const ShownMenu& shown, int result, const MenuActions& actions);

ShownMenu buildMidiMenu (SessionFace& face);
void runMidiMenuResult (SessionFace& face, const ShownMenu& shown, int result, const MenuActions& actions);

ShownMenu buildSaveMenu (SessionFace& face);
void runSaveMenuResult (SessionFace& face, const ShownMenu& shown, int result, const MenuActions& actions);

ShownMenu buildSessionSnapshotMenu (SessionFace& face);
void runSessionSnapshotMenuResult (SessionFace& face, const ShownMenu& shown, int result, const MenuActions& actions);

ShownMenu buildSettingsGearMenu (SessionFace& face, const UpdateMenuState& updates);
void runSettingsGearMenuResult (SessionFace& face, const ShownMenu& shown, int result, const MenuActions& actions);

} // namespace velun
