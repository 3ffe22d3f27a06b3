#pragma once
// Every processor starts its update service, whose start-up check asks the maker's server while
// automatic checking is on. Programs that build processors in a throw-away HOME (tests, benches,
// fuzzers) store the switch as off first, the way a user would, so nothing leaves the machine.

#include <juce_core/juce_core.h>

namespace testsupport
{
/** Writes an update state file with automatic checking off into the current HOME. */
inline void switchOffAutomaticUpdateChecks()
{
    auto dir = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                   .getChildFile ("Application Support").getChildFile ("Velun").getChildFile ("Sorvane");
    dir.createDirectory();
    dir.getChildFile ("update_state_v1.json").replaceWithText ("{\"auto_check_updates\": false}");
}
} // namespace testsupport
