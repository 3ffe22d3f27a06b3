#include "engine/fx/Mist.h"

#include "engine/DspHelpers.h"

namespace velun
{
namespace
{
constexpr int periods[2 * Mist::linesPerChannel] = { 787, 1361, 2137, 3253, 4591, 6133,
                                                     839, 1429, 2239, 3371, 4723, 6299 };
constexpr float allPassGain = 0.68f;
} // namespace

void Mist::prepare (double sampleRate)
{
    const double scale = sampleRate / 48000.0;
    for (size_t i = 0; i < lines.size(); ++i)
        lines[i].allocate (fxdelay::lengthFor (periods[i] * scale, 32));
    outCoeff = onePoleCoefficient (3600.0, sampleRate);
    reset();
}

void Mist::reset() noexcept
{
    for (auto& l : lines)
        l.clear();
    mistL = mistR = 0.0f;
    silent = true;
}

void Mist::processSample (float& xL, float& xR, float amount) noexcept
{
    if (silent && xL == 0.0f && xR == 0.0f)
    {
        // Zeros through empty all-passes stay zeros; only the positions move on.
        for (auto& l : lines)
            l.advance();
        return;
    }
    silent = false;

    float uL = xL + 0.38f * amount * mistR;
    float uR = xR + 0.38f * amount * mistL;
    for (int i = 0; i < linesPerChannel; ++i)
    {
        uL = lines[(size_t) i].allPass (uL, allPassGain);
        uR = lines[(size_t) (linesPerChannel + i)].allPass (uR, allPassGain);
    }
    const float k = 1.0f - outCoeff;
    mistL += (softClip (uL) - mistL) * k;
    mistR += (softClip (uR) - mistR) * k;
    xL += amount * (1.15f * mistL - xL);
    xR += amount * (1.15f * mistR - xR);
}
} // namespace velun
