#include "ui/SoftShadow.h"

#include <cmath>
#include <cstdint>
#include <list>
#include <map>
#include <tuple>
#include <vector>

namespace velun::theme
{
namespace
{
std::size_t imageBytes (const juce::Image& image) noexcept
{
    const int bytesPerPixel = image.getFormat() == juce::Image::SingleChannel ? 1 : 4;
    return (std::size_t) image.getWidth() * (std::size_t) image.getHeight() * (std::size_t) bytesPerPixel;
}

std::size_t cachedBytes = 0; // masks and their tinted copies held by the cache

struct BlurredMask
{
    juce::Image image; // single channel, `scale` pixels per logical pixel
    int pad = 0;       // logical pixels between the image's edge and the shape's origin

    // The mask in each colour it has been drawn in. Filling a colour through an alpha mask
    // makes the software renderer build a clip region over the whole target, milliseconds on a
    // full window; a ready-coloured image is only blended where it lies.
    std::map<juce::uint32, juce::Image> tinted;

    std::size_t bytes() const noexcept
    {
        auto total = imageBytes (image);
        for (const auto& t : tinted)
            total += imageBytes (t.second);
        return total;
    }

    const juce::Image& inColour (juce::Colour colour)
    {
        auto found = tinted.find (colour.getARGB());
        if (found != tinted.end())
            return found->second;

        juce::Image out (juce::Image::ARGB, image.getWidth(), image.getHeight(), true);
        {
            const juce::Image::BitmapData src (image, juce::Image::BitmapData::readOnly);
            const juce::Image::BitmapData dst (out, juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < src.height; ++y)
                for (int x = 0; x < src.width; ++x)
                {
                    const auto coverage = *src.getPixelPointer (x, y);
                    if (coverage != 0)
                        reinterpret_cast<juce::PixelARGB*> (dst.getPixelPointer (x, y))
                            ->set (colour.withMultipliedAlpha ((float) coverage / 255.0f).getPixelARGB());
                }
        }
        cachedBytes += imageBytes (out);
        return tinted.emplace (colour.getARGB(), std::move (out)).first->second;
    }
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

/** The masks by key, and their keys from the most recently drawn to the longest unused. */
struct MaskCache
{
    struct Entry
    {
        BlurredMask mask;
        std::list<MaskKey>::iterator age;
    };
    std::map<MaskKey, Entry> entries;
    std::list<MaskKey> byAge;
};

MaskCache& maskCache()
{
    static MaskCache cache;
    return cache;
}

/** Drops the longest unused masks until the cache fits its budget. The most recent one stays
    whatever its size: it is being drawn. */
void trimToBudget()
{
    auto& cache = maskCache();
    while (cachedBytes > shadowCacheBudgetBytes && cache.byAge.size() > 1)
    {
        const auto oldest = cache.entries.find (cache.byAge.back());
        cachedBytes -= oldest->second.mask.bytes();
        cache.entries.erase (oldest);
        cache.byAge.pop_back();
    }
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
BlurredMask& getBlurredMask (const juce::Path& local, int radius, int scale, bool inverted, int extraPad)
{
    const MaskKey key { hashShape (local), radius, scale, inverted ? 1 : 0, extraPad };

    auto& cache = maskCache();
    if (auto found = cache.entries.find (key); found != cache.entries.end())
    {
        cache.byAge.splice (cache.byAge.begin(), cache.byAge, found->second.age);
        return found->second.mask;
    }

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

    cachedBytes += mask.bytes();
    cache.byAge.push_front (key);
    auto& entry = cache.entries.emplace (key, MaskCache::Entry { std::move (mask), cache.byAge.begin() }).first->second;
    trimToBudget();
    return entry.mask;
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

void blitMask (juce::Graphics& g, BlurredMask& mask, juce::Point<float> origin, juce::Point<int> offset,
               juce::Colour colour, int scale)
{
    // On whole physical pixels, so the image is blended as it is, not resampled.
    const float s = (float) scale;
    const float x = std::round ((origin.x - (float) mask.pad + (float) offset.x) * s) / s;
    const float y = std::round ((origin.y - (float) mask.pad + (float) offset.y) * s) / s;
    g.setOpacity (1.0f); // the colour's alpha is in the image
    g.drawImageTransformed (mask.inColour (colour), juce::AffineTransform::scale (1.0f / s).translated (x, y));
    trimToBudget(); // a new colour may have grown the cache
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
        auto& mask = getBlurredMask (local, juce::jmax (0, layer.radius), scale, false, 0);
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
    auto& mask = getBlurredMask (local, juce::jmax (0, layer.radius), scale, true, extraPad);

    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (shape);
    blitMask (g, mask, origin, layer.offset, layer.colour, scale);
}

std::size_t getShadowBlurCount() noexcept { return blurCount; }
std::size_t getShadowCacheSize() noexcept { return maskCache().entries.size(); }
std::size_t getShadowCacheBytes() noexcept { return cachedBytes; }
} // namespace velun::theme
