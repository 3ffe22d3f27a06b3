// The randomizer: new settings for one rack module, or for the whole rack, in one of
// four characters, and the LFOs it may switch on so a rolled track moves by itself.
//
// Every value is one draw of the caller's juce::Random, taken in a fixed order, so a
// seeded generator replays the same roll. Ranges keep every value inside what the
// renderer expects; nudges clamp after moving.

#include "engine/StemSlot.h"
#include "engine/TrackParameterTable.h"

#include <array>
#include <cmath>

namespace velun
{
namespace
{
/** The caller's generator with the roll's notation: r, U(a, b) and the nudge. */
struct Dice
{
    // A reference, so separate Dice objects built over the same generator continue one sequence.
    // randomizeAllModules relies on this: its own draws and those inside randomizeModule
    // interleave in call order.
    juce::Random& random;

    float r() { return random.nextFloat(); }
    // Takes exactly one draw. Since nextFloat stays below 1, a draw of 0 gives a, and 0.5 gives
    // the midpoint.
    float uniform (float a, float b) { return a + (b - a) * r(); }
    int pick (int count) { return random.nextInt (count); }

    /** x moved by up to ±spread, then kept in lo..hi. A broken value restarts from lo. */
    float nudge (float x, float spread, float lo, float hi)
    {
        // std::clamp would pass a NaN straight through, so the finite test has to come before the
        // arithmetic.
        const float base = std::isfinite (x) ? x : lo;
        // The draw maps to -1..1 before scaling: with x 0.50, spread 0.12 and a draw of 0.75 the
        // move is +0.06, giving 0.56. A value that starts outside lo..hi is pulled to the nearer
        // limit, even when the draw moves it very little.
        return std::clamp (base + (2.0f * r() - 1.0f) * spread, lo, hi);
    }

    void nudge (std::atomic<float>& field, float spread, float lo, float hi) { field.store (nudge (field.load(), spread, lo, hi)); }

    /** A nudge over the parameter's whole range. */
    void nudgeInRange (StemSlot& stem, std::atomic<float> StemSlot::* field, float spread)
    {
        // The field must have a row in the track parameter table, because its minValue and
        // maxValue become the clamp limits.
        const auto* row = findTrackParameter (field);
        nudge (stem.*field, spread, row->minValue, row->maxValue);
    }
};

RandomizerFlavor sanitised (RandomizerFlavor flavour) noexcept
{
    // An enum cast from a stored integer can hold a number with no enumerator. Such values become
    // AllStyles, which the callers then resolve with a draw.
    const int f = static_cast<int> (flavour);
    return (f >= 0 && f < numRandomizerFlavors) ? flavour : RandomizerFlavor::AllStyles;
}

//==============================================================================
// Effect categories, in effect order. Slot 0..3 of a rolled rack draw from these lists.
struct EffectPools
{
    std::vector<int> space, motion, rhythmic, others;
};

const EffectPools& getEffectPools()
{
    // Built on the first call and reused afterwards, so the metadata is sorted into pools once.
    // Within a pool the metadata order is kept, which means reordering the effects changes what a
    // given seed picks.
    static const EffectPools pools = []
    {
        EffectPools p;
        for (const auto& effect : getAllEffectsMetadata())
        {
            const int t = static_cast<int> (effect.type);
            const juce::String category (effect.category);
            // The match is on the exact category text. A renamed or new category drops into others
            // without any error, and so moves from its own slot to slot 3.
            if (category == "Space & Ethereal")        p.space.push_back (t);
            else if (category == "Motion & Color")     p.motion.push_back (t);
            else if (category == "Rhythmic & Pulse")   p.rhythmic.push_back (t);
            else                                       p.others.push_back (t);
        }
        return p;
    }();
    return pools;
}

int pickEffect (Dice& dice, const std::vector<int>& pool, int fallback)
{
    // An empty pool returns the fallback without taking a draw, so every later value of a seeded
    // roll shifts by one draw compared with a filled pool.
    return pool.empty() ? fallback : pool[(size_t) dice.pick ((int) pool.size())];
}

//==============================================================================
/** Switches LFO `id` on with a slow wandering or sine motion; its sync flag stays. */
void seedLfo (StemSlot& stem, Dice& dice, int id, float depthLo, float depthHi)
{
    // Takes three draws: shape, rate, depth. The enabled flag is written last, after the settings
    // it puts into effect.
    auto& lfo = stem.lfos[id];
    lfo.shape.store (static_cast<int> (dice.r() < 0.62f ? LfoShape::Drift : LfoShape::Sine));
    lfo.rate.store (dice.uniform (0.10f, 0.44f));
    lfo.depth.store (dice.uniform (depthLo, depthHi));
    lfo.enabled.store (true);
}

/** One LFO seeding site: a draw decides, and only when seeding is allowed at all. */
void maybeSeedLfo (StemSlot& stem, Dice& dice, bool allowLfoSeed, float chance, int id, float depthLo, float depthHi)
{
    // The order of the test matters. With seeding disallowed, no draw is taken at all, so the same
    // seed gives different values after this point than it does with seeding allowed.
    if (allowLfoSeed && dice.r() <= chance)
        seedLfo (stem, dice, id, depthLo, depthHi);
}

//==============================================================================
void rollGrainEngine (StemSlot& s, Dice& dice, RandomizerFlavor f, bool seed)
{
    using F = RandomizerFlavor;

    // A nudge leaves grainTempoSync alone and seeds no LFO. Its limits also lift very low
    // settings: a grainAmount of 0 with a draw of 0.5 does not move, yet the clamp raises it to
    // 0.12.
    if (f == F::Nudge)
    {
        dice.nudge (s.grainAmount, 0.15f, 0.12f, 0.92f);
        dice.nudge (s.grainSpeed, 0.24f, -0.8f, 0.8f);
        dice.nudge (s.grainLength, 0.16f, 0.15f, 0.95f);
        dice.nudgeInRange (s, &StemSlot::scatter, 0.18f);
        dice.nudge (s.grainJitter, 0.16f, 0.0f, 0.9f);
        dice.nudgeInRange (s, &StemSlot::reverseChance, 0.15f);
        return;
    }

    if (f == F::Rhythmic)
    {
        // True for about 70 % of rolls. The flag is drawn before the values, so moving this line
        // would change every value that follows for a given seed.
        s.grainTempoSync.store (dice.r() < 0.7f);
        s.grainAmount.store (dice.uniform (0.16f, 0.55f));
        s.grainSpeed.store (dice.uniform (-0.05f, 0.68f));
        s.grainLength.store (dice.uniform (0.18f, 0.54f));
        s.scatter.store (dice.uniform (0.12f, 0.72f));
        s.grainJitter.store (dice.uniform (0.0f, 0.30f));
        // Reverse grains are off in about 65 % of rolls and otherwise sit at one fixed chance of
        // 0.25, not at a value from a range.
        s.reverseChance.store (dice.r() < 0.65f ? 0.0f : 0.25f);
        maybeSeedLfo (s, dice, seed, 0.35f, toIndex (TrackModId::GrainSpeed), 0.14f, 0.28f);
    }
    else if (f == F::Experimental)
    {
        // This branch does not write grainTempoSync, so the setting from before the roll stays in
        // force.
        s.grainAmount.store (dice.uniform (0.20f, 0.92f));
        s.grainSpeed.store (dice.uniform (-0.75f, 0.82f));
        s.grainLength.store (dice.uniform (0.16f, 0.94f));
        s.scatter.store (dice.uniform (0.35f, 1.0f));
        s.grainJitter.store (dice.uniform (0.10f, 0.92f));
        static constexpr float reverse[] = { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f };
        // The five steps are equally likely. The count passed to pick must match the length of the
        // array above.
        s.reverseChance.store (reverse[dice.pick (5)]);
        maybeSeedLfo (s, dice, seed, 0.5f, toIndex (TrackModId::Scatter), 0.22f, 0.45f);
    }
    else
    {
        // Reached by whatever is not Nudge, Rhythmic or Experimental. Tempo sync is forced off
        // here without a draw.
        s.grainTempoSync.store (false);
        s.grainAmount.store (dice.uniform (0.30f, 0.78f));
        // The range leans to negative speeds: 0.58 of its 0.74 width lies below zero, about 78 %
        // of rolls.
        s.grainSpeed.store (dice.uniform (-0.58f, 0.16f));
        s.grainLength.store (dice.uniform (0.52f, 0.92f));
        s.scatter.store (dice.uniform (0.20f, 0.85f));
        s.grainJitter.store (dice.uniform (0.14f, 0.65f));
        static constexpr float reverse[] = { 0.0f, 0.18f, 0.35f, 0.5f };
        s.reverseChance.store (reverse[dice.pick (4)]);
        // Two independent sites, so a roll can seed both LFOs, one or neither. Neither happens in
        // about 0.55 * 0.70, or 38 %, of rolls.
        maybeSeedLfo (s, dice, seed, 0.45f, toIndex (TrackModId::Scatter), 0.18f, 0.36f);
        maybeSeedLfo (s, dice, seed, 0.3f, toIndex (TrackModId::GrainLength), 0.14f, 0.28f);
    }
}

// Each lock guards its group of fields together with the draws for them. Turning a lock on
// therefore also changes the unlocked values a seed produces later in the roll. Detune has no lock
// of its own.
void rollPitchMix (StemSlot& s, Dice& dice, RandomizerFlavor f, const RandomizerLocks& locks, bool seed)
{
    using F = RandomizerFlavor;

    if (f == F::Nudge)
    {
        if (! locks.lockLevels)
        {
            dice.nudge (s.volume, 0.12f, 0.45f, 0.96f);
            dice.nudge (s.inputGainDb, 1.5f, -12.0f, 12.0f);
        }
        if (! locks.lockMix)
            dice.nudge (s.trackDryWet, 0.15f, 0.35f, 1.0f);
        dice.nudge (s.detuneCents, 2.5f, -5.0f, 5.0f);
        return;   // the octave is a jump, never a nudge
    }

    if (! locks.lockLevels)
    {
        s.volume.store (dice.uniform (0.52f, 0.90f));
        // Doubling before rounding and halving after it gives the half-dB grid: a draw of 1.3
        // becomes 2.6, rounds to 3 and is stored as 1.5 dB.
        s.inputGainDb.store ((float) roundHalfAway (2.0 * dice.uniform (-3.0f, 3.0f)) * 0.5f);   // half-dB steps
    }

    if (! locks.lockMix)
    {
        // Only the chosen arm of the conditional runs, so wet costs one draw in every character.
        const float wet = f == F::Rhythmic ? dice.uniform (0.45f, 0.95f)
                        : f == F::Experimental ? dice.uniform (0.55f, 1.0f)
                                               : dice.uniform (0.65f, 1.0f);
        s.trackDryWet.store (wet);
        // Inside the mix lock on purpose of order: randomizeModule keeps the TrackDryWet LFO when
        // lockMix is set, and seeding it outside this block would overwrite what was kept.
        maybeSeedLfo (s, dice, seed, 0.25f, toIndex (TrackModId::TrackDryWet), 0.15f, 0.30f);
    }

    // The first draw picks zero detune in about 65 % of rolls. Otherwise a second draw is rounded
    // to whole cents, for example 2.3 to 2, which stays within the -5..5 the nudge allows and can
    // itself round to 0.
    s.detuneCents.store (dice.r() < 0.65f ? 0.0f : (float) roundHalfAway (dice.uniform (-4.5f, 4.5f)));

    if (! locks.lockOctave)
    {
        // One draw decides the octave, read against different thresholds. A draw of 0.80 gives 0
        // in Rhythmic, -1 in Experimental and +1 in the remaining case. Rhythmic never goes down
        // an octave.
        const float r = dice.r();
        int octave = 0;
        if (f == F::Rhythmic)
            octave = r < 0.86f ? 0 : 1;
        else if (f == F::Experimental)
            octave = r < 0.5f ? 0 : (r < 0.76f ? 1 : -1);
        else
            octave = r < 0.8f ? 0 : (r < 0.92f ? 1 : -1);
        s.octave.store (octave);
    }
}

void rollCreativeFx (StemSlot& s, Dice& dice, RandomizerFlavor f, bool seed)
{
    using F = RandomizerFlavor;

    if (f == F::Nudge)
    {
        // The clamp keeps the loop inside the slot arrays and visits at least one slot, whatever
        // count is stored.
        const int active = std::clamp (s.numFxSlots.load(), 1, numFxSlotsMax);
        for (int i = 0; i < active; ++i)
        {
            auto& amount = s.fxSlotAmounts[(size_t) i];
            const float a = amount.load();
            // Drawn for each active slot before its state is known, and used either as the size of
            // the move or as the chance of waking. Waking costs one more draw for the new amount.
            const float r = dice.r();
            // A sounding slot at 0.30 with a draw of 0.9 moves by 0.8 * 0.13 to 0.404. The lower
            // limit of 0.06 lies above the 0.01 test, so repeated nudges cannot silence a slot. A
            // non-finite amount counts as silent.
            if (std::isfinite (a) && a > 0.01f)
                amount.store (std::clamp (a + (2.0f * r - 1.0f) * 0.13f, 0.06f, 0.68f));
            else if (r < 0.25f)
                amount.store (dice.uniform (0.12f, 0.28f));   // a silent slot sometimes wakes up
        }
        return;   // effect types stay
    }

    // 1. One effect per character: space, motion, rhythm, then anything else.
    const auto& pools = getEffectPools();
    s.numFxSlots.store (4);
    // The last argument is the effect type used only when the pool is empty. The slot order here
    // must match the order of the amounts below, which are tuned for the category in each slot.
    s.fxSlotTypes[0].store (pickEffect (dice, pools.space, 0));
    s.fxSlotTypes[1].store (pickEffect (dice, pools.motion, 3));
    s.fxSlotTypes[2].store (pickEffect (dice, pools.rhythmic, 17));
    s.fxSlotTypes[3].store (pickEffect (dice, pools.others, 4));
    // Slots beyond the four rolled ones may still hold amounts from an earlier setup, so they are
    // set to zero. Their effect types are left as they were.
    for (int i = 4; i < numFxSlotsMax; ++i)
        s.fxSlotAmounts[(size_t) i].store (0.0f);

    // 2. Amounts; a failed chance leaves the slot silent.
    auto chance = [&dice] (float p, float a, float b) { return dice.r() < p ? dice.uniform (a, b) : 0.0f; };
    // The chance helper takes one draw when it fails and two when it succeeds, so the number of
    // draws in a roll depends on the results.
    std::array<float, 4> amounts {};
    if (f == F::Rhythmic)
        amounts = { dice.uniform (0.14f, 0.38f), chance (0.6f, 0.14f, 0.38f), dice.uniform (0.28f, 0.62f), chance (0.55f, 0.14f, 0.36f) };
    else if (f == F::Experimental)
        amounts = { dice.uniform (0.20f, 0.58f), dice.uniform (0.18f, 0.52f), chance (0.7f, 0.20f, 0.56f), dice.uniform (0.20f, 0.55f) };
    else
        amounts = { dice.uniform (0.24f, 0.56f), dice.uniform (0.16f, 0.44f), chance (0.45f, 0.12f, 0.28f), chance (0.5f, 0.10f, 0.30f) };
    // (braced lists evaluate left to right, so the draws keep slot order)

    for (size_t i = 0; i < amounts.size(); ++i)
        s.fxSlotAmounts[i].store (amounts[i]);

    // 3.
    maybeSeedLfo (s, dice, seed, 0.38f, toIndex (TrackModId::FxSlot0Amount), 0.14f, 0.30f);
    // Slot 2 is the rhythmic one. This draw is independent of the one for slot 0, so both LFOs can
    // be seeded in the same roll.
    maybeSeedLfo (s, dice, seed, 0.28f, toIndex (TrackModId::FxSlot2Amount), 0.14f, 0.28f);
}

void rollAnalogFilter (StemSlot& s, Dice& dice, RandomizerFlavor f, bool seed)
{
    using F = RandomizerFlavor;
    constexpr int lp = static_cast<int> (FilterMode::LP), hp = static_cast<int> (FilterMode::HP),
                  bp = static_cast<int> (FilterMode::BP);

    if (f == F::Nudge)
    {
        // The mode is kept and decides how far the cutoff may wander, so that low-pass does not
        // close and high-pass does not climb too far. A low-pass cutoff of 0.50 with a draw of 0
        // would fall to 0.37 and is held at 0.44.
        const int mode = s.filterMode.load();
        const float lo = mode == lp ? 0.44f : 0.12f;
        const float hi = mode == hp ? 0.44f : 0.98f;
        dice.nudge (s.filterCutoff, 0.13f, lo, hi);
        dice.nudge (s.filterResonance, 0.12f, 0.0f, 0.58f);
        dice.nudge (s.filterDrive, 0.12f, 0.0f, 0.55f);
        return;
    }

    // A single draw chooses the mode. Ambient gets low-pass for 82 % and band-pass for the rest.
    // The other characters get 64 % low-pass, 20 % band-pass and 16 % high-pass, so a draw of 0.90
    // means band-pass in Ambient and high-pass elsewhere.
    const float g = dice.r();
    const float lpUpTo = f == F::Ambient ? 0.82f : 0.64f;
    const float bpUpTo = f == F::Ambient ? 1.01f : 0.84f;   // ambient never goes high-pass

    if (g < lpUpTo)
    {
        s.filterMode.store (lp);
        // Each mode has its own cutoff range, so mode and cutoff must be rolled together: a cutoff
        // suited to an open low-pass would leave little of the sound after a high-pass.
        s.filterCutoff.store (dice.uniform (0.50f, 0.96f));
    }
    else if (g < bpUpTo)
    {
        s.filterMode.store (bp);
        s.filterCutoff.store (dice.uniform (0.38f, 0.74f));
    }
    else
    {
        s.filterMode.store (hp);
        s.filterCutoff.store (dice.uniform (0.10f, 0.36f));
    }

    s.filterResonance.store (f == F::Experimental ? dice.uniform (0.12f, 0.56f) : dice.uniform (0.04f, 0.38f));
    s.filterDrive.store (dice.uniform (0.05f, 0.44f));

    maybeSeedLfo (s, dice, seed, 0.42f, toIndex (TrackModId::FilterCutoff), 0.14f, 0.30f);
}

void rollMovement (StemSlot& s, Dice& dice, RandomizerFlavor f, bool seed)
{
    using F = RandomizerFlavor;

    if (f == F::Nudge)
    {
        // The limits keep scanSpeed and panSpeed above zero, so a nudge does not bring either of
        // them to a standstill.
        dice.nudge (s.scanSpeed, 0.12f, 0.03f, 0.85f);
        dice.nudge (s.autoPan, 0.16f, 0.0f, 0.8f);
        dice.nudge (s.panSpeed, 0.15f, 0.08f, 0.8f);
        dice.nudge (s.stereoSpread, 0.16f, 0.1f, 0.9f);
        return;
    }

    s.scanSpeed.store (f == F::Rhythmic ? dice.uniform (0.18f, 0.58f)
                     : f == F::Experimental ? dice.uniform (0.02f, 0.82f)
                                            : dice.uniform (0.05f, 0.34f));
    s.autoPan.store (dice.uniform (0.12f, 0.68f));
    s.panSpeed.store (f == F::Ambient ? dice.uniform (0.10f, 0.45f) : dice.uniform (0.24f, 0.72f));
    s.stereoSpread.store (dice.uniform (0.24f, 0.85f));

    maybeSeedLfo (s, dice, seed, 0.32f, toIndex (TrackModId::StereoSpread), 0.16f, 0.32f);
}

/** One envelope value: its range per character, or its nudge. */
struct EnvelopeRoll
{
    // A pointer to member, so one static table serves every StemSlot and the loop applies it to
    // the instance at hand.
    std::atomic<float> StemSlot::* field;
    float rhythmicLo, rhythmicHi, experimentalLo, experimentalHi, ambientLo, ambientHi;
    float nudgeSpread, nudgeLo, nudgeHi;
};

void rollAdsrEnvelope (StemSlot& s, Dice& dice, RandomizerFlavor f)
{
    using F = RandomizerFlavor;
    // Columns follow the struct: three lo/hi pairs for Rhythmic, Experimental and Ambient, then
    // nudge spread and limits. grainAttack, for instance, rolls 0.01..0.20 in Rhythmic and is
    // nudged by up to 0.12 within 0.01..0.85. Row order is draw order, so inserting or moving a
    // row changes the result of a seed.
    static const EnvelopeRoll rolls[] = {
        { &StemSlot::grainAttack,  0.01f, 0.20f, 0.02f, 0.75f, 0.20f, 0.62f, 0.12f, 0.01f, 0.85f },
        { &StemSlot::grainDecay,   0.16f, 0.50f, 0.15f, 0.75f, 0.32f, 0.72f, 0.14f, 0.10f, 0.85f },
        { &StemSlot::grainSustain, 0.15f, 0.78f, 0.12f, 1.0f,  0.68f, 1.0f,  0.15f, 0.15f, 1.0f },
        { &StemSlot::grainRelease, 0.08f, 0.38f, 0.12f, 0.82f, 0.34f, 0.78f, 0.14f, 0.08f, 0.85f },
        { &StemSlot::trackAttack,  0.0f,  0.14f, 0.0f,  0.52f, 0.06f, 0.38f, 0.10f, 0.0f,  0.65f },
        { &StemSlot::trackDecay,   0.15f, 0.48f, 0.15f, 0.68f, 0.25f, 0.60f, 0.12f, 0.10f, 0.75f },
        { &StemSlot::trackSustain, 0.35f, 0.92f, 0.25f, 1.0f,  0.72f, 1.0f,  0.14f, 0.25f, 1.0f },
        { &StemSlot::trackRelease, 0.06f, 0.28f, 0.10f, 0.62f, 0.16f, 0.48f, 0.12f, 0.08f, 0.70f },
    };

    for (const auto& roll : rolls)
    {
        // Each row takes one draw in every character, so this module always uses eight.
        auto& field = s.*roll.field;
        if (f == F::Nudge)
            dice.nudge (field, roll.nudgeSpread, roll.nudgeLo, roll.nudgeHi);
        else if (f == F::Rhythmic)
            field.store (dice.uniform (roll.rhythmicLo, roll.rhythmicHi));
        else if (f == F::Experimental)
            field.store (dice.uniform (roll.experimentalLo, roll.experimentalHi));
        else
            field.store (dice.uniform (roll.ambientLo, roll.ambientHi));
    }
}

void rollCreativeNoise (StemSlot& s, Dice& dice, RandomizerFlavor f)
{
    // Placed ahead of the nudge test, so it applies to nudged and fresh rolls alike.
    s.ensureRackModuleVisible (RackModuleType::CreativeNoise, true);

    if (f == RandomizerFlavor::Nudge)
    {
        dice.nudge (s.noiseLevel, 0.10f, 0.08f, 0.55f);
        dice.nudge (s.noiseCrackle, 0.14f, 0.05f, 0.75f);
        dice.nudge (s.noiseCutoff, 0.14f, 0.30f, 0.90f);
        dice.nudge (s.noiseShape, 0.12f, 0.05f, 0.70f);
        return;
    }

    // The same ranges in every character.
    s.noiseType.store (dice.pick (4));
    s.noiseBypassFx.store (dice.r() < 0.65f);
    s.noiseLevel.store (dice.uniform (0.15f, 0.42f));
    s.noiseCrackle.store (dice.uniform (0.14f, 0.58f));
    s.noiseCutoff.store (dice.uniform (0.42f, 0.86f));
    s.noiseShape.store (dice.uniform (0.10f, 0.52f));
}

bool isModuleLocked (const RandomizerLocks& locks, RackModuleType type) noexcept
{
    // The enum's numeric value is the bit position: a type with value 3 is locked by mask bit 8.
    // Renumbering the enum would change the meaning of existing masks.
    return (locks.moduleLockMask & (1u << static_cast<unsigned> (type))) != 0;
}
} // namespace

//==============================================================================
void StemSlot::randomizeModule (RackModuleType type, RandomizerFlavor flavour, juce::Random& random,
                                const RandomizerLocks& locks, bool allowLfoSeed)
{
    // The module lock mask is not consulted here, so a direct call rolls a locked module too. Only
    // the level, mix and octave locks reach this path.
    Dice dice { random };

    // 1.
    flavour = sanitised (flavour);
    // Only AllStyles costs a draw. A caller that passes a concrete character starts the module's
    // values on the first draw.
    if (flavour == RandomizerFlavor::AllStyles)
        flavour = resolveRandomizerFlavor (flavour, dice.r());

    // 2. A fresh roll starts without motion, except on what the locks keep.
    if (flavour != RandomizerFlavor::Nudge)
    {
        // This has to run before the roll functions, because they switch on the newly seeded LFOs
        // and a later sweep would turn those off again.
        for (const int id : getModIdsForModule (type))
        {
            const bool levelLfo = id == toIndex (TrackModId::Volume) || id == toIndex (TrackModId::InputGainDb);
            if ((levelLfo && locks.lockLevels) || (id == toIndex (TrackModId::TrackDryWet) && locks.lockMix))
                continue;

            // The last offset is cleared along with the flag, so no leftover modulation value
            // remains for a switched-off LFO.
            lfos[id].enabled.store (false);
            lfos[id].lastOffset.store (0.0f);
        }
    }

    // 3. A rolled module is heard, nudged ones included.
    setModuleEnabled (type, true);

    // 4.
    switch (type)
    {
        // A type without a case has already been enabled and had its LFOs cleared above, but its
        // values stay unchanged.
        case RackModuleType::GrainEngine:   rollGrainEngine (*this, dice, flavour, allowLfoSeed); break;
        case RackModuleType::PitchMix:      rollPitchMix (*this, dice, flavour, locks, allowLfoSeed); break;
        case RackModuleType::CreativeFx:    rollCreativeFx (*this, dice, flavour, allowLfoSeed); break;
        case RackModuleType::AnalogFilter:  rollAnalogFilter (*this, dice, flavour, allowLfoSeed); break;
        case RackModuleType::Movement:      rollMovement (*this, dice, flavour, allowLfoSeed); break;
        case RackModuleType::AdsrEnvelope:  rollAdsrEnvelope (*this, dice, flavour); break;
        case RackModuleType::CreativeNoise: rollCreativeNoise (*this, dice, flavour); break;
        default: break;
    }
}

void StemSlot::randomizeAllModules (RandomizerFlavor flavour, juce::Random& random, const RandomizerLocks& locks)
{
    using F = RandomizerFlavor;
    Dice dice { random };

    // 1. One character for the whole rack.
    flavour = sanitised (flavour);
    // Resolved once here, so the modules receive one concrete character instead of each drawing
    // its own.
    if (flavour == F::AllStyles)
        flavour = resolveRandomizerFlavor (flavour, dice.r());

    // 2.
    struct Step { RackModuleType type; bool allowLfoSeed; };
    // The order fixes which draws each module receives. CreativeNoise is absent because it follows
    // its own rule in step 3.
    static constexpr Step steps[] = {
        { RackModuleType::PitchMix, true },     { RackModuleType::GrainEngine, true },
        { RackModuleType::Movement, true },     { RackModuleType::AdsrEnvelope, false },
        { RackModuleType::CreativeFx, true },   { RackModuleType::AnalogFilter, true },
    };

    // A locked module takes no draws, so locking one changes what a seed gives the modules after
    // it.
    for (const auto& step : steps)
        if (! isModuleLocked (locks, step.type))
            randomizeModule (step.type, flavour, random, locks, step.allowLfoSeed);

    // 3. Noise is an accent: a fresh roll adds it about one time in three, a nudge never switches it on.
    if (! isModuleLocked (locks, RackModuleType::CreativeNoise))
    {
        if (flavour == F::Nudge)
        {
            // The check is needed because randomizeModule enables whatever it rolls, nudges
            // included.
            if (noiseEnabled.load())
                randomizeModule (RackModuleType::CreativeNoise, flavour, random, locks, false);
        }
        else if (dice.r() < 0.38f)
        {
            randomizeModule (RackModuleType::CreativeNoise, flavour, random, locks, false);
            // Must follow the module roll, which has just stored a level from 0.15..0.42. The
            // replacement range of 0.12..0.32 keeps noise lower in a full rack than when it is
            // rolled alone.
            noiseLevel.store (dice.uniform (0.12f, 0.32f));
        }
        else
        {
            // Turns off noise left by an earlier roll. Its other settings are not touched.
            noiseEnabled.store (false);
        }
    }

    // 4. The loop mode belongs to Movement's lock.
    if (flavour != F::Nudge && ! isModuleLocked (locks, RackModuleType::Movement))
    {
        using L = LoopMode;
        // rollMovement does not write loopMode, so the mode is chosen only here, as part of a
        // whole-rack roll.
        if (flavour == F::Rhythmic)
        {
            static constexpr L modes[] = { L::Forward, L::Pendulum, L::Random };
            loopMode.store (static_cast<int> (modes[dice.pick (3)]));
        }
        else if (flavour == F::Experimental)
        {
            // Any mode may come up, which relies on the LoopMode values running from 0 to
            // numLoopModes - 1 without gaps.
            loopMode.store (dice.pick (numLoopModes));
        }
        else
        {
            static constexpr L modes[] = { L::Pendulum, L::Forward, L::Reverse };
            loopMode.store (static_cast<int> (modes[dice.pick (3)]));
        }
    }
}

} // namespace velun
