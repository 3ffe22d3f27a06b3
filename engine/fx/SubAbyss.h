#pragma once
// "Sub Abyss": an octave-down voice read from the delay pair it shares with Halo Shimmer,
// saturated and low-passed at 210 Hz. Serial.
#include "engine/fx/FxDelayLine.h"
#include "engine/fx/FxFastTrig.h"
#include "engine/fx/FxRun.h"

namespace velun
{
class SubAbyss
{
public:
    void prepare (double sampleRate);
    void reset() noexcept;

    /** One sample in place on x, reading the shared pair (x of this sample already written). */
    void processSample (const StereoDelayPair& pair, float& xL, float& xR, float amount) noexcept;
    void beginBlock (const FxBlockContext&, float, float) noexcept {} // no per-block values

    /** Before a stretch on which processSample runs on every sample (the pair's length fixed):
        the window's cosine then comes from a rotor instead of a polynomial per sample.
        stopRotor after the stretch. */
    void startRotor (const StereoDelayPair& pair) noexcept;
    void stopRotor() noexcept { rotating = false; }

    /** After startRotor, instead of n (1..FxRun::maxLength) times write, processSample, advance:
        the pair takes the n inputs inL/inR in one go, then Sub Abyss mixes into x in place
        (amount per sample; x may be the inputs), bit for bit. Returns false, having written and
        moved nothing, where that cannot hold: the rotor not running, the pair not full, a tap
        needing more than one wrap, or a tap reaching a slot that a later sample of the stretch
        replaces (the phase near 1 puts the delay near the line length). The caller then takes
        the samples one by one. */
    bool processStretch (StereoDelayPair& pair, const float* inL, const float* inR, float* xL, float* xR,
                         const float* amount, int n) noexcept;

    float deepLeft() const noexcept { return deep[0]; }
    float deepRight() const noexcept { return deep[1]; }

private:
    double phase = 0.0;
    int stepLength = -1;   // the pair length step was divided for
    double step = 0.0;
    bool rotating = false;
    FxSineRotor rotor;

    void updateStep (const StereoDelayPair& pair) noexcept;
    float deep[2] {};
    float coeff = 0.0f; // one-pole at 210 Hz
};
} // namespace velun
