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
} // namespace

#if SORVANE_SIMD_SSE2
namespace
{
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
    const __m128d lengthPd = _mm_set1_pd (lengthD);
    __m128d folded = _mm_castsi128_pd (_mm_set1_epi32 (-1));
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
        const __m128d pos = _mm_sub_pd (_mm_set1_pd (p), _mm_setr_pd (tapA, tapB));
        folded = _mm_and_pd (folded, fxdelay::foldPairInto (pos, lengthPd, taps.i0 + 2 * k, taps.frac + 2 * k));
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
    return reachable && _mm_movemask_pd (folded) == 3;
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
        const __m128 frac = _mm_load_ps (taps.frac + t);
        const __m128 left = fxdelay::readFour (L, length, taps.i0 + t, frac);  // aL bL of two samples
        const __m128 right = fxdelay::readFour (R, length, taps.i0 + t, frac); // aR bR of two samples
        const __m128 lo = _mm_unpacklo_ps (left, right); // aL aR bL bR of sample k
        const __m128 hi = _mm_unpackhi_ps (left, right); // the same of sample k + 1
        const __m128 a = _mm_movelh_ps (lo, hi);
        const __m128 b = _mm_movehl_ps (hi, lo);
        const int k = t / 2;
        const __m128 w = _mm_setr_ps (taps.window[k], taps.window[k], taps.window[k + 1], taps.window[k + 1]);
        const __m128 wa = _mm_mul_ps (w, a);
        const __m128 wb = _mm_mul_ps (_mm_sub_ps (_mm_set1_ps (1.0f), w), b);
        _mm_store_ps (clipped + t, softClip4 (_mm_mul_ps (_mm_set1_ps (2.2f), _mm_add_ps (wa, wb))));
    }
}
} // namespace
#endif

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
#if SORVANE_SIMD_SSE2
    __m128 taps;
    if (pair.readBothTwiceFull (_mm_setr_pd (tapA, tapB), taps))
    {
        // Both channels in the low two lanes (the high two carry copies along), as below.
        const __m128 wa = _mm_mul_ps (_mm_set1_ps (w), taps);
        const __m128 wb = _mm_mul_ps (_mm_set1_ps (1.0f - w), _mm_movehl_ps (taps, taps));
        const __m128 s = softClip4 (_mm_mul_ps (_mm_set1_ps (2.2f), _mm_add_ps (wa, wb)));
        __m128 d = _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (deep));
        d = _mm_add_ps (d, _mm_mul_ps (_mm_sub_ps (s, d), _mm_set1_ps (1.0f - coeff)));
        _mm_storel_pi (reinterpret_cast<__m64*> (deep), d);
        const __m128 y = _mm_add_ps (_mm_mul_ps (_mm_setr_ps (xL, xR, 0.0f, 0.0f), _mm_set1_ps (1.0f - 0.5f * amount)),
                                     _mm_mul_ps (_mm_set1_ps (1.55f * amount), d));
        xL = _mm_cvtss_f32 (y);
        xR = _mm_cvtss_f32 (_mm_shuffle_ps (y, y, 1));
        return;
    }
#endif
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
#if SORVANE_SIMD_SSE2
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
    const __m128 k1 = _mm_set1_ps (1.0f - coeff);
    __m128 d = _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (deep));
    for (int k = 0; k < n; ++k)
    {
        const __m128 s = _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (clipped + 2 * k));
        d = _mm_add_ps (d, _mm_mul_ps (_mm_sub_ps (s, d), k1));
        _mm_store_ss (deepL + k, d);
        _mm_store_ss (deepR + k, _mm_shuffle_ps (d, d, 1));
    }
    _mm_storel_pi (reinterpret_cast<__m64*> (deep), d);

    alignas (16) float amounts[FxRun::maxLength + 4];
    std::copy (amount, amount + n, amounts);
    std::fill_n (amounts + n, 4, 0.0f);
    for (int k = 0; k < n; k += 4)
    {
        const __m128 a = _mm_load_ps (amounts + k);
        const __m128 keep = _mm_sub_ps (_mm_set1_ps (1.0f), _mm_mul_ps (_mm_set1_ps (0.5f), a));
        const __m128 gain = _mm_mul_ps (_mm_set1_ps (1.55f), a);
        const __m128 dL = _mm_load_ps (deepL + k), dR = _mm_load_ps (deepR + k);
        mixFourAt (xL, xR, k, n, [&] (float* l, float* r)
        {
            _mm_storeu_ps (l, _mm_add_ps (_mm_mul_ps (_mm_loadu_ps (l), keep), _mm_mul_ps (gain, dL)));
            _mm_storeu_ps (r, _mm_add_ps (_mm_mul_ps (_mm_loadu_ps (r), keep), _mm_mul_ps (gain, dR)));
        });
    }
    return true;
#else
    (void) pair; (void) inL; (void) inR; (void) xL; (void) xR; (void) amount; (void) n;
    return false;
#endif
}
} // namespace velun
