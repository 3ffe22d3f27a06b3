// A track's whole state as one "Stem" tree, and the reader that accepts every older form.
//
// Version properties drive the migrations:
//   "fxVersion"      FX rack slot types   (current 3)
//   "envMoveVersion" envelopes, movement  (current 2)
//   "orderVer"       rack card layout     (current 2)
// Attribute order matters: the session's dirty check compares the XML text, so the writer
// always emits the same properties in the same order.

#include "engine/StemSlot.h"
#include "engine/RackLayoutTree.h"
#include "engine/TreeProperty.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace velun
{
namespace
{
namespace ids
{
    const juce::Identifier stem ("Stem"), fxRack ("FxRack"), slot ("Slot"), rackLayout ("RackLayout"), mod ("Mod"),
        trackLfos ("TrackLFOs");

    const juce::Identifier path ("path"), customName ("customName"), muted ("muted"), soloed ("soloed"),
        trackDryWet ("trackDryWet"), pitchEnabled ("pitchEnabled"), inputGainDb ("inputGainDb"), volume ("volume"),
        octave ("octave"), detuneCents ("detuneCents"), rootKey ("rootKey"), targetKey ("targetKey"),
        grainEnabled ("grainEnabled"), grainTempoSync ("grainTempoSync"), grainAmount ("grainAmount"),
        grainLength ("grainLength"), grainSpeed ("grainSpeed"), reverseChance ("reverseChance"), scatter ("scatter"),
        grainJitter ("grainJitter"), envMoveVersion ("envMoveVersion"), movementEnabled ("movementEnabled"),
        scanSpeed ("scanSpeed"), autoPan ("autoPan"), panSpeed ("panSpeed"), stereoSpread ("stereoSpread"),
        effectsEnabled ("effectsEnabled"), envelopeEnabled ("envelopeEnabled"), adsrTarget ("adsrTarget"),
        grainAttack ("grainAttack"), grainDecay ("grainDecay"), grainSustain ("grainSustain"),
        grainRelease ("grainRelease"), trackAttack ("trackAttack"), trackDecay ("trackDecay"),
        trackSustain ("trackSustain"), trackRelease ("trackRelease"), filterEnabled ("filterEnabled"),
        filterMode ("filterMode"), filterCutoff ("filterCutoff"), filterResonance ("filterResonance"),
        filterDrive ("filterDrive"), noiseEnabled ("noiseEnabled"), noiseBypassFx ("noiseBypassFx"),
        noiseType ("noiseType"), noiseLevel ("noiseLevel"), noiseCrackle ("noiseCrackle"), noiseCutoff ("noiseCutoff"),
        noiseShape ("noiseShape"), loopMode ("loopMode"), regionStart ("regionStart"), regionEnd ("regionEnd"),
        playheadNorm ("playheadNorm"), skipPlayheadReset ("skipPlayheadReset");

    const juce::Identifier fxVersion ("fxVersion"), count ("count"), type ("type"), amount ("amount"),
        orderVer ("orderVer"), collapsed ("collapsed");

    // The four amounts of the oldest FX format, before the rack had slots.
    const juce::Identifier fxNoir ("fxNoir"), fxBlossom ("fxBlossom"), fxMist ("fxMist"), fxDrift ("fxDrift");
} // namespace ids

constexpr int currentFxVersion = 3;
constexpr int currentEnvMoveVersion = 2;

constexpr int maxEffectType = 21;

// Ranges of the few integer settings that index tables or pick modes.
constexpr int maxLoopMode = 4, maxFilterMode = 2, maxNoiseType = 3, maxAdsrTarget = 1;
constexpr int minOctave = -2, maxOctave = 2;

/** Slot type t of a rack written by FX format v, in today's numbering, or nothing when it names
    an effect that was removed (the slot becomes empty: effect 0 at amount 0). Format 1 had an
    effect at 9 that was removed, format 2 one at 13. No type value can stand for "removed": a
    damaged -1 is a type like any other and is clamped. */
std::optional<int> migrateFxType (int t, int v) noexcept
{
    if (v <= 1)
    {
        if (t == 9)
            return std::nullopt;
        if (t > 9)
            --t;
    }

    if (v <= 2)
    {
        if (t == 13)
            return std::nullopt;
        if (t > 13)
            --t;
    }

    return t;
}

void storeFloat (std::atomic<float>& field, const juce::ValueTree& tree, const juce::Identifier& id, float defaultValue)
{
    field.store (treeProperty::readFloat (tree, id, defaultValue));
}

void storeBool (std::atomic<bool>& field, const juce::ValueTree& tree, const juce::Identifier& id, bool defaultValue)
{
    field.store (treeProperty::readBool (tree, id, defaultValue));
}

void writeFloat (juce::ValueTree& tree, const juce::Identifier& id, const std::atomic<float>& field)
{
    // Floats are stored as the double of the float value, so they read back exactly.
    tree.setProperty (id, (double) field.load(), nullptr);
}

void writeBool (juce::ValueTree& tree, const juce::Identifier& id, const std::atomic<bool>& field)
{
    tree.setProperty (id, field.load(), nullptr);
}

void writeInt (juce::ValueTree& tree, const juce::Identifier& id, const std::atomic<int>& field)
{
    tree.setProperty (id, field.load(), nullptr);
}
} // namespace

//==============================================================================
juce::ValueTree StemSlot::toValueTree() const
{
    juce::ValueTree t (ids::stem);

    t.setProperty (ids::path, file.getFullPathName(), nullptr);

    juce::String name;
    {
        const juce::SpinLock::ScopedLockType lock (nameLock);
        name = customName;
    }
    if (name.isNotEmpty())
        t.setProperty (ids::customName, name, nullptr);

    writeBool (t, ids::muted, muted);
    writeBool (t, ids::soloed, soloed);
    writeFloat (t, ids::trackDryWet, trackDryWet);
    writeBool (t, ids::pitchEnabled, pitchEnabled);
    writeFloat (t, ids::inputGainDb, inputGainDb);
    writeFloat (t, ids::volume, volume);
    writeInt (t, ids::octave, octave);
    writeFloat (t, ids::detuneCents, detuneCents);
    writeInt (t, ids::rootKey, rootKey);
    writeInt (t, ids::targetKey, targetKey);
    writeBool (t, ids::grainEnabled, grainEnabled);
    writeBool (t, ids::grainTempoSync, grainTempoSync);
    writeFloat (t, ids::grainAmount, grainAmount);
    writeFloat (t, ids::grainLength, grainLength);
    writeFloat (t, ids::grainSpeed, grainSpeed);
    writeFloat (t, ids::reverseChance, reverseChance);
    writeFloat (t, ids::scatter, scatter);
    writeFloat (t, ids::grainJitter, grainJitter);
    t.setProperty (ids::envMoveVersion, currentEnvMoveVersion, nullptr);
    writeBool (t, ids::movementEnabled, movementEnabled);
    writeFloat (t, ids::scanSpeed, scanSpeed);
    writeFloat (t, ids::autoPan, autoPan);
    writeFloat (t, ids::panSpeed, panSpeed);
    writeFloat (t, ids::stereoSpread, stereoSpread);
    writeBool (t, ids::effectsEnabled, effectsEnabled);
    writeBool (t, ids::envelopeEnabled, envelopeEnabled);
    writeInt (t, ids::adsrTarget, adsrTarget);
    writeFloat (t, ids::grainAttack, grainAttack);
    writeFloat (t, ids::grainDecay, grainDecay);
    writeFloat (t, ids::grainSustain, grainSustain);
    writeFloat (t, ids::grainRelease, grainRelease);
    writeFloat (t, ids::trackAttack, trackAttack);
    writeFloat (t, ids::trackDecay, trackDecay);
    writeFloat (t, ids::trackSustain, trackSustain);
    writeFloat (t, ids::trackRelease, trackRelease);
    writeBool (t, ids::filterEnabled, filterEnabled);
    writeInt (t, ids::filterMode, filterMode);
    writeFloat (t, ids::filterCutoff, filterCutoff);
    writeFloat (t, ids::filterResonance, filterResonance);
    writeFloat (t, ids::filterDrive, filterDrive);
    writeBool (t, ids::noiseEnabled, noiseEnabled);
    writeBool (t, ids::noiseBypassFx, noiseBypassFx);
    writeInt (t, ids::noiseType, noiseType);
    writeFloat (t, ids::noiseLevel, noiseLevel);
    writeFloat (t, ids::noiseCrackle, noiseCrackle);
    writeFloat (t, ids::noiseCutoff, noiseCutoff);
    writeFloat (t, ids::noiseShape, noiseShape);
    writeInt (t, ids::loopMode, loopMode);
    writeFloat (t, ids::regionStart, regionStart);
    writeFloat (t, ids::regionEnd, regionEnd);
    t.setProperty (ids::playheadNorm, playheadNorm.load (std::memory_order_relaxed), nullptr);

    // 1. FX rack: only the active slots.
    {
        const int count = std::clamp (numFxSlots.load(), 1, numFxSlotsMax);
        juce::ValueTree rack (ids::fxRack);
        rack.setProperty (ids::fxVersion, currentFxVersion, nullptr);
        rack.setProperty (ids::count, count, nullptr);

        for (int i = 0; i < count; ++i)
        {
            juce::ValueTree s (ids::slot);
            s.setProperty (ids::type, fxSlotTypes[(size_t) i].load(), nullptr);
            s.setProperty (ids::amount, (double) fxSlotAmounts[(size_t) i].load(), nullptr);
            rack.appendChild (s, nullptr);
        }
        t.appendChild (rack, nullptr);
    }

    // 2. Card layout.
    t.appendChild (makeRackLayoutTree (rackLayout), nullptr);

    // 3. LFOs that differ from their defaults.
    t.appendChild (lfos.toValueTree (ids::trackLfos.toString()), nullptr);

    return t;
}

//==============================================================================
void StemSlot::fromValueTree (const juce::ValueTree& tree)
{
    using namespace treeProperty;

    // 1.
    if (! tree.isValid())
        return;

    // 2. Slots and layout start from the defaults; the tree only names what differs.
    initDefaultFxAndRack();

    // 3.
    setCustomName (tree.getProperty (ids::customName, juce::String()).toString());

    storeBool (muted, tree, ids::muted, false);
    storeBool (soloed, tree, ids::soloed, false);
    storeFloat (trackDryWet, tree, ids::trackDryWet, stemDefaults::trackDryWet);
    storeBool (pitchEnabled, tree, ids::pitchEnabled, true);
    inputGainDb.store (std::clamp (readFloat (tree, ids::inputGainDb, stemDefaults::inputGainDb), -24.0f, 24.0f));
    storeFloat (volume, tree, ids::volume, stemDefaults::volume);
    octave.store (readIntInRange (tree, ids::octave, stemDefaults::octave, minOctave, maxOctave));
    storeFloat (detuneCents, tree, ids::detuneCents, stemDefaults::detuneCents);
    rootKey.store (readIntInRange (tree, ids::rootKey, detectedKey.root, 0, 11));
    targetKey.store (readIntInRange (tree, ids::targetKey, stemDefaults::targetKey, -1, 11));

    const int envMoveVersion = readInt (tree, ids::envMoveVersion, 1);

    storeBool (grainEnabled, tree, ids::grainEnabled, true);
    storeBool (grainTempoSync, tree, ids::grainTempoSync, false);
    storeFloat (grainAmount, tree, ids::grainAmount, stemDefaults::grainAmount);
    storeFloat (grainLength, tree, ids::grainLength, stemDefaults::grainLength);
    storeFloat (grainSpeed, tree, ids::grainSpeed, stemDefaults::grainSpeed);
    storeFloat (reverseChance, tree, ids::reverseChance, stemDefaults::reverseChance);
    storeFloat (scatter, tree, ids::scatter, stemDefaults::scatter);
    storeFloat (grainJitter, tree, ids::grainJitter, stemDefaults::grainJitter);
    storeBool (movementEnabled, tree, ids::movementEnabled, true);
    scanSpeed.store (std::min (std::abs (readFloat (tree, ids::scanSpeed, stemDefaults::scanSpeed)), 1.0f));
    storeFloat (autoPan, tree, ids::autoPan, stemDefaults::autoPan);

    // 4. Before envelope/movement version 2 these two meant something else: take the defaults.
    if (envMoveVersion < 2)
    {
        panSpeed.store (stemDefaults::panSpeed);
        stereoSpread.store (stemDefaults::stereoSpread);
    }
    else
    {
        storeFloat (panSpeed, tree, ids::panSpeed, stemDefaults::panSpeed);
        storeFloat (stereoSpread, tree, ids::stereoSpread, stemDefaults::stereoSpread);
    }

    // 5. FX rack.
    storeBool (effectsEnabled, tree, ids::effectsEnabled, true);

    const auto rack = tree.getChildWithName (ids::fxRack);
    if (rack.isValid() && rack.getNumChildren() > 0)
    {
        const int v = readInt (rack, ids::fxVersion, 1);
        // The child count decides; "count" is only written for readers' convenience.
        const int n = std::clamp (rack.getNumChildren(), 1, numFxSlotsMax);
        numFxSlots.store (n);

        for (int i = 0; i < n; ++i)
        {
            const auto child = rack.getChild (i);
            const auto t = migrateFxType (readInt (child, ids::type, i), v);
            const float a = readFloat (child, ids::amount, 0.0f);

            if (! t.has_value())
            {
                fxSlotTypes[(size_t) i].store (0);
                fxSlotAmounts[(size_t) i].store (0.0f);
            }
            else
            {
                fxSlotTypes[(size_t) i].store (std::clamp (*t, 0, maxEffectType));
                fxSlotAmounts[(size_t) i].store (std::clamp (a, 0.0f, 1.0f));
            }
        }
    }
    else
    {
        // The oldest format: four fixed effects whose amounts sat on the stem itself.
        const juce::Identifier* oldAmounts[] = { &ids::fxNoir, &ids::fxBlossom, &ids::fxMist, &ids::fxDrift };
        numFxSlots.store (4);
        for (int i = 0; i < 4; ++i)
        {
            fxSlotTypes[(size_t) i].store (i);
            fxSlotAmounts[(size_t) i].store (readFloat (tree, *oldAmounts[i], 0.0f));
        }
    }

    // 6. Envelopes.
    storeBool (envelopeEnabled, tree, ids::envelopeEnabled, true);
    if (envMoveVersion < 2)
    {
        adsrTarget.store (stemDefaults::adsrTarget);
        grainAttack.store (stemDefaults::grainAttack);
        grainDecay.store (stemDefaults::grainDecay);
        grainSustain.store (stemDefaults::grainSustain);
        grainRelease.store (stemDefaults::grainRelease);
        trackAttack.store (stemDefaults::trackAttack);
        trackDecay.store (stemDefaults::trackDecay);
        trackSustain.store (stemDefaults::trackSustain);
        trackRelease.store (stemDefaults::trackRelease);
    }
    else
    {
        adsrTarget.store (readIntInRange (tree, ids::adsrTarget, stemDefaults::adsrTarget, 0, maxAdsrTarget));
        storeFloat (grainAttack, tree, ids::grainAttack, stemDefaults::grainAttack);
        storeFloat (grainDecay, tree, ids::grainDecay, stemDefaults::grainDecay);
        storeFloat (grainSustain, tree, ids::grainSustain, stemDefaults::grainSustain);
        storeFloat (grainRelease, tree, ids::grainRelease, stemDefaults::grainRelease);
        storeFloat (trackAttack, tree, ids::trackAttack, stemDefaults::trackAttack);
        storeFloat (trackDecay, tree, ids::trackDecay, stemDefaults::trackDecay);
        storeFloat (trackSustain, tree, ids::trackSustain, stemDefaults::trackSustain);
        storeFloat (trackRelease, tree, ids::trackRelease, stemDefaults::trackRelease);
    }

    // 7. Filter and noise.
    storeBool (filterEnabled, tree, ids::filterEnabled, true);
    filterMode.store (readIntInRange (tree, ids::filterMode, stemDefaults::filterMode, 0, maxFilterMode));
    storeFloat (filterCutoff, tree, ids::filterCutoff, stemDefaults::filterCutoff);
    storeFloat (filterResonance, tree, ids::filterResonance, stemDefaults::filterResonance);
    storeFloat (filterDrive, tree, ids::filterDrive, stemDefaults::filterDrive);
    storeBool (noiseEnabled, tree, ids::noiseEnabled, false);
    storeBool (noiseBypassFx, tree, ids::noiseBypassFx, true);
    noiseType.store (readIntInRange (tree, ids::noiseType, stemDefaults::noiseType, 0, maxNoiseType));
    storeFloat (noiseLevel, tree, ids::noiseLevel, stemDefaults::noiseLevel);
    storeFloat (noiseCrackle, tree, ids::noiseCrackle, stemDefaults::noiseCrackle);
    storeFloat (noiseCutoff, tree, ids::noiseCutoff, stemDefaults::noiseCutoff);
    storeFloat (noiseShape, tree, ids::noiseShape, stemDefaults::noiseShape);

    // 8. A track with noise on shows its card open.
    if (noiseEnabled.load())
        for (auto& entry : rackLayout)
            if (entry.type == RackModuleType::CreativeNoise)
                entry.collapsed = false;

    // 9. Card layout.
    const auto layout = tree.getChildWithName (ids::rackLayout);
    if (layout.isValid())
    {
        if (readInt (layout, ids::orderVer, 1) > 1)
        {
            rackLayout = readCompleteRackLayout (layout);
        }
        else
        {
            // Before version 2 the order was fixed; only the folded state was stored.
            for (const auto& child : layout)
            {
                if (! child.hasType (ids::mod))
                    continue;

                const int t = readInt (child, ids::type, -1);
                for (auto& entry : rackLayout)
                    if (static_cast<int> (entry.type) == t)
                        entry.collapsed = readBool (child, ids::collapsed, entry.collapsed);
            }
        }
    }

    // 10. Loop mode and region; the bounds are kept inside the file and in order.
    loopMode.store (readIntInRange (tree, ids::loopMode, stemDefaults::loopMode, 0, maxLoopMode));
    float start = std::clamp (readFloat (tree, ids::regionStart, stemDefaults::regionStart), 0.0f, 1.0f);
    float end = std::clamp (readFloat (tree, ids::regionEnd, stemDefaults::regionEnd), 0.0f, 1.0f);
    if (start > end)
        std::swap (start, end);
    regionStart.store (start);
    regionEnd.store (end);

    // 11. Playhead, unless the tree is a randomize undo snapshot that must not move it.
    if (! readBool (tree, ids::skipPlayheadReset, false))
    {
        const double stored = readDouble (tree, ids::playheadNorm, std::numeric_limits<double>::quiet_NaN());
        const double p = std::isfinite (stored) ? std::clamp (stored, (double) start, (double) end)
                                                : findFirstAudibleNormInRange (start, end);
        playheadNorm.store (p, std::memory_order_relaxed);

        const int numFrames = (audio != nullptr && audio->getNumChannels() > 0) ? audio->getNumSamples() : 0;
        if (numFrames > 8)
            dryReadPos = std::clamp (p * ((double) numFrames - 4.0), 2.0, (double) numFrames - 4.0);
    }

    // 12. LFOs: a tree without them leaves every LFO off.
    lfos.fromValueTree (tree.getChildWithName (ids::trackLfos));
}

} // namespace velun
