#pragma once
// The value texts the rack's controls and collapsed cards share: a rate that turns into a period
// below 1 Hz, a duration in ms or s, and a frequency in Hz or kHz. The unit follows the number
// with no space ("4.2Hz", "184ms", "12.6kHz"); integers round halves away from zero.

#include <juce_core/juce_core.h>

namespace velun
{

/** Below 1 Hz the period 1 / max(hz, 0.01) with one decimal and "s" ("2.5s"); below 10 Hz one
    decimal and "Hz" ("4.2Hz"); from 10 Hz the rounded rate and "Hz" ("38Hz"). */
juce::String formatRateOrPeriod (float hz);

/** Below 1 s whole milliseconds, never less than 1 ("1ms", "184ms"); from 1 s two decimals
    below 3 s, else one ("1.25s", "3.5s"). */
juce::String formatDurationSec (float seconds);

/** From 1000 Hz kHz with one decimal ("12.6kHz"); below, the rounded number of Hz ("440Hz"). */
juce::String formatHz (float hz);

/** round(x) with halves away from zero, as text; a value that is not a number shows 0. */
juce::String formatRounded (double x);

} // namespace velun
