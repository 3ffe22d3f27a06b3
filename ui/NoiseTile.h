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

/** The largest alpha byte in the tile. */
constexpr int maxNoiseTileAlpha = 2;

/** Whether tiling the noise at `opacity` into `g` can change a pixel. JUCE's software renderer
    scales each source alpha by (opacity byte + 1) / 256 in integers, so at the panels' opacities
    (under about 0.5) a speck of alpha 2 becomes 0 and the fill leaves every pixel as it was;
    skipping it saves a full-area image fill per card. Other renderers blend in higher precision
    and show the speckle. */
bool isNoiseOverlayVisible (juce::Graphics& g, float opacity);
} // namespace velun::theme
