// JUCE's X11 declarations (its display connection and the Xlib functions it loaded) are opt-in;
// they bring Xlib's macros, so they stay in this file.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "standalone/WindowManagerSizeHints.h"

namespace velun
{

bool keepSizeLimitsWithWindowManager (juce::ComponentPeer& peer, juce::Point<int> minimumSize,
                                      juce::Point<int> maximumSize)
{
   #if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    const auto window = (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer.getNativeHandle());
    if (display == nullptr || window == 0)
        return false;

    const auto scale = peer.getPlatformScaleFactor();
    const auto physical = [scale] (int logical) { return std::max (1, (int) (scale * logical)); };

    // JUCE's own connection, not one of ours: a write of its own that is still on its way
    // (position and size only, which drops the limits) then reaches the server before ours.
    auto& x11 = *juce::X11Symbols::getInstance();
    const juce::XWindowSystemUtilities::ScopedXLock xLock;

    // The property as the protocol lays it out: 18 values from the flags on, in longs at format 32.
    enum { flagsAt, xAt, yAt, widthAt, heightAt, minWidthAt, minHeightAt, maxWidthAt, maxHeightAt, hintsLength = 18 };
    XSizeHints wanted {};
    {
        const juce::XWindowSystemUtilities::GetXProperty current (display, window, XA_WM_NORMAL_HINTS, 0, hintsLength,
                                                                  false, XA_WM_SIZE_HINTS);
        if (current.success && current.actualFormat == 32 && current.numItems >= (unsigned long) maxHeightAt + 1)
        {
            const auto* values = reinterpret_cast<const long*> (current.data);
            const auto limitsFlags = (long) (PMinSize | PMaxSize);
            if ((values[flagsAt] & limitsFlags) == limitsFlags
                && values[minWidthAt] == physical (minimumSize.x) && values[minHeightAt] == physical (minimumSize.y)
                && values[maxWidthAt] == physical (maximumSize.x) && values[maxHeightAt] == physical (maximumSize.y))
                return false;

            wanted.flags = values[flagsAt] & (USPosition | USSize | PPosition | PSize);
            wanted.x = (int) values[xAt];
            wanted.y = (int) values[yAt];
            wanted.width = (int) values[widthAt];
            wanted.height = (int) values[heightAt];
        }
    }

    wanted.flags |= PMinSize | PMaxSize;
    wanted.min_width = physical (minimumSize.x);
    wanted.min_height = physical (minimumSize.y);
    wanted.max_width = physical (maximumSize.x);
    wanted.max_height = physical (maximumSize.y);
    x11.xSetWMNormalHints (display, window, &wanted);
    x11.xFlush (display);
    return true;
   #else
    juce::ignoreUnused (peer, minimumSize, maximumSize);
    return false;
   #endif
}

} // namespace velun
