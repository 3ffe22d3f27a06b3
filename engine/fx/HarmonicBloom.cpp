#include "engine/fx/HarmonicBloom.h"
#include "engine/fx/FxPhase.h"

#include "engine/DspHelpers.h"
#include "engine/fx/FxFastTrig.h"

#include <algorithm>
#include <cmath>

namespace velun
{

void HarmonicBloom::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    outputFactor = 1.0f - onePoleCoefficient (3400.0, sampleRate);
    lines.allocate (fxdelay::lengthFor (1.15 * sampleRate, 1024));
    reset();
}

void HarmonicBloom::reset() noexcept
{
    lines.clear();
    phaseLeft = 0.0;
    phaseRight = 0.33;
    wetLeft = wetRight = 0.0f;
    silent = true;
}

void HarmonicBloom::beginBlock (const FxBlockContext& ctx) noexcept
{
    const double threeQuarterBeat = 0.75 * ctx.sampleRate * ctx.secondsPerBeat;
    const double longest = (double) std::max (lines.length() - 16, 512);
    const double c = std::min (std::max (std::isfinite (threeQuarterBeat) ? threeQuarterBeat : 512.0, 512.0), longest);
    window = std::max (0.5 * c, 512.0);
    offsetLeft = 0.333333 * c;
    offsetRight = 0.5 * c;
}

void HarmonicBloom::processSample (float& left, float& right, float amount) noexcept
{
    if (! lines.isAllocated())
        return;

    const float inputGain = amount > 0.001f ? 0.85f : 0.0f;
    if (silent && (inputGain == 0.0f || (left == 0.0f && right == 0.0f)))
    {
        // Empty lines fed nothing stay empty (the rack runs this during every tail): skip the
        // reads and writes, keep the timing. The wet outputs are still 0.
        advancePhase (phaseLeft, (ratioLeft - 1.0) / window);
        advancePhase (phaseRight, (ratioRight - 1.0) / window);
        if (amount > 0.0005f)
        {
            const float dry = 1.0f - 0.45f * amount;
            left = left * dry + 0.92f * amount * wetLeft;
            right = right * dry + 0.92f * amount * wetRight;
        }
        lines.advance();
        return;
    }
    silent = false;

    const float feedback = 0.28f + 0.34f * amount;
    lines.write (softClip (left * inputGain + feedback * wetRight),
                 softClip (right * inputGain + feedback * wetLeft));

    // The delays shrink as the phases grow, so the read points run ahead of the
    // input: pitched up by 1 + step * window (about a fifth).
    advancePhase (phaseLeft, (ratioLeft - 1.0) / window);
    advancePhase (phaseRight, (ratioRight - 1.0) / window);

    const float fadeLeft = (float) (0.5 - 0.5 * cos2Pi (phaseLeft));
    const float voiceLeft = fadeLeft * lines.readLeft ((1.0 - phaseLeft) * window + offsetLeft)
                          + (1.0f - fadeLeft) * lines.readLeft ((1.0 - shiftedPhase (phaseLeft)) * window + offsetLeft);
    const float fadeRight = (float) (0.5 - 0.5 * cos2Pi (phaseRight));
    const float voiceRight = fadeRight * lines.readRight ((1.0 - phaseRight) * window + offsetRight)
                           + (1.0f - fadeRight) * lines.readRight ((1.0 - shiftedPhase (phaseRight)) * window + offsetRight);

    wetLeft += (voiceLeft - wetLeft) * outputFactor;
    wetRight += (voiceRight - wetRight) * outputFactor;

    if (amount > 0.0005f)
    {
        const float dry = 1.0f - 0.45f * amount;
        left = left * dry + 0.92f * amount * wetLeft;
        right = right * dry + 0.92f * amount * wetRight;
    }

    lines.advance();
}

bool HarmonicBloom::processRun (const FxRun& run) noexcept
{
    const float* a = run.amount (EffectType::HarmonicBloom);
    if (silent && run.tail && lines.isAllocated() && ! anyAboveRunAmount (a, run.n))
    {
        // The rack rings while Harmonic Bloom is off and empty: processSample would only move
        // the phases and the lines on (nothing enters at these amounts and nothing is mixed in).
        holdSilentTwoPhaseRun (run, phaseLeft, (ratioLeft - 1.0) / window, phaseRight, (ratioRight - 1.0) / window,
                               wetLeft, wetRight);
        lines.advanceBy (run.n);
        return true;
    }
    // Like Crystals: circulates during a tail, mixes into x only while on.
    return forEachRingingSample (run, run.amount (EffectType::HarmonicBloom), [this] (float& left, float& right, float amount, float* wet)
    {
        processSample (left, right, amount);
        wet[0] = wetLeft;
        wet[1] = wetRight;
    });
}
} // namespace velun
