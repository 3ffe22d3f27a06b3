// The window's menus, prompts and notices as the top bar, the track list and the waveform reach
// them: each menu opens over the real window, dropped files that did not become tracks are named
// in the warning modal, and the save shortcuts and the add-audio button reach the file prompts.
#include "EditorRig.h"

#include "processor/SessionFace.h"
#include "support/ProcessorHarness.h"
#include "ui/VelunLookAndFeel.h"

#include <gtest/gtest.h>

#include <vector>

using editorrig::command;
using editorrig::OpenEditor;
using editorrig::shownModal;

namespace
{
/** Takes the window's file choosers: records what opens and lets the test answer. */
struct ChooserRecorder
{
    explicit ChooserRecorder (VelunAudioProcessorEditor& editor)
    {
        editor.chooserOpener = [this] (const velun::ChooserRequest& request, std::function<void (const juce::Array<juce::File>&)> onChosen)
        {
            requests.push_back (request);
            pending = std::move (onChosen);
        };
    }

    void choose (const juce::Array<juce::File>& files)
    {
        ASSERT_TRUE (pending != nullptr) << "no chooser is open";
        auto callback = std::move (pending);
        pending = nullptr;
        callback (files);
    }

    std::vector<velun::ChooserRequest> requests;
    std::function<void (const juce::Array<juce::File>&)> pending;
};
} // namespace

//==============================================================================
// Each of the top bar's menus, opened through the window on a real display.
struct EditorTopBarMenus : editorrig::WindowOnDesktop
{
    juce::Component* findMenu() const
    {
        for (auto* child : rig->editor->getChildren())
            if (child->isVisible() && child->getName() == "menu")
                return child;
        return nullptr;
    }

    void closeMenu()
    {
        juce::PopupMenu::dismissAllActiveMenus();
        ASSERT_TRUE (editorrig::runMessageLoopUntil ([this] { return findMenu() == nullptr; }, 1000));
        editorrig::runMessageLoop (250); // past the guard that keeps a just-closed menu shut
    }
};

TEST_F (EditorTopBarMenus, EveryOpenerShowsItsMenuUnderTheTopBar)
{
    using Opener = void (VelunAudioProcessorEditor::*) (juce::Rectangle<int>);
    struct Case
    {
        Opener open;
        const char* menuId;
        juce::Rectangle<int> button; // in the window
        const char* screenshot;
    };
    const Case cases[] = {
        { &VelunAudioProcessorEditor::openTempoDropdownMenu, "tempoHeaderMenu", { 420, 14, 80, 24 }, "tempo-menu-open" },
        { &VelunAudioProcessorEditor::openMidiDropdownMenu, "midiHeaderMenu", { 520, 14, 60, 24 }, "midi-menu-open" },
        { &VelunAudioProcessorEditor::openSaveDropdownMenu, "saveMenu", { 1040, 14, 40, 24 }, "save-menu-open" },
        { &VelunAudioProcessorEditor::openSessionSnapshotMenu, "sessionMenu", { 620, 14, 200, 24 }, "snapshot-menu-open" },
        { &VelunAudioProcessorEditor::openSettingsGearMenu, "gearMenu", { 1110, 14, 30, 24 }, "settings-menu-open" },
    };

    auto& editor = *rig->editor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.menuId);
        (editor.*c.open) (editor.localAreaToGlobal (c.button));
        EXPECT_EQ (velun::theme::getPopupMenuTracker().openMenuId, c.menuId);
        auto* menu = findMenu();
        ASSERT_NE (menu, nullptr) << "the menu is showing inside the window";
        editorrig::runMessageLoop (100);
        EXPECT_EQ (findMenu(), menu) << "and stays open until a choice";
        EXPECT_GT (menu->getY(), editor.getTopBar().getY()) << "under its button";

        if (c.screenshot != nullptr)
        {
            const auto image = rig->snapshot();
            EXPECT_EQ (image.getBounds(), editor.getLocalBounds());
            EXPECT_GT (editorrig::countColours (image.getClippedImage (menu->getBounds())), 8u) << "the menu is drawn";
            editorrig::saveScreenshot (image, c.screenshot);
        }
        closeMenu();
    }
}

TEST_F (EditorTopBarMenus, TheTopBarButtonsOpenTheirMenusAndAChoiceActsOnTheSession)
{
    auto& editor = *rig->editor;
    auto& face = rig->session();
    const auto sync = face.isHostTempoSync();

    editor.getTopBar().onTempoMenuRequested (editor.localAreaToGlobal (juce::Rectangle<int> (420, 14, 80, 24)));
    auto* menu = findMenu();
    ASSERT_NE (menu, nullptr);
    EXPECT_EQ (velun::theme::getPopupMenuTracker().openMenuId, "tempoHeaderMenu");

    // The first item of the tempo menu flips the host sync: choose it from the keyboard.
    menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (editorrig::runMessageLoopUntil ([&] { return face.isHostTempoSync() != sync; }, 2000))
        << "the chosen id ran against the session";
    EXPECT_EQ (findMenu(), nullptr);
    closeMenu();

    for (auto* request : { &editor.getTopBar().onMidiMenuRequested, &editor.getTopBar().onSaveMenuRequested,
                           &editor.getTopBar().onSessionMenuRequested, &editor.getTopBar().onSettingsMenuRequested })
    {
        (*request) (editor.localAreaToGlobal (juce::Rectangle<int> (600, 14, 60, 24)));
        EXPECT_NE (findMenu(), nullptr);
        closeMenu();
    }
}

TEST_F (EditorTopBarMenus, RevealingTheSnapshotsFolderHandsItToXdgOpenAsOneArgument)
{
    auto& editor = *rig->editor;
    auto& face = rig->session();
    auto calls = std::make_shared<std::vector<juce::StringArray>>();
    rig->processor.updateManager.setExternalLauncher ([calls] (const juce::StringArray& c) { calls->push_back (c); return true; });
    ASSERT_TRUE (face.getPresetsDirectory().createDirectory());

    editor.openSessionSnapshotMenu (editor.localAreaToGlobal (juce::Rectangle<int> (620, 14, 200, 24)));
    auto* menu = findMenu();
    ASSERT_NE (menu, nullptr);
    // The folder item is the menu's last: Up from no selection wraps round to it.
    menu->keyPressed (juce::KeyPress (juce::KeyPress::upKey));
    menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (editorrig::runMessageLoopUntil ([&] { return ! calls->empty(); }, 2000));
    EXPECT_EQ (calls->at (0), juce::StringArray ("xdg-open", face.getPresetsDirectory().getFullPathName()));
}

//==============================================================================
TEST (EditorDroppedFiles, FilesThatDidNotBecomeTracksAreNamedInTheWarningModal)
{
    OpenEditor rig (false, true);
    ASSERT_NE (rig.editor, nullptr);
    auto& editor = *rig.editor;
    auto& face = rig.session();

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("dropped", "");
    ASSERT_TRUE (folder.createDirectory());
    const auto notes = folder.getChildFile ("notes.txt");
    ASSERT_TRUE (notes.replaceWithText ("not audio"));
    const auto good = testproc::writeSineStem (folder, "good.wav", 330.0, 0.5);
    const auto missing = folder.getChildFile ("missing.wav");

    using Drop = std::function<void (const juce::StringArray&)>;
    const std::pair<const char*, Drop> targets[] = {
        { "waveform", [&editor] (const juce::StringArray& f) { editor.getWaveform().filesDropped (f, 20, 20); } },
        { "track list", [&editor] (const juce::StringArray& f) { editor.getStemList().filesDropped (f, 20, 20); } },
    };

    for (const auto& [where, drop] : targets)
    {
        SCOPED_TRACE (where);
        editor.getWarningModal() = {};
        const auto before = face.getNumStems();

        drop ({ good.getFullPathName() });
        EXPECT_EQ (face.getNumStems(), before + 1);
        EXPECT_EQ (shownModal (editor), nullptr) << "nothing to report when every file became a track";

        drop ({ notes.getFullPathName(), good.getFullPathName(), missing.getFullPathName() });
        EXPECT_EQ (face.getNumStems(), before + 2);
        auto* modal = shownModal (editor);
        ASSERT_NE (modal, nullptr);
        EXPECT_EQ (modal->getBounds(), editor.getLocalBounds());
        EXPECT_TRUE (modal->getMessage().contains ("notes.txt")) << modal->getMessage();
        EXPECT_TRUE (modal->getMessage().contains ("missing.wav")) << modal->getMessage();
        EXPECT_FALSE (modal->getMessage().contains ("good.wav")) << modal->getMessage();
        EXPECT_FALSE (modal->getMessage().contains (folder.getFullPathName())) << "names, not paths";
    }
    editorrig::saveScreenshot (rig.snapshot(), "files-not-added");

    // The middle button asks for other files instead.
    ChooserRecorder choosers (editor);
    auto* modal = shownModal (editor);
    ASSERT_NE (modal, nullptr);
    modal->finishWith (2);
    editorrig::runMessageLoop (30);
    EXPECT_EQ (shownModal (editor), nullptr);
    ASSERT_EQ (choosers.requests.size(), 1u);
    EXPECT_EQ (choosers.requests[0].title, "Add Audio Stems to Velun");

    editor.getWarningModal() = {};
    folder.deleteRecursively();
}

//==============================================================================
TEST (EditorFilePrompts, SaveShortcutsAndTheAddButtonReachTheChoosers)
{
    OpenEditor rig (false, true);
    ASSERT_NE (rig.editor, nullptr);
    auto& editor = *rig.editor;
    auto& face = rig.session();
    ChooserRecorder choosers (editor);

    const auto presets = face.getPresetsDirectory();
    const auto target = presets.getChildFile ("Wired Save.velun");
    target.deleteFile();

    // No snapshot file yet: Cmd+S asks where to save.
    ASSERT_EQ (face.getCurrentSessionFile(), juce::File());
    ASSERT_TRUE (editor.keyPressed (command ('s')));
    ASSERT_EQ (choosers.requests.size(), 1u);
    EXPECT_EQ (choosers.requests[0].title, "Save Velun Snapshot");
    EXPECT_NE (choosers.requests[0].flags & juce::FileBrowserComponent::saveMode, 0);
    EXPECT_FALSE (target.exists());

    choosers.choose ({ target });
    EXPECT_TRUE (target.existsAsFile());
    EXPECT_EQ (face.getCurrentSessionFile(), target);
    EXPECT_EQ (editor.getTopBar().saveFlashCountdown, 52);
    EXPECT_FALSE (editor.getTopBar().stateDirty);

    // With a snapshot file, Cmd+S writes it without asking; Cmd+Shift+S always asks.
    editor.getTopBar().saveFlashCountdown = 0;
    ASSERT_TRUE (editor.keyPressed (command ('s')));
    EXPECT_EQ (choosers.requests.size(), 1u);
    EXPECT_EQ (editor.getTopBar().saveFlashCountdown, 52);
    ASSERT_TRUE (editor.keyPressed (command ('s', true)));
    ASSERT_EQ (choosers.requests.size(), 2u);
    EXPECT_EQ (choosers.requests[1].title, "Save Velun Snapshot");
    EXPECT_EQ (choosers.requests[1].initialFile, target);
    choosers.choose ({});

    // The track list's add button asks for audio files and adds the chosen ones.
    const auto folder = presets.getSiblingFile ("Wired Imports");
    ASSERT_TRUE (folder.createDirectory());
    const auto stem = testproc::writeSineStem (folder, "added.wav", 220.0, 0.5);
    const auto before = face.getNumStems();
    ASSERT_TRUE (editor.getStemList().onAddAudioRequested != nullptr);
    editor.getStemList().onAddAudioRequested();
    ASSERT_EQ (choosers.requests.size(), 3u);
    EXPECT_EQ (choosers.requests[2].title, "Add Audio Stems to Velun");
    choosers.choose ({ stem });
    ASSERT_EQ (face.getNumStems(), before + 1);
    EXPECT_EQ (rig.processor.getStemAt (before)->file, stem);

    target.deleteFile();
    folder.deleteRecursively();
}

TEST (EditorFilePrompts, TheUnsavedChangesQuestionOpensInTheWindowAndCancelKeepsTheSession)
{
    OpenEditor rig (false, true);
    ASSERT_NE (rig.editor, nullptr);
    auto& editor = *rig.editor;
    auto& face = rig.session();

    auto stem = rig.processor.getStemAt (0);
    ASSERT_NE (stem, nullptr);
    stem->volume.store (stem->volume.load() * 0.5f + 0.01f);
    ASSERT_TRUE (face.checkIsStateDirty());
    const auto before = rig.processor.buildCanonicalStateXml();

    int runs = 0;
    editor.getSessionPrompts().confirmDiscardOrSaveThenRun ([&runs] { ++runs; });
    auto* modal = shownModal (editor);
    ASSERT_NE (modal, nullptr) << "the question is asked inside the window";
    EXPECT_EQ (modal->getTitle(), "Unsaved Changes");
    EXPECT_TRUE (modal->getMessage().contains ("Cathedral Choir Cloud")) << modal->getMessage();
    EXPECT_EQ (runs, 0) << "nothing runs before an answer";

    const auto shot = rig.snapshot();
    EXPECT_GT (editorrig::countColours (shot.getClippedImage (editor.getLocalBounds().withSizeKeepingCentre (300, 120))), 8u);
    editorrig::saveScreenshot (shot, "unsaved-changes-prompt");

    editor.getWarningModal() = {};   // closing the question unanswered is a cancel
    EXPECT_EQ (runs, 0);
    EXPECT_EQ (rig.processor.buildCanonicalStateXml(), before);
    EXPECT_TRUE (face.checkIsStateDirty());
}
