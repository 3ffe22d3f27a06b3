// The in-window question: how each answer is given, that the caller hears it once and only after
// the layer has gone, and that a new question replaces the old one without answering it.
#include "EditorRig.h"

#include "ui/WarningModal.h"

#include <gtest/gtest.h>

using editorrig::OpenEditor;
using velun::theme::VelunWarningModalOverlay;

namespace
{
// Filled by the callback that show() installs. The two vectors grow together, so entry n of each
// belongs to the same answer, and an empty `given` means that no answer has come yet.
struct Answers
{
    std::vector<int> given;
    std::vector<bool> overlayWasGone;
};

/** Presses the pointer at `p` (overlay coordinates). */
void pressAt (VelunWarningModalOverlay& overlay, juce::Point<int> p)
{
    // The event is built by hand and passed straight to mouseDown, so no real pointer has to move
    // and the desktop's own choice of target under the pointer plays no part. The overlay has to
    // work out from `p` alone whether a button, the card or the space around it was hit.
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::MouseEvent e (source, p.toFloat(), juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                              juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                              &overlay, &overlay, juce::Time::getCurrentTime(), p.toFloat(),
                              juce::Time::getCurrentTime(), 1, false);
    overlay.mouseDown (e);
}

// The same kind of event with no button held and a click count of 0, sent to mouseMove, so it can
// change what is hovered without counting as a press.
void moveTo (VelunWarningModalOverlay& overlay, juce::Point<int> p)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::MouseEvent e (source, p.toFloat(), juce::ModifierKeys(), juce::MouseInputSource::defaultPressure,
                              0.0f, 0.0f, 0.0f, 0.0f, &overlay, &overlay, juce::Time::getCurrentTime(),
                              p.toFloat(), juce::Time::getCurrentTime(), 0, false);
    overlay.mouseMove (e);
}
} // namespace

struct WarningModal : ::testing::Test
{
    // A fatal failure in SetUp keeps the test body from running, which is why the bodies use
    // rig.editor without checking it again.
    void SetUp() override { ASSERT_NE (rig.editor, nullptr); }

    // Opens the question over the editor and keeps its handle in the editor's own slot. The
    // callback holds `answers` by reference, so that object must outlive any answer still to come.
    // The returned pointer is good only while the overlay lives; it is null if the handle holds no
    // overlay.
    VelunWarningModalOverlay* show (Answers& answers)
    {
        auto* editor = rig.editor.get();
        rig.editor->getWarningModal() = velun::theme::showVelunWarningModal (
            editor, "Unsaved Changes", "Save changes to \"Session\" first?", "Save", "Don't Save", "Cancel",
            [&answers, editor] (int answer)
            {
                answers.given.push_back (answer);
                // Looked up inside the callback, because the order matters: once the message loop
                // has run, the overlay would be gone whether it left before or after the answer.
                bool gone = true;
                for (auto* child : editor->getChildren())
                    if (dynamic_cast<VelunWarningModalOverlay*> (child) != nullptr)
                        gone = false;
                answers.overlayWasGone.push_back (gone);
            });
        return dynamic_cast<VelunWarningModalOverlay*> (rig.editor->getWarningModal().getComponent());
    }

    OpenEditor rig;
};

TEST_F (WarningModal, EachWayOfAnsweringGivesItsAnswerOnceAfterTheLayerHasGone)
{
    enum Action { leftButton, middleButton, rightButton, returnKey, escapeKey, outsideCard, returnWhileHoveringCancel };
    // The buttons answer 1, 2 and 0 from index 0 to index 2. Return answers like button 0; Escape
    // and a press outside the card answer like button 2.
    const std::pair<Action, int> cases[] = {
        { leftButton, 1 }, { middleButton, 2 }, { rightButton, 0 }, { returnKey, 1 },
        { escapeKey, 0 }, { outsideCard, 0 }, { returnWhileHoveringCancel, 1 },
    };

    for (const auto& [action, expected] : cases)
    {
        SCOPED_TRACE ((int) action);
        Answers answers;
        auto* overlay = show (answers);
        ASSERT_NE (overlay, nullptr);
        EXPECT_EQ (overlay->getParentComponent(), rig.editor.get());
        EXPECT_EQ (overlay->getBounds(), rig.editor->getLocalBounds());

        switch (action)
        {
            case leftButton:   pressAt (*overlay, overlay->getButtonBounds (0).getCentre()); break;
            case middleButton: pressAt (*overlay, overlay->getButtonBounds (1).getCentre()); break;
            case rightButton:  pressAt (*overlay, overlay->getButtonBounds (2).getCentre()); break;
            case returnKey:    EXPECT_TRUE (overlay->keyPressed (juce::KeyPress (juce::KeyPress::returnKey))); break;
            case escapeKey:    EXPECT_TRUE (overlay->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))); break;
            case outsideCard:  pressAt (*overlay, { 5, 5 }); break;
            // Hovering must not redirect Return: with the pointer over button 2, whose own answer
            // is 0, the key still has to give 1.
            case returnWhileHoveringCancel:
                moveTo (*overlay, overlay->getButtonBounds (2).getCentre());
                EXPECT_TRUE (overlay->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
                break;
        }

        EXPECT_TRUE (answers.given.empty()) << "the answer comes after the current event";
        // A second answer (a double click, a key after the click) is ignored.
        pressAt (*overlay, overlay->getButtonBounds (1).getCentre());
        overlay->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));

        editorrig::runMessageLoop (30);
        // Fatal on purpose, since the next two checks index entry 0.
        ASSERT_EQ (answers.given.size(), 1u);
        EXPECT_EQ (answers.given[0], expected);
        EXPECT_TRUE (answers.overlayWasGone[0]);
        // Empties the editor's slot so that the next case starts without a handle from this one.
        rig.editor->getWarningModal() = {};
    }
}

TEST_F (WarningModal, OtherKeysAndClicksOnTheCardAreSwallowedWithoutAnAnswer)
{
    Answers answers;
    auto* overlay = show (answers);
    ASSERT_NE (overlay, nullptr);

    // A true result means the key was consumed and goes no further. Ctrl+S matters most here,
    // because the editor under the question would take it as a save.
    EXPECT_TRUE (overlay->keyPressed (juce::KeyPress ('s', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_TRUE (overlay->keyPressed (juce::KeyPress ('x')));
    pressAt (*overlay, overlay->getCardBounds().getPosition() + juce::Point<int> (60, 30)); // on the title
    // Answers are delivered late, so the loop has to run before an empty list proves anything.
    editorrig::runMessageLoop (30);
    EXPECT_TRUE (answers.given.empty());
    EXPECT_TRUE (overlay->isVisible());

    editorrig::saveScreenshot (rig.snapshot(), "warning-modal");
}

TEST_F (WarningModal, ANewQuestionReplacesTheOpenOneWithoutAnsweringIt)
{
    Answers first, second;
    // A SafePointer turns null when its component is deleted, so it can still be tested after the
    // replacement, where a raw pointer would dangle.
    juce::Component::SafePointer<juce::Component> firstOverlay (show (first));
    ASSERT_NE (firstOverlay, nullptr);
    auto* secondOverlay = show (second);
    ASSERT_NE (secondOverlay, nullptr);

    // Checked before the message loop runs: the second call itself must delete the first overlay,
    // not a later message.
    EXPECT_EQ (firstOverlay, nullptr) << "the first modal is gone";
    int overlays = 0;
    for (auto* child : rig.editor->getChildren())
        overlays += dynamic_cast<VelunWarningModalOverlay*> (child) != nullptr ? 1 : 0;
    EXPECT_EQ (overlays, 1);

    // Each question writes to its own Answers, so an answer sent to the wrong caller, or a late
    // one from the first, would show up below.
    secondOverlay->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    editorrig::runMessageLoop (30);
    EXPECT_TRUE (first.given.empty()) << "a replaced modal never answers";
    EXPECT_EQ (second.given, std::vector<int> { 0 });
}

TEST_F (WarningModal, TheCardAndButtonsFollowTheWindowWidth)
{
    rig.editor->setSize (980, 720);
    Answers answers;
    auto* overlay = show (answers);
    ASSERT_NE (overlay, nullptr);
    // The card is centred: (980 - 400) / 2 = 290 and (720 - 172) / 2 = 274.
    EXPECT_EQ (overlay->getCardBounds(), juce::Rectangle<int> (290, 274, 400, 172));

    // In a narrow parent the card leaves 20 px either side.
    juce::Component narrow;
    narrow.setSize (300, 400);
    Answers narrowAnswers;
    auto holder = velun::theme::showVelunWarningModal (&narrow, "T", "M", "A", "B", "C",
                                                       [&] (int a) { narrowAnswers.given.push_back (a); });
    auto* small = dynamic_cast<VelunWarningModalOverlay*> (holder.getComponent());
    ASSERT_NE (small, nullptr);
    // The width shrinks to 300 - 2 x 20 = 260 while the height stays 172, which gives a top of
    // (400 - 172) / 2 = 114.
    EXPECT_EQ (small->getCardBounds(), juce::Rectangle<int> (20, 114, 260, 172));
    // The buttons share what is left inside 18 px side margins: 260 - 36 = 224, less two gaps of
    // 10, makes three of 68. They start 78 px apart, at 38, 116 and 194, and the last one ends at
    // 262, 18 px short of the card's right edge at 280.
    EXPECT_EQ (small->getButtonBounds (0), juce::Rectangle<int> (38, 240, 68, 30));
    EXPECT_EQ (small->getButtonBounds (1), juce::Rectangle<int> (116, 240, 68, 30));
    EXPECT_EQ (small->getButtonBounds (2), juce::Rectangle<int> (194, 240, 68, 30));

    // A null parent shows nothing.
    auto none = velun::theme::showVelunWarningModal (nullptr, "T", "M", "A", "B", "C", [] (int) {});
    EXPECT_EQ (none.getComponent(), nullptr);
}
