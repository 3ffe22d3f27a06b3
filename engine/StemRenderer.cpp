// The per-block render of one track, in its fixed chain: modulated values and requests,
// silence detection, per sample the grains into the wet bus and the dry track into the dry
// bus, then filter, noise and FX rack on the wet bus, the final mix and the display snapshot.
// The sources' block constants and sample loop live in StemRenderSources.cpp, the
// dry-track player in DryTrackPlayer.cpp, the grain player in GrainPlayer.cpp and
// GrainRuns.cpp, the final mix in StemOutputMix.cpp, the modulated values in
// StemModulation.cpp; processAdd calls the stages in order. The state the stages keep
// between blocks sits in small objects on the renderer: the scan head (StemScanHead.h),
// the audible gate (StemAudibleGate.h), the smoothed gains (StemSmoothedGains.h) and the
// scratch buses (StemWorkBuses.h).

#include "engine/StemRenderer.h"
#include "engine/HostSampleRate.h"
#include "engine/ParameterLaws.h"
#include "engine/SessionValues.h"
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
    hostSampleRate = usableSampleRate (sampleRate);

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

            const float amplitude = grainEnvelopeShown (v) * grainLevelSource * output.smoothedDryWet;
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

    // A tuning or tempo a host cannot mean falls back to the default tuning and no tempo.
    BlockContext ctx = context;
    if (! std::isfinite (ctx.tuningHz) || ctx.tuningHz <= 0.0f)
        ctx.tuningHz = sessionrow::masterTuningHz.defaultValue;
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
    b.attack0 = dryAttackSeconds (b.mod (TrackModId::TrackAttack)); // unfitted dry attack, s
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
