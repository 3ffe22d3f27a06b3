#pragma once
// The grain player of a track: 32 voice slots, their scheduling over the block (the slot
// countdowns, the making of each grain with its random draws) and the per-voice runs that
// render them into the wet bus. It owns the voices and the block's scratch; the random
// stream, block state and smoothed gains it reads through its renderer, the stem's
// parameters and analysis through the stem, at the moment a grain is made, exactly as the
// per-sample reading does. Audio thread only, apart from prepare().

#include <array>

#include "engine/GrainBlockScratch.h"
#include "engine/GrainVoice.h"

namespace velun
{

class StemRenderer;
class StemSlot;

class GrainPlayer
{
public:
    static constexpr int numVoices = 32;

    GrainPlayer (StemRenderer& owner, const StemSlot& model) noexcept : renderer (owner), stem (model) {}

    GrainPlayer (const GrainPlayer&) = delete;
    GrainPlayer& operator= (const GrainPlayer&) = delete;

    /** Sizes the scratch for blocks of up to `maxBlockSize` frames. Message thread; throws
        std::bad_alloc. */
    void prepare (int maxBlockSize) { grainScratch.allocate (maxBlockSize); }

    /** Silences every slot. */
    void clearVoicesRT() noexcept;

    /** The grain engine's block constants into the stem's block state, and the pre-pass over
        the slots (newly enabled slots start staggered, a raised rate shortens countdowns). */
    void prepareGrainBlockRT (float bpm, bool playing) noexcept;

    /** Starts a grain on slot `voice`. Audio thread, from the stem's render only. */
    void spawnGrainOnVoice (int voice, float tuningHz, float bpm, double startSample, double endSample) noexcept;

    /** One sample of every voice through the plain formulas (tests' reference path). */
    void renderGrainVoicesPlainRT (bool live, float tuningHz, float bpm, float& left, float& right) noexcept;

    // The run path: the sample loop calls scheduleGrainsRT once per sample between
    // beginGrainRunsRT and finishGrainRunsRT, which renders the runs into the wet bus.
    void beginGrainRunsRT (int numSamples) noexcept;
    // The loop writes the sample's smoothed input gain into grainScratch.inputGain itself.
    // Most samples neither change the live state nor bring a slot's event, and leave here.
    void scheduleGrainsRT (int sample, bool live, float tuningHz, float bpm) noexcept
    {
        if ((live ? 1 : 0) != grainScratch.live || sample >= grainScratch.nextEvent)
            runGrainEventsRT (sample, live, tuningHz, bpm);
    }
    void finishGrainRunsRT (int numSamples, float* wetL, float* wetR) noexcept;

    std::array<GrainVoice, numVoices> voices {};
    GrainBlockScratch<numVoices> grainScratch;   // the block's grain passes

private:
    bool makeGrainRT (GrainVoice& v, float tuningHz, float bpm, double startSample, double endSample) noexcept;
    double nextGrainCountdownRT() noexcept;
    void runGrainEventsRT (int sample, bool live, float tuningHz, float bpm) noexcept;
    void setGrainsLiveRT (int sample, bool live) noexcept;
    void renderGrainRunsRT (int upTo) noexcept;
    void renderGrainRunRT (GrainVoice& v, int from, int count) noexcept;

    StemRenderer& renderer;
    const StemSlot& stem;
};

} // namespace velun
