#include "engine/fx/Crystals.h"
#include "engine/fx/FxPhase.h"

#include "engine/DspHelpers.h"
#include "engine/fx/FxFastTrig.h"

#include <algorithm>
#include <cmath>

namespace velun
{

void Crystals::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    outputFactor = 1.0f - onePoleCoefficient (6800.0, sampleRate);
    lines.allocate (fxdelay::lengthFor (1.25 * sampleRate, 1024));
    reset();
}

void Crystals::reset() noexcept
{
    lines.clear();
    phaseA = 0.0;
    phaseB = 0.37;
    wetLeft = wetRight = 0.0f;
    silent = true;
}

void Crystals::beginBlock (const FxBlockContext& ctx) noexcept
{
    const double beat = ctx.sampleRate * ctx.secondsPerBeat;
    const double longest = (double) std::max (lines.length() - 16, 512);
    window = std::min (std::max (std::isfinite (beat) ? beat : 512.0, 512.0), longest);
}

void Crystals::processSample (float& left, float& right, float amount) noexcept
{
    if (! lines.isAllocated())
        return;

    const float inputGain = amount > 0.001f ? 0.85f : 0.0f;
    const double windowB = 0.75 * window;
    if (silent && (inputGain == 0.0f || (left == 0.0f && right == 0.0f)))
    {
        // Empty lines fed nothing stay empty (the rack runs this during every tail): skip the
        // reads and writes, keep the timing. The wet outputs are still 0.
        advancePhase (phaseA, 3.0 / window);
        advancePhase (phaseB, 4.0 / windowB);
        if (amount > 0.0005f)
        {
            const float dry = 1.0f - 0.8f * amount;
            left = left * dry + 1.28f * amount * wetLeft;
            right = right * dry + 1.28f * amount * wetRight;
        }
        lines.advance();
        return;
    }
    silent = false;

    const float feedback = 0.35f + 0.38f * amount;
    lines.write (softClip (left * inputGain + feedback * wetRight),
                 softClip (right * inputGain + feedback * wetLeft));

    advancePhase (phaseA, 3.0 / window);
    advancePhase (phaseB, 4.0 / windowB);

    // The tap delays grow with the phase: voice A plays the recent input
    // backwards at twice the speed, voice B at three times.
    const float fadeA = (float) (0.5 - 0.5 * cos2Pi (phaseA));
    const float voiceLeft = fadeA * lines.readLeft (phaseA * window + 4.0)
                          + (1.0f - fadeA) * lines.readLeft (shiftedPhase (phaseA) * window + 4.0);
    const float fadeB = (float) (0.5 - 0.5 * cos2Pi (phaseB));
    const float voiceRight = fadeB * lines.readRight (phaseB * windowB + 4.0)
                           + (1.0f - fadeB) * lines.readRight (shiftedPhase (phaseB) * windowB + 4.0);

    wetLeft += (voiceLeft - wetLeft) * outputFactor;
    wetRight += (voiceRight - wetRight) * outputFactor;

    if (amount > 0.0005f)
    {
        const float dry = 1.0f - 0.8f * amount;
        left = left * dry + 1.28f * amount * wetLeft;
        right = right * dry + 1.28f * amount * wetRight;
    }

    lines.advance();
}

bool Crystals::processRun (const FxRun& run) noexcept
{
    const float* a = run.amount (EffectType::Crystals);
    if (silent && run.tail && lines.isAllocated() && ! anyAboveRunAmount (a, run.n))
    {
        // The rack rings while Crystals is off and empty: processSample would only move the
        // phases and the lines on (nothing enters at these amounts and nothing is mixed in).
        holdSilentTwoPhaseRun (run, phaseA, 3.0 / window, phaseB, 4.0 / (0.75 * window), wetLeft, wetRight);
        lines.advanceBy (run.n);
        return true;
    }
    // Circulates during a tail; mixes into x only while on.
    return forEachRingingSample (run, run.amount (EffectType::Crystals), [this] (float& left, float& right, float amount, float* wet)
    {
        processSample (left, right, amount);
        wet[0] = wetLeft;
        wet[1] = wetRight;
    });
}
} // namespace velun
