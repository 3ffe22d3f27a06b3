#include "engine/fx/FxFastTrig.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velun
{
namespace
{
TEST (FxFastTrig, MatchesLibmWellBelowFloatResolution)
{
    double worst = 0.0;
    for (double p = -3.0; p <= 3.0; p += 0.000731)
    {
        worst = std::max (worst, std::abs (sin2Pi (p) - std::sin (6.283185307179586476925 * p)));
        worst = std::max (worst, std::abs (cos2Pi (p) - std::cos (6.283185307179586476925 * p)));
    }
    EXPECT_LT (worst, 1e-10);
    EXPECT_EQ (sin2Pi (0.0), 0.0);
    EXPECT_NEAR (sin2Pi (0.25), 1.0, 1e-11);
    EXPECT_NEAR (cos2Pi (0.5), -1.0, 1e-11);
    EXPECT_NEAR (sin2Pi (1e6 + 0.25), 1.0, 1e-9);
}
} // namespace
} // namespace velun
