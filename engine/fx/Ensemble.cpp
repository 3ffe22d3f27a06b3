#include "engine/fx/Ensemble.h"

#include "engine/fx/FxFastTrig.h"
#include "engine/Float4.h"

#include <algorithm>
#include <cmath>

namespace velun
{
namespace
{
// The voices' phase offsets in radians (deliberately not exact multiples of pi/3), as sine and
// cosine: sin(theta + k) = sin(theta) cos(k) + cos(theta) sin(k) needs one sine/cosine pair per sample.
constexpr int numVoices = 6;
constexpr double voiceOffsets[numVoices] = { 0.0, 2.094, 1.047, 3.141, 4.188, 5.235 };

struct OffsetTable
{
    double sinK[numVoices], cosK[numVoices];
};

const OffsetTable offsetTable = []
{
    OffsetTable t {};
    for (int v = 0; v < numVoices; ++v)
    {
        t.sinK[v] = std::sin (voiceOffsets[v]);
        t.cosK[v] = std::cos (voiceOffsets[v]);
    }
    return t;
}();

// The voices' centre delays as multiples of the shortest; voices 1, 4 and 5 read the left line,
// 2, 3 and 6 the right.
constexpr double voiceBaseScale[numVoices] = { 1.0, 1.42, 1.0, 1.42, 1.85, 1.85 };
constexpr bool readsLeft[numVoices] = { true, false, false, true, true, false };

// The chorus's laws, written once for one sample (D double, F float) and for lanes (Double2,
// Float4): every path takes them in this order, so each lane gives the one-sample result.

/** The sweep's and the flutter's depths at an amount (samples). */
template <typename D>
D sweepDepthAt (D amount, D rate) noexcept
{
    return (splat<D> (0.35) + splat<D> (0.65) * amount) * splat<D> (0.0019) * rate;
}

template <typename D>
D flutterDepthAt (D amount, D rate) noexcept
{
    return splat<D> (0.00024) * amount * rate;
}

/** sin(5 theta) from sin theta, or cos(5 theta) from cos theta, by the quintuple-angle
    polynomial (an exact identity; the rounding stays near 1e-15, far below a sample). */
template <typename D>
D quintuple (D x) noexcept
{
    const D x2 = x * x;
    return x * (splat<D> (5.0) + x2 * (splat<D> (-20.0) + splat<D> (16.0) * x2));
}

/** The voices' delays (samples) at one sweep angle, from their fixed parts taken once. */
template <typename D>
struct VoiceDelays
{
    D centre[numVoices], cosK[numVoices], sinK[numVoices];
    double shortestCentre, longestCentre;

    explicit VoiceDelays (double sampleRate) noexcept
    {
        const double base = 0.011 * sampleRate;
        shortestCentre = voiceBaseScale[0] * base;
        longestCentre = voiceBaseScale[4] * base;
        for (int v = 0; v < numVoices; ++v)
        {
            centre[v] = splat<D> (voiceBaseScale[v] * base);
            cosK[v] = splat<D> (offsetTable.cosK[v]);
            sinK[v] = splat<D> (offsetTable.sinK[v]);
        }
    }

    /** Voice v's delay: sin(theta + offset) by the angle-sum identity, the sweep at depth around
        its centre, and on the first four voices the flutter (its sine on voices 1 and 4, its
        cosine on 2 and 3). */
    D at (int v, D depth, D sinTheta, D cosTheta, D flutterSin, D flutterCos) const noexcept
    {
        const D sweep = sinTheta * cosK[v] + cosTheta * sinK[v];
        const D delay = centre[v] + depth * sweep;
        if (v == 0 || v == 3)
            return delay + flutterSin;
        if (v == 1 || v == 2)
            return delay + flutterCos;
        return delay;
    }
};

/** The six voices into the signal: voices 1, 2 and 5 make the left wet signal, 3, 4 and 6 the right. */
template <typename F>
void mixVoices (F& left, F& right, F amount, const F (&voice)[numVoices]) noexcept
{
    const F wetLeft = splat<F> (0.48f) * (voice[0] + voice[1] + voice[4]);
    const F wetRight = splat<F> (0.48f) * (voice[2] + voice[3] + voice[5]);
    const F dry = splat<F> (1.0f) - splat<F> (0.72f) * amount;
    const F wet = splat<F> (1.15f) * amount;
    left = left * dry + wet * wetLeft;
    right = right * dry + wet * wetRight;
}
} // namespace

void Ensemble::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    lines.allocate (fxdelay::lengthFor (0.075 * sampleRate, 256));
    reset();
}

void Ensemble::reset() noexcept
{
    lines.clear();
    phase = 0.0;
}

void Ensemble::processSample (float& left, float& right, float amount) noexcept
{
    if (! lines.isAllocated())
        return;

    advancePhase (phase, phaseStep (amount));
    processSampleAt (left, right, amount, sin2Pi (phase), cos2Pi (phase));
}

void Ensemble::processSampleAt (float& left, float& right, float amount, double sinTheta, double cosTheta) noexcept
{
    lines.write (left, right);

    const VoiceDelays<double> delays (sampleRate);
    const double depth = sweepDepthAt ((double) amount, sampleRate);
    const double flutter = flutterDepthAt ((double) amount, sampleRate);
    const double flutterSin = flutter * quintuple (sinTheta);
    const double flutterCos = flutter * quintuple (cosTheta);
    float voice[numVoices];
    for (int v = 0; v < numVoices; ++v)
    {
        const double delay = delays.at (v, depth, sinTheta, cosTheta, flutterSin, flutterCos);
        voice[v] = readsLeft[v] ? lines.readLeft (delay) : lines.readRight (delay);
    }
    lines.advance();

    mixVoices (left, right, amount, voice);
}

template <bool glides>
[[gnu::noinline]] bool Ensemble::processFullRun (float* xL, float* xR, int n, const float* amount, double* s, double* c) noexcept
{
    using D = Double2;
    using F = Float4;
    if (! lines.isFull())
        return false;
    const int len = lines.length();
    const VoiceDelays<D> delays (sampleRate);
    // The depths at the stretch's largest amount are the deepest the sweep and the flutter reach
    // within it.
    const double largest = glides ? (double) *std::max_element (amount, amount + n) : (double) amount[0];
    const double deepest = sweepDepthAt (largest, sampleRate) + flutterDepthAt (largest, sampleRate);

    // Writing the whole stretch before reading it gives what the sample-by-sample order reads
    // while every read lies behind its own sample (a delay above 0) and behind the slots the
    // stretch's later samples overwrite (a delay below len - n); the fold's one conditional wrap
    // then covers every position too. The sweep and the flutter's sine stay within +-1.
    const double shortest = delays.shortestCentre - deepest;
    const double longest = delays.longestCentre + deepest;
    if (! (shortest > 1.0 && longest + (double) n + 2.0 < (double) len))
        return false;

    // Whole groups of four: the samples past n repeat the last sweep and read sane positions
    // whose results are dropped.
    const int padded = (n + 3) & ~3;
    for (int k = n; k < padded; ++k)
    {
        s[k] = s[n - 1];
        c[k] = c[n - 1];
    }
    alignas (16) double writeAt[FxRun::maxLength]; // each sample's write position, as it reads behind it
    for (int k = 0, p = lines.getWritePos(); k < padded; ++k)
    {
        writeAt[k] = (double) p;
        if (++p >= len)
            p = 0;
    }

    // Every voice's read position for the stretch, two samples at a time.
    alignas (16) int whole[numVoices][FxRun::maxLength];
    alignas (16) float frac[numVoices][FxRun::maxLength];
    const D lengthV = D::broadcast ((double) len);
    const D depthHeld = sweepDepthAt (D::broadcast ((double) amount[0]), D::broadcast (sampleRate));
    const D flutterHeld = flutterDepthAt (D::broadcast ((double) amount[0]), D::broadcast (sampleRate));
    D inside = D::allBits();
    for (int k = 0; k < padded; k += 2)
    {
        const D sinTheta = D::load (s + k);
        const D cosTheta = D::load (c + k);
        D depth = depthHeld, flutter = flutterHeld;
        if constexpr (glides)
        {
            const D a = D::widenPair (amount + k);
            depth = sweepDepthAt (a, D::broadcast (sampleRate));
            flutter = flutterDepthAt (a, D::broadcast (sampleRate));
        }
        const D flutterSin = flutter * quintuple (sinTheta);
        const D flutterCos = flutter * quintuple (cosTheta);
        const D writePos = D::loadAligned (writeAt + k);
        for (int v = 0; v < numVoices; ++v)
        {
            const D delay = delays.at (v, depth, sinTheta, cosTheta, flutterSin, flutterCos);
            inside = bitAnd (inside, fxdelay::foldPairInto (writePos - delay, lengthV, whole[v] + k, frac[v] + k));
        }
    }
    if (signBits (inside) != 3)
        return false;

    lines.writeRun (xL, xR, n);

    const float* left = lines.leftData();
    const float* right = lines.rightData();
    const F amountHeld = F::broadcast (amount[0]);
    for (int k = 0; k < padded; k += 4)
    {
        const F a = glides ? F::load (amount + k) : amountHeld;
        // One call per voice: a loop over a table of lines is not unrolled and keeps spilling.
        const auto read = [&] (int v) { return fxdelay::readFour (readsLeft[v] ? left : right, len, whole[v] + k, F::loadAligned (frac[v] + k)); };
        const F voice[numVoices] = { read (0), read (1), read (2), read (3), read (4), read (5) };
        mixFourAt (xL, xR, k, n, [&] (float* l, float* r)
        {
            F outL = F::load (l), outR = F::load (r);
            mixVoices (outL, outR, a, voice);
            outL.store (l);
            outR.store (r);
        });
    }
    return true;
}

void Ensemble::processGlidingRun (float* xL, float* xR, int n, const float* amount) noexcept
{
    // The phases as processSample moves them, one step per sample at that sample's amount, then
    // all their sines and cosines at once.
    double phases[FxRun::maxLength], s[FxRun::maxLength], c[FxRun::maxLength];
    for (int k = 0; k < n; ++k)
    {
        advancePhase (phase, phaseStep (amount[k]));
        phases[k] = phase;
    }
    sinCos2PiRun (phases, n, s, c);
    lines.zeroUnwritten(); // a short line: after a clear, the full-line path at once
    // Whole groups of four: the samples past n repeat the last amount (their results are dropped).
    alignas (16) float padded[FxRun::maxLength];
    padAmountsToFour (amount, n, padded);
    if (processFullRun<true> (xL, xR, n, padded, s, c))
        return;
    for (int k = 0; k < n; ++k)
        processSampleAt (xL[k], xR[k], amount[k], s[k], c[k]);
}

bool Ensemble::processRun (const FxRun& run) noexcept
{
    float* const xL = run.left;
    float* const xR = run.right;
    const int n = run.n;
    const float* a = run.amount (EffectType::Ensemble);
    if (lines.isAllocated() && a[0] > FxRun::runAmount && std::all_of (a, a + n, [a] (float v) { return v == a[0]; }))
    {
        // A held amount: one sweep rate, so the sweep's sines for the whole stretch first.
        double s[FxRun::maxLength], c[FxRun::maxLength];
        advanceSinCosRun (phase, phaseStep (a[0]), n, s, c);
        lines.zeroUnwritten(); // a short line: after a clear, the full-line path at once
        if (processFullRun<false> (xL, xR, n, a, s, c))
            return true;
        for (int k = 0; k < n; ++k)
            processSampleAt (xL[k], xR[k], a[k], s[k], c[k]);
        return true;
    }
    if (! lines.isAllocated())
        return forEachRunningSample (a, n, [&] (int k) { processSample (xL[k], xR[k], a[k]); });

    // A gliding amount (or one dipping to the running threshold): each unbroken stretch of
    // running samples whole; the samples between leave the phase and the lines as they are.
    return forEachRunningSubRun (a, n, [&] (int k, int count) { processGlidingRun (xL + k, xR + k, count, a + k); });
}
} // namespace velun
