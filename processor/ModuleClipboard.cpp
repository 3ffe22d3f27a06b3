// The processor's two module clipboards and the apply operations that copy a module,
// or a whole rack, from one stem onto others. None of them is undoable or counts as a
// stem-state change: the trees write the stems' atomics, which the next block hears.
#include "processor/PluginProcessor.h"

namespace
{
// canPasteModule looks for these two names in the clip that StemSlot::copyModuleState returned, so
// they must match what that method writes, or no clip would ever count as pasteable.
const juce::Identifier moduleClipType ("ModuleClip"), modTypeProp ("modType");
} // namespace

// An index without a stem leaves the previous clip in place, so a failed copy does not empty the
// clipboard.
void VelunAudioProcessor::copyModuleFromStem (int index, velun::RackModuleType type)
{
    const juce::ScopedLock session (sessionLock);
    if (auto stem = getStemAt (index))
        moduleClipboard = stem->copyModuleState (type);
}

bool VelunAudioProcessor::canPasteModule (velun::RackModuleType type) const
{
    // A clip without the type property reads as -1 here, and an empty clipboard fails on isValid
    // before its type is looked at.
    const juce::ScopedLock session (sessionLock);
    return moduleClipboard.isValid() && moduleClipboard.hasType (moduleClipType)
        && (int) moduleClipboard.getProperty (modTypeProp, -1) == static_cast<int> (type);
}

// Only checks that there is a clip, not its module type; callers that care ask canPasteModule
// first. The result is the stem's own answer.
bool VelunAudioProcessor::pasteModuleToStem (int index)
{
    const juce::ScopedLock session (sessionLock);
    if (! moduleClipboard.isValid())
        return false;

    auto stem = getStemAt (index);
    return stem != nullptr && stem->pasteModuleState (moduleClipboard);
}

// Goes from stem to stem without touching moduleClipboard, so what the user copied earlier can
// still be pasted afterwards.
void VelunAudioProcessor::applyModuleToStem (int from, int to, velun::RackModuleType type)
{
    const juce::ScopedLock session (sessionLock);
    if (from == to)
        return;

    auto source = getStemAt (from);
    auto target = getStemAt (to);
    if (source != nullptr && target != nullptr)
        target->pasteModuleState (source->copyModuleState (type));
}

void VelunAudioProcessor::applyModuleToAllStems (int from, velun::RackModuleType type)
{
    const juce::ScopedLock session (sessionLock);
    auto source = getStemAt (from);
    if (source == nullptr)
        return;

    // Taken once, before the loop, so every target gets the same settings. With four stems and
    // `from` 1, stems 0, 2 and 3 are written.
    const auto clip = source->copyModuleState (type);

    // Taken after the session lock, as the lock order requires, and held over the loop so that
    // size and indexes stay valid.
    const juce::ScopedLock lock (stemList.stemsLock);
    for (size_t i = 0; i < stemList.stems.size(); ++i)
        if ((int) i != from && stemList.stems[i] != nullptr)
            stemList.stems[i]->pasteModuleState (clip);
}

void VelunAudioProcessor::copyAllModulesFromStem (int index)
{
    const juce::ScopedLock session (sessionLock);
    if (auto stem = getStemAt (index))
    {
        // The name is stored as a copy beside the clip, so it still reads the same once the stem
        // is renamed or removed.
        allModulesClipboard = stem->copyAllModulesState();
        allModulesClipSourceName = stem->getDisplayName();
    }
}

bool VelunAudioProcessor::pasteAllModulesToStem (int index)
{
    const juce::ScopedLock session (sessionLock);
    if (! allModulesClipboard.isValid())
        return false;

    auto stem = getStemAt (index);
    return stem != nullptr && stem->pasteAllModulesState (allModulesClipboard);
}

void VelunAudioProcessor::applyAllModulesToStem (int from, int to)
{
    const juce::ScopedLock session (sessionLock);
    if (from == to)
        return;

    auto source = getStemAt (from);
    auto target = getStemAt (to);
    if (source != nullptr && target != nullptr)
        target->pasteAllModulesState (source->copyAllModulesState());
}

void VelunAudioProcessor::applyAllModulesToAllStems (int from)
{
    const juce::ScopedLock session (sessionLock);
    auto source = getStemAt (from);
    if (source == nullptr)
        return;

    // Read before stemsLock is taken, which keeps that lock to the writes alone.
    const auto clip = source->copyAllModulesState();

    const juce::ScopedLock lock (stemList.stemsLock);
    for (size_t i = 0; i < stemList.stems.size(); ++i)
        if ((int) i != from && stemList.stems[i] != nullptr)
            stemList.stems[i]->pasteAllModulesState (clip);
}

bool VelunAudioProcessor::hasAllModulesClip() const
{
    const juce::ScopedLock session (sessionLock);
    return allModulesClipboard.isValid();
}

// Empty until the first whole-rack copy; returned by value, so the caller needs no lock to use it.
juce::String VelunAudioProcessor::getAllModulesClipSourceName() const
{
    const juce::ScopedLock session (sessionLock);
    return allModulesClipSourceName;
}
