// A track's whole state as one "Stem" tree, and the reader that accepts every older form.
//
// Version properties drive the migrations:
//   "fxVersion"      FX rack slot types   (current 3)
//   "envMoveVersion" envelopes, movement  (current 2)
//   "orderVer"       rack card layout     (current 2)
// Attribute order matters: the session's dirty check compares the XML text, so the writer
// always emits the same properties in the same order.

#include "engine/StemSlot.h"
#include "engine/TrackParameterTable.h"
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

    const juce::Identifier path ("path"), customName ("customName"), envMoveVersion ("envMoveVersion"),
        playheadNorm ("playheadNorm"), skipPlayheadReset ("skipPlayheadReset");

    const juce::Identifier fxVersion ("fxVersion"), count ("count"), type ("type"), amount ("amount"),
        orderVer ("orderVer"), collapsed ("collapsed");

    // The four amounts of the oldest FX format, before the rack had slots.
    const juce::Identifier fxNoir ("fxNoir"), fxBlossom ("fxBlossom"), fxMist ("fxMist"), fxDrift ("fxDrift");
} // namespace ids

constexpr int currentFxVersion = 3;
constexpr int currentEnvMoveVersion = 2;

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

/** One row read back: a missing or broken value takes `defaultValue`; ints keep their range,
    floats the row's read rule. */
void readParameter (const juce::ValueTree& tree, StemSlot& stem, const TrackParameter& row, float defaultValue)
{
    using namespace treeProperty;
    const juce::Identifier id (row.attribute);
    switch (row.type)
    {
        case TrackParameterType::Float:
        {
            (stem.*row.floatField).store (limitReadValue (row, readFloat (tree, id, defaultValue)));
            break;
        }
        case TrackParameterType::Int:
            (stem.*row.intField).store (readIntInRange (tree, id, (int) defaultValue, (int) row.minValue, (int) row.maxValue));
            break;
        case TrackParameterType::Bool:
            (stem.*row.boolField).store (readBool (tree, id, defaultValue != 0.0f));
            break;
    }
}

/** Puts the row's default into its field (a value an older tree stored with another meaning). */
void storeDefault (StemSlot& stem, const TrackParameter& row)
{
    switch (row.type)
    {
        case TrackParameterType::Float: (stem.*row.floatField).store (row.defaultValue); break;
        case TrackParameterType::Int:   (stem.*row.intField).store ((int) row.defaultValue); break;
        case TrackParameterType::Bool:  (stem.*row.boolField).store (row.defaultValue != 0.0f); break;
    }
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

    // Every parameter in table order; the envelope/movement version sits where the Movement
    // block begins, as it always has.
    for (const auto& row : trackParameters)
    {
        if (row.boolField == &StemSlot::movementEnabled)
            t.setProperty (ids::envMoveVersion, currentEnvMoveVersion, nullptr);
        writeTrackParameter (t, *this, row);
    }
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

    // 4. Every parameter. Before envelope/movement version 2 the rows marked so meant something
    // else: they take their defaults. A tree without a root key keeps the detected one.
    const int envMoveVersion = readInt (tree, ids::envMoveVersion, 1);
    for (const auto& row : trackParameters)
    {
        if (row.envMoveV2 && envMoveVersion < 2)
            storeDefault (*this, row);
        else
            readParameter (tree, *this, row, row.intField == &StemSlot::rootKey ? (float) detectedKey.root : row.defaultValue);
    }

    // 5. FX rack.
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

    // 6. A track with noise on shows its card open.
    if (noiseEnabled.load())
        for (auto& entry : rackLayout)
            if (entry.type == RackModuleType::CreativeNoise)
                entry.collapsed = false;

    // 7. Card layout.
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

    // 8. The region's bounds were kept inside the file by their rows; keep them in order.
    float start = regionStart.load();
    float end = regionEnd.load();
    if (start > end)
    {
        std::swap (start, end);
        regionStart.store (start);
        regionEnd.store (end);
    }

    // 9. Playhead, unless the tree is a randomize undo snapshot that must not move it.
    if (! readBool (tree, ids::skipPlayheadReset, false))
    {
        const double stored = readDouble (tree, ids::playheadNorm, std::numeric_limits<double>::quiet_NaN());
        const double p = std::isfinite (stored) ? std::clamp (stored, (double) start, (double) end)
                                                : findFirstAudibleNormInRange (start, end);
        playheadNorm.store (p, std::memory_order_relaxed);

        const int numFrames = (audio != nullptr && audio->getNumChannels() > 0) ? audio->getNumSamples() : 0;
        if (numFrames > 8)
            renderer.dry.dryReadPos = std::clamp (p * ((double) numFrames - 4.0), 2.0, (double) numFrames - 4.0);
    }

    // 10. LFOs: a tree without them leaves every LFO off.
    lfos.fromValueTree (tree.getChildWithName (ids::trackLfos));
}

} // namespace velun
