/*
 * Builds a track's model from decoded audio and a seed, then carries out edits to its name, effect
 * slots, rack modules and playhead. Construction runs in dependency order: the seed feeds the
 * renderer's random state and the LFOs, and the overview feeds the region search, which in turn
 * places the first playhead. Later edits reach the renderer through atomics that it reads while
 * rendering a block. The display name sits behind a spin lock, while the rack layout is a plain
 * container without one, so its edits must not overlap with other access to it.
 */
#include "engine/StemSlot.h"
#include "engine/StemRenderMath.h"
#include "engine/TrackParameterTable.h"

#include "engine/WaveformOverview.h"

#include <algorithm>
#include <cmath>

namespace velun
{

// Depends only on file name and seed, so the same pair gives the same random streams again.
// Another folder makes no difference, since the constructor passes the bare file name.
uint32_t computeStemSeed (const juce::String& fileName, int seed) noexcept
{
    // The framework's 32-bit string hash: h = 31 * h + c over the code points, wrapping.
    const uint32_t h = (uint32_t) fileName.hashCode() + (uint32_t) seed * 0x9E3779B1u;
    const uint32_t s = h ^ 0x9E3779B9u;
    // An xorshift state of zero would stay zero forever, so the one hash that cancels to zero gets
    // a fixed substitute.
    return s != 0 ? s : 1337u;
}

StemSlot::StemSlot (const juce::File& audioFile,
                    std::shared_ptr<const juce::AudioBuffer<float>> decodedAudio,
                    double rate,
                    int newSeed)
{
    // 1. Defaults (field initialisers), initial snapshots and voices, FX slots and layout.
    for (auto& s : grainSnapshots)
        s.setInitial();
    for (auto& v : renderer.grains.voices)
        v = GrainVoice {};
    for (auto& e : effectiveValues)
        e.store (0.0f, std::memory_order_relaxed);
    initDefaultFxAndRack();

    // 2. Identity.
    file = audioFile;
    fileName = audioFile.getFileName();
    audio = std::move (decodedAudio);
    // The comparison is also false for NaN, so an unusable rate becomes 48000 before the duration
    // division and key detection use it.
    fileSampleRate = rate > 1000.0 ? rate : 48000.0;
    seed = newSeed;

    // 3. Stem seed.
    const uint32_t stemSeed = computeStemSeed (fileName, seed);
    // Must be set before the renderer's prepare(), which derives both noise seeds from this state.
    renderer.rngState = stemSeed;

    // 4. LFO phases and random streams follow the stem seed.
    for (int i = 0; i < numTrackModIds; ++i)
    {
        // Multiplying by the index plus one gives each LFO its own seed, including the first,
        // whose index is 0.
        uint32_t s = ((uint32_t) (i + 1) * 0x9E3779B9u) ^ stemSeed;
        if (s == 0)
            s = 0x13579BDFu;
        lfos.slots[(size_t) i].reseed (s);
    }

    // 5. Auto-pan phase.
    renderer.scanHead.autoPanPhase = std::fmod ((double) seed * 2.09, juce::MathConstants<double>::twoPi);
    playheadNorm.store (0.0, std::memory_order_relaxed);

    // 6. No audio: flat overviews, region 0..1, playhead 0, default key.
    const int numFrames = (audio != nullptr && audio->getNumChannels() > 0) ? audio->getNumSamples() : 0;
    if (numFrames <= 0)
    {
        overview.fill (0.1f);
        miniOverview.fill (0.1f);
        return;
    }

    // 7. Duration and key.
    durationSeconds = (double) numFrames / fileSampleRate;
    detectedKey = ScaleQuantizer::detectKeyFromBuffer (*audio, fileSampleRate);
    rootKey.store (detectedKey.root, std::memory_order_relaxed);

    // 8. Overviews.
    computeWaveformOverview (*audio, overview.data(), overviewBins);
    computeWaveformOverview (*audio, miniOverview.data(), miniOverviewBins);

    // 9. Automatic region.
    const auto region = findAutomaticRegion (overview.data());
    regionStart.store (region.start, std::memory_order_relaxed);
    regionEnd.store (region.end, std::memory_order_relaxed);

    // 10. First playhead on the first audible bin of the region.
    const double p = findFirstAudibleNormInRange (region.start, region.end);
    playheadNorm.store (p, std::memory_order_relaxed);
    // The floor of 4 keeps the clamp bounds in order for tiny files: 5 frames would otherwise give
    // an upper bound of 1, below the lower bound of 2.
    const double lastPosition = std::max (4.0, (double) numFrames - 4.0);
    renderer.dry.dryReadPos = std::clamp (((double) numFrames - 4.0) * p, 2.0, lastPosition);
}

//==============================================================================
juce::String StemSlot::getDisplayName() const
{
    const juce::SpinLock::ScopedLockType lock (nameLock);
    return customName.isNotEmpty() ? customName : fileName;
}

void StemSlot::setCustomName (const juce::String& newName)
{
    // Trimming and cutting happen before the lock is taken, so it is held only for the assignment.
    // A name of nothing but spaces becomes empty, which brings the file name back in
    // getDisplayName().
    const auto cleaned = newName.trim().substring (0, maxCustomNameLength);
    const juce::SpinLock::ScopedLockType lock (nameLock);
    customName = cleaned;
}

//==============================================================================
void StemSlot::setFxSlot (int slot, EffectType type, float amount)
{
    if (slot < 0 || slot >= numFxSlotsMax)
        return;

    fxSlotTypes[(size_t) slot].store (static_cast<int> (type));
    // std::clamp passes NaN through, so non-finite amounts are caught first and stored as 0.
    fxSlotAmounts[(size_t) slot].store (std::isfinite (amount) ? std::clamp (amount, 0.0f, 1.0f) : 0.0f);

    // The count grows only after the slot is filled, and it never shrinks here. Setting slot 5
    // with a count of 2 makes it 6, and slots 2 to 4 join with whatever they already hold.
    if (numFxSlots.load() <= slot)
        numFxSlots.store (slot + 1);
}

void StemSlot::applyFxRackPreset (int index)
{
    const auto& presets = getFxRackPresets();
    if (index < 0 || index >= (int) std::size (presets))
        return;

    const auto& preset = presets[(size_t) index];
    numFxSlots.store (4);

    for (int i = 0; i < 4; ++i)
    {
        fxSlotTypes[(size_t) i].store (static_cast<int> (preset.slots[i].effect));
        fxSlotAmounts[(size_t) i].store (preset.slots[i].amount);
    }

    // Slots past the preset keep their type but drop to amount 0, so no old amount returns if
    // setFxSlot() later raises the count over them.
    for (int i = 4; i < numFxSlotsMax; ++i)
        fxSlotAmounts[(size_t) i].store (0.0f);
}

void StemSlot::initDefaultFxAndRack()
{
    numFxSlots.store (stemDefaults::numFxSlots);
    for (int i = 0; i < numFxSlotsMax; ++i)
    {
        fxSlotTypes[(size_t) i].store (stemDefaults::fxSlotTypes[(size_t) i]);
        fxSlotAmounts[(size_t) i].store (stemDefaults::fxSlotAmount);
    }
    rackLayout = getDefaultRackLayout();
}

bool StemSlot::hasRackModule (RackModuleType type) const
{
    return std::any_of (rackLayout.begin(), rackLayout.end(), [type] (const RackModuleEntry& e) { return e.type == type; });
}

// A module already in the layout keeps its enable flag as it is, even if switched off; only a
// newly added one is switched on.
void StemSlot::ensureRackModuleVisible (RackModuleType type, bool uncollapse)
{
    for (auto& entry : rackLayout)
    {
        if (entry.type == type)
        {
            if (uncollapse)
                entry.collapsed = false;
            return;
        }
    }

    rackLayout.push_back ({ type, false });
    setModuleEnabled (type, true);
}

void StemSlot::removeRackModule (RackModuleType type)
{
    rackLayout.erase (std::remove_if (rackLayout.begin(), rackLayout.end(),
                                      [type] (const RackModuleEntry& e) { return e.type == type; }),
                      rackLayout.end());
    setModuleEnabled (type, false);
}

// Finds the flag through the parameter table: the module type gives a row, and the row holds a
// pointer to the member. A negative row means the module has no flag, so callers must handle
// nullptr.
std::atomic<bool>* StemSlot::getModuleEnableFlag (RackModuleType type) noexcept
{
    if (! isValidRackModuleType (type))
        return nullptr;
    const int row = trackparams::enableRowOfModule[(size_t) type];
    return row >= 0 ? &(this->*trackParameters[(size_t) row].boolField) : nullptr;
}

const std::atomic<bool>* StemSlot::getModuleEnableFlag (RackModuleType type) const noexcept
{
    // The cast is sound because the other overload only forms an address and writes nothing.
    return const_cast<StemSlot*> (this)->getModuleEnableFlag (type);
}

void StemSlot::setModuleEnabled (RackModuleType type, bool shouldBeEnabled) noexcept
{
    if (auto* flag = getModuleEnableFlag (type))
        flag->store (shouldBeEnabled);
}

bool StemSlot::isModuleEnabled (RackModuleType type) const noexcept
{
    const auto* flag = getModuleEnableFlag (type);
    return flag != nullptr && flag->load();
}

// Rows with a negative modId cannot be modulated and are left out. For the effects rack all slots
// up to the maximum are listed, not just those in use.
std::vector<int> StemSlot::getModIdsForModule (RackModuleType type)
{
    std::vector<int> ids;
    if (! isValidRackModuleType (type))
        return ids;

    for (const auto& row : trackParameters)
        if (row.module == static_cast<int> (type) && row.modId >= 0)
            ids.push_back (row.modId);

    // The slot amounts are not rows: they belong to the effects rack.
    if (type == RackModuleType::CreativeFx)
        for (int slot = 0; slot < numFxSlotsMax; ++slot)
            ids.push_back (getTrackFxSlotModId (slot));

    return ids;
}

double StemSlot::findFirstAudibleNormInRange (double start, double end) const noexcept
{
    if (! std::isfinite (start))
        start = 0.0;
    if (! std::isfinite (end))
        end = 1.0;

    // Clamp before converting so that huge values cannot overflow the bin index.
    const int i0 = (int) std::floor (std::clamp (start * overviewBins, 0.0, (double) overviewBins - 1.0));
    const int i1 = (int) std::ceil (std::clamp (end * overviewBins, -1.0, (double) overviewBins + 1.0));
    // An empty or reversed range still examines the one bin at start.
    const int lastBin = i0 >= i1 ? i0 : std::min (i1, overviewBins) - 1;

    for (int b = i0; b <= lastBin; ++b)
    {
        if (overview[(size_t) b] > 0.085f)
        {
            const double p = std::min ((b + 0.25) / (double) overviewBins, end);
            // Start is applied last, so it wins over end. In the example above, a start of 0.255
            // lies past the quarter point of bin 25 and is returned unchanged.
            return std::max (p, start);
        }
    }

    return start;
}

// Leaves a request rather than moving the playhead: takeRequestsRT() swaps it for -1 at the next
// rendered block, so of several calls in between only the last counts. The result cannot be
// negative, because start is at least 0, and so never looks like the empty value.
void StemSlot::setPlayheadNormalized (float position) noexcept
{
    const float start = std::clamp (stemrender::readParam (regionStart, stemDefaults::regionStart), 0.0f, 1.0f);
    const float end = std::clamp (stemrender::readParam (regionEnd, stemDefaults::regionEnd), 0.0f, 1.0f);
    // The same minimum width as in beginBlockRT(): a start of 0.5 with an end of 0.4 gives an end
    // of 0.515.
    const float endEff = std::max (end, start + 0.015f);

    if (! std::isfinite (position))
        position = start;

    pendingSeek.store (position < start ? start : std::min (endEff, position));
}

} // namespace velun
