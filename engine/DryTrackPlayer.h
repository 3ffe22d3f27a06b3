#pragma once
// The dry-track player of a track: the file played as it is (pitched, looped over the
// region in one of five modes) with its own read position, jump crossfade, Pendulum
// direction, dry ADSR envelope and gate. Its block constants come in the renderer's block
// state; it never reads a parameter itself. Audio thread only.

#include "engine/StemBlockState.h"

namespace velun
{

class DryTrackPlayer
{
public:
    /** Stages of the dry-track envelope (there is no stored sustain stage). */
    static constexpr int dryEnvIdle = 0;
    static constexpr int dryEnvAttack = 1;
    static constexpr int dryEnvDecay = 2;
    static constexpr int dryEnvRelease = 4;

    /** Moves the read position to a normalised position, crossfading from where it was. */
    void jumpRT (double normalisedPosition, const StemBlockState& b) noexcept;

    /** Starts the envelope's attack; a slow attack starts from silence. */
    void restartEnvelopeRT (double attackSeconds) noexcept;

    /** One sample of the gate toward `gateTarget` (1 while audible). */
    void stepGateRT (float gateTarget, const StemBlockState& b) noexcept
    {
        dryGate += (gateTarget - dryGate) * (1.0f - b.dryGateCoeff);
    }

    /** One sample of the envelope. */
    void stepEnvelopeRT (const StemBlockState& b) noexcept;

    /** The sample at the read position at `dryLevel`, with crossfade and edge fade. */
    void readSampleRT (const StemBlockState& b, float inputGain, float volume, float dryLevel,
                       float& left, float& right) noexcept;

    /** Moves the read position on by one sample, looping in the region. Returns true when
        the shown playhead follows the dry track, and sets `playhead` then. */
    bool advanceRT (const StemBlockState& b, double& playhead) noexcept;

    // State, in file samples where a position
    double dryReadPos = 2.0;
    double dryPrevReadPos = 2.0;      // position faded out during a jump crossfade
    float dryCrossfade = 1.0f;        // 1 = no crossfade running
    float dryDirection = 1.0f;        // Pendulum direction of the dry read position
    int dryEnvStage = dryEnvIdle;
    float dryEnvLevel = 0.0f;
    double dryEnvElapsed = 0.0;       // samples since the dry envelope (re)started
    float dryGate = 0.0f;

private:
    void readRT (const StemBlockState& b, double position, float& left, float& right) const noexcept
    {
        if (b.plainReads)
            readStereoCubicPlain (*b.source, position, left, right);
        else
            b.reader.read (position, left, right);
    }
};

} // namespace velun
