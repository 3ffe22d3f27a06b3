// Temporary: stand-ins for the module clipboards until their real implementation lands.
// Delete this file when StemSlot::copyAllModulesState / pasteAllModulesState are defined.
#include "engine/StemSlot.h"

namespace velun
{
juce::ValueTree StemSlot::copyAllModulesState() const { return juce::ValueTree ("TrackModulesClip"); }
bool StemSlot::pasteAllModulesState (const juce::ValueTree&) { return true; }
} // namespace velun
