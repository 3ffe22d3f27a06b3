#pragma once
// The inside sizes a window manager lets a person drag a top-level window to, kept in the
// window's WM_NORMAL_HINTS on X11.

#include <juce_gui_basics/juce_gui_basics.h>

namespace velun
{

/** Makes sure the hints the window manager reads hold this smallest and largest inside size
    (logical pixels, the frame not counted), writing them beside the position and size JUCE keeps
    there when they are missing or differ. Works from the moment the peer exists, before the
    window is mapped and before its frame is known. Returns whether it wrote them. Does nothing
    where the peer is not an X11 window. */
bool keepSizeLimitsWithWindowManager (juce::ComponentPeer& peer, juce::Point<int> minimumSize,
                                      juce::Point<int> maximumSize);

} // namespace velun
