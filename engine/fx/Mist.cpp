#include "engine/fx/Mist.h"

#include "engine/DspHelpers.h"

#include <algorithm>

#include "engine/Float4.h"

namespace velun
{
namespace
{
constexpr int periods[2 * Mist::linesPerChannel] = { 787, 1361, 2137, 3253, 4591, 6133,
                                                     839, 1429, 2239, 3371, 4723, 6299 };
constexpr float allPassGain = 0.68f;
// An all-pass gives d - g (x + g d), which is (1 - g^2) d - g x.
constexpr float allPassThrough = 1.0f - allPassGain * allPassGain;

// The six all-passes of a channel are linear in the chain's input u: stage i's input is
// p[i] + chainGain[i] u, where p[i] depends only on the lines (p[0] = 0, p[i + 1] =
// (1 - g^2) d[i] - g p[i]) and chainGain[i] = (-g)^i. The lines' parts need no u, so a stretch
// takes them for all its samples at once, four at a time; only u, which waits on the other
// channel's previous output, stays sample by sample. Both paths below use this form.
struct ChainGains
{
    float g[Mist::linesPerChannel + 1] {};
    constexpr ChainGains()
    {
        g[0] = 1.0f;
        for (int i = 0; i < Mist::linesPerChannel; ++i)
            g[i + 1] = -allPassGain * g[i];
    }
};
constexpr ChainGains chainGain;
constexpr int prefetchSamples = 64; // one rack stretch of each line ahead

// The chain's laws, written once for one sample (F float) and for lanes (F Float4).

/** A stage's write less its share of the chain's input, from the line's current sample d; moves
    the lines' part p of the input on to the next stage (see ChainGains). */
template <typename F>
F stagePart (F d, F& p) noexcept
{
    const F part = p + splat<F> (allPassGain) * d;
    p = splat<F> (allPassThrough) * d - splat<F> (allPassGain) * p;
    return part;
}

/** The chain's input u: the channel's signal with the other channel's output crossed in. */
template <typename F>
F chainInput (F x, F amount, F otherMist) noexcept
{
    return x + splat<F> (0.38f) * amount * otherMist;
}

/** The output smoother's step towards the clipped chain output u, then the mist into x. */
template <typename F>
F mixMist (F x, F amount, F u, F& mist, F smooth) noexcept
{
    mist = mist + (softClip (u) - mist) * smooth;
    return x + amount * (splat<F> (1.15f) * mist - x);
}
} // namespace

void Mist::prepare (double sampleRate)
{
    const double scale = sampleRate / 48000.0;
    for (size_t i = 0; i < lines.size(); ++i)
        lines[i].allocate (fxdelay::lengthFor (periods[i] * scale, 32));
    outCoeff = onePoleCoefficient (3600.0, sampleRate);
    reset();
}

void Mist::reset() noexcept
{
    for (auto& l : lines)
        l.clear();
    mistL = mistR = 0.0f;
    silent = true;
}

void Mist::processSample (float& xL, float& xR, float amount) noexcept
{
    if (silent && xL == 0.0f && xR == 0.0f)
    {
        // Zeros through empty all-passes stay zeros; only the positions move on.
        for (auto& l : lines)
            l.advance();
        return;
    }
    silent = false;

    // What each stage writes, less its share of the chain's input (see ChainGains).
    float writeL[linesPerChannel], writeR[linesPerChannel];
    float pL = 0.0f, pR = 0.0f;
    for (int i = 0; i < linesPerChannel; ++i)
    {
        writeL[i] = stagePart (lines[(size_t) i].current(), pL);
        writeR[i] = stagePart (lines[(size_t) (linesPerChannel + i)].current(), pR);
    }
    const float u0L = chainInput (xL, amount, mistR);
    const float u0R = chainInput (xR, amount, mistL);
    for (int i = 0; i < linesPerChannel; ++i)
    {
        auto& lineL = lines[(size_t) i];
        auto& lineR = lines[(size_t) (linesPerChannel + i)];
        lineL.write (writeL[i] + chainGain.g[i] * u0L);
        lineR.write (writeR[i] + chainGain.g[i] * u0R);
        lineL.advance();
        lineR.advance();
    }
    const float uL = pL + chainGain.g[linesPerChannel] * u0L;
    const float uR = pR + chainGain.g[linesPerChannel] * u0R;
    const float smooth = 1.0f - outCoeff;
    xL = mixMist (xL, amount, uL, mistL, smooth);
    xR = mixMist (xR, amount, uR, mistR, smooth);
}

void Mist::processRun (float* xL, float* xR, const float* amount, float* wet, int wetStride, int n) noexcept
{
    if (n <= 0)
        return;
    int k = 0;
    if (silent)
    {
        // processSample's silent path over the leading zeros: only the positions move on.
        while (k < n && xL[k] == 0.0f && xR[k] == 0.0f)
        {
            wet[k * wetStride] = mistL;
            wet[k * wetStride + 1] = mistR;
            ++k;
        }
        for (auto& l : lines)
            l.advanceBy (k);
        if (k == n)
            return;
        silent = false;
    }

    // Split where the first line wraps, so each piece walks every line in one straight stretch
    // of memory. Lines still filling get their unwritten slots zeroed ahead of the piece: the
    // raw slots then read what the sample path reads, and one path serves both.
    while (k < n)
    {
        int m = std::min (n - k, maxRun);
        for (const auto& l : lines)
            m = std::min (m, l.length() - l.getWritePos());
        for (auto& l : lines)
            l.zeroUnwrittenAhead (m);
        processFullLines (xL + k, xR + k, amount + k, wet + k * wetStride, wetStride, m);
        for (auto& l : lines)
            l.skipWrittenRun (m);
        k += m;
    }
    for (const auto& l : lines)
        l.prefetchBehind (0, prefetchSamples);
}

void Mist::processFullLines (float* xL, float* xR, const float* amount, float* wet, int wetStride, int n) noexcept
{
    // The arithmetic of processSample, on each line's raw slots from its write position on (no
    // line wraps within the n <= maxRun samples; the caller zeroed any slot not yet written):
    // first the lines' parts of every stage for all n samples, then the chain's inputs and
    // outputs sample by sample, then the writes.
    alignas (16) float parts[2][linesPerChannel][maxRun]; // each stage's write less its input share
    alignas (16) float tail[2][maxRun];                    // the chain's output less its input share
    alignas (16) float input[2][maxRun];                   // the chain's input u
    float* slots[2][linesPerChannel];
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < linesPerChannel; ++i)
        {
            auto& l = lines[(size_t) (c * linesPerChannel + i)];
            slots[c][i] = l.fullData() + l.getWritePos();
        }

    for (int c = 0; c < 2; ++c)
    {
        forFourThenOne (n, [&] (auto lanes, int k)
        {
            using F = decltype (lanes);
            F p = splat<F> (0.0f);
            for (int i = 0; i < linesPerChannel; ++i)
                storeLanes (stagePart (loadLanes<F> (slots[c][i] + k), p), parts[c][i] + k);
            storeLanes (p, tail[c] + k);
        });
    }

    // Then sample by sample, the channels side by side in lanes 0 and 1: each takes the other's
    // previous output.
    using F = Float4;
    const F smooth = F::broadcast (1.0f - outCoeff);
    const F chainOut = F::broadcast (chainGain.g[linesPerChannel]);
    F mist = F::lanes (mistL, mistR, 0.0f, 0.0f);
    for (int k = 0; k < n; ++k)
    {
        const F a = F::broadcast (amount[k]);
        const F x = F::interleaveLow (F::loadFirst (xL + k), F::loadFirst (xR + k));
        const F u = chainInput (x, a, F::shuffle<1, 0, 2, 3> (mist, mist));
        u.storeFirst (input[0] + k);
        input[1][k] = u.lane<1>();
        const F t = F::interleaveLow (F::loadFirst (tail[0] + k), F::loadFirst (tail[1] + k));
        const F y = mixMist (x, a, t + chainOut * u, mist, smooth);
        y.storeFirst (xL + k);
        xR[k] = y.lane<1>();
        mist.storePair (wet + k * wetStride);
    }
    mistL = mist.lane<0>();
    mistR = mist.lane<1>();

    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < linesPerChannel; ++i)
        {
            const float h = chainGain.g[i];
            float* const out = slots[c][i];
            const float* const part = parts[c][i];
            forFourThenOne (n, [&] (auto lanes, int j)
            {
                using L = decltype (lanes);
                storeLanes (loadLanes<L> (part + j) + splat<L> (h) * loadLanes<L> (input[c] + j), out + j);
            });
        }
    }
}

bool Mist::processRun (const FxRun& run) noexcept
{
    float* const xL = run.left;
    float* const xR = run.right;
    const int n = run.n;
    const float* a = run.amount (EffectType::Mist);
    float* const wet = run.wet;
    const int stride = run.wetStride;
    return forEachRunningStretch (a, run.tail, n, wet, stride, [&] (int k, int count)
    {
        processRun (xL + k, xR + k, a + k, wet + k * stride, stride, count);
    });
}
} // namespace velun
