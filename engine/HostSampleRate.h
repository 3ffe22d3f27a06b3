#pragma once
// The one rule for the sample rate a host hands over, shared by the processor and every stage
// that is prepared with it.

#include <cmath>

namespace velun
{

/** The rate to render at for the one a host gives: any positive, finite rate as it is (8000 Hz as
    well); 0, a negative rate or NaN say nothing usable, and 48000 Hz stands in. */
inline double usableSampleRate (double hostRate) noexcept
{
    return std::isfinite (hostRate) && hostRate > 0.0 ? hostRate : 48000.0;
}

} // namespace velun
