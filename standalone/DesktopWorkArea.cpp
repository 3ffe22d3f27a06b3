// JUCE's X11 declarations (its display connection and the Xlib functions it loaded) are opt-in;
// they bring Xlib's macros, so they stay in this file.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "standalone/DesktopWorkArea.h"

namespace velun
{

// Reads the area from properties on the X root window; a missing connection, property or usable
// value gives nullopt rather than a guess.
std::optional<juce::Rectangle<int>> findDesktopWorkArea()
{
   #if JUCE_LINUX || JUCE_BSD
    // Uses a connection that already exists, so asking for the work area never opens one.
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return std::nullopt;

    auto& x11 = *juce::X11Symbols::getInstance();
    const juce::XWindowSystemUtilities::ScopedXLock xLock;
    const auto root = x11.xDefaultRootWindow (display);
    const auto workAreaAtom = juce::XWindowSystemUtilities::Atoms::getIfExists (display, "_NET_WORKAREA");
    if (workAreaAtom == None)
        return std::nullopt;

    // Four values (x, y, width, height) for each desktop, the current one's counted from 0.
    long desktop = 0;
    if (const auto currentAtom = juce::XWindowSystemUtilities::Atoms::getIfExists (display, "_NET_CURRENT_DESKTOP");
        currentAtom != None)
    {
        const juce::XWindowSystemUtilities::GetXProperty current (display, root, currentAtom, 0, 1, false, XA_CARDINAL);
        // If the current desktop can't be read, the index stays 0 and the first desktop's area is
        // used.
        if (current.success && current.actualFormat == 32 && current.numItems == 1)
            desktop = *reinterpret_cast<const long*> (current.data);
    }

    // Offset and length count 32-bit items, so desktop 2 starts at item 8 and reads items 8 to 11.
    const juce::XWindowSystemUtilities::GetXProperty areas (display, root, workAreaAtom, 4 * desktop, 4, false, XA_CARDINAL);
    if (! areas.success || areas.actualFormat != 32 || areas.numItems < 4)
        return std::nullopt;
    // Xlib hands format 32 data over as an array of long, even where long has 64 bits.
    const auto* values = reinterpret_cast<const long*> (areas.data);
    const juce::Rectangle<int> physical ((int) values[0], (int) values[1], (int) values[2], (int) values[3]);
    if (physical.isEmpty())
        return std::nullopt;
    return juce::Desktop::getInstance().getDisplays().physicalToLogical (physical);
   #else
    return std::nullopt;
   #endif
}

juce::Array<juce::Rectangle<int>> findDisplayWorkAreas()
{
    const auto workArea = findDesktopWorkArea();
    juce::Array<juce::Rectangle<int>> areas;
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
    {
        auto area = display.userArea;
        // A display of 1920 x 1080 at 0,0 with a work area of 1920 x 1048 at 0,32 is cut to the
        // latter. A display outside the work area keeps its user area instead of becoming empty.
        if (workArea && workArea->intersects (area))
            area = workArea->getIntersection (area);
        if (display.isMain)
            areas.insert (0, area);
        else
            areas.add (area);
    }
    return areas;
}

} // namespace velun
