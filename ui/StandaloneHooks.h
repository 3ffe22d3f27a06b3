#pragma once
// What a standalone host lends the window: its audio settings and its MIDI inputs. The plug-in
// leaves every hook empty, and the window then offers none of these items.

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace velun
{
/** One MIDI input of the standalone host. */
struct StandaloneMidiDeviceEntry
{
    juce::String name;
    juce::String identifier;
    bool enabled = false;
};

extern std::function<void()> gOpenStandaloneAudioSettings;
extern std::function<std::vector<StandaloneMidiDeviceEntry>()> gGetStandaloneMidiInputs;
extern std::function<void (const juce::String& identifier, bool enabled)> gSetStandaloneMidiInputEnabled;
} // namespace velun
