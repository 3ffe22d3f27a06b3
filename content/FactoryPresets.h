#pragma once
// The factory snapshots: eighteen ready-made sessions in three categories. Each is a row of
// master values and three or four stem configurations; a configuration names one factory audio
// file and gives every setting of the track made from it. Constant data, usable from any thread;
// applying a configuration is message-thread work.

#include <array>
#include <vector>

#include "content/DemoStemGenerator.h"
#include "engine/fx/EffectTables.h"

namespace velun
{

class StemSlot;

/** One parameter LFO switched on by a configuration. */
struct FactoryLfoCfg
{
    int target = 0;        // TrackModId
    int shape = 0;         // LfoShape
    float rate = 0.34f;    // free: the LFO's normalised rate; synced: sync-table row control
    float depth = 0.35f;
    bool sync = false;
};

/** One FX slot of a configuration. */
struct FactoryFxCfg
{
    EffectType type = EffectType::Noir;
    float amount = 0.0f;
};

/** Every setting of one factory track; the field names are the StemSlot fields they set. */
struct FactoryStemCfg
{
    FactoryStemId id = 0;
    const char* customName = nullptr;

    float volume = 0.78f;
    float inputGainDb = 0.0f;
    float trackDryWet = 1.0f;
    int targetKey = -1;
    int octave = 0;
    float detuneCents = 0.0f;    // applied clamped to -1.5..1.5
    int loopMode = 1;            // LoopMode
    float regionStart = 0.0f;
    float regionEnd = 1.0f;
    bool grainTempoSync = false;

    float grainAmount = 0.35f;
    float grainLength = 0.52f;
    float grainSpeed = 0.0f;
    float scatter = 0.0f;
    float grainJitter = 0.0f;
    float reverseChance = 0.0f;
    float scanSpeed = 0.25f;
    float autoPan = 0.0f;
    float panSpeed = 0.38f;
    float stereoSpread = 0.25f;
    float grainAttack = 0.16f;
    float grainDecay = 0.35f;
    float grainSustain = 1.0f;
    float grainRelease = 0.28f;
    float trackAttack = 0.05f;
    float trackDecay = 0.35f;
    float trackSustain = 1.0f;
    float trackRelease = 0.22f;

    int filterMode = 0;          // FilterMode
    float filterCutoff = 1.0f;
    float filterResonance = 0.0f;
    float filterDrive = 0.0f;

    bool noiseEnabled = false;
    bool noiseBypassFx = true;
    int noiseType = 1;           // NoiseType
    float noiseLevel = 0.32f;
    float noiseCrackle = 0.3f;
    float noiseCutoff = 0.62f;
    float noiseShape = 0.24f;

    std::array<FactoryFxCfg, 4> fx {};    // FX slots 0..3
    std::vector<FactoryLfoCfg> lfos;

    /** Writes the configuration into the stem: name, switches, pitch (the root key from the file
        where its name carries one), mix, region and playhead, every module's values, four FX slots
        (slots 4..7 silenced), noise, and the listed LFOs with every other LFO switched off.
        Message thread. */
    void applyTo (StemSlot& stem) const;

    /** The key in the factory file's name (0..11), or -1 for the files without one. */
    static int rootKeyOfFactoryFile (FactoryStemId id) noexcept;
};

/** A factory snapshot's master row. */
struct FactoryPresetRow
{
    const char* name;
    int category;      // 0 "Ambient & Cinematic", 1 "Experimental & Textural", 2 "Rhythmic & Pulsing"
    float bpm;
    float tuningHz;
    float masterVolume;
    int keyRoot;       // pitch class 0..11
    bool keyIsMinor;
};

class FactoryPresets
{
public:
    static constexpr int numPresets = 18;
    static constexpr int numCategories = 3;

    /** The eighteen master rows (static storage). */
    static const std::array<FactoryPresetRow, numPresets>& getAllPresets() noexcept;

    /** The label a category is listed under; empty outside 0..2. */
    static const char* getCategoryName (int category) noexcept;

    /** The stem configurations of snapshot `index`, in track order; an index outside 0..16
        gives snapshot 17's. */
    static std::vector<FactoryStemCfg> buildPresetStems (int index);

private:
    FactoryPresets() = delete;
};

} // namespace velun
