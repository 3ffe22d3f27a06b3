/*
 * Keeps a card body as an image at device pixel scale, redraws it when an input differs from the
 * last drawing, and then paints through drawCachedPicture.
 */
#include "ui/CachedCardBody.h"

#include "ui/CachedPictureBlit.h"
#include "ui/ThemePrimitives.h"

namespace velun::theme
{
void CachedCardBody::draw (juce::Graphics& g, juce::Point<int> componentSize, juce::Rectangle<float> card,
                           float cornerRadius, bool highlighted)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int width = juce::roundToInt ((float) componentSize.x * scale);
    const int height = juce::roundToInt ((float) componentSize.y * scale);
    if (width <= 0 || height <= 0)
        return;

    // The scale is compared too, since different scales can round to the same pixel size.
    if (picture.getWidth() != width || picture.getHeight() != height || pictureScale != scale || pictureCard != card
        || pictureRadius != cornerRadius || pictureHighlighted != highlighted)
    {
        picture = juce::Image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
        pictureScale = scale;
        pictureCard = card;
        pictureRadius = cornerRadius;
        pictureHighlighted = highlighted;
        juce::Graphics pg (picture);
        // The picture is in device pixels: 100 units at scale 2 are 200, and this lets the card be
        // drawn in units.
        pg.addTransform (juce::AffineTransform::scale (scale));
        drawHardwareCard (pg, card, cornerRadius, highlighted);
    }
    drawCachedPicture (g, picture, scale);
}
} // namespace velun::theme
