/*
 * Gives each host hook its one definition; all start empty, so callers test before calling.
 */
#include "ui/StandaloneHooks.h"

namespace velun
{
std::function<void()> gOpenStandaloneAudioSettings;
std::function<std::vector<StandaloneMidiDeviceEntry>()> gGetStandaloneMidiInputs;
std::function<void (const juce::String& identifier, bool enabled)> gSetStandaloneMidiInputEnabled;
} // namespace velun
