// The three value formatters the rack's controls and collapsed cards share.
#include "ui/rack/RackValueText.h"

#include <gtest/gtest.h>

namespace
{
struct FormatCase
{
    float input;
    const char* expected;
};

void expectAll (juce::String (*format) (float), std::initializer_list<FormatCase> cases)
{
    for (const auto& c : cases)
        EXPECT_EQ (format (c.input), juce::String (c.expected)) << "input " << c.input;
}
} // namespace

TEST (RackValueText, RateOrPeriodShowsSecondsBelowOneHertz)
{
    expectAll (velun::formatRateOrPeriod, {
        { 0.4f, "2.5s" },
        { 0.005f, "100.0s" },    // the period of 0.01 Hz at most
        { 0.0f, "100.0s" },
        { 1.0f, "1.0Hz" },
        { 4.2f, "4.2Hz" },
        { 9.96f, "10.0Hz" },
        { 10.0f, "10Hz" },
        { 10.5f, "11Hz" },       // halves away from zero
        { 38.4f, "38Hz" },
    });
}

TEST (RackValueText, DurationShowsWholeMillisecondsBelowOneSecond)
{
    expectAll (velun::formatDurationSec, {
        { 0.0f, "1ms" },         // never below 1
        { 0.0012f, "1ms" },
        { 0.0026f, "3ms" },
        { 0.184f, "184ms" },
        { 1.0f, "1.00s" },
        { 1.25f, "1.25s" },
        { 2.994f, "2.99s" },
        { 3.0f, "3.0s" },
        { 3.5f, "3.5s" },
    });
}

TEST (RackValueText, HertzTurnsIntoKilohertzFromOneThousand)
{
    expectAll (velun::formatHz, {
        { 2.5f, "3Hz" },         // halves away from zero
        { 440.0f, "440Hz" },
        { 999.4f, "999Hz" },
        { 1000.0f, "1.0kHz" },
        { 12600.0f, "12.6kHz" },
        { 20000.0f, "20.0kHz" },
    });
}
