#include "engine/fx/FreezePad.h"

#include "engine/DspHelpers.h"
#include "engine/fx/FxFastTrig.h"

#include <algorithm>
#include <cmath>

namespace velun
{
void FreezePad::prepare (double sampleRate)
{
    lines.allocate (fxdelay::lengthFor (0.78 * sampleRate, 1024));
    reset();
}

void FreezePad::reset() noexcept
{
    lines.clear();
    phase = 0.0;
    silent = true;
}

void FreezePad::advanceHead() noexcept
{
    phase += 0.996 / (double) (lines.length() - 8);
    if (phase >= 1.0)
        phase -= 1.0;
}

FreezePad::LoopGains FreezePad::loopGains (float amount, bool playing) noexcept
{
    const bool on = amount > 0.0005f;
    const float hold = on ? 1.0f - 0.985f * amount : 0.15f;
    float feedback = 1.0f - 0.85f * hold;
    if (! playing)
        feedback = std::min (feedback, 0.78f);
    return { feedback, on ? 1.4f * (1.0f - 0.985f * amount) : 0.0f };
}

void FreezePad::processSample (float xL, float xR, float amount, bool playing, float& wetL, float& wetR) noexcept
{
    const auto gains = loopGains (amount, playing);
    const bool on = amount > 0.0005f;
    if (silent && (gains.inputGain == 0.0f || (xL == 0.0f && xR == 0.0f)))
    {
        // An empty loop fed nothing stays empty: skip its memory traffic, keep its timing.
        lines.advance();
        if (on)
            advanceHead();
        wetL = wetR = 0.0f;
        return;
    }
    silent = false;

    // The value replaced was written one line length ago.
    lines.write (softClip (lines.currentLeft() * gains.feedback + xL * gains.inputGain),
                 softClip (lines.currentRight() * gains.feedback + xR * gains.inputGain));
    lines.advance();

    if (! on)
    {
        wetL = wetR = 0.0f;
        return;
    }

    advanceHead();
    const double span = (double) (lines.length() - 8);
    double other = phase + 0.5;
    if (other >= 1.0)
        other -= 1.0;

    // The head reads absolute positions, drifting through the loop slightly slower than it turns.
    const float w0 = (float) (0.5 - 0.5 * cos2Pi (phase));
    wetL = w0 * lines.readLeftAt (phase * span) + (1.0f - w0) * lines.readLeftAt (other * span);
    wetR = w0 * lines.readRightAt (phase * span) + (1.0f - w0) * lines.readRightAt (other * span);
}

bool FreezePad::processRun (const FxRun& run) noexcept
{
    const float* a = run.amount (EffectType::FreezePad);
    if (silent && run.tail && lines.isAllocated() && ! anyAboveRunAmount (a, run.n))
    {
        // The rack rings while the pad is off and empty: processSample would only move the loop on.
        for (int k = 0; k < run.n; ++k)
        {
            float* wet = run.wetAt (k);
            wet[0] = wet[1] = 0.0f;
        }
        lines.advanceBy (run.n);
        return true;
    }
    const bool playing = run.context->playing;
    return forEachRingingSample (run, run.amount (EffectType::FreezePad), [this, playing] (float& left, float& right, float amount, float* wet)
    {
        processSample (left, right, amount, playing, wet[0], wet[1]);
    });
}
} // namespace velun
