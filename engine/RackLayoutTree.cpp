#include "engine/RackLayoutTree.h"

#include "engine/TreeProperty.h"

namespace velun
{

std::vector<RackModuleEntry> readCompleteRackLayout (const juce::ValueTree& layout)
{
    static const juce::Identifier mod ("Mod"), type ("type"), collapsed ("collapsed");

    std::vector<RackModuleEntry> entries;
    bool seen[numRackModuleTypes] = {};

    for (const auto& child : layout)
    {
        if (! child.hasType (mod))
            continue;

        const int t = treeProperty::readInt (child, type, -1);
        if (t < 0 || t >= numRackModuleTypes || seen[t])
            continue;

        seen[t] = true;
        entries.push_back ({ static_cast<RackModuleType> (t), treeProperty::readBool (child, collapsed, false) });
    }

    for (int t = 0; t < numRackModuleTypes; ++t)
        if (! seen[t])
            entries.push_back ({ static_cast<RackModuleType> (t), false });

    return entries;
}

} // namespace velun
