#include <gtest/gtest.h>

#include "engine/fx/BouncingBall.h"
#include "engine/fx/CinemaReel.h"
#include "engine/fx/Crystals.h"
#include "engine/fx/DuskSwell.h"
#include "engine/fx/Ensemble.h"
#include "engine/fx/HarmonicBloom.h"
#include "engine/fx/LeslieOrbit.h"
#include "engine/fx/MicroStutter.h"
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

/** One effect behind a uniform face: a block setup and a per-sample step. */
struct EffectUnderTest
{
    std::function<void (const FxBlockContext&, float amount)> begin;
    std::function<void (float& l, float& r, float amount, int i, double pos, const FxBlockContext&)> step;
};

template <typename Effect>
std::shared_ptr<Effect> prepared()
{
    auto effect = std::make_shared<Effect>();
    effect->prepare (sampleRate);
    return effect;
}

template <typename Effect>
EffectUnderTest simple()
{
    auto e = prepared<Effect>();
    return { [] (const FxBlockContext&, float) {},
             [e] (float& l, float& r, float a, int, double, const FxBlockContext&) { e->processSample (l, r, a); } };
}

template <typename Effect>
EffectUnderTest withBlockSetup()
{
    auto e = prepared<Effect>();
    return { [e] (const FxBlockContext& ctx, float) { e->beginBlock (ctx); },
             [e] (float& l, float& r, float a, int, double, const FxBlockContext&) { e->processSample (l, r, a); } };
}

template <typename Effect>
EffectUnderTest withAmountSetup()
{
    auto e = prepared<Effect>();
    return { [e] (const FxBlockContext& ctx, float a) { e->beginBlock (ctx, a, a); },
             [e] (float& l, float& r, float a, int, double, const FxBlockContext&) { e->processSample (l, r, a); } };
}

template <typename Effect>
EffectUnderTest synced()
{
    auto e = prepared<Effect>();
    return { [] (const FxBlockContext&, float) {},
             [e] (float& l, float& r, float a, int, double pos, const FxBlockContext& ctx) { e->processSample (l, r, a, pos, ctx); } };
}

struct StabilityCase
{
    const char* name;
    std::function<EffectUnderTest()> make;
};

class EffectStabilityTest : public ::testing::TestWithParam<StabilityCase> {};

TEST_P (EffectStabilityTest, LoudNoiseAndChangingAmountsStayFiniteAndBounded)
{
    // Noise at four times full scale with spikes, amounts jumping per block
    // (including the 0.0005 and 0.001 thresholds), with and without a host position.
    for (double ppq : { 0.0, -1.0 })
    {
        auto effect = GetParam().make();
        const int numSamples = 3 * 48000;
        auto in = noise (numSamples, 4.0f, 777u);
        for (int n = 0; n < numSamples; n += 4801)
            in[(size_t) n] = (n / 4801) % 2 == 0 ? 40.0f : -40.0f;
        const auto amounts = noise (numSamples / blockSize + 1, 0.5f, 99u);
        const float fixedAmounts[] { 1.0f, 0.0006f, 0.001f, 0.35f, 0.72f };

        float amount = 1.0f;
        int block = 0;
        float loudest = 0.0f;
        bool allFinite = true;
        renderBlocks (numSamples, makeContext (137.0, ppq),
                      [&] (const FxBlockContext& ctx)
                      {
                          ++block;
                          amount = block % 3 == 0 ? fixedAmounts[(block / 3) % 5]
                                                  : 0.5f + amounts[(size_t) (block % (int) amounts.size())];
                          effect.begin (ctx, amount);
                      },
                      [&] (int n, int i, double pos, const FxBlockContext& ctx)
                      {
                          float l = in[(size_t) n], r = -0.5f * in[(size_t) n];
                          effect.step (l, r, amount, i, pos, ctx);
                          allFinite = allFinite && std::isfinite (l) && std::isfinite (r);
                          loudest = std::max ({ loudest, std::abs (l), std::abs (r) });
                      });
        EXPECT_TRUE (allFinite) << "ppq " << ppq;
        // Delays replay the spikes, gains reach 1.25 at most, feedback passes softClip.
        EXPECT_LT (loudest, 1.3f * 40.0f) << "ppq " << ppq;
    }
}

EffectUnderTest bouncingBall()
{
    // Parallel: the serial signal is untouched; its wet signal is what must stay bounded.
    auto e = prepared<BouncingBall>();
    return { [] (const FxBlockContext&, float) {},
             [e] (float& l, float& r, float a, int, double, const FxBlockContext&)
             {
                 e->processSample (l, r, a);
                 l = e->wetLeft;
                 r = e->wetRight;
             } };
}

template <typename Effect>
EffectUnderTest indexed()
{
    auto e = prepared<Effect>();
    return { [] (const FxBlockContext&, float) {},
             [e] (float& l, float& r, float a, int i, double, const FxBlockContext&) { e->processSample (l, r, a, i); } };
}

template <typename Effect>
EffectUnderTest indexedSynced()
{
    auto e = prepared<Effect>();
    return { [e] (const FxBlockContext& ctx, float)
             {
                 if constexpr (std::is_same_v<Effect, TranceStepper>)
                     e->beginBlock (ctx);
             },
             [e] (float& l, float& r, float a, int i, double pos, const FxBlockContext& ctx) { e->processSample (l, r, a, i, pos, ctx); } };
}

template <typename Effect>
EffectUnderTest wetAndSerial()
{
    // Crystals and Harmonic Bloom: check the serial result and the wet signal the sends use.
    auto e = prepared<Effect>();
    return { [e] (const FxBlockContext& ctx, float) { e->beginBlock (ctx); },
             [e] (float& l, float& r, float a, int, double, const FxBlockContext&)
             {
                 e->processSample (l, r, a);
                 l += e->wetLeft;
                 r += e->wetRight;
             } };
}

INSTANTIATE_TEST_SUITE_P (AllEffects, EffectStabilityTest,
    ::testing::Values (StabilityCase { "Noir", withAmountSetup<Noir> },
                       StabilityCase { "WornTape", withAmountSetup<WornTape> },
                       StabilityCase { "CinemaReel", withBlockSetup<CinemaReel> },
                       StabilityCase { "Ensemble", simple<Ensemble> },
                       StabilityCase { "PrismPhaser", indexed<PrismPhaser> },
                       StabilityCase { "LeslieOrbit", simple<LeslieOrbit> },
                       StabilityCase { "TranceStepper", indexedSynced<TranceStepper> },
                       StabilityCase { "Polyrhythm", indexedSynced<Polyrhythm> },
                       StabilityCase { "MicroStutter", synced<MicroStutter> },
                       StabilityCase { "PulseGate", synced<PulseGate> },
                       StabilityCase { "SidechainPump", synced<SidechainPump> },
                       StabilityCase { "BouncingBall", bouncingBall },
                       StabilityCase { "DuskSwell", withBlockSetup<DuskSwell> },
                       StabilityCase { "Crystals", wetAndSerial<Crystals> },
                       StabilityCase { "HarmonicBloom", wetAndSerial<HarmonicBloom> }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (EffectResetTest, ResetRestoresTheFirstRender)
{
    // Render, reset, render again: a reset effect must sound exactly as a fresh
    // one (phases back to their start values, lines and states cleared).
    auto tape = prepared<WornTape>();
    auto stepper = prepared<TranceStepper>();
    auto crystals = prepared<Crystals>();
    const auto in = noise (20000, 0.8f, 5u);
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
    EXPECT_EQ (render(), first);
}
} // namespace
