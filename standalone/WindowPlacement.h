#pragma once
// Where the standalone app's window opens: its whole title bar on one screen, at a size that fits
// there, so the window can always be reached and moved.

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace velun
{

/** What the placement works from, all in the desktop's logical pixels (the scale JUCE reports
    already divided out). */
struct WindowPlacementRequest
{
    /** The part of each screen windows may use; the first is the primary screen. */
    juce::Array<juce::Rectangle<int>> workAreas;
    /** Where the window's frame had its top-left corner when it was last closed, if known. */
    std::optional<juce::Point<int>> rememberedFrameTopLeft;
    /** The inside (the frame not counted) the window would like, and the smallest it can take. */
    juce::Point<int> wantedSize, minimumSize;
    /** The window manager's frame round the inside: title bar and borders. */
    juce::BorderSize<int> frame;
    /** Where the mouse is: a window with nowhere remembered opens on that screen. */
    juce::Point<int> mouse;
};

/** The window's frame on screen (title bar and borders included): the remembered place where
    the window, at the size it gets there, lies inside a screen's work area or gets inside it by
    a shift of at most a quarter of its size; else centred on the screen under the mouse, or the
    primary one. Its inside is the wanted size shrunk to fit that work area, never below the
    minimum; along a side where even the minimum does not fit, the frame starts at the work
    area's edge, so the title bar and the top-left of the inside stay reachable. */
juce::Rectangle<int> placeWindowFrame (const WindowPlacementRequest& request);

} // namespace velun
