// While the rack rings, effects that are off still run, and an off effect that never took
// anything in skips whole stretches: only its phases and line positions move on. When it is
// switched on again it must sound exactly as if it had run sample by sample all along, so that
// its taps and crossfades stand where they would have stood.
#include "engine/fx/Crystals.h"
#include "engine/fx/FreezePad.h"
#include "engine/fx/HarmonicBloom.h"
#include "FxTestSignals.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velun
{
namespace
{
constexpr double rate = 48000.0;
constexpr int stretch = FxRun::maxLength;

using SamplePath = std::function<void (float& l, float& r, float amount, float& wetL, float& wetR)>;
using StretchPath = std::function<bool (const FxRun&)>;

struct RingingCase
{
    const char* name;
    EffectType type;
    std::function<SamplePath (const FxBlockContext&)> makeSamplePath;   // a fresh effect, one sample at a time
    std::function<StretchPath (const FxBlockContext&)> makeStretchPath; // a fresh effect, as the rack drives it
};

std::ostream& operator<< (std::ostream& os, const RingingCase& c) { return os << c.name; }

template <typename Effect>
std::shared_ptr<Effect> prepared (const FxBlockContext& ctx)
{
    auto effect = std::make_shared<Effect>();
    effect->prepare (rate);
    effect->beginBlock (ctx, 0.0f, 0.0f);
    return effect;
}

template <typename Effect>
StretchPath stretchPathOf (const FxBlockContext& ctx)
{
    auto effect = prepared<Effect> (ctx);
    return [effect] (const FxRun& run) { return effect->processRun (run); };
}

// Crystals and Harmonic Bloom run in place and leave their wet pair in wetLeft / wetRight.
template <typename Effect>
SamplePath inPlaceSamplePathOf (const FxBlockContext& ctx)
{
    auto effect = prepared<Effect> (ctx);
    return [effect] (float& l, float& r, float amount, float& wetL, float& wetR)
    {
        effect->processSample (l, r, amount);
        wetL = effect->wetLeft;
        wetR = effect->wetRight;
    };
}

SamplePath freezeSamplePath (const FxBlockContext& ctx)
{
    auto effect = prepared<FreezePad> (ctx);
    return [effect] (float& l, float& r, float amount, float& wetL, float& wetR)
    { effect->processSample (l, r, amount, true, wetL, wetR); };
}

class RingingOffRun : public ::testing::TestWithParam<RingingCase> {};

TEST_P (RingingOffRun, SwitchedOnAfterARingingStretchSoundsAsTheSamplePathDoes)
{
    juce::ScopedNoDenormals noDenormals;
    const auto& c = GetParam();
    FxBlockContext ctx;
    ctx.setTempo (rate, 180.0);
    ctx.playing = true;
    ctx.hasTail = true;
    ctx.numSamples = stretch;

    auto samplePath = c.makeSamplePath (ctx);
    auto stretchPath = c.makeStretchPath (ctx);

    // Off (and fed a signal it must leave out) while the rack rings, then on.
    const int offSamples = 37 * stretch;
    const int total = offSamples + 400 * stretch; // past the longest delay of each at this tempo
    auto left = fxtest::noise (total, 0.5f, 5u);
    auto right = fxtest::noise (total, 0.5f, 9u);
    auto sampleLeft = left, sampleRight = right;

    FxRun::AmountRuns amounts {};
    std::vector<float> wet (2 * stretch);
    const auto differs = [] (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) != 0; };
    int mismatches = 0;
    for (int start = 0; start < total; start += stretch)
    {
        const float amount = start < offSamples ? 0.0f : 0.8f;
        amounts[(size_t) c.type].fill (amount);

        FxRun run;
        run.left = left.data() + start;
        run.right = right.data() + start;
        run.n = stretch;
        run.amounts = &amounts;
        run.wet = wet.data();
        run.wetStride = 2;
        run.tail = true;
        run.context = &ctx;
        EXPECT_TRUE (stretchPath (run));

        for (int k = 0; k < stretch; ++k)
        {
            const size_t i = (size_t) (start + k);
            float wetL = 0.0f, wetR = 0.0f;
            samplePath (sampleLeft[i], sampleRight[i], amount, wetL, wetR);
            mismatches += differs (left[i], sampleLeft[i]) || differs (right[i], sampleRight[i])
                          || differs (wet[(size_t) (2 * k)], wetL) || differs (wet[(size_t) (2 * k + 1)], wetR);
        }
    }
    EXPECT_EQ (mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P (
    Effects, RingingOffRun,
    ::testing::Values (
        RingingCase { "Crystals", EffectType::Crystals, inPlaceSamplePathOf<Crystals>, stretchPathOf<Crystals> },
        RingingCase { "HarmonicBloom", EffectType::HarmonicBloom, inPlaceSamplePathOf<HarmonicBloom>, stretchPathOf<HarmonicBloom> },
        RingingCase { "FreezePad", EffectType::FreezePad, freezeSamplePath, stretchPathOf<FreezePad> }),
    [] (const ::testing::TestParamInfo<RingingCase>& info) { return std::string (info.param.name); });
} // namespace
} // namespace velun
