#include "ui/CachedPictureBlit.h"

#include <cmath>

namespace velun::theme
{
void drawCachedPicture (juce::Graphics& g, const juce::Image& picture, float scale)
{
    const float whole = std::round (scale);
    if (whole < 1.0f || std::abs (scale - whole) > 1.0e-4f)
    {
        // Between whole scales the picture is resampled: the clip's edges would not map to
        // whole picture pixels, so the picture is drawn as it is.
        g.drawImageTransformed (picture, juce::AffineTransform::scale (1.0f / scale));
        return;
    }

    const int s = (int) whole;
    const auto source = (g.getClipBounds() * s).getIntersection (picture.getBounds());
    if (source.isEmpty())
        return;
    g.drawImageTransformed (picture.getClippedImage (source),
                            juce::AffineTransform::translation ((float) source.getX(), (float) source.getY())
                                .scaled (1.0f / scale));
}
} // namespace velun::theme
