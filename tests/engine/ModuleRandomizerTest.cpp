/*
 * Checks the random rolls of rack modules: the ranges values are drawn from, the order of the
 * draws, the LFOs a roll may switch on, the locks, and the smaller moves of a nudge. Most tests
 * roll one module hundreds of times, collect what lands in the stem and compare its spread with a
 * table. Others run a second generator on the same seed and predict each value. The generators
 * have fixed seeds, so a run is repeatable, and adding or removing a draw shifts every later value
 * taken from that generator.
 */
#include <gtest/gtest.h>

#include "support/TestStems.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>

using velun::RackModuleType;
using velun::RandomizerFlavor;
using velun::RandomizerLocks;
using velun::StemSlot;

namespace
{
using Field = std::atomic<float> StemSlot::*;
using M = RackModuleType;
using F = RandomizerFlavor;

constexpr F rh = F::Rhythmic, ex = F::Experimental, am = F::Ambient;
// Enough for the range check: with evenly spread draws, the chance that 400 of them all miss the
// outer 5% at one end is 0.95^400, about one in a billion.
constexpr int rolls = 400;
// Slack for float rounding where a value lands on the end of its range.
constexpr float eps = 1.0e-6f;

const RandomizerLocks noLocks {};

/** One U(lo, hi) of the tables. */
struct RangeCase
{
    M module;
    F flavour;
    const char* name;
    // A pointer to member lets a table row name a parameter, which a test then reads or writes on
    // its stem with .*field.
    Field field;
    float lo, hi;
};

std::vector<RangeCase> rangeCases()
{
    // Filter cutoff is not listed because its range depends on the mode rolled with it. Stepped
    // values such as octave and gain are absent too. Both have tests of their own.
    std::vector<RangeCase> c {
        { M::GrainEngine, rh, "grainAmount", &StemSlot::grainAmount, 0.16f, 0.55f },
        { M::GrainEngine, ex, "grainAmount", &StemSlot::grainAmount, 0.20f, 0.92f },
        { M::GrainEngine, am, "grainAmount", &StemSlot::grainAmount, 0.30f, 0.78f },
        { M::GrainEngine, rh, "grainSpeed", &StemSlot::grainSpeed, -0.05f, 0.68f },
        { M::GrainEngine, ex, "grainSpeed", &StemSlot::grainSpeed, -0.75f, 0.82f },
        { M::GrainEngine, am, "grainSpeed", &StemSlot::grainSpeed, -0.58f, 0.16f },
        { M::GrainEngine, rh, "grainLength", &StemSlot::grainLength, 0.18f, 0.54f },
        { M::GrainEngine, ex, "grainLength", &StemSlot::grainLength, 0.16f, 0.94f },
        { M::GrainEngine, am, "grainLength", &StemSlot::grainLength, 0.52f, 0.92f },
        { M::GrainEngine, rh, "scatter", &StemSlot::scatter, 0.12f, 0.72f },
        { M::GrainEngine, ex, "scatter", &StemSlot::scatter, 0.35f, 1.0f },
        { M::GrainEngine, am, "scatter", &StemSlot::scatter, 0.20f, 0.85f },
        { M::GrainEngine, rh, "grainJitter", &StemSlot::grainJitter, 0.0f, 0.30f },
        { M::GrainEngine, ex, "grainJitter", &StemSlot::grainJitter, 0.10f, 0.92f },
        { M::GrainEngine, am, "grainJitter", &StemSlot::grainJitter, 0.14f, 0.65f },
        { M::PitchMix, rh, "trackDryWet", &StemSlot::trackDryWet, 0.45f, 0.95f },
        { M::PitchMix, ex, "trackDryWet", &StemSlot::trackDryWet, 0.55f, 1.0f },
        { M::PitchMix, am, "trackDryWet", &StemSlot::trackDryWet, 0.65f, 1.0f },
        { M::AnalogFilter, rh, "filterResonance", &StemSlot::filterResonance, 0.04f, 0.38f },
        { M::AnalogFilter, ex, "filterResonance", &StemSlot::filterResonance, 0.12f, 0.56f },
        { M::AnalogFilter, am, "filterResonance", &StemSlot::filterResonance, 0.04f, 0.38f },
        { M::Movement, rh, "scanSpeed", &StemSlot::scanSpeed, 0.18f, 0.58f },
        { M::Movement, ex, "scanSpeed", &StemSlot::scanSpeed, 0.02f, 0.82f },
        { M::Movement, am, "scanSpeed", &StemSlot::scanSpeed, 0.05f, 0.34f },
        { M::Movement, rh, "panSpeed", &StemSlot::panSpeed, 0.24f, 0.72f },
        { M::Movement, ex, "panSpeed", &StemSlot::panSpeed, 0.24f, 0.72f },
        { M::Movement, am, "panSpeed", &StemSlot::panSpeed, 0.10f, 0.45f },
    };

    // Values whose range is the same in every character.
    for (auto f : { rh, ex, am })
    {
        c.push_back ({ M::PitchMix, f, "volume", &StemSlot::volume, 0.52f, 0.90f });
        c.push_back ({ M::AnalogFilter, f, "filterDrive", &StemSlot::filterDrive, 0.05f, 0.44f });
        c.push_back ({ M::Movement, f, "autoPan", &StemSlot::autoPan, 0.12f, 0.68f });
        c.push_back ({ M::Movement, f, "stereoSpread", &StemSlot::stereoSpread, 0.24f, 0.85f });
        c.push_back ({ M::CreativeNoise, f, "noiseLevel", &StemSlot::noiseLevel, 0.15f, 0.42f });
        c.push_back ({ M::CreativeNoise, f, "noiseCrackle", &StemSlot::noiseCrackle, 0.14f, 0.58f });
        c.push_back ({ M::CreativeNoise, f, "noiseCutoff", &StemSlot::noiseCutoff, 0.42f, 0.86f });
        c.push_back ({ M::CreativeNoise, f, "noiseShape", &StemSlot::noiseShape, 0.10f, 0.52f });
    }

    // Envelope: { field, rhythmic, experimental, ambient }.
    struct EnvRow { const char* name; Field field; float r0, r1, e0, e1, a0, a1; };
    const EnvRow env[] = {
        { "grainAttack", &StemSlot::grainAttack, 0.01f, 0.20f, 0.02f, 0.75f, 0.20f, 0.62f },
        { "grainDecay", &StemSlot::grainDecay, 0.16f, 0.50f, 0.15f, 0.75f, 0.32f, 0.72f },
        { "grainSustain", &StemSlot::grainSustain, 0.15f, 0.78f, 0.12f, 1.0f, 0.68f, 1.0f },
        { "grainRelease", &StemSlot::grainRelease, 0.08f, 0.38f, 0.12f, 0.82f, 0.34f, 0.78f },
        { "trackAttack", &StemSlot::trackAttack, 0.0f, 0.14f, 0.0f, 0.52f, 0.06f, 0.38f },
        { "trackDecay", &StemSlot::trackDecay, 0.15f, 0.48f, 0.15f, 0.68f, 0.25f, 0.60f },
        { "trackSustain", &StemSlot::trackSustain, 0.35f, 0.92f, 0.25f, 1.0f, 0.72f, 1.0f },
        { "trackRelease", &StemSlot::trackRelease, 0.06f, 0.28f, 0.10f, 0.62f, 0.16f, 0.48f } };
    for (const auto& e : env)
    {
        // Splits one envelope row into three cases, one for each character.
        c.push_back ({ M::AdsrEnvelope, rh, e.name, e.field, e.r0, e.r1 });
        c.push_back ({ M::AdsrEnvelope, ex, e.name, e.field, e.e0, e.e1 });
        c.push_back ({ M::AdsrEnvelope, am, e.name, e.field, e.a0, e.a1 });
    }
    return c;
}

/** Checks that values fill lo..hi: inside it, and reaching near both ends. */
void expectFillsRange (const std::vector<float>& values, float lo, float hi, const std::string& what)
{
    // The iterators below may only be dereferenced if there are values. On failure this leaves the
    // helper only, and the calling test goes on.
    ASSERT_FALSE (values.empty()) << what;
    const auto [mn, mx] = std::minmax_element (values.begin(), values.end());
    EXPECT_GE (*mn, lo - eps) << what;
    EXPECT_LE (*mx, hi + eps) << what;
    // For 0.16..0.55 the margin is 0.0195, so the smallest value must lie below 0.1795 and the
    // largest above 0.5305. A roll from too narrow a range fails here although each value is
    // inside.
    const float margin = 0.05f * (hi - lo);
    EXPECT_LT (*mn, lo + margin) << what << ": the low end is never reached";
    EXPECT_GT (*mx, hi - margin) << what << ": the high end is never reached";
}

const char* flavourName (F f)
{
    // Indexed by the enum's value, so the names must keep the enum's order and grow with it.
    static const char* names[] = { "ambient", "rhythmic", "experimental", "nudge", "all" };
    return names[static_cast<int> (f)];
}

TEST (ModuleRandomizer, EveryRolledValueFillsItsRangePerFlavourAndModule)
{
    juce::Random random (1234);
    // One stem serves all cases without a reset. A fresh roll replaces a value and does not build
    // on the previous one, so earlier rolls leave no trace in the ranges.
    auto stem = teststem::makeToneStem();

    for (const auto& c : rangeCases())
    {
        std::vector<float> values;
        for (int i = 0; i < rolls; ++i)
        {
            // The last argument allows the roll to switch on LFOs. The ranges here must hold with
            // it set.
            stem->randomizeModule (c.module, c.flavour, random, noLocks, true);
            values.push_back (((*stem).*c.field).load());
        }
        expectFillsRange (values, c.lo, c.hi, std::string (c.name) + " " + flavourName (c.flavour));
    }
}

TEST (ModuleRandomizer, FxRollPicksOneEffectPerCategoryAndAmountsInTheirRanges)
{
    // mayBeZero marks slots that a roll may also leave silent, outside lo..hi.
    struct Range { float lo, hi; bool mayBeZero; };
    struct Case { F flavour; std::array<Range, 4> slots; };
    const Case cases[] = {
        { rh, { { { 0.14f, 0.38f, false }, { 0.14f, 0.38f, true }, { 0.28f, 0.62f, false }, { 0.14f, 0.36f, true } } } },
        { ex, { { { 0.20f, 0.58f, false }, { 0.18f, 0.52f, false }, { 0.20f, 0.56f, true }, { 0.20f, 0.55f, false } } } },
        { am, { { { 0.24f, 0.56f, false }, { 0.16f, 0.44f, false }, { 0.12f, 0.28f, true }, { 0.10f, 0.30f, true } } } },
    };
    // The four sets share no effect and together cover types 0 to 21. Slot 0 draws from the first
    // set, slot 1 from the second, and so on.
    const std::set<int> space { 1, 2, 3, 4, 5, 6, 14 }, motion { 9, 10, 16 }, rhythmic { 11, 17, 18, 19, 20, 21 },
        others { 0, 7, 8, 12, 13, 15 };
    const std::array<const std::set<int>*, 4> pools { &space, &motion, &rhythmic, &others };

    juce::Random random (99);
    for (const auto& c : cases)
    {
        auto stem = teststem::makeToneStem();
        // Starts with eight slots and sound in the last four, so the first roll has to cut the
        // count to 4 and silence the rest.
        stem->numFxSlots = 8;
        for (int i = 4; i < 8; ++i)
            stem->fxSlotAmounts[(size_t) i] = 0.7f;

        std::array<std::vector<float>, 4> amounts;
        std::array<std::set<int>, 4> seen;
        std::array<int, 4> zeros {};
        for (int n = 0; n < rolls; ++n)
        {
            stem->randomizeModule (M::CreativeFx, c.flavour, random, noLocks, true);
            ASSERT_EQ (stem->numFxSlots.load(), 4);
            for (int i = 4; i < 8; ++i)
                ASSERT_EQ (stem->fxSlotAmounts[(size_t) i].load(), 0.0f);
            for (size_t i = 0; i < 4; ++i)
            {
                const int type = stem->fxSlotTypes[i].load();
                EXPECT_EQ (pools[i]->count (type), 1u) << "slot " << i << " type " << type;
                seen[i].insert (type);
                const float a = stem->fxSlotAmounts[i].load();
                // Zeros are set aside only where they are allowed. Elsewhere a zero joins the
                // amounts and fails the range check, since every lo in the table is above 0.
                if (a == 0.0f && c.slots[i].mayBeZero)
                    ++zeros[i];
                else
                    amounts[i].push_back (a);
            }
        }
        for (size_t i = 0; i < 4; ++i)
        {
            const std::string what = std::string ("fx slot ") + std::to_string (i) + " " + flavourName (c.flavour);
            expectFillsRange (amounts[i], c.slots[i].lo, c.slots[i].hi, what);
            EXPECT_EQ (seen[i], *pools[i]) << what << ": every effect of the category comes up";
            // Works both ways: a slot that may be silent must have been so at least once, and the
            // others have no zeros counted.
            EXPECT_EQ (zeros[i] > 0, c.slots[i].mayBeZero) << what;
        }
    }
}

TEST (ModuleRandomizer, DiscreteChoicesStayInTheirSets)
{
    // `allowed` holds every possible value; all must come up except where an end needs r of exactly 0.
    struct Case { M module; F flavour; std::function<float (const StemSlot&)> read; std::set<float> allowed; const char* what; size_t unreachable = 0; };
    // The readers turn switches and integers into floats so that one set type fits all cases.
    // Values are compared exactly, so the roll must give the same float as the literal, for
    // example 0.18f.
    auto reverse = [] (const StemSlot& s) { return s.reverseChance.load(); };
    auto octave = [] (const StemSlot& s) { return (float) s.octave.load(); };
    auto gain = [] (const StemSlot& s) { return s.inputGainDb.load(); };
    auto detune = [] (const StemSlot& s) { return s.detuneCents.load(); };
    auto sync = [] (const StemSlot& s) { return s.grainTempoSync.load() ? 1.0f : 0.0f; };
    auto noiseType = [] (const StemSlot& s) { return (float) s.noiseType.load(); };
    std::set<float> halfDb, cents;
    // Gain moves in half decibels from -3 to 3, which makes 13 values, and detune in whole cents
    // from -5 to 5, which makes 11. All of them are exact as floats.
    for (int i = -6; i <= 6; ++i) halfDb.insert (0.5f * (float) i);
    for (int i = -5; i <= 5; ++i) cents.insert ((float) i);

    const std::vector<Case> cases {
        { M::GrainEngine, rh, reverse, { 0.0f, 0.25f }, "reverseChance" },
        { M::GrainEngine, ex, reverse, { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f }, "reverseChance" },
        { M::GrainEngine, am, reverse, { 0.0f, 0.18f, 0.35f, 0.5f }, "reverseChance" },
        { M::GrainEngine, rh, sync, { 0.0f, 1.0f }, "grainTempoSync" },
        { M::GrainEngine, am, sync, { 0.0f }, "grainTempoSync" },
        { M::PitchMix, rh, octave, { 0.0f, 1.0f }, "octave" },
        { M::PitchMix, ex, octave, { -1.0f, 0.0f, 1.0f }, "octave" },
        { M::PitchMix, am, octave, { -1.0f, 0.0f, 1.0f }, "octave" },
        { M::PitchMix, rh, gain, halfDb, "inputGainDb" },
        { M::PitchMix, am, detune, cents, "detuneCents", 2 },
        { M::CreativeNoise, ex, noiseType, { 0.0f, 1.0f, 2.0f, 3.0f }, "noiseType" },
    };

    juce::Random random (7);
    for (const auto& c : cases)
    {
        auto stem = teststem::makeToneStem();
        std::set<float> seen;
        for (int i = 0; i < rolls; ++i)
        {
            stem->randomizeModule (c.module, c.flavour, random, noLocks, true);
            seen.insert (c.read (*stem));
        }
        // std::includes needs sorted input, which std::set provides.
        EXPECT_TRUE (std::includes (c.allowed.begin(), c.allowed.end(), seen.begin(), seen.end())) << c.what << " " << flavourName (c.flavour);
        // As nothing outside the set was seen, comparing sizes is enough. Detune may miss 2 of its
        // 11 values, while the other cases must show every one.
        EXPECT_GE (seen.size() + c.unreachable, c.allowed.size()) << c.what << " " << flavourName (c.flavour);
    }

    // Experimental leaves the tempo sync alone.
    for (bool before : { false, true })
    {
        // Both starting states are tried, because a roll that always set or always cleared the
        // switch would pass with one of them.
        auto stem = teststem::makeToneStem();
        stem->grainTempoSync = before;
        for (int i = 0; i < 50; ++i)
            stem->randomizeModule (M::GrainEngine, ex, random, noLocks, true);
        EXPECT_EQ (stem->grainTempoSync.load(), before);
    }
}

TEST (ModuleRandomizer, FilterCutoffRangeFollowsTheRolledMode)
{
    struct Mode { int mode; float lo, hi; };
    // The bands overlap, so a cutoff alone does not tell its mode. Values are therefore sorted by
    // the mode rolled with them.
    const Mode lp { 0, 0.50f, 0.96f }, hp { 1, 0.10f, 0.36f }, bp { 2, 0.38f, 0.74f };
    juce::Random random (5);

    for (auto f : { rh, ex, am })
    {
        auto stem = teststem::makeToneStem();
        std::map<int, std::vector<float>> cutoffs;
        // Twice the usual rolls, because they are shared among the modes. The rarest, mode 1,
        // comes up in about 16% of them, or some 128 of 800.
        for (int i = 0; i < rolls * 2; ++i)
        {
            stem->randomizeModule (M::AnalogFilter, f, random, noLocks, true);
            cutoffs[stem->filterMode.load()].push_back (stem->filterCutoff.load());
        }
        for (const auto& m : { lp, bp, hp })
        {
            // count does not add the key. In the other branch a mode that never came up gives an
            // empty list, which expectFillsRange reports as a failure.
            if (f == am && m.mode == hp.mode)
                EXPECT_EQ (cutoffs.count (hp.mode), 0u) << "ambient never goes high-pass";
            else
                expectFillsRange (cutoffs[m.mode], m.lo, m.hi, std::string ("cutoff mode ") + std::to_string (m.mode) + " " + flavourName (f));
        }
    }
}

//==============================================================================
// A second generator on the same seed replays a roll draw by draw in the listed order, so a
// value taken from the wrong draw, or a chance with the wrong threshold, shows up at once.
struct Replay
{
    juce::Random random;

    float r() { return random.nextFloat(); }
    // Takes exactly one draw and maps it linearly: a draw of 0.5 between 0.16 and 0.55 gives
    // 0.355.
    float u (float a, float b) { return a + (b - a) * r(); }

    /** A seeding site: the chance draw, then shape, rate and depth when it succeeds. */
    void expectLfoSite (const StemSlot& stem, float chance, int id, float depthLo, float depthHi, const std::string& what)
    {
        const auto& lfo = stem.lfos[id];
        // A failed chance uses one draw and nothing more, so returning here keeps both generators
        // in step. With a chance of 0.35, a draw of 0.6 stops at once and a draw of 0.2 goes on to
        // take three more.
        if (r() > chance)
        {
            EXPECT_FALSE (lfo.enabled.load()) << what << ": LFO " << id << " must stay off";
            return;
        }
        EXPECT_TRUE (lfo.enabled.load()) << what << ": LFO " << id << " must come on";
        // Each statement takes a single draw, so the order in which the macro evaluates its
        // arguments does not matter. The order of the statements does.
        EXPECT_EQ (lfo.shape.load(), r() < 0.62f ? 1 : 0) << what << ": drift or sine";
        EXPECT_FLOAT_EQ (lfo.rate.load(), u (0.10f, 0.44f)) << what;
        EXPECT_FLOAT_EQ (lfo.depth.load(), u (depthLo, depthHi)) << what;
    }
};

TEST (ModuleRandomizer, SeededRollsTakeTheirDrawsInTheListedOrder)
{
    struct Case
    {
        M module;
        F flavour;
        // Called after the roll, with a Replay that has not drawn yet. It must take as many draws
        // as the roll did.
        std::function<void (const StemSlot&, Replay&, const std::string&)> expect;
    };

    const auto grainRhythmic = [] (const StemSlot& s, Replay& d, const std::string& what)
    {
        // Seven draws come before the LFO site, one per line, so the whole roll takes 8 draws, or
        // 11 if the LFO comes on. Swapping two lines would compare each value with the other's
        // draw.
        EXPECT_EQ (s.grainTempoSync.load(), d.r() < 0.7f) << what;
        EXPECT_FLOAT_EQ (s.grainAmount.load(), d.u (0.16f, 0.55f)) << what;
        EXPECT_FLOAT_EQ (s.grainSpeed.load(), d.u (-0.05f, 0.68f)) << what;
        EXPECT_FLOAT_EQ (s.grainLength.load(), d.u (0.18f, 0.54f)) << what;
        EXPECT_FLOAT_EQ (s.scatter.load(), d.u (0.12f, 0.72f)) << what;
        EXPECT_FLOAT_EQ (s.grainJitter.load(), d.u (0.0f, 0.30f)) << what;
        EXPECT_EQ (s.reverseChance.load(), d.r() < 0.65f ? 0.0f : 0.25f) << what;
        d.expectLfoSite (s, 0.35f, 4, 0.14f, 0.28f, what);
    };

    const auto filter = [] (F f)
    {
        // Captures the character by value, because the returned function is still used after this
        // call has ended.
        return [f] (const StemSlot& s, Replay& d, const std::string& what)
        {
            const float g = d.r();
            const bool ambient = f == am;
            // One draw picks the mode. At 0.70 ambient gives mode 0 and the others mode 2; at 0.90
            // ambient gives mode 2 and the others mode 1.
            const int mode = g < (ambient ? 0.82f : 0.64f) ? 0 : (ambient || g < 0.84f) ? 2 : 1;
            const float lo = mode == 0 ? 0.50f : mode == 2 ? 0.38f : 0.10f;
            const float hi = mode == 0 ? 0.96f : mode == 2 ? 0.74f : 0.36f;
            EXPECT_EQ (s.filterMode.load(), mode) << what;
            EXPECT_FLOAT_EQ (s.filterCutoff.load(), d.u (lo, hi)) << what;
            // Only the chosen branch draws, so this takes one draw for each character.
            EXPECT_FLOAT_EQ (s.filterResonance.load(), f == ex ? d.u (0.12f, 0.56f) : d.u (0.04f, 0.38f)) << what;
            EXPECT_FLOAT_EQ (s.filterDrive.load(), d.u (0.05f, 0.44f)) << what;
            d.expectLfoSite (s, 0.42f, 19, 0.14f, 0.30f, what);
        };
    };

    const Case cases[] = {
        { M::GrainEngine, rh, grainRhythmic },
        { M::AnalogFilter, rh, filter (rh) },
        { M::AnalogFilter, ex, filter (ex) },
        { M::AnalogFilter, am, filter (am) },
    };

    // Kept across all seeds and cases on purpose: an LFO switched on by one seed must be switched
    // off again when the next seed fails its chance.
    auto stem = teststem::makeToneStem();
    for (const auto& c : cases)
    {
        for (int seed = 1; seed <= 200; ++seed)
        {
            const std::string what = std::string ("module ") + std::to_string (static_cast<int> (c.module)) + " "
                                     + flavourName (c.flavour) + " seed " + std::to_string (seed);
            juce::Random random (seed);
            // Same seed as the generator above, so its first draw equals the first draw of the
            // roll.
            Replay replay { juce::Random (seed) };
            stem->randomizeModule (c.module, c.flavour, random, noLocks, true);
            c.expect (*stem, replay, what);
            // The roll took exactly the draws listed: both generators are at the same place.
            ASSERT_EQ (random.nextInt(), replay.random.nextInt()) << what;
            // The checks inside expect record failures without stopping the test, so they are
            // looked up here. Otherwise one shifted draw would flood the log over the remaining
            // seeds.
            if (::testing::Test::HasFailure())
                return; // one failing seed tells the story
        }
    }
}

/** The LFOs a fresh roll of a module may switch on. */
std::set<int> seedableIds (M module, F flavour)
{
    // Gives the union over all sites of a module, for asking whether an LFO was allowed to come
    // on. Only the grain engine's answer depends on the character; the envelope and noise have no
    // sites.
    switch (module)
    {
        case M::GrainEngine:  return flavour == rh ? std::set<int> { 4 } : flavour == ex ? std::set<int> { 6 } : std::set<int> { 6, 3 };
        case M::PitchMix:     return { 30 };
        case M::CreativeFx:   return { 7, 9 };
        case M::AnalogFilter: return { 19 };
        case M::Movement:     return { 14 };
        default:              return {};
    }
}

TEST (ModuleRandomizer, SeededLfosAreTheListedOnesWithTheirRanges)
{
    // One row per LFO whose values are measured. Ambient grain has two sites with different depth
    // ranges, 6 and 3, and so takes two rows.
    struct Site { M module; F flavour; int id; float depthLo, depthHi; };
    const Site sites[] = {
        { M::GrainEngine, rh, 4, 0.14f, 0.28f }, { M::GrainEngine, ex, 6, 0.22f, 0.45f },
        { M::GrainEngine, am, 6, 0.18f, 0.36f }, { M::GrainEngine, am, 3, 0.14f, 0.28f },
        { M::PitchMix, rh, 30, 0.15f, 0.30f },   { M::CreativeFx, ex, 7, 0.14f, 0.30f },
        { M::CreativeFx, am, 9, 0.14f, 0.28f },  { M::AnalogFilter, rh, 19, 0.14f, 0.30f },
        { M::Movement, am, 14, 0.16f, 0.32f },
    };

    juce::Random random (42);
    for (const auto& site : sites)
    {
        auto stem = teststem::makeToneStem();
        std::vector<float> rates, depths;
        std::set<int> shapes;
        for (int i = 0; i < rolls; ++i)
        {
            stem->randomizeModule (site.module, site.flavour, random, noLocks, true);
            for (int id : StemSlot::getModIdsForModule (site.module))
            {
                const auto& lfo = stem->lfos[id];
                // An LFO that is off may still hold shape, rate and depth from an earlier roll,
                // and these must not count.
                if (! lfo.enabled.load())
                    continue;
                // Only the listed sites of this module and character may come on.
                EXPECT_EQ (seedableIds (site.module, site.flavour).count (id), 1u) << "LFO " << id << " came on";
                // Other LFOs that are on were allowed by the check above, but their depths may
                // follow another range.
                if (id == site.id)
                {
                    rates.push_back (lfo.rate.load());
                    depths.push_back (lfo.depth.load());
                    shapes.insert (lfo.shape.load());
                }
            }
        }
        const std::string what = "LFO " + std::to_string (site.id) + " " + flavourName (site.flavour);
        expectFillsRange (rates, 0.10f, 0.44f, what + " rate");
        expectFillsRange (depths, site.depthLo, site.depthHi, what + " depth");
        EXPECT_EQ (shapes, (std::set<int> { 0, 1 })) << what << ": sine or drift";
    }
}

TEST (ModuleRandomizer, NoLfoComesOnWithoutSeedingOrFromTheEnvelopeOrNoise)
{
    juce::Random random (3);
    for (int t = 0; t < velun::numRackModuleTypes; ++t)
    {
        const auto type = static_cast<M> (t);
        // Only these two modules are also rolled with seeding allowed. The others could rightly
        // switch an LFO on then.
        const bool neverSeeds = type == M::AdsrEnvelope || type == M::CreativeNoise;
        for (bool allow : { false, true })
        {
            if (allow && ! neverSeeds)
                continue;
            auto stem = teststem::makeToneStem();
            for (int i = 0; i < 200; ++i)
            {
                // The enum values 0, 1 and 2 are ambient, rhythmic and experimental, so i % 3 goes
                // through the fresh rolls and leaves out nudge.
                stem->randomizeModule (type, static_cast<F> (i % 3), random, noLocks, allow);
                ASSERT_FALSE (stem->lfos.hasAnyActive()) << "module " << t;
            }
        }
    }
}

TEST (ModuleRandomizer, FreshRollSwitchesTheModuleLfosOffAndTheModuleOn)
{
    juce::Random random (11);
    for (int t = 0; t < velun::numRackModuleTypes; ++t)
    {
        const auto type = static_cast<M> (t);
        auto stem = teststem::makeToneStem();
        for (int i = 0; i < velun::numTrackModIds; ++i)
        {
            // Every LFO in the stem starts switched on with an offset, so both the clearing of the
            // module's own and the sparing of the others can be seen.
            stem->lfos[i].enabled = true;
            stem->lfos[i].lastOffset = 0.2f;
        }
        stem->setModuleEnabled (type, false);

        // Seeding is not allowed here. Otherwise the roll could switch one of the module's LFOs
        // back on after clearing it.
        stem->randomizeModule (type, am, random, noLocks, false);
        EXPECT_TRUE (stem->isModuleEnabled (type));
        const auto ids = StemSlot::getModIdsForModule (type);
        for (int i = 0; i < velun::numTrackModIds; ++i)
        {
            const bool ofModule = std::find (ids.begin(), ids.end(), i) != ids.end();
            EXPECT_EQ (stem->lfos[i].enabled.load(), ! ofModule) << "module " << t << " LFO " << i;
            EXPECT_EQ (stem->lfos[i].lastOffset.load(), ofModule ? 0.0f : 0.2f);
        }
    }
}

TEST (ModuleRandomizer, LocksKeepLevelsMixAndOctave)
{
    // Each lock is tried alone, to show that it does not hold back the other values, and then all
    // three together.
    struct Case { bool levels, mix, octave; };
    const Case cases[] = { { true, false, false }, { false, true, false }, { false, false, true }, { true, true, true } };
    juce::Random random (17);

    for (const auto& c : cases)
    {
        RandomizerLocks locks;
        locks.lockLevels = c.levels;
        locks.lockMix = c.mix;
        locks.lockOctave = c.octave;

        for (auto f : { rh, ex, am, F::Nudge })
        {
            for (int i = 0; i < 60; ++i)
            {
                auto stem = teststem::makeToneStem();
                // The starting values lie outside what a fresh roll gives: volume from 0.52, gain
                // from -3 to 3, mix from 0.45, octave from -1. An unchanged value therefore means
                // that it was kept. A nudge lifts volume to at least 0.45 and mix to at least
                // 0.35, so those two cannot stay either.
                stem->volume = 0.31f; stem->inputGainDb = -7.0f; stem->trackDryWet = 0.2f; stem->octave = -2;
                // LFOs 0 and 36 follow the levels lock and 30 the mix lock, while 1 belongs to
                // detune and has no lock.
                for (int id : { 0, 36, 30, 1 })
                    stem->lfos[id].enabled = true;

                stem->randomizeModule (M::PitchMix, f, random, locks, true);
                const bool nudge = f == F::Nudge;
                EXPECT_EQ (stem->volume.load() == 0.31f, c.levels);
                EXPECT_EQ (stem->inputGainDb.load() == -7.0f, c.levels);
                EXPECT_EQ (stem->lfos[0].enabled.load(), c.levels || nudge);
                EXPECT_EQ (stem->lfos[36].enabled.load(), c.levels || nudge);
                EXPECT_EQ (stem->trackDryWet.load() == 0.2f, c.mix);
                // Checked in one direction only. With the mix unlocked a fresh roll first switches
                // LFO 30 off but may then seed it again, so either state is right.
                if (c.mix || nudge)
                    EXPECT_TRUE (stem->lfos[30].enabled.load());
                EXPECT_EQ (stem->lfos[1].enabled.load(), nudge) << "detune's LFO always goes off in a fresh roll";
                // A nudge keeps the octave even when it is not locked.
                if (c.octave || nudge)
                    EXPECT_EQ (stem->octave.load(), -2);
            }
        }
    }
}

// spread is the largest move in either direction. The result is then held within lo..hi.
struct NudgeCase { M module; const char* name; Field field; float spread, lo, hi; };

TEST (ModuleRandomizer, NudgeMovesEachValueByAtMostItsStepInsideItsBounds)
{
    const NudgeCase cases[] = {
        { M::GrainEngine, "grainAmount", &StemSlot::grainAmount, 0.15f, 0.12f, 0.92f },
        { M::GrainEngine, "grainSpeed", &StemSlot::grainSpeed, 0.24f, -0.8f, 0.8f },
        { M::GrainEngine, "grainLength", &StemSlot::grainLength, 0.16f, 0.15f, 0.95f },
        { M::GrainEngine, "scatter", &StemSlot::scatter, 0.18f, 0.0f, 1.0f },
        { M::GrainEngine, "grainJitter", &StemSlot::grainJitter, 0.16f, 0.0f, 0.9f },
        { M::GrainEngine, "reverseChance", &StemSlot::reverseChance, 0.15f, 0.0f, 1.0f },
        { M::PitchMix, "volume", &StemSlot::volume, 0.12f, 0.45f, 0.96f },
        { M::PitchMix, "inputGainDb", &StemSlot::inputGainDb, 1.5f, -12.0f, 12.0f },
        { M::PitchMix, "trackDryWet", &StemSlot::trackDryWet, 0.15f, 0.35f, 1.0f },
        { M::PitchMix, "detuneCents", &StemSlot::detuneCents, 2.5f, -5.0f, 5.0f },
        { M::AnalogFilter, "filterResonance", &StemSlot::filterResonance, 0.12f, 0.0f, 0.58f },
        { M::AnalogFilter, "filterDrive", &StemSlot::filterDrive, 0.12f, 0.0f, 0.55f },
        { M::Movement, "scanSpeed", &StemSlot::scanSpeed, 0.12f, 0.03f, 0.85f },
        { M::Movement, "autoPan", &StemSlot::autoPan, 0.16f, 0.0f, 0.8f },
        { M::Movement, "panSpeed", &StemSlot::panSpeed, 0.15f, 0.08f, 0.8f },
        { M::Movement, "stereoSpread", &StemSlot::stereoSpread, 0.16f, 0.1f, 0.9f },
        { M::AdsrEnvelope, "grainAttack", &StemSlot::grainAttack, 0.12f, 0.01f, 0.85f },
        { M::AdsrEnvelope, "grainDecay", &StemSlot::grainDecay, 0.14f, 0.10f, 0.85f },
        { M::AdsrEnvelope, "grainSustain", &StemSlot::grainSustain, 0.15f, 0.15f, 1.0f },
        { M::AdsrEnvelope, "grainRelease", &StemSlot::grainRelease, 0.14f, 0.08f, 0.85f },
        { M::AdsrEnvelope, "trackAttack", &StemSlot::trackAttack, 0.10f, 0.0f, 0.65f },
        { M::AdsrEnvelope, "trackDecay", &StemSlot::trackDecay, 0.12f, 0.10f, 0.75f },
        { M::AdsrEnvelope, "trackSustain", &StemSlot::trackSustain, 0.14f, 0.25f, 1.0f },
        { M::AdsrEnvelope, "trackRelease", &StemSlot::trackRelease, 0.12f, 0.08f, 0.70f },
        { M::CreativeNoise, "noiseLevel", &StemSlot::noiseLevel, 0.10f, 0.08f, 0.55f },
        { M::CreativeNoise, "noiseCrackle", &StemSlot::noiseCrackle, 0.14f, 0.05f, 0.75f },
        { M::CreativeNoise, "noiseCutoff", &StemSlot::noiseCutoff, 0.14f, 0.30f, 0.90f },
        { M::CreativeNoise, "noiseShape", &StemSlot::noiseShape, 0.12f, 0.05f, 0.70f },
    };

    juce::Random random (23);
    for (const auto& c : cases)
    {
        auto stem = teststem::makeToneStem();
        float maxMove = 0.0f;
        // Starts are spread evenly from half a step below lo to half a step above hi. For
        // grainAmount that is from 0.045 to 0.995.
        for (int i = 0; i < rolls; ++i)
        {
            // Starting points inside, below and above the bounds.
            const float start = c.lo - 0.5f * c.spread + random.nextFloat() * (c.hi - c.lo + c.spread);
            ((*stem).*c.field).store (start);
            stem->randomizeModule (c.module, F::Nudge, random, noLocks, true);
            const float v = ((*stem).*c.field).load();
            ASSERT_GE (v, c.lo) << c.name;
            ASSERT_LE (v, c.hi) << c.name;
            // The allowed window is the start plus or minus one step, held within the bounds. A
            // grainAmount of 0.05 may become 0.12 to 0.20, so a start outside is pulled in even if
            // the step points away.
            ASSERT_GE (v, std::clamp (start - c.spread, c.lo, c.hi) - eps) << c.name;
            ASSERT_LE (v, std::clamp (start + c.spread, c.lo, c.hi) + eps) << c.name;
            // Measures only starts at least a full step from both bounds, where clamping cannot
            // shorten the move.
            if (start > c.lo + c.spread && start < c.hi - c.spread)
                maxMove = std::max (maxMove, std::abs (v - start));
        }
        EXPECT_GT (maxMove, 0.9f * c.spread) << c.name << ": the full step is used";
    }
}

TEST (ModuleRandomizer, NudgeKeepsChoicesLfosAndEffectTypes)
{
    juce::Random random (29);
    for (int t = 0; t < velun::numRackModuleTypes; ++t)
    {
        auto stem = teststem::makeToneStem();
        // All of these are choices and not amounts. A nudge of any module, whether it owns them or
        // not, must leave them alone.
        stem->octave = 2; stem->filterMode = 1; stem->noiseType = 2; stem->grainTempoSync = true; stem->adsrTarget = 1;
        stem->numFxSlots = 6;
        for (int i = 0; i < 8; ++i) stem->fxSlotTypes[(size_t) i] = 21 - i;
        for (int i = 0; i < velun::numTrackModIds; ++i) stem->lfos[i].enabled = (i % 2) == 0;
        // The LFOs are compared as saved text, which covers their stored settings as well as the
        // on switch.
        const auto lfosBefore = stem->toValueTree().getChildWithName ("TrackLFOs").toXmlString();

        for (int i = 0; i < 50; ++i)
            stem->randomizeModule (static_cast<M> (t), F::Nudge, random, noLocks, true);

        EXPECT_EQ (stem->octave.load(), 2);
        EXPECT_EQ (stem->filterMode.load(), 1);
        EXPECT_EQ (stem->noiseType.load(), 2);
        EXPECT_TRUE (stem->grainTempoSync.load());
        EXPECT_EQ (stem->numFxSlots.load(), 6);
        for (int i = 0; i < 8; ++i) EXPECT_EQ (stem->fxSlotTypes[(size_t) i].load(), 21 - i);
        EXPECT_EQ (stem->toValueTree().getChildWithName ("TrackLFOs").toXmlString(), lfosBefore) << "module " << t;
    }
}

TEST (ModuleRandomizer, NudgedFilterCutoffStaysInItsModesBand)
{
    struct Band { int mode; float lo, hi; };
    // Wider than the ranges of a fresh roll: mode 0 is rolled within 0.50..0.96 but may be nudged
    // anywhere within 0.44..0.98.
    const Band bands[] = { { 0, 0.44f, 0.98f }, { 1, 0.12f, 0.44f }, { 2, 0.12f, 0.98f } };
    juce::Random random (31);
    for (const auto& b : bands)
    {
        auto stem = teststem::makeToneStem();
        stem->filterMode = b.mode;
        std::vector<float> values;
        for (int i = 0; i < rolls; ++i)
        {
            // A new start from the whole 0..1 span for each nudge brings values in from outside
            // the band, so both of its ends are reached.
            stem->filterCutoff = random.nextFloat();
            stem->randomizeModule (M::AnalogFilter, F::Nudge, random, noLocks, true);
            values.push_back (stem->filterCutoff.load());
        }
        expectFillsRange (values, b.lo, b.hi, "cutoff band of mode " + std::to_string (b.mode));
    }
}

TEST (ModuleRandomizer, NudgedFxAmountsCapLoudSlotsAndWakeSilentOnesAQuarterOfTheTime)
{
    juce::Random random (37);
    auto stem = teststem::makeToneStem();
    constexpr int n = 2000;
    int woke = 0;
    std::vector<float> wokeAmounts;
    for (int i = 0; i < n; ++i)
    {
        // The slots are set anew each time. Without this the nudges would add up and the limits
        // below would no longer hold.
        stem->numFxSlots = 3;
        stem->fxSlotAmounts[0] = 0.9f;
        stem->fxSlotAmounts[1] = 0.0f;
        stem->fxSlotAmounts[2] = 0.3f;
        stem->fxSlotAmounts[3] = 0.0f;   // inactive: never touched
        stem->randomizeModule (M::CreativeFx, F::Nudge, random, noLocks, true);
        // A step of 0.13, as seen on slot 2, takes 0.9 no lower than 0.77. That is above the cap,
        // so the result is the cap each time.
        ASSERT_EQ (stem->fxSlotAmounts[0].load(), 0.68f);
        ASSERT_EQ (stem->fxSlotAmounts[3].load(), 0.0f);
        const float a2 = stem->fxSlotAmounts[2].load();
        ASSERT_TRUE (a2 >= 0.17f - eps && a2 <= 0.43f + eps) << a2;
        const float a1 = stem->fxSlotAmounts[1].load();
        // A woken slot gets at least 0.12, so zero can only mean that it stayed silent.
        if (a1 != 0.0f)
        {
            ++woke;
            wokeAmounts.push_back (a1);
        }
    }
    // Over 2000 tries the share varies by about 0.01, so 0.04 leaves wide room for chance.
    EXPECT_NEAR ((double) woke / n, 0.25, 0.04);
    expectFillsRange (wokeAmounts, 0.12f, 0.28f, "woken slot");
}

TEST (ModuleRandomizer, AllStylesIsResolvedByOneDrawForTheWholeCall)
{
    for (int seed = 0; seed < 40; ++seed)
    {
        // The same generator, resolved by hand: identical results prove one draw and one character.
        juce::Random a (seed), b (seed);
        auto viaAll = teststem::makeToneStem();
        auto viaResolved = teststem::makeToneStem();
        viaAll->randomizeAllModules (F::AllStyles, a, noLocks);
        // This draw stands in for the one the other call makes itself. It has to come before the
        // roll, or the two generators would be out of step.
        const auto resolved = velun::resolveRandomizerFlavor (F::AllStyles, b.nextFloat());
        viaResolved->randomizeAllModules (resolved, b, noLocks);
        ASSERT_EQ (teststem::describeSettings (*viaAll), teststem::describeSettings (*viaResolved)) << seed;

        // The same proof for a single module, which resolves the style on its own.
        juce::Random c (seed), d (seed);
        auto moduleAll = teststem::makeToneStem();
        auto moduleResolved = teststem::makeToneStem();
        moduleAll->randomizeModule (M::GrainEngine, F::AllStyles, c, noLocks, true);
        moduleResolved->randomizeModule (M::GrainEngine, velun::resolveRandomizerFlavor (F::AllStyles, d.nextFloat()), d, noLocks, true);
        ASSERT_EQ (teststem::describeSettings (*moduleAll), teststem::describeSettings (*moduleResolved)) << seed;
    }

    struct Case { float r; F expected; };
    // Each limit belongs to the upper style: below 0.44 is ambient, from there to below 0.74
    // experimental, and the rest rhythmic. That gives shares of 44%, 30% and 26%.
    const Case cases[] = { { 0.0f, am }, { 0.4399f, am }, { 0.44f, ex }, { 0.7399f, ex }, { 0.74f, rh }, { 0.999f, rh } };
    for (const auto& c : cases)
        EXPECT_EQ (velun::resolveRandomizerFlavor (F::AllStyles, c.r), c.expected) << c.r;
    // A nudge is not a style to choose from, so it comes back as it is whatever the draw.
    EXPECT_EQ (velun::resolveRandomizerFlavor (F::Nudge, 0.1f), F::Nudge);
}

TEST (ModuleRandomizer, WholeRackWithEveryModuleLockedChangesNothing)
{
    RandomizerLocks locks;
    locks.moduleLockMask = velun::allRackModulesLockMask;
    juce::Random random (41);
    for (int f = 0; f < velun::numRandomizerFlavors; ++f)
    {
        // Noise is tried both on and off because a whole-rack roll decides separately whether it
        // plays. Its lock must hold back that choice too.
        for (bool noiseOn : { false, true })
        {
            auto stem = teststem::makeToneStem();
            stem->noiseEnabled = noiseOn;
            stem->loopMode = 3;
            // A fresh roll clears the LFOs of its module, so having all of them on would reveal a
            // locked module that was rolled after all.
            for (int i = 0; i < velun::numTrackModIds; ++i) stem->lfos[i].enabled = true;
            const auto before = teststem::describeSettings (*stem);
            for (int i = 0; i < 20; ++i)
                stem->randomizeAllModules (static_cast<F> (f), random, locks);
            EXPECT_EQ (teststem::describeSettings (*stem), before) << flavourName (static_cast<F> (f));
        }
    }
}

TEST (ModuleRandomizer, WholeRackRollsOnlyUnlockedModules)
{
    juce::Random random (43);
    for (int t = 0; t < velun::numRackModuleTypes; ++t)
    {
        RandomizerLocks locks;
        // Bit t of the mask locks module type t, so each pass protects one module and rolls the
        // other six.
        locks.moduleLockMask = 1u << t;
        auto stem = teststem::makeToneStem();
        // With noise on, the pass that locks the noise module also shows that the roll does not
        // switch it off.
        stem->noiseEnabled = true;
        stem->loopMode = 3;
        const auto before = stem->copyModuleState (static_cast<M> (t)).toXmlString();
        for (int i = 0; i < 10; ++i)
            stem->randomizeAllModules (static_cast<F> (i % 3), random, locks);
        EXPECT_EQ (stem->copyModuleState (static_cast<M> (t)).toXmlString(), before) << "module " << t;
        // The loop mode goes with the Movement lock. The last of the ten rolls, i = 9, is ambient
        // and picks from 0, 1 and 2, so a 3 can only remain if the mode was not rolled.
        EXPECT_EQ (stem->loopMode.load() == 3, t == static_cast<int> (M::Movement)) << "module " << t;
    }
}

TEST (ModuleRandomizer, WholeRackNoiseAndLoopModeChoices)
{
    struct Case { F flavour; std::set<int> loopModes; };
    const Case cases[] = { { rh, { 0, 1, 4 } }, { ex, { 0, 1, 2, 3, 4 } }, { am, { 0, 1, 2 } } };
    juce::Random random (47);
    for (const auto& c : cases)
    {
        auto stem = teststem::makeToneStem();
        std::set<int> modes;
        std::vector<float> levels;
        int noiseOn = 0;
        constexpr int n = 1000;
        for (int i = 0; i < n; ++i)
        {
            // Switched on before each roll, so an off state afterwards is the choice of that roll
            // and not left from the one before.
            stem->noiseEnabled = true;
            stem->randomizeAllModules (c.flavour, random, noLocks);
            modes.insert (stem->loopMode.load());
            if (stem->noiseEnabled.load())
            {
                ++noiseOn;
                // Collected only while noise is on, since a roll that switches it off need not set
                // a level.
                levels.push_back (stem->noiseLevel.load());
            }
        }
        EXPECT_EQ (modes, c.loopModes) << flavourName (c.flavour);
        // Noise stays on in about 38 of 100 rolls. Over 1000 rolls the share varies by about
        // 0.015, so 0.05 allows for a little over three times that.
        EXPECT_NEAR ((double) noiseOn / n, 0.38, 0.05) << flavourName (c.flavour);
        // Quieter than a roll of the noise module by itself, which uses 0.15..0.42.
        expectFillsRange (levels, 0.12f, 0.32f, std::string ("noise level ") + flavourName (c.flavour));
    }

    // A nudge never switches noise on and keeps the loop mode; noise that is on is nudged.
    auto stem = teststem::makeToneStem();
    stem->noiseEnabled = false;
    stem->loopMode = 3;
    const auto noiseBefore = stem->copyModuleState (M::CreativeNoise).toXmlString();
    stem->randomizeAllModules (F::Nudge, random, noLocks);
    EXPECT_EQ (stem->copyModuleState (M::CreativeNoise).toXmlString(), noiseBefore);
    EXPECT_EQ (stem->loopMode.load(), 3);
    stem->noiseEnabled = true;
    stem->randomizeAllModules (F::Nudge, random, noLocks);
    EXPECT_TRUE (stem->noiseEnabled.load());
    // The level was still at its default, as the nudge with noise off left the module alone, so a
    // different value must come from this second nudge.
    EXPECT_NE (stem->noiseLevel.load(), velun::stemDefaults::noiseLevel);
}

TEST (ModuleRandomizer, NoiseRollOpensItsCardAndUnknownModulesChangeNothing)
{
    juce::Random random (53);
    auto stem = teststem::makeToneStem();
    // Makes sure that the last card of a new stem is collapsed. Otherwise finding it open after
    // the roll would prove nothing.
    ASSERT_TRUE (stem->rackLayout.back().collapsed);
    stem->randomizeModule (M::CreativeNoise, am, random, noLocks, false);
    EXPECT_FALSE (stem->rackLayout.back().collapsed);
    EXPECT_TRUE (stem->noiseEnabled.load());

    stem->removeRackModule (M::CreativeNoise);
    // Even a nudge brings back the card of a removed module, at the end of the rack and open.
    stem->randomizeModule (M::CreativeNoise, F::Nudge, random, noLocks, false);
    EXPECT_EQ (stem->rackLayout.back(), (velun::RackModuleEntry { M::CreativeNoise, false }));

    const auto before = teststem::describeSettings (*stem);
    const auto layoutBefore = stem->rackLayout;
    // Covers the first value past the last module, a negative one and one far above. All three
    // calls must return without touching settings or layout.
    for (int bad : { 7, -1, 100 })
        stem->randomizeModule (static_cast<M> (bad), am, random, noLocks, true);
    EXPECT_EQ (teststem::describeSettings (*stem), before);
    EXPECT_EQ (stem->rackLayout, layoutBefore);
}
} // namespace
