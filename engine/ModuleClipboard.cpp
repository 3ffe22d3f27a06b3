// Copy and paste of one rack module, or of a track's whole rack, as in-memory trees.
//
// A "ModuleClip" carries one module's parameters, its enable flag and the LFOs of its
// parameters; a "TrackModulesClip" carries the loop mode, all seven module clips and the
// card layout. The trees never reach a file, so they have no version property. Property
// names and reader defaults match the "Stem" tree.

#include "engine/StemSlot.h"
#include "engine/TrackParameterTable.h"
#include "engine/RackLayoutTree.h"
#include "engine/TreeProperty.h"

#include <algorithm>
#include <cmath>

namespace velun
{
namespace
{
namespace ids
{
    const juce::Identifier moduleClip ("ModuleClip"), trackModulesClip ("TrackModulesClip"), modLfos ("ModLFOs"),
        slot ("Slot"), rackLayout ("RackLayout"), mod ("Mod");

    const juce::Identifier modType ("modType"), enabled ("enabled"), numFxSlots ("numFxSlots"), type ("type"),
        amount ("amount"), loopMode ("loopMode"), orderVer ("orderVer"), collapsed ("collapsed"), id ("id");
} // namespace ids

/** The parameter rows of each module, in clip order. Creative FX has none: its slots are children. */
const std::vector<const TrackParameter*>& getModuleKeys (RackModuleType type)
{
    static const auto keys = []
    {
        std::array<std::vector<const TrackParameter*>, numRackModuleTypes> byModule;
        for (const auto& row : trackParameters)
            if (row.module >= 0 && row.clipOrder >= 0)
                byModule[(size_t) row.module].push_back (&row);

        for (auto& list : byModule)
            std::sort (list.begin(), list.end(), [] (auto* a, auto* b) { return a->clipOrder < b->clipOrder; });
        return byModule;
    }();

    static const std::vector<const TrackParameter*> none;
    const int t = static_cast<int> (type);
    return (t >= 0 && t < numRackModuleTypes) ? keys[(size_t) t] : none;
}

/** A clip's value with the "Stem" tree's defaults and float rules; ints are stored as read. */
void readKey (const juce::ValueTree& clip, StemSlot& stem, const TrackParameter& key)
{
    using namespace treeProperty;
    const juce::Identifier id (key.attribute);

    if (key.floatField != nullptr)
    {
        (stem.*key.floatField).store (limitReadValue (key, readFloat (clip, id, key.defaultValue)));
    }
    else if (key.intField != nullptr)
    {
        (stem.*key.intField).store (readInt (clip, id, (int) key.defaultValue));
    }
    else
    {
        (stem.*key.boolField).store (readBool (clip, id, key.defaultValue != 0.0f));
    }
}
} // namespace

//==============================================================================
juce::ValueTree StemSlot::copyModuleState (RackModuleType type) const
{
    juce::ValueTree clip (ids::moduleClip);
    clip.setProperty (ids::modType, static_cast<int> (type), nullptr);
    clip.setProperty (ids::enabled, isModuleEnabled (type), nullptr);

    for (const auto& key : getModuleKeys (type))
        writeTrackParameter (clip, *this, *key);

    if (type == RackModuleType::CreativeFx)
    {
        const int count = std::clamp (numFxSlots.load(), 1, numFxSlotsMax);
        clip.setProperty (ids::numFxSlots, count, nullptr);

        for (int i = 0; i < count; ++i)
        {
            juce::ValueTree s (ids::slot);
            s.setProperty (ids::type, fxSlotTypes[(size_t) i].load(), nullptr);
            s.setProperty (ids::amount, (double) fxSlotAmounts[(size_t) i].load(), nullptr);
            clip.appendChild (s, nullptr);
        }
    }

    // Every LFO of the module travels, default or not, so a paste reproduces the source exactly.
    juce::ValueTree modLfos (ids::modLfos);
    for (const int modId : getModIdsForModule (type))
        modLfos.appendChild (lfos[modId].toValueTree (juce::String (modId)), nullptr);
    clip.appendChild (modLfos, nullptr);

    return clip;
}

bool StemSlot::pasteModuleState (const juce::ValueTree& clip)
{
    using namespace treeProperty;

    // 1.
    if (! clip.isValid() || ! clip.hasType (ids::moduleClip))
        return false;

    const int typeValue = readInt (clip, ids::modType, -1);
    if (typeValue < 0 || typeValue >= numRackModuleTypes)
        return false;

    const auto type = static_cast<RackModuleType> (typeValue);

    // 2. and 3.
    ensureRackModuleVisible (type, true);
    setModuleEnabled (type, readBool (clip, ids::enabled, true));

    // 4.
    for (const auto& key : getModuleKeys (type))
        readKey (clip, *this, *key);

    if (type == RackModuleType::CreativeFx)
    {
        const int n = readIntInRange (clip, ids::numFxSlots, stemDefaults::numFxSlots, 1, numFxSlotsMax);
        numFxSlots.store (n);

        int filled = 0;
        for (const auto& child : clip)
        {
            if (filled >= n)
                break;
            if (! child.hasType (ids::slot))
                continue;

            fxSlotTypes[(size_t) filled].store (readIntInRange (child, ids::type, 0, 0, maxEffectType));
            fxSlotAmounts[(size_t) filled].store (std::clamp (readFloat (child, ids::amount, 0.0f), 0.0f, 1.0f));
            ++filled;
        }

        // Slots the clip did not fill fall silent but keep their effect, so raising the
        // slot count later shows the same effects at zero.
        for (int i = filled; i < numFxSlotsMax; ++i)
            fxSlotAmounts[(size_t) i].store (0.0f);
    }

    // 5. The id is not checked against the module: a clip may carry any LFO.
    const auto modLfos = clip.getChildWithName (ids::modLfos);
    for (const auto& child : modLfos)
    {
        const int modId = readInt (child, ids::id, -1);
        if (modId >= 0 && modId < numTrackModIds)
            lfos[modId].fromValueTree (child);
    }

    return true;
}

//==============================================================================
juce::ValueTree StemSlot::copyAllModulesState() const
{
    juce::ValueTree clip (ids::trackModulesClip);
    clip.setProperty (ids::loopMode, loopMode.load(), nullptr);

    for (int t = 0; t < numRackModuleTypes; ++t)
        clip.appendChild (copyModuleState (static_cast<RackModuleType> (t)), nullptr);

    clip.appendChild (makeRackLayoutTree (rackLayout), nullptr);

    return clip;
}

bool StemSlot::pasteAllModulesState (const juce::ValueTree& clip)
{
    using namespace treeProperty;

    // 1.
    if (! clip.isValid() || ! clip.hasType (ids::trackModulesClip))
        return false;

    // 2. Stored as read; the renderer clamps the mode where it uses it.
    loopMode.store (readInt (clip, ids::loopMode, stemDefaults::loopMode));

    // 3.
    for (const auto& child : clip)
        if (child.hasType (ids::moduleClip))
            pasteModuleState (child);

    // 4. The clip's layout, each module once; the ones it lacks follow in type order, open.
    const auto layout = clip.getChildWithName (ids::rackLayout);
    if (layout.isValid())
        rackLayout = readCompleteRackLayout (layout);

    return true;
}

} // namespace velun
