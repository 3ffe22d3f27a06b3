#include "engine/fx/HaloShimmer.h"
#include "engine/fx/FxPhase.h"

#include "engine/DspHelpers.h"
#include "engine/fx/FxFastTrig.h"

#include <algorithm>
#include <cmath>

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



inline float window (double p) noexcept { return (float) (0.5 - 0.5 * cos2Pi (p)); }
} // namespace

void HaloShimmer::reset() noexcept
{
    phaseL = 0.0;
    phaseR = 0.27;
    phase3 = 0.13;
    chordHz.fill (0.0f);
    for (auto& r : resonators)
        r.clear();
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
}

void HaloShimmer::processSample (const StereoDelayPair& pair, float& xL, float& xR, float amount,
                                 float& haloL, float& haloR) noexcept
{
    const double W = (double) (pair.length() - 12);
    if (pair.length() != stepLength) // divide once per line size, not per sample
    {
        stepLength = pair.length();
        stepL = 1.0 / W;
        stepR = 1.0017 / W;
        step3 = 1.9977 / W;
    }
    advancePhase (phaseL, stepL);
    advancePhase (phaseR, stepR);
    advancePhase (phase3, step3);

    // A tap whose delay shrinks as its phase grows reads faster than real time: one octave up.
    auto tap = [W] (double p) { return (1.0 - p) * W + 4.0; };

    const float wR = window (phaseR);
    const float octR = wR * pair.readRight (tap (phaseR)) + (1.0f - wR) * pair.readRight (tap (shiftedPhase (phaseL)));
    const float wL = window (phaseL);
    const float octL = wL * pair.readLeft (tap (phaseL)) + (1.0f - wL) * pair.readLeft (tap (shiftedPhase (phaseR)));

    const float w3 = window (phase3);
    const double tap3A = tap (phase3), tap3B = tap (shiftedPhase (phase3));
    float aL, aR, bL, bR;
    pair.readBoth (tap3A, aL, aR);
    pair.readBoth (tap3B, bL, bR);
    const float thirdL = w3 * aL + (1.0f - w3) * bL;
    const float thirdR = w3 * aR + (1.0f - w3) * bR;

    const float uL = softClip (2.4f * (0.65f * xL + 0.95f * octL + 0.25f * thirdR));
    const float uR = softClip (2.4f * (0.65f * xR + 0.95f * octR + 0.25f * thirdL));

    float sumL = 0.0f, sumR = 0.0f, band, low;
    for (int n = 0; n < numNotes; ++n)
    {
        resonators[(size_t) n].step (uL, coefficients[(size_t) n], band, low);
        sumL += weightsL[n] * band;
        resonators[(size_t) (numNotes + n)].step (uR, coefficients[(size_t) (numNotes + n)], band, low);
        sumR += weightsR[n] * band;
    }
    haloL = 1.15f * bandGain * sumL + 0.28f * octL;
    haloR = 1.15f * bandGain * sumR + 0.28f * octR;

    xL = xL * (1.0f - 0.65f * amount) + 0.58f * amount * haloL;
    xR = xR * (1.0f - 0.65f * amount) + 0.58f * amount * haloR;
}
} // namespace velun
