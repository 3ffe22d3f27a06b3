#pragma once
// Making a window on the virtual display the active one, so JUCE keeps its menus open.

#include <juce_gui_basics/juce_gui_basics.h>

namespace editorrig
{

/** Brings `window` (on the desktop) to the front with the keyboard focus and waits until JUCE
    counts the process as the active one: JUCE closes a popup menu at once while it does not.
    On a loaded machine the window can hold the X focus without JUCE having seen it arrive;
    moving the focus away and back makes the X server say so. False when that never happened. */
bool makeActiveWindow (juce::Component& window);

} // namespace editorrig
