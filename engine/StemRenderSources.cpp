// The two sources of a track's render, which share one sample loop because both follow
// the one scan head and draw from the one random stream: the grains into the wet bus and
// the dry track into the dry bus. First the dry track's block constants, then per sample
// the gains, the audible gate, the grain level, auto-pan, the scan head, the grain voices
// and the dry track. Audio thread only.

#include "engine/StemRenderer.h"
#include "engine/ParameterLaws.h"
#include "engine/StemRenderMath.h"
#include "engine/StemSlot.h"
#include "engine/fx/FxFastTrig.h"

#include <algorithm>
#include <cmath>

namespace velun
{

using namespace stemrender;

void StemRenderer::prepareDryBlockRT (const BlockContext& ctx) noexcept
{
    // The dry track's block constants, from the parameters: the player itself reads none.
    auto& b = block;
    const double sr = hostSampleRate;
    const bool playing = ctx.playing, rawBypass = ctx.rawBypass;
    const float tuningHz = ctx.tuningHz, dryWetTarget = b.dryWetTarget;
    const double attack0 = b.attack0;

    // Effective loop mode: Freeze needs the grain engine, without it the dry track runs Forward.
    b.loopMode = std::clamp (stem.loopMode.load (std::memory_order_relaxed), 0, numLoopModes - 1);
    if (b.loopMode == (int) LoopMode::Freeze && ! b.grainOn)
        b.loopMode = (int) LoopMode::Forward;

    // Envelope times in seconds.
    b.dryDecay = dryDecaySeconds (b.mod (TrackModId::TrackDecay));
    b.drySustain = std::pow (clampUnit (b.mod (TrackModId::TrackSustain)), 1.8);
    const double release = dryReleaseSeconds (b.mod (TrackModId::TrackRelease));
    const double releaseUsed = playing ? release : std::max (release, 1.45); // a stop always rings out
    b.dryReleaseCoeff = (float) std::exp (-4.6 / std::max (releaseUsed * sr, 16.0));
    b.dryLoopRelease = release > 0.018 ? release : 0.0;
    b.dryAttack = attack0;
    {
        const double regionSeconds = b.regionLength / std::max (stem.fileSampleRate, 1.0);
        const double total = attack0 + b.dryLoopRelease;
        if (total > 0.001 && 0.96 * regionSeconds < total)
        {
            // A loop shorter than attack plus release: shorten both together.
            const double k = 0.96 * regionSeconds / total;
            b.dryAttack = k * attack0;
            b.dryLoopRelease = k * b.dryLoopRelease;
        }
    }
    b.dryLevelCoeff = (float) std::exp (-1.0 / std::max (0.004 * sr, 4.0));

    const double gateSeconds = b.audible ? 0.025 : (playing ? 0.08 : 0.38);
    b.dryGateCoeff = (float) std::exp (-1.0 / std::max (gateSeconds * sr, 1.0));

    // Pitch: octave, key shift toward the target key (-5..+6 semitones) and detune.
    b.pitchSemitones = 0.0;
    if (b.pitchOn)
    {
        int keyShift = 0;
        const int root = stem.rootKey.load (std::memory_order_relaxed);
        const int target = stem.targetKey.load (std::memory_order_relaxed);
        if (root >= 0 && root <= 11 && target >= 0 && target <= 11)
        {
            keyShift = target - root;
            if (keyShift < 0)  keyShift += 12;
            if (keyShift >= 7) keyShift -= 12;
        }
        const int oct = std::clamp (stem.octave.load (std::memory_order_relaxed), -2, 2);
        b.pitchSemitones = 12.0 * oct + keyShift + ((double) b.mod (TrackModId::DetuneCents) * 100.0 - 50.0) * 0.01;
    }
    const double tuningRatio = rawBypass ? 1.0 : (double) tuningHz / 440.0;
    b.dryIncrement = std::pow (2.0, b.pitchSemitones / 12.0) * stem.fileSampleRate / sr * tuningRatio;
    if (b.loopMode == (int) LoopMode::Reverse)
        b.dryIncrement = -b.dryIncrement;

    b.dryMakeup = b.grainOn ? 1.15f : 1.0f;
    b.crossfadeStep = (float) (1.0 / std::max (0.014 * sr, 32.0));
    b.edgeFade = std::min (0.018 * stem.fileSampleRate, 0.25 * b.regionLength);
    b.dryDrives = ! b.grainOn || rawBypass || dryWetTarget < 0.2f;
    b.dryIntoWet = ! b.grainOn && ! rawBypass;
}

void StemRenderer::renderSourcesRT (const BlockContext& ctx, bool silentBuses,
                                    float* wetL, float* wetR, float* dryL, float* dryR) noexcept
{
    auto& b = block;
    const int numSamples = ctx.numSamples;
    const bool playing = ctx.playing;
    const float tuningHz = ctx.tuningHz;
    const float bpm = ctx.bpm;
    const bool audible = b.audible;
    const bool grainOn = b.grainOn, envelopeOn = b.envelopeOn;
    const double rs = b.regionStartNorm;
    const double sr = hostSampleRate;
    double ph = b.playhead;
    auto& publishedPlayhead = stem.playheadNorm; // published on every sample the head moves

    const int mode = b.loopMode;
    const bool isForward = mode == (int) LoopMode::Forward;
    const bool isPendulum = mode == (int) LoopMode::Pendulum;
    const bool isReverse = mode == (int) LoopMode::Reverse;
    const bool isFreeze = mode == (int) LoopMode::Freeze;
    const bool isRandom = mode == (int) LoopMode::Random;

    // Scan: scanRate 1 moves the scan head through the file at its own speed.
    double scanAmount = 0.25, scanRate = 1.0;
    if (b.movementOn)
    {
        scanAmount = clampUnit (b.mod (TrackModId::ScanSpeed));
        scanRate = scanAmount <= 0.002 ? 0.0 : 7.5 * std::pow (scanAmount, 1.45);
    }
    const double scanStep = (isForward || isPendulum || isReverse)
                                ? scanRate / std::max (stem.durationSeconds * sr, 0.25)
                                : 0.0;
    const bool hasJumpInterval = scanAmount >= 0.01;
    const double jumpInterval = hasJumpInterval ? sr / (0.25 * std::pow (44.0, scanAmount)) : 0.0;
    if (hasJumpInterval && scanHead.randomJumpCountdown > 1.6 * jumpInterval)
        scanHead.randomJumpCountdown = jumpInterval;
    const bool randomLive = isRandom && hasJumpInterval;

    // Auto-pan, 0.05 to 5 Hz.
    const double panDepth = b.movementOn ? (double) b.mod (TrackModId::AutoPan) : 0.0;
    const double panRate = autoPanRateHz (b.mod (TrackModId::PanSpeed));

    // Gains.
    const double inputDb = b.pitchOn ? (double) b.mod (TrackModId::InputGainDb) * 48.0 - 24.0 : 0.0;
    const float inputGainLinear = std::abs (inputDb) < 0.02 ? 1.0f : (float) std::pow (10.0, inputDb / 20.0);
    const float volumeGain = b.mod (TrackModId::Volume) * 1.25f;

    // Audible gate: 30 ms up; down 80 ms while playing, 0.42 s once stopped.
    const float cUp = (float) std::exp (-1.0 / std::max (0.03 * sr, 1.0));
    const float cDown = (float) std::exp (-1.0 / std::max ((playing ? 0.08 : 0.42) * sr, 1.0));

    // Start and stop of sound.
    if (audible && ! gate.wasAudible)
    {
        if (stem.retriggerPending.exchange (false))
        {
            ph = isReverse ? b.regionEndNorm : rs;
            dry.jumpRT (ph, b);
        }
        dry.restartEnvelopeRT (b.dryAttack);
    }
    else if (! audible && gate.wasAudible)
    {
        dry.dryEnvStage = DryTrackPlayer::dryEnvRelease;
    }
    gate.wasAudible = audible;

    // Per sample: gates, movement, grains into the wet bus, dry track into the dry bus.
    if (! silentBuses)
    {
        float panLeft = 1.0f, panRight = 1.0f;
        const float gateTarget = audible ? 1.0f : 0.0f;

        // Grains render in per-voice runs after this loop, which only keeps their timing
        // (the test-only plain path renders them here, sample by sample).
        const bool grainRuns = grainOn && ! plainReferenceRender;
        if (grainRuns)
            grains.beginGrainRunsRT (numSamples);

        for (int i = 0; i < numSamples; ++i)
        {
            smoothed.smoothedInputGain += (inputGainLinear - smoothed.smoothedInputGain) * 0.002f;
            smoothed.smoothedVolume += (volumeGain - smoothed.smoothedVolume) * 0.0015f;

            gate.audibleGate += (gateTarget - gate.audibleGate) * (1.0f - (gateTarget > gate.audibleGate ? cUp : cDown));

            // Grain level: the grain envelope's own attack and release, or the audible gate.
            if (envelopeOn)
            {
                if (audible)
                    gate.grainEnvLevel = std::min (1.0f, gate.grainEnvLevel + (float) (1.0 / std::max (b.grainAttackSamples, 16.0)));
                else
                    gate.grainEnvLevel += (0.0f - gate.grainEnvLevel) * (1.0f - b.grainReleaseCoeff);
            }
            else
            {
                gate.grainEnvLevel = gate.audibleGate;
            }
            const float grainLevel = envelopeOn ? gate.grainEnvLevel : gate.audibleGate;
            const bool live = grainLevel > 3.0e-4f || audible;

            // Auto-pan gains, refreshed on every eighth sample.
            if ((i & 7) == 0)
            {
                panLeft = panRight = 1.0f;
                if (panDepth > 0.002)
                {
                    scanHead.autoPanPhase += 8.0 * twoPi * panRate / sr;
                    if (scanHead.autoPanPhase > twoPi)
                        scanHead.autoPanPhase -= twoPi;
                    // theta = (1 + depth sin (phase)) pi / 4, in turns for the polynomial sine.
                    const double turns = (1.0 + panDepth * sin2Pi (scanHead.autoPanPhase / twoPi)) * 0.125;
                    panLeft = (float) cos2Pi (turns) * sqrt2;
                    panRight = (float) sin2Pi (turns) * sqrt2;
                }
            }

            // Scan head.
            if (live && ! isFreeze)
            {
                if (isForward)
                {
                    ph += scanStep;
                    if (ph > b.regionEndNorm)
                        ph = rs + std::fmod (ph - rs, b.regionWidth);
                }
                else if (isPendulum)
                {
                    ph += scanHead.scanDirection * scanStep;
                    if (ph >= b.regionEndNorm) { ph = b.regionEndNorm; scanHead.scanDirection = -1.0f; }
                    else if (ph <= rs)         { ph = rs; scanHead.scanDirection = 1.0f; }
                }
                else if (isReverse)
                {
                    ph -= scanStep;
                    if (ph < rs)
                        ph = b.regionEndNorm - std::fmod (rs - ph, b.regionWidth);
                }
                else if (randomLive)
                {
                    scanHead.randomJumpCountdown -= 1.0;
                    if (scanHead.randomJumpCountdown <= 0.0)
                    {
                        const float r1 = nextRandom01();
                        ph = rs + r1 * b.regionWidth;
                        dry.jumpRT (ph, b);
                        dry.dryEnvElapsed = 0.0; // stage and level unchanged
                        const float r2 = nextRandom01();
                        scanHead.randomJumpCountdown = std::max ((0.55 + 0.9 * r2) * jumpInterval, 256.0);
                    }
                }
            }
            else
            {
                ph = clampPosition (ph, rs, b.regionEndNorm);
            }
            publishedPlayhead.store (ph, std::memory_order_relaxed);

            // Grain voices into the wet bus (set, not added).
            const float grainGain = smoothed.smoothedVolume * b.grainScale * grainLevel;
            if (grainRuns)
            {
                grains.grainScratch.inputGain[(size_t) i] = smoothed.smoothedInputGain;
                grains.scheduleGrainsRT (i, live, tuningHz, bpm);
                grains.grainScratch.busGain[(size_t) i] = grainGain;
                grains.grainScratch.panLeft[(size_t) i] = panLeft;
                grains.grainScratch.panRight[(size_t) i] = panRight;
            }
            else
            {
                float grainL = 0.0f, grainR = 0.0f;
                if (grainOn)
                    grains.renderGrainVoicesPlainRT (live, tuningHz, bpm, grainL, grainR);
                wetL[i] = grainL * grainGain * panLeft;
                wetR[i] = grainR * grainGain * panRight;
            }

            // Dry track into the dry bus (and the wet bus while the grain engine is off).
            dry.stepGateRT (gateTarget, b);
            dry.stepEnvelopeRT (b);

            const float dryLevel = envelopeOn ? dry.dryEnvLevel : dry.dryGate;
            if (! audible && dryLevel <= 1.0e-4f)
                continue; // the dry track neither reads nor advances

            float left, right;
            dry.readSampleRT (b, smoothed.smoothedInputGain, smoothed.smoothedVolume, dryLevel, left, right);
            dryL[i] = left * panLeft;
            dryR[i] = right * panRight;
            if (b.dryIntoWet)
            {
                wetL[i] = dryL[i];
                wetR[i] = dryR[i];
            }

            if (audible || dryLevel > 0.0002f)
                if (dry.advanceRT (b, ph))
                    publishedPlayhead.store (ph, std::memory_order_relaxed);
        }

        if (grainRuns)
            grains.finishGrainRunsRT (numSamples, wetL, wetR);
    }

    b.playhead = ph;
}

} // namespace velun
