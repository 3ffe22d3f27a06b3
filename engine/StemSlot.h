#pragma once
// One track ("stem"): a decoded audio file, every sound parameter of its seven rack
// modules, one LFO per continuous parameter, the order of its module cards, the analysis
// made when the track is created, and the renderer (StemRenderer.h) that keeps the audio
// thread's state between blocks and runs the stages of the render.
//
// Threads: the parameter fields are atomics written by the message thread (and by the
// MIDI mapping engine on the audio thread) and read by the renderer once per block; no
// field is tied to another by a lock. The renderer belongs to the audio thread.
// `rackLayout`, `file`, `fileName` and the constructor's results are message-thread
// only or fixed after construction. `nameLock` guards `customName` only.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/BlockContext.h"
#include "engine/DspHelpers.h"
#include "engine/GrainSnapshot.h"
#include "engine/TrackOverview.h"
#include "engine/GrainPlayer.h"
#include "engine/LfoBank.h"
#include "engine/RackModule.h"
#include "engine/Randomizer.h"
#include "engine/ScaleQuantizer.h"
#include "engine/StemDefaults.h"
#include "engine/StemRenderer.h"
#include "engine/TrackModId.h"
#include "engine/fx/EffectTables.h"
#include "engine/fx/ModularFXRack.h"

namespace velun
{

class StemSlot;

/** The default of a parameter field, from its row of the parameter table (defined there). */
template <typename T>
T trackParameterDefault (std::atomic<T> StemSlot::* field) noexcept;

class StemSlot
{
public:
    static constexpr int overviewBins = trackOverviewBins;
    static constexpr int miniOverviewBins = trackMiniOverviewBins;
    static constexpr int numVoices = GrainPlayer::numVoices;
    static constexpr int maxTargetVoices = 24;
    static constexpr int maxCustomNameLength = 64;

    /** Takes over the decoded buffer (one or two channels, never written) and analyses it:
        stem seed, overviews, key, automatic region and first playhead. Message thread. */
    StemSlot (const juce::File& audioFile,
              std::shared_ptr<const juce::AudioBuffer<float>> decodedAudio,
              double fileSampleRate,
              int seed);

    StemSlot (const StemSlot&) = delete;
    StemSlot& operator= (const StemSlot&) = delete;
    StemSlot (StemSlot&&) = delete;
    StemSlot& operator= (StemSlot&&) = delete;

    //==============================================================================
    // Names (any thread that may block briefly; never the audio thread)
    juce::String getDisplayName() const;
    void setCustomName (const juce::String& newName);

    //==============================================================================
    // FX slots and rack layout (message thread)
    void setFxSlot (int slot, EffectType type, float amount);
    void applyFxRackPreset (int index);
    void initDefaultFxAndRack();

    bool hasRackModule (RackModuleType type) const;
    void ensureRackModuleVisible (RackModuleType type, bool uncollapse);
    void removeRackModule (RackModuleType type);

    /** The module's enable flag, the parameter table's power-switch row of that module; null for
        a value that is no module. */
    std::atomic<bool>* getModuleEnableFlag (RackModuleType type) noexcept;
    const std::atomic<bool>* getModuleEnableFlag (RackModuleType type) const noexcept;
    void setModuleEnabled (RackModuleType type, bool shouldBeEnabled) noexcept;
    bool isModuleEnabled (RackModuleType type) const noexcept;

    /** The mod ids of one module: its parameter rows that carry an LFO in table order, then for
        the effects rack its slot amounts; the order clipboards and the randomizer visit them. */
    static std::vector<int> getModIdsForModule (RackModuleType type);

    /** First overview bin in [start, end] louder than 0.085, as a normalised position. */
    double findFirstAudibleNormInRange (double start, double end) const noexcept;

    //==============================================================================
    // State trees and clipboards (message thread; defined with the state code)
    juce::ValueTree toValueTree() const;
    void fromValueTree (const juce::ValueTree& tree);
    juce::ValueTree copyModuleState (RackModuleType type) const;
    bool pasteModuleState (const juce::ValueTree& clip);
    juce::ValueTree copyAllModulesState() const;
    bool pasteAllModulesState (const juce::ValueTree& clip);

    //==============================================================================
    // Randomizer (message thread; draws only from the caller's generator)
    /** Rolls one module (module locks are not consulted); allowLfoSeed false never switches an LFO on. */
    void randomizeModule (RackModuleType type, RandomizerFlavor flavour, juce::Random& random,
                          const RandomizerLocks& locks, bool allowLfoSeed);
    /** Rolls every module whose lock bit is clear, all in one character, and the loop mode. */
    void randomizeAllModules (RandomizerFlavor flavour, juce::Random& random, const RandomizerLocks& locks);

    //==============================================================================
    // Rendering: the renderer's entry points, for the processor.
    /** Sizes the scratch buses and prepares filter, noise and FX rack. Message thread,
        while the audio thread does not render this stem. Throws std::bad_alloc. */
    void prepare (double sampleRate, int maxBlockSize) { renderer.prepare (sampleRate, maxBlockSize); }

    /** Silences the stem (transport rewind). Audio thread. */
    void reset() noexcept { renderer.reset(); }

    /** Renders one block of `context.numSamples` frames and adds it into `out` (noise that
        bypasses the effects goes into `post`). Audio thread; never allocates or locks. */
    void processAdd (juce::AudioBuffer<float>& out, juce::AudioBuffer<float>& post,
                     const BlockContext& context) noexcept
    {
        renderer.processAdd (out, post, context);
    }

    /** Posts a seek, clamped into the region; taken by the next block. Any thread. */
    void setPlayheadNormalized (float position) noexcept;

    /** One step of the stem's xorshift32 source: the low 24 bits times 2^-24, in [0, 1). */
    float nextRandom01() noexcept { return renderer.nextRandom01(); }

    //==============================================================================
    // Parameter fields, in declaration order. Each scalar field is one row of
    // TrackParameterTable.h, which gives its default, range, stored name and LFO.
    std::atomic<bool> muted { trackParameterDefault (&StemSlot::muted) };
    std::atomic<bool> soloed { trackParameterDefault (&StemSlot::soloed) };
    std::atomic<float> trackDryWet { trackParameterDefault (&StemSlot::trackDryWet) };
    std::atomic<bool> pitchEnabled { trackParameterDefault (&StemSlot::pitchEnabled) };
    std::atomic<float> inputGainDb { trackParameterDefault (&StemSlot::inputGainDb) };
    std::atomic<float> volume { trackParameterDefault (&StemSlot::volume) };
    std::atomic<int> octave { trackParameterDefault (&StemSlot::octave) };
    std::atomic<float> detuneCents { trackParameterDefault (&StemSlot::detuneCents) };
    std::atomic<int> rootKey { trackParameterDefault (&StemSlot::rootKey) };
    std::atomic<int> targetKey { trackParameterDefault (&StemSlot::targetKey) };
    std::atomic<bool> grainEnabled { trackParameterDefault (&StemSlot::grainEnabled) };
    std::atomic<bool> grainTempoSync { trackParameterDefault (&StemSlot::grainTempoSync) };
    std::atomic<float> grainAmount { trackParameterDefault (&StemSlot::grainAmount) };
    std::atomic<float> grainLength { trackParameterDefault (&StemSlot::grainLength) };
    std::atomic<float> grainSpeed { trackParameterDefault (&StemSlot::grainSpeed) };
    std::atomic<float> reverseChance { trackParameterDefault (&StemSlot::reverseChance) };
    std::atomic<float> scatter { trackParameterDefault (&StemSlot::scatter) };
    std::atomic<float> grainJitter { trackParameterDefault (&StemSlot::grainJitter) };
    std::atomic<bool> effectsEnabled { trackParameterDefault (&StemSlot::effectsEnabled) };
    std::atomic<int> numFxSlots { stemDefaults::numFxSlots };       // the FX rack: not a table row
    std::array<std::atomic<int>, numFxSlotsMax> fxSlotTypes {};     // EffectType values
    std::array<std::atomic<float>, numFxSlotsMax> fxSlotAmounts {};
    std::atomic<bool> movementEnabled { trackParameterDefault (&StemSlot::movementEnabled) };
    std::atomic<float> scanSpeed { trackParameterDefault (&StemSlot::scanSpeed) };
    std::atomic<float> autoPan { trackParameterDefault (&StemSlot::autoPan) };
    std::atomic<float> panSpeed { trackParameterDefault (&StemSlot::panSpeed) };
    std::atomic<float> stereoSpread { trackParameterDefault (&StemSlot::stereoSpread) };
    std::atomic<bool> envelopeEnabled { trackParameterDefault (&StemSlot::envelopeEnabled) };
    std::atomic<int> adsrTarget { trackParameterDefault (&StemSlot::adsrTarget) };     // display only: 0 grain, 1 dry envelope
    std::atomic<float> grainAttack { trackParameterDefault (&StemSlot::grainAttack) };
    std::atomic<float> grainDecay { trackParameterDefault (&StemSlot::grainDecay) };
    std::atomic<float> grainSustain { trackParameterDefault (&StemSlot::grainSustain) };
    std::atomic<float> grainRelease { trackParameterDefault (&StemSlot::grainRelease) };
    std::atomic<float> trackAttack { trackParameterDefault (&StemSlot::trackAttack) };
    std::atomic<float> trackDecay { trackParameterDefault (&StemSlot::trackDecay) };
    std::atomic<float> trackSustain { trackParameterDefault (&StemSlot::trackSustain) };
    std::atomic<float> trackRelease { trackParameterDefault (&StemSlot::trackRelease) };
    std::atomic<bool> filterEnabled { trackParameterDefault (&StemSlot::filterEnabled) };
    std::atomic<int> filterMode { trackParameterDefault (&StemSlot::filterMode) };     // FilterMode
    std::atomic<float> filterCutoff { trackParameterDefault (&StemSlot::filterCutoff) };
    std::atomic<float> filterResonance { trackParameterDefault (&StemSlot::filterResonance) };
    std::atomic<float> filterDrive { trackParameterDefault (&StemSlot::filterDrive) };
    std::atomic<bool> noiseEnabled { trackParameterDefault (&StemSlot::noiseEnabled) };
    std::atomic<bool> noiseBypassFx { trackParameterDefault (&StemSlot::noiseBypassFx) };
    std::atomic<int> noiseType { trackParameterDefault (&StemSlot::noiseType) };       // NoiseType
    std::atomic<float> noiseLevel { trackParameterDefault (&StemSlot::noiseLevel) };
    std::atomic<float> noiseCrackle { trackParameterDefault (&StemSlot::noiseCrackle) };
    std::atomic<float> noiseCutoff { trackParameterDefault (&StemSlot::noiseCutoff) };
    std::atomic<float> noiseShape { trackParameterDefault (&StemSlot::noiseShape) };
    std::atomic<int> loopMode { trackParameterDefault (&StemSlot::loopMode) };         // LoopMode
    std::atomic<float> regionStart { trackParameterDefault (&StemSlot::regionStart) };
    std::atomic<float> regionEnd { trackParameterDefault (&StemSlot::regionEnd) };

    //==============================================================================
    // Further members, in declaration order
    LfoBank lfos;                                // one LFO per TrackModId
    std::vector<RackModuleEntry> rackLayout;     // message thread only
    juce::File file;
    juce::SpinLock nameLock;                     // guards customName; never taken by the audio thread
    juce::String fileName;
    juce::String customName;
    std::shared_ptr<const juce::AudioBuffer<float>> audio;
    double fileSampleRate = 48000.0;
    double durationSeconds = 0.0;
    KeyDetectionResult detectedKey;
    int seed = 0;
    std::array<float, overviewBins> overview {};
    std::array<float, miniOverviewBins> miniOverview {};

    // What the renderer publishes and the requests it takes: written and read across threads.
    std::atomic<double> playheadNorm { 0.0 };        // relaxed: written by audio, read by the window
    std::atomic<float> pendingSeek { -1.0f };        // normalised; -1 = none
    std::atomic<bool> retriggerPending { false };
    std::atomic<int> dryEnvelopeRequest { 0 };       // 0 none, 1 restart at attack, 2 restart at decay

    std::array<std::atomic<float>, numTrackModIds> effectiveValues {};  // relaxed: audio writes, window reads
    std::array<GrainSnapshot, 2> grainSnapshots;
    std::atomic<int> snapshotIndex { 0 };

    //==============================================================================
    /** The render state and stages. Audio thread only, apart from prepare(). */
    StemRenderer renderer { *this };

    // Read-only views of the renderer's tails, for the processor's still-sounding check.
    const DryTrackPlayer& dry { renderer.dry };
    const StemAudibleGate& gate { renderer.gate };
    const CreativeNoiseProcessor& noise { renderer.noise };
    const ModularFXRack& fxRack { renderer.fxRack };
};

/** The seed from which a stem's random streams and LFO phases derive: the file name's
    32-bit hash plus seed * 0x9E3779B1, XOR 0x9E3779B9, with 1337 in place of 0. */
uint32_t computeStemSeed (const juce::String& fileName, int seed) noexcept;

} // namespace velun
