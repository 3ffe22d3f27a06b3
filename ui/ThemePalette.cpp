#include "ui/ThemePalette.h"

#include <iterator>

namespace velun::theme
{
namespace
{
struct RampStop
{
    float position;
    juce::uint32 argb;
};

constexpr RampStop spectrumStops[] = {
    { 0.0f,  0xff8295b2 },
    { 0.28f, 0xffb8cae4 },
    { 0.52f, 0xffe9eff8 },
    { 0.78f, 0xffb0c3df },
    { 1.0f,  0xff7b8eaa },
};
} // namespace

juce::Colour getSpectrumColour (float t)
{
    t = juce::jmin (t, 1.0f);

    // The first stop at or above t closes the segment. Below 0 the proportion is negative and
    // interpolatedWith clamps it, so the ramp reads as its first stop there.
    constexpr int numStops = (int) std::size (spectrumStops);
    for (int i = 1; i < numStops; ++i)
    {
        const auto& upper = spectrumStops[i];
        if (upper.position >= t)
        {
            const auto& lower = spectrumStops[i - 1];
            const float proportion = (t - lower.position) / (upper.position - lower.position);
            return juce::Colour (lower.argb).interpolatedWith (juce::Colour (upper.argb), proportion);
        }
    }

    return juce::Colour (spectrumStops[numStops - 1].argb); // NaN compares false with every stop
}

juce::Font makeFont (float height, bool bold, float extraKerning)
{
    // JUCE 7 has no FontOptions: the name/style/height constructor is the way to ask for a face.
    juce::Font font (juce::Font::getDefaultSansSerifFontName(), bold ? "Bold" : "Regular", height);
    if (extraKerning != 0.0f)
        font.setExtraKerningFactor (extraKerning);
    return font;
}
} // namespace velun::theme
