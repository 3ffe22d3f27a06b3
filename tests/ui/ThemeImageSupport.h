#pragma once
// Drawing a theme primitive into an image and looking at what it left there.

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <set>

namespace themetest
{
/** An ARGB image of w x h logical pixels filled with `background`, drawn into at `scale`
    physical pixels per logical pixel (as a window on a high-density display would be). */
inline juce::Image render (int w, int h, juce::Colour background, float scale,
                           const std::function<void (juce::Graphics&)>& draw)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) w * scale), juce::roundToInt ((float) h * scale), true);
    juce::Graphics g (image);
    g.fillAll (background);
    g.addTransform (juce::AffineTransform::scale (scale));
    draw (g);
    return image;
}

inline std::size_t countColours (const juce::Image& image, juce::Rectangle<int> area)
{
    std::set<juce::uint32> colours;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            colours.insert (image.getPixelAt (x, y).getARGB());
    return colours.size();
}

inline std::size_t countColours (const juce::Image& image) { return countColours (image, image.getBounds()); }

inline bool sameImage (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

/** Perceived brightness 0..255 of an opaque pixel. */
inline float brightness (juce::Colour c) { return 0.299f * c.getRed() + 0.587f * c.getGreen() + 0.114f * c.getBlue(); }

/** Saves the image for a person to look at (build/screenshots/<name>.png); true when written. */
inline bool saveScreenshot (const juce::Image& image, const juce::String& name)
{
    const auto folder = juce::File (SORVANE_SCREENSHOT_DIR);
    if (! folder.createDirectory())
        return false;
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}
} // namespace themetest
