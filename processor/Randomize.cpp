// Randomize commands of the processor and their undo.
//
// An undo entry is a "RandomizeUndo" tree with one "Stem" tree per stem in list order,
// marked "skipPlayheadReset" so restoring it leaves the playheads alone. A saved stem
// tree leaves out what is at its defaults (LFOs) or hidden (FX slots beyond the active
// count), and a reader fills those with defaults; a roll may have changed exactly those,
// so an entry also carries every LFO slot and every FX slot, and the restore puts them
// back as they were.
#include "processor/PluginProcessor.h"
#include "engine/TreeProperty.h"

#include <algorithm>

namespace
{
namespace ids
{
    const juce::Identifier randomizeUndo ("RandomizeUndo"), trackLfos ("TrackLFOs"), undoFxSlots ("UndoFxSlots"),
        slot ("Slot"), type ("type"), amount ("amount"), skipPlayheadReset ("skipPlayheadReset");
} // namespace ids

juce::ValueTree makeUndoStemTree (const velun::StemSlot& stem)
{
    auto tree = stem.toValueTree();
    tree.setProperty (ids::skipPlayheadReset, true, nullptr);

    // Every LFO slot, default or not: the stem reader applies whatever slots the node names.
    tree.removeChild (tree.getChildWithName (ids::trackLfos), nullptr);
    juce::ValueTree lfoNode (ids::trackLfos);
    for (int i = 0; i < velun::LfoBank::numSlots; ++i)
        lfoNode.appendChild (stem.lfos[i].toValueTree (juce::String (i)), nullptr);
    tree.appendChild (lfoNode, nullptr);

    juce::ValueTree fxNode (ids::undoFxSlots);
    for (int i = 0; i < velun::numFxSlotsMax; ++i)
    {
        juce::ValueTree s (ids::slot);
        s.setProperty (ids::type, stem.fxSlotTypes[(size_t) i].load(), nullptr);
        s.setProperty (ids::amount, (double) stem.fxSlotAmounts[(size_t) i].load(), nullptr);
        fxNode.appendChild (s, nullptr);
    }
    tree.appendChild (fxNode, nullptr);

    return tree;
}

void restoreUndoStemTree (velun::StemSlot& stem, const juce::ValueTree& tree)
{
    using namespace velun::treeProperty;
    stem.fromValueTree (tree);

    // The stem reader gave the inactive slots default effects; bring back what they held.
    const auto fxNode = tree.getChildWithName (ids::undoFxSlots);
    const int active = std::clamp (stem.numFxSlots.load(), 1, velun::numFxSlotsMax);
    for (int i = active; i < std::min (fxNode.getNumChildren(), velun::numFxSlotsMax); ++i)
    {
        const auto s = fxNode.getChild (i);
        stem.fxSlotTypes[(size_t) i].store (readIntInRange (s, ids::type, 0, 0, velun::maxEffectType));
        stem.fxSlotAmounts[(size_t) i].store (std::clamp (readFloat (s, ids::amount, 0.0f), 0.0f, 1.0f));
    }
}

velun::RandomizerFlavor toFlavour (int flavour) noexcept
{
    return static_cast<velun::RandomizerFlavor> (juce::jlimit (0, velun::numRandomizerFlavors - 1, flavour));
}
} // namespace

//==============================================================================
velun::RandomizerLocks VelunAudioProcessor::getRandomizerLocks() const
{
    velun::RandomizerLocks locks;
    locks.lockLevels = randLockVolGain.load();
    locks.lockMix = randLockDryWet.load();
    locks.lockOctave = randLockOctave.load();
    locks.moduleLockMask = (uint32_t) randLockedMods.load();
    return locks;
}

void VelunAudioProcessor::pushRandomizeUndoSnapshot()
{
    const juce::ScopedLock session (sessionLock);
    juce::ValueTree entry (ids::randomizeUndo);
    {
        const juce::ScopedLock lock (stemList.stemsLock);
        for (const auto& stem : stemList.stems)
            if (stem != nullptr)
                entry.appendChild (makeUndoStemTree (*stem), nullptr);
    }

    while ((int) randomizeUndoStack.size() >= maxRandomizeUndoEntries)
        randomizeUndoStack.erase (randomizeUndoStack.begin());

    randomizeUndoStack.push_back (std::move (entry));
}

void VelunAudioProcessor::randomizeModuleOnStem (int index, velun::RackModuleType type, velun::RandomizerFlavor flavour)
{
    const juce::ScopedLock session (sessionLock);
    if (! velun::isValidRackModuleType (type))
        return;

    auto stem = getStemAt (index);
    if (stem == nullptr)
        return;

    pushRandomizeUndoSnapshot();
    stem->randomizeModule (type, flavour, random, getRandomizerLocks(), true);
    stemStateVersion.fetch_add (1);
}

void VelunAudioProcessor::randomizeModuleOnStem (int stemIndex, int moduleType, int flavour)
{
    if (moduleType < 0 || moduleType >= velun::numRackModuleTypes)
        return;

    randomizeModuleOnStem (stemIndex, static_cast<velun::RackModuleType> (moduleType), toFlavour (flavour));
}

void VelunAudioProcessor::triggerRandomizeWith (bool allStems, velun::RandomizerFlavor flavour)
{
    const juce::ScopedLock session (sessionLock);
    // 1. and 2.
    if (getNumStems() == 0)
        return;

    const auto locks = getRandomizerLocks();
    if ((locks.moduleLockMask & velun::allRackModulesLockMask) == velun::allRackModulesLockMask)
        return;

    // 3.
    pushRandomizeUndoSnapshot();

    // 4. One character for every stem of this roll.
    flavour = toFlavour (static_cast<int> (flavour));
    if (flavour == velun::RandomizerFlavor::AllStyles)
        flavour = velun::resolveRandomizerFlavor (flavour, random.nextFloat());

    // 5.
    if (allStems)
    {
        const juce::ScopedLock lock (stemList.stemsLock);
        for (const auto& stem : stemList.stems)
            if (stem != nullptr)
                stem->randomizeAllModules (flavour, random, locks);
    }
    else if (auto stem = getStemAt (selectedStemIndex.load()))
    {
        stem->randomizeAllModules (flavour, random, locks);
    }

    // 6.
    stemStateVersion.fetch_add (1);
}

void VelunAudioProcessor::triggerRandomizeWith (bool allStems, int flavour)
{
    triggerRandomizeWith (allStems, toFlavour (flavour));
}

void VelunAudioProcessor::triggerRandomize()
{
    triggerRandomizeWith (randScopeAll.load(), toFlavour (randFlavor.load()));
}

bool VelunAudioProcessor::undoLastRandomize()
{
    const juce::ScopedLock session (sessionLock);
    if (randomizeUndoStack.empty())
        return false;

    const auto entry = randomizeUndoStack.back();
    randomizeUndoStack.pop_back();

    {
        const juce::ScopedLock lock (stemList.stemsLock);
        const int count = std::min (entry.getNumChildren(), (int) stemList.stems.size());
        for (int i = 0; i < count; ++i)
            if (stemList.stems[(size_t) i] != nullptr)
                restoreUndoStemTree (*stemList.stems[(size_t) i], entry.getChild (i));
    }

    stemStateVersion.fetch_add (1);
    return true;
}

void VelunAudioProcessor::clearRandomizeUndoStack()
{
    const juce::ScopedLock session (sessionLock);
    randomizeUndoStack.clear();
}

int VelunAudioProcessor::getNumRandomizeUndoEntries() const
{
    const juce::ScopedLock session (sessionLock);
    return (int) randomizeUndoStack.size();
}
