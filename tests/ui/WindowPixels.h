#pragma once
// What a window on the virtual display shows: its pixels as the X server holds them, read back
// after every paint the window has sent, rather than a fresh paint of its components.

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace editorrig
{
/** `area` of the peer's window, in the window's pixels, as it is on screen; an invalid image
    when the display can't be opened. */
inline juce::Image grabWindowArea (juce::ComponentPeer& peer, juce::Rectangle<int> area)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return {};
    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), true);
    XSync (display, False);
    if (auto* x = XGetImage (display, (::Window) (juce::pointer_sized_uint) peer.getNativeHandle(), area.getX(), area.getY(),
                             (unsigned) area.getWidth(), (unsigned) area.getHeight(), AllPlanes, ZPixmap))
    {
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int px = 0; px < area.getWidth(); ++px)
            {
                const auto v = XGetPixel (x, px, y);
                pixels.setPixelColour (px, y, juce::Colour ((juce::uint8) ((v >> 16) & 0xff), (juce::uint8) ((v >> 8) & 0xff),
                                                            (juce::uint8) (v & 0xff)));
            }
        XDestroyImage (x);
    }
    XCloseDisplay (display);
    return image;
}

/** The whole window, `width` x `height` from its top left, as it is on screen. */
inline juce::Image grabWindow (juce::ComponentPeer& peer, int width, int height)
{
    return grabWindowArea (peer, { 0, 0, width, height });
}
} // namespace editorrig
