#include "engine/fx/LeslieOrbit.h"
#include "engine/fx/FxPhase.h"

#include "engine/DspHelpers.h"
#include "engine/fx/FxFastTrig.h"
#include "engine/Float4.h"

#include <algorithm>
#include <cmath>

namespace velun
{

void LeslieOrbit::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    crossoverFactor = 1.0f - onePoleCoefficient (720.0, sampleRate);
    lines.allocate (fxdelay::lengthFor (0.02 * sampleRate, 128));
    reset();
}

void LeslieOrbit::reset() noexcept
{
    lines.clear();
    hornPhase = 0.0;
    drumPhase = 0.25;
    crossoverLeft = crossoverRight = 0.0f;
}

namespace
{
// The rotor's laws, written once for one sample (D double, F float) and for lanes (Double2,
// Float4): every path takes them in this order, so each lane gives the one-sample result.

/** The Doppler delay's centre and its swing at an amount (samples): the horn's distance swings
    the delay around 3.2 ms. */
double dopplerCentre (double sampleRate) noexcept { return 0.0032 * sampleRate; }

template <typename D>
D dopplerSwing (D amount, D rate) noexcept
{
    return (splat<D> (0.35) + splat<D> (0.65) * amount) * splat<D> (0.0022) * rate;
}

/** The horn's gain on a side from the rotor's sine (left) or cosine (right), and the drum's
    from its cosine: the drum's sides swing in opposite directions. */
template <typename D>
D hornGain (D rotor) noexcept { return splat<D> (0.68) + splat<D> (0.42) * rotor; }
template <typename D>
D drumGainLeft (D drumCos) noexcept { return splat<D> (0.78) + splat<D> (0.28) * drumCos; }
template <typename D>
D drumGainRight (D drumCos) noexcept { return splat<D> (0.78) - splat<D> (0.28) * drumCos; }

/** The crossover's step on one side: the low band follows x, what is left of x is the high band. */
inline float splitHigh (float x, float& low, float factor) noexcept
{
    low += (x - low) * factor;
    return x - low;
}

/** The horn's two Doppler reads (high band) and the drum's low band, each with its gain, into
    the signal. */
template <typename F>
void mixRotors (F& left, F& right, F amount, F readLeft, F readRight, F hornLeftGain, F hornRightGain, F lowLeft,
                F lowRight, F drumLeftGain, F drumRightGain) noexcept
{
    const F near = splat<F> (0.82f), far = splat<F> (0.24f);
    const F hornLeft = (near * readLeft + far * readRight) * hornLeftGain;
    const F hornRight = (near * readRight + far * readLeft) * hornRightGain;
    const F drumLeft = lowLeft * drumLeftGain;
    const F drumRight = lowRight * drumRightGain;
    left = left + amount * (splat<F> (1.12f) * (drumLeft + hornLeft) - left);
    right = right + amount * (splat<F> (1.12f) * (drumRight + hornRight) - right);
}
} // namespace

void LeslieOrbit::processSample (float& left, float& right, float amount) noexcept
{
    if (! lines.isAllocated())
        return;

    const double horn = hornRateHz (amount);
    advancePhase (hornPhase, horn / sampleRate);
    advancePhase (drumPhase, 0.76 * horn / sampleRate);
    processSampleAt (left, right, amount, sin2Pi (hornPhase), cos2Pi (hornPhase), cos2Pi (drumPhase));
}

void LeslieOrbit::processSampleAt (float& left, float& right, float amount, double hornSin, double hornCos,
                                   double drumCos) noexcept
{
    lines.write (splitHigh (left, crossoverLeft, crossoverFactor), splitHigh (right, crossoverRight, crossoverFactor));

    const double centre = dopplerCentre (sampleRate);
    const double swing = dopplerSwing ((double) amount, sampleRate);
    const float readLeft = lines.readLeft (centre + swing * hornSin);
    const float readRight = lines.readRight (centre + swing * hornCos);
    lines.advance();

    mixRotors (left, right, amount, readLeft, readRight, (float) hornGain (hornSin), (float) hornGain (hornCos),
               crossoverLeft, crossoverRight, (float) drumGainLeft (drumCos), (float) drumGainRight (drumCos));
}

template <bool glides>
bool LeslieOrbit::processFullRun (float* xL, float* xR, int n, const float* amount, double* hornSin, double* hornCos,
                                  double* drumCos) noexcept
{
    using D = Double2;
    using F = Float4;
    if (! lines.isFull())
        return false;
    const int len = lines.length();
    // In samples, as processSampleAt takes them. A gliding stretch checks its widest swing: the
    // swing only grows with the amount.
    const double centre = dopplerCentre (sampleRate);
    const double widest = dopplerSwing (glides ? (double) *std::max_element (amount, amount + n) : (double) amount[0], sampleRate);

    // Writing the whole stretch before reading it gives what the sample-by-sample order reads
    // while every read lies behind its own sample (a delay above 0) and behind the slots the
    // stretch's later samples overwrite (a delay below len - n); the fold's one conditional wrap
    // then covers every position too. The rotors' sines stay within +-1.
    if (! (centre - widest > 1.0 && centre + widest + (double) n + 2.0 < (double) len))
        return false;

    // Whole groups of four: the samples past n repeat the last rotor angles and read sane
    // positions whose results are dropped.
    const int padded = (n + 3) & ~3;
    for (int k = n; k < padded; ++k)
    {
        hornSin[k] = hornSin[n - 1];
        hornCos[k] = hornCos[n - 1];
        drumCos[k] = drumCos[n - 1];
    }

    // The Doppler reads' positions and the rotors' gains, two samples at a time.
    alignas (16) int wholeL[FxRun::maxLength], wholeR[FxRun::maxLength];
    alignas (16) float fracL[FxRun::maxLength], fracR[FxRun::maxLength];
    alignas (16) float hornGainL[FxRun::maxLength], hornGainR[FxRun::maxLength];
    alignas (16) float drumGainL[FxRun::maxLength], drumGainR[FxRun::maxLength];
    const D lengthV = D::broadcast ((double) len);
    const D centreV = D::broadcast (centre);
    const D swingHeld = D::broadcast (widest);
    D inside = D::allBits();
    int p = lines.getWritePos();
    for (int k = 0; k < padded; k += 2)
    {
        const int p1 = p + 1 < len ? p + 1 : 0;
        const D writePos = D::lanes ((double) p, (double) p1);
        p = p1 + 1 < len ? p1 + 1 : 0;
        const D s = D::load (hornSin + k);
        const D c = D::load (hornCos + k);
        const D d = D::load (drumCos + k);
        const D swing = glides ? dopplerSwing (D::widenPair (amount + k), D::broadcast (sampleRate)) : swingHeld;
        inside = bitAnd (inside, fxdelay::foldPairInto (writePos - (centreV + swing * s), lengthV, wholeL + k, fracL + k));
        inside = bitAnd (inside, fxdelay::foldPairInto (writePos - (centreV + swing * c), lengthV, wholeR + k, fracR + k));
        hornGain (s).narrow().storePair (hornGainL + k);
        hornGain (c).narrow().storePair (hornGainR + k);
        drumGainLeft (d).narrow().storePair (drumGainL + k);
        drumGainRight (d).narrow().storePair (drumGainR + k);
    }
    if (signBits (inside) != 3)
        return false;

    // The crossover splits each sample: the high band goes into the lines, the low band to the drum.
    alignas (16) float lowL[FxRun::maxLength] = {}, lowR[FxRun::maxLength] = {};
    alignas (16) float highL[FxRun::maxLength], highR[FxRun::maxLength];
    float cl = crossoverLeft, cr = crossoverRight;
    for (int k = 0; k < n; ++k)
    {
        highL[k] = splitHigh (xL[k], cl, crossoverFactor);
        highR[k] = splitHigh (xR[k], cr, crossoverFactor);
        lowL[k] = cl;
        lowR[k] = cr;
    }
    crossoverLeft = cl;
    crossoverRight = cr;
    lines.writeRun (highL, highR, n);

    const float* left = lines.leftData();
    const float* right = lines.rightData();
    const F amountHeld = F::broadcast (amount[0]);
    for (int k = 0; k < padded; k += 4)
    {
        const F a = glides ? F::load (amount + k) : amountHeld;
        const F readLeft = fxdelay::readFour (left, len, wholeL + k, F::loadAligned (fracL + k));
        const F readRight = fxdelay::readFour (right, len, wholeR + k, F::loadAligned (fracR + k));
        mixFourAt (xL, xR, k, n, [&] (float* l, float* r)
        {
            F outL = F::load (l), outR = F::load (r);
            mixRotors (outL, outR, a, readLeft, readRight, F::loadAligned (hornGainL + k), F::loadAligned (hornGainR + k),
                       F::loadAligned (lowL + k), F::loadAligned (lowR + k), F::loadAligned (drumGainL + k),
                       F::loadAligned (drumGainR + k));
            outL.store (l);
            outR.store (r);
        });
    }
    return true;
}

void LeslieOrbit::processGlidingRun (float* xL, float* xR, const float* amount, int n) noexcept
{
    // The rotors move on as processSample moves them, each sample at its own amount's rate: the
    // horn in the low lane, the drum in the high (horn * 1.0 is horn itself).
    alignas (16) double hornPhases[FxRun::maxLength], drumPhases[FxRun::maxLength];
    Double2 phase = Double2::lanes (hornPhase, drumPhase);
    const Double2 ratio = Double2::lanes (1.0, 0.76);
    const Double2 rate = Double2::broadcast (sampleRate);
    const Double2 one = Double2::broadcast (1.0);
    for (int k = 0; k < n; ++k)
    {
        phase = phase + Double2::broadcast (hornRateHz (amount[k])) * ratio / rate;
        phase = phase - bitAnd (greaterOrEqual (phase, one), one); // advancePhase's one wrap
        phase.storeFirst (hornPhases + k);
        phase.storeSecond (drumPhases + k);
    }
    phase.storeFirst (&hornPhase);
    phase.storeSecond (&drumPhase);
    // Room for processFullRun's whole groups of four.
    alignas (16) double hornSin[FxRun::maxLength], hornCos[FxRun::maxLength], drumCos[FxRun::maxLength];
    sinCos2PiRun (hornPhases, n, hornSin, hornCos);
    cos2PiRun (drumPhases, n, drumCos);

    lines.zeroUnwritten(); // a short line: after a clear, the full-line path at once
    alignas (16) float padded[FxRun::maxLength];
    padAmountsToFour (amount, n, padded);
    if (processFullRun<true> (xL, xR, n, padded, hornSin, hornCos, drumCos))
        return;
    for (int k = 0; k < n; ++k)
        processSampleAt (xL[k], xR[k], amount[k], hornSin[k], hornCos[k], drumCos[k]);
}

bool LeslieOrbit::processRun (const FxRun& run) noexcept
{
    float* const xL = run.left;
    float* const xR = run.right;
    const int n = run.n;
    const float* a = run.amount (EffectType::LeslieOrbit);
    if (lines.isAllocated() && a[0] > FxRun::runAmount && std::all_of (a, a + n, [a] (float v) { return v == a[0]; }))
    {
        // A held amount: fixed rotor speeds, so the rotors' sines for the whole stretch first.
        const double horn = hornRateHz (a[0]);
        double hornSin[FxRun::maxLength], hornCos[FxRun::maxLength], drumSin[FxRun::maxLength], drumCos[FxRun::maxLength];
        advanceSinCosRunPair (hornPhase, horn / sampleRate, hornSin, hornCos, drumPhase, 0.76 * horn / sampleRate, drumSin,
                              drumCos, n);
        lines.zeroUnwritten(); // a short line: after a clear, the full-line path at once
        if (processFullRun<false> (xL, xR, n, a, hornSin, hornCos, drumCos))
            return true;
        for (int k = 0; k < n; ++k)
            processSampleAt (xL[k], xR[k], a[k], hornSin[k], hornCos[k], drumCos[k]);
        return true;
    }
    if (! lines.isAllocated())
        return forEachRunningSample (a, n, [&] (int k) { processSample (xL[k], xR[k], a[k]); });
    // A gliding amount (every block for a while after a rewind or an amount change): each running
    // part of the stretch at once; the samples at or below the threshold stay as they are.
    return forEachRunningSubRun (a, n, [&] (int first, int count) { processGlidingRun (xL + first, xR + first, a + first, count); });
}
} // namespace velun
