#include "engine/fx/Ensemble.h"

#include <cmath>

namespace velun
{
namespace
{
constexpr double twoPi = 6.283185307179586476925;
}

void Ensemble::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    lines.allocate (fxdelay::lengthFor (0.075 * sampleRate, 256));
    reset();
}

void Ensemble::reset() noexcept
{
    lines.clear();
    phase = 0.0;
}

void Ensemble::processSample (float& left, float& right, float amount) noexcept
{
    if (! lines.isAllocated())
        return;

    lines.write (left, right);

    phase += (0.55 + 0.55 * (double) amount) / sampleRate;
    if (phase >= 1.0)
        phase -= 1.0;
    const double theta = twoPi * phase;

    // All in samples.
    const double depth = (0.35 + 0.65 * (double) amount) * 0.0019 * sampleRate;
    const double base = 0.011 * sampleRate;
    const double flutter = 0.00024 * (double) amount * sampleRate;
    const double flutterSin = flutter * std::sin (5.0 * theta);
    const double flutterCos = flutter * std::cos (5.0 * theta);

    const float voice1 = lines.readLeft (base + depth * std::sin (theta) + flutterSin);
    const float voice2 = lines.readRight (1.42 * base + depth * std::sin (theta + 2.094) + flutterCos);
    const float voice3 = lines.readRight (base + depth * std::sin (theta + 1.047) + flutterCos);
    const float voice4 = lines.readLeft (1.42 * base + depth * std::sin (theta + 3.141) + flutterSin);
    const float voice5 = lines.readLeft (1.85 * base + depth * std::sin (theta + 4.188));
    const float voice6 = lines.readRight (1.85 * base + depth * std::sin (theta + 5.235));
    lines.advance();

    const float wetLeft = 0.48f * (voice1 + voice2 + voice5);
    const float wetRight = 0.48f * (voice3 + voice4 + voice6);
    const float dry = 1.0f - 0.72f * amount;
    left = left * dry + 1.15f * amount * wetLeft;
    right = right * dry + 1.15f * amount * wetRight;
}

} // namespace velun
