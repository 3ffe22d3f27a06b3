// The tail measure's stretch form must give, bit for bit, what one measure per sample gives: the
// rack's hold (when it stops ringing) hangs on these values.
#include "engine/fx/FxTailMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace velun
{
namespace
{
constexpr int numSignals = FxTailMeter::numSignals;

std::uint32_t bitsOf (float v)
{
    std::uint32_t b;
    std::memcpy (&b, &v, sizeof b);
    return b;
}

std::array<float, numSignals> weights()
{
    std::array<float, numSignals> w {};
    for (int s = 0; s < numSignals; ++s)
        w[(size_t) s] = s < 20 ? 1.0f : (s < 28 ? 0.2f : 0.0f);
    w[2] = w[3] = 0.0f;
    return w;
}

/** Samples x signals: signal s is silent (+0) outside [from[s], to[s]) and a small tone inside. */
struct SignalPlan
{
    const char* name;
    int samples;
    int activeFrom, activeTo;   // for the signals in `active`
    std::vector<int> active;
    float special = 0.0f;       // written into signal 5 at sample 0 when not 0 (a -0, a NaN)
    bool specialSet = false;
};

std::vector<float> makeSignals (const SignalPlan& plan)
{
    std::vector<float> x ((size_t) (plan.samples * numSignals), 0.0f);
    for (int s : plan.active)
        for (int k = plan.activeFrom; k < plan.activeTo && k < plan.samples; ++k)
            x[(size_t) (k * numSignals + s)] = 0.3f * (float) std::sin (0.05 * (k + 1) * (s + 1)) + 0.01f * (float) s;
    if (plan.specialSet)
        x[5] = plan.special;
    return x;
}

TEST (FxTailMeter, AStretchMeasuresBitForBitLikeOneSampleAtATime)
{
    const SignalPlan plans[] = {
        { "one sample", 1, 0, 1, { 0, 1, 2, 3, 8 } },
        { "odd stretch", 37, 0, 37, { 0, 1, 2, 3, 12, 21 } },
        { "longer than a chunk", 150, 0, 150, { 0, 3, 17, 26 } },
        { "a group wakes mid-stretch", 45, 30, 45, { 5, 9, 29 } },
        { "a group falls silent while its blockers still ring", 64, 0, 10, { 4, 6, 20, 27 } },
        { "a full stretch", 64, 0, 64, { 0, 1, 2, 3, 10, 18, 25 } },
        { "all silent", 19, 0, 0, {} },
        { "a negative zero counts as a signal", 7, 0, 0, {}, -0.0f, true },
        { "a NaN", 9, 0, 9, { 0, 1 }, std::numeric_limits<float>::quiet_NaN(), true },
    };
    const auto w = weights();
    for (const auto& plan : plans)
    {
        SCOPED_TRACE (plan.name);
        const auto x = makeSignals (plan);
        FxTailMeter single, stretch;
        single.prepare (48000.0);
        stretch.prepare (48000.0);

        // Each pass starts from whatever the one before left in the blockers; the silent middle
        // one lets them ring down on +0 inputs.
        const std::vector<float> silence (x.size(), 0.0f);
        for (int pass = 0; pass < 3; ++pass)
        {
            const std::vector<float>& in = pass == 1 ? silence : x;
            std::vector<float> levels ((size_t) plan.samples), head ((size_t) (4 * plan.samples));
            stretch.measureRun (in.data(), plan.samples, w, levels.data(), head.data());
            for (int k = 0; k < plan.samples; ++k)
            {
                const float level = single.measure (in.data() + k * numSignals, w);
                ASSERT_EQ (bitsOf (level), bitsOf (levels[(size_t) k])) << "pass " << pass << " sample " << k;
                for (int s = 0; s < 4; ++s)
                    ASSERT_EQ (bitsOf (single.blockedValue (s)), bitsOf (head[(size_t) (4 * k + s)]))
                        << "pass " << pass << " sample " << k << " signal " << s;
            }
            for (int s = 0; s < numSignals; ++s)
                ASSERT_EQ (bitsOf (single.blockedValue (s)), bitsOf (stretch.blockedValue (s))) << "signal " << s;
            EXPECT_EQ (single.isFinite(), stretch.isFinite());
        }
    }
}
} // namespace
} // namespace velun
