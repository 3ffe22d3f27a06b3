// The top bar's menus over a real processor: what each one lists when it opens (texts, ids,
// ticks, enabled states, sub-menus) and what a chosen id does to the session.
#include "ui/MenuRig.h"

#include "content/FactoryPresets.h"
#include "processor/PluginProcessor.h"
#include "ui/EditorMenus.h"
#include "ui/StandaloneHooks.h"

#include <gtest/gtest.h>

using menurig::flatten;
using menurig::lineOf;
using Lines = std::vector<std::string>;

namespace
{
/** Builds processors as the standalone app does for as long as it lives. */
struct AsStandalone
{
    // JUCE gives a processor its wrapper type while it is being constructed, so this object has to
    // be declared before the processor it should affect.
    AsStandalone()  { juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone); }
    ~AsStandalone()
    {
        // Puts the type back so that later tests build ordinary processors. The hooks are globals
        // that outlive the test, and tests fill them with lambdas that capture locals by
        // reference, so they are emptied too.
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        velun::gGetStandaloneMidiInputs = nullptr;
        velun::gSetStandaloneMidiInputEnabled = nullptr;
        velun::gOpenStandaloneAudioSettings = nullptr;
    }
};

// Expected lines for the preset part of the tempo menu, where an item's id is 100 plus its tempo:
// 140 BPM becomes "240 140 BPM". Passing -1 matches no preset, so nothing is ticked.
const Lines quickPresets (int tickedBpm)
{
    Lines lines { "# Quick Tempo Presets (Drag Pill: 10-300 BPM)" };
    for (int b : { 20, 40, 60, 75, 90, 100, 110, 120, 140, 180 })
        lines.push_back (std::to_string (100 + b) + " " + std::to_string (b) + " BPM" + (b == tickedBpm ? " [x]" : ""));
    return lines;
}

Lines concat (Lines a, const Lines& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}
} // namespace

//==============================================================================
class TempoMenu : public menurig::SessionWindowTest
{
protected:
    // Puts the processor into a manual tempo state by writing its values directly, without going
    // through the menu code under test. The effective and internal tempo are set to the same
    // number, so it makes no difference which of them the menu reads.
    void setManual (float effective, float preset, bool locked)
    {
        processor->hostTempoSync.store (false);
        processor->effectiveBpm.store (effective);
        processor->internalBpm.store (effective);
        processor->setPresetBpm (preset);
        processor->bpmLockedByUser.store (locked);
    }
};

TEST_F (TempoMenu, ListsItsItemsForEachTempoState)
{
    struct Case
    {
        const char* what;
        bool sync;
        float effective, preset;
        bool locked;
        Lines head;   // up to the quick presets
        int tickedPreset;
    };
    // Reset is offered when the rounded tempo differs from the rounded preset, or when the tempo
    // is locked. So 119.6 against 120 offers it only in the locked row, and 90 against 76.5 offers
    // 77. Under host sync the stored lock is true, yet the item is greyed out and unticked, and
    // 120 gets no tick although it is the effective tempo.
    const Case cases[] = {
        { "host sync: no lock, no reset, no preset ticked", true, 120.0f, 120.0f, true,
          { "# Sorvane Master Tempo Clock", "1 Sync to Host DAW Tempo & Beat Grid [x]", "4 Lock Tempo (off)" }, -1 },
        { "119.6 against a preset of 120 rounds to it: no reset", false, 119.6f, 120.0f, false,
          { "# Sorvane Master Tempo Clock", "1 Sync to Host DAW Tempo & Beat Grid", "4 Lock Tempo" }, 120 },
        { "locked at the preset tempo: reset offered", false, 119.6f, 120.0f, true,
          { "# Sorvane Master Tempo Clock", "1 Sync to Host DAW Tempo & Beat Grid", "4 Lock Tempo [x]",
            "5 Reset to Preset Tempo (120 BPM)" }, 120 },
        { "moved off a 76.5 preset (halves away from zero)", false, 90.0f, 76.5f, false,
          { "# Sorvane Master Tempo Clock", "1 Sync to Host DAW Tempo & Beat Grid", "4 Lock Tempo",
            "5 Reset to Preset Tempo (77 BPM)" }, 90 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setManual (c.effective, c.preset, c.locked);
        // Has to come after setManual, which switches host sync off; the other way round the first
        // row would be tested as manual.
        processor->hostTempoSync.store (c.sync);

        auto expected = concat (c.head, { "---", "2 Tap Tempo  (Ctrl+T)", "3 Reset to 120 BPM", "---" });
        expected = concat (expected, quickPresets (c.tickedPreset));
        EXPECT_EQ (flatten (velun::buildTempoMenu (face()).menu), expected);
    }
}

TEST_F (TempoMenu, HostSyncOnClearsTheLockAndOffKeepsIt)
{
    setManual (100.0f, 76.0f, true);
    // One built menu serves both choices below. The second choice still turns sync off, so the
    // action flips the session's present state and does not rely on the tick the menu was drawn
    // with.
    const auto shown = velun::buildTempoMenu (face());

    velun::runTempoMenuResult (face(), shown, velun::menuIds::tempoHostSync, actions);
    EXPECT_TRUE (processor->hostTempoSync.load());
    EXPECT_FALSE (processor->bpmLockedByUser.load()) << "turning sync on lets go of the user's tempo";

    // The first choice has just cleared the lock, so it is set again to show that switching sync
    // off leaves it alone.
    processor->bpmLockedByUser.store (true);
    velun::runTempoMenuResult (face(), shown, velun::menuIds::tempoHostSync, actions);
    EXPECT_FALSE (processor->hostTempoSync.load());
    EXPECT_TRUE (processor->bpmLockedByUser.load()) << "turning sync off leaves the lock as it was";
    // One window sync for each of the two choices.
    EXPECT_EQ (window.syncs, 2);
}

TEST_F (TempoMenu, ChosenTempoActionsReachTheSession)
{
    struct Case
    {
        const char* what;
        bool lockedBefore;
        int id;
        float bpm;
        bool lockedAfter;
    };
    // Quick ids carry the tempo as id - 100, so 240 sets 140 BPM and 400 sets 300, the top of the
    // range. Choosing a tempo, or 120, locks it as the user's own; going back to the preset tempo
    // releases the lock, since the session's own tempo is in force again.
    const Case cases[] = {
        { "a quick preset", false, 240, 140.0f, true },
        { "reset to 120", false, 3, 120.0f, true },
        { "lock takes the playing tempo", false, 4, 93.0f, true },
        { "unlock keeps the tempo", true, 4, 93.0f, false },
        { "reset to the preset tempo", true, 5, 76.0f, false },
        { "the largest quick id", false, 400, 300.0f, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each row starts from 93 BPM with a preset of 76, so the result tells the sources apart:
        // 93 means the tempo was kept, 76 that it came from the preset.
        setManual (93.0f, 76.0f, c.lockedBefore);
        velun::runTempoMenuResult (face(), velun::buildTempoMenu (face()), c.id, actions);
        EXPECT_FLOAT_EQ (processor->internalBpm.load(), c.bpm);
        EXPECT_EQ (processor->bpmLockedByUser.load(), c.lockedAfter);
    }

    // dismissed and unknown ids leave the tempo alone
    setManual (93.0f, 76.0f, false);
    // The rows above have already raised the counter, so only a change from this value counts.
    const int syncsBefore = window.syncs;
    // JUCE reports 0 for a dismissed menu. 99 and 401 lie just outside the quick ids, whose ends
    // are 100 and 400, and would set -1 and 301 BPM if the range were not checked.
    for (int id : { 0, -1, 6, 99, 401 })
        velun::runTempoMenuResult (face(), velun::buildTempoMenu (face()), id, actions);
    EXPECT_FLOAT_EQ (processor->internalBpm.load(), 93.0f);
    EXPECT_EQ (window.syncs, syncsBefore);
}

TEST (TempoMenuStandalone, LeavesOutHostSyncAndIsAlwaysManual)
{
    AsStandalone standalone;
    VelunAudioProcessor p;
    p.hostTempoSync.store (true); // a plug-in value the standalone app never looks at
    p.effectiveBpm.store (75.0f);
    auto& face = p.getSessionFace();
    // With host sync left out, the lock item moves up to directly below the heading. Preset 75 is
    // ticked although hostTempoSync is true, which shows that the stored flag is ignored. lineOf
    // gives an empty string for an id the menu does not hold, so the last check means that item 1
    // is absent.
    const auto lines = flatten (velun::buildTempoMenu (face).menu);
    EXPECT_EQ (lines[1], "4 Lock Tempo");
    EXPECT_EQ (lineOf (velun::buildTempoMenu (face).menu, 175), "175 75 BPM [x]");
    EXPECT_EQ (lineOf (velun::buildTempoMenu (face).menu, 1), "");
}

//==============================================================================
class MidiMenu : public menurig::SessionWindowTest
{
protected:
    // Fills one slot of the mapping table directly, under the engine's lock. The slot number
    // doubles as the controller number, so two slots never share one, and the target is on stem 0.
    void addMapping (int slot, int kind)
    {
        auto& engine = processor->midiEngine;
        const juce::SpinLock::ScopedLockType lock (engine.lock);
        engine.entries[(size_t) slot].active = true;
        engine.entries[(size_t) slot].number = slot;
        engine.entries[(size_t) slot].target.kind = kind;
        engine.entries[(size_t) slot].target.stem = 0;
    }
};

TEST_F (MidiMenu, ListsMapModeChannelFollowAndMappings)
{
    // Channel ids are 100 plus the channel, and 100 itself stands for all channels. The leading
    // spaces are how flatten shows the items of a sub-menu, below the "> " line that names it.
    Lines channels { "  100 All Channels (Omni) [x]", "  ---" };
    for (int ch = 1; ch <= 16; ++ch)
        channels.push_back ("  " + std::to_string (100 + ch) + " Channel " + std::to_string (ch));

    auto expected = concat ({ "# MIDI Learn & Control", "1 Enter MIDI Map Mode  (Ctrl+M)", "> MIDI Channel: All (Omni)" }, channels);
    expected = concat (expected, { "> Rack Maps To: Specific Track",
                                   "  20 Specific Track (Default - Multi-Track Control) [x]",
                                   "  21 Selected Track (8-Knob Focus Mode)",
                                   "---", "# Active Mappings (0)", "41 Clear All MIDI Mappings (off)" });
    EXPECT_EQ (flatten (velun::buildMidiMenu (face()).menu), expected);

    // two mappings, map mode with a selected control, channel 7, following the selection
    auto& engine = processor->midiEngine;
    // Slots 3 and 9 leave gaps on purpose: the heading must count active entries, here 2, whatever
    // their position. The kind in slot 9 is the one selected as learn target below.
    addMapping (3, 18);
    addMapping (9, 10);
    engine.learnMode.store (true);
    engine.channelFilter.store (7);
    engine.rackFollowsSelection.store (true);
    {
        const juce::SpinLock::ScopedLockType lock (engine.lock);
        engine.learnTarget = { 10, 0, 0 };
    }
    const auto menu = velun::buildMidiMenu (face()).menu;
    const auto lines = flatten (menu);
    EXPECT_EQ (lines[1], "1 Exit MIDI Map Mode  (Ctrl+M) [x]");
    EXPECT_EQ (lines[2], "> MIDI Channel: Ch 7");
    EXPECT_EQ (lineOf (menu, 100), "100 All Channels (Omni)");
    EXPECT_EQ (lineOf (menu, 107), "107 Channel 7 [x]");
    EXPECT_EQ (lineOf (menu, 20), "20 Specific Track (Default - Multi-Track Control)");
    EXPECT_EQ (lineOf (menu, 21), "21 Selected Track (8-Knob Focus Mode) [x]");
    // Counted from the end, because these items close the menu. With a mapping present, clearing
    // is no longer greyed out.
    EXPECT_EQ (Lines (lines.end() - 3, lines.end()),
               (Lines { "# Active Mappings (2)", "40 Remove Selected Control's Mapping  (Delete)", "41 Clear All MIDI Mappings" }));

    // the remove item needs both map mode and a selected control
    {
        const juce::SpinLock::ScopedLockType lock (engine.lock);
        // An empty target has kind 0, which stands for no selected control. Map mode is still on
        // here, so this checks the missing control alone; the step after restores the control and
        // drops map mode instead.
        engine.learnTarget = {};
    }
    EXPECT_EQ (lineOf (velun::buildMidiMenu (face()).menu, 40), "");
    {
        const juce::SpinLock::ScopedLockType lock (engine.lock);
        engine.learnTarget = { 10, 0, 0 };
    }
    engine.learnMode.store (false);
    EXPECT_EQ (lineOf (velun::buildMidiMenu (face()).menu, 40), "");
}

TEST_F (MidiMenu, ChosenItemsChangeTheEngineAndSayWhatToRedraw)
{
    auto& engine = processor->midiEngine;
    // Built before anything changes and used for every choice in this test, since these ids do not
    // depend on what was listed. Ids have a meaning only within their own menu: 100 is all
    // channels here but a snapshot file in the session menu, so a result must go to the function
    // that matches its menu.
    const auto shown = velun::buildMidiMenu (face());

    // a channel: filter set, counted as a change, only the top bar redrawn
    auto version = engine.version.load();
    velun::runMidiMenuResult (face(), shown, 112, actions);
    EXPECT_EQ (engine.channelFilter.load(), 12);
    // The version has to rise with the filter, so that code comparing versions notices the change.
    // The exact step is left open.
    EXPECT_GT (engine.version.load(), version);
    EXPECT_EQ (window.topBarRepaints, 1);
    EXPECT_EQ (window.syncs, 0);
    velun::runMidiMenuResult (face(), shown, 100, actions);
    EXPECT_EQ (engine.channelFilter.load(), 0);

    version = engine.version.load();
    velun::runMidiMenuResult (face(), shown, 21, actions);
    EXPECT_TRUE (engine.rackFollowsSelection.load());
    EXPECT_GT (engine.version.load(), version);
    velun::runMidiMenuResult (face(), shown, 20, actions);
    EXPECT_FALSE (engine.rackFollowsSelection.load());

    // map mode on, a control selected, then leaving map mode forgets the control
    velun::runMidiMenuResult (face(), shown, 1, actions);
    EXPECT_TRUE (engine.learnMode.load());
    {
        const juce::SpinLock::ScopedLockType lock (engine.lock);
        engine.learnTarget = { 10, 0, 0 };
    }
    velun::runMidiMenuResult (face(), shown, 1, actions);
    EXPECT_FALSE (engine.learnMode.load());
    // Kind 0 again means no control. Without this reset, the control selected earlier would still
    // be the learn target on the next entry into map mode.
    EXPECT_EQ (engine.learnTarget.kind, 0);

    // removing the selected control's mapping, then clearing the rest
    addMapping (3, 18);
    addMapping (9, 10);
    engine.learnMode.store (true);
    {
        const juce::SpinLock::ScopedLockType lock (engine.lock);
        engine.learnTarget = { 10, 0, 0 };
    }
    // The mapping is found through the learn target: kind 10 matches slot 9, while slot 3 with
    // kind 18 stays until the clear item below.
    velun::runMidiMenuResult (face(), shown, 40, actions);
    EXPECT_FALSE (engine.entries[9].active);
    EXPECT_TRUE (engine.entries[3].active);
    velun::runMidiMenuResult (face(), shown, 41, actions);
    EXPECT_FALSE (engine.entries[3].active);
    EXPECT_TRUE (engine.learnMode.load()) << "clearing keeps map mode";
    // The totals cover the whole test: choices 21, 20, 1, 1, 40 and 41 sync the window once each,
    // making 6, and the two channel choices repaint only the top bar, making 2.
    EXPECT_EQ (window.syncs, 6);
    EXPECT_EQ (window.topBarRepaints, 2);
}

TEST (MidiMenuStandalone, ListsTheHostsInputsAndTogglesTheOneShown)
{
    AsStandalone standalone;
    std::vector<velun::StandaloneMidiDeviceEntry> devices { { "Keys 49", "id-keys", true }, { "Pads", "id-pads", false } };
    std::vector<std::pair<juce::String, bool>> toggled;
    int settingsOpened = 0;
    // The list is captured by reference, so assigning to it later changes what the next menu build
    // sees, while a menu already built keeps its own entries.
    velun::gGetStandaloneMidiInputs = [&] { return devices; };
    velun::gSetStandaloneMidiInputEnabled = [&] (const juce::String& id, bool on) { toggled.emplace_back (id, on); };
    velun::gOpenStandaloneAudioSettings = [&] { ++settingsOpened; };

    VelunAudioProcessor p;
    auto& face = p.getSessionFace();
    const auto shown = velun::buildMidiMenu (face);
    const auto lines = flatten (shown.menu);
    const auto at = std::find (lines.begin(), lines.end(), "# Connected MIDI Controllers");
    // Must stop the test on failure, because the lines below read the entries before and after
    // this position.
    ASSERT_NE (at, lines.end());
    EXPECT_EQ (*(at - 1), "---");
    EXPECT_EQ (Lines (at + 1, at + 4), (Lines { "300 Keys 49 [x]", "301 Pads", "30 Audio / MIDI Device Settings..." }));

    // the list changes after the menu opened: the id still means the device that was shown
    devices = { { "Other", "id-other", false } };
    velun::MenuActions none;
    velun::runMidiMenuResult (face, shown, 301, none);
    // Device ids are 300 plus the position in the shown list, and a choice asks for the opposite
    // of the state shown: 301 is Pads, which was off, so it is switched on; 300 is Keys 49, which
    // was on, so it goes off. 302 is one past the two shown devices and must not reach the hook,
    // hence two entries.
    velun::runMidiMenuResult (face, shown, 300, none);
    velun::runMidiMenuResult (face, shown, 302, none);
    velun::runMidiMenuResult (face, shown, 30, none);
    ASSERT_EQ (toggled.size(), 2u);
    EXPECT_EQ (toggled[0], std::make_pair (juce::String ("id-pads"), true));
    EXPECT_EQ (toggled[1], std::make_pair (juce::String ("id-keys"), false));
    EXPECT_EQ (settingsOpened, 1);

    devices.clear();
    // With no device there is still one line, greyed out, so the section does not look broken.
    EXPECT_EQ (lineOf (velun::buildMidiMenu (face).menu, 999), "999 (No MIDI Input Devices Connected) (off)");
}

//==============================================================================
class SessionMenu : public menurig::SessionWindowTest
{
};

TEST_F (SessionMenu, ListsFactorySnapshotsInCategoriesWithTheCurrentOneTicked)
{
    // The expected text below has the first factory snapshot's name and tick written in, so a
    // different start would make the whole comparison meaningless.
    ASSERT_EQ (processor->getFactoryPresetIndex(), 0);
    Lines expected { "# Current: Cathedral Choir Cloud", "1 Save Snapshot  (Ctrl+S)", "2 Save Snapshot As...  (Ctrl+Shift+S)",
                     "3 Revert to Saved Snapshot (off)", "---", "# Factory Snapshots" };
    const auto& rows = velun::FactoryPresets::getAllPresets();
    // Ids are 500 plus the row in the full table, not the place within the category, so a snapshot
    // keeps its id however the rows are grouped. The bytes e2 80 a2 are a bullet in UTF-8, which
    // marks the category holding the current snapshot; at the start that is the first one.
    for (int category = 0; category < 3; ++category)
    {
        expected.push_back (std::string (category == 0 ? "> \xe2\x80\xa2 " : "> ") + velun::FactoryPresets::getCategoryName (category));
        for (int k = 0; k < 18; ++k)
            if (rows[(size_t) k].category == category)
                expected.push_back ("  " + std::to_string (500 + k) + " " + rows[(size_t) k].name + "  ("
                                    + std::to_string ((int) std::lround (rows[(size_t) k].bpm)) + " BPM)" + (k == 0 ? " [x]" : ""));
    }
    expected = concat (expected, { "---", "10 Load Snapshot File...", "11 New Starter Session", "12 Reveal Snapshots Folder in File Manager" });
    EXPECT_EQ (flatten (velun::buildSessionSnapshotMenu (face()).menu), expected);

    // a later category's snapshot moves the mark
    ASSERT_TRUE (face().loadFactoryPreset (13));
    const auto lines = flatten (velun::buildSessionSnapshotMenu (face()).menu);
    EXPECT_NE (std::find (lines.begin(), lines.end(), "> Ambient & Cinematic"), lines.end());
    EXPECT_NE (std::find (lines.begin(), lines.end(), "> \xe2\x80\xa2 Rhythmic & Pulsing"), lines.end());
    EXPECT_NE (std::find (lines.begin(), lines.end(), "  513 Polyrhythmic Kalimba  (114 BPM) [x]"), lines.end());
}

TEST_F (SessionMenu, AfterASaveTheFileIsTickedAndNoFactorySnapshot)
{
    const auto other = presets.getChildFile ("Another.velun");
    ASSERT_TRUE (face().saveSessionToFile (other));
    // The file saved last becomes the current one, so Mine gets the tick and Another does not. The
    // edit made afterwards adds the note to the title and enables the revert item.
    ASSERT_TRUE (face().saveSessionToFile (presets.getChildFile ("Mine.velun")));
    touchSession();

    const auto menu = velun::buildSessionSnapshotMenu (face()).menu;
    const auto lines = flatten (menu);
    EXPECT_EQ (lines[0], "# Current: Mine (Unsaved Edits)");
    EXPECT_EQ (lines[3], "3 Revert to Saved Snapshot");
    // The session came from a factory snapshot, but once it is saved it belongs to its file, so no
    // category may carry the bullet.
    for (const auto& line : lines)
        EXPECT_EQ (line.find ("\xe2\x80\xa2"), std::string::npos) << line;
    EXPECT_EQ (lineOf (menu, 500), "500 Cathedral Choir Cloud  (76 BPM)");

    const auto at = std::find (lines.begin(), lines.end(), "# User Snapshots (~/Music/Velun/Sorvane/Presets)");
    ASSERT_NE (at, lines.end());
    EXPECT_EQ (Lines (at + 1, at + 5), (Lines { "100 Another", "101 Mine [x]", "---", "10 Load Snapshot File..." }));
}

TEST_F (SessionMenu, ChoosingALoadAsksAboutUnsavedChangesFirst)
{
    touchSession();
    const auto shown = velun::buildSessionSnapshotMenu (face());

    // 505 means factory row 5. With unsaved edits the choice only raises a question, and the load
    // waits for the answer.
    velun::runSessionSnapshotMenuResult (face(), shown, 505, actions);
    ASSERT_EQ (window.questions.size(), 1u);
    window.answer (velun::SessionPrompts::cancel);
    EXPECT_EQ (processor->getFactoryPresetIndex(), 0) << "cancel keeps the session";
    EXPECT_TRUE (face().checkIsStateDirty());

    velun::runSessionSnapshotMenuResult (face(), shown, 505, actions);
    window.answer (velun::SessionPrompts::dontSave);
    EXPECT_EQ (processor->getFactoryPresetIndex(), 5);
    EXPECT_EQ (face().getCurrentSessionTitle(), "Deep Ocean Submersion");
    // Still one sync after two attempts: the cancelled one changed nothing that needed redrawing.
    EXPECT_EQ (window.syncs, 1);

    // clean now: the next load runs at once
    velun::runSessionSnapshotMenuResult (face(), velun::buildSessionSnapshotMenu (face()), 517, actions);
    // The count stays at 2 because the session just loaded has no edits, so nothing is asked.
    EXPECT_EQ (window.questions.size(), 2u);
    EXPECT_EQ (processor->getFactoryPresetIndex(), 17);

    velun::runSessionSnapshotMenuResult (face(), shown, 11, actions);
    // -1 means that no factory snapshot is current.
    EXPECT_EQ (processor->getFactoryPresetIndex(), -1);
    EXPECT_EQ (face().getCurrentSessionTitle(), "Starter Session");
}

TEST_F (SessionMenu, AListedFileIsTheOneLoadedEvenAfterTheFolderChanged)
{
    // The two files are saved from different factory snapshots so that the tempo can prove which
    // contents were loaded, not just which file name is current.
    ASSERT_TRUE (face().loadFactoryPreset (2));
    ASSERT_TRUE (face().saveSessionToFile (presets.getChildFile ("B.velun")));
    ASSERT_TRUE (face().loadFactoryPreset (7));
    ASSERT_TRUE (face().saveSessionToFile (presets.getChildFile ("C.velun")));
    const auto shown = velun::buildSessionSnapshotMenu (face());
    ASSERT_EQ (shown.presetFiles.size(), 2);

    // a file appears before B in the folder's order: id 100 still means B
    ASSERT_TRUE (face().saveSessionToFile (presets.getChildFile ("A.velun")));
    // The built menu keeps its own file list, B at 100 and C at 101. A list read again now would
    // have A first, and id 100 would load the wrong file. A is also the current file at this
    // point, so ending on B proves that a load took place.
    velun::runSessionSnapshotMenuResult (face(), shown, 100, actions);
    EXPECT_EQ (face().getCurrentSessionFile(), presets.getChildFile ("B.velun"));
    EXPECT_FLOAT_EQ (processor->getPresetBpm(), 68.0f) << "B holds factory snapshot 2's tempo";

    // ids past the listed files do nothing
    velun::runSessionSnapshotMenuResult (face(), shown, 102, actions);
    velun::runSessionSnapshotMenuResult (face(), shown, 518, actions);
    EXPECT_EQ (face().getCurrentSessionFile(), presets.getChildFile ("B.velun"));
}

TEST_F (SessionMenu, RevertAndRevealAndSaveItems)
{
    ASSERT_TRUE (face().saveSessionToFile (presets.getChildFile ("Kept.velun")));
    // Read before the edit, so the value compared after the revert is the saved one.
    const float volume = processor->getStemAt (0)->volume.load();
    touchSession();

    // Runs at once although there are unsaved edits: choosing revert already says that they should
    // go.
    velun::runSessionSnapshotMenuResult (face(), velun::buildSessionSnapshotMenu (face()), 3, actions);
    EXPECT_FALSE (face().checkIsStateDirty());
    EXPECT_FLOAT_EQ (processor->getStemAt (0)->volume.load(), volume);
    EXPECT_EQ (window.syncs, 1);

    velun::runSessionSnapshotMenuResult (face(), velun::buildSessionSnapshotMenu (face()), 12, actions);
    ASSERT_EQ (window.revealed.size(), 1u);
    EXPECT_EQ (window.revealed[0], presets);

    // The revert left the session clean, so it is edited again to give the save something to
    // clear.
    touchSession();
    velun::runSessionSnapshotMenuResult (face(), velun::buildSessionSnapshotMenu (face()), 1, actions);
    EXPECT_TRUE (window.choosers.empty()) << "a current file is written without a chooser";
    EXPECT_FALSE (face().checkIsStateDirty());
    EXPECT_EQ (window.saveFlashes, 1);

    velun::runSessionSnapshotMenuResult (face(), velun::buildSessionSnapshotMenu (face()), 2, actions);
    ASSERT_EQ (window.choosers.size(), 1u);
    EXPECT_EQ (window.choosers[0].title, "Save Velun Snapshot");
}

//==============================================================================
class SaveAndSettingsMenus : public menurig::SessionWindowTest
{
};

TEST_F (SaveAndSettingsMenus, SaveMenuSavesOrAsksForAName)
{
    const auto shown = velun::buildSaveMenu (face());
    EXPECT_EQ (flatten (shown.menu), (Lines { "1 Save Snapshot  (Ctrl+S)", "2 Save Snapshot As...  (Ctrl+Shift+S)" }));

    // a factory session has no file: both ask for a name
    velun::runSaveMenuResult (face(), shown, 1, actions);
    velun::runSaveMenuResult (face(), shown, 2, actions);
    ASSERT_EQ (window.choosers.size(), 2u);
    // Writing to the chosen file also renames the session: its title becomes the file name without
    // the extension.
    window.choose ({ presets.getChildFile ("Cathedral Choir Cloud (Custom).velun") });
    EXPECT_TRUE (presets.getChildFile ("Cathedral Choir Cloud (Custom).velun").existsAsFile());
    EXPECT_EQ (face().getCurrentSessionTitle(), "Cathedral Choir Cloud (Custom)");
}

TEST_F (SaveAndSettingsMenus, SettingsMenuFollowsTheUpdateState)
{
    // The menu is given the update state as a plain struct, so each state can be set up here
    // without an update service or a network.
    velun::UpdateMenuState updates;
    updates.installedVersion = "1.1.0";
    const Lines body { "# Sorvane \xc2\xb7 by Velun Audio", "1 Add Audio Files...", "---", "# Session & Stems",
                       "4 Save Snapshot  (Ctrl+S)", "5 Save Snapshot As...  (Ctrl+Shift+S)", "6 Load Snapshot File...", "---",
                       "7 New Starter Session", "8 Clear All Stems", "---", "# Updates \xc2\xb7 Sorvane 1.1.0" };
    const Lines end { "25 Automatically Check for Updates [x]", "---", "26 User Guide & Help..." };

    EXPECT_EQ (flatten (velun::buildSettingsGearMenu (face(), updates).menu),
               concat (concat (body, { "24 Check for Updates..." }), end));

    updates.updateAvailable = true;
    updates.latestVersion = "1.2.0";
    updates.autoCheckUpdates = false;
    // The update item appears twice under the same id 20, at the very top and in the updates
    // section, where it replaces the check item 24. Both lines therefore lead to the same action.
    EXPECT_EQ (flatten (velun::buildSettingsGearMenu (face(), updates).menu),
               concat (concat (concat ({ "20 Update Available: Sorvane 1.2.0 - Install Update...", "---" }, body),
                               { "20 Install Update (1.2.0)..." }),
                       { "25 Automatically Check for Updates", "---", "26 User Guide & Help..." }));

    // The percentage is rounded and kept within 0 to 100: 0.4449 is 44.49 and shows 44, 0.445 is
    // 44.5 and shows 45, 1.5 stops at 100 and -0.2 at 0. NaN shows 0, which needs its own care
    // because comparisons with it are false.
    struct Progress { double fraction; const char* text; };
    for (const auto& p : { Progress { 0.0, "0" }, Progress { 0.4449, "44" }, Progress { 0.445, "45" },
                           Progress { 1.5, "100" }, Progress { -0.2, "0" }, Progress { std::nan (""), "0" } })
    {
        updates.downloading = true;
        updates.downloadFraction = p.fraction;
        // Only the first line is compared. An update is still marked as available, so this also
        // shows that a running download takes the place of the offer at the top.
        EXPECT_EQ (flatten (velun::buildSettingsGearMenu (face(), updates).menu)[0],
                   std::string ("20 Downloading Update (") + p.text + "%) - Show Progress...");
    }
}

TEST_F (SaveAndSettingsMenus, ClearAllStemsRunsWithoutAskingAndTheUpdateItemsCallTheWindow)
{
    touchSession();
    int dialogs = 0, checks = 0, toggles = 0;
    juce::String opened;
    actions.showUpdateDialog = [&] { ++dialogs; };
    actions.checkForUpdates = [&] { ++checks; };
    actions.toggleAutoCheckUpdates = [&] { ++toggles; };
    actions.openInBrowser = [&] (const juce::URL& url) { opened = url.toString (false); };
    actions.websiteAddress = "https://example.invalid";

    const auto shown = velun::buildSettingsGearMenu (face(), {});
    // The session has been edited, yet the stems go without a question.
    velun::runSettingsGearMenuResult (face(), shown, 8, actions);
    EXPECT_TRUE (window.questions.empty());
    EXPECT_EQ (face().getNumStems(), 0);
    EXPECT_EQ (window.syncs, 1);

    // 20, 24, 25 and 26 each reach one callback. 2 and 3 exist only in the standalone menu and
    // must do nothing in a plug-in, just like 0 for a dismissed menu and the unknown 99.
    for (int id : { 20, 24, 25, 26, 2, 3, 0, 99 })
        velun::runSettingsGearMenuResult (face(), shown, id, actions);
    EXPECT_EQ (dialogs, 1);
    EXPECT_EQ (checks, 1);
    EXPECT_EQ (toggles, 1);
    EXPECT_EQ (window.topBarRepaints, 1);
    EXPECT_EQ (opened, "https://example.invalid/help/sorvane");
    EXPECT_TRUE (window.revealed.empty()) << "the recordings item belongs to the standalone app";

    velun::runSettingsGearMenuResult (face(), shown, 1, actions);
    ASSERT_EQ (window.choosers.size(), 1u);
    EXPECT_EQ (window.choosers[0].title, "Add Audio Stems to Velun");

    // the new session asks first: the cleared stems are unsaved changes
    velun::runSettingsGearMenuResult (face(), shown, 7, actions);
    ASSERT_EQ (window.questions.size(), 1u);
    // The stem count is still 0 while the question is open, so the starter session is not loaded
    // ahead of the answer.
    EXPECT_EQ (face().getNumStems(), 0);
    window.answer (velun::SessionPrompts::dontSave);
    EXPECT_EQ (face().getCurrentSessionTitle(), "Starter Session");
    EXPECT_GT (face().getNumStems(), 0);
}

TEST (SettingsMenuStandalone, AddsDeviceSettingsAndTheRecordingsFolder)
{
    AsStandalone standalone;
    int settingsOpened = 0;
    velun::gOpenStandaloneAudioSettings = [&] { ++settingsOpened; };
    VelunAudioProcessor p;
    auto& face = p.getSessionFace();

    const auto shown = velun::buildSettingsGearMenu (face, {});
    const auto lines = flatten (shown.menu);
    EXPECT_EQ (Lines (lines.begin(), lines.begin() + 7),
               (Lines { "# Sorvane \xc2\xb7 by Velun Audio", "1 Add Audio Files...", "---", "2 Audio / MIDI Device Settings...",
                        "3 Open Recordings Folder in File Manager", "---", "# Session & Stems" }));

    std::vector<juce::File> revealed;
    velun::MenuActions actions;
    actions.revealToUser = [&] (const juce::File& f) { revealed.push_back (f); };
    // The two items take different routes: the device settings go through the global standalone
    // hook, the recordings folder through the callback in the actions passed in.
    velun::runSettingsGearMenuResult (face, shown, 2, actions);
    velun::runSettingsGearMenuResult (face, shown, 3, actions);
    EXPECT_EQ (settingsOpened, 1);
    const auto recordings = juce::File::getSpecialLocation (juce::File::userMusicDirectory)
                                .getChildFile ("Velun/Sorvane/Recordings");
    ASSERT_EQ (revealed.size(), 1u);
    EXPECT_EQ (revealed[0], recordings);
    // Choosing the item has to leave a real folder on disk, even before a first recording, because
    // a file manager cannot open one that is missing.
    EXPECT_TRUE (recordings.isDirectory());
}
