// The window's file prompts with the chooser's and the question's answers given by the test:
// where a save lands, when a guarded action runs, and what adding audio files does.
#include "ui/MenuRig.h"

#include "support/ProcessorHarness.h"
#include "files/SafeFileName.h"

#include <gtest/gtest.h>

#include <optional>

class SessionPrompts : public menurig::SessionWindowTest
{
protected:
    int actionRuns = 0;
    std::function<void()> countedAction() { return [this] { ++actionRuns; }; }
};

TEST_F (SessionPrompts, SaveAsProposesANameFromTheSession)
{
    // a factory snapshot: its title with " (Custom)" in the presets folder
    auto request = prompts->makeSaveAsRequest();
    EXPECT_EQ (request.title, "Save Velun Snapshot");
    EXPECT_EQ (request.patterns, "*.velun");
    EXPECT_EQ (request.initialFile, presets.getChildFile ("Cathedral Choir Cloud (Custom).velun"));
    EXPECT_EQ (request.flags, juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::warnAboutOverwriting);

    // no factory snapshot and no file
    face().startNewStarterSession();
    EXPECT_EQ (prompts->makeSaveAsRequest().initialFile, presets.getChildFile ("My Velun Snapshot.velun"));

    // a current file proposes itself
    ASSERT_TRUE (face().saveSessionToFile (presets.getChildFile ("Evening.velun")));
    EXPECT_EQ (prompts->makeSaveAsRequest().initialFile, presets.getChildFile ("Evening.velun"));

    EXPECT_EQ (prompts->makeLoadRequest().title, "Load Velun Snapshot");
    EXPECT_EQ (prompts->makeLoadRequest().initialFile, presets);
    const auto add = velun::SessionPrompts::makeAddAudioRequest();
    EXPECT_EQ (add.patterns, "*.wav;*.aif;*.aiff;*.flac;*.mp3;*.ogg");
    EXPECT_NE (add.flags & juce::FileBrowserComponent::canSelectMultipleItems, 0);
}

TEST_F (SessionPrompts, SaveWritesTheCurrentFileAtOnceOrAsksForOne)
{
    std::vector<bool> results;
    const auto record = [&] (bool saved) { results.push_back (saved); };

    // no file yet: a chooser, then the chosen file becomes the session's
    prompts->saveCurrentOrPromptSaveAs (record);
    ASSERT_EQ (window.choosers.size(), 1u);
    const auto chosen = window.choosers[0].initialFile;
    window.choose ({ chosen });
    ASSERT_EQ (results, std::vector<bool> { true });
    EXPECT_TRUE (chosen.existsAsFile());
    EXPECT_EQ (face().getCurrentSessionFile(), chosen);
    EXPECT_EQ (window.saveFlashes, 1);

    // with a file: written without a dialog
    touchSession();
    prompts->saveCurrentOrPromptSaveAs (record);
    EXPECT_EQ (window.choosers.size(), 1u);
    EXPECT_EQ (results, (std::vector<bool> { true, true }));
    EXPECT_FALSE (face().checkIsStateDirty());
    EXPECT_EQ (window.saveFlashes, 2);

    // a cancelled chooser reports false and writes nothing
    prompts->promptSaveAs (record);
    window.choose ({});
    EXPECT_EQ (results.back(), false);
    EXPECT_EQ (window.saveFlashes, 2);
}

TEST_F (SessionPrompts, UnsavedChangesAskFirstAndOnlyASuccessfulSaveRunsTheAction)
{
    // clean: at once, no question
    prompts->confirmDiscardOrSaveThenRun (countedAction());
    EXPECT_EQ (actionRuns, 1);
    EXPECT_TRUE (window.questions.empty());

    touchSession();
    prompts->confirmDiscardOrSaveThenRun (countedAction());
    ASSERT_EQ (window.questions.size(), 1u);
    EXPECT_EQ (window.questions[0].title, "Unsaved Changes");
    EXPECT_EQ (window.questions[0].message, "Save changes to \"Cathedral Choir Cloud\" first?");
    EXPECT_EQ (window.questions[0].buttons, (juce::StringArray { "Save", "Don't Save", "Cancel" }));

    window.answer (velun::SessionPrompts::cancel);
    EXPECT_EQ (actionRuns, 1);

    // save, then cancel the save dialog: nothing runs, nothing is written
    prompts->confirmDiscardOrSaveThenRun (countedAction());
    window.answer (velun::SessionPrompts::save);
    ASSERT_EQ (window.choosers.size(), 1u);
    window.choose ({});
    EXPECT_EQ (actionRuns, 1);
    EXPECT_TRUE (face().checkIsStateDirty());

    // save, then a name: written, then the action
    prompts->confirmDiscardOrSaveThenRun (countedAction());
    window.answer (velun::SessionPrompts::save);
    window.choose ({ presets.getChildFile ("Kept.velun") });
    EXPECT_EQ (actionRuns, 2);
    EXPECT_TRUE (presets.getChildFile ("Kept.velun").existsAsFile());
    EXPECT_FALSE (face().checkIsStateDirty());

    // don't save: runs and the changes stay unsaved
    touchSession();
    prompts->confirmDiscardOrSaveThenRun (countedAction());
    window.answer (velun::SessionPrompts::dontSave);
    EXPECT_EQ (actionRuns, 3);
    EXPECT_TRUE (face().checkIsStateDirty());
}

TEST_F (SessionPrompts, AFailedSaveKeepsTheSessionAndSkipsTheAction)
{
    // the current file's folder turns into a file: no save can succeed there, even as root
    const auto folder = presets.getChildFile ("Sub");
    ASSERT_TRUE (face().saveSessionToFile (folder.getChildFile ("Held.velun")));
    ASSERT_TRUE (folder.deleteRecursively());
    ASSERT_TRUE (folder.replaceWithText ("in the way"));
    touchSession();

    prompts->confirmDiscardOrSaveThenRun (countedAction());
    window.answer (velun::SessionPrompts::save);
    EXPECT_TRUE (window.choosers.empty());
    EXPECT_EQ (actionRuns, 0);
    EXPECT_EQ (window.saveFlashes, 0);
    EXPECT_TRUE (face().checkIsStateDirty());
}

TEST_F (SessionPrompts, ASaveChooserAnsweringAfterTheWindowClosedReportsFalse)
{
    std::vector<bool> results;
    prompts->promptSaveAs ([&] (bool saved) { results.push_back (saved); });
    int questionRuns = 0;
    touchSession();
    prompts->confirmDiscardOrSaveThenRun ([&] { ++questionRuns; });
    auto chooser = std::move (window.pendingChooser);
    auto question = std::move (window.pendingQuestion);

    prompts.reset();
    ASSERT_TRUE (chooser != nullptr && question != nullptr);
    chooser ({ presets.getChildFile ("Late.velun") });
    question (velun::SessionPrompts::dontSave);
    EXPECT_EQ (results, std::vector<bool> { false });
    EXPECT_FALSE (presets.getChildFile ("Late.velun").exists());
    EXPECT_EQ (questionRuns, 0);
}

TEST_F (SessionPrompts, AddingThreeFilesAddsThreeStemsInOrderAndSelectsTheLast)
{
    const auto folder = presets.getSiblingFile ("Imports");
    ASSERT_TRUE (folder.createDirectory());
    const juce::Array<juce::File> files { testproc::writeSineStem (folder, "one.wav", 220.0, 0.5),
                                          folder.getChildFile ("missing.wav"),
                                          testproc::writeSineStem (folder, "two.wav", 330.0, 0.5),
                                          testproc::writeSineStem (folder, "three.wav", 440.0, 0.5) };
    const int before = face().getNumStems();

    prompts->openAddAudioDialog();
    ASSERT_EQ (window.choosers.size(), 1u);
    window.choose (files);

    ASSERT_EQ (face().getNumStems(), before + 3) << "a file that cannot be read is simply not added";
    EXPECT_EQ (processor->getStemAt (before)->file, files[0]);
    EXPECT_EQ (processor->getStemAt (before + 1)->file, files[2]);
    EXPECT_EQ (processor->getStemAt (before + 2)->file, files[3]);
    EXPECT_EQ (face().getSelectedStemIndex(), before + 2);
    EXPECT_EQ (window.syncs, 1);
    // the file that could not be added is named, as a drop names it
    ASSERT_EQ (window.filesNotAdded.size(), 1u);
    EXPECT_EQ (window.filesNotAdded[0].paths, juce::StringArray (files[1].getFullPathName()));
    EXPECT_TRUE (window.filesNotAdded[0].reason.isEmpty());

    // nothing chosen: nothing redrawn
    prompts->openAddAudioDialog();
    window.choose ({});
    EXPECT_EQ (window.syncs, 1);
    folder.deleteRecursively();
}

TEST_F (SessionPrompts, LoadingAChosenSnapshot)
{
    ASSERT_TRUE (face().loadFactoryPreset (4));
    ASSERT_TRUE (face().saveSessionToFile (presets.getChildFile ("Four.velun")));
    ASSERT_TRUE (face().loadFactoryPreset (0));

    prompts->loadPresetFromFile();
    window.choose ({ presets.getChildFile ("Gone.velun") });
    EXPECT_EQ (face().getFactoryPresetIndex(), 0) << "a file that is gone changes nothing";
    EXPECT_EQ (window.syncs, 0);
    EXPECT_EQ (window.snapshotsNotLoaded, std::vector<juce::File> { presets.getChildFile ("Gone.velun") });

    prompts->loadPresetFromFile();
    window.choose ({ presets.getChildFile ("Four.velun") });
    EXPECT_EQ (face().getCurrentSessionFile(), presets.getChildFile ("Four.velun"));
    EXPECT_EQ (window.syncs, 1);
    EXPECT_EQ (window.snapshotsNotLoaded.size(), 1u);
    EXPECT_TRUE (window.filesNotAdded.empty());
}

// A snapshot that fails, picked from the menu or the chooser, and files "+ ADD" cannot decode are
// reported, never dropped in silence; the session stays as it was.
TEST_F (SessionPrompts, SnapshotsThatFailAndFilesThatCannotBeAddedAreReported)
{
    const auto broken = presets.getChildFile ("Broken.velun");
    ASSERT_TRUE (broken.replaceWithText ("not a session"));
    const auto folder = presets.getSiblingFile ("Imports");
    ASSERT_TRUE (folder.createDirectory());
    const auto notAudio = folder.getChildFile ("notes.wav");
    ASSERT_TRUE (notAudio.replaceWithText ("not audio either"));
    const auto stateNow = [this]
    {
        juce::MemoryBlock block;
        processor->getStateInformation (block);
        return block;
    };
    const auto state = stateNow();

    prompts->loadChosenSnapshot (broken);
    ASSERT_EQ (window.snapshotsNotLoaded, std::vector<juce::File> { broken });

    // the same file picked from the snapshot menu
    const auto shown = velun::buildSessionSnapshotMenu (face());
    const int index = shown.presetFiles.indexOf (broken);
    ASSERT_GE (index, 0);
    velun::runSessionSnapshotMenuResult (face(), shown, velun::menuIds::sessionUserBase + index, actions);
    EXPECT_EQ (window.snapshotsNotLoaded.size(), 2u);

    prompts->openAddAudioDialog();
    window.choose ({ notAudio });
    ASSERT_EQ (window.filesNotAdded.size(), 1u);
    EXPECT_EQ (window.filesNotAdded[0].paths, juce::StringArray (notAudio.getFullPathName()));

    EXPECT_EQ (stateNow(), state);
    folder.deleteRecursively();
}

// Stems past the session's audio budget are named with the reason, whether a snapshot or
// "+ ADD" brought them; the rest of the snapshot loads.
TEST_F (SessionPrompts, StemsPastTheAudioBudgetAreReportedWithTheReason)
{
    const auto folder = presets.getSiblingFile ("Imports");
    ASSERT_TRUE (folder.createDirectory());
    const auto small = testproc::writeSineStem (folder, "small.wav", 220.0, 0.5);
    const auto big = testproc::writeSineStem (folder, "big.wav", 330.0, 4.0);
    face().clearAllStems();
    ASSERT_TRUE (face().addStemFromFile (small));
    ASSERT_TRUE (face().addStemFromFile (big));
    ASSERT_TRUE (face().saveSessionToFile (presets.getChildFile ("Two.velun")));
    face().clearAllStems();
    processor->setDecodedAudioBudget (1000000);   // small (192,000 bytes) fits, big (1,536,000) not

    ASSERT_TRUE (prompts->loadChosenSnapshot (presets.getChildFile ("Two.velun")));
    EXPECT_EQ (face().getNumStems(), 1);
    ASSERT_EQ (window.filesNotAdded.size(), 1u);
    EXPECT_EQ (window.filesNotAdded[0].paths, juce::StringArray (big.getFullPathName()));
    EXPECT_EQ (window.filesNotAdded[0].reason, velun::SessionPrompts::audioBudgetReason);

    prompts->addAudioFiles ({ big });
    ASSERT_EQ (window.filesNotAdded.size(), 2u);
    EXPECT_EQ (window.filesNotAdded[1].reason, velun::SessionPrompts::audioBudgetReason);
    folder.deleteRecursively();
}

//==============================================================================
// Typed names never leave the presets folder, and a name the chooser did not confirm never
// overwrites a file.
TEST_F (SessionPrompts, TypedNamesLandInThePresetsFolderUnderSafeNames)
{
    const juce::String longName = juce::String::repeatedString ("n", 300);
    // two bytes each in UTF-8: the byte bound cuts first
    const juce::String longWide = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xbc"), 300);
    struct Case
    {
        juce::String typed;
        juce::String lands;
    };
    const Case cases[] = {
        { "../../x", "x.velun" },
        { "a/b", "a-b.velun" },
        { "..\\..\\win", "win.velun" },
        { "con", "_con.velun" },
        { "LPT1.velun", "_LPT1.velun" },
        { "", "My Velun Snapshot.velun" },
        { "  ..  ", "My Velun Snapshot.velun" },
        { "~root", "root.velun" },
        { ".hidden", "hidden.velun" },
        { "tab\there\x01", "tabhere.velun" },
        { "what?: \"now\" <*|>", "what__ _now_ ____.velun" },
        { "v1..2", "v1.2.velun" },
        { "Evening.velun", "Evening.velun" },
        { longName, juce::String::repeatedString ("n", velun::safeFileName::maxNameCharacters) + ".velun" },
        { longWide, longWide.substring (0, velun::safeFileName::maxNameBytes / 2) + ".velun" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed.toStdString());
        const auto target = presets.getChildFile (c.lands);
        EXPECT_EQ (prompts->whereTypedNameSaves (c.typed), target);
        ASSERT_TRUE (prompts->saveAsTypedName (c.typed));
        EXPECT_TRUE (target.existsAsFile());
        EXPECT_EQ (face().getCurrentSessionFile(), target);
        target.deleteFile();
    }

    // nothing was written anywhere else
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    for (const auto& f : home.findChildFiles (juce::File::findFiles, true, "*.velun"))
        EXPECT_TRUE (f.isAChildOf (presets)) << f.getFullPathName();
}

// Save As writes where the person chose, under a safe name; a name the chooser did not confirm
// never overwrites a file there, and a folder that cannot take the file fails the save.
TEST_F (SessionPrompts, SaveAsWritesIntoTheChosenFolderUnderASafeName)
{
    const auto elsewhere = presets.getSiblingFile ("Elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());
    ASSERT_TRUE (elsewhere.getChildFile ("_con.velun").replaceWithText ("an earlier song"));
    ASSERT_TRUE (presets.getChildFile ("Song.velun").replaceWithText ("a preset"));
    ASSERT_TRUE (elsewhere.getChildFile ("in the way").replaceWithText ("not a folder"));

    struct Case
    {
        juce::File chosen;
        juce::File lands; // empty: the save fails
    };
    const Case cases[] {
        { elsewhere.getChildFile ("Song.velun"), elsewhere.getChildFile ("Song.velun") },
        { elsewhere.getChildFile ("Song"), elsewhere.getChildFile ("Song (2).velun") }, // not warned about "Song.velun"
        { elsewhere.getChildFile ("what?.velun"), elsewhere.getChildFile ("what_.velun") },
        { elsewhere.getChildFile (".hidden"), elsewhere.getChildFile ("hidden.velun") },
        { elsewhere.getChildFile ("con"), elsewhere.getChildFile ("_con (2).velun") }, // not warned about "_con"
        { elsewhere.getChildFile ("_con.velun"), elsewhere.getChildFile ("_con.velun") }, // warned: may overwrite
        { elsewhere.getChildFile ("in the way").getChildFile ("Song.velun"), {} }, // a file where the folder should be
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.chosen.getFullPathName().toStdString());
        const auto flashes = window.saveFlashes;
        std::optional<bool> saved;
        prompts->promptSaveAs ([&] (bool ok) { saved = ok; });
        window.choose ({ c.chosen });
        ASSERT_TRUE (saved.has_value());
        if (c.lands == juce::File())
        {
            EXPECT_FALSE (*saved);
            EXPECT_EQ (window.saveFlashes, flashes);
            continue;
        }
        EXPECT_TRUE (*saved);
        EXPECT_EQ (face().getCurrentSessionFile(), c.lands);
        EXPECT_GT (c.lands.getSize(), 100) << "a snapshot, not what was there";
    }

    EXPECT_EQ (presets.getChildFile ("Song.velun").loadFileAsString(), "a preset");
    EXPECT_TRUE (elsewhere.getChildFile ("in the way").existsAsFile());
    EXPECT_EQ (presets.findChildFiles (juce::File::findFiles, true, "*.velun").size(), 1)
        << "nothing lands in the snapshot folder";
    elsewhere.deleteRecursively();
}
