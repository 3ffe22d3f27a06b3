#include "engine/fx/ModularFXRack.h"
#include "FxTestSignals.h"
#include "RackTestBlock.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

namespace velun
{
namespace
{
using fxtest::noise;
using fxtest::peakAbs;
using fxtest::rackBlock;

/** A prepared rack with one slot layout, fed in host-sized blocks. */
struct RackHarness
{
    explicit RackHarness (std::initializer_list<FxSlotParam> slotList = {}, double rate = 48000.0)
    {
        setSlots (slotList);
        rack.prepare (rate, 512);
    }

    void setSlots (std::initializer_list<FxSlotParam> slotList)
    {
        slots.fill (FxSlotParam {});
        count = 0;
        for (const auto& s : slotList)
            slots[(size_t) count++] = s;
    }

    /** Runs both channels in place, 512 samples per call. */
    void run (std::vector<float>& l, std::vector<float>& r)
    {
        for (size_t start = 0; start < l.size(); start += 512)
        {
            const int n = (int) std::min<size_t> (512, l.size() - start);
            rack.processStereo (l.data() + start, r.data() + start, rackBlock (n, bpm),
                                { enabled, slots.data(), count, key, false });
        }
    }

    void runSilence (int samples)
    {
        std::vector<float> l ((size_t) samples, 0.0f), r ((size_t) samples, 0.0f);
        run (l, r);
    }

    bool isIdle() const { return ! rack.hasTail(); }

    juce::ScopedNoDenormals noDenormals;
    ModularFXRack rack;
    std::array<FxSlotParam, 8> slots {};
    int count = 0;
    bool enabled = true;
    int key = 9;
    float bpm = 120.0f;
};

FxSlotParam slot (EffectType t, float amount) { return { t, amount }; }
FxSlotParam slotOfType (int t, float amount) { return { static_cast<EffectType> (t), amount }; }

/** Renders the same stereo input through two harnesses and expects identical output. */
void expectSameOutput (RackHarness& a, RackHarness& b, int samples)
{
    auto l1 = noise (samples, 0.5f, 7), r1 = noise (samples, 0.5f, 8);
    auto l2 = l1, r2 = r1;
    a.run (l1, r1);
    b.run (l2, r2);
    for (int i = 0; i < samples; ++i)
    {
        ASSERT_EQ (l1[(size_t) i], l2[(size_t) i]) << "sample " << i;
        ASSERT_EQ (r1[(size_t) i], r2[(size_t) i]) << "sample " << i;
    }
    EXPECT_GT (peakAbs (l1), 0.0);
}

TEST (ModularFXRack, TwoSlotsOfOneEffectFoldToTheLargerAmount)
{
    for (auto type : { EffectType::Mist, EffectType::Blossom, EffectType::Drift, EffectType::HaloShimmer })
    {
        SCOPED_TRACE (static_cast<int> (type));
        RackHarness twoSlots ({ slot (type, 0.3f), slot (type, 0.7f) });
        RackHarness oneSlot ({ slot (type, 0.7f) });
        expectSameOutput (twoSlots, oneSlot, 24000);
    }
}

TEST (ModularFXRack, FoldingClampsTypesAndAmountsAndIgnoresSlotsBeyondEight)
{
    std::array<FxSlotParam, 10> s {};
    s[0] = slotOfType (-3, 0.4f);
    s[1] = slotOfType (40, 2.0f);
    s[2] = slot (EffectType::Mist, -1.0f);
    s[3] = slot (EffectType::Drift, std::numeric_limits<float>::quiet_NaN());
    s[8] = slot (EffectType::Blossom, 1.0f); // a ninth slot is never read
    const auto t = ModularFXRack::foldSlots (true, s.data(), 10);
    EXPECT_FLOAT_EQ (t[0], 0.4f);
    EXPECT_FLOAT_EQ (t[21], 1.0f);
    EXPECT_FLOAT_EQ (t[2], 0.0f);
    EXPECT_FLOAT_EQ (t[3], 0.0f);
    EXPECT_FLOAT_EQ (t[1], 0.0f);

    for (const auto& off : { ModularFXRack::foldSlots (false, s.data(), 4), ModularFXRack::foldSlots (true, s.data(), 0),
                             ModularFXRack::foldSlots (true, nullptr, 4) })
        for (float v : off)
            EXPECT_EQ (v, 0.0f);
}

TEST (ModularFXRack, UnknownSlotTypesActAsTheEndEffects)
{
    struct Case { int type; EffectType actsAs; };
    for (const auto& c : { Case { 22, EffectType::MicroStutter }, Case { 900, EffectType::MicroStutter },
                           Case { -1, EffectType::Noir }, Case { -77, EffectType::Noir } })
    {
        SCOPED_TRACE (c.type);
        RackHarness unknown ({ slotOfType (c.type, 0.8f) });
        RackHarness known ({ slot (c.actsAs, 0.8f) });
        expectSameOutput (unknown, known, 12000);
    }
}

TEST (ModularFXRack, IdleOrUnpreparedRackLeavesTheBufferUntouched)
{
    juce::ScopedNoDenormals noDenormals;
    const auto input = noise (1024, 0.7f);
    const FxSlotParam on[1] = { slot (EffectType::Blossom, 1.0f) };

    ModularFXRack unprepared;
    auto l = input, r = input;
    unprepared.processStereo (l.data(), r.data(), rackBlock (1024, 120.0f, 0.0), { true, on, 1, 0, false });
    EXPECT_EQ (l, input);
    EXPECT_EQ (r, input);

    RackHarness idle;
    l = input; r = input;
    idle.run (l, r); // no slots at all
    EXPECT_EQ (l, input);
    idle.enabled = false;
    idle.setSlots ({ slot (EffectType::Blossom, 1.0f) });
    idle.run (l, r); // slots present, module off
    EXPECT_EQ (l, input);
    EXPECT_EQ (r, input);

    // After reset, a call with all amounts 0 returns at once.
    RackHarness ringing ({ slot (EffectType::Blossom, 1.0f) });
    auto burst = noise (4096, 0.5f), burstR = burst;
    ringing.run (burst, burstR);
    ASSERT_TRUE (ringing.rack.hasTail());
    ringing.rack.reset();
    EXPECT_FALSE (ringing.rack.hasTail());
    ringing.setSlots ({});
    l = input; r = input;
    ringing.run (l, r);
    EXPECT_EQ (l, input);

    // A block of zero samples changes nothing.
    RackHarness active ({ slot (EffectType::Mist, 1.0f) });
    active.rack.processStereo (l.data(), r.data(), rackBlock (0, 120.0f, 0.0), { true, active.slots.data(), 1, 0, false });
    EXPECT_EQ (active.rack.smoothedAmount[2], 0.0f);
}

TEST (ModularFXRack, SwitchingTheModuleOffRingsOutThenGoesIdle)
{
    RackHarness h ({ slot (EffectType::Blossom, 1.0f), slot (EffectType::Drift, 0.8f), slot (EffectType::FreezePad, 0.6f) });
    auto l = noise (48000, 0.5f, 1), r = noise (48000, 0.5f, 2);
    h.run (l, r);
    EXPECT_EQ (h.rack.tailHold, 108000); // 2.25 s from the last sample a ringing effect heard signal

    h.enabled = false;
    std::vector<float> outL (48000, 0.0f), outR (48000, 0.0f);
    h.run (outL, outR);
    // Silence in: the wet parts fade with the amounts (about 12 ms), while the rack keeps running
    // its reverb, echoes and pad until the tail has decayed.
    EXPECT_GT (peakAbs (outL, 1000, 3000), 1e-3);
    EXPECT_TRUE (h.rack.hasTail());

    int blocks = 0;
    while (h.rack.hasTail() && blocks < 4000)
    {
        h.runSilence (512);
        ++blocks;
    }
    ASSERT_FALSE (h.rack.hasTail()) << "the tail never ended";
    EXPECT_EQ (h.rack.tailHold, 0);
    EXPECT_LE (h.rack.tailEnergy, ModularFXRack::tailEnergyThreshold);
    for (float a : h.rack.smoothedAmount)
        EXPECT_LE (a, ModularFXRack::idleAmount);

    const auto input = noise (2048, 0.3f, 3);
    auto l2 = input, r2 = input;
    h.run (l2, r2);
    EXPECT_EQ (l2, input);
    EXPECT_EQ (r2, input);
}

float reverbEnergy (const ModularFXRack& rack)
{
    float z = 0.0f;
    for (float w : rack.reverb.written)
        z += std::abs (w);
    return z;
}

// Switched off, the amounts fade within milliseconds and the output falls silent, but the
// reverb's lines keep ringing, and their energy counts at one fifth in the tail measure. Once
// the 2.25 s hold has run out, that energy alone keeps the rack running.
TEST (ModularFXRack, TheReverbsOwnEnergyKeepsTheTailAlive)
{
    RackHarness h ({ slot (EffectType::Blossom, 1.0f) });
    auto l = noise (48000, 0.5f, 1), r = noise (48000, 0.5f, 2);
    h.run (l, r);
    h.enabled = false;
    h.runSilence (16 * 512); // the amounts fade far below the run threshold

    // Mist also runs during a tail and rings on by itself; clear it so that the reverb is the
    // only thing left sounding.
    h.rack.mist.reset();

    const int blocksToThreeSeconds = 3 * 48000 / 512 - 16;
    for (int block = 1; block <= blocksToThreeSeconds; ++block)
    {
        h.runSilence (512);
        // The DC-free measure may read a little under the raw line values, never far.
        ASSERT_GE (h.rack.tailEnergy, 0.5f * 0.2f * reverbEnergy (h.rack)) << "block " << block;
    }
    EXPECT_EQ (h.rack.tailHold, 0) << "the hold has run out";
    EXPECT_TRUE (h.rack.hasTail()) << "the reverb still rings";
}

// While a ringing effect is on, every sample in which the rack still sounds (its level above
// 0.000025) restarts the 2.25 s hold, even with silence coming in; once the reverb has died
// away the hold runs down and the rack goes idle.
TEST (ModularFXRack, TheHoldRestartsWhileTheTailIsHeardThenRunsOut)
{
    RackHarness h ({ slot (EffectType::Blossom, 0.5f) });
    auto l = noise (24000, 0.5f, 1), r = noise (24000, 0.5f, 2);
    h.run (l, r);
    const int fullHold = (int) (2.25 * 48000.0);

    int block = 0, audibleBlocks = 0;
    for (; block < 94 * 30 && h.rack.hasTail(); ++block)
    {
        std::vector<float> outL (512, 0.0f), outR (512, 0.0f);
        h.run (outL, outR);
        if (peakAbs (outL) > 1.0e-3f)
        {
            ++audibleBlocks;
            ASSERT_EQ (h.rack.tailHold, fullHold) << "block " << block << " still sounds";
        }
    }
    EXPECT_GT (audibleBlocks, 94) << "the reverb rings for more than a second";
    EXPECT_FALSE (h.rack.hasTail()) << "the hold never ran out";
    EXPECT_EQ (h.rack.tailHold, 0);
}

// Noir's drive bias leaves a constant offset on silence. That offset is not a tail: a silent
// track with Noir (alone or in a chain with ringing effects) must stop counting as sounding.
TEST (ModularFXRack, NoirBiasOnSilenceDoesNotKeepTheTailAlive)
{
    struct Case { const char* name; std::initializer_list<FxSlotParam> slots; int maxSeconds; };
    const Case cases[] = {
        { "Noir alone", { slot (EffectType::Noir, 1.0f) }, 3 },
        { "Noir with Blossom and Mist", { slot (EffectType::Noir, 0.64f), slot (EffectType::Blossom, 0.72f), slot (EffectType::Mist, 0.5f) }, 30 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RackHarness h (c.slots);
        std::vector<float> l (48000, 0.0f), r (48000, 0.0f);
        h.run (l, r);
        EXPECT_GT (std::abs (l.back()), 1e-4f); // Noir's offset is on the output

        int blocks = 0;
        while (h.rack.hasTail() && blocks < c.maxSeconds * 94)
        {
            h.runSilence (512);
            ++blocks;
        }
        EXPECT_EQ (h.rack.tailHold, 0);
        EXPECT_LE (h.rack.tailEnergy, ModularFXRack::tailEnergyThreshold);

        // With the module off the amounts fade, the offset's fade rings out, and the rack idles.
        h.enabled = false;
        blocks = 0;
        do
        {
            h.runSilence (512);
        } while ((h.rack.hasTail() || h.rack.smoothedAmount[0] > ModularFXRack::idleAmount) && ++blocks < 4000);
        ASSERT_FALSE (h.rack.hasTail());
        const auto input = noise (1024, 0.3f, 9);
        auto l2 = input, r2 = input;
        h.run (l2, r2);
        EXPECT_EQ (l2, input);
        EXPECT_EQ (r2, input);
    }
}

TEST (ModularFXRack, ReverbLinesFollowTheRate)
{
    RackHarness h ({}, 44100.0);
    const int expected[8] = { 3281, 4051, 4944, 5899, 6989, 8198, 9609, 11371 };
    for (int j = 0; j < 8; ++j)
    {
        EXPECT_EQ (h.rack.reverb.getBaseLength (j), expected[j]);
        EXPECT_EQ (h.rack.reverb.getLineLength (j), expected[j] + 10 + 16);
    }
    EXPECT_DOUBLE_EQ (h.rack.reverb.getModulationDepth(), 9.646875);
    EXPECT_EQ (h.rack.reverb.getDiffuserLength (0), 440);

    for (double bad : { 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        ModularFXRack r;
        r.prepare (bad, 512);
        EXPECT_EQ (r.sampleRate, 48000.0);
        EXPECT_EQ (r.reverb.getBaseLength (0), 3571);
        EXPECT_DOUBLE_EQ (r.reverb.getModulationDepth(), 10.5);
    }
    ModularFXRack telephone;   // any positive rate a host gives is used, 8000 Hz as well
    telephone.prepare (8000.0, 512);
    EXPECT_EQ (telephone.sampleRate, 8000.0);
    ModularFXRack low;
    low.prepare (8001.0, 512);
    EXPECT_EQ (low.reverb.getBaseLength (0), 595);
    EXPECT_EQ (low.drift.getLineLength(), 14802);
    EXPECT_EQ (low.freezePad.getLineLength(), 6241);
    EXPECT_EQ (low.nebulaCloud.getLineLength(), 384);
    EXPECT_EQ (low.mist.getLineLength (0, 0), 131);
}

TEST (ModularFXRack, BlossomAloneScalesTheDryPartAndFeedsTheReverb)
{
    RackHarness h ({ slot (EffectType::Blossom, 1.0f) });
    h.runSilence (20480); // let the amount settle at 1; the reverb stays empty on silence
    // Float smoothing stalls a few ulps short of 1 (the step drops below half an ulp).
    ASSERT_NEAR (h.rack.smoothedAmount[1], 1.0f, 2e-5f);

    const auto input = noise (3000, 0.5f, 4);
    auto l = input, r = input;
    h.run (l, r);
    // The reverb's shortest line answers only after about 3560 samples: until then only the dry part sounds.
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_NEAR (l[i], 0.12f * input[i], 1e-5f) << i;

    std::vector<float> tl (4096, 0.0f), tr (4096, 0.0f);
    h.run (tl, tr);
    EXPECT_GT (peakAbs (tl), 1e-3); // the reverb answers
}

TEST (ModularFXRack, BlossomAtTheThresholdSendsOnlyWetSignalsToTheReverb)
{
    struct Case { const char* name; std::initializer_list<FxSlotParam> slots; bool reverbHearsSomething; };
    const Case cases[] = {
        { "Blossom 0.0008 alone", { slot (EffectType::Blossom, 0.0008f) }, false },
        { "Halo Shimmer sends", { slot (EffectType::Blossom, 0.0008f), slot (EffectType::HaloShimmer, 0.5f) }, true },
        { "Nebula Cloud sends", { slot (EffectType::NebulaCloud, 0.5f) }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RackHarness h (c.slots);
        h.runSilence (20480);
        auto l = noise (8192, 0.5f, 5), r = noise (8192, 0.5f, 6);
        float written = 0.0f;
        for (size_t start = 0; start < l.size(); start += 512)
        {
            h.rack.processStereo (l.data() + start, r.data() + start, rackBlock (512),
                                  { true, h.slots.data(), h.count, 9, false });
            for (float v : h.rack.reverb.written)
                written = std::max (written, std::abs (v));
        }
        if (c.reverbHearsSomething)
            EXPECT_GT (written, 1e-3f);
        else
            EXPECT_EQ (written, 0.0f);
    }
}

TEST (ModularFXRack, EveryEffectRunsInTheFrame)
{
    for (int e = 0; e < numEffectTypes; ++e)
    {
        SCOPED_TRACE (getAllEffectsMetadata()[(size_t) e].name);
        RackHarness h ({ slotOfType (e, 0.8f) });
        const auto inL = noise (48000, 0.4f, 21), inR = noise (48000, 0.4f, 22);
        auto l = inL, r = inR;
        h.run (l, r);
        double diff = 0.0;
        for (size_t i = 24000; i < l.size(); ++i)
            diff = std::max (diff, (double) std::abs (l[i] - inL[i]) + std::abs (r[i] - inR[i]));
        EXPECT_GT (diff, 1e-3);
    }
}

TEST (ModularFXRack, AllEffectsAtOnceStayFiniteUnderHostileInput)
{
    struct Case { float bpm; double ppq; float tuning; int key; };
    for (const auto& c : { Case { 120.0f, 0.0, 440.0f, 9 }, Case { 0.0f, -1.0, 432.0f, -4 },
                           Case { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<float>::quiet_NaN(), 40 },
                           Case { 5000.0f, -1e9, -1.0f, 11 } })
    {
        SCOPED_TRACE (c.bpm);
        ModularFXRack rack;
        rack.prepare (48000.0, 512);
        std::array<FxSlotParam, 8> slots {};
        juce::ScopedNoDenormals noDenormals;
        auto l = noise (96000, 4.0f, 31), r = noise (96000, 4.0f, 32);
        for (int start = 0; start < 96000; start += 512)
        {
            // Cycle every effect through the eight slots so all 22 run together at times.
            for (int s = 0; s < 8; ++s)
                slots[(size_t) s] = slotOfType ((start / 512 + s * 3) % numEffectTypes, 1.0f);
            rack.processStereo (l.data() + start, r.data() + start,
                                rackBlock (std::min (512, 96000 - start), c.bpm, c.ppq, true, c.tuning),
                                { true, slots.data(), 8, c.key, false });
        }
        for (size_t i = 0; i < l.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (l[i]) && std::isfinite (r[i])) << i;
            ASSERT_LT (std::abs (l[i]), 40.0f) << i;
        }
        EXPECT_TRUE (std::isfinite (rack.tailEnergy));
    }
}
// The wet sum and the reverb's input take four samples at a time where they can and the rest one
// by one; block sizes that leave 1..3 samples over must give the same bits as whole stretches,
// while the amounts move and some wet effects fade out.
TEST (ModularFXRack, OddBlockSizesSumTheWetSignalsBitForBitLikeWholeStretches)
{
    const std::initializer_list<FxSlotParam> first {
        slot (EffectType::Blossom, 0.7f), slot (EffectType::Drift, 0.6f), slot (EffectType::FreezePad, 0.5f),
        slot (EffectType::BouncingBall, 0.8f), slot (EffectType::Crystals, 0.4f), slot (EffectType::NebulaCloud, 0.55f),
        slot (EffectType::HarmonicBloom, 0.45f), slot (EffectType::HaloShimmer, 0.35f)
    };
    const std::initializer_list<FxSlotParam> second {
        slot (EffectType::Blossom, 0.2f), slot (EffectType::Drift, 0.0f), slot (EffectType::FreezePad, 0.9f),
        slot (EffectType::BouncingBall, 0.3f), slot (EffectType::Crystals, 0.0f), slot (EffectType::NebulaCloud, 0.8f),
        slot (EffectType::HarmonicBloom, 0.7f), slot (EffectType::HaloShimmer, 0.0f)
    };
    const int total = 11264, changeAt = 8192; // before any per-block timing of an effect tells block sizes apart
    const auto render = [&] (const std::vector<int>& blockSizes)
    {
        RackHarness h (first);
        auto l = noise (total, 0.4f, 21), r = noise (total, 0.4f, 22);
        fxtest::forEachStretch (total, blockSizes, changeAt, [&] (size_t, int start, int n, bool startsAtChange)
        {
            if (startsAtChange)
                h.setSlots (second);
            h.rack.processStereo (l.data() + start, r.data() + start, rackBlock (n, h.bpm),
                                  { true, h.slots.data(), h.count, h.key, false });
        });
        return std::make_pair (l, r);
    };
    const auto whole = render ({ 64 });
    const auto odd = render ({ 1, 3, 7, 61, 2, 130, 5 });
    for (int i = 0; i < total; ++i)
    {
        // Bit patterns, so that a zero's sign counts too.
        ASSERT_EQ (std::memcmp (&whole.first[(size_t) i], &odd.first[(size_t) i], sizeof (float)), 0) << "sample " << i;
        ASSERT_EQ (std::memcmp (&whole.second[(size_t) i], &odd.second[(size_t) i], sizeof (float)), 0) << "sample " << i;
    }
}
} // namespace
} // namespace velun
