// The per-block render of one track, in its fixed chain: modulated values and requests,
// silence detection, per sample the grains into the wet bus and the dry track into the dry
// bus, then filter, noise and FX rack on the wet bus, the final mix and the display snapshot.
// The dry-track player lives in DryTrack.cpp, the grain voices in GrainEngine.cpp.

#include "engine/StemSlot.h"
#include "engine/StemRenderMath.h"
#include "engine/fx/FxFastTrig.h"

#include <algorithm>
#include <cmath>

namespace velun
{

using namespace stemrender;

//==============================================================================
void StemSlot::prepare (double sampleRate, int maxBlockSize)
{
    hostSampleRate = sampleRate > 8000.0 ? sampleRate : 48000.0;

    const int size = std::max (64, maxBlockSize);
    for (auto& bus : workBuffers)
    {
        // setSize leaves a matching bus alone and otherwise reallocates only to grow
        // (its storage is rounded up to 4 samples a channel); it throws std::bad_alloc.
        bus.setSize (2, size, false, true, true);
        bus.clear();
    }

    grainScratch.allocate (size);
    filter.prepare (hostSampleRate);

    const uint32_t s = rngState;
    uint32_t seedA = s ^ 0x9E3779B9u;
    if (seedA == 0)
        seedA = 1234567u;
    uint32_t seedB = (s * 1664525u + 1013904223u) ^ 0x517CC1B7u;
    if (seedB == 0)
        seedB = 7654321u;
    noise.prepare (hostSampleRate, seedA, seedB);

    fxRack.prepare (hostSampleRate, size);
}

void StemSlot::reset() noexcept
{
    clearVoicesRT();
    dryEnvStage = dryEnvIdle;
    dryEnvLevel = 0.0f;
    dryEnvElapsed = 0.0;
    wasAudible = false;
    audibleGate = 0.0f;
    grainEnvLevel = 0.0f;
    dryGate = 0.0f;
    retriggerPending.store (false);
    filter.reset();
    noise.reset();
    fxRack.reset();
}

void StemSlot::setPlayheadNormalized (float position) noexcept
{
    const float start = std::clamp (readParam (regionStart, stemDefaults::regionStart), 0.0f, 1.0f);
    const float end = std::clamp (readParam (regionEnd, stemDefaults::regionEnd), 0.0f, 1.0f);
    const float endEff = std::max (end, start + 0.015f);

    if (! std::isfinite (position))
        position = start;

    pendingSeek.store (position < start ? start : std::min (endEff, position));
}

//==============================================================================
void StemSlot::clearVoicesRT() noexcept
{
    for (auto& v : voices)
        v.clear();
}

void StemSlot::publishSnapshotRT (float playhead, float level, float outputLevel, bool withGrains, float grainLevelSource) noexcept
{
    const int w = 1 - snapshotIndex.load (std::memory_order_relaxed);
    auto& snap = grainSnapshots[(size_t) (w & 1)];

    snap.playhead.store (playhead, std::memory_order_relaxed);
    snap.level.store (level, std::memory_order_relaxed);
    snap.outputLevel.store (outputLevel, std::memory_order_relaxed);

    int count = 0;
    if (withGrains)
    {
        for (const auto& v : voices)
        {
            if (! v.active || v.length < 2)
                continue;

            const float amplitude = grainEnvelopeValue (v) * grainLevelSource * smoothedDryWet;
            if (amplitude < 0.02f)
                continue;

            const double position = clampPosition (v.readPos / block.positionScale, block.regionStartNorm, block.regionEndNorm);
            GrainSnapshot::setGrain (snap.grains[(size_t) count], (float) position, v.row, v.lengthValue, std::min (1.0f, amplitude));
            ++count;
        }
    }

    snap.count.store (count, std::memory_order_relaxed);
    snapshotIndex.store (w & 1, std::memory_order_release);
}


//==============================================================================
void StemSlot::processAdd (juce::AudioBuffer<float>& out,
                           juce::AudioBuffer<float>& post,
                           int numSamples,
                           bool playing,
                           bool anySoloed,
                           float tuningHz,
                           int globalKey,
                           bool globalMinor,
                           float bpm,
                           double ppq,
                           bool rawBypass) noexcept
{
    // 1. Early out: no audio, fewer than 32 frames or an empty block change nothing.
    if (audio == nullptr || audio->getNumChannels() <= 0 || audio->getNumSamples() < 32 || numSamples <= 0)
        return;

    if (! std::isfinite (tuningHz) || tuningHz <= 0.0f)
        tuningHz = 440.0f;
    if (! std::isfinite (bpm))
        bpm = 0.0f;

    const double sr = hostSampleRate;
    auto& b = block;

    // 2. Region in normalised units and in file samples (factor N - 4); audibility.
    b.numFrames = audio->getNumSamples();
    b.reader.setSource (*audio);
    b.positionScale = (double) b.numFrames - 4.0;
    const double rs = std::clamp ((double) readParam (regionStart, stemDefaults::regionStart), 0.0, 1.0);
    const double re = std::clamp ((double) readParam (regionEnd, stemDefaults::regionEnd), 0.0, 1.0);
    b.regionStartNorm = rs;
    b.regionEndNorm = std::max (re, rs + 0.015);
    b.regionWidth = b.regionEndNorm - rs;

    const double m = b.positionScale;
    b.startSample = (m * rs < 2.0) ? 2.0 : std::min (m, m * rs);
    b.endSample = (m * b.regionEndNorm < b.startSample + 8.0) ? b.startSample + 8.0 : std::min (m, m * b.regionEndNorm);
    b.regionLength = std::max (b.endSample - b.startSample, 8.0);

    const bool audible = playing && ! readFlag (muted) && (! anySoloed || readFlag (soloed));
    b.audible = audible;

    // 3. Modulated values. Under raw bypass every module counts as off and no LFO runs;
    //    the LFOs of a silent stem stand still.
    b.grainOn = ! rawBypass && readFlag (grainEnabled);
    b.pitchOn = ! rawBypass && readFlag (pitchEnabled);
    b.movementOn = ! rawBypass && readFlag (movementEnabled);
    b.envelopeOn = ! rawBypass && readFlag (envelopeEnabled);
    const bool fxOn = ! rawBypass && readFlag (effectsEnabled);
    const bool filterOn = ! rawBypass && readFlag (filterEnabled);
    const bool noiseOn = ! rawBypass && readFlag (noiseEnabled);
    const bool grainOn = b.grainOn, envelopeOn = b.envelopeOn;

    const double lfoSeconds = (audible || audibleGate > 3.0e-4f) ? (double) numSamples / sr : 0.0;
    std::array<FxSlotParam, numFxSlotsMax> fxParams {};
    const int activeFxSlots = computeModulatedValuesRT (rawBypass, lfoSeconds, bpm, fxParams);
    const auto& eff = b.eff;

    // 4. Requests and jumps.
    const float dryWetTarget = rawBypass ? 0.0f : eff[30];
    const bool grainOnly = ! rawBypass && grainOn && dryWetTarget > 0.99f;
    const double attack0 = std::pow (clampUnit (eff[31]), 2.1) * 7.998 + 0.002; // unfitted dry attack, s

    const int envelopeRequest = dryEnvelopeRequest.exchange (0);
    const float seek = pendingSeek.exchange (-1.0f);
    double ph = playheadNorm.load (std::memory_order_relaxed);
    if (! std::isfinite (ph))
        ph = rs;

    if (std::isfinite (seek) && seek >= 0.0f)
    {
        ph = clampPosition (seek, rs, b.regionEndNorm);
        jumpDryTrackRT (ph);
        dryEnvElapsed = 0.0;
        if (audible)
            dryEnvStage = dryEnvAttack;
    }
    else
    {
        ph = clampPosition (ph, rs, b.regionEndNorm);

        if (wasGrainOnly && ! grainOnly)
        {
            // The dry track returns from a fully wet mix: bring it in at the playhead.
            jumpDryTrackRT (ph);
            if (audible)
                restartDryEnvelopeRT (attack0);
            else
                dryEnvElapsed = 0.0;
        }
        else if (! (dryReadPos >= b.startSample && dryReadPos <= b.endSample))
        {
            dryReadPos = clampPosition (ph * m, b.startSample, b.endSample);
        }
    }

    if (audible && envelopeOn && envelopeRequest == 1)
    {
        restartDryEnvelopeRT (attack0);
    }
    else if (audible && envelopeOn && envelopeRequest == 2)
    {
        dryEnvElapsed = attack0 * sr;
        dryEnvLevel = 1.0f;
        dryEnvStage = dryEnvDecay;
    }

    wasGrainOnly = grainOnly;

    if (! std::isfinite (dryPrevReadPos))
        dryPrevReadPos = dryReadPos;

    // 5. Silence.
    bool silentBuses = false;
    if (! audible && audibleGate < 5.0e-5f && grainEnvLevel < 5.0e-5f && dryGate < 5.0e-5f && dryEnvLevel < 5.0e-5f)
    {
        wasAudible = false;
        dryEnvStage = dryEnvIdle;

        if (retriggerPending.exchange (false))
        {
            ph = rs;
            dryReadPos = dryPrevReadPos = b.startSample;
            dryCrossfade = 1.0f;
        }

        clearVoicesRT();

        const bool rackTail = fxRack.tailEnergy > 1.5e-5f || fxRack.tailHold > 0;
        bool fxTail = fxOn && rackTail;

        // Raw bypass counts the effects as off, but a tail still ringing when it comes on is
        // faded out by the bypass blend, not cut in one block: the silent buses keep running
        // until the blend has closed over the wet bus (about 2300 samples). The tail hidden
        // behind it is then dropped, so it neither keeps the stem sounding while raw bypass
        // stays on nor comes back when it goes off.
        if (rawBypass && rackTail && readFlag (effectsEnabled))
        {
            if (rawBypassBlend < 0.9999f)
                fxTail = true;
            else
                fxRack.reset();
        }

        // Raw bypass also counts the noise as off: it fades out from where it was (its target
        // is then 0) rather than freezing with a level that keeps the stem sounding.
        const bool noiseTail = (noiseOn || (rawBypass && readFlag (noiseEnabled))) && noise.levelFollower > 0.001f;

        if (! fxTail && ! noiseTail)
        {
            playheadNorm.store (ph, std::memory_order_relaxed);
            publishSnapshotRT ((float) ph, 0.0f, 0.0f, false, 0.0f);
            return;
        }

        silentBuses = true; // the filter, noise and effects ring out on silent buses
    }

    playheadNorm.store (ph, std::memory_order_relaxed);

    // 6. Buses. A block longer than the prepared size renders nothing.
    if (workBuffers[0].getNumSamples() < numSamples || workBuffers[1].getNumSamples() < numSamples
        || workBuffers[0].getNumChannels() < 2 || workBuffers[1].getNumChannels() < 2
        || grainScratch.capacity() < numSamples)
        return;

    for (auto& bus : workBuffers)
        bus.clear (0, numSamples);

    float* wetL = workBuffers[0].getWritePointer (0);
    float* wetR = workBuffers[0].getWritePointer (1);
    float* dryL = workBuffers[1].getWritePointer (0);
    float* dryR = workBuffers[1].getWritePointer (1);

    // 7. Block constants: grain engine (with its pre-pass), then the dry track.
    prepareGrainBlockRT (bpm, playing);
    prepareDryBlockRT (playing, rawBypass, tuningHz, attack0, dryWetTarget);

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
        scanAmount = clampUnit (eff[11]);
        scanRate = scanAmount <= 0.002 ? 0.0 : 7.5 * std::pow (scanAmount, 1.45);
    }
    const double scanStep = (isForward || isPendulum || isReverse)
                                ? scanRate / std::max (durationSeconds * sr, 0.25)
                                : 0.0;
    const bool hasJumpInterval = scanAmount >= 0.01;
    const double jumpInterval = hasJumpInterval ? sr / (0.25 * std::pow (44.0, scanAmount)) : 0.0;
    if (hasJumpInterval && randomJumpCountdown > 1.6 * jumpInterval)
        randomJumpCountdown = jumpInterval;
    const bool randomLive = isRandom && hasJumpInterval;

    // Auto-pan, 0.05 to 5 Hz.
    const double panDepth = b.movementOn ? (double) eff[12] : 0.0;
    const double panRate = 0.05 * std::pow (100.0, clampUnit (eff[13]));

    // Gains.
    const double inputDb = b.pitchOn ? (double) eff[36] * 48.0 - 24.0 : 0.0;
    const float inputGainLinear = std::abs (inputDb) < 0.02 ? 1.0f : (float) std::pow (10.0, inputDb / 20.0);
    const float volumeGain = eff[0] * 1.25f;

    // Audible gate: 30 ms up; down 80 ms while playing, 0.42 s once stopped.
    const float cUp = (float) std::exp (-1.0 / std::max (0.03 * sr, 1.0));
    const float cDown = (float) std::exp (-1.0 / std::max ((playing ? 0.08 : 0.42) * sr, 1.0));

    // Start and stop of sound.
    if (audible && ! wasAudible)
    {
        if (retriggerPending.exchange (false))
        {
            ph = isReverse ? b.regionEndNorm : rs;
            jumpDryTrackRT (ph);
        }
        restartDryEnvelopeRT (b.dryAttack);
    }
    else if (! audible && wasAudible)
    {
        dryEnvStage = dryEnvRelease;
    }
    wasAudible = audible;

    // 8. Per sample: gates, movement, grains into the wet bus, dry track into the dry bus.
    if (! silentBuses)
    {
        float panLeft = 1.0f, panRight = 1.0f;
        const float gateTarget = audible ? 1.0f : 0.0f;

        // Grains render in per-voice runs after this loop, which only keeps their timing
        // (the test-only plain path renders them here, sample by sample).
        const bool grainRuns = grainOn && ! plainReferenceRender;
        if (grainRuns)
            beginGrainRunsRT (numSamples);

        for (int i = 0; i < numSamples; ++i)
        {
            smoothedInputGain += (inputGainLinear - smoothedInputGain) * 0.002f;
            smoothedVolume += (volumeGain - smoothedVolume) * 0.0015f;

            audibleGate += (gateTarget - audibleGate) * (1.0f - (gateTarget > audibleGate ? cUp : cDown));

            // Grain level: the grain envelope's own attack and release, or the audible gate.
            if (envelopeOn)
            {
                if (audible)
                    grainEnvLevel = std::min (1.0f, grainEnvLevel + (float) (1.0 / std::max (b.grainAttackSamples, 16.0)));
                else
                    grainEnvLevel += (0.0f - grainEnvLevel) * (1.0f - b.grainReleaseCoeff);
            }
            else
            {
                grainEnvLevel = audibleGate;
            }
            const float grainLevel = envelopeOn ? grainEnvLevel : audibleGate;
            const bool live = grainLevel > 3.0e-4f || audible;

            // Auto-pan gains, refreshed on every eighth sample.
            if ((i & 7) == 0)
            {
                panLeft = panRight = 1.0f;
                if (panDepth > 0.002)
                {
                    autoPanPhase += 8.0 * twoPi * panRate / sr;
                    if (autoPanPhase > twoPi)
                        autoPanPhase -= twoPi;
                    // theta = (1 + depth sin (phase)) pi / 4, in turns for the polynomial sine.
                    const double turns = (1.0 + panDepth * sin2Pi (autoPanPhase / twoPi)) * 0.125;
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
                    ph += scanDirection * scanStep;
                    if (ph >= b.regionEndNorm) { ph = b.regionEndNorm; scanDirection = -1.0f; }
                    else if (ph <= rs)         { ph = rs; scanDirection = 1.0f; }
                }
                else if (isReverse)
                {
                    ph -= scanStep;
                    if (ph < rs)
                        ph = b.regionEndNorm - std::fmod (rs - ph, b.regionWidth);
                }
                else if (randomLive)
                {
                    randomJumpCountdown -= 1.0;
                    if (randomJumpCountdown <= 0.0)
                    {
                        const float r1 = nextRandom01();
                        ph = rs + r1 * b.regionWidth;
                        jumpDryTrackRT (ph);
                        dryEnvElapsed = 0.0; // stage and level unchanged
                        const float r2 = nextRandom01();
                        randomJumpCountdown = std::max ((0.55 + 0.9 * r2) * jumpInterval, 256.0);
                    }
                }
            }
            else
            {
                ph = clampPosition (ph, rs, b.regionEndNorm);
            }
            playheadNorm.store (ph, std::memory_order_relaxed);

            // Grain voices into the wet bus (set, not added).
            const float grainGain = smoothedVolume * b.grainScale * grainLevel;
            if (grainRuns)
            {
                scheduleGrainsRT (i, live, tuningHz, bpm);
                grainScratch.busGain[(size_t) i] = grainGain;
                grainScratch.panLeft[(size_t) i] = panLeft;
                grainScratch.panRight[(size_t) i] = panRight;
            }
            else
            {
                float grainL = 0.0f, grainR = 0.0f;
                if (grainOn)
                    renderGrainVoicesPlainRT (live, tuningHz, bpm, grainL, grainR);
                wetL[i] = grainL * grainGain * panLeft;
                wetR[i] = grainR * grainGain * panRight;
            }

            // Dry track into the dry bus (and the wet bus while the grain engine is off).
            dryGate += (gateTarget - dryGate) * (1.0f - b.dryGateCoeff);
            stepDryEnvelopeRT();

            const float dryLevel = envelopeOn ? dryEnvLevel : dryGate;
            if (! audible && dryLevel <= 1.0e-4f)
                continue; // the dry track neither reads nor advances

            float left, right;
            readDrySampleRT (dryLevel, left, right);
            dryL[i] = left * panLeft;
            dryR[i] = right * panRight;
            if (b.dryIntoWet)
            {
                wetL[i] = dryL[i];
                wetR[i] = dryR[i];
            }

            if (audible || dryLevel > 0.0002f)
                advanceDryTrackRT (ph);
        }

        if (grainRuns)
            finishGrainRunsRT (numSamples, wetL, wetR);
    }

    // 9. Filter, noise and effects on the wet bus.
    filter.processStereo (wetL, wetR, numSamples, filterOn,
                          static_cast<FilterMode> (std::clamp (filterMode.load (std::memory_order_relaxed), 0, 2)),
                          eff[19], eff[20], eff[21]);

    {
        float* noiseL = wetL;
        float* noiseR = wetR;
        bool haveTarget = true;
        if (readFlag (noiseBypassFx))
        {
            // Past the effects: the processor's post bus (its channel 0 stands in for 1).
            haveTarget = post.getNumChannels() > 0 && post.getNumSamples() >= numSamples;
            if (haveTarget)
            {
                post.setNotClear();
                noiseL = post.getWritePointer (0);
                noiseR = post.getNumChannels() > 1 ? post.getWritePointer (1) : noiseL;
            }
        }

        if (haveTarget)
            noise.processAddStereo (noiseL, noiseR, numSamples, noiseOn, audible,
                                    static_cast<NoiseType> (std::clamp (noiseType.load (std::memory_order_relaxed), 0, 3)),
                                    eff[22], eff[23], eff[24], eff[25]);
    }

    {
        int key = std::clamp (globalKey, 0, 11);
        bool minor = globalMinor;
        const int target = targetKey.load (std::memory_order_relaxed);
        if (b.pitchOn && target >= 0 && target <= 11)
        {
            key = target;
            minor = detectedKey.isMinor;
        }

        fxRack.processStereo (wetL, wetR, numSamples, fxOn, fxParams.data(), activeFxSlots,
                              key, tuningHz, minor, bpm, ppq, playing);
    }

    // 10. Dry/wet and raw-bypass mix added into the output.
    const float peak = mixIntoOutputRT (out, numSamples, dryWetTarget, rawBypass);

    // 11. Snapshot.
    const float grainLevelSource = envelopeOn ? grainEnvLevel : audibleGate;
    const float dryLevelSource = envelopeOn ? dryEnvLevel : dryGate;
    const float shownPlayhead = (! playing && retriggerPending.load (std::memory_order_relaxed)) ? (float) rs : (float) ph;
    const bool withGrains = grainOn && ! rawBypass && smoothedDryWet > 0.02f;
    publishSnapshotRT (shownPlayhead, std::max (grainLevelSource, dryLevelSource),
                       std::min (1.0f, 0.5f * peak), withGrains, grainLevelSource);
}

float StemSlot::mixIntoOutputRT (juce::AudioBuffer<float>& out, int numSamples, float dryWetTarget, bool rawBypass) noexcept
{
    const float* wetL = workBuffers[0].getReadPointer (0);
    const float* wetR = workBuffers[0].getReadPointer (1);
    const float* dryL = workBuffers[1].getReadPointer (0);
    const float* dryR = workBuffers[1].getReadPointer (1);

    const int outChannels = out.getNumChannels();
    const int outSamples = std::min (numSamples, out.getNumSamples());
    float* outL = outChannels > 0 ? out.getWritePointer (0) : nullptr;
    float* outR = outChannels > 1 ? out.getWritePointer (1) : nullptr;
    if (outL != nullptr)
        out.setNotClear();

    const float rawTarget = rawBypass ? 1.0f : 0.0f;
    float peak = 0.0f;
    float gainsFor = -1.0f, gDry = 0.0f, gWet = 1.0f; // equal-power gains, recomputed only when the mix moves

    for (int i = 0; i < numSamples; ++i)
    {
        smoothedDryWet += (dryWetTarget - smoothedDryWet) * 0.003f;
        rawBypassBlend += (rawTarget - rawBypassBlend) * 0.004f;

        float mixL, mixR;
        if (block.grainOn)
        {
            if (smoothedDryWet != gainsFor)
            {
                gainsFor = smoothedDryWet;
                // cos and sin of mix * pi / 2 (a quarter turn).
                gDry = (float) cos2Pi (smoothedDryWet * 0.25);
                gWet = (float) sin2Pi (smoothedDryWet * 0.25);
            }
            mixL = gDry * dryL[i] + gWet * wetL[i];
            mixR = gDry * dryR[i] + gWet * wetR[i];
        }
        else
        {
            mixL = (1.0f - smoothedDryWet) * dryL[i] + smoothedDryWet * wetL[i];
            mixR = (1.0f - smoothedDryWet) * dryR[i] + smoothedDryWet * wetR[i];
        }

        const float l = (1.0f - rawBypassBlend) * mixL + rawBypassBlend * dryL[i];
        const float r = (1.0f - rawBypassBlend) * mixR + rawBypassBlend * dryR[i];

        if (i < outSamples && outL != nullptr)
        {
            if (outR != nullptr)
            {
                outL[i] += l;
                outR[i] += r;
            }
            else
            {
                outL[i] += l; // a mono bus receives left and then right
                outL[i] += r;
            }
        }

        peak = std::max (peak, std::abs (l) + std::abs (r));
    }

    return peak;
}

} // namespace velun
