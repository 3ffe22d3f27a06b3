#include "engine/fx/HaloShimmer.h"
#include "engine/fx/FxPhase.h"

#include "engine/DspHelpers.h"
#include "engine/fx/FxFastTrig.h"

#include <algorithm>
#include <cmath>

#include "engine/Float4.h"

namespace velun
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double damping = 0.048;
constexpr float bandGain = 0.048f; // the band-pass peaks at 1/damping: unity at resonance
constexpr float weightsL[HaloShimmer::numNotes] = { 1.05f, 0.62f, 0.88f, 0.72f };
constexpr float weightsR[HaloShimmer::numNotes] = { 0.95f, 0.72f, 0.8f, 0.82f };
constexpr double glidePerReference = 0.22;             // fraction of the way to the chord...
constexpr double glideReferenceSeconds = 512.0 / 48000.0; // ...per this much time



/** The crossfade window of a tap pair, from the cosine of its phase. */
inline float window (double cosine) noexcept { return (float) (0.5 - 0.5 * cosine); }

/** A sample's taps by the general reads (any pair): a = left at delays[0], right at delays[1],
    right then left at delays[4]; b likewise at delays[2], [3] and [5]. */
void readTaps (const StereoDelayPair& pair, const double* delays, float* a, float* b) noexcept
{
    a[0] = pair.readLeft (delays[0]);
    a[1] = pair.readRight (delays[1]);
    b[0] = pair.readLeft (delays[2]);
    b[1] = pair.readRight (delays[3]);
    pair.readBoth (delays[4], a[3], a[2]);
    pair.readBoth (delays[5], b[3], b[2]);
}

#if SORVANE_SIMD_SSE2
/** readTaps from a pair whose every slot is written, the folds two at a time and the
    interpolations four at a time, bit for bit; false when a position needs the general fold. */
bool readTapsFull (const StereoDelayPair& pair, const double* delays, __m128& a, __m128& b) noexcept
{
    const int len = pair.length();
    const __m128d writePos = _mm_set1_pd ((double) pair.getWritePos());
    fxdelay::FoldedPair f[3];
    for (int j = 0; j < 3; ++j)
        if (! fxdelay::foldPair (_mm_sub_pd (writePos, _mm_load_pd (delays + 2 * j)), len, f[j]))
            return false;
    const float* L = pair.leftData();
    const float* R = pair.rightData();
    a = fxdelay::lerp4 (_mm_setr_ps (L[f[0].i0[0]], R[f[0].i0[1]], R[f[2].i0[0]], L[f[2].i0[0]]),
                        _mm_setr_ps (L[f[0].i1[0]], R[f[0].i1[1]], R[f[2].i1[0]], L[f[2].i1[0]]),
                        _mm_shuffle_ps (f[0].frac, f[2].frac, _MM_SHUFFLE (0, 0, 1, 0)));
    b = fxdelay::lerp4 (_mm_setr_ps (L[f[1].i0[0]], R[f[1].i0[1]], R[f[2].i0[1]], L[f[2].i0[1]]),
                        _mm_setr_ps (L[f[1].i1[0]], R[f[1].i1[1]], R[f[2].i1[1]], L[f[2].i1[1]]),
                        _mm_shuffle_ps (f[1].frac, f[2].frac, _MM_SHUFFLE (1, 1, 1, 0)));
    return true;
}

/** The resonator bank in registers: per channel (left, right) its four lanes. */
struct BankLanes
{
    __m128 s1[2], s2[2], a1[2], a2[2], a3[2];

    /** From the bank's arrays: the left channel's four notes first, then the right's. */
    static BankLanes load (const float* s1, const float* s2, const float* a1, const float* a2, const float* a3) noexcept
    {
        BankLanes bank;
        for (int c = 0; c < 2; ++c)
        {
            const int o = c * HaloShimmer::numNotes;
            bank.s1[c] = _mm_load_ps (s1 + o);
            bank.s2[c] = _mm_load_ps (s2 + o);
            bank.a1[c] = _mm_load_ps (a1 + o);
            bank.a2[c] = _mm_load_ps (a2 + o);
            bank.a3[c] = _mm_load_ps (a3 + o);
        }
        return bank;
    }
};

/** One sample from its taps a, b (see readTaps), windows and complements, on x = (xL, xR, ., .):
    the voices, the drive, the bank's step (FxSvfState::step on every lane) and the mix. Returns
    the bank output (halo L, halo R, ., .); y gets the mixed x in the same lanes. */
inline __m128 shimmerLanes (__m128 a, __m128 b, __m128 windows, __m128 rests, __m128 x, float amount,
                            BankLanes& bank, __m128& y) noexcept
{
    // Each voice crossfades its two taps: octave L, octave R, third R, third L.
    const __m128 voices = _mm_add_ps (_mm_mul_ps (windows, a), _mm_mul_ps (rests, b));
    // Lanes L, R from here on; each channel takes the other channel's third.
    const __m128 drive = _mm_add_ps (_mm_add_ps (_mm_mul_ps (_mm_set1_ps (0.65f), x), _mm_mul_ps (_mm_set1_ps (0.95f), voices)),
                                     _mm_mul_ps (_mm_set1_ps (0.25f), _mm_movehl_ps (voices, voices)));
    const __m128 u = softClip4 (_mm_mul_ps (_mm_set1_ps (2.4f), drive));

    const __m128 two = _mm_set1_ps (2.0f);
    const __m128 in[2] = { _mm_shuffle_ps (u, u, _MM_SHUFFLE (0, 0, 0, 0)), _mm_shuffle_ps (u, u, _MM_SHUFFLE (1, 1, 1, 1)) };
    const float* weights[2] = { weightsL, weightsR };
    __m128 weighted[2];
    for (int c = 0; c < 2; ++c)
    {
        const __m128 s1 = bank.s1[c], s2 = bank.s2[c], a2 = bank.a2[c];
        const __m128 t = _mm_sub_ps (in[c], s2);
        const __m128 band = _mm_add_ps (_mm_mul_ps (bank.a1[c], s1), _mm_mul_ps (a2, t));
        const __m128 low = _mm_add_ps (_mm_add_ps (s2, _mm_mul_ps (a2, s1)), _mm_mul_ps (bank.a3[c], t));
        bank.s1[c] = _mm_sub_ps (_mm_mul_ps (two, band), s1);
        bank.s2[c] = _mm_sub_ps (_mm_mul_ps (two, low), s2);
        weighted[c] = _mm_mul_ps (_mm_loadu_ps (weights[c]), band);
    }
    // The weighted bands summed in chord order from 0, both channels at once.
    const __m128 first = _mm_unpacklo_ps (weighted[0], weighted[1]);  // L0 R0 L1 R1
    const __m128 second = _mm_unpackhi_ps (weighted[0], weighted[1]); // L2 R2 L3 R3
    __m128 sum = _mm_add_ps (_mm_setzero_ps(), first);
    sum = _mm_add_ps (sum, _mm_movehl_ps (first, first));
    sum = _mm_add_ps (sum, second);
    sum = _mm_add_ps (sum, _mm_movehl_ps (second, second));

    const __m128 halo = _mm_add_ps (_mm_mul_ps (_mm_set1_ps (1.15f * bandGain), sum), _mm_mul_ps (_mm_set1_ps (0.28f), voices));
    const __m128 a1 = _mm_set1_ps (amount);
    y = _mm_add_ps (_mm_mul_ps (x, _mm_sub_ps (_mm_set1_ps (1.0f), _mm_mul_ps (_mm_set1_ps (0.65f), a1))),
                    _mm_mul_ps (_mm_mul_ps (_mm_set1_ps (0.58f), a1), halo));
    return halo;
}

inline float lane1 (__m128 v) noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1))); }
#endif
} // namespace

void HaloShimmer::reset() noexcept
{
    rotating = false;
    phaseL = 0.0;
    phaseR = 0.27;
    phase3 = 0.13;
    chordHz.fill (0.0f);
    bankS1.fill (0.0f);
    bankS2.fill (0.0f);
}

std::array<float, HaloShimmer::numNotes> HaloShimmer::targetChord (int key, bool minor, float tuningHz) noexcept
{
    const double tuning = std::isfinite (tuningHz) && tuningHz > 0.0f ? (double) tuningHz : 440.0;
    const int root = key < 0 ? -9 : std::min (key, 11) - 9; // semitones from A
    const int notes[numNotes] = { root, root + 4 - (minor ? 1 : 0), root + 7, root + 12 };
    std::array<float, numNotes> hz {};
    for (int n = 0; n < numNotes; ++n)
        hz[(size_t) n] = (float) (tuning * std::pow (2.0, notes[n] / 12.0));
    return hz;
}

void HaloShimmer::beginBlock (const FxBlockContext& ctx, bool active) noexcept
{
    if (! active)
    {
        coefficients.fill (FxSvfCoefficients {});
        bankA1.fill (0.0f);
        bankA2.fill (0.0f);
        bankA3.fill (0.0f);
        return;
    }

    const double sampleRate = ctx.sampleRate;
    const auto target = targetChord (ctx.key, ctx.minor, ctx.tuningHz);
    // The glide covers 0.22 of the way per 512 samples at 48 kHz, scaled by the block's length
    // so that its speed in seconds does not depend on the host's block size.
    const double blockSeconds = (double) std::max (0, ctx.numSamples) / sampleRate;
    const float glide = (float) (1.0 - std::pow (1.0 - glidePerReference, blockSeconds / glideReferenceSeconds));
    for (int n = 0; n < numNotes; ++n)
    {
        float& F = chordHz[(size_t) n];
        F = F < 20.0f ? target[(size_t) n] : F + (target[(size_t) n] - F) * glide;

        const double cap = 0.43 * sampleRate;
        const double detune[2] = { 0.9977, 1.0023 };
        for (int c = 0; c < 2; ++c)
        {
            const double f = std::min (cap, (double) F * detune[c]);
            coefficients[(size_t) (c * numNotes + n)] = FxSvfCoefficients::fromCorner (f, sampleRate, damping);
        }
    }
    for (size_t i = 0; i < coefficients.size(); ++i)
    {
        bankA1[i] = coefficients[i].a1;
        bankA2[i] = coefficients[i].a2;
        bankA3[i] = coefficients[i].a3;
    }
}

void HaloShimmer::updateSteps (const StereoDelayPair& pair) noexcept
{
    if (pair.length() != stepLength) // divide once per line size, not per sample
    {
        const double W = (double) (pair.length() - 12);
        stepLength = pair.length();
        stepL = 1.0 / W;
        stepR = 1.0017 / W;
        step3 = 1.9977 / W;
    }
}

void HaloShimmer::startRotors (const StereoDelayPair& pair) noexcept
{
    updateSteps (pair);
    rotorL.start (phaseL, stepL);
    rotorR.start (phaseR, stepR);
    rotor3.start (phase3, step3);
    rotating = true;
}

inline void HaloShimmer::tapsAt (SampleTaps& taps, double W, double cosL, double cosR, double cos3) const noexcept
{
    // A tap whose delay shrinks as its phase grows reads faster than real time: one octave up.
    auto tap = [W] (double p) { return (1.0 - p) * W + 4.0; };
    taps.delays[0] = tap (phaseL);
    taps.delays[1] = tap (phaseR);
    taps.delays[2] = tap (shiftedPhase (phaseR));
    taps.delays[3] = tap (shiftedPhase (phaseL));
    taps.delays[4] = tap (phase3);
    taps.delays[5] = tap (shiftedPhase (phase3));
    taps.windows[0] = window (cosL);
    taps.windows[1] = window (cosR);
    taps.windows[2] = taps.windows[3] = window (cos3);
    for (int i = 0; i < 4; ++i)
        taps.rests[i] = 1.0f - taps.windows[i];
}

void HaloShimmer::processSample (const StereoDelayPair& pair, float& xL, float& xR, float amount,
                                 float& haloL, float& haloR) noexcept
{
    const double W = (double) (pair.length() - 12);
    updateSteps (pair);
    advancePhase (phaseL, stepL);
    advancePhase (phaseR, stepR);
    advancePhase (phase3, step3);
    SampleTaps taps;
    if (rotating)
    {
        rotorL.next();
        rotorR.next();
        rotor3.next();
        tapsAt (taps, W, rotorL.c, rotorR.c, rotor3.c);
    }
    else
    {
        tapsAt (taps, W, cos2Pi (phaseL), cos2Pi (phaseR), cos2Pi (phase3));
    }
    shimmer (pair, taps, xL, xR, amount, haloL, haloR);
}

void HaloShimmer::planStretch (const StereoDelayPair& pair, int n) noexcept
{
    const double W = (double) (pair.length() - 12);
    startRotors (pair);
    for (int k = 0; k < n; ++k)
    {
        advancePhase (phaseL, stepL);
        advancePhase (phaseR, stepR);
        advancePhase (phase3, step3);
        rotorL.next();
        rotorR.next();
        rotor3.next();
        tapsAt (plan[(size_t) k], W, rotorL.c, rotorR.c, rotor3.c);
    }
    rotating = false;
}

void HaloShimmer::processPlanned (const StereoDelayPair& pair, int k, float& xL, float& xR, float amount,
                                  float& haloL, float& haloR) noexcept
{
    shimmer (pair, plan[(size_t) k], xL, xR, amount, haloL, haloR);
}

void HaloShimmer::shimmer (const StereoDelayPair& pair, const SampleTaps& taps, float& xL, float& xR, float amount,
                           float& haloL, float& haloR) noexcept
{
#if SORVANE_SIMD_SSE2
    __m128 a, b;
    if (! (pair.isFull() && readTapsFull (pair, taps.delays, a, b)))
    {
        alignas (16) float readA[4], readB[4];
        readTaps (pair, taps.delays, readA, readB);
        a = _mm_load_ps (readA);
        b = _mm_load_ps (readB);
    }
    BankLanes bank = BankLanes::load (bankS1.data(), bankS2.data(), bankA1.data(), bankA2.data(), bankA3.data());
    __m128 y;
    const __m128 halo = shimmerLanes (a, b, _mm_load_ps (taps.windows), _mm_load_ps (taps.rests),
                                      _mm_unpacklo_ps (_mm_set_ss (xL), _mm_set_ss (xR)), amount, bank, y);
    for (int c = 0; c < 2; ++c)
    {
        _mm_store_ps (bankS1.data() + c * numNotes, bank.s1[c]);
        _mm_store_ps (bankS2.data() + c * numNotes, bank.s2[c]);
    }
    haloL = _mm_cvtss_f32 (halo);
    haloR = lane1 (halo);
    xL = _mm_cvtss_f32 (y);
    xR = lane1 (y);
#else
    float a[4], b[4], voices[4];
    readTaps (pair, taps.delays, a, b);
    for (int i = 0; i < 4; ++i) // octave L, octave R, third R, third L
        voices[i] = taps.windows[i] * a[i] + taps.rests[i] * b[i];
    const float u[2] = { softClip (2.4f * (0.65f * xL + 0.95f * voices[0] + 0.25f * voices[2])),
                         softClip (2.4f * (0.65f * xR + 0.95f * voices[1] + 0.25f * voices[3])) };
    float sum[2] = { 0.0f, 0.0f };
    for (int c = 0; c < 2; ++c)
    {
        for (int n = 0; n < numNotes; ++n)
        {
            const size_t i = (size_t) (c * numNotes + n);
            const float s1 = bankS1[i], s2 = bankS2[i], t = u[c] - s2;
            const float band = bankA1[i] * s1 + bankA2[i] * t;
            const float low = s2 + bankA2[i] * s1 + bankA3[i] * t;
            bankS1[i] = 2.0f * band - s1;
            bankS2[i] = 2.0f * low - s2;
            sum[c] += (c == 0 ? weightsL : weightsR)[n] * band;
        }
    }
    haloL = 1.15f * bandGain * sum[0] + 0.28f * voices[0];
    haloR = 1.15f * bandGain * sum[1] + 0.28f * voices[1];
    xL = xL * (1.0f - 0.65f * amount) + 0.58f * amount * haloL;
    xR = xR * (1.0f - 0.65f * amount) + 0.58f * amount * haloR;
#endif
}
int HaloShimmer::processPlannedAhead (const StereoDelayPair& pair, int from, int n, float* xL, float* xR,
                                      const float* amount, float* wet, int stride) noexcept
{
#if SORVANE_SIMD_SSE2
    if (! pair.isFull())
        return 0;
    const int len = pair.length();
    // Sample k reads at (write position + k - from) - delay. A delay of at least k - from + 2
    // keeps both interpolated slots behind the first unwritten sample; one of at most len - 8
    // (every tap's longest) keeps them clear of the old slots the later writes replace. The
    // first sample always qualifies (every delay is at least 4).
    const __m128d longest = _mm_set1_pd ((double) (len - 8));
    int end = from;
    while (end < n)
    {
        const __m128d shortest = _mm_set1_pd ((double) (end - from) + 2.0);
        __m128d outside = _mm_setzero_pd();
        for (int j = 0; j < 3; ++j)
        {
            const __m128d d = _mm_load_pd (plan[(size_t) end].delays + 2 * j);
            outside = _mm_or_pd (outside, _mm_or_pd (_mm_cmpnge_pd (d, shortest), _mm_cmpnle_pd (d, longest)));
        }
        if (_mm_movemask_pd (outside) != 0)
            break;
        ++end;
    }
    if (end == from)
        return 0;

    BankLanes bank = BankLanes::load (bankS1.data(), bankS2.data(), bankA1.data(), bankA2.data(), bankA3.data());
    const float* L = pair.leftData();
    const float* R = pair.rightData();
    const __m128d lengthD = _mm_set1_pd ((double) len);
    const __m128i lengthI = _mm_set1_epi32 (len);
    const __m128i one = _mm_set1_epi32 (1);
    int writePos = pair.getWritePos();
    for (int k = from; k < end; ++k)
    {
        const SampleTaps& taps = plan[(size_t) k];
        // readAt's fold: a position below 0 wraps once; one that the wrap rounds up onto the
        // length itself (a tiny negative) is where readAt's fallback lands, slot 0.
        const __m128d at = _mm_set1_pd ((double) writePos);
        __m128i whole[3];
        __m128 frac[3];
        for (int j = 0; j < 3; ++j)
        {
            __m128d pos = _mm_sub_pd (at, _mm_load_pd (taps.delays + 2 * j));
            pos = _mm_add_pd (pos, _mm_and_pd (_mm_cmplt_pd (pos, _mm_setzero_pd()), lengthD));
            pos = _mm_and_pd (pos, _mm_cmplt_pd (pos, lengthD));
            whole[j] = _mm_cvttpd_epi32 (pos);
            frac[j] = _mm_cvtpd_ps (_mm_sub_pd (pos, _mm_cvtepi32_pd (whole[j])));
        }
        // Slots i0 of the six reads, then i1 (the next, wrapping to 0 at the length).
        const __m128i first4 = _mm_unpacklo_epi64 (whole[0], whole[1]);
        const __m128i next4 = _mm_add_epi32 (first4, one);
        const __m128i next2 = _mm_add_epi32 (whole[2], one);
        alignas (16) int i0[4], i1[4], j0[4], j1[4];
        _mm_store_si128 ((__m128i*) i0, first4);
        _mm_store_si128 ((__m128i*) i1, _mm_andnot_si128 (_mm_cmpeq_epi32 (next4, lengthI), next4));
        _mm_store_si128 ((__m128i*) j0, whole[2]);
        _mm_store_si128 ((__m128i*) j1, _mm_andnot_si128 (_mm_cmpeq_epi32 (next2, lengthI), next2));
        const __m128 a = fxdelay::lerp4 (_mm_setr_ps (L[i0[0]], R[i0[1]], R[j0[0]], L[j0[0]]),
                                         _mm_setr_ps (L[i1[0]], R[i1[1]], R[j1[0]], L[j1[0]]),
                                         _mm_shuffle_ps (frac[0], frac[2], _MM_SHUFFLE (0, 0, 1, 0)));
        const __m128 b = fxdelay::lerp4 (_mm_setr_ps (L[i0[2]], R[i0[3]], R[j0[1]], L[j0[1]]),
                                         _mm_setr_ps (L[i1[2]], R[i1[3]], R[j1[1]], L[j1[1]]),
                                         _mm_shuffle_ps (frac[1], frac[2], _MM_SHUFFLE (1, 1, 1, 0)));
        __m128 y;
        const __m128 halo = shimmerLanes (a, b, _mm_load_ps (taps.windows), _mm_load_ps (taps.rests),
                                          _mm_unpacklo_ps (_mm_load_ss (xL + k), _mm_load_ss (xR + k)), amount[k], bank, y);
        float* w = wet + k * stride;
        _mm_store_ss (w, halo);
        w[1] = lane1 (halo);
        _mm_store_ss (xL + k, y);
        xR[k] = lane1 (y);
        if (++writePos >= len)
            writePos = 0;
    }
    for (int c = 0; c < 2; ++c)
    {
        _mm_store_ps (bankS1.data() + c * numNotes, bank.s1[c]);
        _mm_store_ps (bankS2.data() + c * numNotes, bank.s2[c]);
    }
    return end - from;
#else
    (void) pair; (void) from; (void) n; (void) xL; (void) xR; (void) amount; (void) wet; (void) stride;
    return 0;
#endif
}
} // namespace velun
