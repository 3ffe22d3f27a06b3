// The per-block render of one track, in its fixed chain: modulated values and requests,
// silence detection, per sample the grains into the wet bus and the dry track into the dry
// bus, then filter, noise and FX rack on the wet bus, the final mix and the display snapshot.
// The dry-track player lives in DryTrackPlayer.cpp, the grain player in GrainPlayer.cpp and
// GrainRuns.cpp, the final mix in StemOutputMix.cpp, the modulated values in
// StemModulation.cpp; processAdd calls the stages in order. The state the stages keep
// between blocks sits in small objects on the renderer: the scan head (StemScanHead.h),
// the audible gate (StemAudibleGate.h), the smoothed gains (StemSmoothedGains.h) and the
// scratch buses (StemWorkBuses.h).

#include "engine/StemRenderer.h"
#include "engine/StemRenderMath.h"
#include "engine/StemSlot.h"
#include "engine/fx/FxFastTrig.h"

#include <algorithm>
#include <cmath>

namespace velun
{

using namespace stemrender;

//==============================================================================
void StemRenderer::prepare (double sampleRate, int maxBlockSize)
{
    hostSampleRate = sampleRate > 8000.0 ? sampleRate : 48000.0;

    const int size = std::max (64, maxBlockSize);
    buses.prepare (size);

    grains.prepare (size);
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

void StemRenderer::reset() noexcept
{
    grains.clearVoicesRT();
    dry.dryEnvStage = DryTrackPlayer::dryEnvIdle;
    dry.dryEnvLevel = 0.0f;
    dry.dryEnvElapsed = 0.0;
    gate.resetRT();
    dry.dryGate = 0.0f;
    stem.retriggerPending.store (false);
    filter.reset();
    noise.reset();
    fxRack.reset();
}

float StemRenderer::nextRandom01() noexcept
{
    return (float) (xorshift32 (rngState) & 0xFFFFFFu) * (1.0f / 16777216.0f);
}

//==============================================================================
void StemRenderer::publishSnapshotRT (float playhead, float level, float outputLevel, bool withGrains, float grainLevelSource) noexcept
{
    const int w = 1 - stem.snapshotIndex.load (std::memory_order_relaxed);
    auto& snap = stem.grainSnapshots[(size_t) (w & 1)];

    snap.playhead.store (playhead, std::memory_order_relaxed);
    snap.level.store (level, std::memory_order_relaxed);
    snap.outputLevel.store (outputLevel, std::memory_order_relaxed);

    int count = 0;
    if (withGrains)
    {
        for (const auto& v : grains.voices)
        {
            if (! v.active || v.length < 2)
                continue;

            const float amplitude = grainEnvelopeValue (v) * grainLevelSource * output.smoothedDryWet;
            if (amplitude < 0.02f)
                continue;

            const double position = clampPosition (v.readPos / block.positionScale, block.regionStartNorm, block.regionEndNorm);
            GrainSnapshot::setGrain (snap.grains[(size_t) count], (float) position, v.row, v.lengthValue, std::min (1.0f, amplitude));
            ++count;
        }
    }

    snap.count.store (count, std::memory_order_relaxed);
    stem.snapshotIndex.store (w & 1, std::memory_order_release);
}


//==============================================================================
void StemRenderer::processAdd (juce::AudioBuffer<float>& out, juce::AudioBuffer<float>& post,
                               const BlockContext& context) noexcept
{
    // No audio, fewer than 32 frames or an empty block change nothing.
    if (stem.audio == nullptr || stem.audio->getNumChannels() <= 0 || stem.audio->getNumSamples() < 32 || context.numSamples <= 0)
        return;

    // A tuning or tempo a host cannot mean falls back to 440 Hz and no tempo.
    BlockContext ctx = context;
    if (! std::isfinite (ctx.tuningHz) || ctx.tuningHz <= 0.0f)
        ctx.tuningHz = 440.0f;
    if (! std::isfinite (ctx.bpm))
        ctx.bpm = 0.0f;
    const int numSamples = ctx.numSamples;

    // Region and audibility first: every later stage works in these file positions.
    beginBlockRT (ctx);

    // Modulate: the LFOs move the parameters once per block, and every stage below reads
    // the results, so all of them hear the same value for the whole block.
    std::array<FxSlotParam, numFxSlotsMax> fxParams {};
    const int activeFxSlots = modulateBlockRT (ctx, fxParams);

    // Requests from other threads (seek, envelope restart) and the dry track's return from a
    // fully wet mix: taken before the silence check, so a silent stem still moves its playhead.
    takeRequestsRT (ctx);

    // A stem that fell silent stops here, unless its filter, noise or effects still ring out;
    // then they ring out on silent buses.
    const auto silence = checkSilenceRT (ctx);
    if (silence == Silence::finished)
        return;

    stem.playheadNorm.store (block.playhead, std::memory_order_relaxed);

    // Buses. A block longer than the prepared size renders nothing.
    if (! clearBusesRT (numSamples))
        return;

    float* wetL = buses.workBuffers[0].getWritePointer (0);
    float* wetR = buses.workBuffers[0].getWritePointer (1);
    float* dryL = buses.workBuffers[1].getWritePointer (0);
    float* dryR = buses.workBuffers[1].getWritePointer (1);

    // Block constants of both sources. The grain engine's come first: its pre-pass may draw
    // from the stem's random stream, which the sample loop then carries on.
    grains.prepareGrainBlockRT (ctx.bpm, ctx.playing);
    prepareDryBlockRT (ctx);

    // Sources: grains into the wet bus and the dry track into the dry bus. They share one
    // loop because both follow the one scan head and draw from the one random stream.
    renderSourcesRT (ctx, silence == Silence::ringing, wetL, wetR, dryL, dryR);

    // Filter: the multi-mode filter shapes the wet bus only; the dry bus stays the file.
    filterWetRT (wetL, wetR, numSamples);

    // Noise: into the wet bus ahead of the effects, or past them into the processor's post bus.
    addNoiseRT (post, wetL, wetR, numSamples);

    // Rack: the effect chain on the wet bus.
    processRackRT (ctx, wetL, wetR, fxParams, activeFxSlots);

    // Output: dry/wet and raw-bypass mix added into the processor's bus.
    const float peak = output.mixIntoOutputRT (out, wetL, wetR, dryL, dryR, numSamples,
                                               block.dryWetTarget, ctx.rawBypass, block.grainOn);

    // Display: playhead, levels and the sounding grains for the window.
    publishBlockSnapshotRT (ctx, peak);
}

void StemRenderer::beginBlockRT (const BlockContext& ctx) noexcept
{
    auto& b = block;

    // Region in normalised units and in file samples (factor N - 4).
    b.numFrames = stem.audio->getNumSamples();
    b.reader.setSource (*stem.audio);
    b.source = stem.audio.get();
    b.hostSampleRate = hostSampleRate;
    b.fileSampleRate = stem.fileSampleRate;
    b.plainReads = plainReferenceRender;
    b.positionScale = (double) b.numFrames - 4.0;
    const double rs = std::clamp ((double) readParam (stem.regionStart, stemDefaults::regionStart), 0.0, 1.0);
    const double re = std::clamp ((double) readParam (stem.regionEnd, stemDefaults::regionEnd), 0.0, 1.0);
    b.regionStartNorm = rs;
    b.regionEndNorm = std::max (re, rs + 0.015);
    b.regionWidth = b.regionEndNorm - rs;

    const double m = b.positionScale;
    b.startSample = (m * rs < 2.0) ? 2.0 : std::min (m, m * rs);
    b.endSample = (m * b.regionEndNorm < b.startSample + 8.0) ? b.startSample + 8.0 : std::min (m, m * b.regionEndNorm);
    b.regionLength = std::max (b.endSample - b.startSample, 8.0);

    b.audible = ctx.playing && ! readFlag (stem.muted) && (! ctx.anySoloed || readFlag (stem.soloed));

    // Under raw bypass every module counts as off.
    const bool rawBypass = ctx.rawBypass;
    b.grainOn = ! rawBypass && readFlag (stem.grainEnabled);
    b.pitchOn = ! rawBypass && readFlag (stem.pitchEnabled);
    b.movementOn = ! rawBypass && readFlag (stem.movementEnabled);
    b.envelopeOn = ! rawBypass && readFlag (stem.envelopeEnabled);
    b.fxOn = ! rawBypass && readFlag (stem.effectsEnabled);
    b.filterOn = ! rawBypass && readFlag (stem.filterEnabled);
    b.noiseOn = ! rawBypass && readFlag (stem.noiseEnabled);
}

int StemRenderer::modulateBlockRT (const BlockContext& ctx, std::array<FxSlotParam, numFxSlotsMax>& fxParams) noexcept
{
    // Under raw bypass no LFO runs; the LFOs of a silent stem stand still.
    const double lfoSeconds = (block.audible || gate.audibleGate > 3.0e-4f) ? (double) ctx.numSamples / hostSampleRate : 0.0;
    return computeModulatedValuesRT (ctx.rawBypass, lfoSeconds, ctx.bpm, fxParams);
}

void StemRenderer::takeRequestsRT (const BlockContext& ctx) noexcept
{
    auto& b = block;
    const bool audible = b.audible;
    const double rs = b.regionStartNorm;
    const double sr = hostSampleRate;

    b.dryWetTarget = ctx.rawBypass ? 0.0f : b.mod (TrackModId::TrackDryWet);
    const bool grainOnly = ! ctx.rawBypass && b.grainOn && b.dryWetTarget > 0.99f;
    b.attack0 = std::pow (clampUnit (b.mod (TrackModId::TrackAttack)), 2.1) * 7.998 + 0.002; // unfitted dry attack, s
    const double attack0 = b.attack0;

    const int envelopeRequest = stem.dryEnvelopeRequest.exchange (0);
    const float seek = stem.pendingSeek.exchange (-1.0f);
    double ph = stem.playheadNorm.load (std::memory_order_relaxed);
    if (! std::isfinite (ph))
        ph = rs;

    if (std::isfinite (seek) && seek >= 0.0f)
    {
        ph = clampPosition (seek, rs, b.regionEndNorm);
        dry.jumpRT (ph, b);
        dry.dryEnvElapsed = 0.0;
        if (audible)
            dry.dryEnvStage = DryTrackPlayer::dryEnvAttack;
    }
    else
    {
        ph = clampPosition (ph, rs, b.regionEndNorm);

        if (gate.wasGrainOnly && ! grainOnly)
        {
            // The dry track returns from a fully wet mix: bring it in at the playhead.
            dry.jumpRT (ph, b);
            if (audible)
                dry.restartEnvelopeRT (attack0);
            else
                dry.dryEnvElapsed = 0.0;
        }
        else if (! (dry.dryReadPos >= b.startSample && dry.dryReadPos <= b.endSample))
        {
            dry.dryReadPos = clampPosition (ph * b.positionScale, b.startSample, b.endSample);
        }
    }

    if (audible && b.envelopeOn && envelopeRequest == 1)
    {
        dry.restartEnvelopeRT (attack0);
    }
    else if (audible && b.envelopeOn && envelopeRequest == 2)
    {
        dry.dryEnvElapsed = attack0 * sr;
        dry.dryEnvLevel = 1.0f;
        dry.dryEnvStage = DryTrackPlayer::dryEnvDecay;
    }

    gate.wasGrainOnly = grainOnly;

    if (! std::isfinite (dry.dryPrevReadPos))
        dry.dryPrevReadPos = dry.dryReadPos;

    b.playhead = ph;
}

StemRenderer::Silence StemRenderer::checkSilenceRT (const BlockContext& ctx) noexcept
{
    auto& b = block;
    if (! (! b.audible && gate.audibleGate < 5.0e-5f && gate.grainEnvLevel < 5.0e-5f && dry.dryGate < 5.0e-5f
           && dry.dryEnvLevel < 5.0e-5f))
        return Silence::sounding;

    gate.wasAudible = false;
    dry.dryEnvStage = DryTrackPlayer::dryEnvIdle;

    if (stem.retriggerPending.exchange (false))
    {
        b.playhead = b.regionStartNorm;
        dry.dryReadPos = dry.dryPrevReadPos = b.startSample;
        dry.dryCrossfade = 1.0f;
    }

    grains.clearVoicesRT();

    const bool rackTail = fxRack.hasTail();
    bool fxTail = b.fxOn && rackTail;

    // Raw bypass counts the effects as off, but a tail still ringing when it comes on is
    // faded out by the bypass blend, not cut in one block: the silent buses keep running
    // until the blend has closed over the wet bus (about 2300 samples). The tail hidden
    // behind it is then dropped, so it neither keeps the stem sounding while raw bypass
    // stays on nor comes back when it goes off.
    if (ctx.rawBypass && rackTail && readFlag (stem.effectsEnabled))
    {
        if (output.rawBypassBlend < 0.9999f)
            fxTail = true;
        else
            fxRack.reset();
    }

    // Raw bypass also counts the noise as off: it fades out from where it was (its target
    // is then 0) rather than freezing with a level that keeps the stem sounding.
    const bool noiseTail = (b.noiseOn || (ctx.rawBypass && readFlag (stem.noiseEnabled))) && noise.levelFollower > 0.001f;

    if (! fxTail && ! noiseTail)
    {
        stem.playheadNorm.store (b.playhead, std::memory_order_relaxed);
        publishSnapshotRT ((float) b.playhead, 0.0f, 0.0f, false, 0.0f);
        return Silence::finished;
    }

    return Silence::ringing; // the filter, noise and effects ring out on silent buses
}

bool StemRenderer::clearBusesRT (int numSamples) noexcept
{
    if (! buses.fitsRT (numSamples) || grains.grainScratch.capacity() < numSamples)
        return false;

    for (auto& bus : buses.workBuffers)
        bus.clear (0, numSamples);

    return true;
}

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
    b.dryDecay = std::pow (clampUnit (b.mod (TrackModId::TrackDecay)), 2.1) * 7.975 + 0.025;
    b.drySustain = std::pow (clampUnit (b.mod (TrackModId::TrackSustain)), 1.8);
    const double release = std::pow (clampUnit (b.mod (TrackModId::TrackRelease)), 2.1) * 7.99 + 0.01;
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
    const double panRate = 0.05 * std::pow (100.0, clampUnit (b.mod (TrackModId::PanSpeed)));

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

void StemRenderer::filterWetRT (float* wetL, float* wetR, int numSamples) noexcept
{
    filter.processStereo (wetL, wetR, numSamples, block.filterOn,
                          static_cast<FilterMode> (std::clamp (stem.filterMode.load (std::memory_order_relaxed), 0, 2)),
                          block.mod (TrackModId::FilterCutoff), block.mod (TrackModId::FilterResonance),
                          block.mod (TrackModId::FilterDrive));
}

void StemRenderer::addNoiseRT (juce::AudioBuffer<float>& post, float* wetL, float* wetR, int numSamples) noexcept
{
    float* noiseL = wetL;
    float* noiseR = wetR;
    if (readFlag (stem.noiseBypassFx))
    {
        // Past the effects: the processor's post bus (its channel 0 stands in for 1).
        if (post.getNumChannels() <= 0 || post.getNumSamples() < numSamples)
            return;
        post.setNotClear();
        noiseL = post.getWritePointer (0);
        noiseR = post.getNumChannels() > 1 ? post.getWritePointer (1) : noiseL;
    }

    noise.processAddStereo (noiseL, noiseR, numSamples, block.noiseOn, block.audible,
                            static_cast<NoiseType> (std::clamp (stem.noiseType.load (std::memory_order_relaxed), 0, 3)),
                            block.mod (TrackModId::NoiseLevel), block.mod (TrackModId::NoiseCrackle),
                            block.mod (TrackModId::NoiseCutoff), block.mod (TrackModId::NoiseShape));
}

void StemRenderer::processRackRT (const BlockContext& ctx, float* wetL, float* wetR,
                                  const std::array<FxSlotParam, numFxSlotsMax>& fxParams, int activeFxSlots) noexcept
{
    // Key-aware effects follow the session key, or the stem's own target key (with the
    // mode of the key detected in its file) while its pitch module shifts it there.
    int key = std::clamp (ctx.globalKey, 0, 11);
    bool minor = ctx.globalMinor;
    const int target = stem.targetKey.load (std::memory_order_relaxed);
    if (block.pitchOn && target >= 0 && target <= 11)
    {
        key = target;
        minor = stem.detectedKey.isMinor;
    }

    fxRack.processStereo (wetL, wetR, ctx, { block.fxOn, fxParams.data(), activeFxSlots, key, minor });
}

void StemRenderer::publishBlockSnapshotRT (const BlockContext& ctx, float peak) noexcept
{
    const auto& b = block;
    const float grainLevelSource = b.envelopeOn ? gate.grainEnvLevel : gate.audibleGate;
    const float dryLevelSource = b.envelopeOn ? dry.dryEnvLevel : dry.dryGate;
    const float shownPlayhead = (! ctx.playing && stem.retriggerPending.load (std::memory_order_relaxed))
                                    ? (float) b.regionStartNorm : (float) b.playhead;
    const bool withGrains = b.grainOn && ! ctx.rawBypass && output.smoothedDryWet > 0.02f;
    publishSnapshotRT (shownPlayhead, std::max (grainLevelSource, dryLevelSource),
                       std::min (1.0f, 0.5f * peak), withGrains, grainLevelSource);
}

} // namespace velun
