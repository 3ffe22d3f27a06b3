#pragma once
// The shared speckle laid over cards and panels at low opacity, the "anodized" grain of the
// hardware look.

#include <juce_graphics/juce_graphics.h>

namespace velun::theme
{
/** A 128 x 128 ARGB tile of faint white and black specks (alpha bytes of 0 to 2), the same
    pixels on every run. Built on first use and kept for the life of the process; rebuilt if the
    kept image is ever not valid. Message thread only. Callers tile it with
    setTiledImageFill anchored at the graphics origin, at an opacity of their own. */
const juce::Image& getAnodizedNoiseTile();
} // namespace velun::theme
