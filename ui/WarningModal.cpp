/*
 * Asks a three-button question on a dimmed layer over a parent component and posts the answer to a
 * callback. showVelunWarningModal builds the overlay, gives it a completion that also owns it, and
 * returns a holder. A press or key goes to finishWith, which takes the layer off its parent and
 * queues the completion; that lets go of the overlay and then calls the caller. Replacing or
 * destroying the holder runs dismissWithoutAnswer, which drops the completion uncalled. Layout
 * runs from the message's fit to the card, and from the card to the message box and buttons.
 */
#include "ui/WarningModal.h"

#include "ui/SoftShadow.h"
#include "ui/ThemePalette.h"
#include "ui/ThemePrimitives.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace velun::theme
{

VelunWarningModalOverlay::VelunWarningModalOverlay (juce::String titleIn, juce::String messageIn,
                                                    juce::String left, juce::String middle, juce::String right,
                                                    std::function<void (int)> onFinishIn)
    : title (std::move (titleIn)),
      message (std::move (messageIn)),
      leftButtonText (std::move (left)),
      middleButtonText (std::move (middle)),
      rightButtonText (std::move (right)),
      onFinish (std::move (onFinishIn))
{
    // The layer takes the mouse over its whole area, so controls underneath get no clicks while it
    // is up; keyPressed needs the keyboard focus.
    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (true);
    setAlwaysOnTop (true);
}

VelunWarningModalOverlay::~VelunWarningModalOverlay() = default;

namespace
{
const juce::Font& messageFont()
{
    // Built at the first call, not during static initialisation. Measuring and painting share it,
    // so a measured height holds for the drawn text.
    static const auto font = makeFont (12.6f);
    return font;
}
} // namespace

juce::TextLayout VelunWarningModalOverlay::layoutMessage (int width) const
{
    juce::AttributedString text;
    text.append (message, messageFont(), textMuted.brighter (0.25f));
    text.setJustification (juce::Justification::topLeft);
    juce::TextLayout layout;
    layout.createLayout (text, (float) std::max (1, width));
    return layout;
}

// The width is the whole key, as nothing changes the message after construction. The reference
// points at the one cached entry, which a call with another width overwrites.
const VelunWarningModalOverlay::MessageFit& VelunWarningModalOverlay::messageFitAt (int width) const
{
    if (messageFit.width == width)
        return messageFit;

    // The short questions keep the card they always had; only a message that would be cut
    // (a list of files) makes it grow.
    const auto layout = layoutMessage (width);
    // A line break counts as long even if the text would fit in two lines, so a list is drawn from
    // the top left instead of centred.
    messageFit = { width, message.containsChar ('\n') || layout.getNumLines() > 2, messageBoxHeight };
    // Four px of slack over the rounded-up text: 76.3 px gives 77 + 4 = 81, and the card becomes
    // 120 + 81 = 201 px high.
    if (messageFit.moreThanTwoLines)
        messageFit.height = std::max (messageBoxHeight, (int) std::ceil (layout.getHeight()) + 4);
    return messageFit;
}

juce::Rectangle<int> VelunWarningModalOverlay::getCardBounds() const
{
    const auto cardWidth = std::min (getWidth() - 40, 400);
    // Never taller than the window less a margin: a message past that is squeezed to fit.
    const auto roomForMessage = std::max (messageBoxHeight, getHeight() - 40 - (cardHeight - messageBoxHeight));
    // The card without its message takes 172 - 52 = 120 px. A window 300 px high leaves 300 - 40 -
    // 120 = 140 px for the message, so a text needing 200 px gets 140 and the card is 260. The 48
    // is the two 24 px side margins of getMessageBounds and must match them.
    const auto height = cardHeight - messageBoxHeight + std::min (messageFitAt (cardWidth - 48).height, roomForMessage);
    return { (getWidth() - cardWidth) / 2, (getHeight() - height) / 2, cardWidth, height };
}

juce::Rectangle<int> VelunWarningModalOverlay::getMessageBounds() const
{
    const auto card = getCardBounds();
    return { card.getX() + 24, card.getY() + 58, card.getWidth() - 48, card.getHeight() - (cardHeight - messageBoxHeight) };
}

juce::Rectangle<int> VelunWarningModalOverlay::getButtonBounds (int index) const
{
    // A 400 px card gives (400 - 56) / 3 = 114 px per button, starting 18, 142 and 266 px in. The
    // top is counted from the card's bottom, 172 - 126 = 46 px up, so the row moves down as the
    // card grows.
    const auto card = getCardBounds();
    const auto buttonWidth = (card.getWidth() - 56) / 3;
    return { card.getX() + 18 + index * (buttonWidth + 10), card.getBottom() - (cardHeight - 126), buttonWidth, 30 };
}

int VelunWarningModalOverlay::buttonAt (juce::Point<int> p) const
{
    for (int i = 0; i < 3; ++i)
        if (getButtonBounds (i).contains (p))
            return i;
    return -1;
}

void VelunWarningModalOverlay::mouseMove (const juce::MouseEvent& e)
{
    const auto hovered = buttonAt (e.getPosition());
    // Moves within one button change nothing on screen, so they cost no repaint.
    if (hovered != hoveredButton)
    {
        hoveredButton = hovered;
        repaint();
    }
}

void VelunWarningModalOverlay::mouseDown (const juce::MouseEvent& e)
{
    static constexpr int answers[] = { 1, 2, 0 }; // left, middle, right
    const auto p = e.getPosition();

    // A press on the card beside the buttons falls through both tests and leaves the question
    // open.
    if (const auto button = buttonAt (p); button >= 0)
        finishWith (answers[button]);
    else if (! getCardBounds().contains (p))
        finishWith (0);
}

bool VelunWarningModalOverlay::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
        finishWith (0);
    else if (key == juce::KeyPress::returnKey)
        finishWith (1);
    return true; // nothing reaches the window behind the question
}

void VelunWarningModalOverlay::finishWith (int answer)
{
    // The first answer wins: a second press or key before the callback runs is dropped here.
    if (finished)
        return;
    finished = true;

    auto callback = std::move (onFinish);
    // A moved-from std::function has no guaranteed state, so the member is emptied explicitly.
    onFinish = nullptr;

    // Leaving the parent does not delete the overlay: the completion, now in the local callback,
    // still owns it, so the mouse or key handler that led here can return.
    setVisible (false);
    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);

    // After the current event and after the layer has gone, so the caller may open another one.
    if (callback)
        juce::MessageManager::callAsync ([callback = std::move (callback), answer] { callback (answer); });
}

void VelunWarningModalOverlay::dismissWithoutAnswer()
{
    // After finishWith has run this changes nothing for the caller: the completion is already on
    // its way and the posted answer still arrives.
    finished = true;
    setVisible (false);
    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);

    // The completion holds this overlay alive; dropping it unanswered breaks that loop.
    auto unanswered = std::move (onFinish);
    // The member is emptied before the local dies at the closing brace, since destroying the
    // completion may release an owner of this overlay; no member may be used after that.
    onFinish = nullptr;
}

void VelunWarningModalOverlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xc408080b));

    const auto card = getCardBounds();
    const auto cardF = card.toFloat();

    juce::Path cardShape;
    cardShape.addRoundedRectangle (cardF, 16.0f);
    drawDropShadow (g, cardShape, { { juce::Colour (0xee000000), 28, { 0, 14 } },
                                    { juce::Colour (0x90000000), 6, { 0, 2 } } });
    drawHardwareCard (g, cardF, 16.0f, true);

    g.setColour (textPrimary);
    g.setFont (makeFont (11.5f, false, 0.14f));
    g.drawText (title.toUpperCase(), card.getX() + 22, card.getY() + 16, card.getWidth() - 44, 22,
                juce::Justification::centred, true);

    g.setColour (juce::Colour (0x18ffffff));
    g.fillRect (card.getX() + 20, card.getY() + 46, std::max (0, card.getWidth() - 40), 1);

    const auto messageBox = getMessageBounds();
    g.setColour (textMuted.brighter (0.25f));
    g.setFont (messageFont());
    // This is the width getCardBounds measured at, card width less 48, so the cached fit is
    // reused.
    if (! messageFitAt (messageBox.getWidth()).moreThanTwoLines)
    {
        g.drawFittedText (message, messageBox, juce::Justification::centred, 2);
    }
    else
    {
        const auto layout = layoutMessage (messageBox.getWidth());
        if (layout.getHeight() <= (float) messageBox.getHeight())
            layout.draw (g, messageBox.toFloat());
        else // a window too small for the whole list: every line, squeezed
            g.drawFittedText (message, messageBox, juce::Justification::topLeft,
                              std::max (2, layout.getNumLines()), 0.5f);
    }

    struct ButtonLook
    {
        const juce::String& text;
        bool on;
        juce::Colour accent, labelColour;
        float fontHeight, kerning;
        bool bold;
    };

    // In the index order of getButtonBounds. The left button is drawn switched on, matching
    // Return, which gives the same answer.
    const ButtonLook looks[] = {
        { leftButtonText, true, textPrimary, juce::Colours::white, 10.4f, 0.08f, true },
        { middleButtonText, false, recRed, hoveredButton == 1 ? recRed.brighter (0.25f) : textRow, 10.2f, 0.06f, false },
        { rightButtonText, false, textMuted, hoveredButton == 2 ? textPrimary : textMuted, 10.2f, 0.06f, false },
    };

    for (int i = 0; i < 3; ++i)
    {
        const auto& look = looks[i];
        const auto bounds = getButtonBounds (i);
        drawHardwareButton (g, bounds.toFloat(), look.on, hoveredButton == i, look.accent, 7.0f);
        g.setColour (look.labelColour);
        g.setFont (makeFont (look.fontHeight, look.bold, look.kerning));
        g.drawText (look.text.toUpperCase(), bounds, juce::Justification::centred, true);
    }
}

//==============================================================================
ScopedWarningModal::ScopedWarningModal (std::shared_ptr<VelunWarningModalOverlay> overlay) noexcept
    : component (overlay.get()), owner (std::move (overlay))
{
}

// Moving a raw pointer only copies it, so the exchange clears the source; otherwise the emptied
// holder would still name a component it no longer owns.
ScopedWarningModal::ScopedWarningModal (ScopedWarningModal&& other) noexcept
    : component (std::exchange (other.component, nullptr)), owner (std::move (other.owner))
{
}

ScopedWarningModal& ScopedWarningModal::operator= (ScopedWarningModal&& other) noexcept
{
    // Without this test, assigning a holder to itself would dismiss its own modal.
    if (this != &other)
    {
        release();
        component = std::exchange (other.component, nullptr);
        owner = std::move (other.owner);
    }
    return *this;
}

ScopedWarningModal::~ScopedWarningModal()
{
    release();
}

void ScopedWarningModal::release() noexcept
{
    // Resetting the owner alone would not be enough: the completion holds the overlay too, so it
    // would stay on its parent.
    if (owner != nullptr)
        owner->dismissWithoutAnswer();
    component = nullptr;
    owner.reset();
}

ScopedWarningModal showVelunWarningModal (juce::Component* parent, juce::String title, juce::String message,
                                          juce::String leftButton, juce::String middleButton,
                                          juce::String rightButton, std::function<void (int)> onResult)
{
    // The callback is dropped without being called.
    if (parent == nullptr)
        return {};

    juce::PopupMenu::dismissAllActiveMenus();

    // The completion starts as null because it has to capture the shared pointer made here.
    auto overlay = std::make_shared<VelunWarningModalOverlay> (std::move (title), std::move (message),
                                                               std::move (leftButton), std::move (middleButton),
                                                               std::move (rightButton), nullptr);

    // The completion keeps the overlay alive until the answer has been delivered; it lets go of
    // it before the caller's code runs, so the caller may drop its holder freely.
    auto selfHandle = std::make_shared<std::shared_ptr<VelunWarningModalOverlay>> (overlay);
    // A std::function can be copied, so the handle is itself shared: one reset lets go of the
    // overlay for all copies.
    overlay->setCompletion ([selfHandle, onResult = std::move (onResult)] (int answer) mutable
    {
        selfHandle->reset();
        if (onResult)
            onResult (answer);
    });

    overlay->setBounds (parent->getLocalBounds());
    parent->addAndMakeVisible (*overlay);
    overlay->toFront (true);
    // Asked for after the overlay is a visible child, since JUCE gives the focus only to a
    // component that is showing.
    overlay->grabKeyboardFocus();

    return ScopedWarningModal (overlay);
}

} // namespace velun::theme
