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

void Drift::processRun (const float* xL, const float* xR, const float* amount, float* wet, int wetStride, int n) noexcept
{
    int k = 0;
    // Until something enters, sample by sample (the silent path writes nothing).
    for (; k < n && silent; ++k)
    {
        if (amount[k] > 0.001f && (xL[k] != 0.0f || xR[k] != 0.0f))
        {
            processSample (xL[k], xR[k], amount[k], wet[k * wetStride], wet[k * wetStride + 1]);
            continue;
        }
        // processSample's silent path, inline: nothing enters, only the delays glide and the lines move on.
        delay[0] += (target[0] - delay[0]) * 0.0004;
        delay[1] += (target[1] - delay[1]) * 0.0004;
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

void Drift::processStretch (const float* xL, const float* xR, const float* amount, float* wet, int wetStride, int n) noexcept
{
    // Not silent: the taps of all n samples first (the delays glide per sample as in processSample).
    float readL[maxStretch], readR[maxStretch];
    {
        const int len = lines.length();
        int p = lines.getWritePos();
        double d0 = delay[0], d1 = delay[1];
        const double t0 = target[0], t1 = target[1];
        for (int k = 0; k < n; ++k)
        {
            d0 += (t0 - d0) * 0.0004;
            d1 += (t1 - d1) * 0.0004;
            readL[k] = lines.readLeftAt ((double) p - d0);
            readR[k] = lines.readRightAt ((double) p - d1);
            if (++p >= len)
                p = 0;
        }
        delay[0] = d0;
        delay[1] = d1;
    }

    // Then the filters and the feedback, sample by sample, and the writes in one go.
    float inL[maxStretch], inR[maxStretch];
    const float kHigh = 1.0f - coeffHigh, kLow = 1.0f - coeffLow;
    float l1L = lp1[0], l1R = lp1[1], l2L = lp2[0], l2R = lp2[1];
    for (int k = 0; k < n; ++k)
    {
        l1L += (readL[k] - l1L) * kHigh;
        l1R += (readR[k] - l1R) * kHigh;
        l2L += (l1L - l2L) * kLow;
        l2R += (l1R - l2R) * kLow;
        const float wL = l1L - l2L, wR = l1R - l2R;

        const float a = amount[k];
        const float gi = a > 0.001f ? 0.8f : 0.0f;
        const float fb = 0.3f + 0.54f * a;
        inL[k] = softClip (xL[k] * gi + fb * wR);
        inR[k] = softClip (xR[k] * gi + fb * wL);
        wet[k * wetStride] = wL;
        wet[k * wetStride + 1] = wR;
    }
    lp1[0] = l1L;
    lp1[1] = l1R;
    lp2[0] = l2L;
    lp2[1] = l2R;
    lines.writeRun (inL, inR, n);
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
