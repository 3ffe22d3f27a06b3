// The per-block render of one track: modulated values, requests, silence detection, the
// dry-track player, then filter, noise and FX rack on the wet bus, and the final mix.
// The grain voices live in GrainEngine.cpp.

#include "engine/StemSlot.h"

#include <algorithm>
#include <cmath>

namespace velun
{

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 2.0 * pi;
constexpr float sqrt2 = 1.41421356237f;

/** A parameter as the renderer uses it: a non-finite value (a bad state file) is its default. */
inline float readParam (const std::atomic<float>& field, float fallback) noexcept
{
    const float v = field.load (std::memory_order_relaxed);
    return std::isfinite (v) ? v : fallback;
}

inline bool readFlag (const std::atomic<bool>& flag) noexcept
{
    return flag.load (std::memory_order_relaxed);
}

inline double clampUnit (double x) noexcept
{
    return x > 0.0 ? (x < 1.0 ? x : 1.0) : 0.0;
}

/** A position clamped into [lo, hi]; NaN gives lo. */
inline double clampPosition (double x, double lo, double hi) noexcept
{
    if (! (x >= lo)) return lo;
    if (x > hi)      return hi;
    return x;
}
} // namespace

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
    const float start = readParam (regionStart, stemDefaults::regionStart);
    const float end = readParam (regionEnd, stemDefaults::regionEnd);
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

float StemSlot::readCubicRT (int channel, double position) const noexcept
{
    const int n = audio->getNumSamples();
    const double p = clampPosition (position, 1.0, (double) n - 3.0);
    const int j = (int) p;
    const float t = (float) (p - (double) j);
    const float* x = audio->getReadPointer (channel);

    const float ym1 = x[j - 1], y0 = x[j], y1 = x[j + 1], y2 = x[j + 2];
    const float c1 = 0.5f * (y1 - ym1);
    const float c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
    const float c3 = 0.5f * (y2 - ym1) + 1.5f * (y0 - y1);
    return ((c3 * t + c2) * t + c1) * t + y0;
}

void StemSlot::readStereoCubicRT (double position, float& left, float& right) const noexcept
{
    left = readCubicRT (0, position);
    right = audio->getNumChannels() > 1 ? readCubicRT (1, position) : left;
}

void StemSlot::jumpDryTrackRT (double normalisedPosition) noexcept
{
    dryPrevReadPos = dryReadPos;
    dryReadPos = clampPosition (normalisedPosition * block.positionScale, block.startSample, block.endSample);
    dryCrossfade = 0.0f;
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
    // 1. Early out.
    if (audio == nullptr || audio->getNumChannels() <= 0 || audio->getNumSamples() < 32 || numSamples <= 0)
        return;

    if (! std::isfinite (tuningHz) || tuningHz <= 0.0f)
        tuningHz = 440.0f;
    if (! std::isfinite (bpm))
        bpm = 0.0f;

    const double sr = hostSampleRate;
    auto& b = block;

    // 2. Region in normalised units and file samples; audibility.
    b.numFrames = audio->getNumSamples();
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

    // 3. Modulated values. Under raw bypass every module counts as off and no LFO runs.
    const bool grainOn = ! rawBypass && readFlag (grainEnabled);
    const bool pitchOn = ! rawBypass && readFlag (pitchEnabled);
    const bool fxOn = ! rawBypass && readFlag (effectsEnabled);
    const bool filterOn = ! rawBypass && readFlag (filterEnabled);
    const bool movementOn = ! rawBypass && readFlag (movementEnabled);
    const bool envelopeOn = ! rawBypass && readFlag (envelopeEnabled);
    const bool noiseOn = ! rawBypass && readFlag (noiseEnabled);
    b.grainOn = grainOn;
    b.pitchOn = pitchOn;
    b.movementOn = movementOn;
    b.envelopeOn = envelopeOn;

    const double lfoSeconds = (audible || audibleGate > 3.0e-4f) ? (double) numSamples / sr : 0.0;
    auto& eff = b.eff;

    const auto modulate = [&] (int id, float base) noexcept
    {
        const float v = rawBypass ? clamp01 (base)
                                  : clamp01 (lfos.slots[(size_t) id].advanceAndApply (base, lfoSeconds, bpm));
        eff[(size_t) id] = v;
        effectiveValues[(size_t) id].store (v, std::memory_order_relaxed);
    };

    {
        const float gainDb = readParam (inputGainDb, stemDefaults::inputGainDb);

        modulate (0, clamp01 (readParam (volume, stemDefaults::volume) / 1.25f));
        modulate (1, (readParam (detuneCents, stemDefaults::detuneCents) + 50.0f) * 0.01f);
        modulate (2, readParam (grainAmount, stemDefaults::grainAmount));
        modulate (3, readParam (grainLength, stemDefaults::grainLength));
        modulate (4, (readParam (grainSpeed, stemDefaults::grainSpeed) + 1.0f) * 0.5f);
        modulate (5, readParam (reverseChance, stemDefaults::reverseChance));
        modulate (6, readParam (scatter, stemDefaults::scatter));
        modulate (11, clamp01 (readParam (scanSpeed, stemDefaults::scanSpeed)));
        modulate (12, readParam (autoPan, stemDefaults::autoPan));
        modulate (13, readParam (panSpeed, stemDefaults::panSpeed));
        modulate (14, readParam (stereoSpread, stemDefaults::stereoSpread));
        modulate (15, readParam (grainAttack, stemDefaults::grainAttack));
        modulate (16, readParam (grainDecay, stemDefaults::grainDecay));
        modulate (17, readParam (grainSustain, stemDefaults::grainSustain));
        modulate (18, readParam (grainRelease, stemDefaults::grainRelease));
        modulate (19, readParam (filterCutoff, stemDefaults::filterCutoff));
        modulate (20, readParam (filterResonance, stemDefaults::filterResonance));
        modulate (21, readParam (filterDrive, stemDefaults::filterDrive));
        modulate (22, readParam (noiseLevel, stemDefaults::noiseLevel));
        modulate (23, readParam (noiseCrackle, stemDefaults::noiseCrackle));
        modulate (24, readParam (noiseCutoff, stemDefaults::noiseCutoff));
        modulate (25, readParam (noiseShape, stemDefaults::noiseShape));
        modulate (30, readParam (trackDryWet, stemDefaults::trackDryWet));
        modulate (31, readParam (trackAttack, stemDefaults::trackAttack));
        modulate (32, readParam (trackDecay, stemDefaults::trackDecay));
        modulate (33, readParam (trackSustain, stemDefaults::trackSustain));
        modulate (34, readParam (trackRelease, stemDefaults::trackRelease));
        modulate (35, readParam (grainJitter, stemDefaults::grainJitter));
        modulate (36, gainDb < -24.0f ? 0.0f : (std::min (24.0f, gainDb) + 24.0f) / 48.0f);
    }

    // FX slots: only the active ones advance their LFO.
    const int activeFxSlots = std::clamp (numFxSlots.load (std::memory_order_relaxed), 1, numFxSlotsMax);
    std::array<FxSlotParam, numFxSlotsMax> fxParams {};
    for (int i = 0; i < numFxSlotsMax; ++i)
    {
        const int id = getTrackFxSlotModId (i);
        const float amount = readParam (fxSlotAmounts[(size_t) i], stemDefaults::fxSlotAmount);

        if (i < activeFxSlots)
        {
            modulate (id, amount);
            const int type = std::clamp (fxSlotTypes[(size_t) i].load (std::memory_order_relaxed), 0, 21);
            fxParams[(size_t) i] = { static_cast<EffectType> (type), eff[(size_t) id] };
        }
        else
        {
            eff[(size_t) id] = clamp01 (amount);
            effectiveValues[(size_t) id].store (eff[(size_t) id], std::memory_order_relaxed);
            fxParams[(size_t) i] = { static_cast<EffectType> (0), 0.0f };
        }
    }

    // 4. Requests and jumps.
    const float dryWetTarget = rawBypass ? 0.0f : eff[30];
    const bool grainOnly = ! rawBypass && grainOn && dryWetTarget > 0.99f;
    const double attack0 = std::pow (clampUnit (eff[31]), 2.1) * 7.998 + 0.002;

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
            dryEnvElapsed = 0.0;
            if (audible)
            {
                if (attack0 > 0.015)
                    dryEnvLevel = 0.0f;
                dryEnvStage = dryEnvAttack;
            }
        }
        else if (! (dryReadPos >= b.startSample && dryReadPos <= b.endSample))
        {
            dryReadPos = clampPosition (ph * m, b.startSample, b.endSample);
        }
    }

    if (audible && envelopeOn && envelopeRequest == 1)
    {
        dryEnvElapsed = 0.0;
        if (attack0 > 0.015)
            dryEnvLevel = 0.0f;
        dryEnvStage = dryEnvAttack;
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

        const bool fxTail = fxOn && (fxRack.tailEnergy > 1.5e-5f || fxRack.tailHold > 0);
        const bool noiseTail = noiseOn && noise.levelFollower > 0.001f;

        if (! fxTail && ! noiseTail)
        {
            playheadNorm.store (ph, std::memory_order_relaxed);
            publishSnapshotRT ((float) ph, 0.0f, 0.0f, false, 0.0f);
            return;
        }

        silentBuses = true;
    }

    playheadNorm.store (ph, std::memory_order_relaxed);

    // 6. Buses. A block longer than the prepared size renders nothing.
    if (workBuffers[0].getNumSamples() < numSamples || workBuffers[1].getNumSamples() < numSamples
        || workBuffers[0].getNumChannels() < 2 || workBuffers[1].getNumChannels() < 2)
        return;

    for (auto& bus : workBuffers)
        bus.clear (0, numSamples);

    float* wetL = workBuffers[0].getWritePointer (0);
    float* wetR = workBuffers[0].getWritePointer (1);
    float* dryL = workBuffers[1].getWritePointer (0);
    float* dryR = workBuffers[1].getWritePointer (1);

    // 7. Block constants.
    // 7.1 Grain engine.
    prepareGrainBlockRT (bpm, playing);

    // 7.2 Effective loop mode.
    int mode = std::clamp (loopMode.load (std::memory_order_relaxed), 0, numLoopModes - 1);
    if (mode == (int) LoopMode::Freeze && ! grainOn)
        mode = (int) LoopMode::Forward;
    const bool isForward = mode == (int) LoopMode::Forward;
    const bool isPendulum = mode == (int) LoopMode::Pendulum;
    const bool isReverse = mode == (int) LoopMode::Reverse;
    const bool isFreeze = mode == (int) LoopMode::Freeze;
    const bool isRandom = mode == (int) LoopMode::Random;

    // 7.3 Scan.
    double scanAmount = 0.25, scanRate = 1.0;
    if (movementOn)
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

    // 7.4 Auto-pan.
    const double panDepth = movementOn ? (double) eff[12] : 0.0;
    const double panRate = 0.05 * std::pow (100.0, clampUnit (eff[13]));

    // 7.5 Gains.
    const double inputDb = pitchOn ? (double) eff[36] * 48.0 - 24.0 : 0.0;
    const float inputGainLinear = std::abs (inputDb) < 0.02 ? 1.0f : (float) std::pow (10.0, inputDb / 20.0);
    const float volumeGain = eff[0] * 1.25f;

    // 7.6 Dry envelope.
    const double decayTime = std::pow (clampUnit (eff[32]), 2.1) * 7.975 + 0.025;
    const double sustainLevel = std::pow (clampUnit (eff[33]), 1.8);
    const double releaseTime = std::pow (clampUnit (eff[34]), 2.1) * 7.99 + 0.01;
    const double releaseUsed = playing ? releaseTime : std::max (releaseTime, 1.45);
    const float cRel = (float) std::exp (-4.6 / std::max (releaseUsed * sr, 16.0));
    double loopRelease = releaseTime > 0.018 ? releaseTime : 0.0;
    double attackTime = attack0;
    {
        const double regionSeconds = b.regionLength / std::max (fileSampleRate, 1.0);
        const double total = attack0 + loopRelease;
        if (total > 0.001 && 0.96 * regionSeconds < total)
        {
            // A loop shorter than attack plus release: shorten both together.
            const double k = 0.96 * regionSeconds / total;
            attackTime = k * attack0;
            loopRelease = k * loopRelease;
        }
    }
    const float c4 = (float) std::exp (-1.0 / std::max (0.004 * sr, 4.0));

    // 7.7 Gates.
    const double gateTau = audible ? 0.025 : (playing ? 0.08 : 0.38);
    const float cg = (float) std::exp (-1.0 / std::max (gateTau * sr, 1.0));
    const float cUp = (float) std::exp (-1.0 / std::max (0.03 * sr, 1.0));
    const float cDown = (float) std::exp (-1.0 / std::max ((playing ? 0.08 : 0.42) * sr, 1.0));

    // 7.8 Start and stop of sound.
    if (audible && ! wasAudible)
    {
        if (retriggerPending.exchange (false))
        {
            ph = isReverse ? b.regionEndNorm : rs;
            jumpDryTrackRT (ph);
        }
        dryEnvElapsed = 0.0;
        if (attackTime > 0.015)
            dryEnvLevel = 0.0f;
        dryEnvStage = dryEnvAttack;
    }
    else if (! audible && wasAudible)
    {
        dryEnvStage = dryEnvRelease;
    }
    wasAudible = audible;

    // 7.9 Pitch.
    b.pitchSemitones = 0.0;
    if (pitchOn)
    {
        int keyShift = 0;
        const int root = rootKey.load (std::memory_order_relaxed);
        const int target = targetKey.load (std::memory_order_relaxed);
        if (root >= 0 && root <= 11 && target >= 0 && target <= 11)
        {
            keyShift = target - root;
            if (keyShift < 0)  keyShift += 12;
            if (keyShift >= 7) keyShift -= 12;
        }
        const int oct = std::clamp (octave.load (std::memory_order_relaxed), -2, 2);
        b.pitchSemitones = 12.0 * oct + keyShift + ((double) eff[1] * 100.0 - 50.0) * 0.01;
    }
    const double tuningRatio = rawBypass ? 1.0 : (double) tuningHz / 440.0;
    double increment = std::pow (2.0, b.pitchSemitones / 12.0) * fileSampleRate / sr * tuningRatio;
    if (isReverse)
        increment = -increment;

    // 7.10 Others.
    const float dryMakeup = grainOn ? 1.15f : 1.0f;
    const float crossfadeStep = (float) (1.0 / std::max (0.014 * sr, 32.0));
    const double edgeFade = std::min (0.018 * fileSampleRate, 0.25 * b.regionLength);
    const bool dryDrives = ! grainOn || rawBypass || dryWetTarget < 0.2f;
    const bool randomLive = isRandom && hasJumpInterval;
    const bool dryIntoWet = ! grainOn && ! rawBypass;

    // 8. Per sample: gates, movement, grains into the wet bus, dry track into the dry bus.
    if (! silentBuses)
    {
        float panLeft = 1.0f, panRight = 1.0f;
        const double halfPi = pi * 0.5;

        for (int i = 0; i < numSamples; ++i)
        {
            // 8.1 Smoothing.
            smoothedInputGain += (inputGainLinear - smoothedInputGain) * 0.002f;
            smoothedVolume += (volumeGain - smoothedVolume) * 0.0015f;

            // 8.2 Audible gate.
            const float gateTarget = audible ? 1.0f : 0.0f;
            audibleGate += (gateTarget - audibleGate) * (1.0f - (gateTarget > audibleGate ? cUp : cDown));

            // 8.3 Grain level.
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

            // 8.4 Auto-pan, refreshed every eight samples.
            if ((i & 7) == 0)
            {
                panLeft = panRight = 1.0f;
                if (panDepth > 0.002)
                {
                    autoPanPhase += 8.0 * twoPi * panRate / sr;
                    if (autoPanPhase > twoPi)
                        autoPanPhase -= twoPi;
                    const double theta = (1.0 + panDepth * std::sin (autoPanPhase)) * pi * 0.25;
                    panLeft = (float) std::cos (theta) * sqrt2;
                    panRight = (float) std::sin (theta) * sqrt2;
                }
            }

            // 8.5 Scan head.
            if ((grainLevel > 3.0e-4f || audible) && ! isFreeze)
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
                    if (ph >= b.regionEndNorm)      { ph = b.regionEndNorm; scanDirection = -1.0f; }
                    else if (ph <= rs)              { ph = rs; scanDirection = 1.0f; }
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
                        dryEnvElapsed = 0.0;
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

            // 8.6 Grain voices into the wet bus (set, not added).
            float grainL = 0.0f, grainR = 0.0f;
            if (grainOn)
                renderGrainsRT (grainLevel > 3.0e-4f || audible, tuningHz, bpm, grainL, grainR);
            const float grainGain = smoothedVolume * b.grainScale * grainLevel;
            wetL[i] = grainL * grainGain * panLeft;
            wetR[i] = grainR * grainGain * panRight;

            // 8.7 Dry gate.
            dryGate += (gateTarget - dryGate) * (1.0f - cg);

            // 8.8 Dry envelope.
            if (audible)
            {
                const double t = dryEnvElapsed / sr;
                double env;
                if (t < attackTime)
                    env = std::pow (clampUnit (t / std::max (attackTime, 0.001)), 2.2);
                else if (t - attackTime < decayTime)
                {
                    const double x = clampUnit ((t - attackTime) / std::max (decayTime, 0.005));
                    env = (1.0 - x) * (1.0 - x) * (1.0 - x) * (1.0 - sustainLevel) + sustainLevel;
                }
                else
                    env = sustainLevel;

                if (loopRelease > 0.018)
                {
                    // Fade out ahead of the end of travel so the loop restarts from silence.
                    const bool travellingDown = isReverse || (isPendulum && dryDirection < 0.0f);
                    const double distance = travellingDown ? dryReadPos - b.startSample : b.endSample - dryReadPos;
                    const double d = std::max (distance, 0.0) / fileSampleRate;
                    if (d < loopRelease)
                    {
                        const double u = clampUnit (d / loopRelease);
                        env *= u * u * (3.0 - 2.0 * u);
                    }
                }

                dryEnvLevel += ((float) env - dryEnvLevel) * (1.0f - c4);
                dryEnvElapsed += 1.0;
            }
            else if (dryEnvStage == dryEnvRelease)
            {
                dryEnvLevel += (0.0f - dryEnvLevel) * (1.0f - cRel);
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

            const float dryLevel = envelopeOn ? dryEnvLevel : dryGate;
            if (! audible && dryLevel <= 1.0e-4f)
                continue; // the dry track neither reads nor advances

            // 8.9 Dry sample.
            const double step = isPendulum ? dryDirection * increment : increment;
            float left, right;
            readStereoCubicRT (dryReadPos, left, right);

            if (dryCrossfade < 1.0f)
            {
                float oldL, oldR;
                readStereoCubicRT (clampPosition (dryPrevReadPos, b.startSample, b.endSample), oldL, oldR);
                const double theta = dryCrossfade * halfPi;
                const float gNew = (float) std::sin (theta), gOld = (float) std::cos (theta);
                left = gNew * left + gOld * oldL;
                right = gNew * right + gOld * oldR;
                dryPrevReadPos = clampPosition (dryPrevReadPos + step, b.startSample, b.endSample);
                dryCrossfade = std::min (dryCrossfade + crossfadeStep, 1.0f);
            }

            float edge = 1.0f;
            if (edgeFade > 2.0)
            {
                const double fromStart = dryReadPos - b.startSample;
                const double toEnd = b.endSample - dryReadPos;
                if (fromStart < edgeFade)
                    edge = (float) clampUnit (fromStart / edgeFade);
                else if (toEnd < edgeFade)
                    edge = (float) clampUnit (toEnd / edgeFade);
            }

            const float gain = smoothedInputGain * smoothedVolume * dryMakeup * dryLevel * edge;
            dryL[i] = left * gain * panLeft;
            dryR[i] = right * gain * panRight;
            if (dryIntoWet)
            {
                wetL[i] = dryL[i];
                wetR[i] = dryR[i];
            }

            // 8.10 Dry advance.
            if (audible || dryLevel > 0.0002f)
            {
                dryReadPos += step;
                bool wrapped = false;

                if (isReverse)
                {
                    if (dryReadPos <= b.startSample)
                    {
                        dryReadPos = b.endSample - std::fmod (b.startSample - dryReadPos, b.regionLength);
                        wrapped = true;
                    }
                }
                else if (isPendulum)
                {
                    if (dryReadPos >= b.endSample)      { dryReadPos = b.endSample; dryDirection = -1.0f; wrapped = true; }
                    else if (dryReadPos <= b.startSample) { dryReadPos = b.startSample; dryDirection = 1.0f; wrapped = true; }
                }
                else if (dryReadPos >= b.endSample)
                {
                    dryReadPos = b.startSample + std::fmod (dryReadPos - b.startSample, b.regionLength);
                    wrapped = true;
                }

                if (! std::isfinite (dryReadPos))
                    dryReadPos = b.startSample;

                if (wrapped)
                {
                    // The dry envelope restarts at every loop and every Pendulum turn.
                    dryEnvElapsed = 0.0;
                    if (audible)
                    {
                        if (attackTime > 0.015)
                            dryEnvLevel = 0.0f;
                        dryEnvStage = dryEnvAttack;
                    }
                }

                if (audible && dryDrives)
                {
                    ph = clampPosition (dryReadPos / m, rs, b.regionEndNorm);
                    playheadNorm.store (ph, std::memory_order_relaxed);
                }
            }
        }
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
        if (pitchOn && target >= 0 && target <= 11)
        {
            key = target;
            minor = detectedKey.isMinor;
        }

        fxRack.processStereo (wetL, wetR, numSamples, fxOn, fxParams.data(), activeFxSlots,
                              key, tuningHz, minor, bpm, ppq, playing);
    }

    // 10. Dry/wet and raw-bypass mix added into the output.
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
        if (grainOn)
        {
            if (smoothedDryWet != gainsFor)
            {
                gainsFor = smoothedDryWet;
                const double theta = smoothedDryWet * pi * 0.5;
                gDry = (float) std::cos (theta);
                gWet = (float) std::sin (theta);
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

    // 11. Snapshot.
    const float grainLevelSource = envelopeOn ? grainEnvLevel : audibleGate;
    const float dryLevelSource = envelopeOn ? dryEnvLevel : dryGate;
    const float shownPlayhead = (! playing && retriggerPending.load (std::memory_order_relaxed)) ? (float) rs : (float) ph;
    const bool withGrains = grainOn && ! rawBypass && smoothedDryWet > 0.02f;
    publishSnapshotRT (shownPlayhead, std::max (grainLevelSource, dryLevelSource),
                       std::min (1.0f, 0.5f * peak), withGrains, grainLevelSource);
}

} // namespace velun
