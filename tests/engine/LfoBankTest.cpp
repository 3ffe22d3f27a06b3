/*
 * Checks the parameter LFOs by driving single slots, and banks of them, against expected values
 * worked out here. Most slot tests set a slot up with configure, set its phase by hand, run one
 * block through advanceAndApply and read back the output, phase and lastOffset. A block of zero
 * seconds samples the waveform without moving it, while a short block measures the frequency.
 * Seeding tests replay the generator through referenceRandom and demand exact equality. The tree
 * tests save a bank, load it into another and check what is stored, restored, defaulted or
 * switched off.
 */
#include "engine/DspHelpers.h"
#include "engine/LfoBank.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
using velun::LfoBank;
using velun::LfoShape;
using velun::ParamLFOSlot;

// Inside this namespace plain nan is this float constant, so the C library function has to be
// written std::nan.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Independent of the code under test: xorshift32, then 24 low bits × 2^-23 − 1.
float referenceRandom (uint32_t& state)
{
    // Advances the caller's state in place, so successive calls replay successive draws and the
    // state itself can be compared afterwards. A zero state would stay zero through all three
    // shifts.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // A float holds 24 bits exactly, so neither the cast, the division nor the subtraction rounds.
    // Results run from -1 up to just under 1, and callers can compare them with EXPECT_EQ.
    return (float) (state & 0xFFFFFFu) / 8388608.0f - 1.0f;
}

// Switches the slot on and leaves phase, random levels and lastOffset alone. Tests that need a
// disabled slot must clear enabled after this call.
void configure (ParamLFOSlot& slot, bool sync, int shape, float rate, float depth)
{
    slot.enabled = true;
    slot.sync = sync;
    slot.shape = shape;
    slot.rate = rate;
    slot.depth = depth;
}

// The frequency a slot runs at, measured from how far one block moves its phase.
double measuredFrequency (ParamLFOSlot& slot, float bpm)
{
    // Phase wraps at 1, so a finished cycle would vanish from the measurement. The fastest rate
    // measured here, 8 Hz, moves it by only 0.08.
    constexpr double block = 0.01; // short enough that no rate completes a cycle
    // Overwrites the slot's phase. The slot must be enabled with a depth above the threshold,
    // otherwise its phase stands still and the result is 0. At 2.5 Hz the phase reaches 0.025, and
    // 0.025 / 0.01 gives 2.5 back.
    slot.phase = 0.0;
    slot.advanceAndApply (0.5f, block, bpm);
    return slot.phase / block;
}

// The LFOs run on the audio thread, which holds denormals off.
struct LfoDspTest : public ::testing::Test
{
    // As a fixture member it is built before the test body and destroyed after it, so the setting
    // covers the whole test and is then put back.
    juce::ScopedNoDenormals noDenormals;
};

using ParamLfoRate = LfoDspTest;
using SyncDivisions = LfoDspTest;
using ParamLfoShape = LfoDspTest;
using ParamLfoApply = LfoDspTest;

//==============================================================================
struct FreeRateCase { float rate; double hz; };

// The law is 0.022222 × 112.50113^rate. Rate 0 gives 0.022222 Hz, rate 1 gives 2.5 Hz, and the
// default rate 0.34 gives about 0.111 Hz.
TEST_F (ParamLfoRate, FreeRateFollowsExponentialLaw)
{
    const std::vector<FreeRateCase> cases {
        { 0.0f, 0.022222 },                       // a 45-second cycle
        { 0.5f, 0.022222 * std::sqrt (112.50113) },
        { 1.0f, 2.5 },
        { -0.4f, 0.022222 },                      // clamped to 0
        { 3.0f, 2.5 },                            // clamped to 1
        { nan, 0.022222 * std::pow (112.50113, 0.34) }, // not a number: the default rate
    };

    for (const auto& c : cases)
    {
        ParamLFOSlot slot;
        configure (slot, false, 0, c.rate, 0.5f);
        // The tolerance scales with the expected value, so the 45-second cycle is held as tightly
        // as the 2.5 Hz one.
        EXPECT_NEAR (measuredFrequency (slot, 120.0f), c.hz, c.hz * 1.0e-4) << "rate " << c.rate;
    }
}

// One slot whose rate and sync move between blocks runs each block at that block's own
// frequency: nothing of an earlier block's rate stays behind.
TEST_F (ParamLfoRate, EveryBlockRunsAtItsOwnRate)
{
    struct Step { bool sync; float rate; };
    // Covers a repeated rate, a jump up, a drop to 0, and sync going on and off while the rate
    // value stays the same.
    const std::vector<Step> steps { { false, 0.2f }, { false, 0.2f }, { false, 0.9f }, { true, 0.9f },
                                    { false, 0.9f }, { false, 0.0f }, { true, 0.3f }, { false, 0.3f } };

    ParamLFOSlot slot;
    for (size_t i = 0; i < steps.size(); ++i)
    {
        configure (slot, steps[i].sync, 0, steps[i].rate, 0.5f);
        // Ties the phase movement to currentFrequencyHz on the same slot. The absolute frequencies
        // are pinned by the other rate tests, not here.
        const double expected = slot.currentFrequencyHz (120.0f);
        EXPECT_NEAR (measuredFrequency (slot, 120.0f), expected, expected * 1.0e-9) << "block " << i;
    }
}

struct SyncRow { const char* label; double beats; };

// Row order matters: a synced rate picks row round(rate × 9), so moving a row changes what a
// stored rate means. Beats are quarter notes with four to a bar, and D rows last one and a half
// times the plain division.
const std::vector<SyncRow> lfoRows {
    { "8 Bar", 32 }, { "4 Bar", 16 }, { "2 Bar", 8 }, { "1 Bar", 4 }, { "1/2", 2 },
    { "1/4D", 1.5 }, { "1/4", 1 }, { "1/8D", 0.75 }, { "1/8", 0.5 }, { "1/16", 0.25 },
};

// Also ten rows, but shifted towards shorter divisions and with a triplet, so the same index means
// a different length than in lfoRows.
const std::vector<SyncRow> grainRows {
    { "2 Bar", 8 }, { "1 Bar", 4 }, { "1/2", 2 }, { "1/4D", 1.5 }, { "1/4", 1 },
    { "1/8D", 0.75 }, { "1/8", 0.5 }, { "1/8T", 1.0 / 3.0 }, { "1/16", 0.25 }, { "1/32", 0.125 },
};

void expectTable (const velun::SyncDivisionTable& table, const std::vector<SyncRow>& rows)
{
    // A size mismatch leaves this helper at once, which keeps the loop from indexing past the
    // shorter table.
    ASSERT_EQ (table.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
    {
        // Converting one side to std::string compares the text; two plain char pointers would
        // compare addresses.
        EXPECT_EQ (std::string (table[i].label), rows[i].label) << "row " << i;
        EXPECT_NEAR (table[i].beats, rows[i].beats, 1.0e-7) << "row " << i;
    }
}

TEST_F (SyncDivisions, TablesHoldTheirRows)
{
    expectTable (velun::getLfoSyncDivisions(), lfoRows);
    expectTable (velun::getGrainSyncDivisions(), grainRows);
    // Pins the exact float. 0.3333333f lies one float step below 1.0f / 3.0f, a gap the 1e-7
    // tolerance in expectTable cannot see.
    EXPECT_EQ (velun::getGrainSyncDivisions()[7].beats, 0.3333333f);
}

TEST_F (SyncDivisions, SyncedLfoRunsOneCyclePerDivisionAt120Bpm)
{
    for (size_t i = 0; i < lfoRows.size(); ++i)
    {
        ParamLFOSlot slot;
        // i / 9 is the rate that lands on row i. For i = 3 the rate is 0.333, the row is "1 Bar"
        // and the LFO runs at 2 / 4 = 0.5 Hz.
        configure (slot, true, 0, (float) i / 9.0f, 0.5f);
        const double expected = 2.0 / lfoRows[i].beats; // 120 BPM = 2 beats per second
        EXPECT_NEAR (measuredFrequency (slot, 120.0f), expected, expected * 1.0e-6) << lfoRows[i].label;
    }
}

struct TempoCase { float bpm; double beatsPerSecond; };

// Tempo is held to 10..300 BPM. Zero, negative and NaN tempos count as 10, which is 1/6 beat per
// second, and infinity counts as 300, which is 5.
TEST_F (SyncDivisions, TempoIsClampedForSyncedRates)
{
    const std::vector<TempoCase> cases {
        { 0.0f, 1.0 / 6.0 }, { 9.99f, 1.0 / 6.0 }, { -50.0f, 1.0 / 6.0 }, { nan, 1.0 / 6.0 },
        { 10.0f, 10.0 / 60.0 }, { 120.0f, 2.0 }, { 300.0f, 5.0 }, { 1000.0f, 5.0 }, { inf, 5.0 },
    };

    for (const auto& c : cases)
    {
        EXPECT_NEAR (velun::syncBeatsPerSecond (c.bpm), c.beatsPerSecond, 1.0e-9) << "bpm " << c.bpm;

        ParamLFOSlot slot;
        // 0.34 × 9 = 3.06 rounds to row 3. At the lowest tempo that makes (1/6) / 4, about 0.0417
        // Hz.
        configure (slot, true, 0, 0.34f, 0.5f); // "1 Bar", 4 beats
        EXPECT_NEAR (measuredFrequency (slot, c.bpm), c.beatsPerSecond / 4.0, 1.0e-7) << "bpm " << c.bpm;
    }
}

struct IndexCase { float value; int index; };

// The index is value × 9, rounded and held to 0..9: 0.05 gives 0.45 and row 0, 0.94 gives 8.46 and
// row 8. Rounding halves to even would turn 4.5 into 4. NaN selects row 0, unlike a free rate,
// where NaN means the default.
TEST_F (SyncDivisions, IndexRoundsHalvesAwayFromZeroAndClamps)
{
    const std::vector<IndexCase> cases {
        { 0.0f, 0 }, { 0.05f, 0 }, { 0.34f, 3 }, { 0.5f, 5 } /* 4.5 → 5 */, { 0.94f, 8 },
        { 1.0f, 9 }, { -2.0f, 0 }, { 7.0f, 9 }, { nan, 0 }, { inf, 9 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (velun::syncDivisionIndex (c.value), c.index) << "value " << c.value;

    // Out-of-range synced rates use the end rows.
    ParamLFOSlot slot;
    // Rate 5 is held to row 9, "1/16", so at 120 BPM the LFO runs at 2 / 0.25 = 8 Hz.
    configure (slot, true, 0, 5.0f, 0.5f);
    EXPECT_NEAR (measuredFrequency (slot, 120.0f), 2.0 / 0.25, 1.0e-6);
}

//==============================================================================
struct ShapeCase { int shape; double t; float wave; };

// Shape 2 climbs from -1 to 1 by mid-cycle and falls back. Shape 3 climbs over the first 0.92 of
// the cycle and drops over the last 0.08: at 0.99 it has covered 0.07 / 0.08 of the fall, so 1 - 2
// × 0.875 = -0.75.
TEST_F (ParamLfoShape, WavesFollowTheirFormulas)
{
    const std::vector<ShapeCase> cases {
        { 0, 0.0, 0.0f }, { 0, 0.25, 1.0f }, { 0, 0.5, 0.0f }, { 0, 0.75, -1.0f },
        { 2, 0.0, -1.0f }, { 2, 0.25, 0.0f }, { 2, 0.5, 1.0f }, { 2, 0.75, 0.0f }, { 2, 0.875, -0.5f },
        { 3, 0.0, -1.0f }, { 3, 0.46, 0.0f }, { 3, 0.69, 0.5f }, { 3, 0.92, 1.0f }, { 3, 0.96, 0.0f }, { 3, 0.99, -0.75f },
        // DRIFT with levels −0.5 → 0.5 is a smoothstep glide: t²(3 − 2t)
        { 1, 0.0, -0.5f }, { 1, 0.25, -0.5f + 0.15625f }, { 1, 0.5, 0.0f }, { 1, 0.75, 0.34375f },
        // shapes outside 0..3 use the nearest valid one
        { -4, 0.25, 1.0f }, { 9, 0.46, 0.0f },
    };

    for (const auto& c : cases)
    {
        ParamLFOSlot slot;
        // Full depth makes the offset half the wave. Around a base of 0.5 the output then stays
        // within 0..1, so clamping cannot hide a wrong wave value.
        configure (slot, false, c.shape, 0.5f, 1.0f);
        slot.prevRandom = -0.5f;
        slot.nextRandom = 0.5f;
        slot.phase = c.t;

        const float out = slot.advanceAndApply (0.5f, 0.0, 120.0f); // zero seconds: phase stays put
        EXPECT_NEAR (slot.lastOffset.load(), 0.5f * c.wave, 1.0e-5f) << "shape " << c.shape << " t " << c.t;
        EXPECT_NEAR (out, 0.5f + 0.5f * c.wave, 1.0e-5f) << "shape " << c.shape << " t " << c.t;
        EXPECT_EQ (slot.phase, c.t);
    }
}

TEST_F (ParamLfoShape, DriftApproachesNextLevelAtCycleEnd)
{
    ParamLFOSlot slot;
    configure (slot, false, 1, 0.5f, 1.0f);
    slot.prevRandom = 0.8f;
    slot.nextRandom = -0.6f;
    slot.phase = 0.999999;
    slot.advanceAndApply (0.5f, 0.0, 120.0f);
    EXPECT_NEAR (slot.lastOffset.load(), -0.3f, 1.0e-4f);
}

//==============================================================================
struct ApplyCase
{
    const char* name;
    bool enabled;
    float depth;
    float base;
    float expectedOut;
    // The offset before the output is clamped, so base plus offset may lie outside 0..1.
    float expectedOffset;
};

// The offset is 0.5 × depth × wave, and the output is base plus offset held to 0..1. At the peak,
// depth 1 on base 0.9 gives 1.4, clamped to 1, while the default depth 0.35 gives an offset of
// 0.175.
TEST_F (ParamLfoApply, OffsetAndOutputAreClamped)
{
    // SINE peak (t = 0.25) unless the slot is inactive.
    const std::vector<ApplyCase> cases {
        { "peak clamps to 1, offset still reported", true, 1.0f, 0.9f, 1.0f, 0.5f },
        { "half depth swings a quarter", true, 0.5f, 0.3f, 0.55f, 0.25f },
        { "depth above 1 counts as 1", true, 4.0f, 0.2f, 0.7f, 0.5f },
        { "depth not a number uses the default", true, nan, 0.5f, 0.675f, 0.175f },
        { "depth infinite uses the default", true, inf, 0.5f, 0.675f, 0.175f },
        { "depth below threshold passes through", true, 0.0009f, 0.42f, 0.42f, 0.0f },
        { "negative depth passes through", true, -1.0f, 0.42f, 0.42f, 0.0f },
        { "disabled passes through", false, 1.0f, 0.42f, 0.42f, 0.0f },
        { "disabled clamps the base high", false, 1.0f, 1.7f, 1.0f, 0.0f },
        { "disabled clamps the base low", false, 1.0f, -0.3f, 0.0f, 0.0f },
        { "base not a number still gives a number", true, 1.0f, nan, 0.0f, 0.5f },
    };

    for (const auto& c : cases)
    {
        ParamLFOSlot slot;
        configure (slot, false, 0, 0.5f, c.depth);
        // Must follow configure, which always enables the slot.
        slot.enabled = c.enabled;
        slot.phase = 0.25;
        // Inactive rows expect an offset of 0. Starting from a nonzero value shows that the
        // pass-through path resets it.
        slot.lastOffset = 0.3f; // stale value from an earlier block

        const float out = slot.advanceAndApply (c.base, 0.0, 120.0f);
        EXPECT_NEAR (out, c.expectedOut, 1.0e-5f) << c.name;
        EXPECT_NEAR (slot.lastOffset.load(), c.expectedOffset, 1.0e-5f) << c.name;
    }
}

// A slot can be inactive through a tiny depth or through enabled. Each is tried alone with a
// one-second block, which at 2.5 Hz would otherwise move the phase from 0.3 to 0.8.
TEST_F (ParamLfoApply, InactiveSlotKeepsItsPhaseAndResumesThere)
{
    ParamLFOSlot slot;
    configure (slot, false, 2, 1.0f, 0.0009f);
    slot.phase = 0.3;
    slot.advanceAndApply (0.5f, 1.0, 120.0f);
    EXPECT_EQ (slot.phase, 0.3);

    // Raises the depth first, so that being disabled is the only thing holding the phase.
    slot.depth = 0.5f;
    slot.enabled = false;
    slot.advanceAndApply (0.5f, 1.0, 120.0f);
    EXPECT_EQ (slot.phase, 0.3);

    slot.enabled = true;
    slot.advanceAndApply (0.5f, 0.02, 120.0f);
    EXPECT_NEAR (slot.phase, 0.3 + 0.02 * 2.5, 1.0e-6);
}

TEST_F (ParamLfoApply, EachCompletedCycleDrawsOneRandomLevel)
{
    ParamLFOSlot slot;
    // Reseeding also sets the phase, so it has to come before the phase is zeroed below.
    slot.reseed (0xCAFEF00Du);
    configure (slot, false, 1, 1.0f, 1.0f); // 2.5 Hz
    slot.phase = 0.0;

    // Copied after reseed, which has already used two draws, so the reference continues from the
    // slot's current position.
    uint32_t reference = slot.rngState;
    const float oldNext = slot.nextRandom;

    slot.advanceAndApply (0.5f, 0.5, 120.0f); // 1.25 cycles
    EXPECT_NEAR (slot.phase, 0.25, 1.0e-5);
    EXPECT_EQ (slot.prevRandom, oldNext);
    // This call advances reference, so the state comparison after it depends on this order.
    EXPECT_EQ (slot.nextRandom, referenceRandom (reference));
    EXPECT_EQ (slot.rngState, reference);

    slot.phase = 0.0;
    // 1.1 s × 2.5 Hz = 2.75 cycles from phase 0. Two wraps mean two draws, and the slot ends up
    // holding both, older one first.
    slot.advanceAndApply (0.5f, 1.1, 120.0f); // 2.75 cycles: two draws
    const float secondLast = referenceRandom (reference);
    const float last = referenceRandom (reference);
    EXPECT_EQ (slot.prevRandom, secondLast);
    EXPECT_EQ (slot.nextRandom, last);
    EXPECT_EQ (slot.rngState, reference);
    EXPECT_NEAR (slot.phase, 0.75, 1.0e-5);
}

// Even shapes run synced and odd ones free, so bad block lengths meet both ways of finding the
// frequency. The NaN tempo matters only to the synced ones.
TEST_F (ParamLfoApply, BadTimingInputNeverGivesNaN)
{
    // 1e300 is finite, but a cycle count of that size has no fractional part left in a double.
    const std::vector<double> blocks { std::nan (""), -1.0, 1.0e300, std::numeric_limits<double>::infinity() };

    for (int shape = 0; shape < 4; ++shape)
        for (double seconds : blocks)
        {
            ParamLFOSlot slot;
            configure (slot, shape % 2 == 0, shape, 0.7f, 0.8f);
            const float out = slot.advanceAndApply (0.5f, seconds, nan);
            // Any comparison with NaN is false, so the range check rejects NaN as well.
            EXPECT_TRUE (out >= 0.0f && out <= 1.0f) << "shape " << shape << " seconds " << seconds;
            EXPECT_TRUE (slot.phase >= 0.0 && slot.phase < 1.0);
            EXPECT_TRUE (std::isfinite (slot.lastOffset.load()));
        }
}

//==============================================================================
TEST (ParamLfoSeed, ReseedSetsPhaseFromLowBitsAndDrawsTwoLevels)
{
    const std::vector<uint32_t> seeds { 0u, 1u, 0x00012345u, 0xFFFFFFFFu, 0x9E3779B9u };

    for (uint32_t seed : seeds)
    {
        ParamLFOSlot slot;
        slot.reseed (seed);

        // Zero would lock the generator at zero, so reseed swaps in this constant, and the phase
        // comes from it too.
        const uint32_t effective = seed == 0 ? 0x13579BDFu : seed;
        uint32_t reference = effective;
        // The first draw is the previous level and the second the next one; swapping them would
        // reverse the first drift glide.
        const float prev = referenceRandom (reference);
        const float next = referenceRandom (reference);

        // Uses the seed as it was before the draws. 0x00012345 has low bits 0x2345 = 9029, giving
        // a phase of about 0.138, and the largest value, 65535 / 65536, still stays below 1.
        EXPECT_EQ (slot.phase, (double) (effective & 0xFFFFu) / 65536.0) << seed;
        EXPECT_EQ (slot.prevRandom, prev) << seed;
        EXPECT_EQ (slot.nextRandom, next) << seed;
        EXPECT_EQ (slot.rngState, reference) << seed;
        EXPECT_TRUE (prev >= -1.0f && prev < 1.0f);
    }
}

// A new bank is seeded the same way each time, and its slots start at different phases. Sums and
// products wrap modulo 2^32, which is well defined because the index is cast to unsigned first.
TEST (ParamLfoSeed, BankSeedsEachSlotFromItsIndex)
{
    LfoBank bank;
    for (int i = 0; i < LfoBank::numSlots; ++i)
    {
        ParamLFOSlot expected;
        expected.reseed (0x517CC1B7u + (uint32_t) (i + 1) * 0x9E3779B9u);
        EXPECT_EQ (bank[i].phase, expected.phase) << i;
        EXPECT_EQ (bank[i].rngState, expected.rngState) << i;
    }

    const uint32_t stemSeed = 0x00C0FFEEu;
    bank.reseedFromStemSeed (stemSeed);
    for (int i = 0; i < LfoBank::numSlots; ++i)
    {
        ParamLFOSlot expected;
        // Here the stem seed is XORed in after the multiplication, whereas the construction seed
        // is added.
        expected.reseed (((uint32_t) (i + 1) * 0x9E3779B9u) ^ stemSeed);
        EXPECT_EQ (bank[i].phase, expected.phase) << i;
        EXPECT_EQ (bank[i].nextRandom, expected.nextRandom) << i;
    }
}

//==============================================================================
struct DefaultCase
{
    const char* name;
    bool enabled, sync;
    int shape;
    float rate, depth;
    bool saved;
};

// A slot is saved if it is enabled, synced, or has a rate or depth more than 0.01 from 0.34 or
// 0.35. Rate 0.3495 is off by 0.0095 and is skipped; 0.36 is off by 0.02 and is kept. Shape does
// not count.
TEST (LfoBankTree, OnlySlotsThatDifferFromDefaultAreSaved)
{
    const std::vector<DefaultCase> cases {
        { "all defaults", false, false, 0, 0.34f, 0.35f, false },
        { "shape alone", false, false, 3, 0.34f, 0.35f, false },
        { "rate within 0.01", false, false, 0, 0.3495f, 0.35f, false },
        { "depth within 0.01", false, false, 0, 0.34f, 0.341f, false },
        { "enabled", true, false, 0, 0.34f, 0.35f, true },
        { "synced", false, true, 0, 0.34f, 0.35f, true },
        { "rate moved", false, false, 0, 0.36f, 0.35f, true },
        { "depth moved", false, false, 0, 0.34f, 0.3f, true },
    };

    for (const auto& c : cases)
    {
        LfoBank bank;
        auto& slot = bank[11];
        slot.enabled = c.enabled;
        slot.sync = c.sync;
        slot.shape = c.shape;
        slot.rate = c.rate;
        slot.depth = c.depth;

        const auto tree = bank.toValueTree ("TrackLFOs");
        EXPECT_EQ (tree.getType().toString(), "TrackLFOs");
        EXPECT_EQ (tree.getNumChildren(), c.saved ? 1 : 0) << c.name;
        if (c.saved && tree.getNumChildren() == 1)
            EXPECT_EQ (tree.getChild (0)["id"].toString(), "11") << c.name;
    }
}

TEST (LfoBankTree, SlotNodeHasItsPropertiesInOrder)
{
    ParamLFOSlot slot;
    configure (slot, true, 2, 0.8f, 0.6f);
    // The id comes from the caller; the test gives the slot no index of its own.
    const auto node = slot.toValueTree ("19");

    EXPECT_EQ (node.getType().toString(), "LFO");
    const std::vector<std::string> names { "id", "enabled", "sync", "shape", "rate", "depth" };
    ASSERT_EQ (node.getNumProperties(), (int) names.size());
    for (int i = 0; i < node.getNumProperties(); ++i)
        EXPECT_EQ (node.getPropertyName (i).toString().toStdString(), names[(size_t) i]);

    EXPECT_EQ (node["id"].toString(), "19");
    EXPECT_TRUE ((bool) node["enabled"]);
    EXPECT_TRUE ((bool) node["sync"]);
    EXPECT_EQ ((int) node["shape"], 2);
    // 0.8f widened to double is not exactly 0.8, hence the tolerance.
    EXPECT_NEAR ((double) node["rate"], 0.8, 1.0e-6);
    EXPECT_NEAR ((double) node["depth"], 0.6, 1.0e-6);
}

TEST (LfoBankTree, RoundTripThroughXmlRestoresSettings)
{
    LfoBank source;
    configure (source[0], false, 1, 0.12f, 0.9f);
    configure (source[19], true, 3, 0.67f, 0.2f);
    source[36].rate = 0.9f; // saved though off
    source[36].shape = 2;

    const auto xml = source.toValueTree ("TrackLFOs").toXmlString();
    const auto reloaded = juce::ValueTree::fromXml (xml);
    ASSERT_TRUE (reloaded.isValid());
    // Slots 0 and 19 are saved for being enabled, slot 36 for its rate of 0.9.
    EXPECT_EQ (reloaded.getNumChildren(), 3);

    LfoBank target;
    configure (target[5], true, 2, 0.1f, 0.1f); // not in the state: must be switched off
    target[5].lastOffset = 0.2f;
    target.fromValueTree (reloaded);

    for (int i : { 0, 19, 36 })
    {
        EXPECT_EQ (target[i].enabled.load(), source[i].enabled.load()) << i;
        EXPECT_EQ (target[i].sync.load(), source[i].sync.load()) << i;
        EXPECT_EQ (target[i].shape.load(), source[i].shape.load()) << i;
        EXPECT_NEAR (target[i].rate.load(), source[i].rate.load(), 1.0e-6f) << i;
        EXPECT_NEAR (target[i].depth.load(), source[i].depth.load(), 1.0e-6f) << i;
    }

    // A slot absent from the tree loses its enabled flag and its reported offset but keeps its
    // other knob values.
    EXPECT_FALSE (target[5].enabled.load());
    EXPECT_EQ (target[5].lastOffset.load(), 0.0f);
    EXPECT_EQ (target[5].shape.load(), 2); // shape, rate and depth are kept
    EXPECT_EQ (target[5].rate.load(), 0.1f);
    EXPECT_TRUE (target.hasAnyActive());
}

// With only its shape changed the slot writes no node, so the loading bank keeps its own Sine.
TEST (LfoBankTree, DisabledRiseWithDefaultsIsNotRestored)
{
    LfoBank source;
    source[4].shape = (int) LfoShape::Rise;
    const auto tree = source.toValueTree ("TrackLFOs");
    EXPECT_EQ (tree.getNumChildren(), 0);

    LfoBank fresh;
    fresh.fromValueTree (tree);
    EXPECT_EQ (fresh[4].shape.load(), (int) LfoShape::Sine);
}

TEST (LfoBankTree, ReaderSkipsBadIdsAndFillsDefaults)
{
    juce::ValueTree tree ("TrackLFOs");
    // The nullptr arguments mean that no undo manager records the edits.
    tree.appendChild (juce::ValueTree ("LFO").setProperty ("id", 40, nullptr).setProperty ("enabled", true, nullptr), nullptr);
    tree.appendChild (juce::ValueTree ("LFO").setProperty ("id", -3, nullptr).setProperty ("enabled", true, nullptr), nullptr);
    // A missing property converts to the integer 0, so a reader that did not check for it would
    // switch on slot 0.
    tree.appendChild (juce::ValueTree ("LFO").setProperty ("enabled", true, nullptr), nullptr); // no id
    tree.appendChild (juce::ValueTree ("LFO").setProperty ("id", std::nan (""), nullptr).setProperty ("enabled", true, nullptr), nullptr);
    // Id, enabled and rate are given as text, the form values have after loading from XML. The
    // text "nan" must end up as the default rate.
    tree.appendChild (juce::ValueTree ("LFO").setProperty ("id", "7", nullptr)
                                             .setProperty ("enabled", "1", nullptr)
                                             .setProperty ("rate", "nan", nullptr)
                                             .setProperty ("shape", 1.0e12, nullptr), nullptr);

    LfoBank bank;
    // A node that lacks a property resets it to the default, while a slot with no node at all
    // keeps its value.
    bank[7].depth = 0.9f; // a missing property takes its default
    bank.fromValueTree (tree);

    for (int i = 0; i < LfoBank::numSlots; ++i)
        EXPECT_EQ (bank[i].enabled.load(), i == 7) << i;

    EXPECT_EQ (bank[7].rate.load(), 0.34f);
    EXPECT_EQ (bank[7].depth.load(), 0.35f);
    EXPECT_FALSE (bank[7].sync.load());

    // A stored shape far out of range is kept as read and used as the nearest shape (RISE).
    bank[7].phase = 0.46;
    // At phase 0.46 the rise shape crosses zero, so the output equals the base of 0.5. A sine
    // would give about 0.62 there, which tells the two apart.
    bank[7].depth = 1.0f;
    EXPECT_NEAR (bank[7].advanceAndApply (0.5f, 0.0, 120.0f), 0.5f, 1.0e-5f);
}

// An invalid tree has no children, so it acts like a state that mentions no slot, and loading it
// is not a no-op.
TEST (LfoBankTree, InvalidTreeStillSwitchesEverythingOff)
{
    LfoBank bank;
    bank[3].enabled = true;
    bank[3].sync = true;
    EXPECT_TRUE (bank.hasAnyActive());

    bank.fromValueTree (juce::ValueTree());
    EXPECT_FALSE (bank.hasAnyActive());
    EXPECT_FALSE (bank[3].sync.load());
}

// Only the enabled flag counts. At depth 0 the slot passes its base through unchanged, yet the
// bank still reports activity.
TEST (LfoBank, AnyEnabledSlotCountsAsActiveWhateverItsDepth)
{
    LfoBank bank;
    EXPECT_FALSE (bank.hasAnyActive());
    bank[36].depth = 0.0f;
    bank[36].enabled = true;
    EXPECT_TRUE (bank.hasAnyActive());
}

} // namespace
