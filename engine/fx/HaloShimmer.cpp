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

/** readTaps from a pair whose every slot is written, the folds two at a time and the
    interpolations four at a time, bit for bit; false when a position needs the general fold. */
bool readTapsFull (const StereoDelayPair& pair, const double* delays, Float4& a, Float4& b) noexcept
{
    using F = Float4;
    const int len = pair.length();
    const Double2 writePos = Double2::broadcast ((double) pair.getWritePos());
    fxdelay::FoldedPair f[3];
    for (int j = 0; j < 3; ++j)
        if (! fxdelay::foldPair (writePos - Double2::loadAligned (delays + 2 * j), len, f[j]))
            return false;
    const float* L = pair.leftData();
    const float* R = pair.rightData();
    a = fxdelay::lerp4 (F::lanes (L[f[0].i0[0]], R[f[0].i0[1]], R[f[2].i0[0]], L[f[2].i0[0]]),
                        F::lanes (L[f[0].i1[0]], R[f[0].i1[1]], R[f[2].i1[0]], L[f[2].i1[0]]),
                        F::shuffle<0, 1, 0, 0> (f[0].frac, f[2].frac));
    b = fxdelay::lerp4 (F::lanes (L[f[1].i0[0]], R[f[1].i0[1]], R[f[2].i0[1]], L[f[2].i0[1]]),
                        F::lanes (L[f[1].i1[0]], R[f[1].i1[1]], R[f[2].i1[1]], L[f[2].i1[1]]),
                        F::shuffle<0, 1, 1, 1> (f[1].frac, f[2].frac));
    return true;
}

/** The resonator bank in registers: per channel (left, right) its four lanes. */
struct BankLanes
{
    Float4 s1[2], s2[2], a1[2], a2[2], a3[2];

    /** From the bank's arrays: the left channel's four notes first, then the right's. */
    static BankLanes load (const float* s1, const float* s2, const float* a1, const float* a2, const float* a3) noexcept
    {
        BankLanes bank;
        for (int c = 0; c < 2; ++c)
        {
            const int o = c * HaloShimmer::numNotes;
            bank.s1[c] = Float4::loadAligned (s1 + o);
            bank.s2[c] = Float4::loadAligned (s2 + o);
            bank.a1[c] = Float4::loadAligned (a1 + o);
            bank.a2[c] = Float4::loadAligned (a2 + o);
            bank.a3[c] = Float4::loadAligned (a3 + o);
        }
        return bank;
    }

    /** The states back into the bank's arrays. */
    void storeStates (float* s1Out, float* s2Out) const noexcept
    {
        for (int c = 0; c < 2; ++c)
        {
            s1[c].storeAligned (s1Out + c * HaloShimmer::numNotes);
            s2[c].storeAligned (s2Out + c * HaloShimmer::numNotes);
        }
    }
};

/** One sample from its taps a, b (see readTaps), windows and complements, on x = (xL, xR, ., .):
    the voices, the drive, the bank's step (FxSvfState::step on every lane) and the mix. Returns
    the bank output (halo L, halo R, ., .); y gets the mixed x in the same lanes. */
inline Float4 shimmerLanes (Float4 a, Float4 b, Float4 windows, Float4 rests, Float4 x, float amount,
                            BankLanes& bank, Float4& y) noexcept
{
    using F = Float4;
    // Each voice crossfades its two taps: octave L, octave R, third R, third L.
    const F voices = windows * a + rests * b;
    // Lanes L, R from here on; each channel takes the other channel's third.
    const F drive = F::broadcast (0.65f) * x + F::broadcast (0.95f) * voices + F::broadcast (0.25f) * F::highHalves (voices, voices);
    const F u = softClip4 (F::broadcast (2.4f) * drive);

    const F two = F::broadcast (2.0f);
    const F in[2] = { F::shuffle<0, 0, 0, 0> (u, u), F::shuffle<1, 1, 1, 1> (u, u) };
    const float* weights[2] = { weightsL, weightsR };
    F weighted[2];
    for (int c = 0; c < 2; ++c)
    {
        const F s1 = bank.s1[c], s2 = bank.s2[c], a2 = bank.a2[c];
        const F t = in[c] - s2;
        const F band = bank.a1[c] * s1 + a2 * t;
        const F low = s2 + a2 * s1 + bank.a3[c] * t;
        bank.s1[c] = two * band - s1;
        bank.s2[c] = two * low - s2;
        weighted[c] = F::load (weights[c]) * band;
    }
    // The weighted bands summed in chord order from 0, both channels at once.
    const F first = F::interleaveLow (weighted[0], weighted[1]);   // L0 R0 L1 R1
    const F second = F::interleaveHigh (weighted[0], weighted[1]); // L2 R2 L3 R3
    F sum = F::zero() + first;
    sum = sum + F::highHalves (first, first);
    sum = sum + second;
    sum = sum + F::highHalves (second, second);

    const F halo = F::broadcast (1.15f * bandGain) * sum + F::broadcast (0.28f) * voices;
    const F a1 = F::broadcast (amount);
    y = x * (F::broadcast (1.0f) - F::broadcast (0.65f) * a1) + F::broadcast (0.58f) * a1 * halo;
    return halo;
}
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
    Float4 a, b;
    if (! (pair.isFull() && readTapsFull (pair, taps.delays, a, b)))
    {
        alignas (16) float readA[4], readB[4];
        readTaps (pair, taps.delays, readA, readB);
        a = Float4::loadAligned (readA);
        b = Float4::loadAligned (readB);
    }
    BankLanes bank = BankLanes::load (bankS1.data(), bankS2.data(), bankA1.data(), bankA2.data(), bankA3.data());
    Float4 y;
    const Float4 halo = shimmerLanes (a, b, Float4::loadAligned (taps.windows), Float4::loadAligned (taps.rests),
                                      Float4::interleaveLow (Float4::single (xL), Float4::single (xR)), amount, bank, y);
    bank.storeStates (bankS1.data(), bankS2.data());
    haloL = halo.lane<0>();
    haloR = halo.lane<1>();
    xL = y.lane<0>();
    xR = y.lane<1>();
}

int HaloShimmer::processPlannedAhead (const StereoDelayPair& pair, int from, int n, float* xL, float* xR,
                                      const float* amount, float* wet, int stride) noexcept
{
    using F = Float4;
    using D = Double2;
    if (! pair.isFull())
        return 0;
    const int len = pair.length();
    // Sample k reads at (write position + k - from) - delay. A delay of at least k - from + 2
    // keeps both interpolated slots behind the first unwritten sample; one of at most len - 8
    // (every tap's longest) keeps them clear of the old slots the later writes replace. The
    // first sample always qualifies (every delay is at least 4).
    const D longest = D::broadcast ((double) (len - 8));
    int end = from;
    while (end < n)
    {
        const D shortest = D::broadcast ((double) (end - from) + 2.0);
        D outside = D::zero();
        for (int j = 0; j < 3; ++j)
        {
            const D d = D::loadAligned (plan[(size_t) end].delays + 2 * j);
            outside = bitOr (outside, bitOr (lessOrUnordered (d, shortest), greaterOrUnordered (d, longest)));
        }
        if (signBits (outside) != 0)
            break;
        ++end;
    }
    if (end == from)
        return 0;

    BankLanes bank = BankLanes::load (bankS1.data(), bankS2.data(), bankA1.data(), bankA2.data(), bankA3.data());
    const float* L = pair.leftData();
    const float* R = pair.rightData();
    const D lengthD = D::broadcast ((double) len);
    const Int4 lengthI = Int4::broadcast (len);
    const Int4 one = Int4::broadcast (1);
    int writePos = pair.getWritePos();
    for (int k = from; k < end; ++k)
    {
        const SampleTaps& taps = plan[(size_t) k];
        // readAt's fold: a position below 0 wraps once; one that the wrap rounds up onto the
        // length itself (a tiny negative) is where readAt's fallback lands, slot 0.
        const D at = D::broadcast ((double) writePos);
        Int4 whole[3];
        F frac[3];
        for (int j = 0; j < 3; ++j)
        {
            D pos = at - D::loadAligned (taps.delays + 2 * j);
            pos = pos + bitAnd (lessThan (pos, D::zero()), lengthD);
            pos = bitAnd (pos, lessThan (pos, lengthD));
            whole[j] = pos.truncateToInts();
            frac[j] = (pos - D::fromLowInts (whole[j])).narrow();
        }
        // Slots i0 of the six reads, then i1 (the next, wrapping to 0 at the length).
        const Int4 first4 = Int4::lowHalves (whole[0], whole[1]);
        const Int4 next4 = first4 + one;
        const Int4 next2 = whole[2] + one;
        alignas (16) int i0[4], i1[4], j0[4], j1[4];
        first4.store (i0);
        bitAndNot (equalLanes (next4, lengthI), next4).store (i1);
        whole[2].store (j0);
        bitAndNot (equalLanes (next2, lengthI), next2).store (j1);
        const F a = fxdelay::lerp4 (F::lanes (L[i0[0]], R[i0[1]], R[j0[0]], L[j0[0]]),
                                    F::lanes (L[i1[0]], R[i1[1]], R[j1[0]], L[j1[0]]),
                                    F::shuffle<0, 1, 0, 0> (frac[0], frac[2]));
        const F b = fxdelay::lerp4 (F::lanes (L[i0[2]], R[i0[3]], R[j0[1]], L[j0[1]]),
                                    F::lanes (L[i1[2]], R[i1[3]], R[j1[1]], L[j1[1]]),
                                    F::shuffle<0, 1, 1, 1> (frac[1], frac[2]));
        F y;
        const F halo = shimmerLanes (a, b, F::loadAligned (taps.windows), F::loadAligned (taps.rests),
                                     F::interleaveLow (F::loadFirst (xL + k), F::loadFirst (xR + k)), amount[k], bank, y);
        halo.storePair (wet + k * stride);
        y.storeFirst (xL + k);
        xR[k] = y.lane<1>();
        if (++writePos >= len)
            writePos = 0;
    }
    bank.storeStates (bankS1.data(), bankS2.data());
    return end - from;
}
} // namespace velun
