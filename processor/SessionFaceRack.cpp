// The session face's rack-card section: what the module cards read and write of a track beyond
// its parameter rows.
#include "processor/SessionFace.h"

#include "engine/DspHelpers.h"
#include "engine/TrackParameterTable.h"
#include "engine/fx/EffectTables.h"
#include "processor/PluginProcessor.h"
#include "processor/SessionFaceTrackRead.h"

#include <algorithm>

namespace velun
{

namespace
{
/** A dry share crossing 1.5 % from below restarts the dry envelope. */
constexpr float dryEnvelopeRestartWet = 0.985f;

/** One LFO's settings and its last offset, as the window reads them. */
TrackLfoReadout readLfo (const ParamLFOSlot& lfo) noexcept
{
    TrackLfoReadout out;
    out.enabled = lfo.enabled.load();
    out.sync = lfo.sync.load();
    out.shape = lfo.shape.load();
    out.rate = lfo.rate.load();
    out.depth = lfo.depth.load();
    out.lastOffset = lfo.lastOffset.load();
    return out;
}
} // namespace

void readTrackInto (const StemSlot& s, TrackReadout& out)
{
    for (size_t i = 0; i < (size_t) trackparams::numRows; ++i)
        out.fields[i] = readTrackParameter (s, trackParameters[i]);
    for (size_t i = 0; i < (size_t) numTrackModIds; ++i)
        out.lfos[i] = readLfo (s.lfos[(int) i]);
    out.numFxSlots = s.numFxSlots.load();
    for (size_t i = 0; i < (size_t) numFxSlotsMax; ++i)
    {
        out.fxSlotTypes[i] = s.fxSlotTypes[i].load();
        out.fxSlotAmounts[i] = s.fxSlotAmounts[i].load();
    }
    out.detectedKeyRoot = s.detectedKey.root;
}

bool SessionFace::readTrack (const TrackRef& track, TrackReadout& out) const
{
    const auto stem = open (track);
    if (stem == nullptr)
    {
        out = TrackReadout();
        return false;
    }
    readTrackInto (*stem, out);
    return true;
}

juce::String SessionFace::getTrackDisplayName (const TrackRef& track) const
{
    const auto stem = open (track);
    return stem != nullptr ? stem->getDisplayName() : juce::String();
}

int SessionFace::getTrackNumFxSlots (const TrackRef& track) const
{
    const auto stem = open (track);
    return stem != nullptr ? stem->numFxSlots.load() : 0;
}

bool SessionFace::setTrackDryBlend (const TrackRef& track, float dryShare)
{
    const auto stem = open (track);
    if (stem == nullptr)
        return false;
    const float wet = clamp01 (1.0f - dryShare);
    const float old = stem->trackDryWet.exchange (wet);
    if (old > dryEnvelopeRestartWet && wet <= dryEnvelopeRestartWet)
        stem->dryEnvelopeRequest.exchange (1);
    return true;
}

bool SessionFace::requestDryEnvelopeRestart (const TrackRef& track, int stage)
{
    const auto stem = open (track);
    if (stem == nullptr || (stage != 1 && stage != 2))
        return false;
    stem->dryEnvelopeRequest.exchange (stage);
    return true;
}

namespace
{
/** LFO `modId` of a track, or null for an id outside the bank. */
ParamLFOSlot* lfoOf (const std::shared_ptr<StemSlot>& stem, int modId) noexcept
{
    return stem != nullptr && modId >= 0 && modId < numTrackModIds ? &stem->lfos[modId] : nullptr;
}

/** Calls `edit` on LFO `modId` of `stem` (held by the caller for the call); false for none. */
template <typename Edit>
bool editLfo (const std::shared_ptr<StemSlot>& stem, int modId, Edit&& edit)
{
    auto* lfo = lfoOf (stem, modId);
    if (lfo != nullptr)
        edit (*lfo);
    return lfo != nullptr;
}
} // namespace

TrackLfoReadout SessionFace::getTrackLfo (const TrackRef& track, int modId) const
{
    const auto stem = open (track);   // held while the slot is read
    const auto* lfo = lfoOf (stem, modId);
    return lfo != nullptr ? readLfo (*lfo) : TrackLfoReadout();
}

bool SessionFace::setTrackLfoEnabled (const TrackRef& track, int modId, bool enabled)
{
    return editLfo (open (track), modId, [enabled] (ParamLFOSlot& lfo)
    {
        lfo.enabled.exchange (enabled);
        if (! enabled)
            lfo.lastOffset.exchange (0.0f);
    });
}

bool SessionFace::setTrackLfoSync (const TrackRef& track, int modId, bool sync)
{
    return editLfo (open (track), modId, [sync] (ParamLFOSlot& lfo) { lfo.sync.exchange (sync); });
}

bool SessionFace::setTrackLfoShape (const TrackRef& track, int modId, int shape)
{
    return editLfo (open (track), modId, [shape] (ParamLFOSlot& lfo) { lfo.shape.exchange (shape); });
}

bool SessionFace::setTrackLfoRate (const TrackRef& track, int modId, float rate)
{
    return editLfo (open (track), modId, [rate] (ParamLFOSlot& lfo) { lfo.rate.exchange (rate); });
}

bool SessionFace::setTrackLfoDepth (const TrackRef& track, int modId, float depth)
{
    return editLfo (open (track), modId, [depth] (ParamLFOSlot& lfo) { lfo.depth.exchange (depth); });
}

//==============================================================================
// Effect slots
template <typename Edit>
bool SessionFace::editTrackLocked (const TrackRef& track, Edit&& edit)
{
    const juce::ScopedLock session (processor.getSessionLock());
    const auto stem = open (track);
    return stem != nullptr && edit (*stem);
}

bool SessionFace::setTrackFxSlotEffect (const TrackRef& track, int slot, int effectType)
{
    const auto stem = open (track);
    if (stem == nullptr || slot < 0 || slot >= numFxSlotsMax || effectType < 0 || effectType >= numEffectTypes)
        return false;
    stem->fxSlotTypes[(size_t) slot].store (effectType);
    return true;
}

bool SessionFace::setTrackFxSlotAmount (const TrackRef& track, int slot, float amount)
{
    const auto stem = open (track);
    if (stem == nullptr || slot < 0 || slot >= numFxSlotsMax)
        return false;
    stem->fxSlotAmounts[(size_t) slot].store (juce::jlimit (0.0f, 1.0f, amount));
    return true;
}

bool SessionFace::addTrackFxSlot (const TrackRef& track)
{
    return editTrackLocked (track, [] (StemSlot& s)
    {
        const int n = s.numFxSlots.load();
        if (n >= numFxSlotsMax)
            return false;

        const int m = std::max (n, 1);
        int effect = 0;
        for (; effect < numEffectTypes; ++effect)
        {
            bool used = false;
            for (int j = 0; j < m && ! used; ++j)
                used = s.fxSlotTypes[(size_t) j].load() == effect;
            if (! used)
                break;
        }
        // m is at most 7 slots, so some effect is always free; the new slot's LFO keeps its settings.
        s.fxSlotTypes[(size_t) m].store (std::min (effect, numEffectTypes - 1));
        s.fxSlotAmounts[(size_t) m].store (0.0f);
        s.numFxSlots.store (m + 1);
        return true;
    });
}

bool SessionFace::removeTrackFxSlot (const TrackRef& track, int slot)
{
    return editTrackLocked (track, [slot] (StemSlot& s)
    {
        const int n = std::min (s.numFxSlots.load(), numFxSlotsMax);
        if (n < 2 || slot < 0 || slot >= n)
            return false;

        for (int j = slot; j <= n - 2; ++j)
        {
            s.fxSlotTypes[(size_t) j].store (s.fxSlotTypes[(size_t) j + 1].load());
            s.fxSlotAmounts[(size_t) j].store (s.fxSlotAmounts[(size_t) j + 1].load());

            // The LFO rides with its slot.
            auto& to = s.lfos[getTrackFxSlotModId (j)];
            const auto& from = s.lfos[getTrackFxSlotModId (j + 1)];
            const bool enabled = from.enabled.load();
            to.enabled.store (enabled);
            to.sync.store (from.sync.load());
            to.shape.store (from.shape.load());
            to.rate.store (from.rate.load());
            to.depth.store (from.depth.load());
            if (! enabled)
                to.lastOffset.store (0.0f);
        }

        s.fxSlotAmounts[(size_t) n - 1].store (0.0f);
        s.lfos[getTrackFxSlotModId (n - 1)].enabled.store (false);
        s.numFxSlots.store (n - 1);
        return true;
    });
}

bool SessionFace::applyTrackFxChain (const TrackRef& track, int chain)
{
    return editTrackLocked (track, [chain] (StemSlot& s)
    {
        if (chain < 0 || chain >= (int) getFxRackPresets().size())
            return false;
        s.applyFxRackPreset (chain);
        return true;
    });
}

bool SessionFace::silenceTrackFxSlots (const TrackRef& track)
{
    return editTrackLocked (track, [] (StemSlot& s)
    {
        for (auto& amount : s.fxSlotAmounts)
            amount.store (0.0f);
        return true;
    });
}

} // namespace velun
