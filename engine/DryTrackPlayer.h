#pragma once
// The dry-track player of a track: the file played as it is (pitched, looped over the
// region in one of five modes) with its own read position, jump crossfade, Pendulum
// direction, dry ADSR envelope and gate. Its block constants come in the renderer's block
// state; it never reads a parameter itself. Audio thread only.

#include "engine/RackModule.h"
#include "engine/StemBlockState.h"
#include "engine/fx/FxFastTrig.h"
#include "engine/Float4.h"

#include <algorithm>
#include <cmath>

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
        {
            readStereoCubicPlain (*b.source, position, left, right);
            return;
        }
        // Both channels in one value: the single read's operations lane by lane.
        const Float4 pair = b.reader.readPair (position);
        left = pair.first();
        right = pair.lane<1>();
    }
};

// The per-sample steps are here, inline, as the renderer's sample loop calls them at every
// sample of every track.

inline void DryTrackPlayer::restartEnvelopeRT (double attackSeconds) noexcept
{
    dryEnvElapsed = 0.0;
    if (attackSeconds > 0.015)
        dryEnvLevel = 0.0f;
    dryEnvStage = dryEnvAttack;
}

inline void DryTrackPlayer::stepEnvelopeRT (const StemBlockState& b) noexcept
{
    if (b.audible)
    {
        // While audible the envelope is a function of the elapsed time alone.
        const double t = dryEnvElapsed / b.hostSampleRate;
        double env;
        if (t < b.dryAttack)
        {
            env = std::pow (stemrender::clampUnit (t / std::max (b.dryAttack, 0.001)), 2.2);
        }
        else if (t - b.dryAttack < b.dryDecay)
        {
            const double x = stemrender::clampUnit ((t - b.dryAttack) / std::max (b.dryDecay, 0.005));
            env = (1.0 - x) * (1.0 - x) * (1.0 - x) * (1.0 - b.drySustain) + b.drySustain;
        }
        else
        {
            env = b.drySustain;
        }

        if (b.dryLoopRelease > 0.018)
        {
            // Fade out ahead of the end of travel so that each loop restarts from silence.
            const bool travellingDown = b.loopMode == (int) LoopMode::Reverse
                                     || (b.loopMode == (int) LoopMode::Pendulum && dryDirection < 0.0f);
            const double distance = travellingDown ? dryReadPos - b.startSample : b.endSample - dryReadPos;
            const double d = std::max (distance, 0.0) / b.fileSampleRate;
            if (d < b.dryLoopRelease)
            {
                const double u = stemrender::clampUnit (d / b.dryLoopRelease);
                env *= u * u * (3.0 - 2.0 * u);
            }
        }

        dryEnvLevel += ((float) env - dryEnvLevel) * (1.0f - b.dryLevelCoeff);
        dryEnvElapsed += 1.0;
    }
    else if (dryEnvStage == dryEnvRelease)
    {
        dryEnvLevel += (0.0f - dryEnvLevel) * (1.0f - b.dryReleaseCoeff);
        if (dryEnvLevel < 0.0002f)
        {
            dryEnvStage = dryEnvIdle;
            dryEnvLevel = 0.0f;
        }
    }
    else
    {
        dryEnvLevel = 0.0f;
    }
}

inline void DryTrackPlayer::readSampleRT (const StemBlockState& b, float inputGain, float volume, float dryLevel,
                                   float& left, float& right) noexcept
{
    const double step = b.loopMode == (int) LoopMode::Pendulum ? dryDirection * b.dryIncrement : b.dryIncrement;

    readRT (b, dryReadPos, left, right);

    if (dryCrossfade < 1.0f)
    {
        // Equal-power crossfade from the position we jumped away from.
        float oldL, oldR;
        const double oldPosition = stemrender::clampPosition (dryPrevReadPos, b.startSample, b.endSample);
        readRT (b, oldPosition, oldL, oldR);
        // sin and cos of crossfade * pi / 2 (a quarter turn).
        const float gNew = (float) sin2Pi (dryCrossfade * 0.25), gOld = (float) cos2Pi (dryCrossfade * 0.25);
        left = gNew * left + gOld * oldL;
        right = gNew * right + gOld * oldR;
        dryPrevReadPos = stemrender::clampPosition (dryPrevReadPos + step, b.startSample, b.endSample);
        dryCrossfade = std::min (dryCrossfade + b.crossfadeStep, 1.0f);
    }

    float edge = 1.0f;
    if (b.edgeFade > 2.0)
    {
        const double fromStart = dryReadPos - b.startSample;
        const double toEnd = b.endSample - dryReadPos;
        if (fromStart < b.edgeFade)
            edge = (float) stemrender::clampUnit (fromStart / b.edgeFade);
        else if (toEnd < b.edgeFade)
            edge = (float) stemrender::clampUnit (toEnd / b.edgeFade);
    }

    const float gain = inputGain * volume * b.dryMakeup * dryLevel * edge;
    left *= gain;
    right *= gain;
}

inline bool DryTrackPlayer::advanceRT (const StemBlockState& b, double& playhead) noexcept
{
    const bool isPendulum = b.loopMode == (int) LoopMode::Pendulum;
    dryReadPos += isPendulum ? dryDirection * b.dryIncrement : b.dryIncrement;

    bool wrapped = false;
    if (b.loopMode == (int) LoopMode::Reverse)
    {
        if (dryReadPos <= b.startSample)
        {
            dryReadPos = b.endSample - std::fmod (b.startSample - dryReadPos, b.regionLength);
            wrapped = true;
        }
    }
    else if (isPendulum)
    {
        if (dryReadPos >= b.endSample)        { dryReadPos = b.endSample; dryDirection = -1.0f; wrapped = true; }
        else if (dryReadPos <= b.startSample) { dryReadPos = b.startSample; dryDirection = 1.0f; wrapped = true; }
    }
    else if (dryReadPos >= b.endSample) // Forward, Freeze and Random
    {
        dryReadPos = b.startSample + std::fmod (dryReadPos - b.startSample, b.regionLength);
        wrapped = true;
    }

    if (! std::isfinite (dryReadPos))
        dryReadPos = b.startSample;

    if (wrapped)
    {
        // The dry envelope restarts at every loop and every Pendulum turn.
        if (b.audible)
            restartEnvelopeRT (b.dryAttack);
        else
            dryEnvElapsed = 0.0;
    }

    // The shown playhead follows the dry track whenever the dry track dominates.
    if (b.audible && b.dryDrives)
    {
        playhead = stemrender::clampPosition (dryReadPos / b.positionScale, b.regionStartNorm, b.regionEndNorm);
        return true;
    }
    return false;
}

} // namespace velun
