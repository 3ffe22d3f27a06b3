#pragma once
// Soft shadows for the hardware look: a blurred copy of a shape, drawn outside it (a drop
// shadow under a card or a knob) or inside it (a sunken well).
//
// Blurring is the expensive part, so the blurred masks are cached by shape, radius and pixel
// scale: a shape painted again at the same size is only blitted, whatever its colour, its
// position or (for drop shadows) its offset. The cache holds at most a byte budget of masks,
// dropping the longest unused first: a window resized through many sizes keeps only what its
// recent sizes drew. Message thread only, like all painting.

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

namespace velun::theme
{
/** Bytes of blurred masks (and their coloured copies) the cache may hold: every shadow of a
    large window at twice the pixel density, with room to spare. */
constexpr std::size_t shadowCacheBudgetBytes = (std::size_t) 64 * 1024 * 1024;

/** One shadow layer: its colour (with alpha), blur radius in logical pixels and offset. Spread
    is always 0. */
struct ShadowLayer
{
    juce::Colour colour;
    int radius = 0;
    juce::Point<int> offset;
};

/** Draws each layer's shadow of `shape` outside it, under whatever is drawn next. */
void drawDropShadow (juce::Graphics& g, const juce::Path& shape, std::initializer_list<ShadowLayer> layers);

/** Draws the layer's shadow inside `shape`, as if the shape were a hole cut into the surface. */
void drawInnerShadow (juce::Graphics& g, const juce::Path& shape, const ShadowLayer& layer);

/** How many masks have been blurred so far (cache misses), for tests that make sure a repaint
    blurs nothing. */
std::size_t getShadowBlurCount() noexcept;
/** Masks currently held by the cache. */
std::size_t getShadowCacheSize() noexcept;
/** Bytes of the masks and coloured copies currently held by the cache. */
std::size_t getShadowCacheBytes() noexcept;
} // namespace velun::theme
