/*
 * Carries a track's card layout to and from a ValueTree. Writing copies the entries in the order
 * given; reading repairs as it goes, so gaps, duplicates and foreign children still yield a usable
 * rack.
 */
#include "engine/RackLayoutTree.h"

#include "engine/TreeProperty.h"

namespace velun
{

namespace
{
const juce::Identifier rackLayoutType ("RackLayout"), mod ("Mod"), type ("type"), collapsed ("collapsed"),
    orderVer ("orderVer");
constexpr int currentOrderVersion = 2;
} // namespace

juce::ValueTree makeRackLayoutTree (const std::vector<RackModuleEntry>& layout)
{
    juce::ValueTree tree (rackLayoutType);
    tree.setProperty (orderVer, currentOrderVersion, nullptr);
    for (const auto& entry : layout)
    {
        juce::ValueTree m (mod);
        m.setProperty (type, static_cast<int> (entry.type), nullptr);
        m.setProperty (collapsed, entry.collapsed, nullptr);
        tree.appendChild (m, nullptr);
    }
    return tree;
}

std::vector<RackModuleEntry> readCompleteRackLayout (const juce::ValueTree& layout)
{
    std::vector<RackModuleEntry> entries;
    bool seen[numRackModuleTypes] = {};

    for (const auto& child : layout)
    {
        if (! child.hasType (mod))
            continue;

        const int t = treeProperty::readInt (child, type, -1);
        // The range test must come first because t indexes `seen`; the fallback -1 fails it. The
        // first of two equal types wins: types 3, 3, 1 become 3, 1, and the loop below appends 0,
        // 2, 4, 5, 6.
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
