/*
 * Mixes enveloped replays of recently written input into the signal, gated by the bar phase.
 * processRun feeds the running samples one by one to processSample, which writes the input, moves
 * the phase, reads behind the write position and advances the lines last. While a window is open,
 * the slice state carries over from sample to sample.
 */
#include "engine/fx/MicroStutter.h"

#include "engine/fx/TempoPhase.h"

#include <algorithm>
#include <cmath>

namespace velun
{

void MicroStutter::prepare (double sampleRate)
{
    lines.allocate (fxdelay::lengthFor (1.0 * sampleRate, 1024));
    reset();
}

void MicroStutter::reset() noexcept
{
    lines.clear();
    barPhase = 0.0;
    sliceLength = 0;
    slicePos = 0.0;
    repeating = false;
}

int MicroStutter::sliceLengthSamples (int eighth, const FxBlockContext& ctx, int lineLength) noexcept
{
    static constexpr double sliceBeats[3] { 0.333333, 0.25, 0.125 };   // triplet sixteenth, sixteenth, thirty-second
    // The double modulo keeps the index in 0..2 for a negative eighth too: -1 gives 2.
    const double beats = sliceBeats[((eighth % 3) + 3) % 3];
    const double samples = beats * ctx.secondsPerBeat * ctx.sampleRate;
    // At 120 BPM and 48 kHz, eighth 1 gives 0.25 * 0.5 * 48000 = 6000 samples. A non-finite or
    // huge product falls back to the line length, which the limit below shortens.
    int length = std::isfinite (samples) && samples < 1.0e9 ? (int) samples : lineLength;
    if (length < 256)
        length = 256;
    else
        length = std::min (length, lineLength - 16);
    return length;
}

void MicroStutter::processSample (float& left, float& right, float amount, double beatPos,
                                  const FxBlockContext& ctx) noexcept
{
    if (! lines.isAllocated())
        return;

    lines.write (left, right);

    const double phase = advanceTempoPhase (barPhase, 0.25, beatPos, ctx);
    const double halfBar = 2.0 * phase - std::floor (2.0 * phase);
    // At amount 0.5 the threshold is 0.44, so the last 56% of each half bar repeats.
    const bool active = halfBar > 1.0 - (0.28 + 0.56 * (double) amount);

    if (active)
    {
        // The length is fixed at the window's first sample; later tempo changes wait for the next
        // window.
        if (! repeating)
        {
            repeating = true;
            const int eighth = std::clamp ((int) (8.0 * phase), 0, 7);
            sliceLength = sliceLengthSamples (eighth, ctx, lines.length());
            slicePos = 1.0;
        }
        else
        {
            slicePos += 1.0;
        }
        if (slicePos >= (double) sliceLength)
            slicePos -= (double) sliceLength;

        const double phi = sliceLength < 2 ? slicePos : slicePos / (double) sliceLength;
        // The fades reach zero at the wrap, hiding the read point's jump from delay 1 back to
        // sliceLength.
        const float window = phi < 0.08 ? (float) (phi / 0.08)
                           : phi > 0.92 ? (float) ((1.0 - phi) / 0.08)
                                        : 1.0f;

        // Both the write position and q advance, so the read point runs through
        // the recent input at twice the input speed.
        const double delay = (double) sliceLength - slicePos;
        const float readLeft = lines.readLeft (delay);
        const float readRight = lines.readRight (delay);

        // Fully wet from an amount of about 0.87.
        const float mix = std::min (1.15f * amount, 1.0f);
        left = left * (1.0f - mix) + mix * window * readLeft;
        right = right * (1.0f - mix) + mix * window * readRight;
    }
    else
    {
        repeating = false;
    }

    lines.advance();
}

bool MicroStutter::processRun (const FxRun& run) noexcept
{
    float* const xL = run.left;
    float* const xR = run.right;
    const int n = run.n;
    const float* a = run.amount (EffectType::MicroStutter);
    const auto& ctx = *run.context;
    const int start = run.start;
    return forEachRunningSample (a, n, [&] (int k)
    {
        // k counts within the stretch, so start makes it a block position.
        processSample (xL[k], xR[k], a[k], ctx.beatPositionAt (start + k), ctx);
    });
}
} // namespace velun
