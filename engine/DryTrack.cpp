// The dry-track player of a track: cubic reads, jumps with an equal-power crossfade, the
// five loop modes, edge fades and the dry ADSR envelope. Audio thread only.

#include "engine/StemSlot.h"
#include "engine/fx/FxFastTrig.h"
#include "engine/StemRenderMath.h"

#include <algorithm>
#include <cmath>

namespace velun
{

using namespace stemrender;

// Renders a track's dry signal one sample at a time from constants computed once per block.
// prepareDryBlockRT turns parameters into the shared `block` state and must run before the
// envelope, read and advance steps that use it. The envelope and the read both look at dryReadPos,
// which advanceDryTrackRT then moves and wraps, restarting the envelope at each wrap. A jump only
// records the old position; the following reads carry out the fade. Audio must be loaded, as the
// cubic reads dereference it unchecked.
float StemSlot::readCubicRT (int channel, double position) const noexcept
{
    const int n = audio->getNumSamples();
    // Keeps one sample before j and two after it: with n = 100, p ends at 97 and j + 2 is 99, the
    // last sample.
    const double p = clampPosition (position, 1.0, (double) n - 3.0);
    const int j = (int) p;
    const float t = (float) (p - (double) j);
    return CubicStereoReader::interpolate (audio->getReadPointer (channel) + j, t);
}

void StemSlot::readStereoCubicRT (double position, float& left, float& right) const noexcept
{
    left = readCubicRT (0, position);
    right = audio->getNumChannels() > 1 ? readCubicRT (1, position) : left;
}

void StemSlot::jumpDryTrackRT (double normalisedPosition) noexcept
{
    // Must be saved before dryReadPos is overwritten. A jump during a running fade replaces the
    // older position, so at most two positions are mixed.
    dryPrevReadPos = dryReadPos;
    dryReadPos = clampPosition (normalisedPosition * block.positionScale, block.startSample, block.endSample);
    dryCrossfade = 0.0f;
}

void StemSlot::prepareDryBlockRT (bool playing, bool rawBypass, float tuningHz, double attack0, float dryWetTarget) noexcept
{
    auto& b = block;
    const auto& eff = b.eff;
    const double sr = hostSampleRate;

    // Effective loop mode: Freeze needs the grain engine, without it the dry track runs Forward.
    b.loopMode = std::clamp (loopMode.load (std::memory_order_relaxed), 0, numLoopModes - 1);
    if (b.loopMode == (int) LoopMode::Freeze && ! b.grainOn)
        b.loopMode = (int) LoopMode::Forward;

    // Envelope times in seconds.
    b.dryDecay = std::pow (clampUnit (eff[32]), 2.1) * 7.975 + 0.025;
    b.drySustain = std::pow (clampUnit (eff[33]), 1.8);
    // The power curve gives short times more of the control's travel: 0.5 gives about 1.87 s out
    // of a range of 0.01 to 8 s.
    const double release = std::pow (clampUnit (eff[34]), 2.1) * 7.99 + 0.01;
    const double releaseUsed = playing ? release : std::max (release, 1.45); // a stop always rings out
    // exp (-4.6) is about 0.01, so the level falls to 1% after releaseUsed seconds.
    b.dryReleaseCoeff = (float) std::exp (-4.6 / std::max (releaseUsed * sr, 16.0));
    b.dryLoopRelease = release > 0.018 ? release : 0.0;
    b.dryAttack = attack0;
    {
        const double regionSeconds = b.regionLength / std::max (fileSampleRate, 1.0);
        const double total = attack0 + b.dryLoopRelease;
        // Example: attack 0.3 s and release 0.5 s in a 0.5 s region give k = 0.48 / 0.8 = 0.6, so
        // 0.18 s and 0.3 s. The first test also keeps the division away from zero.
        if (total > 0.001 && 0.96 * regionSeconds < total)
        {
            // A loop shorter than attack plus release: shorten both together.
            const double k = 0.96 * regionSeconds / total;
            b.dryAttack = k * attack0;
            b.dryLoopRelease = k * b.dryLoopRelease;
        }
    }
    b.dryLevelCoeff = (float) std::exp (-1.0 / std::max (0.004 * sr, 4.0));

    // Gate time constants: quick to open, slower to close while playing, slowest after a stop.
    const double gateSeconds = b.audible ? 0.025 : (playing ? 0.08 : 0.38);
    b.dryGateCoeff = (float) std::exp (-1.0 / std::max (gateSeconds * sr, 1.0));

    // Pitch: octave, key shift toward the target key (-5..+6 semitones) and detune.
    b.pitchSemitones = 0.0;
    if (b.pitchOn)
    {
        int keyShift = 0;
        const int root = rootKey.load (std::memory_order_relaxed);
        const int target = targetKey.load (std::memory_order_relaxed);
        // A key outside 0..11 counts as unset and leaves the shift at 0.
        if (root >= 0 && root <= 11 && target >= 0 && target <= 11)
        {
            keyShift = target - root;
            // Takes the shorter way round the octave: root 9 to target 2 is -7, then +5; root 0 to
            // target 7 is 7, then -5.
            if (keyShift < 0)  keyShift += 12;
            if (keyShift >= 7) keyShift -= 12;
        }
        const int oct = std::clamp (octave.load (std::memory_order_relaxed), -2, 2);
        // Detune spans -50..+50 cents for eff[1] in 0..1: 0.75 gives +0.25 semitones.
        b.pitchSemitones = 12.0 * oct + keyShift + ((double) eff[1] * 100.0 - 50.0) * 0.01;
    }
    const double tuningRatio = rawBypass ? 1.0 : (double) tuningHz / 440.0;
    // File samples per host sample: a 44.1 kHz file on a 48 kHz host moves 0.91875 at no pitch
    // shift and A = 440 Hz.
    b.dryIncrement = std::pow (2.0, b.pitchSemitones / 12.0) * fileSampleRate / sr * tuningRatio;
    // Only Reverse carries its direction in the sign; Pendulum keeps the increment positive and
    // multiplies it by dryDirection.
    if (b.loopMode == (int) LoopMode::Reverse)
        b.dryIncrement = -b.dryIncrement;

    b.dryMakeup = b.grainOn ? 1.15f : 1.0f;
    b.crossfadeStep = (float) (1.0 / std::max (0.014 * sr, 32.0));
    // In file samples. The quarter-region cap keeps the fades at the two ends from overlapping.
    b.edgeFade = std::min (0.018 * fileSampleRate, 0.25 * b.regionLength);
    b.dryDrives = ! b.grainOn || rawBypass || dryWetTarget < 0.2f;
    b.dryIntoWet = ! b.grainOn && ! rawBypass;
}

void StemSlot::restartDryEnvelopeRT (double attackSeconds) noexcept
{
    dryEnvElapsed = 0.0;
    // A faster attack continues from the current level, and the 4 ms smoothing in
    // stepDryEnvelopeRT covers the step.
    if (attackSeconds > 0.015)
        dryEnvLevel = 0.0f;
    dryEnvStage = dryEnvAttack;
}

// The stage matters only once the track is no longer audible: dryEnvRelease decays from the
// current level, while any other stage silences it at once.
void StemSlot::stepDryEnvelopeRT() noexcept
{
    const auto& b = block;

    if (b.audible)
    {
        // While audible the envelope is a function of the elapsed time alone.
        const double t = dryEnvElapsed / hostSampleRate;
        double env;
        if (t < b.dryAttack)
        {
            env = std::pow (clampUnit (t / std::max (b.dryAttack, 0.001)), 2.2);
        }
        else if (t - b.dryAttack < b.dryDecay)
        {
            const double x = clampUnit ((t - b.dryAttack) / std::max (b.dryDecay, 0.005));
            // Cubic fall from 1 to sustain: with sustain 0.2, x = 0.5 gives 0.125 * 0.8 + 0.2 =
            // 0.3.
            env = (1.0 - x) * (1.0 - x) * (1.0 - x) * (1.0 - b.drySustain) + b.drySustain;
        }
        else
        {
            env = b.drySustain;
        }

        // Shortening for a small region can also bring the release under this threshold, which
        // turns the fade off.
        if (b.dryLoopRelease > 0.018)
        {
            // Fade out ahead of the end of travel so that each loop restarts from silence.
            const bool travellingDown = b.loopMode == (int) LoopMode::Reverse
                                     || (b.loopMode == (int) LoopMode::Pendulum && dryDirection < 0.0f);
            const double distance = travellingDown ? dryReadPos - b.startSample : b.endSample - dryReadPos;
            // Seconds of file time, not of playback: an octave up, the fade passes in half the
            // time.
            const double d = std::max (distance, 0.0) / fileSampleRate;
            if (d < b.dryLoopRelease)
            {
                const double u = clampUnit (d / b.dryLoopRelease);
                env *= u * u * (3.0 - 2.0 * u);
            }
        }

        dryEnvLevel += ((float) env - dryEnvLevel) * (1.0f - b.dryLevelCoeff);
        dryEnvElapsed += 1.0;
    }
    else if (dryEnvStage == dryEnvRelease)
    {
        dryEnvLevel += (0.0f - dryEnvLevel) * (1.0f - b.dryReleaseCoeff);
        // An exponential decay never reaches zero by itself, so it is ended at about -74 dB.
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

void StemSlot::readDrySampleRT (float dryLevel, float& left, float& right) noexcept
{
    const auto& b = block;
    // The same step as in advanceDryTrackRT, so the outgoing position keeps its speed and
    // direction during a fade.
    const double step = b.loopMode == (int) LoopMode::Pendulum ? dryDirection * b.dryIncrement : b.dryIncrement;

    if (plainReferenceRender)
        readStereoCubicRT (dryReadPos, left, right);
    else
        b.reader.read (dryReadPos, left, right);

    if (dryCrossfade < 1.0f)
    {
        // Equal-power crossfade from the position we jumped away from.
        float oldL, oldR;
        const double oldPosition = clampPosition (dryPrevReadPos, b.startSample, b.endSample);
        if (plainReferenceRender)
            readStereoCubicRT (oldPosition, oldL, oldR);
        else
            b.reader.read (oldPosition, oldL, oldR);
        // sin and cos of crossfade * pi / 2 (a quarter turn).
        const float gNew = (float) sin2Pi (dryCrossfade * 0.25), gOld = (float) cos2Pi (dryCrossfade * 0.25);
        left = gNew * left + gOld * oldL;
        right = gNew * right + gOld * oldR;
        // The outgoing position does not loop; it holds at the region's edge until the fade ends.
        dryPrevReadPos = clampPosition (dryPrevReadPos + step, b.startSample, b.endSample);
        dryCrossfade = std::min (dryCrossfade + b.crossfadeStep, 1.0f);
    }

    float edge = 1.0f;
    if (b.edgeFade > 2.0)
    {
        const double fromStart = dryReadPos - b.startSample;
        const double toEnd = b.endSample - dryReadPos;
        if (fromStart < b.edgeFade)
            edge = (float) clampUnit (fromStart / b.edgeFade);
        else if (toEnd < b.edgeFade)
            edge = (float) clampUnit (toEnd / b.edgeFade);
    }

    const float gain = smoothedInputGain * smoothedVolume * b.dryMakeup * dryLevel * edge;
    left *= gain;
    right *= gain;
}

void StemSlot::advanceDryTrackRT (double& playhead) noexcept
{
    const auto& b = block;
    const bool isPendulum = b.loopMode == (int) LoopMode::Pendulum;
    dryReadPos += isPendulum ? dryDirection * b.dryIncrement : b.dryIncrement;

    bool wrapped = false;
    if (b.loopMode == (int) LoopMode::Reverse)
    {
        if (dryReadPos <= b.startSample)
        {
            // fmod keeps the overshoot, so the loop length stays exact, and handles a step longer
            // than the region. With region 1000..5000, position 998.5 becomes 4998.5.
            dryReadPos = b.endSample - std::fmod (b.startSample - dryReadPos, b.regionLength);
            wrapped = true;
        }
    }
    else if (isPendulum)
    {
        // The turn drops the overshoot and starts exactly on the boundary.
        if (dryReadPos >= b.endSample)        { dryReadPos = b.endSample; dryDirection = -1.0f; wrapped = true; }
        else if (dryReadPos <= b.startSample) { dryReadPos = b.startSample; dryDirection = 1.0f; wrapped = true; }
    }
    else if (dryReadPos >= b.endSample) // Forward, Freeze and Random
    {
        dryReadPos = b.startSample + std::fmod (dryReadPos - b.startSample, b.regionLength);
        wrapped = true;
    }

    // NaN fails the comparisons above, and would otherwise persist through every later addition
    // and reach the integer index of a read.
    if (! std::isfinite (dryReadPos))
        dryReadPos = b.startSample;

    // During a release only the elapsed time is reset, so the tail keeps its stage and level
    // across the loop.
    if (wrapped)
    {
        // The dry envelope restarts at every loop and every Pendulum turn.
        if (b.audible)
            restartDryEnvelopeRT (b.dryAttack);
        else
            dryEnvElapsed = 0.0;
    }

    // The shown playhead follows the dry track whenever the dry track dominates.
    if (b.audible && b.dryDrives)
    {
        // Undoes the scaling of jumpDryTrackRT. When the dry track does not drive, playhead is
        // left as the caller passed it.
        playhead = clampPosition (dryReadPos / b.positionScale, b.regionStartNorm, b.regionEndNorm);
        playheadNorm.store (playhead, std::memory_order_relaxed);
    }
}

} // namespace velun
