/*
 * Holds the table of eighteen built-in snapshots and the code that turns one into live track
 * settings. Data starts in three snapshot functions, where a small chained builder fills one
 * configuration per track; an index picks the function and the caller receives the finished
 * configurations by value. Each configuration is then written, field by field, into a stem slot's
 * atomics, which also clears state an earlier sound left there. The preset rows, the snapshot
 * cases and the category names are tied together only by index, so adding or moving an entry means
 * changing them in step.
 */
#include "content/FactoryPresets.h"

#include "engine/CreativeNoiseProcessor.h"
#include "engine/LfoBank.h"
#include "engine/MultiModeSVF.h"
#include "engine/RackModule.h"
#include "engine/StemSlot.h"
#include "engine/TrackModId.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <type_traits>

namespace velun
{
namespace
{
// The rack's effects by their names: fx::Noir is EffectType::Noir.
using fx = EffectType;

// These short names keep the loop() calls in the table to one line. RandomJumps stands for
// LoopMode::Random; the other four repeat their enumerator's name.
constexpr LoopMode Forward = LoopMode::Forward, Pendulum = LoopMode::Pendulum, Reverse = LoopMode::Reverse,
                   Freeze = LoopMode::Freeze, RandomJumps = LoopMode::Random;
constexpr FilterMode LP = FilterMode::LP, HP = FilterMode::HP, BP = FilterMode::BP;
// DriftShape is the LFO's Drift waveform, named apart from the effect of the same name, which the
// table writes as fx::Drift. Rise is used only on tempo-synced filter sweeps, in snapshots 15 and
// 17.
constexpr LfoShape Sine = LfoShape::Sine, DriftShape = LfoShape::Drift, Tri = LfoShape::Tri, Rise = LfoShape::Rise;
// Passed as the last argument of grains() and lfo(), where leaving it out means false. In grains()
// it changes how the speed is read, so it belongs with the sync1_ constants above and not with a
// free speed such as -0.34.
constexpr bool synced = true;

// Grain-rate control values that land on rows of the grain sync table: round(9 · (s + 1) / 2).
constexpr float sync1_16 = 0.7777778f, sync1_8T = 0.5555556f, sync1_8 = 0.3333334f, sync1_8D = 0.1111112f,
                sync1_4 = -0.1111111f;

/** Fills one configuration group by group, so each track of the table reads as one line of
    intent per module. Starts from the values every factory track shares. */
class Track
{
public:
    // Sets the values that the chained methods leave alone or may leave alone. Fields set neither
    // here nor by a method keep FactoryStemCfg's own defaults, so a new track should call the
    // eight methods from mix() to effects() as the existing ones do; noise() and lfo() are
    // optional.
    Track (FactoryStemId id, const char* name)
    {
        c.id = id;
        // Only the pointer is kept, not the characters. The string must outlive the configuration,
        // which the literals in the table do; a name built at run time in a temporary string would
        // leave it dangling by the time applyTo reads it.
        c.customName = name;
        // No method of this class changes the four track envelope values, so an edit here reaches
        // the tracks of all eighteen snapshots. They are separate from the grain envelope, which
        // grainEnv() sets per track.
        c.trackAttack = 0.05f;
        c.trackDecay = 0.35f;
        c.trackSustain = 1.0f;
        c.trackRelease = 0.22f;
        // noise off: Vinyl at 0.32 level, 0.3 crackle, 0.62 cutoff, 0.24 shape, past the effects
        c.noiseEnabled = false;
        c.noiseBypassFx = true;
        c.noiseType = static_cast<int> (NoiseType::Vinyl);
        c.noiseLevel = 0.32f;
        c.noiseCrackle = 0.3f;
        c.noiseCutoff = 0.62f;
        c.noiseShape = 0.24f;
    }

    // Like the other setters it returns the builder itself, so calls chain on one temporary. That
    // temporary lives until the whole return statement of the snapshot has finished, which is long
    // enough for the final conversion to copy the configuration out.
    Track& mix (float volume, float inputGainDb, float dryWet)
    {
        c.volume = volume; c.inputGainDb = inputGainDb; c.trackDryWet = dryWet;
        return *this;
    }

    // Keys count semitones from C, so 2 is D and 9 is A. The table uses -1 as target key for stems
    // 9, 10, 14 and 15 only. Detune is limited later, in applyTo: the 2.5 cents of "Warm Sanctuary
    // Pad" is stored as 1.5, and the -2.0 of "Seraphim Choir" as -1.5.
    Track& pitch (int targetKey, int octave, float detuneCents)
    {
        c.targetKey = targetKey; c.octave = octave; c.detuneCents = detuneCents;
        return *this;
    }

    // Start and end are fractions of the file, so 0.06 and 0.94 loop the middle 88 percent.
    // Neither this method nor applyTo orders or limits them, so the table has to keep start below
    // end and both within 0 to 1.
    Track& loop (LoopMode mode, float start, float end)
    {
        c.loopMode = static_cast<int> (mode); c.regionStart = start; c.regionEnd = end;
        return *this;
    }

    // With tempoSync on, speed is not a free rate but selects a row of the sync table: sync1_16
    // gives 9 x 1.7777778 / 2 = 8, and sync1_4 gives 9 x 0.8888889 / 2 = 4. The constants sit at
    // the centre of their row, so small rounding errors in the float cannot tip them into a
    // neighbouring one.
    Track& grains (float amount, float length, float speed, float scatter, float jitter, float reverse, bool tempoSync = false)
    {
        c.grainAmount = amount; c.grainLength = length; c.grainSpeed = speed;
        c.scatter = scatter; c.grainJitter = jitter; c.reverseChance = reverse;
        c.grainTempoSync = tempoSync;
        return *this;
    }

    Track& motion (float scanSpeed, float autoPan, float panSpeed, float stereoSpread)
    {
        c.scanSpeed = scanSpeed; c.autoPan = autoPan; c.panSpeed = panSpeed; c.stereoSpread = stereoSpread;
        return *this;
    }

    // Shapes the grains only; the envelope of the track as a whole comes from the constructor.
    // Both are switched on together by the single envelopeEnabled flag in applyTo.
    Track& grainEnv (float attack, float decay, float sustain, float release)
    {
        c.grainAttack = attack; c.grainDecay = decay; c.grainSustain = sustain; c.grainRelease = release;
        return *this;
    }

    // The mode travels as a plain int, the form in which the stem slot stores it. Drive affects
    // loudness as well as tone, so changing it calls for measuring the snapshot's level again.
    Track& filter (FilterMode mode, float cutoff, float resonance, float drive)
    {
        c.filterMode = static_cast<int> (mode); c.filterCutoff = cutoff;
        c.filterResonance = resonance; c.filterDrive = drive;
        return *this;
    }

    // Takes exactly four effects, the same number applyTo writes and announces in numFxSlots. A
    // fifth would need this signature, the array in the configuration and both figures in applyTo
    // changed together. Position matters: an LFO aimed at FxSlot1Amount is tied to a slot number
    // and not to an effect, so reordering the list changes what it moves.
    Track& effects (FactoryFxCfg slot0, FactoryFxCfg slot1, FactoryFxCfg slot2, FactoryFxCfg slot3)
    {
        c.fx = { slot0, slot1, slot2, slot3 };
        return *this;
    }

    // Calling this is what turns noise on; a track that skips it stays silent there but still
    // carries the constructor's Vinyl settings. Five tracks use it, one each in snapshots 1, 4, 8,
    // 11 and 14.
    Track& noise (NoiseType type, float level, float crackle, float cutoff, float shape, bool pastFx)
    {
        c.noiseEnabled = true; c.noiseBypassFx = pastFx; c.noiseType = static_cast<int> (type);
        c.noiseLevel = level; c.noiseCrackle = crackle; c.noiseCutoff = cutoff; c.noiseShape = shape;
        return *this;
    }

    // Adds one modulator to the list. The target doubles as the slot index in the stem's LFO bank,
    // so a track can have one LFO per target: if the same target were given twice, applyTo would
    // write both into one slot and the later entry would win. "Seraphim Choir" uses two targets,
    // Scatter and FilterCutoff, and so fills two slots.
    Track& lfo (TrackModId target, LfoShape shape, float rate, float depth, bool sync = false)
    {
        c.lfos.push_back ({ toIndex (target), static_cast<int> (shape), rate, depth, sync });
        return *this;
    }

    // Left implicit on purpose of the table's syntax: it lets a chain of calls stand directly as
    // an element of the returned vector. It hands out a copy, so nothing refers back to the
    // builder after the return statement ends.
    operator FactoryStemCfg() const { return c; }

private:
    FactoryStemCfg c;
};

// Names for the last argument of noise(), which becomes noiseBypassFx. The film reel and the
// shortwave tracks use throughFx, so their noise is coloured by the track's effects; the other
// three noise tracks send it past them.
constexpr bool pastFx = true, throughFx = false;
using M = TrackModId;

// Levels: the input gains of snapshots 1 to 17 bring each snapshot, played for 90 s, to within
// about 2 dB RMS of the start-up snapshot, with its peaks short of the master ceiling (0.98).
// A snapshot's tracks move by the same number of dB, so the balance inside it stays as voiced.
// Input gain sits before the drive and the effects, so a change of g dB moves the output by a
// little less than g: re-measure (FactorySnapshotLevels) after touching any of them.

//==============================================================================
std::vector<FactoryStemCfg> ambientSnapshot (int index)
{
    // The cases are preset indices, the same numbers as the rows of getAllPresets. The last
    // snapshot of the group sits under default, so the function returns something for any index,
    // but a wrong one gives snapshot 6 without complaint; choosing the right function is left to
    // buildPresetStems.
    switch (index)
    {
        // The reference for loudness: its four input gains are 0 dB and the gains of the other
        // seventeen are measured against it. Making this snapshot louder or softer therefore puts
        // all the others out of step.
        case 0: return {   // Cathedral Choir Cloud
            Track (2, "Seraphim Choir").mix (0.76f, 0.0f, 0.92f).pitch (4, 0, -2.0f).loop (Pendulum, 0.06f, 0.94f)
                .grains (0.62f, 0.78f, -0.34f, 0.48f, 0.3f, 0.18f).motion (0.14f, 0.28f, 0.2f, 0.56f)
                .grainEnv (0.45f, 0.55f, 0.95f, 0.62f).filter (LP, 0.84f, 0.12f, 0.08f)
                .effects ({ fx::Blossom, 0.46f }, { fx::HaloShimmer, 0.32f }, { fx::NebulaCloud, 0.28f }, { fx::Mist, 0.2f })
                .lfo (M::Scatter, DriftShape, 0.18f, 0.28f).lfo (M::FilterCutoff, Sine, 0.14f, 0.2f),
            Track (0, "Warm Sanctuary Pad").mix (0.68f, 0.0f, 1.0f).pitch (4, 0, 2.5f).loop (Pendulum, 0.08f, 0.92f)
                .grains (0.54f, 0.82f, -0.42f, 0.4f, 0.25f, 0.25f).motion (0.12f, 0.2f, 0.16f, 0.48f)
                .grainEnv (0.5f, 0.5f, 0.96f, 0.65f).filter (LP, 0.72f, 0.1f, 0.12f)
                .effects ({ fx::Blossom, 0.38f }, { fx::Ensemble, 0.28f }, { fx::Drift, 0.22f }, { fx::Noir, 0.16f })
                .lfo (M::FxSlot1Amount, DriftShape, 0.2f, 0.22f),
            Track (6, "Celestial Glass Halo").mix (0.52f, 0.0f, 1.0f).pitch (4, 0, 0.0f).loop (Forward, 0.04f, 0.92f)
                .grains (0.36f, 0.66f, -0.18f, 0.65f, 0.42f, 0.35f).motion (0.18f, 0.52f, 0.24f, 0.72f)
                .grainEnv (0.32f, 0.48f, 0.85f, 0.58f).filter (LP, 0.9f, 0.06f, 0.0f)
                .effects ({ fx::Crystals, 0.3f }, { fx::Blossom, 0.42f }, { fx::Drift, 0.32f }, { fx::HaloShimmer, 0.22f })
                .lfo (M::StereoSpread, Sine, 0.22f, 0.26f),
            Track (5, "Pedal Cello Foundation").mix (0.66f, 0.0f, 0.88f).pitch (4, -1, 0.0f).loop (Pendulum, 0.1f, 0.9f)
                .grains (0.44f, 0.8f, -0.48f, 0.22f, 0.18f, 0.0f).motion (0.1f, 0.08f, 0.14f, 0.22f)
                .grainEnv (0.48f, 0.5f, 0.98f, 0.6f).filter (LP, 0.56f, 0.14f, 0.18f)
                .effects ({ fx::Noir, 0.28f }, { fx::Blossom, 0.3f }, { fx::SubAbyss, 0.24f }, { fx::Mist, 0.18f }),
        };

        // The rain track has target key -1 because its stem has no root key to shift from; the
        // three tonal tracks share key 0, the key in this preset's row. The piano stands half a
        // decibel above the 4 dB of the rest, a difference to keep when the snapshot is levelled
        // again.
        case 1: return {   // Midnight Felt & Rain: close, soft and hushed
            Track (1, "Intimate Felt Upright").mix (0.8f, 4.5f, 0.64f).pitch (0, 0, 0.4f).loop (Forward, 0.0f, 0.98f)
                .grains (0.38f, 0.6f, -0.2f, 0.22f, 0.16f, 0.06f).motion (0.1f, 0.12f, 0.14f, 0.34f)
                .grainEnv (0.3f, 0.45f, 0.9f, 0.5f).filter (LP, 0.66f, 0.08f, 0.1f)
                .effects ({ fx::WornTape, 0.3f }, { fx::Blossom, 0.34f }, { fx::DuskSwell, 0.18f }, { fx::Noir, 0.2f })
                .noise (NoiseType::Tape, 0.22f, 0.18f, 0.54f, 0.2f, pastFx)
                .lfo (M::TrackDryWet, DriftShape, 0.16f, 0.22f),
            Track (5, "Nocturne Cello Sighs").mix (0.64f, 4.0f, 0.94f).pitch (0, 0, -0.6f).loop (Pendulum, 0.08f, 0.92f)
                .grains (0.56f, 0.8f, -0.44f, 0.3f, 0.22f, 0.12f).motion (0.12f, 0.18f, 0.12f, 0.42f)
                .grainEnv (0.52f, 0.5f, 0.94f, 0.66f).filter (LP, 0.58f, 0.12f, 0.14f)
                .effects ({ fx::Noir, 0.22f }, { fx::Mist, 0.3f }, { fx::Blossom, 0.4f }, { fx::WornTape, 0.16f })
                .lfo (M::FilterCutoff, DriftShape, 0.15f, 0.24f),
            Track (8, "Muted Bell Overtones").mix (0.48f, 4.0f, 1.0f).pitch (0, 0, 0.0f).loop (Pendulum, 0.05f, 0.9f)
                .grains (0.42f, 0.7f, -0.26f, 0.46f, 0.34f, 0.2f).motion (0.16f, 0.36f, 0.2f, 0.6f)
                .grainEnv (0.36f, 0.5f, 0.88f, 0.6f).filter (LP, 0.62f, 0.1f, 0.0f)
                .effects ({ fx::Drift, 0.34f }, { fx::Blossom, 0.44f }, { fx::WornTape, 0.14f }, { fx::HaloShimmer, 0.2f }),
            Track (15, "Windowpane Rain & Vinyl").mix (0.46f, 4.0f, 0.78f).pitch (-1, 0, 0.0f).loop (Pendulum, 0.05f, 0.95f)
                .grains (0.34f, 0.72f, -0.3f, 0.6f, 0.4f, 0.3f).motion (0.2f, 0.44f, 0.18f, 0.7f)
                .grainEnv (0.5f, 0.5f, 0.9f, 0.64f).filter (LP, 0.7f, 0.04f, 0.0f)
                .effects ({ fx::Mist, 0.32f }, { fx::Noir, 0.18f }, { fx::Blossom, 0.36f }, { fx::WornTape, 0.22f }),
        };

        // The four tracks share key 5 and are spread by octave: two at 0, the dust one up and the
        // bed one down. Freeze applies to the first track only; its LFO on FxSlot1Amount moves the
        // second effect in the list, Crystals, since slots count from 0.
        case 2: return {   // Glacial Horizon: frozen, wide and bright
            Track (6, "Arctic Ice Harmonics").mix (0.74f, 6.5f, 1.0f).pitch (5, 0, 0.8f).loop (Freeze, 0.18f, 0.86f)
                .grains (0.7f, 0.88f, -0.56f, 0.58f, 0.4f, 0.28f).motion (0.06f, 0.4f, 0.12f, 0.78f)
                .grainEnv (0.62f, 0.55f, 0.96f, 0.72f).filter (LP, 0.88f, 0.08f, 0.0f)
                .effects ({ fx::FreezePad, 0.42f }, { fx::Crystals, 0.26f }, { fx::NebulaCloud, 0.34f }, { fx::Blossom, 0.4f })
                .lfo (M::Scatter, DriftShape, 0.14f, 0.34f).lfo (M::FxSlot1Amount, Sine, 0.18f, 0.22f),
            Track (2, "Aurora Borealis Choir").mix (0.66f, 6.5f, 1.0f).pitch (5, 0, -0.5f).loop (Pendulum, 0.12f, 0.88f)
                .grains (0.6f, 0.84f, -0.5f, 0.44f, 0.28f, 0.16f).motion (0.1f, 0.32f, 0.1f, 0.64f)
                .grainEnv (0.58f, 0.5f, 0.96f, 0.7f).filter (BP, 0.62f, 0.22f, 0.04f)
                .effects ({ fx::HaloShimmer, 0.4f }, { fx::Mist, 0.3f }, { fx::Blossom, 0.46f }, { fx::Drift, 0.2f })
                .lfo (M::FilterCutoff, Sine, 0.12f, 0.28f),
            Track (8, "Frost Shimmer Dust").mix (0.46f, 6.5f, 1.0f).pitch (5, 1, 0.0f).loop (RandomJumps, 0.06f, 0.92f)
                .grains (0.48f, 0.34f, 0.1f, 0.72f, 0.56f, 0.34f).motion (0.24f, 0.6f, 0.3f, 0.82f)
                .grainEnv (0.2f, 0.4f, 0.8f, 0.46f).filter (HP, 0.34f, 0.14f, 0.0f)
                .effects ({ fx::Crystals, 0.38f }, { fx::Drift, 0.36f }, { fx::NebulaCloud, 0.3f }, { fx::Blossom, 0.42f }),
            Track (0, "Sub-Zero Horizon Bed").mix (0.64f, 6.5f, 1.0f).pitch (5, -1, 0.0f).loop (Pendulum, 0.1f, 0.9f)
                .grains (0.46f, 0.86f, -0.6f, 0.2f, 0.14f, 0.0f).motion (0.06f, 0.1f, 0.08f, 0.3f)
                .grainEnv (0.6f, 0.5f, 0.98f, 0.7f).filter (LP, 0.5f, 0.1f, 0.12f)
                .effects ({ fx::SubAbyss, 0.3f }, { fx::Blossom, 0.38f }, { fx::NebulaCloud, 0.26f }, { fx::Mist, 0.22f }),
        };

        // The brass is given -2.5 cents, which applyTo stores as -1.5. That limit applies to the
        // resting value alone; the LFO on DetuneCents goes into its own slot with its depth of
        // 0.08 untouched.
        case 3: return {   // Blade Runner Brass: detuned poly brass over rain
            Track (4, "CS-80 Poly Brass").mix (0.78f, 0.5f, 0.8f).pitch (2, 0, -2.5f).loop (Pendulum, 0.04f, 0.96f)
                .grains (0.44f, 0.74f, -0.22f, 0.28f, 0.2f, 0.04f).motion (0.12f, 0.24f, 0.16f, 0.5f)
                .grainEnv (0.4f, 0.5f, 0.92f, 0.56f).filter (LP, 0.6f, 0.26f, 0.22f)
                .effects ({ fx::Ensemble, 0.4f }, { fx::Blossom, 0.4f }, { fx::Drift, 0.26f }, { fx::Noir, 0.22f })
                .lfo (M::FilterCutoff, Sine, 0.16f, 0.28f).lfo (M::DetuneCents, DriftShape, 0.22f, 0.08f),
            Track (0, "Tyrell Skyline Pad").mix (0.66f, 0.0f, 1.0f).pitch (2, 0, 1.0f).loop (Pendulum, 0.08f, 0.92f)
                .grains (0.58f, 0.82f, -0.4f, 0.42f, 0.26f, 0.14f).motion (0.1f, 0.26f, 0.14f, 0.62f)
                .grainEnv (0.54f, 0.5f, 0.95f, 0.66f).filter (LP, 0.7f, 0.14f, 0.06f)
                .effects ({ fx::NebulaCloud, 0.36f }, { fx::HaloShimmer, 0.24f }, { fx::Blossom, 0.44f }, { fx::WornTape, 0.16f })
                .lfo (M::Scatter, DriftShape, 0.18f, 0.26f),
            Track (5, "Tectonic Sub Bass").mix (0.7f, 1.5f, 0.9f).pitch (2, -1, 0.0f).loop (Pendulum, 0.1f, 0.88f)
                .grains (0.36f, 0.78f, -0.5f, 0.14f, 0.1f, 0.0f).motion (0.08f, 0.06f, 0.1f, 0.18f)
                .grainEnv (0.46f, 0.5f, 0.98f, 0.6f).filter (LP, 0.42f, 0.16f, 0.26f)
                .effects ({ fx::SubAbyss, 0.36f }, { fx::Noir, 0.3f }, { fx::Blossom, 0.26f }, { fx::Ensemble, 0.14f }),
            Track (15, "Los Angeles 2049 Rain").mix (0.42f, 0.0f, 0.85f).pitch (-1, 0, 0.0f).loop (Forward, 0.04f, 0.96f)
                .grains (0.32f, 0.68f, -0.28f, 0.56f, 0.36f, 0.24f).motion (0.22f, 0.4f, 0.2f, 0.74f)
                .grainEnv (0.48f, 0.5f, 0.9f, 0.6f).filter (LP, 0.64f, 0.06f, 0.04f)
                .effects ({ fx::Blossom, 0.42f }, { fx::Mist, 0.28f }, { fx::Drift, 0.3f }, { fx::Noir, 0.24f }),
        };

        // One of four snapshots with three tracks instead of four, along with 7, 8 and 11. The
        // shared 7 dB of input gain lifts the group as a whole, so a change to one of them alone
        // would alter the balance and not just the level.
        case 4: return {   // Suspended Memory: faded tape and sunlit harp
            Track (3, "Sunbleached Memory Harp").mix (0.76f, 7.0f, 0.82f).pitch (7, 0, 1.2f).loop (Pendulum, 0.04f, 0.94f)
                .grains (0.5f, 0.7f, -0.3f, 0.4f, 0.3f, 0.22f).motion (0.14f, 0.3f, 0.18f, 0.56f)
                .grainEnv (0.38f, 0.5f, 0.9f, 0.6f).filter (LP, 0.68f, 0.1f, 0.1f)
                .effects ({ fx::WornTape, 0.38f }, { fx::HarmonicBloom, 0.22f }, { fx::Blossom, 0.4f }, { fx::Drift, 0.24f })
                .noise (NoiseType::Vinyl, 0.26f, 0.32f, 0.58f, 0.22f, pastFx)
                .lfo (M::ReverseChance, DriftShape, 0.18f, 0.3f),
            Track (1, "Nostalgic Tape Piano").mix (0.68f, 7.0f, 0.86f).pitch (7, 0, -1.0f).loop (Pendulum, 0.05f, 0.92f)
                .grains (0.46f, 0.76f, -0.36f, 0.32f, 0.24f, 0.1f).motion (0.12f, 0.2f, 0.14f, 0.46f)
                .grainEnv (0.44f, 0.5f, 0.92f, 0.62f).filter (LP, 0.6f, 0.1f, 0.16f)
                .effects ({ fx::WornTape, 0.44f }, { fx::Mist, 0.24f }, { fx::Noir, 0.2f }, { fx::Blossom, 0.36f })
                .lfo (M::FilterCutoff, DriftShape, 0.16f, 0.22f),
            Track (0, "Warm Horizon Glow").mix (0.62f, 7.0f, 1.0f).pitch (7, 0, 0.0f).loop (Pendulum, 0.1f, 0.9f)
                .grains (0.52f, 0.84f, -0.46f, 0.3f, 0.2f, 0.08f).motion (0.08f, 0.16f, 0.1f, 0.5f)
                .grainEnv (0.56f, 0.5f, 0.97f, 0.68f).filter (LP, 0.64f, 0.08f, 0.12f)
                .effects ({ fx::Ensemble, 0.32f }, { fx::Blossom, 0.42f }, { fx::WornTape, 0.26f }, { fx::DuskSwell, 0.16f }),
        };

        // The first three tracks aim at key 2. The metal groan is stem 9, which has no root key,
        // so it carries -1 and is lowered through its octave value instead.
        case 5: return {   // Deep Ocean Submersion: dark, slow and pressurised
            Track (5, "Bathyscaphe Sub Drone").mix (0.76f, 1.0f, 0.95f).pitch (2, -1, -0.8f).loop (Pendulum, 0.08f, 0.92f)
                .grains (0.5f, 0.9f, -0.62f, 0.18f, 0.12f, 0.06f).motion (0.05f, 0.08f, 0.06f, 0.3f)
                .grainEnv (0.64f, 0.55f, 0.98f, 0.74f).filter (LP, 0.36f, 0.2f, 0.2f)
                .effects ({ fx::SubAbyss, 0.42f }, { fx::Noir, 0.28f }, { fx::DuskSwell, 0.2f }, { fx::Blossom, 0.4f })
                .lfo (M::FilterCutoff, Sine, 0.1f, 0.24f),
            Track (0, "Bioluminescent Current").mix (0.68f, 0.0f, 1.0f).pitch (2, 0, 0.6f).loop (Pendulum, 0.1f, 0.9f)
                .grains (0.56f, 0.8f, -0.4f, 0.5f, 0.32f, 0.18f).motion (0.1f, 0.46f, 0.12f, 0.7f)
                .grainEnv (0.52f, 0.5f, 0.94f, 0.66f).filter (BP, 0.46f, 0.28f, 0.04f)
                .effects ({ fx::Mist, 0.34f }, { fx::NebulaCloud, 0.38f }, { fx::PrismPhaser, 0.22f }, { fx::Blossom, 0.44f })
                .lfo (M::FilterCutoff, DriftShape, 0.14f, 0.32f),
            Track (8, "Deep Sonar Pings").mix (0.54f, 0.0f, 1.0f).pitch (2, 0, 0.0f).loop (RandomJumps, 0.05f, 0.92f)
                .grains (0.3f, 0.5f, -0.1f, 0.36f, 0.3f, 0.1f).motion (0.16f, 0.5f, 0.14f, 0.66f)
                .grainEnv (0.14f, 0.5f, 0.7f, 0.58f).filter (LP, 0.48f, 0.18f, 0.0f)
                .effects ({ fx::Drift, 0.46f }, { fx::DuskSwell, 0.2f }, { fx::Blossom, 0.48f }, { fx::Noir, 0.18f }),
            Track (9, "Hull Pressure Groan").mix (0.38f, 0.0f, 1.0f).pitch (-1, -1, 0.0f).loop (Pendulum, 0.14f, 0.86f)
                .grains (0.42f, 0.88f, -0.58f, 0.26f, 0.2f, 0.3f).motion (0.06f, 0.2f, 0.08f, 0.4f)
                .grainEnv (0.66f, 0.5f, 0.96f, 0.72f).filter (LP, 0.4f, 0.3f, 0.3f)
                .effects ({ fx::Noir, 0.34f }, { fx::Mist, 0.26f }, { fx::Blossom, 0.38f }, { fx::LeslieOrbit, 0.16f }),
        };

        // Reached with index 6. The 432 in the name is not set here: it is the reference pitch in
        // this preset's row, while the tracks only aim at key 9 like those of any other snapshot
        // in that key.
        default: return {   // 6, 432 Hz Sanctuary: still, consonant and meditative
            Track (3, "432 Hz Sanctuary Harp").mix (0.74f, 2.5f, 0.86f).pitch (9, 0, 0.0f).loop (Pendulum, 0.04f, 0.94f)
                .grains (0.48f, 0.72f, -0.32f, 0.38f, 0.26f, 0.12f).motion (0.12f, 0.26f, 0.16f, 0.54f)
                .grainEnv (0.4f, 0.5f, 0.92f, 0.62f).filter (LP, 0.74f, 0.08f, 0.04f)
                .effects ({ fx::HarmonicBloom, 0.26f }, { fx::Blossom, 0.44f }, { fx::NebulaCloud, 0.28f }, { fx::Drift, 0.22f })
                .lfo (M::Scatter, DriftShape, 0.15f, 0.28f),
            Track (2, "Harmonic Breath Choir").mix (0.68f, 2.5f, 1.0f).pitch (9, 0, 0.3f).loop (Pendulum, 0.08f, 0.92f)
                .grains (0.6f, 0.8f, -0.42f, 0.4f, 0.24f, 0.1f).motion (0.1f, 0.22f, 0.12f, 0.58f)
                .grainEnv (0.6f, 0.5f, 0.96f, 0.7f).filter (LP, 0.76f, 0.1f, 0.02f)
                .effects ({ fx::HaloShimmer, 0.34f }, { fx::Blossom, 0.46f }, { fx::Mist, 0.22f }, { fx::Ensemble, 0.2f })
                .lfo (M::FilterCutoff, Sine, 0.12f, 0.22f),
            Track (8, "Singing Bowl Resonance").mix (0.56f, 2.5f, 0.94f).pitch (9, 0, 0.0f).loop (Freeze, 0.12f, 0.88f)
                .grains (0.66f, 0.9f, -0.6f, 0.24f, 0.16f, 0.04f).motion (0.04f, 0.3f, 0.1f, 0.62f)
                .grainEnv (0.66f, 0.55f, 0.98f, 0.76f).filter (LP, 0.8f, 0.16f, 0.0f)
                .effects ({ fx::FreezePad, 0.36f }, { fx::HarmonicBloom, 0.2f }, { fx::Blossom, 0.4f }, { fx::NebulaCloud, 0.3f }),
            Track (0, "Grounding Earth Drone").mix (0.62f, 2.5f, 1.0f).pitch (9, -1, 0.0f).loop (Pendulum, 0.1f, 0.9f)
                .grains (0.5f, 0.86f, -0.54f, 0.16f, 0.12f, 0.0f).motion (0.06f, 0.08f, 0.08f, 0.26f)
                .grainEnv (0.6f, 0.5f, 0.98f, 0.7f).filter (LP, 0.46f, 0.12f, 0.18f)
                .effects ({ fx::Blossom, 0.36f }, { fx::Noir, 0.24f }, { fx::SubAbyss, 0.3f }, { fx::Mist, 0.16f }),
        };
    }
}

//==============================================================================
std::vector<FactoryStemCfg> experimentalSnapshot (int index)
{
    // Works like ambientSnapshot for indices 7 to 11, with 11 under default. The numbers do not
    // restart at 0 for the group, so they can be compared directly with the preset rows.
    switch (index)
    {
        // Backwards playback comes from two separate settings: the Reverse loop mode on the three
        // tracks, and a high chance of reversed grains, 0.72, 0.6 and 0.8. The 10.5 dB of input
        // gain is the largest in the table.
        case 7: return {   // Reverse Crystal Lattice: everything runs backwards through prisms
            Track (3, "Backwards Harp Prism").mix (0.76f, 10.5f, 1.0f).pitch (6, 0, 0.0f).loop (Reverse, 0.05f, 0.95f)
                .grains (0.58f, 0.56f, 0.06f, 0.5f, 0.4f, 0.72f).motion (0.2f, 0.42f, 0.26f, 0.7f)
                .grainEnv (0.46f, 0.4f, 0.88f, 0.5f).filter (LP, 0.82f, 0.14f, 0.04f)
                .effects ({ fx::Crystals, 0.36f }, { fx::PrismPhaser, 0.3f }, { fx::Drift, 0.3f }, { fx::Blossom, 0.36f })
                .lfo (M::GrainLength, Tri, 0.26f, 0.28f).lfo (M::FxSlot0Amount, DriftShape, 0.22f, 0.24f),
            Track (6, "Refracted Upper Lattice").mix (0.58f, 10.5f, 1.0f).pitch (6, 1, 1.0f).loop (Reverse, 0.08f, 0.92f)
                .grains (0.62f, 0.42f, 0.22f, 0.68f, 0.5f, 0.6f).motion (0.26f, 0.56f, 0.32f, 0.84f)
                .grainEnv (0.3f, 0.4f, 0.84f, 0.44f).filter (HP, 0.3f, 0.2f, 0.0f)
                .effects ({ fx::HarmonicBloom, 0.3f }, { fx::Crystals, 0.42f }, { fx::NebulaCloud, 0.32f }, { fx::Drift, 0.28f })
                .lfo (M::Scatter, DriftShape, 0.28f, 0.34f),
            Track (7, "Reverse Bolt Swells").mix (0.68f, 10.5f, 0.96f).pitch (6, 0, -1.0f).loop (Reverse, 0.04f, 0.94f)
                .grains (0.44f, 0.66f, -0.16f, 0.4f, 0.34f, 0.8f).motion (0.16f, 0.3f, 0.2f, 0.6f)
                .grainEnv (0.7f, 0.45f, 0.9f, 0.4f).filter (LP, 0.6f, 0.18f, 0.2f)
                .effects ({ fx::DuskSwell, 0.42f }, { fx::Blossom, 0.34f }, { fx::PrismPhaser, 0.2f }, { fx::Noir, 0.26f }),
        };

        // Two tracks jump at random inside their regions while the piano loops forward over 0.06
        // to 0.76, the shortest region in the table. Its noise goes through the effects, so the
        // reel and tape settings also shape the crackle.
        case 8: return {   // Disintegrating 16mm Reel: worn film, splices and wow
            Track (1, "Decaying 16mm Piano Loop").mix (0.78f, 0.0f, 0.88f).pitch (2, 0, -1.2f).loop (Forward, 0.06f, 0.76f)
                .grains (0.4f, 0.62f, -0.14f, 0.34f, 0.46f, 0.16f).motion (0.14f, 0.18f, 0.2f, 0.4f)
                .grainEnv (0.28f, 0.5f, 0.86f, 0.5f).filter (BP, 0.56f, 0.3f, 0.34f)
                .effects ({ fx::CinemaReel, 0.48f }, { fx::WornTape, 0.42f }, { fx::Noir, 0.3f }, { fx::Blossom, 0.3f })
                .noise (NoiseType::Vinyl, 0.42f, 0.54f, 0.52f, 0.32f, throughFx)
                .lfo (M::FilterCutoff, DriftShape, 0.22f, 0.28f).lfo (M::FxSlot1Amount, DriftShape, 0.18f, 0.24f),
            Track (5, "Warped Acetate Cello").mix (0.68f, 0.0f, 1.0f).pitch (2, 0, 1.5f).loop (RandomJumps, 0.1f, 0.88f)
                .grains (0.52f, 0.7f, -0.34f, 0.46f, 0.52f, 0.26f).motion (0.12f, 0.22f, 0.16f, 0.48f)
                .grainEnv (0.5f, 0.5f, 0.92f, 0.6f).filter (LP, 0.52f, 0.16f, 0.28f)
                .effects ({ fx::WornTape, 0.5f }, { fx::Mist, 0.24f }, { fx::Noir, 0.32f }, { fx::DuskSwell, 0.22f }),
            Track (10, "Optical Splice Dropouts").mix (0.42f, 0.0f, 1.0f).pitch (-1, -1, 0.0f).loop (RandomJumps, 0.08f, 0.92f)
                .grains (0.36f, 0.3f, 0.3f, 0.7f, 0.62f, 0.4f).motion (0.3f, 0.5f, 0.4f, 0.6f)
                .grainEnv (0.08f, 0.35f, 0.7f, 0.3f).filter (BP, 0.5f, 0.34f, 0.4f)
                .effects ({ fx::CinemaReel, 0.56f }, { fx::Drift, 0.26f }, { fx::WornTape, 0.36f }, { fx::Noir, 0.34f }),
        };

        // The filter LFO of the first track is synced while its Scatter LFO runs free, so the two
        // drift against each other. Sync is chosen per LFO and is independent of the grain sync,
        // which is off for this whole snapshot.
        case 9: return {   // Metallic Pendulum: swinging bowed and struck metal
            Track (9, "Swinging Waterphone Arc").mix (0.72f, 0.0f, 0.92f).pitch (-1, 0, 0.0f).loop (Pendulum, 0.08f, 0.92f)
                .grains (0.56f, 0.68f, -0.2f, 0.44f, 0.36f, 0.24f).motion (0.3f, 0.62f, 0.34f, 0.72f)
                .grainEnv (0.42f, 0.5f, 0.9f, 0.58f).filter (BP, 0.58f, 0.36f, 0.12f)
                .effects ({ fx::LeslieOrbit, 0.38f }, { fx::PrismPhaser, 0.28f }, { fx::Blossom, 0.36f }, { fx::Drift, 0.24f })
                .lfo (M::FilterCutoff, Tri, 0.3333333f, 0.36f, synced).lfo (M::Scatter, DriftShape, 0.24f, 0.3f),
            Track (7, "Prepared Bolt Strikes").mix (0.72f, 0.0f, 0.8f).pitch (9, 0, 0.0f).loop (Pendulum, 0.04f, 0.94f)
                .grains (0.34f, 0.36f, 0.14f, 0.3f, 0.3f, 0.12f).motion (0.22f, 0.46f, 0.3f, 0.54f)
                .grainEnv (0.1f, 0.4f, 0.72f, 0.36f).filter (LP, 0.72f, 0.2f, 0.24f)
                .effects ({ fx::BouncingBall, 0.34f }, { fx::Blossom, 0.3f }, { fx::Noir, 0.28f }, { fx::LeslieOrbit, 0.22f }),
            Track (8, "Resonant Bronze Bars").mix (0.58f, 0.0f, 1.0f).pitch (9, 0, -0.7f).loop (Pendulum, 0.06f, 0.92f)
                .grains (0.46f, 0.6f, -0.08f, 0.38f, 0.3f, 0.18f).motion (0.24f, 0.54f, 0.28f, 0.66f)
                .grainEnv (0.24f, 0.5f, 0.86f, 0.54f).filter (LP, 0.78f, 0.24f, 0.06f)
                .effects ({ fx::PrismPhaser, 0.3f }, { fx::Drift, 0.34f }, { fx::Blossom, 0.38f }, { fx::Crystals, 0.22f }),
            Track (5, "Dark Tension Anchor").mix (0.66f, 0.5f, 0.94f).pitch (9, -1, 0.0f).loop (Pendulum, 0.12f, 0.88f)
                .grains (0.42f, 0.82f, -0.52f, 0.2f, 0.16f, 0.04f).motion (0.08f, 0.1f, 0.1f, 0.28f)
                .grainEnv (0.54f, 0.5f, 0.97f, 0.66f).filter (LP, 0.44f, 0.22f, 0.3f)
                .effects ({ fx::SubAbyss, 0.34f }, { fx::Noir, 0.34f }, { fx::Blossom, 0.3f }, { fx::DuskSwell, 0.24f }),
        };

        // Only the bolt track locks its grains to the tempo, at row 8. The speeds 0.56 and 0.4 of
        // the telemetry and crystal tracks are free rates, although 0.56 lies close to the
        // sync1_8T constant; without the synced flag it picks no row.
        case 10: return {   // Micro-Glitch Specimen: tiny grains, stutters and bounces
            Track (10, "Telemetry Micro-Grains").mix (0.74f, 0.0f, 0.92f).pitch (-1, 0, 0.0f).loop (RandomJumps, 0.04f, 0.96f)
                .grains (0.72f, 0.14f, 0.56f, 0.8f, 0.7f, 0.42f).motion (0.4f, 0.7f, 0.52f, 0.86f)
                .grainEnv (0.04f, 0.3f, 0.6f, 0.2f).filter (HP, 0.26f, 0.24f, 0.1f)
                .effects ({ fx::MicroStutter, 0.44f }, { fx::BouncingBall, 0.3f }, { fx::Drift, 0.26f }, { fx::PrismPhaser, 0.22f })
                .lfo (M::GrainSpeed, DriftShape, 0.42f, 0.38f).lfo (M::GrainLength, Tri, 0.36f, 0.26f),
            Track (7, "Sliced Bolt Transients").mix (0.72f, 0.0f, 0.88f).pitch (6, 0, 0.0f).loop (RandomJumps, 0.04f, 0.94f)
                .grains (0.6f, 0.2f, sync1_16, 0.5f, 0.46f, 0.3f, synced).motion (0.3f, 0.5f, 0.46f, 0.62f)
                .grainEnv (0.02f, 0.3f, 0.64f, 0.22f).filter (LP, 0.76f, 0.2f, 0.3f)
                .effects ({ fx::MicroStutter, 0.4f }, { fx::Polyrhythm, 0.34f }, { fx::Blossom, 0.22f }, { fx::Noir, 0.3f }),
            Track (6, "Pointillist Crystal Dust").mix (0.58f, 0.0f, 1.0f).pitch (6, 1, 0.0f).loop (RandomJumps, 0.06f, 0.92f)
                .grains (0.54f, 0.18f, 0.4f, 0.76f, 0.6f, 0.36f).motion (0.34f, 0.64f, 0.5f, 0.9f)
                .grainEnv (0.06f, 0.35f, 0.7f, 0.3f).filter (LP, 0.9f, 0.1f, 0.0f)
                .effects ({ fx::BouncingBall, 0.36f }, { fx::Crystals, 0.4f }, { fx::NebulaCloud, 0.24f }, { fx::Drift, 0.3f }),
            Track (5, "Sub Specimen Bed").mix (0.64f, 0.0f, 0.96f).pitch (6, -1, 0.0f).loop (Pendulum, 0.1f, 0.9f)
                .grains (0.4f, 0.76f, -0.46f, 0.18f, 0.12f, 0.0f).motion (0.08f, 0.06f, 0.12f, 0.2f)
                .grainEnv (0.5f, 0.5f, 0.96f, 0.62f).filter (LP, 0.4f, 0.18f, 0.22f)
                .effects ({ fx::SubAbyss, 0.32f }, { fx::PulseGate, 0.28f }, { fx::Noir, 0.26f }, { fx::Blossom, 0.24f }),
        };

        // Reached with index 11. The first track's stem does have a root key, 6, yet its target is
        // -1, so the key change is confined to the choir and the carrier, both aimed at 4.
        default: return {   // 11, Ghost Radio Transmission: band-limited voices through static
            Track (10, "Shortwave Number Station").mix (0.68f, 3.5f, 0.86f).pitch (-1, 0, 0.0f).loop (Pendulum, 0.04f, 0.96f)
                .grains (0.46f, 0.4f, 0.08f, 0.52f, 0.5f, 0.22f).motion (0.18f, 0.34f, 0.22f, 0.5f)
                .grainEnv (0.18f, 0.45f, 0.82f, 0.42f).filter (BP, 0.6f, 0.4f, 0.36f)
                .effects ({ fx::CinemaReel, 0.44f }, { fx::Drift, 0.3f }, { fx::WornTape, 0.34f }, { fx::LeslieOrbit, 0.2f })
                .noise (NoiseType::Static, 0.38f, 0.44f, 0.64f, 0.36f, throughFx)
                .lfo (M::FilterCutoff, DriftShape, 0.28f, 0.38f),
            Track (2, "Distant Choir Broadcast").mix (0.72f, 3.5f, 1.0f).pitch (4, 0, -0.4f).loop (Pendulum, 0.1f, 0.9f)
                .grains (0.58f, 0.78f, -0.38f, 0.42f, 0.3f, 0.14f).motion (0.1f, 0.28f, 0.14f, 0.52f)
                .grainEnv (0.56f, 0.5f, 0.94f, 0.66f).filter (BP, 0.52f, 0.26f, 0.18f)
                .effects ({ fx::WornTape, 0.4f }, { fx::Mist, 0.28f }, { fx::Blossom, 0.38f }, { fx::CinemaReel, 0.26f })
                .lfo (M::TrackDryWet, Sine, 0.18f, 0.22f),
            Track (4, "Ionosphere Carrier Swell").mix (0.6f, 3.5f, 1.0f).pitch (4, -1, 0.0f).loop (Pendulum, 0.08f, 0.92f)
                .grains (0.5f, 0.84f, -0.5f, 0.24f, 0.18f, 0.06f).motion (0.08f, 0.36f, 0.1f, 0.44f)
                .grainEnv (0.62f, 0.5f, 0.96f, 0.7f).filter (LP, 0.5f, 0.2f, 0.2f)
                .effects ({ fx::LeslieOrbit, 0.32f }, { fx::Noir, 0.26f }, { fx::Blossom, 0.36f }, { fx::SubAbyss, 0.22f }),
        };
    }
}

//==============================================================================
std::vector<FactoryStemCfg> rhythmicSnapshot (int index)
{
    // Covers indices 12 to 17. As 17 is under default, this function also supplies the snapshot
    // that buildPresetStems returns for an index outside the table.
    switch (index)
    {
        // The bass is 1 dB above the -4 dB of the other three. To lower the whole snapshot by 1
        // dB, move the four together to -5, -5, -4 and -5, so the bass keeps its place. All four
        // tracks sync their grains, at rows 8, 6, 6 and 8.
        case 12: return {   // Berlin School Sequencer: sixteenth-note analogue pulse
            Track (12, "Analog 16th Sequencer").mix (0.8f, -4.0f, 0.56f).pitch (2, 0, 0.0f).loop (Forward, 0.0f, 1.0f)
                .grains (0.42f, 0.26f, sync1_16, 0.12f, 0.1f, 0.0f, synced).motion (0.2f, 0.22f, 0.3f, 0.4f)
                .grainEnv (0.04f, 0.4f, 0.72f, 0.24f).filter (LP, 0.56f, 0.38f, 0.24f)
                .effects ({ fx::TranceStepper, 0.42f }, { fx::Drift, 0.28f }, { fx::Ensemble, 0.24f }, { fx::Blossom, 0.26f })
                .lfo (M::FilterCutoff, Sine, 0.2222222f, 0.32f, synced),
            Track (4, "Tangerine Horizon Pad").mix (0.68f, -4.0f, 0.92f).pitch (2, 0, 0.8f).loop (Pendulum, 0.06f, 0.94f)
                .grains (0.54f, 0.7f, sync1_8, 0.3f, 0.2f, 0.06f, synced).motion (0.1f, 0.26f, 0.16f, 0.56f)
                .grainEnv (0.4f, 0.5f, 0.92f, 0.58f).filter (LP, 0.62f, 0.2f, 0.12f)
                .effects ({ fx::TranceStepper, 0.3f }, { fx::Blossom, 0.4f }, { fx::NebulaCloud, 0.28f }, { fx::Drift, 0.22f }),
            Track (5, "Pulsing Octave Bass").mix (0.72f, -3.0f, 0.88f).pitch (2, -1, 0.0f).loop (Forward, 0.08f, 0.92f)
                .grains (0.38f, 0.46f, sync1_8, 0.1f, 0.08f, 0.0f, synced).motion (0.12f, 0.04f, 0.12f, 0.16f)
                .grainEnv (0.06f, 0.45f, 0.8f, 0.3f).filter (LP, 0.46f, 0.3f, 0.3f)
                .effects ({ fx::PulseGate, 0.46f }, { fx::SubAbyss, 0.28f }, { fx::Noir, 0.3f }, { fx::Drift, 0.16f }),
            Track (14, "Tape Clock Pocket").mix (0.56f, -4.0f, 0.52f).pitch (-1, 0, 0.0f).loop (Forward, 0.0f, 1.0f)
                .grains (0.34f, 0.16f, sync1_16, 0.2f, 0.22f, 0.06f, synced).motion (0.24f, 0.3f, 0.4f, 0.5f)
                .grainEnv (0.02f, 0.3f, 0.6f, 0.18f).filter (HP, 0.22f, 0.12f, 0.14f)
                .effects ({ fx::Drift, 0.22f }, { fx::WornTape, 0.34f }, { fx::MicroStutter, 0.2f }, { fx::Noir, 0.2f }),
        };

        // The cross-rhythm rests on four different grain rates: sync1_8D, sync1_8T, sync1_4 and
        // sync1_16 select rows 5, 7, 4 and 8. Giving two tracks the same constant would remove one
        // layer of it.
        case 13: return {   // Polyrhythmic Kalimba: threes against fours in wood and strings
            Track (11, "Rosewood Marimba 3x4").mix (0.82f, 2.5f, 0.5f).pitch (2, 0, 0.0f).loop (Forward, 0.0f, 1.0f)
                .grains (0.4f, 0.34f, sync1_8D, 0.2f, 0.16f, 0.04f, synced).motion (0.18f, 0.3f, 0.24f, 0.46f)
                .grainEnv (0.04f, 0.45f, 0.76f, 0.3f).filter (LP, 0.74f, 0.12f, 0.06f)
                .effects ({ fx::Polyrhythm, 0.44f }, { fx::Drift, 0.3f }, { fx::Blossom, 0.3f }, { fx::Noir, 0.16f })
                .lfo (M::Scatter, Tri, 0.3333333f, 0.28f, synced),
            Track (3, "Interlocking Harp Triplets").mix (0.68f, 2.5f, 0.78f).pitch (2, 0, 0.5f).loop (Forward, 0.04f, 0.96f)
                .grains (0.46f, 0.3f, sync1_8T, 0.26f, 0.2f, 0.08f, synced).motion (0.2f, 0.4f, 0.3f, 0.58f)
                .grainEnv (0.06f, 0.42f, 0.8f, 0.34f).filter (LP, 0.8f, 0.1f, 0.04f)
                .effects ({ fx::Polyrhythm, 0.36f }, { fx::HarmonicBloom, 0.2f }, { fx::Drift, 0.28f }, { fx::Blossom, 0.34f }),
            Track (8, "Warm Mallet Halo").mix (0.56f, 2.5f, 0.94f).pitch (2, 0, 0.0f).loop (Pendulum, 0.06f, 0.92f)
                .grains (0.52f, 0.64f, sync1_4, 0.36f, 0.26f, 0.1f, synced).motion (0.12f, 0.36f, 0.18f, 0.64f)
                .grainEnv (0.34f, 0.5f, 0.9f, 0.6f).filter (LP, 0.7f, 0.1f, 0.02f)
                .effects ({ fx::Blossom, 0.42f }, { fx::HaloShimmer, 0.24f }, { fx::NebulaCloud, 0.3f }, { fx::WornTape, 0.14f }),
            Track (14, "Organic Shaker & Wood").mix (0.6f, 2.5f, 0.46f).pitch (-1, 0, 0.0f).loop (Forward, 0.0f, 1.0f)
                .grains (0.36f, 0.18f, sync1_16, 0.24f, 0.26f, 0.08f, synced).motion (0.26f, 0.44f, 0.42f, 0.6f)
                .grainEnv (0.02f, 0.32f, 0.64f, 0.2f).filter (LP, 0.82f, 0.06f, 0.04f)
                .effects ({ fx::Polyrhythm, 0.3f }, { fx::Drift, 0.2f }, { fx::Noir, 0.18f }, { fx::Blossom, 0.22f }),
        };

        // SidechainPump sits in the first slot of all four tracks, with amounts from 0.4 to 0.56,
        // which is what makes them move together. Only the stabs and the foley sync their grains;
        // the choir and the sub use free negative speeds.
        case 14: return {   // Hypnotic Sidechain Cloud: everything breathes with the pump
            Track (13, "Dub Minor-9th Stabs").mix (0.8f, 2.0f, 0.54f).pitch (0, 0, 0.0f).loop (Forward, 0.0f, 1.0f)
                .grains (0.44f, 0.4f, sync1_8D, 0.18f, 0.14f, 0.02f, synced).motion (0.16f, 0.24f, 0.2f, 0.5f)
                .grainEnv (0.05f, 0.45f, 0.78f, 0.32f).filter (LP, 0.6f, 0.22f, 0.16f)
                .effects ({ fx::SidechainPump, 0.48f }, { fx::Drift, 0.4f }, { fx::Blossom, 0.32f }, { fx::Noir, 0.2f })
                .lfo (M::FilterCutoff, Sine, 0.1111111f, 0.28f, synced),
            Track (2, "Breathing Sidechain Choir").mix (0.7f, 2.0f, 1.0f).pitch (0, 0, -0.5f).loop (Pendulum, 0.08f, 0.92f)
                .grains (0.6f, 0.8f, -0.36f, 0.4f, 0.26f, 0.12f).motion (0.1f, 0.26f, 0.14f, 0.6f)
                .grainEnv (0.5f, 0.5f, 0.95f, 0.64f).filter (LP, 0.74f, 0.12f, 0.04f)
                .effects ({ fx::SidechainPump, 0.52f }, { fx::Blossom, 0.42f }, { fx::HaloShimmer, 0.24f }, { fx::NebulaCloud, 0.28f }),
            Track (0, "Pumping Sub Velvet").mix (0.72f, 2.5f, 1.0f).pitch (0, -1, 0.0f).loop (Pendulum, 0.1f, 0.9f)
                .grains (0.48f, 0.82f, -0.5f, 0.16f, 0.12f, 0.0f).motion (0.08f, 0.08f, 0.1f, 0.24f)
                .grainEnv (0.52f, 0.5f, 0.97f, 0.64f).filter (LP, 0.44f, 0.16f, 0.2f)
                .effects ({ fx::SidechainPump, 0.56f }, { fx::SubAbyss, 0.3f }, { fx::Noir, 0.24f }, { fx::Ensemble, 0.2f }),
            Track (14, "Late-Night Club Foley").mix (0.62f, 2.0f, 0.48f).pitch (-1, 0, 0.0f).loop (Forward, 0.0f, 1.0f)
                .grains (0.32f, 0.2f, sync1_16, 0.3f, 0.3f, 0.1f, synced).motion (0.22f, 0.36f, 0.36f, 0.56f)
                .grainEnv (0.02f, 0.34f, 0.66f, 0.22f).filter (LP, 0.7f, 0.1f, 0.12f)
                .effects ({ fx::SidechainPump, 0.4f }, { fx::Drift, 0.24f }, { fx::WornTape, 0.28f }, { fx::Blossom, 0.2f })
                .noise (NoiseType::Vinyl, 0.24f, 0.28f, 0.6f, 0.22f, pastFx),
        };

        // The panning is strong on the brass and the sparkle, 0.66 and 0.6, and nearly absent on
        // the sub at 0.04, which keeps the low end in the middle. The sub also has 1 dB more input
        // gain than the other three.
        case 15: return {   // Chopper Pulse Engine: gated, hard-panned chops
            Track (4, "Stereo Chopper Brass").mix (0.78f, -4.0f, 0.96f).pitch (9, 0, 0.0f).loop (Pendulum, 0.06f, 0.94f)
                .grains (0.56f, 0.24f, sync1_16, 0.22f, 0.18f, 0.04f, synced).motion (0.16f, 0.66f, 0.5f, 0.7f)
                .grainEnv (0.03f, 0.4f, 0.74f, 0.26f).filter (LP, 0.64f, 0.28f, 0.24f)
                .effects ({ fx::PulseGate, 0.5f }, { fx::Ensemble, 0.3f }, { fx::Drift, 0.24f }, { fx::Blossom, 0.26f })
                .lfo (M::FilterCutoff, Rise, 0.2222222f, 0.34f, synced),
            Track (12, "Driving Pluck Engine").mix (0.76f, -4.0f, 0.5f).pitch (9, 0, 0.0f).loop (Forward, 0.0f, 1.0f)
                .grains (0.4f, 0.22f, sync1_16, 0.14f, 0.12f, 0.0f, synced).motion (0.22f, 0.3f, 0.34f, 0.46f)
                .grainEnv (0.03f, 0.38f, 0.7f, 0.22f).filter (LP, 0.6f, 0.34f, 0.28f)
                .effects ({ fx::TranceStepper, 0.46f }, { fx::Drift, 0.26f }, { fx::Blossom, 0.24f }, { fx::Noir, 0.24f }),
            Track (5, "Gated Sub Foundation").mix (0.72f, -3.0f, 0.92f).pitch (9, -1, 0.0f).loop (Forward, 0.08f, 0.92f)
                .grains (0.42f, 0.5f, sync1_8, 0.12f, 0.08f, 0.0f, synced).motion (0.1f, 0.04f, 0.1f, 0.14f)
                .grainEnv (0.05f, 0.44f, 0.84f, 0.3f).filter (LP, 0.42f, 0.26f, 0.32f)
                .effects ({ fx::PulseGate, 0.52f }, { fx::SubAbyss, 0.32f }, { fx::Noir, 0.3f }, { fx::SidechainPump, 0.3f }),
            Track (6, "Sliced High Sparkle").mix (0.5f, -4.0f, 1.0f).pitch (9, 1, 0.0f).loop (Forward, 0.06f, 0.92f)
                .grains (0.5f, 0.2f, sync1_8, 0.5f, 0.4f, 0.2f, synced).motion (0.3f, 0.6f, 0.46f, 0.84f)
                .grainEnv (0.03f, 0.34f, 0.7f, 0.24f).filter (HP, 0.36f, 0.16f, 0.0f)
                .effects ({ fx::MicroStutter, 0.36f }, { fx::Drift, 0.32f }, { fx::Crystals, 0.3f }, { fx::Blossom, 0.28f }),
        };

        // The tonal tracks share key 7 and an equal 3 dB of input gain. Their grains run at rows
        // 8, 5 and 4, so the harp, mallets and chords fall at different spacings, with the groove
        // track back on row 8.
        case 16: return {   // Syncopated Pluck Matrix: bright off-beat plucks and mallets
            Track (3, "Syncopated Harp Matrix").mix (0.78f, 3.0f, 0.68f).pitch (7, 0, 0.0f).loop (Forward, 0.0f, 0.96f)
                .grains (0.46f, 0.28f, sync1_16, 0.3f, 0.24f, 0.06f, synced).motion (0.2f, 0.4f, 0.3f, 0.56f)
                .grainEnv (0.04f, 0.4f, 0.76f, 0.3f).filter (LP, 0.78f, 0.14f, 0.06f)
                .effects ({ fx::BouncingBall, 0.34f }, { fx::Polyrhythm, 0.3f }, { fx::Blossom, 0.32f }, { fx::Drift, 0.26f })
                .lfo (M::Scatter, Sine, 0.3333333f, 0.3f, synced),
            Track (11, "Dotted Mallet Counterpoint").mix (0.7f, 3.0f, 0.58f).pitch (7, 0, 0.0f).loop (Forward, 0.0f, 1.0f)
                .grains (0.4f, 0.32f, sync1_8D, 0.22f, 0.18f, 0.04f, synced).motion (0.18f, 0.34f, 0.26f, 0.5f)
                .grainEnv (0.04f, 0.44f, 0.78f, 0.32f).filter (LP, 0.72f, 0.1f, 0.04f)
                .effects ({ fx::Drift, 0.38f }, { fx::HarmonicBloom, 0.18f }, { fx::Blossom, 0.3f }, { fx::Noir, 0.16f }),
            Track (13, "Warm Chord Accents").mix (0.64f, 3.0f, 0.64f).pitch (7, 0, -0.6f).loop (Forward, 0.0f, 1.0f)
                .grains (0.44f, 0.46f, sync1_4, 0.2f, 0.14f, 0.02f, synced).motion (0.14f, 0.22f, 0.18f, 0.48f)
                .grainEnv (0.06f, 0.46f, 0.82f, 0.36f).filter (LP, 0.62f, 0.14f, 0.14f)
                .effects ({ fx::Mist, 0.26f }, { fx::Drift, 0.3f }, { fx::Noir, 0.2f }, { fx::Ensemble, 0.26f }),
            Track (14, "Crisp Micro-Groove").mix (0.62f, 3.0f, 0.45f).pitch (-1, 0, 0.0f).loop (Forward, 0.0f, 1.0f)
                .grains (0.3f, 0.14f, sync1_16, 0.18f, 0.2f, 0.04f, synced).motion (0.24f, 0.38f, 0.4f, 0.52f)
                .grainEnv (0.02f, 0.3f, 0.6f, 0.16f).filter (LP, 0.9f, 0.08f, 0.08f)
                .effects ({ fx::MicroStutter, 0.32f }, { fx::BouncingBall, 0.24f }, { fx::Drift, 0.18f }, { fx::Noir, 0.22f }),
        };

        // Reached with index 17 and, through buildPresetStems, with an index outside the table.
        // The riser is the one track here with free-running grains; its climb comes from the
        // synced Rise LFO on the filter, whose depth of 0.42 is the largest in the table.
        default: return {   // 17, Cinematic Tension Ostinato: driving strings, impacts and a riser
            Track (5, "Spiccato Cello Ostinato").mix (0.82f, -2.0f, 0.94f).pitch (6, 0, 0.0f).loop (Pendulum, 0.08f, 0.92f)
                .grains (0.52f, 0.22f, sync1_16, 0.16f, 0.14f, 0.02f, synced).motion (0.18f, 0.2f, 0.24f, 0.44f)
                .grainEnv (0.03f, 0.4f, 0.76f, 0.24f).filter (LP, 0.6f, 0.24f, 0.26f)
                .effects ({ fx::PulseGate, 0.44f }, { fx::Noir, 0.3f }, { fx::Drift, 0.22f }, { fx::Blossom, 0.26f })
                .lfo (M::FilterCutoff, Rise, 0.2222222f, 0.36f, synced),
            Track (7, "Anvil & Bolt Impacts").mix (0.74f, -1.5f, 0.76f).pitch (6, 0, 0.0f).loop (Forward, 0.04f, 0.94f)
                .grains (0.36f, 0.4f, sync1_4, 0.24f, 0.22f, 0.08f, synced).motion (0.16f, 0.3f, 0.22f, 0.5f)
                .grainEnv (0.02f, 0.45f, 0.72f, 0.4f).filter (LP, 0.7f, 0.2f, 0.32f)
                .effects ({ fx::Blossom, 0.38f }, { fx::SubAbyss, 0.26f }, { fx::BouncingBall, 0.28f }, { fx::Noir, 0.3f }),
            Track (12, "Dark Sub Pulse").mix (0.72f, -1.0f, 0.56f).pitch (6, -1, 0.0f).loop (Forward, 0.0f, 1.0f)
                .grains (0.38f, 0.3f, sync1_16, 0.08f, 0.06f, 0.0f, synced).motion (0.14f, 0.04f, 0.14f, 0.16f)
                .grainEnv (0.03f, 0.42f, 0.8f, 0.26f).filter (LP, 0.4f, 0.3f, 0.34f)
                .effects ({ fx::SidechainPump, 0.46f }, { fx::TranceStepper, 0.34f }, { fx::SubAbyss, 0.3f }, { fx::Noir, 0.28f }),
            Track (9, "Rising Metallic Riser").mix (0.5f, -2.0f, 1.0f).pitch (-1, 0, 0.0f).loop (Pendulum, 0.1f, 0.9f)
                .grains (0.58f, 0.74f, -0.3f, 0.46f, 0.36f, 0.26f).motion (0.16f, 0.5f, 0.2f, 0.72f)
                .grainEnv (0.6f, 0.5f, 0.94f, 0.6f).filter (BP, 0.5f, 0.42f, 0.16f)
                .effects ({ fx::LeslieOrbit, 0.34f }, { fx::PrismPhaser, 0.3f }, { fx::Blossom, 0.38f }, { fx::DuskSwell, 0.3f })
                .lfo (M::FilterCutoff, Rise, 0.1111111f, 0.42f, synced),
        };
    }
}

// Writes one control value into its atomic. Both arguments must have the same T, so an int passed
// for a float control fails to compile instead of being converted. Finite values are stored as
// they are, without a range check.
template <typename T>
void storeIfFinite (std::atomic<T>& field, T value) noexcept
{
    // A NaN or infinity is dropped and the field keeps what it held before, possibly a value from
    // an earlier preset. Types other than floating point skip the test at compile time and are
    // always stored.
    if constexpr (std::is_floating_point_v<T>)
        if (! std::isfinite (value))
            return;
    field.store (value);
}
} // namespace

//==============================================================================
const std::array<FactoryPresetRow, FactoryPresets::numPresets>& FactoryPresets::getAllPresets() noexcept
{
    // Row n describes the tracks built for index n. The second value is the category and follows
    // the same split as buildPresetStems: 0 for rows 0 to 6, 1 for 7 to 11, 2 for 12 to 17. The
    // sixth repeats the target key of that snapshot's pitched tracks, for example 4 for "Cathedral
    // Choir Cloud", so the two must be edited together. If numPresets grew without a new row, the
    // extra entry would be value-initialised, not an error.
    static constexpr std::array<FactoryPresetRow, numPresets> rows { {
        { "Cathedral Choir Cloud",      0,  76.0f, 440.0f, 0.85f, 4, true },
        { "Midnight Felt & Rain",       0,  72.0f, 440.0f, 0.86f, 0, false },
        { "Glacial Horizon",            0,  68.0f, 440.0f, 0.85f, 5, false },
        { "Blade Runner Brass",         0,  80.0f, 440.0f, 0.84f, 2, true },
        { "Suspended Memory",           0,  74.0f, 440.0f, 0.85f, 7, false },
        { "Deep Ocean Submersion",      0,  64.0f, 440.0f, 0.86f, 2, true },
        { "432 Hz Sanctuary",           0,  70.0f, 432.0f, 0.85f, 9, true },
        { "Reverse Crystal Lattice",    1,  88.0f, 440.0f, 0.85f, 6, true },
        { "Disintegrating 16mm Reel",   1,  78.0f, 440.0f, 0.85f, 2, true },
        { "Metallic Pendulum",          1,  84.0f, 440.0f, 0.84f, 9, true },
        { "Micro-Glitch Specimen",      1, 116.0f, 440.0f, 0.84f, 6, true },
        { "Ghost Radio Transmission",   1,  82.0f, 440.0f, 0.85f, 4, true },
        { "Berlin School Sequencer",    2, 118.0f, 440.0f, 0.85f, 2, true },
        { "Polyrhythmic Kalimba",       2, 114.0f, 440.0f, 0.85f, 2, true },
        { "Hypnotic Sidechain Cloud",   2, 122.0f, 440.0f, 0.85f, 0, true },
        { "Chopper Pulse Engine",       2, 124.0f, 440.0f, 0.84f, 9, true },
        { "Syncopated Pluck Matrix",    2, 110.0f, 440.0f, 0.85f, 7, false },
        { "Cinematic Tension Ostinato", 2, 128.0f, 440.0f, 0.85f, 6, true },
    } };
    // The array is a compile-time constant with static storage, so callers may keep the reference,
    // and the name pointers in it, for as long as the program runs.
    return rows;
}

const char* FactoryPresets::getCategoryName (int category) noexcept
{
    static constexpr const char* names[numCategories] = { "Ambient & Cinematic", "Experimental & Textural",
                                                          "Rhythmic & Pulsing" };
    // A category outside the list gives an empty string and not a null pointer, so the result can
    // be shown or made into a string without a test.
    return (category >= 0 && category < numCategories) ? names[category] : "";
}

// Builds the list afresh on each call and hands it over, so the caller may change it freely. The
// list has three or four entries, depending on the snapshot; go by its size.
std::vector<FactoryStemCfg> FactoryPresets::buildPresetStems (int index)
{
    // Index 17 takes this path too, along with negative and too large ones: -1, 17 and 40 all give
    // the last snapshot. A nineteenth preset would need this limit raised, or it would play as
    // number 17.
    if (index < 0 || index > 16)
        return rhythmicSnapshot (17);
    // These limits have to match the case labels in the three functions. If this one were 7, index
    // 7 would reach ambientSnapshot, match no case and come back as snapshot 6.
    if (index <= 6)
        return ambientSnapshot (index);
    if (index <= 11)
        return experimentalSnapshot (index);
    return rhythmicSnapshot (index);
}

//==============================================================================
int FactoryStemCfg::rootKeyOfFactoryFile (FactoryStemId id) noexcept
{
    // The key each file name carries; -1 where the name gives none (bowed metal, foley, rain).
    static constexpr int keys[DemoStemGenerator::numFactoryStems] = { 2, 0, 4, 7, 2, 9, 5, 6, 9, -1, 6, 2, 9, 0, -1, -1 };
    // The range test keeps the lookup inside the array and follows the rule for stem ids: 0, -3
    // and 16 all read the first entry, 2, the D of the "(Dm)" in that file's name.
    return keys[(id >= 1 && id < DemoStemGenerator::numFactoryStems) ? id : 0];
}

// Sets the controls of a stem slot but loads no audio; id serves only to look up the root key. The
// values go into separate atomics one after another, so a thread reading meanwhile can meet a mix
// of old and new. Setting the name builds a juce::String, which allocates memory, so this does not
// belong on the audio thread.
void FactoryStemCfg::applyTo (StemSlot& stem) const
{
    // A null or empty name leaves the slot's present name alone. The null test has to come first,
    // since the second test reads through the pointer.
    if (customName != nullptr && *customName != 0)
        stem.setCustomName (juce::String::fromUTF8 (customName));

    // Mute and solo are not part of a factory track, so whatever the user had set on this slot is
    // cleared; a leftover mute would silence the new track.
    stem.muted.store (false);
    stem.soloed.store (false);
    stem.pitchEnabled.store (true);

    // Stems 9, 14 and 15 give -1, which is a marker and not a key, so the slot keeps its former
    // root key. For a stem with a key the distance to the target follows from the two: the "432 Hz
    // Sanctuary Harp" has root 7 and target 9, two semitones apart.
    if (const int key = rootKeyOfFactoryFile (id); key >= 0)
        stem.rootKey.store (key);

    storeIfFinite (stem.volume, volume);
    storeIfFinite (stem.inputGainDb, inputGainDb);
    storeIfFinite (stem.trackDryWet, trackDryWet);
    stem.targetKey.store (targetKey);
    stem.octave.store (octave);
    // the factory tracks only ever nudge the tuning: at most 1.5 cents either way
    stem.detuneCents.store (std::isfinite (detuneCents) ? std::clamp (detuneCents, -1.5f, 1.5f) : 0.0f);
    stem.loopMode.store (loopMode);
    storeIfFinite (stem.regionStart, regionStart);
    storeIfFinite (stem.regionEnd, regionEnd);
    // Puts the playhead at the start of the new region, so that playback does not carry on from a
    // position left by the previous sound, which might lie outside it. Tracks in Reverse mode are
    // placed at the region's start as well.
    stem.setPlayheadNormalized (regionStart);

    // The grain, movement, envelope, filter and effects groups are each switched on before their
    // values are stored. A group the user had turned off would otherwise stay off, whatever the
    // preset holds for it.
    stem.grainEnabled.store (true);
    // Has to be written along with grainSpeed, whose meaning depends on it: 0.3333334 is row 6 of
    // the sync table when this is on and a plain speed when it is off.
    stem.grainTempoSync.store (grainTempoSync);
    storeIfFinite (stem.grainAmount, grainAmount);
    storeIfFinite (stem.grainLength, grainLength);
    storeIfFinite (stem.grainSpeed, grainSpeed);
    storeIfFinite (stem.scatter, scatter);
    storeIfFinite (stem.grainJitter, grainJitter);
    storeIfFinite (stem.reverseChance, reverseChance);

    stem.movementEnabled.store (true);
    storeIfFinite (stem.scanSpeed, scanSpeed);
    storeIfFinite (stem.autoPan, autoPan);
    storeIfFinite (stem.panSpeed, panSpeed);
    storeIfFinite (stem.stereoSpread, stereoSpread);

    stem.envelopeEnabled.store (true);
    storeIfFinite (stem.grainAttack, grainAttack);
    storeIfFinite (stem.grainDecay, grainDecay);
    storeIfFinite (stem.grainSustain, grainSustain);
    storeIfFinite (stem.grainRelease, grainRelease);
    storeIfFinite (stem.trackAttack, trackAttack);
    storeIfFinite (stem.trackDecay, trackDecay);
    storeIfFinite (stem.trackSustain, trackSustain);
    storeIfFinite (stem.trackRelease, trackRelease);

    stem.filterEnabled.store (true);
    stem.filterMode.store (filterMode);
    storeIfFinite (stem.filterCutoff, filterCutoff);
    storeIfFinite (stem.filterResonance, filterResonance);
    storeIfFinite (stem.filterDrive, filterDrive);

    stem.effectsEnabled.store (true);
    // Matches the four entries that effects() always fills. The loop below writes type and amount
    // for slots 0 to 3.
    stem.numFxSlots.store (4);
    // Inside this member function fx is the configuration's own array, which hides the short name
    // for EffectType used in the table.
    for (int k = 0; k < 4; ++k)
        stem.setFxSlot (k, fx[(size_t) k].type, fx[(size_t) k].amount);
    // Slots past the fourth are not part of a factory track. Their amounts are set to zero so that
    // nothing dialled in earlier remains there; their effect types are left as they are.
    for (size_t k = 4; k < stem.fxSlotAmounts.size(); ++k)
        stem.fxSlotAmounts[k].store (0.0f);

    // The noise settings are stored even when noise is off, so a user who later switches it on
    // starts from the shared Vinyl values and not from those of the sound loaded before.
    stem.noiseEnabled.store (noiseEnabled);
    stem.noiseBypassFx.store (noiseBypassFx);
    stem.noiseType.store (noiseType);
    storeIfFinite (stem.noiseLevel, noiseLevel);
    storeIfFinite (stem.noiseCrackle, noiseCrackle);
    storeIfFinite (stem.noiseCutoff, noiseCutoff);
    storeIfFinite (stem.noiseShape, noiseShape);
    // Asked for only when the track uses noise. Without noise the rack is left alone, so a noise
    // module that is already showing is not hidden here.
    if (noiseEnabled)
        stem.ensureRackModuleVisible (RackModuleType::CreativeNoise, true);

    // The configuration lists only the LFOs it wants, so the whole bank is switched off first;
    // otherwise modulators of the previous sound would go on moving controls the new one never
    // mentions. This must run before the loop below, which switches the wanted ones on again.
    for (auto& slot : stem.lfos.slots)
    {
        slot.enabled.store (false);
        // Clears the last modulation offset too, so a slot that stays off does not keep the one it
        // had when it stopped. Its shape, rate and depth are left in place.
        slot.lastOffset.store (0.0f);
    }

    for (const auto& l : lfos)
    {
        // The target is used directly as an index into the bank, so an entry outside it is skipped
        // and the remaining ones are still applied.
        if (l.target < 0 || l.target >= LfoBank::numSlots)
            continue;
        auto& slot = stem.lfos[l.target];
        slot.shape.store (l.shape);
        // A rate or depth that is not finite keeps the slot's earlier value, and the slot is
        // switched on all the same.
        storeIfFinite (slot.rate, l.rate);
        storeIfFinite (slot.depth, l.depth);
        slot.sync.store (l.sync);
        // Stored last, after shape, rate, depth and sync, so that a reader who finds the slot
        // switched on again also finds its new settings.
        slot.enabled.store (true);
    }
}

} // namespace velun
