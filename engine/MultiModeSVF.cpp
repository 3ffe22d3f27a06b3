/*
 * Filters one or two channels in place with a state-variable filter behind an optional soft-clip
 * stage. processStereo derives the coefficients once per block from the gliding cutoff, then sends
 * two separate buffers through filterPair and a single buffer through a scalar loop. Both paths
 * read and write the same integrator states, which carry the signal's history between blocks, so
 * their arithmetic must stay identical. prepare supplies the sample rate the coefficients depend
 * on and should run before processing.
 */
#include "engine/MultiModeSVF.h"
#include "engine/HostSampleRate.h"
#include "engine/ParameterLaws.h"

#include "engine/DspHelpers.h"

#include <algorithm>
#include <cmath>

#include "engine/Float4.h"

namespace velun
{

namespace
{
constexpr double pi = 3.14159265358979323846;

float finiteOr (float value, float fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}

/** Both channels side by side in lanes 0 and 1, each lane doing the single channel's
    operations in the same order, so the result is the one channel at a time loop's bit for bit. */
template <FilterMode mode>
void filterPair (float* left, float* right, int numSamples, float* ic1eq, float* ic2eq,
                 float a1f, float a2f, float a3f, float kf, float bpGain, bool driveOn, float driveIn, float driveOut) noexcept
{
    using F = Float4;
    // Lanes 2 and 3 are unused and stay at zero.
    F s1 = F::lanes (ic1eq[0], ic1eq[1], 0.0f, 0.0f);
    F s2 = F::lanes (ic2eq[0], ic2eq[1], 0.0f, 0.0f);
    const F a1 = F::broadcast (a1f), a2 = F::broadcast (a2f), a3 = F::broadcast (a3f);
    const F k = F::broadcast (kf), bpg = F::broadcast (bpGain), two = F::broadcast (2.0f);
    const F dIn = F::broadcast (driveIn), dOut = F::broadcast (driveOut);

    for (int i = 0; i < numSamples; ++i)
    {
        F x = F::lanes (left[i], right[i], 0.0f, 0.0f);
        if (driveOn)
            x = softClip4 (x * dIn) * dOut;

        const F d = x - s2;
        const F bp = a1 * s1 + a2 * d;
        // The grouping mirrors the left-to-right evaluation of the scalar loop. Floating-point
        // addition is not associative, so regrouping would break the bit-for-bit match.
        const F lp = (s2 + a2 * s1) + a3 * d;
        s1 = two * bp - s1;
        s2 = two * lp - s2;

        F y;
        if constexpr (mode == FilterMode::LP)
            y = lp;
        else if constexpr (mode == FilterMode::HP)
            y = (x - k * bp) - lp;
        else
            y = bp * bpg;

        left[i] = y.lane<0>();
        right[i] = y.lane<1>();
    }

    float s1Lanes[4], s2Lanes[4];
    s1.store (s1Lanes);
    s2.store (s2Lanes);
    for (int ch = 0; ch < 2; ++ch)
    {
        // A non-finite input sample would otherwise poison the filter forever.
        const bool finite = std::isfinite (s1Lanes[ch]) && std::isfinite (s2Lanes[ch]);
        // Both states of a channel are cleared together, while the other channel keeps its
        // history.
        ic1eq[ch] = finite ? s1Lanes[ch] : 0.0f;
        ic2eq[ch] = finite ? s2Lanes[ch] : 0.0f;
    }
}
} // namespace

void MultiModeSVF::prepare (double newSampleRate) noexcept
{
    sampleRate = velun::usableSampleRate (newSampleRate);
    reset();
}

void MultiModeSVF::reset() noexcept
{
    for (int ch = 0; ch < 2; ++ch)
    {
        ic1eq[ch] = 0.0f;
        ic2eq[ch] = 0.0f;
    }
}

float MultiModeSVF::cutoffHzForNormalised (float normalisedCutoff, double rate) noexcept
{
    const double hz = filterCutoffHz (finiteOr (normalisedCutoff, 1.0f));
    // At 48000 Hz the cap is 21600 Hz. It keeps the tangent in processStereo below its pole at
    // half the sample rate.
    return (float) std::min (hz, 0.45 * rate);
}

// The clamp comes before pow, since a negative base with exponent 0.9 gives NaN. A resonance of
// 0.5 yields a damping of about 0.80.
float MultiModeSVF::dampingForResonance (float resonance) noexcept
{
    // 1.4142 (Butterworth, no peak) down to 0.2642 at full resonance.
    return 1.4142f - 1.15f * std::pow (clamp01 (finiteOr (resonance, 0.0f)), 0.9f);
}

void MultiModeSVF::processStereo (float* left, float* right, int numSamples, bool enabled,
                                  FilterMode mode, float cutoff, float resonance, float drive) noexcept
{
    if (! enabled || left == nullptr || numSamples <= 0)
        return;

    cutoff = clamp01 (finiteOr (cutoff, 1.0f));
    resonance = clamp01 (finiteOr (resonance, 0.0f));
    drive = clamp01 (finiteOr (drive, 0.0f));

    // Transparent settings: leave the audio and every state untouched. Only once the glide has
    // arrived too: skipping on the target alone would jump a low cutoff open in one block.
    const bool flat = resonance < 0.01f && drive < 0.01f;
    // A NaN smoothedCutoff fails this comparison, so processing carries on to the repair below.
    if (flat && mode == FilterMode::LP && cutoff > 0.995f && smoothedCutoff > 0.995f)
        return;
    if (flat && mode == FilterMode::HP && cutoff < 0.005f && smoothedCutoff < 0.005f)
        return;

    if (! std::isfinite (smoothedCutoff))
        smoothedCutoff = cutoff;
    // One step per block, so the glide time depends on block size. From 1.0 toward 0.5 it goes
    // 0.91, 0.836 and so on.
    smoothedCutoff += (cutoff - smoothedCutoff) * 0.18f;

    const double rate = sampleRate;
    // g is 1 at a quarter of the sample rate. With zero resonance a1, a2 and a3 are then all about
    // 0.293.
    const double g = std::tan (pi * (double) cutoffHzForNormalised (smoothedCutoff, rate) / rate);
    const double k = (double) dampingForResonance (resonance);
    const float a1 = (float) (1.0 / (1.0 + g * (g + k)));
    const float a2 = (float) g * a1;
    const float a3 = (float) g * a2;
    const float kf = (float) k;
    // The raw band-pass peaks at 1/k, so multiplying by k gives a peak of 1. Below k = 0.75 the
    // gain stops falling and resonance becomes audible as level, up to about 2.8 at full
    // resonance.
    const float bpGain = std::max (kf, 0.75f);

    const bool driveOn = drive > 0.005f;
    // At full drive the input gain is 3.2 and the output gain about 0.56, which takes back part of
    // the added level.
    const float driveIn = 1.0f + 2.2f * drive;
    const float driveOut = 1.0f / (1.0f + 0.8f * drive);

    if (right != nullptr && right != left)
    {
        switch (mode)
        {
            case FilterMode::LP: filterPair<FilterMode::LP> (left, right, numSamples, ic1eq, ic2eq, a1, a2, a3, kf, bpGain, driveOn, driveIn, driveOut); break;
            case FilterMode::HP: filterPair<FilterMode::HP> (left, right, numSamples, ic1eq, ic2eq, a1, a2, a3, kf, bpGain, driveOn, driveIn, driveOut); break;
            case FilterMode::BP:
            default:             filterPair<FilterMode::BP> (left, right, numSamples, ic1eq, ic2eq, a1, a2, a3, kf, bpGain, driveOn, driveIn, driveOut); break;
        }
        return;
    }

    // A mono pair (both pointers on one buffer) must be filtered once, not twice.
    float* channels[2] = { left, (right != nullptr && right != left) ? right : nullptr };

    // Mono input uses and updates only the states of channel 0; those of channel 1 stay as they
    // were.
    for (int ch = 0; ch < 2; ++ch)
    {
        float* data = channels[ch];
        if (data == nullptr)
            continue;

        float s1 = ic1eq[ch];
        float s2 = ic2eq[ch];

        for (int i = 0; i < numSamples; ++i)
        {
            float x = data[i];
            if (driveOn)
                x = softClip (x * driveIn) * driveOut;

            const float d = x - s2;
            const float bp = a1 * s1 + a2 * d;
            const float lp = s2 + a2 * s1 + a3 * d;
            // Trapezoidal state update: the new state is twice the output minus the old state, so
            // bp and lp must be computed first.
            s1 = 2.0f * bp - s1;
            s2 = 2.0f * lp - s2;

            switch (mode)
            {
                case FilterMode::LP: data[i] = lp; break;
                case FilterMode::HP: data[i] = x - kf * bp - lp; break;
                case FilterMode::BP:
                default:             data[i] = bp * bpGain; break;
            }
        }

        // A non-finite input sample would otherwise poison the filter forever.
        if (! std::isfinite (s1) || ! std::isfinite (s2))
            s1 = s2 = 0.0f;

        ic1eq[ch] = s1;
        ic2eq[ch] = s2;
    }
}

} // namespace velun
