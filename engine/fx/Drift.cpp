#include "engine/fx/Drift.h"

#include "engine/DspHelpers.h"

#include <algorithm>

namespace velun
{
void Drift::prepare (double sampleRate)
{
    lines.allocate (fxdelay::lengthFor (1.85 * sampleRate, 1024));
    delay[0] = target[0] = 0.375 * sampleRate;
    delay[1] = target[1] = 0.5625 * sampleRate;
    coeffHigh = onePoleCoefficient (3800.0, sampleRate);
    coeffLow = onePoleCoefficient (160.0, sampleRate);
    reset();
}

void Drift::reset() noexcept
{
    lines.clear();
    lp1[0] = lp1[1] = lp2[0] = lp2[1] = 0.0f;
    silent = true;
}

void Drift::beginBlock (const FxBlockContext& ctx) noexcept
{
    const double maxDelay = (double) (lines.length() - 8);
    const double beats[2] = { 0.75, 1.125 };
    for (int c = 0; c < 2; ++c)
        target[c] = std::min (std::max (ctx.sampleRate * ctx.secondsPerBeat * beats[c], 256.0), maxDelay);
}

void Drift::processSample (float xL, float xR, float amount, float& wetL, float& wetR) noexcept
{
    delay[0] += (target[0] - delay[0]) * 0.0004;
    delay[1] += (target[1] - delay[1]) * 0.0004;

    const float gi = amount > 0.001f ? 0.8f : 0.0f;
    if (silent && (gi == 0.0f || (xL == 0.0f && xR == 0.0f)))
    {
        // Empty lines fed nothing stay empty: skip the reads and writes, keep the timing.
        lines.advance();
        wetL = wetR = 0.0f;
        return;
    }
    silent = false;

    const float read[2] = { lines.readLeft (delay[0]), lines.readRight (delay[1]) };
    float wet[2];
    for (int c = 0; c < 2; ++c)
    {
        lp1[c] += (read[c] - lp1[c]) * (1.0f - coeffHigh);
        lp2[c] += (lp1[c] - lp2[c]) * (1.0f - coeffLow);
        wet[c] = lp1[c] - lp2[c];
    }

    const float fb = 0.3f + 0.54f * amount;
    lines.write (softClip (xL * gi + fb * wet[1]), softClip (xR * gi + fb * wet[0]));
    lines.advance();
    wetL = wet[0];
    wetR = wet[1];
}
} // namespace velun
