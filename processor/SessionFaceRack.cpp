// The session face's rack-card section: what the module cards read and write of a track beyond
// its parameter rows.
#include "processor/SessionFace.h"

#include "engine/DspHelpers.h"
#include "engine/TrackParameterTable.h"
#include "processor/PluginProcessor.h"
#include "processor/SessionFaceTrackRead.h"

#include <algorithm>

namespace velun
{

namespace
{
/** A dry share crossing 1.5 % from below restarts the dry envelope. */
constexpr float dryEnvelopeRestartWet = 0.985f;
} // namespace

void readTrackInto (const StemSlot& s, TrackReadout& out)
{
    for (size_t i = 0; i < (size_t) trackparams::numRows; ++i)
    {
        const auto& p = trackParameters[i];
        switch (p.type)
        {
            case TrackParameterType::Float: out.fields[i] = (s.*p.floatField).load(); break;
            case TrackParameterType::Int:   out.fields[i] = (float) (s.*p.intField).load(); break;
            case TrackParameterType::Bool:  out.fields[i] = (s.*p.boolField).load() ? 1.0f : 0.0f; break;
        }
    }
    for (size_t i = 0; i < (size_t) numTrackModIds; ++i)
    {
        const auto& lfo = s.lfos[(int) i];
        auto& o = out.lfos[i];
        o.enabled = lfo.enabled.load();
        o.sync = lfo.sync.load();
        o.shape = lfo.shape.load();
        o.rate = lfo.rate.load();
        o.depth = lfo.depth.load();
        o.lastOffset = lfo.lastOffset.load();
    }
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

bool SessionFace::setTrackLfoEnabled (const TrackRef& track, int modId, bool enabled)
{
    const auto stem = open (track);
    if (stem == nullptr || modId < 0 || modId >= numTrackModIds)
        return false;
    auto& lfo = stem->lfos[modId];
    lfo.enabled.exchange (enabled);
    if (! enabled)
        lfo.lastOffset.exchange (0.0f);
    return true;
}

} // namespace velun
