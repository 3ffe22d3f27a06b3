#pragma once
// The audio-thread side of one track: the render state it keeps between blocks and the
// stages of its fixed chain (modulation, requests, silence, sources, filter, noise, FX
// rack, output mix, display snapshot). Its stem owns it and keeps the model: parameters,
// LFO settings, analysis, names and layout. The renderer reads those through its stem
// once per block (the playhead and the seek and envelope requests at the moments the
// chain takes them) and publishes the playhead, the effective values and the grain
// snapshot back onto the stem, where the window reads them.
//
// Threads: audio thread only, apart from prepare() (message thread, while the audio
// thread does not render this stem) and the stem's constructor and state code, which
// set the initial read position, random state and auto-pan phase.

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

#include "engine/BlockContext.h"
#include "engine/CreativeNoiseProcessor.h"
#include "engine/DryTrackPlayer.h"
#include "engine/GrainPlayer.h"
#include "engine/MultiModeSVF.h"
#include "engine/StemAudibleGate.h"
#include "engine/StemBlockState.h"
#include "engine/StemOutputMix.h"
#include "engine/StemScanHead.h"
#include "engine/StemSmoothedGains.h"
#include "engine/StemWorkBuses.h"
#include "engine/fx/EffectTables.h"
#include "engine/fx/ModularFXRack.h"

namespace velun
{

class StemSlot;

class StemRenderer
{
public:
    explicit StemRenderer (StemSlot& owner) noexcept : grains (*this, owner), stem (owner) {}

    StemRenderer (const StemRenderer&) = delete;
    StemRenderer& operator= (const StemRenderer&) = delete;

    /** Sizes the scratch buses and prepares filter, noise and FX rack. Message thread,
        while the audio thread does not render this stem. Throws std::bad_alloc. */
    void prepare (double sampleRate, int maxBlockSize);

    /** Silences the stem (transport rewind). Audio thread. */
    void reset() noexcept;

    /** Renders one block of `context.numSamples` frames and adds it into `out` (noise that
        bypasses the effects goes into `post`). Audio thread; never allocates or locks. */
    void processAdd (juce::AudioBuffer<float>& out, juce::AudioBuffer<float>& post,
                     const BlockContext& context) noexcept;

    /** One step of the stem's xorshift32 source: the low 24 bits times 2^-24, in [0, 1). */
    float nextRandom01() noexcept;

    //==============================================================================
    // Render state, in declaration order
    double hostSampleRate = 48000.0;  // set by prepare
    StemWorkBuses buses;              // the wet and dry scratch buses

    DryTrackPlayer dry;               // the dry-track player and its own state
    GrainPlayer grains;               // the grain voices, their scheduling and scratch
    StemOutputMix output;             // the dry/wet and raw-bypass mix into the processor's bus
    StemScanHead scanHead;            // Pendulum direction, auto-pan phase, Random-mode countdown
    StemAudibleGate gate;             // audible gate, grain envelope level and the edges acted on
    StemSmoothedGains smoothed;       // input gain and volume gliding toward their targets

    uint32_t rngState = 1337u;        // the stem's xorshift32 state: grains and noise seeds
    bool plainReferenceRender = false; // tests only: grains and dry reads through the plain per-sample
                                       // formulas (std::cos envelopes, per-channel reads) the fast path must match

    MultiModeSVF filter;
    CreativeNoiseProcessor noise;
    ModularFXRack fxRack;

    /** Values fixed for one block, computed at its start. */
    StemBlockState block;

private:
    // The stages of processAdd, in the order it calls them.
    enum class Silence { sounding, ringing, finished };
    void beginBlockRT (const BlockContext& ctx) noexcept;
    int modulateBlockRT (const BlockContext& ctx, std::array<FxSlotParam, numFxSlotsMax>& fxParams) noexcept;
    int computeModulatedValuesRT (bool rawBypass, double lfoSeconds, float bpm,
                                  std::array<FxSlotParam, numFxSlotsMax>& fxParams) noexcept;
    void takeRequestsRT (const BlockContext& ctx) noexcept;
    Silence checkSilenceRT (const BlockContext& ctx) noexcept;
    bool clearBusesRT (int numSamples) noexcept;
    void prepareDryBlockRT (const BlockContext& ctx) noexcept;
    void renderSourcesRT (const BlockContext& ctx, bool silentBuses,
                          float* wetL, float* wetR, float* dryL, float* dryR) noexcept;
    void filterWetRT (float* wetL, float* wetR, int numSamples) noexcept;
    void addNoiseRT (juce::AudioBuffer<float>& post, float* wetL, float* wetR, int numSamples) noexcept;
    void processRackRT (const BlockContext& ctx, float* wetL, float* wetR,
                        const std::array<FxSlotParam, numFxSlotsMax>& fxParams, int activeFxSlots) noexcept;
    void publishBlockSnapshotRT (const BlockContext& ctx, float peak) noexcept;
    void publishSnapshotRT (float playhead, float level, float outputLevel, bool withGrains, float grainLevelSource) noexcept;

    StemSlot& stem;                   // the model: parameters, analysis, published values
};

} // namespace velun
