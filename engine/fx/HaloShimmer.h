#pragma once
// "Halo Shimmer": two octave-up shifted voices and a third voice (x 2.9977) drive a bank of
// resonators tuned to the root, third, fifth and octave of the track's key. Serial. It shares
// its delay pair with Sub Abyss; the rack writes the pair and advances it.
#include "engine/fx/FxBlockContext.h"
#include "engine/fx/FxDelayLine.h"
#include "engine/fx/FxFastTrig.h"
#include "engine/fx/FxStateVariableFilter.h"
#include "engine/fx/FxRun.h"

#include <array>

namespace velun
{
class HaloShimmer
{
public:
    static constexpr int numNotes = 4;

    void reset() noexcept;

    /** Per block: glides the chord towards the key's chord by an amount that grows with the
        block's length (ctx.numSamples) and retunes the resonators when active (target or
        smoothed amount above 0.001), otherwise zeroes their coefficients. */
    void beginBlock (const FxBlockContext& ctx, bool active) noexcept;

    /** One sample in place on x, reading the shared pair after the rack wrote x into it.
        Hands out the bank output (the reverb send's halo signal). */
    void processSample (const StereoDelayPair& pair, float& xL, float& xR, float amount,
                        float& haloL, float& haloR) noexcept;
    /** Before a stretch on which processSample runs on every sample (the pair's length fixed):
        the windows' cosines then come from rotors (FxFastTrig) instead of three polynomials per
        sample. stopRotors after the stretch. */
    void startRotors (const StereoDelayPair& pair) noexcept;
    void stopRotors() noexcept { rotating = false; }

    /** A stretch of n samples (1..FxRun::maxLength) on which the effect runs on every sample, the
        pair's length fixed: planStretch moves the phases over the whole stretch at once and keeps
        each sample's six tap delays and three windows; then, for k = 0..n-1 in turn, each after
        the rack wrote sample k into the pair, processPlanned does sample k's reads, resonators and
        mix. Bit for bit startRotors, processSample on every sample, stopRotors. */
    void planStretch (const StereoDelayPair& pair, int n) noexcept;
    void processPlanned (const StereoDelayPair& pair, int k, float& xL, float& xR, float amount,
                         float& haloL, float& haloR) noexcept;
    /** After planStretch, instead of processPlanned: samples from..n-1 of the stretch in place on
        x (amount and the wet pairs, one every stride floats, per sample of the stretch), reading
        the pair before the rack writes them into it. That reads what processPlanned would while
        every tap lies behind sample `from`: the pair full and each sample's delays at least its
        distance from `from` plus 2. Returns how many samples from `from` on it took (at least 1
        on a full pair, 0 otherwise); the rack writes those into the pair before the next call. */
    int processPlannedAhead (const StereoDelayPair& pair, int from, int n, float* xL, float* xR,
                             const float* amount, float* wet, int stride) noexcept;
    /** The rack's per-block face: active while the target or the smoothed amount is above 0.001. */
    void beginBlock (const FxBlockContext& ctx, float targetAmount, float smoothedAmount) noexcept
    {
        beginBlock (ctx, targetAmount > FxRun::idleAmount || smoothedAmount > FxRun::idleAmount);
    }

    /** The smoothed chord frequencies in Hz (0 until the first active block). */
    std::array<float, numNotes> chordHz {};

    /** The chord a key gives before smoothing: root, third, fifth, octave in Hz. */
    static std::array<float, numNotes> targetChord (int key, bool minor, float tuningHz) noexcept;

    /** Resonators: left 0..3, right 4..7, in chord order. */
    std::array<FxSvfCoefficients, 2 * numNotes> coefficients {};

private:
    // The bank lane by lane (left 0..3, right 4..7), so that each channel's four resonators step
    // in one register: the coefficients of `coefficients` and the two integrator states.
    alignas (16) std::array<float, 2 * numNotes> bankA1 {}, bankA2 {}, bankA3 {};
    alignas (16) std::array<float, 2 * numNotes> bankS1 {}, bankS2 {};

    double phaseL = 0.0, phaseR = 0.27, phase3 = 0.13;
    int stepLength = -1;                    // the pair length the steps below were divided for
    double stepL = 0.0, stepR = 0.0, step3 = 0.0;
    bool rotating = false;
    FxSineRotor rotorL, rotorR, rotor3;

    // One sample's reads and windows. The delays in doubles, in pairs for the reads: left line at
    // phase L and right line at phase R; left at R's shifted phase and right at L's; both lines at
    // the third's phase, then at its shifted phase. The windows of the taps at the unshifted
    // phases (L, R, third, third) and their complements, as floats.
    struct SampleTaps
    {
        alignas (16) double delays[6];
        alignas (16) float windows[4];
        alignas (16) float rests[4];
    };
    std::array<SampleTaps, FxRun::maxLength> plan {};

    void updateSteps (const StereoDelayPair& pair) noexcept;
    void tapsAt (SampleTaps& taps, double W, double cosL, double cosR, double cos3) const noexcept;
    void shimmer (const StereoDelayPair& pair, const SampleTaps& taps, float& xL, float& xR, float amount,
                  float& haloL, float& haloR) noexcept;
};
} // namespace velun
