// What the window says when a write it started fails (Ctrl+S, Save As, Record, the recordings
// folder) and when a folder it opens does not open: each notice names what, where and why, and a
// failed save keeps the unsaved mark. Each case runs in a HOME of its own where a plain file
// stands where a folder must be.
#include "EditorRig.h"
#include "ui/SyntheticMouse.h"

#include "support/ScopedHome.h"
#include "support/TestAudio.h"
#include "ui/EditorMenus.h"
#include "ui/TopBarComponent.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

using editorrig::command;
using editorrig::OpenEditor;
using editorrig::shownModal;
using testsupport::ScopedHome;

namespace
{
/** The window of a standalone app's processor (Record is offered there only). */
std::unique_ptr<OpenEditor> openStandaloneWindow()
{
    // The type applies to processors constructed after this call, so it has to be set before
    // OpenEditor makes its own. It is put back straight afterwards, or processors made by later
    // tests would count as standalone too.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    auto rig = std::make_unique<OpenEditor> (false, true);
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return rig;
}
} // namespace

TEST (WriteNotices, EveryFailedWriteTheWindowStartsSaysWhatWhereAndWhy)
{
    // One row for each failing write. The loop below prepares the window and the blocked folder,
    // runs `act`, then compares the notice with the remaining fields.
    struct Case
    {
        const char* what;
        const char* fileInHome;   // made a plain file once the window is open
        // A failed ASSERT in here returns from the lambda only, so the checks that follow `act`
        // still run.
        std::function<void (OpenEditor&)> act;
        juce::StringArray said;   // in the notice's message
        // Decides two things: which middle button the notice must offer, and whether the unsaved
        // mark is checked again afterwards.
        bool isSave;
    };
    const Case cases[] = {
        { "Ctrl+S, the snapshot's folder now a file", "Snapshots",
          [] (OpenEditor& rig) { ASSERT_TRUE (rig.editor->keyPressed (command ('s'))); },
          { "The snapshot could not be written to ~/Snapshots/Mine.velun: Not a directory.", "unsaved" }, true },
        { "Save As, ~/Music a file", "Music",
          [] (OpenEditor& rig)
          {
              std::function<void (const juce::Array<juce::File>&)> chosen;
              // Takes the place of the file dialog: it only keeps the callback, so the choice can
              // be made below, after keyPressed has returned, as it would be with a dialog that
              // does not block.
              rig.editor->chooserOpener = [&chosen] (const velun::ChooserRequest&, std::function<void (const juce::Array<juce::File>&)> onChosen)
              {
                  chosen = std::move (onChosen);
              };
              ASSERT_TRUE (rig.editor->keyPressed (command ('s', true)));
              ASSERT_TRUE (chosen != nullptr);
              // "~" is resolved when the File is made. That happens while `act` runs, with the
              // case's own HOME already in place, so the path lies under the blocked Music.
              chosen ({ juce::File ("~/Music/Velun/Sorvane/Presets/Take.velun") });
          },
          { "The snapshot could not be written to ~/Music/Velun/Sorvane/Presets/Take.velun: Not a directory." }, true },
        { "Record, ~/Music a file", "Music",
          [] (OpenEditor& rig)
          {
              auto& bar = rig.editor->getTopBar();
              // The press and the release both land on the centre of the button as laid out, so
              // this goes through the bar's own mouse handling and not straight to the session.
              const auto at = bar.getLayout().record().getCentre();
              bar.mouseDown (uitest::mouseEvent (bar, at, at, juce::ModifierKeys::leftButtonModifier, 1));
              bar.mouseUp (uitest::mouseEvent (bar, at, at, {}, 1));
              EXPECT_FALSE (rig.session().isRecording());
          },
          { "The recording could not be written to ~/Music/Velun/Sorvane/Recordings: Not a directory." }, false },
        { "Open Recordings Folder in File Manager, ~/Music a file", "Music",
          [] (OpenEditor& rig)
          {
              auto& editor = *rig.editor;
              velun::MenuActions actions;
              // The menu's result is run directly, without opening a menu. Revealing anything
              // fails the test, because the folder cannot exist under a plain file, and the write
              // failure is handed to the editor so that it appears as an ordinary notice.
              actions.revealToUser = [] (const juce::File&) { ADD_FAILURE() << "nothing to open"; };
              actions.showWriteFailed = [&editor] (const velun::WriteFailure& f) { editor.showWriteFailed (f); };
              velun::runSettingsGearMenuResult (rig.session(), velun::buildSettingsGearMenu (rig.session(), {}),
                                                velun::menuIds::gearRecordingsFolder, actions);
          },
          { "The recordings folder could not be written to ~/Music/Velun/Sorvane/Recordings: Not a directory." }, false },
        { "Reveal Snapshots Folder in File Manager, ~/Music a file", "Music",
          [] (OpenEditor& rig)
          {
              auto& editor = *rig.editor;
              velun::MenuActions actions;
              actions.revealToUser = [] (const juce::File&) { ADD_FAILURE() << "nothing to open"; };
              actions.showWriteFailed = [&editor] (const velun::WriteFailure& f) { editor.showWriteFailed (f); };
              velun::runSessionSnapshotMenuResult (rig.session(), velun::buildSessionSnapshotMenu (rig.session()),
                                                   velun::menuIds::sessionRevealFolder, actions);
          },
          { "The snapshots folder could not be written to ~/Music/Velun/Sorvane/Presets: Not a directory." }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto rig = openStandaloneWindow();   // the factory session, before the home changes
        ASSERT_NE (rig->editor, nullptr);
        rig->editor->setSize (VelunAudioProcessorEditor::defaultWidth, VelunAudioProcessorEditor::defaultHeight);
        rig->processor.prepareToPlay (48000.0, 512);
        rig->tick();
        // Nothing may be showing yet, otherwise the notice found after `act` could be an older
        // one.
        ASSERT_EQ (shownModal (*rig->editor), nullptr);

        ScopedHome home;
        auto& face = rig->session();
        // Ctrl+S writes to the file the session already has, so that case needs one successful
        // save while Snapshots can still be a folder. Save As is a save too, but it blocks Music
        // and gets its path from the chooser.
        if (c.isSave && juce::String (c.fileInHome) == "Snapshots")
            ASSERT_TRUE (face.saveSessionToFile (juce::File ("~/Snapshots/Mine.velun")));
        ASSERT_TRUE (home.makeFileAt (c.fileInHome));   // the folder, replaced by a file
        rig->processor.masterVolume.store (0.41f);       // an unsaved edit
        // The edit is a bare store into an atomic, so the editor finds out about it on its ticks.
        // The mark is then asserted, because "still unsaved" at the end means nothing unless it
        // was set before the write.
        for (int i = 0; i < 12; ++i)
            rig->tick();
        ASSERT_TRUE (rig->editor->getTopBar().stateDirty);

        c.act (*rig);
        rig->tick();
        auto* notice = shownModal (*rig->editor);
        // Recorded and skipped instead of asserted, so the other cases still run and the processor
        // is released on this path as well.
        if (notice == nullptr)
        {
            ADD_FAILURE() << "nothing was said";
            rig->processor.releaseResources();
            continue;
        }
        EXPECT_EQ (notice->getTitle(), "Not Written");
        EXPECT_EQ (notice->getMiddleButtonText(), c.isSave ? "Save As..." : velun::NoticeQueue::copyButtonText)
            << "Save As only where the session itself went unkept";
        for (const auto& said : c.said)
            EXPECT_TRUE (notice->getMessage().contains (said)) << notice->getMessage().toStdString();
        if (c.isSave)
        {
            // As many ticks as it took to set the mark, so a save wrongly taken as done has the
            // same time to clear it.
            for (int i = 0; i < 12; ++i)
                rig->tick();
            EXPECT_TRUE (rig->editor->getTopBar().stateDirty) << "a failed save keeps the unsaved mark";
            EXPECT_EQ (rig->editor->getTopBar().saveFlashCountdown, 0) << "and nothing flashes";
        }
        // The row's index, from 0, keeps the file names apart. It works only because `c` is a
        // reference into `cases`; a copy would have an unrelated address.
        editorrig::saveScreenshot (rig->snapshot(), "notice-not-written-" + juce::String (&c - cases));
        rig->processor.releaseResources();
    }
}

TEST (WriteNotices, AFolderThatDoesNotOpenSaysWhy)
{
    struct Case
    {
        const char* what;
        const char* opener;   // the xdg-open on the PATH; none when empty
        const char* said;
    };
    // Three different failures: no program to start, a program that starts and exits with 3, and a
    // file that exists and is executable but whose interpreter does not, so the system refuses to
    // run it.
    const Case cases[] = {
        { "no xdg-open (no xdg-utils)", "", "xdg-open was not found: install the xdg-utils package." },
        { "xdg-open finds no application", "#!/bin/sh\nexit 3\n", "No application is set up to open it" },
        { "xdg-open cannot run at all", "#!/nonexistent/interpreter\n", "xdg-open could not be run." },
    };

    // Read once before the loop, so every pass restores the real PATH and not the folder of an
    // earlier case.
    const auto previousPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        OpenEditor rig (false, true);
        ASSERT_NE (rig.editor, nullptr);
        rig.editor->setSize (VelunAudioProcessorEditor::defaultWidth, VelunAudioProcessorEditor::defaultHeight);

        const auto bin = testaudio::makeTempFolder ("bin");
        if (juce::String (c.opener).isNotEmpty())
        {
            const auto script = bin.getChildFile ("xdg-open");
            // Plain "\n" endings and no Unicode header matter here: "#!" must be the very first
            // bytes, and a carriage return would become part of the interpreter's name.
            ASSERT_TRUE (script.replaceWithText (c.opener, false, false, "\n"));
            ASSERT_TRUE (script.setExecutePermission (true));
        }
        const auto folder = testaudio::makeTempFolder ("Recordings");
        // PATH holds this one folder, so an xdg-open installed on the machine cannot be found. The
        // script still runs because /bin/sh is an absolute path and exit is built into the shell.
        // PATH is restored right after the call, before anything else can depend on it.
        setenv ("PATH", bin.getFullPathName().toRawUTF8(), 1);
        rig.session().openFolder (folder);
        setenv ("PATH", previousPath.toRawUTF8(), 1);

        // The outcome is not expected when openFolder returns, so the loop runs and the window is
        // ticked until a notice appears, for at most 5000 ms.
        const bool said = editorrig::runMessageLoopUntil ([&rig]
        {
            rig.tick();
            return shownModal (*rig.editor) != nullptr;
        }, 5000);
        if (! said)
        {
            ADD_FAILURE() << "nothing was said";
            continue;
        }
        const auto* notice = shownModal (*rig.editor);
        EXPECT_EQ (notice->getTitle(), "Could Not Open");
        EXPECT_TRUE (notice->getMessage().startsWith ("The folder ~/" + folder.getFileName() + " did not open."))
            << notice->getMessage().toStdString();
        EXPECT_TRUE (notice->getMessage().contains (c.said)) << notice->getMessage().toStdString();
        editorrig::saveScreenshot (rig.snapshot(), "notice-could-not-open-" + juce::String (&c - cases));
        bin.deleteRecursively();
        folder.deleteRecursively();
    }
}

TEST (WriteNotices, AFactorySessionThatCouldNotGetItsSoundsSaysWhyWhenTheWindowOpens)
{
    // The order matters: HOME must be replaced and Music blocked before OpenEditor is made,
    // because the factory sounds are written during its construction.
    ScopedHome home;
    ASSERT_TRUE (home.makeFileAt ("Music"));
    OpenEditor rig (false, true);   // the processor loads the factory session as it is made
    ASSERT_NE (rig.editor, nullptr);
    rig.editor->setSize (VelunAudioProcessorEditor::defaultWidth, VelunAudioProcessorEditor::defaultHeight);
    // The session opens with no tracks at all, which is what the notice has to explain.
    EXPECT_EQ (rig.session().getNumStems(), 0);

    rig.tick();
    const auto* notice = shownModal (*rig.editor);
    ASSERT_NE (notice, nullptr) << "a session without tracks and no reason";
    EXPECT_EQ (notice->getTitle(), "Not Written");
    // The whole text is compared here, not fragments as in the other tests, so the closing
    // sentence about the missing tracks is held to its exact wording.
    EXPECT_EQ (notice->getMessage(), "The factory sounds could not be written to ~/Music/Velun/Sorvane/Factory Stems: "
                                     "Not a directory. The session opens without the tracks that need them.");
    editorrig::saveScreenshot (rig.snapshot(), "notice-factory-sounds-not-written");
}
