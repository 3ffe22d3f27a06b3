/*
 * Checks the effect and chain tables against copies written out by hand, so an accidental edit to
 * a name, category, colour, slot or amount shows up as a failure. The effect rows are tied to the
 * enum by position, and the chain test relies on that: it uses a slot's effect as an index into
 * the effect table and compares the name found there. Further tests cover the menu groups, the
 * split between chain and effect categories, and the clamping of type numbers.
 */
#include "engine/fx/EffectTables.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace velun
{
namespace
{
struct MetaRow
{
    const char* name;
    const char* category;
    uint32_t colour;
};

// The position is the effect's type number: Noir is 0, Nebula Cloud 14 and Micro Stutter 21. The
// order therefore matters as much as the contents. If numEffectTypes grows without a new row here,
// the last entries hold null names and the name checks fail; a surplus row does not compile.
const MetaRow expectedEffects[numEffectTypes] = {
    { "Noir", "Tone & Lo-Fi", 0xFFE88846 },           { "Blossom", "Space & Ethereal", 0xFF4AB878 },
    { "Mist", "Space & Ethereal", 0xFF64B5F6 },       { "Drift", "Space & Ethereal", 0xFF5CE1E6 },
    { "Halo Shimmer", "Space & Ethereal", 0xFFD982FF }, { "Sub Abyss", "Space & Ethereal", 0xFF5C6BC0 },
    { "Freeze Pad", "Space & Ethereal", 0xFF4DD0E1 }, { "Worn Tape", "Tone & Lo-Fi", 0xFFFFB74D },
    { "Cinema Reel", "Tone & Lo-Fi", 0xFFFF8A65 },    { "Ensemble", "Motion & Color", 0xFF81C784 },
    { "Prism Phaser", "Motion & Color", 0xFFBA68C8 }, { "Pulse Gate", "Rhythmic & Pulse", 0xFF4DB6AC },
    { "Crystals", "Experimental", 0xFF7986CB },       { "Dusk Swell", "Experimental", 0xFFA1887F },
    { "Nebula Cloud", "Space & Ethereal", 0xFF5C9CE6 }, { "Harmonic Bloom", "Experimental", 0xFFF06292 },
    { "Leslie Orbit", "Motion & Color", 0xFF29B6F6 }, { "Polyrhythm", "Rhythmic & Pulse", 0xFF26C6DA },
    { "Trance Stepper", "Rhythmic & Pulse", 0xFF66BB6A }, { "Sidechain Pump", "Rhythmic & Pulse", 0xFFFF7043 },
    { "Bouncing Ball", "Rhythmic & Pulse", 0xFFFFCA28 }, { "Micro Stutter", "Rhythmic & Pulse", 0xFFAB47BC },
};

struct ChainRow
{
    const char* name;
    const char* category;
    // Display names in slot order; the amount at the same index belongs to the same slot.
    const char* effects[4];
    float amounts[4];
};

// Rows are compared by position with getFxRackPresets, so a chain that is added or moved there
// needs the same change here.
const ChainRow expectedChains[numFxRackPresets] = {
    { "Shimmer Choir", "Ambient & Ethereal", { "Mist", "Ensemble", "Halo Shimmer", "Blossom" }, { 0.55f, 0.50f, 0.68f, 0.78f } },
    { "Deep Nebula", "Ambient & Ethereal", { "Nebula Cloud", "Mist", "Sub Abyss", "Blossom" }, { 0.76f, 0.58f, 0.42f, 0.82f } },
    { "Fifth Horizon", "Ambient & Ethereal", { "Harmonic Bloom", "Dusk Swell", "Drift", "Blossom" }, { 0.70f, 0.52f, 0.46f, 0.74f } },
    { "Frozen Cathedral", "Ambient & Ethereal", { "Freeze Pad", "Halo Shimmer", "Nebula Cloud", "Blossom" }, { 0.70f, 0.54f, 0.60f, 0.80f } },
    { "Oceanic Breath", "Ambient & Ethereal", { "Dusk Swell", "Mist", "Ensemble", "Blossom" }, { 0.74f, 0.62f, 0.48f, 0.68f } },
    { "Chamber Ensemble", "Ambient & Ethereal", { "Ensemble", "Drift", "Mist", "Blossom" }, { 0.64f, 0.42f, 0.42f, 0.58f } },
    { "Midnight Velvet", "Ambient & Ethereal", { "Noir", "Sub Abyss", "Nebula Cloud", "Blossom" }, { 0.64f, 0.56f, 0.62f, 0.72f } },
    { "Polyrhythm Arps", "Rhythmic & Pulsing", { "Polyrhythm", "Drift", "Ensemble", "Blossom" }, { 0.78f, 0.52f, 0.38f, 0.54f } },
    { "Berlin Stepper", "Rhythmic & Pulsing", { "Trance Stepper", "Drift", "Sub Abyss", "Mist" }, { 0.80f, 0.56f, 0.40f, 0.44f } },
    { "Sidechain Horizon", "Rhythmic & Pulsing", { "Sidechain Pump", "Nebula Cloud", "Halo Shimmer", "Blossom" }, { 0.78f, 0.64f, 0.48f, 0.66f } },
    { "Bouncing Droplets", "Rhythmic & Pulsing", { "Bouncing Ball", "Crystals", "Prism Phaser", "Blossom" }, { 0.76f, 0.46f, 0.36f, 0.52f } },
    { "Glitch Weaver", "Rhythmic & Pulsing", { "Micro Stutter", "Polyrhythm", "Drift", "Mist" }, { 0.72f, 0.50f, 0.44f, 0.48f } },
    { "Hypnotic Chopper", "Rhythmic & Pulsing", { "Pulse Gate", "Prism Phaser", "Drift", "Blossom" }, { 0.78f, 0.54f, 0.50f, 0.58f } },
    { "Tectonic Pulse", "Rhythmic & Pulsing", { "Sub Abyss", "Sidechain Pump", "Trance Stepper", "Noir" }, { 0.68f, 0.74f, 0.58f, 0.42f } },
    { "Sub Horizon", "Rhythmic & Pulsing", { "Sub Abyss", "Noir", "Pulse Gate", "Blossom" }, { 0.72f, 0.45f, 0.52f, 0.64f } },
    { "Crystal Portal", "Creative & Experimental", { "Crystals", "Prism Phaser", "Halo Shimmer", "Freeze Pad" }, { 0.72f, 0.54f, 0.50f, 0.48f } },
    { "Leslie Sky", "Creative & Experimental", { "Leslie Orbit", "Harmonic Bloom", "Mist", "Blossom" }, { 0.74f, 0.56f, 0.46f, 0.62f } },
    { "Reverse Prism", "Creative & Experimental", { "Crystals", "Bouncing Ball", "Prism Phaser", "Nebula Cloud" }, { 0.68f, 0.58f, 0.60f, 0.54f } },
    { "Time Fracture", "Creative & Experimental", { "Micro Stutter", "Freeze Pad", "Harmonic Bloom", "Drift" }, { 0.68f, 0.56f, 0.54f, 0.48f } },
    { "Dark Cinema", "Cinema & Lo-Fi", { "Dusk Swell", "Noir", "Drift", "Blossom" }, { 0.55f, 0.52f, 0.45f, 0.68f } },
    { "Worn 16mm Reel", "Cinema & Lo-Fi", { "Worn Tape", "Cinema Reel", "Noir", "Drift" }, { 0.62f, 0.54f, 0.38f, 0.40f } },
    { "Forgotten Cassette", "Cinema & Lo-Fi", { "Worn Tape", "Leslie Orbit", "Dusk Swell", "Mist" }, { 0.74f, 0.42f, 0.48f, 0.56f } },
};

TEST (EffectTables, EveryEffectRowHasItsNameCategoryAndColour)
{
    const auto& table = getAllEffectsMetadata();
    // Stops the test on a wrong size, since the loop below indexes the table without further
    // checks.
    ASSERT_EQ (table.size(), (size_t) numEffectTypes);
    for (int i = 0; i < numEffectTypes; ++i)
    {
        SCOPED_TRACE (i);
        // Row i must describe type i. Code that casts a type to an index, as the chain test does,
        // would otherwise get another effect's row.
        EXPECT_EQ (static_cast<int> (table[(size_t) i].type), i);
        // Compares the characters; comparing the pointers would only tell whether both strings
        // share one address.
        EXPECT_STREQ (table[(size_t) i].name, expectedEffects[i].name);
        EXPECT_STREQ (table[(size_t) i].category, expectedEffects[i].category);
        EXPECT_EQ (table[(size_t) i].colour, expectedEffects[i].colour);
    }
}

TEST (EffectTables, EffectCategoriesAreTheFiveMenuGroupsInOrder)
{
    const auto& cats = getEffectCategories();
    const char* expected[5] = { "Space & Ethereal", "Rhythmic & Pulse", "Motion & Color", "Tone & Lo-Fi", "Experimental" };
    for (int i = 0; i < 5; ++i)
        EXPECT_STREQ (cats[(size_t) i], expected[i]);

    // The set drops repeats and order, leaving just the categories in use. Equality then works
    // both ways: a row with an unknown category fails, and so does a menu group that no effect
    // belongs to.
    std::set<std::string> used;
    for (const auto& row : getAllEffectsMetadata())
        used.insert (row.category);
    EXPECT_EQ (used, std::set<std::string> (std::begin (expected), std::end (expected)));
}

TEST (EffectTables, EveryChainRowHasItsNameCategoryAndFourSlots)
{
    const auto& chains = getFxRackPresets();
    const auto& effects = getAllEffectsMetadata();
    // The same guard as for the effects: a wrong count ends the test before chains is indexed out
    // of range.
    ASSERT_EQ (chains.size(), (size_t) numFxRackPresets);
    for (int i = 0; i < numFxRackPresets; ++i)
    {
        SCOPED_TRACE (expectedChains[i].name);
        const auto& chain = chains[(size_t) i];
        EXPECT_STREQ (chain.name, expectedChains[i].name);
        EXPECT_STREQ (chain.category, expectedChains[i].category);
        // A failure here does not stop the test, so the slots are still compared and reported
        // under the chain's name.
        EXPECT_EQ (chain.slotCount, 4);
        for (int s = 0; s < 4; ++s)
        {
            // The slot stores a type, which is looked up as a row number. The first slot of
            // Shimmer Choir holds Mist, type 2, and row 2 of the effect table carries the name
            // Mist.
            EXPECT_STREQ (effects[(size_t) static_cast<int> (chain.slots[s].effect)].name, expectedChains[i].effects[s]);
            EXPECT_FLOAT_EQ (chain.slots[s].amount, expectedChains[i].amounts[s]);
        }
    }
}

// The two sets of names are easy to mix up: effects use Rhythmic & Pulse, chains use Rhythmic &
// Pulsing. A chain given the effect spelling fails the first check and is also missing from the
// counts.
TEST (EffectTables, ChainCategoriesAreNotEffectCategories)
{
    std::set<std::string> effectCats;
    for (const auto& row : getAllEffectsMetadata())
        effectCats.insert (row.category);
    int counts[4] = {};
    const char* chainCats[4] = { "Ambient & Ethereal", "Rhythmic & Pulsing", "Creative & Experimental", "Cinema & Lo-Fi" };
    for (const auto& chain : getFxRackPresets())
    {
        EXPECT_EQ (effectCats.count (chain.category), 0u) << chain.category;
        // Made into a std::string so that == compares text and not addresses. A category outside
        // the four adds to no counter.
        for (int c = 0; c < 4; ++c)
            counts[c] += std::string (chain.category) == chainCats[c] ? 1 : 0;
    }
    // The four counts add up to 22, the number of rows in expectedChains, so a chain of that size
    // with a misspelt category leaves one of them short.
    EXPECT_EQ (counts[0], 7);
    EXPECT_EQ (counts[1], 8);
    EXPECT_EQ (counts[2], 4);
    EXPECT_EQ (counts[3], 3);
}

// The valid numbers run from 0 to 21. The value 22 is the first one past the end and -1 the first
// one before the start, so both edges are tested as well as values far outside. The last check
// shows that a number inside the range, 14, passes through unchanged.
TEST (EffectTables, OutOfRangeTypesClampToTheEnds)
{
    EXPECT_EQ (clampEffectType (-1), EffectType::Noir);
    EXPECT_EQ (clampEffectType (-1000), EffectType::Noir);
    EXPECT_EQ (clampEffectType (22), EffectType::MicroStutter);
    EXPECT_EQ (clampEffectType (5000), EffectType::MicroStutter);
    EXPECT_EQ (clampEffectType (14), EffectType::NebulaCloud);
}
} // namespace
} // namespace velun
