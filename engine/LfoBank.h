#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include "engine/ModulationLaws.h"
#include "engine/TrackModId.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace velun
{

/** One low-frequency oscillator riding on a normalised (0..1) parameter.
    The settings are written by the message thread and read once per block by the audio thread;
    phase and random state belong to the audio thread after construction. */
struct ParamLFOSlot
{
    static constexpr bool  defaultEnabled = lfoDefaults::enabled;
    static constexpr bool  defaultSync    = lfoDefaults::sync;
    static constexpr int   defaultShape   = lfoDefaults::shape;
    static constexpr float defaultRate    = lfoDefaults::rate;
    static constexpr float defaultDepth   = lfoDefaults::depth;

    std::atomic<bool>  enabled { defaultEnabled };
    std::atomic<bool>  sync { defaultSync };
    std::atomic<int>   shape { defaultShape };   // LfoShape
    std::atomic<float> rate { defaultRate };     // free: exponential law; synced: sync-table row
    std::atomic<float> depth { defaultDepth };   // swing is ± depth / 2 around the base
    std::atomic<float> lastOffset { 0.0f };      // offset of the last block, 0 while inactive

    double   phase = 0.0;          // 0 <= phase < 1
    float    prevRandom = 0.0f;    // level of the cycle that ended, -1..1
    float    nextRandom = 0.0f;    // level of the current cycle, -1..1
    uint32_t rngState = 0x13579BDFu;

    // The free-running frequency of the last block and the rate it was worked out for: a
    // rate that stays put needs no std::pow per block. Audio thread.
    float freeRateOfLastBlock = -1.0f;
    double freeHzOfLastBlock = 0.0;

    ParamLFOSlot() noexcept { reseed (0); }

    /** Restarts phase and random stream from a seed (0 is replaced by 0x13579BDF). */
    void reseed (uint32_t seed) noexcept;

    /** Next value of this slot's random stream, -1..just under 1. */
    float nextRandomValue() noexcept;

    /** Audio thread, once per block: moves the phase on by blockSeconds and returns the base
        (0..1) plus the wave's offset, limited to 0..1. Inactive slots return the clamped base. */
    float advanceAndApply (float base, double blockSeconds, float bpm) noexcept;

    /** Frequency in Hz the current settings give at this tempo. */
    double currentFrequencyHz (float bpm) const noexcept;

    /** currentFrequencyHz for the audio thread's block step, the free rate's power kept from
        the last block while the rate stays the same. */
    double blockFrequencyHzRT (float bpm) noexcept;

    /** The wave (-1..1) at position t of the cycle for a shape, with the slot's random levels. */
    float waveAt (int shapeValue, float t) const noexcept;

    /** An "LFO" node with "id", "enabled", "sync", "shape", "rate", "depth". */
    juce::ValueTree toValueTree (const juce::String& id) const;

    /** Reads the settings as stored (not clamped); a missing property takes its default. */
    void fromValueTree (const juce::ValueTree& tree);

    /** True when saving this slot is needed: on, synced, or rate/depth moved off their defaults. */
    bool differsFromDefault() const noexcept;
};

/** The LFOs of one track, one per TrackModId. */
struct LfoBank
{
    static constexpr int numSlots = numTrackModIds;   // one LFO per TrackModId
    std::array<ParamLFOSlot, numSlots> slots;

    /** Slot i is seeded with 0x517CC1B7 + (i + 1) · 0x9E3779B9 (wrapping). */
    LfoBank() noexcept;

    ParamLFOSlot& operator[] (int i) noexcept             { return slots[(size_t) i]; }
    const ParamLFOSlot& operator[] (int i) const noexcept { return slots[(size_t) i]; }

    /** What a track does with its stem seed: slot i gets ((i + 1) · 0x9E3779B9) XOR stemSeed. */
    void reseedFromStemSeed (uint32_t stemSeed) noexcept;

    /** A node of the given type with one "LFO" child per slot that differs from the defaults. */
    juce::ValueTree toValueTree (const juce::String& type) const;

    /** Switches every LFO off (shape, rate, depth and phases kept), then applies the stored ones. */
    void fromValueTree (const juce::ValueTree& tree);

    /** True when any slot is switched on, whatever its depth. */
    bool hasAnyActive() const noexcept;
};

} // namespace velun
