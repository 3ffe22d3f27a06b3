/*
 * Turns rates, durations and frequencies into short texts, picking the unit from the raw value
 * before rounding, so 999.6 Hz reads "1000Hz" and not kHz.
 */
#include "ui/rack/RackValueText.h"

#include "engine/DspHelpers.h"

#include <algorithm>
#include <cmath>

namespace velun
{

juce::String formatRounded (double x)
{
    // Stored fields are kept as read, and rounding NaN or a huge value to int is undefined.
    if (std::isnan (x))
        return "0";
    // The bound fits in an int, so infinities end at plus or minus 1000000000.
    return juce::String (roundHalfAway (std::clamp (x, -1.0e9, 1.0e9)));
}

juce::String formatRateOrPeriod (float hz)
{
    // The 0.01 floor avoids dividing by zero: a rate of 0 or below reads "100.0s".
    if (hz < 1.0f)
        return juce::String (1.0f / std::max (hz, 0.01f), 1) + "s";
    if (hz < 10.0f)
        return juce::String (hz, 1) + "Hz";
    return formatRounded (hz) + "Hz";
}

juce::String formatDurationSec (float seconds)
{
    if (seconds < 1.0f)
    {
        const double ms = 1000.0 * (double) seconds;
        // Only minus infinity can be non-finite here, since NaN fails the comparison above.
        const int n = std::isfinite (ms) ? roundHalfAway (ms) : 1;
        return juce::String (n >= 2 ? n : 1) + "ms";
    }
    return juce::String (seconds, seconds < 3.0f ? 2 : 1) + "s";
}

juce::String formatHz (float hz)
{
    if (hz >= 1000.0f)
        return juce::String (hz / 1000.0f, 1) + "kHz";
    return formatRounded (hz) + "Hz";
}

} // namespace velun
