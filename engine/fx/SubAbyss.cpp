#include "engine/fx/SubAbyss.h"

#include "engine/DspHelpers.h"
#include "engine/fx/FxFastTrig.h"

#include <algorithm>
#include <cmath>

#include "engine/Float4.h"

namespace velun
{
namespace
{
/** One sample's phase step and its two taps' delays: delays that grow with the phase, read at
    half speed, give one octave down; the second tap half a cycle on. W is the length less 12. */
inline void stepTaps (double& phase, double step, double W, double& tapA, double& tapB) noexcept
{
    phase += step;
    if (phase >= 1.0)
        phase -= 1.0;
    double other = phase + 0.5;
    if (other >= 1.0)
        other -= 1.0;
    tapA = phase * W + 2.0;
    tapB = other * W + 2.0;
}

constexpr int maxTaps = 2 * FxRun::maxLength;

/** What a stretch reads: tap A then tap B of each sample in turn, folded as readFour takes them
    (padded to a whole group of four with reads of slot 0), and each sample's window. */
struct StretchTaps
{
    alignas (16) int i0[maxTaps + 4];
    alignas (16) float frac[maxTaps + 4];
    alignas (16) float window[FxRun::maxLength + 4];
};

/** processSample's phase steps, rotor steps and tap folds for n samples from write position
    `from` on, in the same order. False where a tap needs more than one wrap, or reads a slot
    that a later sample of the stretch writes: a tap of sample k reads slots up to ceil (delay)
    behind its write, and the samples after k replace the slots from length - (n - k) + 1
    behind it on, so each delay must stay at or below length - (n - k). */
bool planStretch (double& phase, FxSineRotor& rotor, double step, int length, int from, int n, StretchTaps& taps) noexcept
{
    const double W = (double) (length - 12);
    const double lengthD = (double) length;
    const Double2 lengthPd = Double2::broadcast (lengthD);
    Double2 folded = Double2::allBits();
    bool reachable = true;
    double p = (double) from;         // sample k's write position, whole
    double reach = lengthD - (double) n; // length - (n - k)
    for (int k = 0; k < n; ++k)
    {
        double tapA, tapB;
        stepTaps (phase, step, W, tapA, tapB);
        rotor.next();
        taps.window[k] = (float) (0.5 - 0.5 * rotor.c);
        reachable &= (tapA <= reach) & (tapB <= reach);
        reach += 1.0;
        const Double2 pos = Double2::broadcast (p) - Double2::lanes (tapA, tapB);
        folded = bitAnd (folded, fxdelay::foldPairInto (pos, lengthPd, taps.i0 + 2 * k, taps.frac + 2 * k));
        p += 1.0;
        if (p >= lengthD)
            p = 0.0;
    }
    for (int t = 2 * n; t < 2 * n + 4; ++t)
    {
        taps.i0[t] = 0;
        taps.frac[t] = 0.0f;
    }
    taps.window[n] = 0.0f;
    return reachable && signBits (folded) == 3;
}

/** Each sample's two taps read, weighed by its window and soft-clipped, two samples per group:
    clipped = { left, right of sample k } in turn, the lanes doing processSample's operations. */
void readAndClip (const StereoDelayPair& pair, const StretchTaps& taps, int n, float* clipped) noexcept
{
    const float* L = pair.leftData();
    const float* R = pair.rightData();
    const int length = pair.length();
    for (int t = 0; t < 2 * n; t += 4)
    {
        const Float4 frac = Float4::loadAligned (taps.frac + t);
        const Float4 left = fxdelay::readFour (L, length, taps.i0 + t, frac);  // aL bL of two samples
        const Float4 right = fxdelay::readFour (R, length, taps.i0 + t, frac); // aR bR of two samples
        const Float4 lo = Float4::interleaveLow (left, right);  // aL aR bL bR of sample k
        const Float4 hi = Float4::interleaveHigh (left, right); // the same of sample k + 1
        const Float4 a = Float4::lowHalves (lo, hi);
        const Float4 b = Float4::highHalves (lo, hi);
        const int k = t / 2;
        const Float4 w = Float4::lanes (taps.window[k], taps.window[k], taps.window[k + 1], taps.window[k + 1]);
        const Float4 wa = w * a;
        const Float4 wb = (Float4::broadcast (1.0f) - w) * b;
        softClip4 (Float4::broadcast (2.2f) * (wa + wb)).storeAligned (clipped + t);
    }
}
} // namespace

void SubAbyss::prepare (double sampleRate)
{
    coeff = onePoleCoefficient (210.0, sampleRate);
    reset();
}

void SubAbyss::reset() noexcept
{
    rotating = false;
    phase = 0.0;
    deep[0] = deep[1] = 0.0f;
}

void SubAbyss::updateStep (const StereoDelayPair& pair) noexcept
{
    if (pair.length() != stepLength) // divide once per line size, not per sample
    {
        stepLength = pair.length();
        step = 0.5 / (double) (pair.length() - 12);
    }
}

void SubAbyss::startRotor (const StereoDelayPair& pair) noexcept
{
    updateStep (pair);
    rotor.start (phase, step);
    rotating = true;
}

void SubAbyss::processSample (const StereoDelayPair& pair, float& xL, float& xR, float amount) noexcept
{
    const double W = (double) (pair.length() - 12);
    updateStep (pair);
    double tapA, tapB;
    stepTaps (phase, step, W, tapA, tapB);
    double cosine;
    if (rotating)
    {
        rotor.next();
        cosine = rotor.c;
    }
    else
    {
        cosine = cos2Pi (phase);
    }
    const float w = (float) (0.5 - 0.5 * cosine);
    Float4 taps;
    if (pair.readBothTwiceFull (Double2::lanes (tapA, tapB), taps))
    {
        // Both channels in the low two lanes (the high two carry copies along), as below.
        const Float4 wa = Float4::broadcast (w) * taps;
        const Float4 wb = Float4::broadcast (1.0f - w) * Float4::highHalves (taps, taps);
        const Float4 s = softClip4 (Float4::broadcast (2.2f) * (wa + wb));
        Float4 d = Float4::loadPair (deep);
        d = d + (s - d) * Float4::broadcast (1.0f - coeff);
        d.storePair (deep);
        const Float4 y = Float4::lanes (xL, xR, 0.0f, 0.0f) * Float4::broadcast (1.0f - 0.5f * amount)
                         + Float4::broadcast (1.55f * amount) * d;
        xL = y.first();
        xR = y.lane<1>();
        return;
    }
    float aL, aR, bL, bR;
    pair.readBoth (tapA, aL, aR);
    pair.readBoth (tapB, bL, bR);
    const float s[2] = { softClip (2.2f * (w * aL + (1.0f - w) * bL)),
                         softClip (2.2f * (w * aR + (1.0f - w) * bR)) };
    const float k = 1.0f - coeff;
    deep[0] += (s[0] - deep[0]) * k;
    deep[1] += (s[1] - deep[1]) * k;

    xL = xL * (1.0f - 0.5f * amount) + 1.55f * amount * deep[0];
    xR = xR * (1.0f - 0.5f * amount) + 1.55f * amount * deep[1];
}

bool SubAbyss::processStretch (StereoDelayPair& pair, const float* inL, const float* inR, float* xL, float* xR,
                               const float* amount, int n) noexcept
{
    if (! rotating || ! pair.isFull() || n < 1 || n > FxRun::maxLength)
        return false;
    updateStep (pair);
    // Planned on copies: a stretch that cannot be taken leaves the phase and rotor untouched.
    StretchTaps taps;
    double nextPhase = phase;
    FxSineRotor nextRotor = rotor;
    if (! planStretch (nextPhase, nextRotor, step, pair.length(), pair.getWritePos(), n, taps))
        return false;
    phase = nextPhase;
    rotor = nextRotor;

    // Every tap lies at least one sample behind its write and before the stretch's later
    // writes, so the whole stretch is written first.
    pair.writeContiguousRun (inL, inR, n);
    alignas (16) float clipped[maxTaps + 4];
    readAndClip (pair, taps, n, clipped);

    // The one-pole runs serially, both channels in the low two lanes.
    // The arrays run on to a whole group of four, zero past n (lanes the mix drops).
    alignas (16) float deepL[FxRun::maxLength + 4], deepR[FxRun::maxLength + 4];
    std::fill_n (deepL + n, 4, 0.0f);
    std::fill_n (deepR + n, 4, 0.0f);
    const Float4 k1 = Float4::broadcast (1.0f - coeff);
    Float4 d = Float4::loadPair (deep);
    for (int k = 0; k < n; ++k)
    {
        const Float4 s = Float4::loadPair (clipped + 2 * k);
        d = d + (s - d) * k1;
        deepL[k] = d.first();
        deepR[k] = d.lane<1>();
    }
    d.storePair (deep);

    alignas (16) float amounts[FxRun::maxLength + 4];
    std::copy (amount, amount + n, amounts);
    std::fill_n (amounts + n, 4, 0.0f);
    for (int k = 0; k < n; k += 4)
    {
        const Float4 a = Float4::loadAligned (amounts + k);
        const Float4 keep = Float4::broadcast (1.0f) - Float4::broadcast (0.5f) * a;
        const Float4 gain = Float4::broadcast (1.55f) * a;
        const Float4 dL = Float4::loadAligned (deepL + k), dR = Float4::loadAligned (deepR + k);
        mixFourAt (xL, xR, k, n, [&] (float* l, float* r)
        {
            (Float4::load (l) * keep + gain * dL).store (l);
            (Float4::load (r) * keep + gain * dR).store (r);
        });
    }
    return true;
}
} // namespace velun
