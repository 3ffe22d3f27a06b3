// The window tells what a session lost when it opened, and notices nobody asked for wait their
// turn behind a question and behind each other.
#include "EditorRig.h"

#include "processor/SessionFace.h"
#include "ui/SessionOpenNotice.h"
#include "support/TestAudio.h"
#include "ui/ThemePalette.h"

#include <cmath>
#include <tuple>

namespace
{
using editorrig::runMessageLoop;
using editorrig::runMessageLoopUntil;
using editorrig::shownModal;

// Writes a mono 16-bit file of 9600 samples at 48 kHz, which is 0.2 s. The length matters beyond
// this helper: decoded to floats it is 9600 * 4 = 38400 bytes, and the audio budget test counts on
// that size.
bool writeTone (const juce::File& file, double frequency)
{
    return testaudio::writeWav (file, testaudio::makeSine (1, 9600, 48000.0, frequency, 0.3f), 48000.0, 16);
}

// Gives an empty string when nothing is modal, so a test can compare titles, or poll for one,
// without checking for null first.
juce::String shownTitle (VelunAudioProcessorEditor& editor)
{
    const auto* overlay = shownModal (editor);
    return overlay != nullptr ? overlay->getTitle() : juce::String();
}

// Finishes the overlay on top with the given answer, then runs the message loop for 60 ms so that
// whatever follows from the answer can happen before the caller looks again. The assertion leaves
// only this helper, so the calling test goes on after a failure here.
void answer (VelunAudioProcessorEditor& editor, int a)
{
    auto* overlay = shownModal (editor);
    ASSERT_NE (overlay, nullptr);
    overlay->finishWith (a);
    runMessageLoop (60);
}

/** The window opened the way a host opens it, over a session restored before it. */
struct WindowOver
{
    explicit WindowOver (const juce::MemoryBlock& state, int width = VelunAudioProcessorEditor::defaultWidth,
                         int height = VelunAudioProcessorEditor::defaultHeight)
    {
        // The state goes in before the editor exists, so whatever the session lost is already
        // known when the window is built.
        processor.setStateInformation (state.getData(), (int) state.getSize());
        editor.reset (dynamic_cast<VelunAudioProcessorEditor*> (processor.createEditorIfNeeded()));
        // A constructor cannot report the failure, so the tests assert that editor is not null
        // before they use it.
        if (editor == nullptr)
            return;
        editor->setSize (width, height);
        editor->setTopLeftPosition (40, 40);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowIsResizable);
        editor->setVisible (true);
        editor->toFront (true);
        runMessageLoop (150);
    }
    ~WindowOver()
    {
        // The editor goes while the processor it belongs to is still alive, and the loop then runs
        // so that messages left by the closing window are handled before the processor goes too.
        editor.reset();
        runMessageLoop (30);
    }
    // Declared before the editor so that it is destroyed after it.
    VelunAudioProcessor processor;
    std::unique_ptr<VelunAudioProcessorEditor> editor;
};

/** A saved session of `names` (files in `folder`, some in subfolders). */
juce::MemoryBlock sessionOf (const juce::File& folder, const juce::StringArray& names)
{
    VelunAudioProcessor p;
    // Without this, stems a new processor may start with would be counted along with the named
    // files.
    p.clearAllStems();
    double frequency = 200.0;
    for (const auto& name : names)
    {
        const auto file = folder.getChildFile (name);
        // A name such as "Drums/kick.wav" needs its folder before the file can be written.
        file.getParentDirectory().createDirectory();
        // The step is added before use, so the files sound at 240, 280, 320 Hz and so on, and no
        // two hold the same audio.
        writeTone (file, frequency += 40.0);
        p.addStemFromFile (file);
    }
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}
} // namespace

TEST (SessionOpenNotice, TheWindowOpensOverASessionWithMissingFilesAndNamesEach)
{
    if (! editorrig::hasDisplay())
        GTEST_SKIP() << "needs an X display (scripts/with-display.sh)";

    const testaudio::ScopedTempFolder folder ("notice-audio");
    const auto block = sessionOf (folder.root, { "Drums/kick.wav", "bass.wav", "lead.wav", "notes.wav", "keep.wav" });
    // From here each of four files is lost in a different way, since the notice must give each its
    // own reason. Here the parent folder itself is gone, while the renamed file below leaves its
    // folder in place.
    ASSERT_TRUE (folder.root.getChildFile ("Drums").moveFileTo (folder.root.getChildFile ("Drums old")));    // moved folder
    ASSERT_TRUE (folder.root.getChildFile ("lead.wav").moveFileTo (folder.root.getChildFile ("lead v2.wav")));  // renamed
    // A folder takes the file's name, so the path exists but cannot be opened as a file. Unlike
    // removed permissions, this also holds when the tests run as root.
    ASSERT_TRUE (folder.root.getChildFile ("bass.wav").deleteFile() && folder.root.getChildFile ("bass.wav").createDirectory()); // unreadable
    ASSERT_TRUE (folder.root.getChildFile ("notes.wav").replaceWithText ("text, not sound"));                 // not audio

    WindowOver window (block);
    ASSERT_NE (window.editor, nullptr);
    // Only keep.wav was left alone, so it is the one stem that loads.
    EXPECT_EQ (window.processor.getNumStems(), 1);

    auto* overlay = shownModal (*window.editor);
    ASSERT_NE (overlay, nullptr) << "the window opened without a word";
    const auto message = overlay->getMessage();
    const auto folderName = velun::shortFolderName (folder.root.getFullPathName());
    // Each row is the name, the folder and the reason expected on one line of the message. The
    // folder is the one the session stored, so kick.wav is still listed under "Drums", not under
    // the name that folder has now.
    for (const auto& [name, where, why] : { std::tuple<const char*, juce::String, const char*> { "kick.wav", velun::shortFolderName (folder.root.getChildFile ("Drums").getFullPathName()), "folder not found" },
                                            { "lead.wav", folderName, "not found" },
                                            { "bass.wav", folderName, "cannot be read" },
                                            { "notes.wav", folderName, "not audio" } })
        EXPECT_TRUE (message.contains (juce::String (name) + " in " + where + ": " + why)) << name << " in\n" << message;
    EXPECT_FALSE (message.contains ("keep.wav"));
    EXPECT_TRUE (message.contains ("stay in the session"));
    EXPECT_TRUE (message.contains ("back in place"));

    editorrig::saveScreenshot (window.editor->createComponentSnapshot (window.editor->getLocalBounds(), true, 1.0f),
                               "session-open-notice");

    // Shown once: closing it and opening the window again says nothing more.
    answer (*window.editor, 0);
    // The old editor must go first: createEditorIfNeeded hands back the active editor while there
    // is one, and no new window would be built.
    window.editor.reset();
    window.editor.reset (dynamic_cast<VelunAudioProcessorEditor*> (window.processor.createEditorIfNeeded()));
    runMessageLoop (60);
    EXPECT_EQ (shownModal (*window.editor), nullptr);

    // A host that restores its state while the window is open: the next poll tells it.
    window.processor.setStateInformation (block.getData(), (int) block.getSize());
    // The same block is restored over the same damaged files, so a restore counts as fresh news
    // even though its losses were told once before.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return shownModal (*window.editor) != nullptr; }, 1000));
}

TEST (SessionOpenNotice, ALongListStaysReadableInTheSmallestWindow)
{
    if (! editorrig::hasDisplay())
        GTEST_SKIP() << "needs an X display (scripts/with-display.sh)";

    const testaudio::ScopedTempFolder folder ("notice-audio");
    juce::StringArray names;
    for (int i = 1; i <= 9; ++i)
        names.add ("A rather long folder name for takes/take number " + juce::String (i) + " of the session.wav");
    const auto block = sessionOf (folder.root, names);
    // All nine files share this folder, so one deletion loses every stem.
    ASSERT_TRUE (folder.root.getChildFile ("A rather long folder name for takes").deleteRecursively());

    WindowOver window (block, VelunAudioProcessorEditor::minWidth, VelunAudioProcessorEditor::minHeight);
    ASSERT_NE (window.editor, nullptr);
    auto* overlay = shownModal (*window.editor);
    ASSERT_NE (overlay, nullptr);

    const auto message = overlay->getMessage();
    // Nine files are missing and four are only counted, which leaves five to be named on the card.
    EXPECT_TRUE (message.contains ("and 4 more")) << message;

    // Every line of the message is laid out inside its box, and the box inside the card above
    // the buttons: nothing is cut off or drawn over.
    juce::AttributedString text;
    // The height measured below means something only while this font matches the one the overlay
    // draws its message with.
    text.append (message, velun::theme::makeFont (12.6f), juce::Colours::white);
    juce::TextLayout layout;
    const auto box = overlay->getMessageBounds();
    // Wrapping at the box's own width gives the height the text really needs there, long names
    // broken over several lines included.
    layout.createLayout (text, (float) box.getWidth());
    EXPECT_LE (layout.getHeight(), (float) box.getHeight());
    EXPECT_GE (overlay->getButtonBounds (0).getY(), box.getBottom());
    EXPECT_TRUE (overlay->getLocalBounds().contains (overlay->getCardBounds()));
    EXPECT_TRUE (overlay->getCardBounds().contains (overlay->getButtonBounds (2)));

    editorrig::saveScreenshot (window.editor->createComponentSnapshot (window.editor->getLocalBounds(), true, 1.0f),
                               "session-open-notice-long");

    // "Copy Text" puts the whole list on the clipboard.
    answer (*window.editor, 2);
    // The card named only some of the files, so finding all nine here shows that the copied text
    // is not the shortened message.
    const auto copied = juce::SystemClipboard::getTextFromClipboard();
    for (const auto& name : names)
        EXPECT_TRUE (copied.contains (juce::File (name).getFileName())) << name;
}

TEST (NoticeQueue, NoticesWaitBehindAQuestionAndEachOtherAndComeBackWhenPushedAside)
{
    if (! editorrig::hasDisplay())
        GTEST_SKIP() << "needs an X display (scripts/with-display.sh)";

    editorrig::OpenEditor rig (true);
    ASSERT_NE (rig.editor, nullptr);
    auto& editor = *rig.editor;
    runMessageLoop (100);
    ASSERT_EQ (shownModal (editor), nullptr);

    // A question the person is answering is never replaced by a notice.
    rig.session().setMasterVolume (0.3f);
    // The question is asked only over unsaved changes; on a clean session the action would run at
    // once and there would be nothing for the notices to wait behind.
    ASSERT_TRUE (rig.session().checkIsStateDirty());
    editor.confirmDiscardOrSaveThenRun ([] {});
    ASSERT_EQ (shownTitle (editor), "Unsaved Changes");
    editor.showNotice ("First Notice", "one");
    editor.showNotice ("Second Notice", "two");
    editor.showNotice ("First Notice", "one"); // said again before it was seen: once is enough
    runMessageLoop (100);
    EXPECT_EQ (shownTitle (editor), "Unsaved Changes");
    // Three calls leave two waiting, because the repeated "First Notice" joins the one already in
    // the queue.
    EXPECT_EQ (editor.getNotices().getNumWaiting(), 2);

    // Answered, the notices follow one after the other.
    answer (editor, 0);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return shownTitle (editor) == "First Notice"; }, 500)) << shownTitle (editor);
    answer (editor, 1);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return shownTitle (editor) == "Second Notice"; }, 500)) << shownTitle (editor);

    // A question that takes the window from a notice hands it back once answered.
    editor.confirmDiscardOrSaveThenRun ([] {});
    // The question appears again only because the earlier answer 0 left the session unsaved.
    // "Second Notice" is on screen unanswered at this point, so it has to give way.
    ASSERT_EQ (shownTitle (editor), "Unsaved Changes");
    answer (editor, 0);
    // The notice returns because it was pushed aside, not answered; the answer after this one is
    // what finally removes it.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return shownTitle (editor) == "Second Notice"; }, 500)) << shownTitle (editor);
    answer (editor, 0);
    runMessageLoop (100);
    EXPECT_EQ (shownModal (editor), nullptr);
    EXPECT_EQ (editor.getNotices().getNumWaiting(), 0);
}

TEST (NonUtf8FileName, AddingOneSaysWhichAndAsksToRenameIt)
{
    if (! editorrig::hasDisplay())
        GTEST_SKIP() << "needs an X display (scripts/with-display.sh)";

    const testaudio::ScopedTempFolder folder ("notice-audio");
    // The byte E9 is an e with an acute accent in Latin-1, but in UTF-8 it opens a three-byte
    // sequence, which a space or a dot cannot continue. Neither name is therefore valid UTF-8.
    for (const char* raw : { "/caf\xE9 latin1.wav", "/caf\xE9.wav" })
        ASSERT_TRUE (writeTone (juce::File (folder.root.getFullPathName() + juce::String (juce::CharPointer_UTF8 (raw))), 300.0));
    // As a chooser or a drop hands them over: read from the folder.
    const auto offered = folder.root.findChildFiles (juce::File::findFiles, false, "*.wav");
    ASSERT_EQ (offered.size(), 2);

    editorrig::OpenEditor rig (true);
    ASSERT_NE (rig.editor, nullptr);
    runMessageLoop (100);
    // A notice from the opening is cleared away first, so that the title checked later can only
    // come from adding the files.
    if (shownModal (*rig.editor) != nullptr)
        answer (*rig.editor, 0);
    const auto before = rig.session().getNumStems();

    rig.editor->getSessionPrompts().addAudioFiles (offered);
    EXPECT_EQ (rig.session().getNumStems(), before);
    // No message loop runs between the call and this check, so the refusal has to be on screen by
    // the time addAudioFiles returns.
    ASSERT_EQ (shownTitle (*rig.editor), "Files Not Added");
    const auto message = shownModal (*rig.editor)->getMessage();
    // The message shows the name in readable form: the single byte E9 appears as the same letter
    // in proper UTF-8, C3 A9.
    EXPECT_TRUE (message.contains (juce::String::fromUTF8 ("caf\xC3\xA9 latin1.wav"))) << message;
    EXPECT_TRUE (message.contains (juce::String::fromUTF8 ("caf\xC3\xA9.wav"))) << message;
    EXPECT_TRUE (message.contains ("rename them")) << message;
    editorrig::saveScreenshot (rig.snapshot(), "non-utf8-name-refused");
}

TEST (SessionOpenNotice, LoadSnapshotFileNamesAStemPastTheBudgetOnce)
{
    if (! editorrig::hasDisplay())
        GTEST_SKIP() << "needs an X display (scripts/with-display.sh)";

    const testaudio::ScopedTempFolder folder ("notice-audio");
    const auto first = folder.root.getChildFile ("first.wav"), second = folder.root.getChildFile ("second.wav");
    ASSERT_TRUE (writeTone (first, 220.0) && writeTone (second, 330.0));
    const auto snapshot = folder.root.getChildFile ("Two.velun");
    {
        // A separate processor writes the snapshot, so both stems are saved before the small
        // budget is set on the window's processor.
        VelunAudioProcessor maker;
        maker.clearAllStems();
        ASSERT_TRUE (maker.addStemFromFile (first) && maker.addStemFromFile (second));
        ASSERT_TRUE (maker.saveSessionToFile (snapshot));
    }

    editorrig::OpenEditor rig (true);
    ASSERT_NE (rig.editor, nullptr);
    runMessageLoop (100);
    ASSERT_EQ (shownModal (*rig.editor), nullptr);
    // That is 57600 bytes: the first stem's 38400 fit, but both together need 76800, so the second
    // is left out.
    rig.processor.setDecodedAudioBudget (9600 * (juce::int64) sizeof (float) * 3 / 2); // one stem's audio and a half

    // Loading still counts as a success when a stem is left out; the loss is told by the notice
    // alone.
    ASSERT_TRUE (rig.editor->getSessionPrompts().loadChosenSnapshot (snapshot));
    EXPECT_EQ (rig.session().getNumStems(), 1);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return shownModal (*rig.editor) != nullptr; }, 500));
    const auto message = shownModal (*rig.editor)->getMessage();
    EXPECT_TRUE (message.contains ("second.wav")) << message;
    EXPECT_TRUE (message.contains ("limit of decoded audio")) << message;

    answer (*rig.editor, 0);
    // The wait gives a second report time to appear, since the window also polls for what a
    // session lost, besides what the load itself reports.
    runMessageLoop (150);
    EXPECT_EQ (shownModal (*rig.editor), nullptr) << "named a second time: " << shownTitle (*rig.editor);
}
