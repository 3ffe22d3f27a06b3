// Copy and paste of one rack module, or of a track's whole rack, as in-memory trees.
//
// A "ModuleClip" carries one module's parameters, its enable flag and the LFOs of its
// parameters; a "TrackModulesClip" carries the loop mode, all seven module clips and the
// card layout. The trees never reach a file, so they have no version property. Property
// names and reader defaults match the "Stem" tree.

#include "engine/StemSlot.h"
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
        amount ("amount"), loopMode ("loopMode"), orderVer ("orderVer"), collapsed ("collapsed"), id ("id"),
        inputGainDb ("inputGainDb"), scanSpeed ("scanSpeed");
} // namespace ids

constexpr int maxEffectType = numEffectTypes - 1;

/** One module parameter as it travels in a clip: exactly one of the three fields is set. */
struct ModuleKey
{
    const char* name;
    std::atomic<float> StemSlot::* floatField = nullptr;
    std::atomic<int> StemSlot::* intField = nullptr;
    std::atomic<bool> StemSlot::* boolField = nullptr;
    double defaultValue = 0.0;
};

ModuleKey floatKey (const char* name, std::atomic<float> StemSlot::* field, float def) { return { name, field, nullptr, nullptr, (double) def }; }
ModuleKey intKey (const char* name, std::atomic<int> StemSlot::* field, int def)       { return { name, nullptr, field, nullptr, (double) def }; }
ModuleKey boolKey (const char* name, std::atomic<bool> StemSlot::* field, bool def)    { return { name, nullptr, nullptr, field, def ? 1.0 : 0.0 }; }

/** The keys of each module, in clip order. Creative FX has none: its slots are children. */
const std::vector<ModuleKey>& getModuleKeys (RackModuleType type)
{
    namespace d = stemDefaults;
    static const std::vector<ModuleKey> none;
    static const std::vector<ModuleKey> grain {
        boolKey ("grainTempoSync", &StemSlot::grainTempoSync, false),
        floatKey ("grainAmount", &StemSlot::grainAmount, d::grainAmount),
        floatKey ("grainLength", &StemSlot::grainLength, d::grainLength),
        floatKey ("grainSpeed", &StemSlot::grainSpeed, d::grainSpeed),
        floatKey ("reverseChance", &StemSlot::reverseChance, d::reverseChance),
        floatKey ("scatter", &StemSlot::scatter, d::scatter),
        floatKey ("grainJitter", &StemSlot::grainJitter, d::grainJitter) };
    static const std::vector<ModuleKey> pitch {
        floatKey ("inputGainDb", &StemSlot::inputGainDb, d::inputGainDb),
        floatKey ("volume", &StemSlot::volume, d::volume),
        floatKey ("trackDryWet", &StemSlot::trackDryWet, d::trackDryWet),
        intKey ("octave", &StemSlot::octave, d::octave),
        floatKey ("detuneCents", &StemSlot::detuneCents, d::detuneCents),
        intKey ("targetKey", &StemSlot::targetKey, d::targetKey) };
    static const std::vector<ModuleKey> filter {
        intKey ("filterMode", &StemSlot::filterMode, d::filterMode),
        floatKey ("filterCutoff", &StemSlot::filterCutoff, d::filterCutoff),
        floatKey ("filterResonance", &StemSlot::filterResonance, d::filterResonance),
        floatKey ("filterDrive", &StemSlot::filterDrive, d::filterDrive) };
    static const std::vector<ModuleKey> movement {
        floatKey ("scanSpeed", &StemSlot::scanSpeed, d::scanSpeed),
        floatKey ("autoPan", &StemSlot::autoPan, d::autoPan),
        floatKey ("panSpeed", &StemSlot::panSpeed, d::panSpeed),
        floatKey ("stereoSpread", &StemSlot::stereoSpread, d::stereoSpread) };
    static const std::vector<ModuleKey> envelope {
        intKey ("adsrTarget", &StemSlot::adsrTarget, d::adsrTarget),
        floatKey ("grainAttack", &StemSlot::grainAttack, d::grainAttack),
        floatKey ("grainDecay", &StemSlot::grainDecay, d::grainDecay),
        floatKey ("grainSustain", &StemSlot::grainSustain, d::grainSustain),
        floatKey ("grainRelease", &StemSlot::grainRelease, d::grainRelease),
        floatKey ("trackAttack", &StemSlot::trackAttack, d::trackAttack),
        floatKey ("trackDecay", &StemSlot::trackDecay, d::trackDecay),
        floatKey ("trackSustain", &StemSlot::trackSustain, d::trackSustain),
        floatKey ("trackRelease", &StemSlot::trackRelease, d::trackRelease) };
    static const std::vector<ModuleKey> noise {
        boolKey ("noiseBypassFx", &StemSlot::noiseBypassFx, true),
        intKey ("noiseType", &StemSlot::noiseType, d::noiseType),
        floatKey ("noiseLevel", &StemSlot::noiseLevel, d::noiseLevel),
        floatKey ("noiseCrackle", &StemSlot::noiseCrackle, d::noiseCrackle),
        floatKey ("noiseCutoff", &StemSlot::noiseCutoff, d::noiseCutoff),
        floatKey ("noiseShape", &StemSlot::noiseShape, d::noiseShape) };

    switch (type)
    {
        case RackModuleType::GrainEngine:   return grain;
        case RackModuleType::PitchMix:      return pitch;
        case RackModuleType::AnalogFilter:  return filter;
        case RackModuleType::Movement:      return movement;
        case RackModuleType::AdsrEnvelope:  return envelope;
        case RackModuleType::CreativeNoise: return noise;
        case RackModuleType::CreativeFx:
        default:                            return none;
    }
}

void writeKey (juce::ValueTree& clip, const StemSlot& stem, const ModuleKey& key)
{
    const juce::Identifier id (key.name);
    if (key.floatField != nullptr)
        clip.setProperty (id, (double) (stem.*key.floatField).load(), nullptr);   // the float's exact double
    else if (key.intField != nullptr)
        clip.setProperty (id, (stem.*key.intField).load(), nullptr);
    else
        clip.setProperty (id, (stem.*key.boolField).load(), nullptr);
}

void readKey (const juce::ValueTree& clip, StemSlot& stem, const ModuleKey& key)
{
    using namespace treeProperty;
    const juce::Identifier id (key.name);

    if (key.floatField != nullptr)
    {
        float value = readFloat (clip, id, (float) key.defaultValue);
        if (id == ids::inputGainDb)
            value = std::clamp (value, -24.0f, 24.0f);
        else if (id == ids::scanSpeed)
            value = std::min (std::abs (value), 1.0f);   // the scan runs one way; its direction comes from the loop mode
        (stem.*key.floatField).store (value);
    }
    else if (key.intField != nullptr)
    {
        (stem.*key.intField).store (readInt (clip, id, (int) key.defaultValue));
    }
    else
    {
        (stem.*key.boolField).store (readBool (clip, id, key.defaultValue != 0.0));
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
        writeKey (clip, *this, key);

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
        readKey (clip, *this, key);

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
