/*
 * Turns normalised control values into LFO and grain rates, and runs one LFO per track parameter.
 * Once per block advanceAndApply moves a slot's phase on by frequency times block length, reads
 * the wave there and returns the base value plus an offset. Settings cross from the message thread
 * as separate atomics, while phase and random state are plain fields that only the audio thread
 * may touch after construction. The bank gives its slots distinct seeds and saves just those that
 * differ from the defaults, so loading first switches every slot off.
 */
#include "engine/LfoBank.h"

#include "engine/DspHelpers.h"
#include "engine/SessionValues.h"
#include "engine/StemRenderMath.h"
#include "engine/TreeProperty.h"

#include <algorithm>
#include <cmath>

namespace velun
{
namespace
{
    constexpr double twoPi = 6.283185307179586476925286766559;

    // Free-running law: 0.022222 Hz (a 45 s cycle) at rate 0 up to 2.5 Hz at rate 1.
    constexpr double freeRateBaseHz = 0.022222;
    // At the default rate 0.34 this gives 0.022222 · 112.5^0.34, about 0.11 Hz or a 9 s cycle.
    constexpr double freeRateSpan = 112.50113;

    // Random levels drawn in one block at most; only absurd block lengths come near this.
    constexpr int maxCyclesPerBlock = 64;

    constexpr float depthThreshold = 0.001f;
    constexpr float defaultEqualityTolerance = 0.01f;

    constexpr uint32_t zeroSeedReplacement = 0x13579BDFu;
    constexpr uint32_t bankSeedBase = 0x517CC1B7u;
    constexpr uint32_t goldenStep = 0x9E3779B9u;

    // A grain's nominal length: 0.14·10^size grain periods, at most 3.5 s.
    constexpr double maxNominalGrainSeconds = 3.5;
    double grainLengthInPeriods (float lengthValue) noexcept
    {
        // From 0.14 periods at size 0 to 1.4 at size 1, where a grain outlasts its period and
        // overlaps the next one.
        return 0.14 * std::pow (10.0, stemrender::clampUnit (lengthValue));
    }

    float finiteOr (float x, float fallback) noexcept
    {
        return std::isfinite (x) ? x : fallback;
    }

    const juce::Identifier lfoType ("LFO");
    const juce::Identifier idProp ("id");
    const juce::Identifier enabledProp ("enabled");
    const juce::Identifier syncProp ("sync");
    const juce::Identifier shapeProp ("shape");
    const juce::Identifier rateProp ("rate");
    const juce::Identifier depthProp ("depth");
} // namespace

//==============================================================================
int syncDivisionIndex (float normalised) noexcept
{
    // halves away from zero: 9 × 0.5 = 4.5 must give row 5
    const int index = roundHalfAway (9.0 * (double) clamp01 (normalised));
    return index < 0 ? 0 : (index > numSyncDivisions - 1 ? numSyncDivisions - 1 : index);
}

double freeGrainRatePerSecond (float normalised) noexcept
{
    return 0.16 * std::pow (175.0, (double) clamp01 (normalised));
}

double grainRatePerSecond (float speedValue, bool tempoSync, float bpm) noexcept
{
    return tempoSync ? syncedCyclesPerSecond (grainSyncDivisions, speedValue, bpm)
                     : freeGrainRatePerSecond (speedValue);
}

double nominalGrainSeconds (float lengthValue, double ratePerSecond) noexcept
{
    // The rate floor keeps a zero rate from dividing by zero. Both length limits are reached in
    // practice: size 0 at 28 grains a second gives 5 ms, raised to 18 ms, and size 1 at 0.1 gives
    // 14 s, cut to 3.5 s.
    return std::clamp (grainLengthInPeriods (lengthValue) / std::max (ratePerSecond, minGrainRatePerSecond),
                       minGrainSeconds, maxNominalGrainSeconds);
}

double nominalGrainSecondsOfPeriod (float lengthValue, double periodSeconds) noexcept
{
    return std::clamp (grainLengthInPeriods (lengthValue) * periodSeconds, minGrainSeconds, maxNominalGrainSeconds);
}

double syncBeatsPerSecond (float bpm) noexcept
{
    constexpr auto tempo = sessionrow::tempoBpm;
    if (! (bpm >= tempo.minValue)) // also catches NaN
        return (double) tempo.minValue / 60.0;

    return (double) (bpm < tempo.maxValue ? bpm : tempo.maxValue) / 60.0;
}

double syncedCyclesPerSecond (const SyncDivisionTable& table, float normalised, float bpm) noexcept
{
    const float beats = table[(size_t) syncDivisionIndex (normalised)].beats;
    // For example 0.5 in the LFO table picks row 5 with 1.5 beats, so 120 BPM gives 2 / 1.5 = 1.33
    // cycles a second.
    return syncBeatsPerSecond (bpm) / (double) (beats > minSyncBeats ? beats : minSyncBeats);
}

//==============================================================================
void ParamLFOSlot::reseed (uint32_t seed) noexcept
{
    // A xorshift generator never leaves state 0, so a zero seed would repeat one level for good.
    const uint32_t s = seed != 0 ? seed : zeroSeedReplacement;
    // The low 16 bits over 65536 stay below 1, as the phase must; 0x13579BDF starts at 0.609.
    phase = (double) (s & 0xFFFFu) / 65536.0;
    rngState = s;
    // Two draws in this order, so that Drift has both ends of its first glide.
    prevRandom = nextRandomValue();
    nextRandom = nextRandomValue();
}

float ParamLFOSlot::nextRandomValue() noexcept
{
    const uint32_t x = xorshift32 (rngState);
    return (float) (x & 0xFFFFFFu) * (1.0f / 8388608.0f) - 1.0f; // 24 bits × 2^-23, minus 1
}

double ParamLFOSlot::currentFrequencyHz (float bpm) const noexcept
{
    // Rates are stored unclamped, so the limit belongs here. NaN or an infinity plays as the
    // default rate.
    const float r = clamp01 (finiteOr (rate.load (std::memory_order_relaxed), defaultRate));

    if (sync.load (std::memory_order_relaxed))
        return syncedCyclesPerSecond (lfoSyncDivisions, r, bpm);

    return freeRateBaseHz * std::pow (freeRateSpan, (double) r);
}

double ParamLFOSlot::blockFrequencyHzRT (float bpm) noexcept
{
    if (sync.load (std::memory_order_relaxed))
        return currentFrequencyHz (bpm);

    const float r = clamp01 (finiteOr (rate.load (std::memory_order_relaxed), defaultRate));
    // The cached rate starts at -1, which a clamped rate cannot equal, so the first free-running
    // block computes the power. The formula must stay the same as in currentFrequencyHz.
    if (r != freeRateOfLastBlock)
    {
        freeRateOfLastBlock = r;
        freeHzOfLastBlock = freeRateBaseHz * std::pow (freeRateSpan, (double) r);
    }
    return freeHzOfLastBlock;
}

float ParamLFOSlot::waveAt (int shapeValue, float t) const noexcept
{
    switch (shapeValue < 0 ? 0 : (shapeValue > 3 ? 3 : shapeValue))
    {
        case (int) LfoShape::Drift:
        {
            const float glide = t * t * (3.0f - 2.0f * t); // smoothstep
            // The glide ends on nextRandom, which becomes prevRandom at the wrap, so the curve has
            // no jump between cycles.
            return prevRandom + (nextRandom - prevRandom) * glide;
        }

        case (int) LfoShape::Tri:
            return t < 0.5f ? 4.0f * t - 1.0f : 3.0f - 4.0f * t;

        // Both branches meet at +1 at t = 0.92; halfway down the fall, at 0.96, the value is 0.
        case (int) LfoShape::Rise:
            // slow rise over 92 % of the cycle, quick fall over the last 8 %
            return t < 0.92f ? 2.0f * (t / 0.92f) - 1.0f
                             : 2.0f * ((t - 0.92f) / -0.08f + 1.0f) - 1.0f;

        case (int) LfoShape::Sine:
        default:
            return (float) std::sin (twoPi * (double) t);
    }
}

float ParamLFOSlot::advanceAndApply (float base, double blockSeconds, float bpm) noexcept
{
    const float d = finiteOr (depth.load (std::memory_order_relaxed), defaultDepth);

    // A negative depth is off too. The phase stands still meanwhile, so the LFO resumes where it
    // stopped.
    if (! enabled.load (std::memory_order_relaxed) || d < depthThreshold)
    {
        lastOffset.store (0.0f, std::memory_order_relaxed);
        return clamp01 (base);
    }

    // An unusable block length holds the phase, but the wave is still applied.
    if (std::isfinite (blockSeconds) && blockSeconds > 0.0)
    {
        phase += blockFrequencyHzRT (bpm) * blockSeconds;

        if (phase >= 1.0)
        {
            // A long block can finish several cycles: phase 3.2 becomes 0.2 and three new levels
            // are drawn. An infinite phase turns into NaN in the subtraction, which the negated
            // test below resets to 0.
            const double whole = std::floor (phase);
            phase -= whole;
            if (! (phase >= 0.0 && phase < 1.0))
                phase = 0.0;

            // one new random level per completed cycle
            const int cycles = whole < (double) maxCyclesPerBlock ? (int) whole : maxCyclesPerBlock;
            // Levels are drawn whatever the shape, so a switch to Drift finds them current.
            for (int i = 0; i < cycles; ++i)
            {
                prevRandom = nextRandom;
                nextRandom = nextRandomValue();
            }
        }
    }

    const float w = waveAt (shape.load (std::memory_order_relaxed), (float) phase);
    // Depth 0.35 swings by ±0.175. lastOffset keeps this swing even where the result is clipped,
    // as with base 0.9 at the crest.
    const float offset = w * (d < 1.0f ? d : 1.0f) * 0.5f;
    lastOffset.store (offset, std::memory_order_relaxed);
    return clamp01 (base + offset);
}

juce::ValueTree ParamLFOSlot::toValueTree (const juce::String& id) const
{
    juce::ValueTree tree (lfoType);
    tree.setProperty (idProp, id, nullptr);
    tree.setProperty (enabledProp, enabled.load(), nullptr);
    tree.setProperty (syncProp, sync.load(), nullptr);
    tree.setProperty (shapeProp, shape.load(), nullptr);
    tree.setProperty (rateProp, (double) rate.load(), nullptr);
    tree.setProperty (depthProp, (double) depth.load(), nullptr);
    return tree;
}

void ParamLFOSlot::fromValueTree (const juce::ValueTree& tree)
{
    // The node's own id is not read here; the caller picks the slot.
    enabled.store (treeProperty::readBool (tree, enabledProp, defaultEnabled));
    sync.store (treeProperty::readBool (tree, syncProp, defaultSync));
    shape.store (treeProperty::readInt (tree, shapeProp, defaultShape));
    // stored unclamped; a value beyond the float range keeps its side (rates clamp at use, a
    // hugely negative depth is off) instead of turning into an infinity
    rate.store (treeProperty::readFloatSaturated (tree, rateProp, defaultRate));
    depth.store (treeProperty::readFloatSaturated (tree, depthProp, defaultDepth));
}

bool ParamLFOSlot::differsFromDefault() const noexcept
{
    // the shape alone is not worth saving
    return enabled.load() || sync.load()
        || std::abs (rate.load() - defaultRate) > defaultEqualityTolerance
        || std::abs (depth.load() - defaultDepth) > defaultEqualityTolerance;
}

//==============================================================================
LfoBank::LfoBank() noexcept
{
    for (int i = 0; i < numSlots; ++i)
        slots[(size_t) i].reseed (bankSeedBase + (uint32_t) (i + 1) * goldenStep);
}

void LfoBank::reseedFromStemSeed (uint32_t stemSeed) noexcept
{
    // The odd step gives each slot a different multiple, and XOR with one seed keeps them
    // different. A result of 0, as for slot 0 with seed 0x9E3779B9, is replaced in reseed.
    for (int i = 0; i < numSlots; ++i)
        slots[(size_t) i].reseed (((uint32_t) (i + 1) * goldenStep) ^ stemSeed);
}

juce::ValueTree LfoBank::toValueTree (const juce::String& type) const
{
    juce::ValueTree tree { juce::Identifier (type) };

    for (int i = 0; i < numSlots; ++i)
        if (slots[(size_t) i].differsFromDefault())
            tree.appendChild (slots[(size_t) i].toValueTree (juce::String (i)), nullptr);

    return tree;
}

void LfoBank::fromValueTree (const juce::ValueTree& tree)
{
    // a track never keeps an LFO the loaded state does not name
    for (auto& slot : slots)
    {
        slot.enabled.store (false);
        slot.sync.store (false);
        slot.lastOffset.store (0.0f);
    }

    if (! tree.isValid())
        return;

    for (const auto& child : tree)
    {
        const int id = treeProperty::readInt (child, idProp, -1);
        // Unknown ids are ignored, and of two children with the same id the later one wins.
        if (id >= 0 && id < numSlots)
            slots[(size_t) id].fromValueTree (child);
    }
}

bool LfoBank::hasAnyActive() const noexcept
{
    for (const auto& slot : slots)
        if (slot.enabled.load (std::memory_order_relaxed))
            return true;

    return false;
}

} // namespace velun
