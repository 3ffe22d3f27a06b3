#pragma once
// The FX rack's tail measure: the weighted magnitudes of its wet signals, each taken after a
// 10 Hz DC blocker. A constant offset (Noir's drive bias on silence) therefore never counts as
// sound, and a stopped stem whose rack only holds DC falls silent.
#include <array>
#include <cmath>

#include "engine/Float4.h"

namespace velun
{
class FxTailMeter
{
public:
    static constexpr int numSignals = 32;

    void prepare (double sampleRate) noexcept
    {
        pole = (float) std::exp (-2.0 * 3.14159265358979323846 * 10.0 / sampleRate);
        reset();
    }

    void reset() noexcept
    {
        lastIn.fill (0.0f);
        blocked.fill (0.0f);
    }

    /** DC-blocks every signal (numSignals values) and returns the sum of weight x |blocked signal|,
        summed in four interleaved partial sums (signals k, k + 4, ... in partial k % 4). */
    float measure (const float* signals, const std::array<float, numSignals>& weights) noexcept
    {
        const Float4 p = Float4::broadcast (pole);
        const Float4 absMask = magnitudeMask();
        Float4 sum = Float4::zero();
        for (int k = 0; k < numSignals; k += 4)
        {
            const Float4 x = Float4::load (signals + k);
            const Float4 b = Float4::load (blocked.data() + k) * p + (x - Float4::load (lastIn.data() + k));
            b.store (blocked.data() + k);
            x.store (lastIn.data() + k);
            sum = sum + Float4::load (weights.data() + k) * bitAnd (b, absMask);
        }
        float partial[4];
        sum.store (partial);
        return (partial[0] + partial[1]) + (partial[2] + partial[3]);
    }

    /** measure() on n samples in a row, bit for bit: sample k's signals at signals[k * numSignals],
        its level to levels[k], and the blocked values of signals 0..3 after it to
        firstBlocked[4 * k .. 4 * k + 3]. Runs group by group (four signals) over the samples,
        keeping each sample's four partial sums in the same order. A group whose blockers hold +0
        and whose signals are +0 on every sample is passed over: its blockers would stay +0 and
        it would add +0 to sums that are never -0. */
    void measureRun (const float* signals, int n, const std::array<float, numSignals>& weights,
                     float* levels, float* firstBlocked) noexcept
    {
        for (int start = 0; start < n; start += maxRunLength)
        {
            const int count = n - start < maxRunLength ? n - start : maxRunLength;
            measureChunk (signals + start * numSignals, count, weights, levels + start, firstBlocked + 4 * start);
        }
    }

    /** False once a NaN or infinity got into the blockers (they would keep it for good). */
    bool isFinite() const noexcept
    {
        for (int k = 0; k < numSignals; ++k)
            if (! std::isfinite (lastIn[(size_t) k]) || ! std::isfinite (blocked[(size_t) k]))
                return false;
        return true;
    }

    /** The DC-free value of a signal after the last measure. */
    float blockedValue (int index) const noexcept { return blocked[(size_t) index]; }

private:
    static constexpr int maxRunLength = 64;

    void measureChunk (const float* signals, int n, const std::array<float, numSignals>& weights,
                       float* levels, float* firstBlocked) noexcept
    {
        const Float4 p = Float4::broadcast (pole);
        const Float4 absMask = magnitudeMask();
        alignas (16) float sums[maxRunLength * 4];
        for (int k = 0; k < 4 * n; k += 4)
            Float4::zero().storeAligned (sums + k);

        for (int g = 0; g < numSignals; g += 4)
        {
            Float4 last = Float4::load (lastIn.data() + g);
            Float4 b = Float4::load (blocked.data() + g);
            if (isSilentGroup (signals + g, n, last, b))
            {
                if (g == 0)
                    for (int k = 0; k < 4 * n; k += 4)
                        b.store (firstBlocked + k);
                continue;
            }
            const Float4 w = Float4::load (weights.data() + g);
            for (int k = 0; k < n; ++k)
            {
                const Float4 x = Float4::load (signals + k * numSignals + g);
                b = b * p + (x - last);
                last = x;
                (Float4::loadAligned (sums + 4 * k) + w * bitAnd (b, absMask)).storeAligned (sums + 4 * k);
                if (g == 0)
                    b.store (firstBlocked + 4 * k);
            }
            last.store (lastIn.data() + g);
            b.store (blocked.data() + g);
        }

        // (partial 0 + partial 1) + (partial 2 + partial 3), four samples at a time.
        int k = 0;
        for (; k + 4 <= n; k += 4)
        {
            Float4 s0 = Float4::loadAligned (sums + 4 * k), s1 = Float4::loadAligned (sums + 4 * k + 4);
            Float4 s2 = Float4::loadAligned (sums + 4 * k + 8), s3 = Float4::loadAligned (sums + 4 * k + 12);
            transpose4 (s0, s1, s2, s3);
            ((s0 + s1) + (s2 + s3)).store (levels + k);
        }
        for (; k < n; ++k)
        {
            const float* s = sums + 4 * k;
            levels[k] = (s[0] + s[1]) + (s[2] + s[3]);
        }
    }

    /** All bits but the sign: and-ed with a lane, its magnitude. */
    static Float4 magnitudeMask() noexcept { return Int4::broadcast (0x7fffffff).asBits(); }

    /** True when the blockers' state and the group's four signals on all n samples are +0 (bit patterns 0). */
    static bool isSilentGroup (const float* group, int n, Float4 last, Float4 b) noexcept
    {
        Float4 any = bitOr (last, b);
        for (int k = 0; k < n; ++k)
            any = bitOr (any, Float4::load (group + k * numSignals));
        return signBits (equalLanes (Int4::fromBits (any), Int4::zero())) == 0xf;
    }

    float pole = 0.0f;
    std::array<float, numSignals> lastIn {}, blocked {};
};
} // namespace velun
