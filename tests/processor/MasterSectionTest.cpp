/*
 * Sends single samples and whole buffers through velun::MasterSection and checks its ceiling
 * curve, its peak values and its DC blocker. processRT works in place, so the tests read the sound
 * from the buffers they passed in and the peaks from the last two arguments. Each buffer test
 * makes its own MasterSection, so no filter state carries over from one to the next.
 */
#include <gtest/gtest.h>

#include "processor/MasterSection.h"

#include <cmath>
#include <vector>

namespace
{
struct CeilingCase { float in; float expected; };

class SoftCeilingTest : public ::testing::TestWithParam<CeilingCase> {};

TEST_P (SoftCeilingTest, MapsSamplesOntoTheCurve)
{
    const auto c = GetParam();
    // The negated input must give the negated output, so the curve treats both halves of the wave
    // alike. 0.75 still comes back unchanged, while 1.5 and 40 both end at 0.98.
    EXPECT_NEAR (velun::MasterSection::softCeiling (c.in), c.expected, 1.0e-4f);
    EXPECT_NEAR (velun::MasterSection::softCeiling (-c.in), -c.expected, 1.0e-4f);
}

INSTANTIATE_TEST_SUITE_P (MasterSection, SoftCeilingTest,
                          ::testing::Values (CeilingCase { 0.0f, 0.0f },
                                             CeilingCase { 0.5f, 0.5f },
                                             CeilingCase { 0.75f, 0.75f },
                                             CeilingCase { 1.0f, 0.9372f },
                                             CeilingCase { 1.5f, 0.98f },
                                             CeilingCase { 40.0f, 0.98f }));

TEST (MasterSection, NeverExceedsTheCeiling)
{
    velun::MasterSection master (1.2f);
    std::vector<float> left (4096), right (4096), post (4096, 0.0f);
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = (i % 2 == 0 ? 1.0f : -1.0f) * (float) i;
        right[i] = -left[i];
    }
    float pl = 0, pr = 0;
    master.processRT (left.data(), right.data(), post.data(), post.data(), 4096, 1.2f, pl, pr);
    for (size_t i = 0; i < left.size(); ++i)
    {
        ASSERT_LE (std::abs (left[i]), 0.98f);
        ASSERT_LE (std::abs (right[i]), 0.98f);
    }
    EXPECT_LE (pl, 0.98f);
    // The lower bound keeps a silent output from passing, since zeros would satisfy every limit
    // above.
    EXPECT_GT (pl, 0.9f);
}
} // namespace

namespace
{
// A DC step through the blocker: the first sample passes, then each one is 0.998 of the last
// (y = x - x_prev + 0.998 y_prev). The gain starts on its target, so nothing else moves.
TEST (MasterSection, DcBlockerLetsAStepDecayByItsPole)
{
    constexpr int n = 5000;
    velun::MasterSection master (1.0f);
    std::vector<float> left (n, 0.5f), right (n, -0.3f), post (n, 0.0f);
    float pl = 0, pr = 0;
    master.processRT (left.data(), right.data(), post.data(), post.data(), n, 1.0f, pl, pr);

    for (int i : { 0, 1, 10, 100, 1000, 4999 })
    {
        const double pole = std::pow (0.998, i);
        // The tolerance is 0.1 percent of the expected value plus a floor of 1e-7. At sample 4999
        // the left value is only about 2.25e-5, so there the floor is the larger part.
        EXPECT_NEAR (left[(size_t) i], 0.5 * pole, 1.0e-3 * 0.5 * pole + 1.0e-7) << "sample " << i;
        EXPECT_NEAR (right[(size_t) i], -0.3 * pole, 1.0e-3 * 0.3 * pole + 1.0e-7) << "sample " << i;
    }
    // The peak is a magnitude: the right channel starts at -0.3 and reports 0.3.
    EXPECT_FLOAT_EQ (pl, 0.5f);
    EXPECT_FLOAT_EQ (pr, 0.3f);
}
} // namespace
