#include "ui/NoiseTile.h"

#include <cstdint>

namespace velun::theme
{
namespace
{
constexpr int noiseTileSize = 128;
constexpr uint32_t noiseTileSeed = 0x6c8e9cf5u; // fixed, so the tile repeats from run to run

uint32_t stepXorshift (uint32_t& s) noexcept
{
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

juce::Image buildNoiseTile()
{
    juce::Image tile (juce::Image::ARGB, noiseTileSize, noiseTileSize, true);
    uint32_t state = noiseTileSeed;

    for (int y = 0; y < noiseTileSize; ++y)
    {
        for (int x = 0; x < noiseTileSize; ++x)
        {
            const uint32_t a = stepXorshift (state);
            const uint32_t b = stepXorshift (state);
            const float u1 = (float) (a & 0xffffu) / 65535.0f;
            const float u2 = (float) (b & 0xffffu) / 65535.0f;
            const float n = (u1 + u2 - 1.0f) * 0.5f; // triangular in -0.5..0.5

            // Alpha bytes out of 255: white specks reach 1, black ones 2. Only visible where the
            // tile covers a large area.
            if (n >= 0.0f)
                tile.setPixelAt (x, y, juce::Colour ((juce::uint8) 255, (juce::uint8) 255, (juce::uint8) 255,
                                                     (juce::uint8) (int) (3.0f * n)));
            else
                tile.setPixelAt (x, y, juce::Colour ((juce::uint8) 0, (juce::uint8) 0, (juce::uint8) 0,
                                                     (juce::uint8) (int) (-4.0f * n)));
        }
    }

    return tile;
}
} // namespace

bool isNoiseOverlayVisible (juce::Graphics& g, float opacity)
{
    if (dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext()) == nullptr)
        return true;
    // The opacity travels as the fill colour's alpha byte.
    const int opacityByte = juce::Colours::black.withAlpha (juce::jlimit (0.0f, 1.0f, opacity)).getAlpha();
    return ((opacityByte + 1) * maxNoiseTileAlpha) >> 8 > 0;
}

const juce::Image& getAnodizedNoiseTile()
{
    static juce::Image tile;
    if (! tile.isValid())
        tile = buildNoiseTile();
    return tile;
}
} // namespace velun::theme
