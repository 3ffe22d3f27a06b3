#include "engine/fx/Drift.h"

#include "engine/DspHelpers.h"
#include "engine/Float4.h"

#include <algorithm>

namespace velun
{
namespace
{
/** The input's gain: the echo takes its input only above the off threshold. */
float inputGain (float amount) noexcept { return amount > 0.001f ? 0.8f : 0.0f; }

// The echo's laws, written once for one sample (double, float) and for both channels in lanes
// (Double2, Float4).

/** A delay's glide towards its target, one sample's step. */
template <typename D>
void glideDelay (D& delay, D target) noexcept
{
    delay = delay + (target - delay) * splat<D> (0.0004);
}

/** The tap through the band-pass (two one-poles, the wet signal their difference). */
template <typename F>
F bandPass (F read, F& low1, F& low2, F high, F low) noexcept
{
    low1 = low1 + (read - low1) * high;
    low2 = low2 + (low1 - low2) * low;
    return low1 - low2;
}

/** What the line takes: the input while the echo runs and the other channel's wet signal fed back. */
template <typename F>
F lineFeed (F x, F crossedWet, float amount) noexcept
{
    const F gain = splat<F> (inputGain (amount));
    const F feedback = splat<F> (0.3f + 0.54f * amount);
    return softClip (x * gain + feedback * crossedWet);
}
} // namespace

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
    glideDelay (delay[0], target[0]);
    glideDelay (delay[1], target[1]);

    if (silent && (inputGain (amount) == 0.0f || (xL == 0.0f && xR == 0.0f)))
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
        wet[c] = bandPass (read[c], lp1[c], lp2[c], 1.0f - coeffHigh, 1.0f - coeffLow);

    lines.write (lineFeed (xL, wet[1], amount), lineFeed (xR, wet[0], amount));
    lines.advance();
    wetL = wet[0];
    wetR = wet[1];
}

void Drift::processRun (const float* xL, const float* xR, const float* amount, float* wet, int wetStride, int n) noexcept
{
    int k = 0;
    // Until something enters, sample by sample (the silent path writes nothing).
    for (; k < n && silent; ++k)
    {
        if (inputGain (amount[k]) != 0.0f && (xL[k] != 0.0f || xR[k] != 0.0f))
        {
            processSample (xL[k], xR[k], amount[k], wet[k * wetStride], wet[k * wetStride + 1]);
            continue;
        }
        // processSample's silent path, inline: nothing enters, only the delays glide and the lines move on.
        glideDelay (delay[0], target[0]);
        glideDelay (delay[1], target[1]);
        lines.advance();
        wet[k * wetStride] = wet[k * wetStride + 1] = 0.0f;
    }

    while (k < n)
    {
        const int m = std::min (maxStretch, n - k);
        // Within a stretch each delay glides monotonically from where it is towards its target,
        // so it stays at least the smaller of the two: while that exceeds the stretch, every tap
        // lies behind the stretch's own writes and all taps can be read before any write.
        const double nearest = std::min ({ delay[0], delay[1], target[0], target[1] });
        if (nearest > (double) (m + 2))
        {
            processStretch (xL + k, xR + k, amount + k, wet + k * wetStride, wetStride, m);
        }
        else
        {
            for (int j = k; j < k + m; ++j)
                processSample (xL[j], xR[j], amount[j], wet[j * wetStride], wet[j * wetStride + 1]);
        }
        k += m;
    }
}

bool Drift::readTapPairs (float* reads, int n) noexcept
{
    // Within the stretch each delay stays between where it is and its target, so those bound
    // where its taps fall against the written part of the lines: all within (read raw), all
    // beyond (read as 0: the lane is masked, as the slots may hold what was there before a
    // reset), or some of each (false: the caller reads with the span checks).
    const int len = lines.length();
    const double written = (double) lines.writtenBehind();
    int keep[2];
    for (int c = 0; c < 2; ++c)
    {
        const double lo = std::min (delay[c], target[c]);
        const double hi = std::max (delay[c], target[c]);
        if (hi <= written)
            keep[c] = -1;
        else if (lo > written + (double) n && hi < (double) len)
            keep[c] = 0;
        else
            return false;
    }

    // readAt's fold and interpolation on both channels at once, bit for bit.
    using F = Float4;
    using D = Double2;
    const F mask = Int4::lanes (keep[0], keep[1], 0, 0).asBits();
    const D goal = D::load (target);
    D d = D::load (delay);
    const float* const left = lines.leftData();
    const float* const right = lines.rightData();
    int p = lines.getWritePos();
    for (int k = 0; k < n; ++k)
    {
        glideDelay (d, goal);
        const D pos = D::broadcast ((double) p) - d;
        fxdelay::FoldedPair f;
        F pair;
        if (fxdelay::foldPair (pos, len, f))
        {
            const F a = F::interleaveLow (F::loadFirst (left + f.i0[0]), F::loadFirst (right + f.i0[1]));
            const F b = F::interleaveLow (F::loadFirst (left + f.i1[0]), F::loadFirst (right + f.i1[1]));
            pair = bitAnd (fxdelay::lerp4 (a, b, f.frac), mask);
        }
        else
        {
            pair = F::lanes (lines.readLeftAt (pos.first()), lines.readRightAt (pos.second()), 0.0f, 0.0f);
        }
        pair.storePair (reads + 2 * k);
        if (++p >= len)
            p = 0;
    }
    d.store (delay);
    return true;
}

void Drift::processStretch (const float* xL, const float* xR, const float* amount, float* wet, int wetStride, int n) noexcept
{
    // Not silent: the taps of all n samples first, as (left, right) pairs.
    alignas (16) float reads[2 * maxStretch];
    if (! readTapPairs (reads, n))
    {
        // With the span checks; the delays glide per sample as in processSample.
        const int len = lines.length();
        int p = lines.getWritePos();
        for (int k = 0; k < n; ++k)
        {
            glideDelay (delay[0], target[0]);
            glideDelay (delay[1], target[1]);
            reads[2 * k] = lines.readLeftAt ((double) p - delay[0]);
            reads[2 * k + 1] = lines.readRightAt ((double) p - delay[1]);
            if (++p >= len)
                p = 0;
        }
    }

    // Then the band-pass and the feedback sample by sample, both channels side by side in lanes
    // 0 and 1, and the writes in one go.
    using F = Float4;
    alignas (16) float feeds[2 * maxStretch];
    const F high = F::broadcast (1.0f - coeffHigh), low = F::broadcast (1.0f - coeffLow);
    F l1 = F::lanes (lp1[0], lp1[1], 0.0f, 0.0f);
    F l2 = F::lanes (lp2[0], lp2[1], 0.0f, 0.0f);
    for (int k = 0; k < n; ++k)
    {
        const F w = bandPass (F::loadPair (reads + 2 * k), l1, l2, high, low);
        const F x = F::interleaveLow (F::loadFirst (xL + k), F::loadFirst (xR + k));
        lineFeed (x, F::shuffle<1, 0, 2, 3> (w, w), amount[k]).storePair (feeds + 2 * k); // each channel feeds the other
        w.storePair (wet + k * wetStride);
    }
    lp1[0] = l1.lane<0>();
    lp1[1] = l1.lane<1>();
    lp2[0] = l2.lane<0>();
    lp2[1] = l2.lane<1>();
    lines.writeRunPairs (feeds, n);
}

bool Drift::processRun (const FxRun& run) noexcept
{
    float* const xL = run.left;
    float* const xR = run.right;
    const int n = run.n;
    const float* a = run.amount (EffectType::Drift);
    float* const wet = run.wet;
    const int stride = run.wetStride;
    return forEachRunningStretch (a, run.tail, n, wet, stride, [&] (int k, int count)
    {
        processRun (xL + k, xR + k, a + k, wet + k * stride, stride, count);
    });
}
} // namespace velun
