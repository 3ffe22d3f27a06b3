// A host closes and reopens the window while its audio thread keeps rendering: each window opens
// as a real top-level window, shows a menu, a call-out and a question, and closes with all of
// them gone; the audio thread is never held up by it.
#include "EditorRig.h"

#include "processor/SessionFace.h"
#include "ui/VelunLookAndFeel.h"
#include "ui/WarningModal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// The rounds build up on one processor and one audio thread: round 0 opens a bare window, round 1
// adds the menu, round 2 the question and round 3 the call-out. The round number in a failure
// trace therefore narrows down which of them is involved.
TEST (EditorReopenThread, OpensAndClosesWhileAnotherThreadRendersBlocks)
{
    if (! editorrig::hasDisplay())
        GTEST_SKIP() << "needs an X display (scripts/with-display.sh)";

    VelunAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    // Preparation comes before the thread starts, since the thread calls processBlock straight
    // away.
    processor.prepareToPlay (48000.0, 512);
    processor.getSessionFace().setTransportState (velun::TransportState::Playing);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            processor.processBlock (buffer, midi);
            blocks.fetch_add (1);
            // A block of 512 samples at 48 kHz lasts about 10.7 ms, so a 2 ms pause lets blocks
            // come faster than real time.
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    auto& desktop = juce::Desktop::getInstance();
    // The baseline is taken before the first window opens, and each round must return to it.
    const auto topLevelBefore = desktop.getNumComponents();

    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE (round);
        std::unique_ptr<VelunAudioProcessorEditor> editor (
            dynamic_cast<VelunAudioProcessorEditor*> (processor.createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (processor.getActiveEditor(), editor.get());
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);

        // These pointers turn null when their component is deleted, so they can still be compared
        // once the editor is gone. In rounds that open no question or call-out, theirs stay null
        // throughout.
        juce::Component::SafePointer<juce::Component> panel (&editor->getStemList());
        juce::Component::SafePointer<juce::Component> modal;
        juce::Component::SafePointer<juce::Component> box;

        const auto blocksAtOpen = blocks.load();
        editorrig::runMessageLoop (150);

        // Leave something open in each of the ways the window can.
        if (round >= 1)
        {
            juce::PopupMenu menu;
            menu.addItem (1, "One");
            velun::theme::showVelunPopupMenu (menu, &editor->getTopBar(),
                                              editor->localAreaToGlobal (juce::Rectangle<int> (100, 10, 60, 24)),
                                              "reopen", {});
        }
        if (round >= 2)
        {
            editor->getWarningModal() = velun::theme::showVelunWarningModal (editor.get(), "T", "M", "A", "B", "C", {});
            // A separate pointer is kept because the editor's own one can't be read after the
            // editor is destroyed.
            modal = editor->getWarningModal().getComponent();
        }
        if (round >= 3)
        {
            auto content = std::make_unique<juce::Component>();
            content->setSize (120, 60);
            box = &velun::launchInWindowCallOutBox (std::move (content), &editor->getWaveform(),
                                                    editor->localAreaToGlobal (juce::Rectangle<int> (400, 100, 10, 10)));
        }
        editorrig::runMessageLoop (150);
        EXPECT_GT (blocks.load(), blocksAtOpen) << "the audio thread kept rendering while the window was open";

        // The editor is destroyed with everything still open, and the message loop then runs so
        // that deferred clean-up can finish before the checks.
        editor.reset();
        editorrig::runMessageLoop (100);

        EXPECT_EQ (processor.getActiveEditor(), nullptr);
        EXPECT_EQ (panel, nullptr);
        EXPECT_EQ (modal, nullptr);
        EXPECT_EQ (box, nullptr) << "a call-out box goes with its window";
        EXPECT_EQ (desktop.getNumComponents(), topLevelBefore) << "no window left behind";
        EXPECT_TRUE (velun::theme::getPopupMenuTracker().openMenuId.isEmpty());
    }

    // The flag must be set before the join, or the loop would never end. The join must come before
    // the processor goes out of scope, because the thread uses it by reference.
    stop = true;
    audio.join();
    velun::theme::getPopupMenuTracker() = {};
}
