#pragma once
// The part of the desktop a window manager keeps free of its panels and docks. JUCE 7 gives every
// display's whole area as its user area on Linux.

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace velun
{

/** The work area the window manager announces for the current desktop (_NET_WORKAREA), in the
    desktop's logical pixels; nothing where there is no X display or it announces none. */
std::optional<juce::Rectangle<int>> findDesktopWorkArea();

/** Each display's user area cut down to the work area (where they overlap at all), the primary
    display's first. */
juce::Array<juce::Rectangle<int>> findDisplayWorkAreas();

} // namespace velun
