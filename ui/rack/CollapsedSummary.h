#pragma once
// The one line a collapsed module card shows in place of its controls.

#include <cstddef>   // engine/RackModule.h uses size_t without including it

#include "engine/RackModule.h"

#include <juce_core/juce_core.h>

namespace velun
{

class StemSlot;

/** The summary of `type` on `stem` ("13 Grains  |  Scat 40%", "LP 2.0kHz", ...); percentages
    are the stem's raw fields times 100, rounded. Empty for an unknown type. Message thread
    (reads the detected key). */
juce::String getCollapsedSummary (const StemSlot& stem, RackModuleType type);

} // namespace velun
