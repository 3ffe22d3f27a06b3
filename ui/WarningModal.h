#pragma once
// The window's one question that needs an answer before the program goes on: a dimmed layer over
// the whole window with a card of a title, a message and three buttons. It never blocks: the
// answer reaches the caller's callback once, after the layer has gone.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace velun::theme
{

class VelunWarningModalOverlay : public juce::Component
{
public:
    /** Answers: 1 the left button or Return, 2 the middle button, 0 the right button, Escape or a
        click outside the card. */
    VelunWarningModalOverlay (juce::String title, juce::String message, juce::String leftButtonText,
                              juce::String middleButtonText, juce::String rightButtonText,
                              std::function<void (int)> onFinish);
    ~VelunWarningModalOverlay() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;

    /** Ends the modal: hides and removes it, then posts the answer. Later answers are ignored. */
    void finishWith (int answer);
    /** Hides and removes the modal without answering (another one replaced it). */
    void dismissWithoutAnswer();

    void setCompletion (std::function<void (int)> callback) { onFinish = std::move (callback); }

    const juce::String& getTitle() const noexcept   { return title; }
    const juce::String& getMessage() const noexcept { return message; }
    const juce::String& getMiddleButtonText() const noexcept { return middleButtonText; }

    juce::Rectangle<int> getCardBounds() const;
    /** 0 left, 1 middle, 2 right. */
    juce::Rectangle<int> getButtonBounds (int index) const;

    /** The card's height for a message of at most two lines; a longer one makes it taller. */
    static constexpr int cardHeight = 172;
    static constexpr int messageBoxHeight = 52;

    /** The message's box: 52 px for two lines, taller for a longer message as far as the
        window allows. */
    juce::Rectangle<int> getMessageBounds() const;

private:
    int buttonAt (juce::Point<int>) const;
    /** How the message fits at a width: laid out in its font once per width, as the card's
        bounds, its buttons and its paint all ask. */
    struct MessageFit
    {
        int width = -1;
        bool moreThanTwoLines = false;
        int height = messageBoxHeight;   // two lines fit 52 px
    };
    const MessageFit& messageFitAt (int width) const;
    juce::TextLayout layoutMessage (int width) const;

    juce::String title, message, leftButtonText, middleButtonText, rightButtonText;
    std::function<void (int)> onFinish;
    int hoveredButton = -1;
    bool finished = false;
    mutable MessageFit messageFit;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelunWarningModalOverlay)
};

/** Holds the one modal on screen; assigning another one, or destroying the holder, removes the
    modal it held without answering. */
class ScopedWarningModal
{
public:
    ScopedWarningModal() = default;
    ScopedWarningModal (std::shared_ptr<VelunWarningModalOverlay> overlay) noexcept;
    ScopedWarningModal (ScopedWarningModal&& other) noexcept;
    ScopedWarningModal& operator= (ScopedWarningModal&& other) noexcept;
    ~ScopedWarningModal();

    juce::Component* getComponent() const noexcept { return component; }

private:
    void release() noexcept;

    juce::Component* component = nullptr;
    std::shared_ptr<VelunWarningModalOverlay> owner;

    JUCE_DECLARE_NON_COPYABLE (ScopedWarningModal)
};

/** Shows the modal over `parent`. With a null parent nothing is shown and the holder is empty. */
ScopedWarningModal showVelunWarningModal (juce::Component* parent, juce::String title, juce::String message,
                                          juce::String leftButton, juce::String middleButton,
                                          juce::String rightButton, std::function<void (int)> onResult);

} // namespace velun::theme
