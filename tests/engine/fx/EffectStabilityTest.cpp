/*
 * Drives the listed effects with harsh input through one common block and run interface, and
 * checks that the serial signal and the wet pair stay finite and bounded. DrivenEffect hides the
 * concrete type behind two functions, and the table at the end pairs each maker with its effect
 * type and wet limit. In a pass, beginBlock comes first for a block, followed by processRun on its
 * consecutive stretches, which share one set of amount rows. A separate test renders three effects
 * in series twice, with a reset in between, and expects identical samples.
 */
#include <gtest/gtest.h>

#include "engine/fx/BouncingBall.h"
#include "engine/fx/CinemaReel.h"
#include "engine/fx/Crystals.h"
#include "engine/fx/Drift.h"
#include "engine/fx/DuskSwell.h"
#include "engine/fx/Ensemble.h"
#include "engine/fx/FreezePad.h"
#include "engine/fx/FxRun.h"
#include "engine/fx/HaloSubStage.h"
#include "engine/fx/HarmonicBloom.h"
#include "engine/fx/LeslieOrbit.h"
#include "engine/fx/MicroStutter.h"
#include "engine/fx/Mist.h"
#include "engine/fx/NebulaCloud.h"
#include "engine/fx/Noir.h"
#include "engine/fx/Polyrhythm.h"
#include "engine/fx/PrismPhaser.h"
#include "engine/fx/PulseGate.h"
#include "engine/fx/SidechainPump.h"
#include "engine/fx/TranceStepper.h"
#include "engine/fx/WornTape.h"
#include "tests/engine/fx/EffectTestRig.h"

#include <functional>
#include <memory>
#include <vector>

namespace
{
using namespace velun;
using namespace velun::fxtest;

/** The shared pair the rack writes for Halo Shimmer and Sub Abyss, run the way the rack runs it. */
struct HaloSubPair
{
    StereoDelayPair lines;
    HaloShimmer halo;
    SubAbyss sub;

    void prepare (double rate)
    {
        // The delay time is 0.18 s, which is 8640 samples at 48 kHz. The lines belong to the pair
        // and not to either effect, so they must be allocated here before the first run.
        lines.allocate (fxdelay::lengthFor (0.18 * rate, 1024));
        sub.prepare (rate);
        halo.reset();
    }
    // Only halo has a per-block step here; sub gets its amounts through the run alone.
    void beginBlock (const FxBlockContext& ctx, float target, float smoothed) noexcept { halo.beginBlock (ctx, target, smoothed); }
    bool processRun (const FxRun& run) noexcept { return HaloSubStage { lines, halo, sub }.processRun (run); }
};

/** Any effect (or the Halo Shimmer / Sub Abyss pair) held for a parameterised test. */
struct DrivenEffect
{
    std::function<void (const FxBlockContext&, float amount)> beginBlock;
    // Returns what the effect's own processRun returns. The test does not look at it and judges by
    // the samples the run points to.
    std::function<bool (const FxRun&)> processRun;
};

template <typename Effect>
std::shared_ptr<Effect> prepared()
{
    auto effect = std::make_shared<Effect>();
    effect->prepare (sampleRate);
    return effect;
}

template <typename Effect>
DrivenEffect driven()
{
    auto e = prepared<Effect>();
    // Both lambdas hold the same shared_ptr, so they act on one effect, which lives as long as the
    // last copy of either function. Shared ownership is needed because std::function takes only
    // copyable callables. The amount is passed as both target and smoothed value, so a jump
    // between blocks reaches the effect at full size.
    return { [e] (const FxBlockContext& ctx, float a) { e->beginBlock (ctx, a, a); },
             [e] (const FxRun& run) { return e->processRun (run); } };
}

struct StabilityCase
{
    const char* name;
    // Selects the amount row that the test fills, so it must name the effect that make builds. For
    // the two HaloSubPair cases it is the only thing that decides whose row is filled; the
    // partner's row stays at zero.
    EffectType type;
    // A maker and not a finished effect: the test calls it once per pass, so the second pass
    // starts without echoes or phases left by the first.
    DrivenEffect (*make)();
    float wetBound; // above: the wet pair handed to the sum ran away
};

// Lines that feed back store softClip'd values (|v| <= 1) and are read out through low-passes:
// their echoes stay near 1 whatever comes in.
constexpr float clippedLoop = 2.0f;
// Serial results and unclipped wet signals: delays replay the spikes, gains reach 1.25 at most.
constexpr float spikeBound = 1.3f * 40.0f;

class EffectStabilityTest : public ::testing::TestWithParam<StabilityCase> {};

TEST_P (EffectStabilityTest, LoudNoiseAndChangingAmountsStayFiniteAndBounded)
{
    // Noise at four times full scale with spikes, amounts jumping per block (including the 0.0005
    // and 0.001 thresholds), blocks with and without a ringing rack, with and without a host
    // position; each block in stretches of at most FxRun::maxLength as the rack hands them out.
    // Both what stays on the serial path and the wet pair handed to the sum must stay sane.
    for (double ppq : { 0.0, -1.0 })
    {
        auto effect = GetParam().make();
        const int numSamples = 3 * 48000;
        auto in = noise (numSamples, 4.0f, 777u);
        // Spikes alternate in sign: +40 at sample 0, -40 at 4801, +40 at 9602 and so on, 30 of
        // them in the 144000 samples.
        for (int n = 0; n < numSamples; n += 4801)
            in[(size_t) n] = (n / 4801) % 2 == 0 ? 40.0f : -40.0f;
        const auto amounts = noise (numSamples / blockSize + 1, 0.5f, 99u);
        const float fixedAmounts[] { 1.0f, 0.0006f, 0.001f, 0.35f, 0.72f, 0.0f };

        // Starts with zeros in every row, and only the row of the tested type is filled later.
        FxRun::AmountRuns amountRuns {};
        // The effects work in place on left and right, so these buffers hold the input before a
        // run and the serial result after it. The wet buffer is reused from run to run and holds
        // left and right interleaved.
        std::vector<float> left (in), right ((size_t) numSamples), wet (2 * FxRun::maxLength);
        for (int n = 0; n < numSamples; ++n)
            right[(size_t) n] = -0.5f * in[(size_t) n];

        int block = 0;
        float loudest = 0.0f, loudestWet = 0.0f;
        bool allFinite = true;
        juce::ScopedNoDenormals noDenormals;
        auto ctx = makeContext (137.0, ppq);
        for (int blockStart = 0; blockStart < numSamples; blockStart += blockSize)
        {
            ++block;
            // Every third block takes a fixed amount: block 3 gets 0.0006, block 6 gets 0.001,
            // block 15 gets 0 and block 18 wraps round to 1. The others take noise shifted up by
            // 0.5. As block counts from 1, the last one can equal the size of amounts, and the
            // modulo then takes it back to index 0.
            const float amount = block % 3 == 0 ? fixedAmounts[(block / 3) % 6]
                                                : 0.5f + amounts[(size_t) (block % (int) amounts.size())];
            const int blockLength = std::min (blockSize, numSamples - blockStart);
            ctx.numSamples = blockLength;
            // Worked out from the block start and not added up block by block, so rounding errors
            // do not pile up. In the pass with -1 the position stays negative throughout, which
            // stands for a host without one.
            if (ppq >= 0.0)
                ctx.ppqPosition = ppq + (double) blockStart * ctx.beatsPerSample;
            effect.beginBlock (ctx, amount);
            amountRuns[(size_t) GetParam().type].fill (amount);

            for (int start = 0; start < blockLength; start += FxRun::maxLength)
            {
                FxRun run;
                run.left = left.data() + blockStart + start;
                run.right = right.data() + blockStart + start;
                // The offset within the block, whereas the left and right pointers above are
                // offset from the start of the whole render.
                run.start = start;
                run.n = std::min (FxRun::maxLength, blockLength - start);
                run.amounts = &amountRuns;
                run.wet = wet.data();
                // True for blocks 1, 5, 9 and so on, so the effect is switched between the two
                // states while its lines still hold sound.
                run.tail = block % 4 == 1;
                run.context = &ctx;
                effect.processRun (run);
                for (int k = 0; k < run.n; ++k)
                {
                    const float values[] { run.left[k], run.right[k] };
                    for (float v : values)
                        allFinite = allFinite && std::isfinite (v);
                    allFinite = allFinite && std::isfinite (wet[(size_t) (2 * k)]) && std::isfinite (wet[(size_t) (2 * k + 1)]);
                    // std::max passes over a NaN because comparing with it is false, so the
                    // loudest values alone would miss one. That is why allFinite is tracked
                    // separately.
                    loudest = std::max ({ loudest, std::abs (run.left[k]), std::abs (run.right[k]) });
                    loudestWet = std::max ({ loudestWet, std::abs (wet[(size_t) (2 * k)]), std::abs (wet[(size_t) (2 * k + 1)]) });
                }
            }
        }
        EXPECT_TRUE (allFinite) << "ppq " << ppq;
        // The serial limit is 52 for all cases, even those with a wet limit of 2, because the
        // serial path can carry the input spikes of 40 themselves.
        EXPECT_LT (loudest, spikeBound) << "ppq " << ppq;
        EXPECT_LT (loudestWet, GetParam().wetBound) << "ppq " << ppq;
    }
}

using E = EffectType;
// The name function turns the first field into the test name, so it must be unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P (AllEffects, EffectStabilityTest,
    ::testing::Values (StabilityCase { "DuskSwell", E::DuskSwell, driven<DuskSwell>, spikeBound },
                       StabilityCase { "WornTape", E::WornTape, driven<WornTape>, spikeBound },
                       StabilityCase { "Noir", E::Noir, driven<Noir>, spikeBound },
                       StabilityCase { "CinemaReel", E::CinemaReel, driven<CinemaReel>, spikeBound },
                       StabilityCase { "Ensemble", E::Ensemble, driven<Ensemble>, spikeBound },
                       StabilityCase { "PrismPhaser", E::PrismPhaser, driven<PrismPhaser>, spikeBound },
                       StabilityCase { "LeslieOrbit", E::LeslieOrbit, driven<LeslieOrbit>, spikeBound },
                       StabilityCase { "TranceStepper", E::TranceStepper, driven<TranceStepper>, spikeBound },
                       StabilityCase { "Polyrhythm", E::Polyrhythm, driven<Polyrhythm>, spikeBound },
                       StabilityCase { "MicroStutter", E::MicroStutter, driven<MicroStutter>, spikeBound },
                       StabilityCase { "HaloShimmer", E::HaloShimmer, driven<HaloSubPair>, spikeBound },
                       StabilityCase { "SubAbyss", E::SubAbyss, driven<HaloSubPair>, spikeBound },
                       StabilityCase { "Mist", E::Mist, driven<Mist>, clippedLoop },
                       StabilityCase { "Crystals", E::Crystals, driven<Crystals>, clippedLoop },
                       StabilityCase { "FreezePad", E::FreezePad, driven<FreezePad>, clippedLoop },
                       StabilityCase { "Drift", E::Drift, driven<Drift>, clippedLoop },
                       StabilityCase { "NebulaCloud", E::NebulaCloud, driven<NebulaCloud>, spikeBound },
                       StabilityCase { "HarmonicBloom", E::HarmonicBloom, driven<HarmonicBloom>, clippedLoop },
                       StabilityCase { "BouncingBall", E::BouncingBall, driven<BouncingBall>, clippedLoop },
                       StabilityCase { "PulseGate", E::PulseGate, driven<PulseGate>, spikeBound },
                       StabilityCase { "SidechainPump", E::SidechainPump, driven<SidechainPump>, spikeBound }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (EffectResetTest, ResetRestoresTheFirstRender)
{
    // Render, reset, render again: a reset effect must sound exactly as a fresh
    // one (phases back to their start values, lines and states cleared).
    auto tape = prepared<WornTape>();
    auto stepper = prepared<TranceStepper>();
    auto crystals = prepared<Crystals>();
    const auto in = noise (20000, 0.8f, 5u);
    // Captures by reference, so both calls run the same three objects and the second one starts
    // from whatever state reset leaves.
    auto render = [&]
    {
        std::vector<float> out;
        renderBlocks ((int) in.size(), makeContext (120.0, -1.0),
                      [&] (const FxBlockContext& ctx)
                      {
                          tape->beginBlock (ctx, 0.8f, 0.8f);
                          stepper->beginBlock (ctx);
                          crystals->beginBlock (ctx);
                      },
                      [&] (int n, int i, double pos, const FxBlockContext& ctx)
                      {
                          float l = in[(size_t) n], r = l;
                          // The effects run in series on the same pair, so state left over in the
                          // tape would also change what the stepper and crystals receive.
                          tape->processSample (l, r, 0.8f);
                          stepper->processSample (l, r, 0.8f, i, pos, ctx);
                          crystals->processSample (l, r, 0.8f);
                          out.push_back (l);
                          out.push_back (r);
                      });
        return out;
    };
    const auto first = render();
    tape->reset();
    stepper->reset();
    crystals->reset();
    // Compared sample by sample without tolerance. prepare is not called again, so reset alone has
    // to bring back the starting state.
    EXPECT_EQ (render(), first);
}
} // namespace
