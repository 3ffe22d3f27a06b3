#pragma once
// Mouse input as the platform delivers it to a window on the desktop: each change of the buttons
// is handed to the window's peer, which finds the component under the pointer and turns the
// changes into JUCE's own mouseDown, mouseUp and mouseDoubleClick calls.

#include "EditorRig.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

namespace editorrig
{

struct PeerMouse
{
    static inline const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };
    static inline const juce::ModifierKeys rightButton { juce::ModifierKeys::rightButtonModifier };
    static inline const juce::ModifierKeys noButton {};

    /** One change of the buttons at a screen point, as the platform reports it to `window`.
        Events are stamped 20 ms apart, as a quick hand makes them, however long this loaded
        machine takes to paint in between (JUCE reads the stamps, not the clock, to tell a
        double-click from two clicks and a click from a long press). */
    void send (juce::Component& window, juce::Point<float> screen, juce::ModifierKeys buttons)
    {
        auto* peer = window.getPeer();
        ASSERT_NE (peer, nullptr);
        eventTime = juce::jmax (eventTime + 20, juce::Time::currentTimeMillis() - 1000);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, peer->globalToLocal (screen), buttons,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                eventTime);
    }

    /** A click with `buttons` at `local` in `c`, checked to land on `c` itself; unless it
        continues a gesture, stamped well after every earlier click. */
    void click (juce::Component& window, juce::Component& c, juce::Point<float> local,
                juce::ModifierKeys buttons = leftButton, bool continuesGesture = false)
    {
        if (! continuesGesture)
            eventTime = juce::jmax (eventTime + 2000, juce::Time::currentTimeMillis());
        const auto screen = c.localPointToGlobal (local);
        const auto inWindow = window.getLocalPoint (nullptr, screen).roundToInt();
        auto* hit = window.getComponentAt (inWindow);
        ASSERT_TRUE (hit == &c || c.isParentOf (hit)) << "the point is covered or out of view";
        send (window, screen, noButton); // the pointer arrives first
        send (window, screen, buttons);
        runMessageLoop (15);
        send (window, screen, noButton);
        runMessageLoop (15);
    }

    juce::int64 eventTime = 0;
};

} // namespace editorrig
