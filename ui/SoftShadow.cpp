#include "ui/SoftShadow.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

namespace velun::theme
{
namespace
{
// Enough for every card, knob and fader size a window shows at once; past it the cache starts
// over rather than grow without end while a window is resized through many sizes.
constexpr std::size_t maxCachedMasks = 1024;

struct BlurredMask
{
    juce::Image image; // single channel, `scale` pixels per logical pixel
    int pad = 0;       // logical pixels between the image's edge and the shape's integer origin
};

struct MaskKey
{
    uint64_t shapeHash; // the shape's outline, wherever it sits
    int radius, scale, inverted, extraPad;

    bool operator< (const MaskKey& o) const noexcept
    {
        return std::tie (shapeHash, radius, scale, inverted, extraPad)
             < std::tie (o.shapeHash, o.radius, o.scale, o.inverted, o.extraPad);
    }
};

std::map<MaskKey, BlurredMask>& maskCache()
{
    static std::map<MaskKey, BlurredMask> cache;
    return cache;
}

/** FNV-1a over the path's elements, coordinates on a 1/64 px grid so that the same shape moved
    elsewhere (and moved back by float subtraction) hashes the same. No allocation: this runs on
    every paint of every card. */
uint64_t hashShape (const juce::Path& local)
{
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h] (int64_t v)
    {
        for (int i = 0; i < 8; ++i)
        {
            h ^= (uint64_t) ((v >> (8 * i)) & 0xff);
            h *= 1099511628211ull;
        }
    };
    auto grid = [] (float v) { return (int64_t) std::llround ((double) v * 64.0); };

    for (juce::Path::Iterator it (local); it.next();)
    {
        mix ((int64_t) it.elementType);
        mix (grid (it.x1)); mix (grid (it.y1));
        mix (grid (it.x2)); mix (grid (it.y2));
        mix (grid (it.x3)); mix (grid (it.y3));
    }
    return h;
}

std::size_t blurCount = 0;

/** One running-sum box pass along rows or columns; samples past the edge repeat the edge. */
void boxBlurPass (const std::vector<uint8_t>& src, std::vector<uint8_t>& dst, int w, int h, int half, bool alongRows)
{
    const int lines = alongRows ? h : w;
    const int length = alongRows ? w : h;
    const int step = alongRows ? 1 : w;
    const int window = 2 * half + 1;

    for (int line = 0; line < lines; ++line)
    {
        const int base = alongRows ? line * w : line;
        auto at = [&] (int i) { return (int) src[(size_t) (base + juce::jlimit (0, length - 1, i) * step)]; };

        int sum = 0;
        for (int i = -half; i <= half; ++i)
            sum += at (i);

        for (int i = 0; i < length; ++i)
        {
            dst[(size_t) (base + i * step)] = (uint8_t) ((sum + window / 2) / window);
            sum += at (i + half + 1) - at (i - half);
        }
    }
}

/** Three box passes each way: close enough to a Gaussian for a shadow. */
void blurSingleChannel (juce::Image& image, int half)
{
    if (half <= 0)
        return;

    const int w = image.getWidth(), h = image.getHeight();
    std::vector<uint8_t> a ((size_t) (w * h)), b ((size_t) (w * h));

    {
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                a[(size_t) (y * w + x)] = *data.getPixelPointer (x, y);
    }

    for (int pass = 0; pass < 3; ++pass)
    {
        boxBlurPass (a, b, w, h, half, true);
        boxBlurPass (b, a, w, h, half, false);
    }

    const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            *data.getPixelPointer (x, y) = a[(size_t) (y * w + x)];
}

int maskScaleFor (juce::Graphics& g)
{
    const float physical = g.getInternalContext().getPhysicalPixelScaleFactor();
    return juce::jlimit (1, 4, (int) std::ceil (physical - 0.001f));
}

/** The blurred mask of `local` (a shape whose bounds start at 0, 0), drawn solid, or inverted
    for an inner shadow; from the cache when this shape was blurred before. */
const BlurredMask& getBlurredMask (const juce::Path& local, int radius, int scale, bool inverted, int extraPad)
{
    const MaskKey key { hashShape (local), radius, scale, inverted ? 1 : 0, extraPad };

    auto& cache = maskCache();
    if (auto found = cache.find (key); found != cache.end())
        return found->second;

    if (cache.size() >= maxCachedMasks)
        cache.clear();

    const int half = radius > 0 ? juce::jmax (1, (radius * scale + 1) / 2) : 0;
    const int blurReach = 3 * half + 2; // physical pixels the three passes spread an edge
    const int pad = (blurReach + scale - 1) / scale + extraPad;

    const auto bounds = local.getBounds();
    const int w = (int) std::ceil ((bounds.getRight() + 2.0f * (float) pad) * (float) scale);
    const int h = (int) std::ceil ((bounds.getBottom() + 2.0f * (float) pad) * (float) scale);

    BlurredMask mask;
    mask.pad = pad;
    mask.image = juce::Image (juce::Image::SingleChannel, juce::jmax (1, w), juce::jmax (1, h), true);
    {
        juce::Graphics mg (mask.image);
        mg.addTransform (juce::AffineTransform::translation ((float) pad, (float) pad).scaled ((float) scale));
        mg.setColour (juce::Colours::white);
        mg.fillPath (local);
    }

    if (inverted) // the surface around the hole casts the shadow inwards
    {
        const juce::Image::BitmapData data (mask.image, juce::Image::BitmapData::readWrite);
        for (int y = 0; y < data.height; ++y)
            for (int x = 0; x < data.width; ++x)
            {
                auto* p = data.getPixelPointer (x, y);
                *p = (uint8_t) (255 - *p);
            }
    }

    blurSingleChannel (mask.image, half);
    ++blurCount;

    return cache.emplace (key, std::move (mask)).first->second;
}

/** The shape moved so its bounds start at 0, 0, and where they started. A shape that moves by a
    fraction of a pixel (a fader cap following its value) keeps its one mask; a shadow is too
    soft for the sub-pixel shift of the blit to show. */
juce::Path localShape (const juce::Path& shape, juce::Point<float>& origin)
{
    origin = shape.getBounds().getTopLeft();
    juce::Path local (shape);
    local.applyTransform (juce::AffineTransform::translation (-origin.x, -origin.y));
    return local;
}

void blitMask (juce::Graphics& g, const BlurredMask& mask, juce::Point<float> origin, juce::Point<int> offset,
               juce::Colour colour, int scale)
{
    const float x = origin.x - (float) mask.pad + (float) offset.x;
    const float y = origin.y - (float) mask.pad + (float) offset.y;
    g.setColour (colour);
    g.drawImageTransformed (mask.image,
                            juce::AffineTransform::scale (1.0f / (float) scale).translated (x, y),
                            true);
}
} // namespace

void drawDropShadow (juce::Graphics& g, const juce::Path& shape, std::initializer_list<ShadowLayer> layers)
{
    if (shape.isEmpty())
        return;

    juce::Point<float> origin;
    const auto local = localShape (shape, origin);
    const int scale = maskScaleFor (g);

    for (const auto& layer : layers)
    {
        const auto& mask = getBlurredMask (local, juce::jmax (0, layer.radius), scale, false, 0);
        juce::Graphics::ScopedSaveState state (g);
        blitMask (g, mask, origin, layer.offset, layer.colour, scale);
    }
}

void drawInnerShadow (juce::Graphics& g, const juce::Path& shape, const ShadowLayer& layer)
{
    if (shape.isEmpty())
        return;

    juce::Point<float> origin;
    const auto local = localShape (shape, origin);
    const int scale = maskScaleFor (g);

    // The mask reaches past the shape by at least the offset, so the shifted copy still covers
    // the whole inside of the shape with the surface it casts from.
    const int extraPad = juce::jmax (std::abs (layer.offset.x), std::abs (layer.offset.y));
    const auto& mask = getBlurredMask (local, juce::jmax (0, layer.radius), scale, true, extraPad);

    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (shape);
    blitMask (g, mask, origin, layer.offset, layer.colour, scale);
}

std::size_t getShadowBlurCount() noexcept { return blurCount; }
std::size_t getShadowCacheSize() noexcept { return maskCache().size(); }
} // namespace velun::theme
