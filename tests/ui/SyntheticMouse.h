#pragma once
// A mouse event from the desktop's main mouse source, as a component receives it: tests hand it
// straight to mouseDown/mouseDrag/mouseUp of a real component.

#include <juce_gui_basics/juce_gui_basics.h>

namespace uitest
{

/** An event at `pos` in `c`'s coordinates whose press was at `downPos`; it counts as dragged when
    the two differ. */
inline juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> pos, juce::Point<float> downPos,
                                    juce::ModifierKeys mods, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, downPos, now,
                             clicks, pos != downPos);
}

/** An event pressed where it is. */
inline juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> pos, juce::ModifierKeys mods, int clicks = 1)
{
    return mouseEvent (c, pos, pos, mods, clicks);
}

} // namespace uitest
