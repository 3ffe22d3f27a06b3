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
    crossoverLeft += (left - crossoverLeft) * crossoverFactor;
    crossoverRight += (right - crossoverRight) * crossoverFactor;
    lines.write (left - crossoverLeft, right - crossoverRight);

    // Doppler: the horn's distance swings the delay around 3.2 ms.
    const double centre = 0.0032 * sampleRate;
    const double swing = (0.35 + 0.65 * (double) amount) * 0.0022 * sampleRate;
    const float readLeft = lines.readLeft (centre + swing * hornSin);
    const float readRight = lines.readRight (centre + swing * hornCos);
    lines.advance();

    const float hornLeft = (0.82f * readLeft + 0.24f * readRight) * (float) (0.68 + 0.42 * hornSin);
    const float hornRight = (0.82f * readRight + 0.24f * readLeft) * (float) (0.68 + 0.42 * hornCos);
    const float drumLeft = crossoverLeft * (float) (0.78 + 0.28 * drumCos);
    const float drumRight = crossoverRight * (float) (0.78 - 0.28 * drumCos);

    left += amount * (1.12f * (drumLeft + hornLeft) - left);
    right += amount * (1.12f * (drumRight + hornRight) - right);
}

namespace
{
/** The Doppler swing in samples at an amount, as processSampleAt takes it. */
double hornSwing (float amount, double sampleRate) noexcept
{
    return (0.35 + 0.65 * (double) amount) * 0.0022 * sampleRate;
}
} // namespace

template <bool glides>
bool LeslieOrbit::processFullRun (float* xL, float* xR, int n, const float* amount, double* hornSin, double* hornCos,
                                  double* drumCos) noexcept
{
#if SORVANE_SIMD_SSE2
    const int len = lines.length();
    // In samples, as processSampleAt takes them. A gliding stretch checks its widest swing: the
    // swing only grows with the amount.
    const double centre = 0.0032 * sampleRate;
    const double swing = hornSwing (glides ? *std::max_element (amount, amount + n) : amount[0], sampleRate);

    // Writing the whole stretch before reading it gives what the sample-by-sample order reads
    // while every read lies behind its own sample (a delay above 0) and behind the slots the
    // stretch's later samples overwrite (a delay below len - n); the fold's one conditional wrap
    // then covers every position too. The rotors' sines stay within +-1.
    if (! (centre - swing > 1.0 && centre + swing + (double) n + 2.0 < (double) len))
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
    const __m128d lengthV = _mm_set1_pd ((double) len);
    const __m128d centreV = _mm_set1_pd (centre);
    const __m128d swingHeld = _mm_set1_pd (swing);
    __m128d inside = _mm_castsi128_pd (_mm_set1_epi32 (-1));
    int p = lines.getWritePos();
    for (int k = 0; k < padded; k += 2)
    {
        const int p1 = p + 1 < len ? p + 1 : 0;
        const __m128d writePos = _mm_setr_pd ((double) p, (double) p1);
        p = p1 + 1 < len ? p1 + 1 : 0;
        const __m128d s = _mm_loadu_pd (hornSin + k);
        const __m128d c = _mm_loadu_pd (hornCos + k);
        const __m128d d = _mm_loadu_pd (drumCos + k);
        __m128d swingV = swingHeld;
        if constexpr (glides)
        {
            // hornSwing on two lanes, in its order.
            const __m128d a = _mm_cvtps_pd (_mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (amount + k))));
            swingV = _mm_mul_pd (_mm_mul_pd (_mm_add_pd (_mm_set1_pd (0.35), _mm_mul_pd (_mm_set1_pd (0.65), a)),
                                             _mm_set1_pd (0.0022)), _mm_set1_pd (sampleRate));
        }
        inside = _mm_and_pd (inside, fxdelay::foldPairInto (_mm_sub_pd (writePos, _mm_add_pd (centreV, _mm_mul_pd (swingV, s))),
                                                            lengthV, wholeL + k, fracL + k));
        inside = _mm_and_pd (inside, fxdelay::foldPairInto (_mm_sub_pd (writePos, _mm_add_pd (centreV, _mm_mul_pd (swingV, c))),
                                                            lengthV, wholeR + k, fracR + k));
        const auto toFloats = [] (float* out, __m128d v) { _mm_storel_pi (reinterpret_cast<__m64*> (out), _mm_cvtpd_ps (v)); };
        toFloats (hornGainL + k, _mm_add_pd (_mm_set1_pd (0.68), _mm_mul_pd (_mm_set1_pd (0.42), s)));
        toFloats (hornGainR + k, _mm_add_pd (_mm_set1_pd (0.68), _mm_mul_pd (_mm_set1_pd (0.42), c)));
        toFloats (drumGainL + k, _mm_add_pd (_mm_set1_pd (0.78), _mm_mul_pd (_mm_set1_pd (0.28), d)));
        toFloats (drumGainR + k, _mm_sub_pd (_mm_set1_pd (0.78), _mm_mul_pd (_mm_set1_pd (0.28), d)));
    }
    if (_mm_movemask_pd (inside) != 3)
        return false;

    // The crossover splits each sample: the high band goes into the lines, the low band to the drum.
    alignas (16) float lowL[FxRun::maxLength] = {}, lowR[FxRun::maxLength] = {};
    alignas (16) float highL[FxRun::maxLength], highR[FxRun::maxLength];
    float cl = crossoverLeft, cr = crossoverRight;
    for (int k = 0; k < n; ++k)
    {
        cl += (xL[k] - cl) * crossoverFactor;
        cr += (xR[k] - cr) * crossoverFactor;
        lowL[k] = cl;
        lowR[k] = cr;
        highL[k] = xL[k] - cl;
        highR[k] = xR[k] - cr;
    }
    crossoverLeft = cl;
    crossoverRight = cr;
    lines.writeRun (highL, highR, n);

    const float* left = lines.leftData();
    const float* right = lines.rightData();
    const __m128 amountHeld = _mm_set1_ps (amount[0]);
    for (int k = 0; k < padded; k += 4)
    {
        const __m128 amountV = glides ? _mm_loadu_ps (amount + k) : amountHeld;
        const __m128 readLeft = fxdelay::readFour (left, len, wholeL + k, _mm_load_ps (fracL + k));
        const __m128 readRight = fxdelay::readFour (right, len, wholeR + k, _mm_load_ps (fracR + k));
        const __m128 near = _mm_set1_ps (0.82f), far = _mm_set1_ps (0.24f);
        const __m128 hornLeft = _mm_mul_ps (_mm_add_ps (_mm_mul_ps (near, readLeft), _mm_mul_ps (far, readRight)),
                                            _mm_load_ps (hornGainL + k));
        const __m128 hornRight = _mm_mul_ps (_mm_add_ps (_mm_mul_ps (near, readRight), _mm_mul_ps (far, readLeft)),
                                             _mm_load_ps (hornGainR + k));
        const __m128 drumLeft = _mm_mul_ps (_mm_load_ps (lowL + k), _mm_load_ps (drumGainL + k));
        const __m128 drumRight = _mm_mul_ps (_mm_load_ps (lowR + k), _mm_load_ps (drumGainR + k));
        const __m128 level = _mm_set1_ps (1.12f);
        const auto mix = [&] (float* l, float* r)
        {
            const __m128 x = _mm_loadu_ps (l), y = _mm_loadu_ps (r);
            _mm_storeu_ps (l, _mm_add_ps (x, _mm_mul_ps (amountV, _mm_sub_ps (_mm_mul_ps (level, _mm_add_ps (drumLeft, hornLeft)), x))));
            _mm_storeu_ps (r, _mm_add_ps (y, _mm_mul_ps (amountV, _mm_sub_ps (_mm_mul_ps (level, _mm_add_ps (drumRight, hornRight)), y))));
        };
        mixFourAt (xL, xR, k, n, mix);
    }
    return true;
#else
    (void) xL, (void) xR, (void) n, (void) amount, (void) hornSin, (void) hornCos, (void) drumCos;
    return false;
#endif
}

void LeslieOrbit::processGlidingRun (float* xL, float* xR, const float* amount, int n) noexcept
{
    // The rotors move on as processSample moves them, each sample at its own amount's rate.
    alignas (16) double hornPhases[FxRun::maxLength], drumPhases[FxRun::maxLength];
#if SORVANE_SIMD_SSE2
    __m128d phase = _mm_setr_pd (hornPhase, drumPhase);
    const __m128d ratio = _mm_setr_pd (1.0, 0.76); // horn * 1.0 is horn itself
    const __m128d rate = _mm_set1_pd (sampleRate);
    const __m128d one = _mm_set1_pd (1.0);
    for (int k = 0; k < n; ++k)
    {
        const __m128d step = _mm_div_pd (_mm_mul_pd (_mm_set1_pd (hornRateHz (amount[k])), ratio), rate);
        phase = _mm_add_pd (phase, step);
        phase = _mm_sub_pd (phase, _mm_and_pd (_mm_cmpge_pd (phase, one), one)); // advancePhase's one wrap
        _mm_storel_pd (hornPhases + k, phase);
        _mm_storeh_pd (drumPhases + k, phase);
    }
    _mm_storel_pd (&hornPhase, phase);
    _mm_storeh_pd (&drumPhase, phase);
#else
    for (int k = 0; k < n; ++k)
    {
        const double horn = hornRateHz (amount[k]);
        advancePhase (hornPhase, horn / sampleRate);
        advancePhase (drumPhase, 0.76 * horn / sampleRate);
        hornPhases[k] = hornPhase;
        drumPhases[k] = drumPhase;
    }
#endif
    // Room for processFullRun's whole groups of four.
    alignas (16) double hornSin[FxRun::maxLength], hornCos[FxRun::maxLength], drumCos[FxRun::maxLength];
    sinCos2PiRun (hornPhases, n, hornSin, hornCos);
    cos2PiRun (drumPhases, n, drumCos);

    lines.zeroUnwritten(); // a short line: after a clear, the full-line path at once
    if (lines.isFull())
    {
        alignas (16) float padded[FxRun::maxLength];
        padAmountsToFour (amount, n, padded);
        if (processFullRun<true> (xL, xR, n, padded, hornSin, hornCos, drumCos))
            return;
    }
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
        if (lines.isFull() && processFullRun<false> (xL, xR, n, a, hornSin, hornCos, drumCos))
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
