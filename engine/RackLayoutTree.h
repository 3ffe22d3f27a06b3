#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <vector>

#include "engine/RackModule.h"

namespace velun
{

/** The "RackLayout" tree of a card layout (current order version), one "Mod" per card. */
juce::ValueTree makeRackLayoutTree (const std::vector<RackModuleEntry>& layout);

/** Reads the "Mod" children of a "RackLayout" tree into a complete card layout: unknown and
    repeated module types are dropped, and the modules it lacks follow in type order, open.
    The result holds every module exactly once. */
std::vector<RackModuleEntry> readCompleteRackLayout (const juce::ValueTree& layout);

} // namespace velun
