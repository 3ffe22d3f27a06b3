#include "engine/fx/ModularFXRack.h"

#include "engine/DspHelpers.h"

#include <algorithm>
#include <cmath>

namespace velun
{
namespace
{
constexpr int idx (EffectType t) noexcept { return static_cast<int> (t); }

// Signals of the tail measure (see FxTailMeter): pairs of left/right, then the reverb's eight
// written values. The serial result cur is DC-blocked alongside but not summed.
enum TailSignal
{
    tailH = 0, tailCur = 2, tailDrift = 4, tailCrystals = 6, tailMist = 8, tailBloom = 10,
    tailBall = 12, tailFreeze = 14, tailHalo = 16, tailNebula = 18, tailReverb = 20
};

std::array<float, FxTailMeter::numSignals> makeTailWeights() noexcept
{
    std::array<float, FxTailMeter::numSignals> w {};
    for (int k = 0; k < tailReverb; ++k)
        w[(size_t) k] = 1.0f;
    w[tailCur] = w[tailCur + 1] = 0.0f;
    for (int j = 0; j < SharedReverb::numLines; ++j)
        w[(size_t) (tailReverb + j)] = 0.2f;
    return w;
}

const std::array<float, FxTailMeter::numSignals> tailWeights = makeTailWeights();
} // namespace

std::array<float, numEffectTypes> ModularFXRack::foldSlots (bool enabled, const FxSlotParam* slots, int slotCount) noexcept
{
    std::array<float, numEffectTypes> target {};
    if (slots == nullptr || ! enabled || slotCount <= 0)
        return target;

    const int count = std::min (slotCount, maxSlots);
    for (int s = 0; s < count; ++s)
    {
        const int type = idx (clampEffectType (static_cast<int> (slots[s].type)));
        target[(size_t) type] = std::max (target[(size_t) type], clamp01 (slots[s].amount));
    }
    return target;
}

void ModularFXRack::prepare (double newSampleRate, int)
{
    sampleRate = std::isfinite (newSampleRate) && newSampleRate > 8000.0 ? newSampleRate : 48000.0;
    const double rate = sampleRate;

    duskSwell.prepare (rate);
    wornTape.prepare (rate);
    noir.prepare (rate);
    cinemaReel.prepare (rate);
    ensemble.prepare (rate);
    prismPhaser.prepare (rate);
    leslieOrbit.prepare (rate);
    tranceStepper.prepare (rate);
    polyrhythm.prepare (rate);
    microStutter.prepare (rate);
    haloSubLines.allocate (fxdelay::lengthFor (0.18 * rate, 1024));
    subAbyss.prepare (rate);
    mist.prepare (rate);
    crystals.prepare (rate);
    freezePad.prepare (rate);
    drift.prepare (rate);
    nebulaCloud.prepare (rate);
    harmonicBloom.prepare (rate);
    bouncingBall.prepare (rate);
    reverb.prepare (rate);
    pulseGate.prepare (rate);
    sidechainPump.prepare (rate);
    tailMeter.prepare (rate);
    reset();
}

void ModularFXRack::reset() noexcept
{
    smoothedAmount.fill (0.0f);
    duskSwell.reset();
    wornTape.reset();
    noir.reset();
    cinemaReel.reset();
    ensemble.reset();
    prismPhaser.reset();
    leslieOrbit.reset();
    tranceStepper.reset();
    polyrhythm.reset();
    microStutter.reset();
    haloSubLines.clear();
    haloShimmer.reset();
    subAbyss.reset();
    mist.reset();
    crystals.reset();
    freezePad.reset();
    drift.reset();
    nebulaCloud.reset();
    harmonicBloom.reset();
    bouncingBall.reset();
    reverb.reset();
    pulseGate.reset();
    sidechainPump.reset();
    tailMeter.reset();
    ballHoldsSignal = false;
    tailEnergy = 0.0f;
    tailHold = 0;
}

void ModularFXRack::processStereo (float* left, float* right, int numSamples, bool enabled, const FxSlotParam* slots,
                                   int slotCount, int key, float tuningHz, bool minor, float bpm, double ppqPosition,
                                   bool playing) noexcept
{
    if (! isPrepared() || left == nullptr || right == nullptr)
        return;

    // Slot folding.
    const auto target = foldSlots (enabled, slots, slotCount);

    // Tail state at block start.
    const bool tail = hasTail();

    // Early exit: nothing on, nothing fading, nothing ringing.
    if (! tail)
    {
        bool anyOn = false;
        for (int e = 0; e < numEffectTypes; ++e)
            anyOn = anyOn || target[(size_t) e] > idleAmount || smoothedAmount[(size_t) e] > idleAmount;
        if (! anyOn)
            return;
    }

    // Per-block values.
    auto& ctx = context;
    ctx.setTempo (sampleRate, (double) bpm);
    ctx.ppqPosition = std::isfinite (ppqPosition) ? ppqPosition : -1.0;
    ctx.playing = playing;
    ctx.key = key;
    ctx.minor = minor;
    ctx.tuningHz = tuningHz;
    ctx.hasTail = tail;
    ctx.numSamples = numSamples;

    const auto amountAt = [&] (EffectType t) { return smoothedAmount[(size_t) idx (t)]; };
    const auto targetAt = [&] (EffectType t) { return target[(size_t) idx (t)]; };

    duskSwell.beginBlock (ctx);
    wornTape.beginBlock (ctx, targetAt (EffectType::WornTape), amountAt (EffectType::WornTape));
    noir.beginBlock (ctx, targetAt (EffectType::Noir), amountAt (EffectType::Noir));
    cinemaReel.beginBlock (ctx);
    tranceStepper.beginBlock (ctx);
    haloShimmer.beginBlock (ctx, targetAt (EffectType::HaloShimmer) > idleAmount || amountAt (EffectType::HaloShimmer) > idleAmount);
    crystals.beginBlock (ctx);
    drift.beginBlock (ctx);
    harmonicBloom.beginBlock (ctx);

    if (numSamples <= 0)
        return;

    const int holdSamples = (int) (tailHoldSeconds * sampleRate);
    std::array<float, FxTailMeter::numSignals> measured {};

    for (int i = 0; i < numSamples; ++i)
    {
        // Smoothing.
        for (int e = 0; e < numEffectTypes; ++e)
            smoothedAmount[(size_t) e] += (target[(size_t) e] - smoothedAmount[(size_t) e]) * smoothingStep;

        const float aNoir = amountAt (EffectType::Noir);
        const float aBlossom = amountAt (EffectType::Blossom);
        const float aMist = amountAt (EffectType::Mist);
        const float aDrift = amountAt (EffectType::Drift);
        const float aHalo = amountAt (EffectType::HaloShimmer);
        const float aSub = amountAt (EffectType::SubAbyss);
        const float aFreeze = amountAt (EffectType::FreezePad);
        const float aCrystals = amountAt (EffectType::Crystals);
        const float aNebula = amountAt (EffectType::NebulaCloud);
        const float aBloom = amountAt (EffectType::HarmonicBloom);
        const float aBall = amountAt (EffectType::BouncingBall);
        const float aTape = amountAt (EffectType::WornTape);
        const float aReel = amountAt (EffectType::CinemaReel);
        const float aEnsemble = amountAt (EffectType::Ensemble);
        const float aPhaser = amountAt (EffectType::PrismPhaser);
        const float aGate = amountAt (EffectType::PulseGate);
        const float aSwell = amountAt (EffectType::DuskSwell);
        const float aLeslie = amountAt (EffectType::LeslieOrbit);
        const float aPoly = amountAt (EffectType::Polyrhythm);
        const float aStepper = amountAt (EffectType::TranceStepper);
        const float aPump = amountAt (EffectType::SidechainPump);
        const float aStutter = amountAt (EffectType::MicroStutter);

        float xL = left[i], xR = right[i];

        // The fixed order. Wet signals that do not run count as 0.
        float haloL = 0.0f, haloR = 0.0f, mistL = 0.0f, mistR = 0.0f, crysL = 0.0f, crysR = 0.0f;
        float freezeL = 0.0f, freezeR = 0.0f, driftL = 0.0f, driftR = 0.0f, nebL = 0.0f, nebR = 0.0f;
        float bloomL = 0.0f, bloomR = 0.0f, ballL = 0.0f, ballR = 0.0f;

        if (aSwell > runAmount)   duskSwell.processSample (xL, xR, aSwell);
        if (aTape > runAmount)    wornTape.processSample (xL, xR, aTape);
        if (aNoir > runAmount)    noir.processSample (xL, xR, aNoir);
        if (aReel > runAmount)    cinemaReel.processSample (xL, xR, aReel);
        if (aEnsemble > runAmount) ensemble.processSample (xL, xR, aEnsemble);
        if (aPhaser > runAmount)  prismPhaser.processSample (xL, xR, aPhaser, i);
        if (aLeslie > runAmount)  leslieOrbit.processSample (xL, xR, aLeslie);

        // The sample's beat position (meaningless, and unused, without a host position).
        const double beatPos = ctx.beatPositionAt (i);
        if (aStepper > runAmount) tranceStepper.processSample (xL, xR, aStepper, i, beatPos, ctx);
        if (aPoly > runAmount)    polyrhythm.processSample (xL, xR, aPoly, i, beatPos, ctx);
        if (aStutter > runAmount) microStutter.processSample (xL, xR, aStutter, beatPos, ctx);

        // Halo Shimmer then Sub Abyss on their shared pair.
        const bool haloOn = aHalo > runAmount, subOn = aSub > runAmount;
        if (haloOn || subOn || (tail && aHalo > 0.0001f))
        {
            haloSubLines.write (xL, xR);
            if (haloOn)
                haloShimmer.processSample (haloSubLines, xL, xR, aHalo, haloL, haloR);
            if (subOn)
                subAbyss.processSample (haloSubLines, xL, xR, aSub);
            haloSubLines.advance();
        }

        // Mist.
        if (aMist > runAmount || tail)
        {
            mist.processSample (xL, xR, aMist);
            mistL = mist.outputLeft();
            mistR = mist.outputRight();
        }

        // Crystals (circulates during a tail; mixes into x only while on).
        if (aCrystals > runAmount || tail)
        {
            crystals.processSample (xL, xR, aCrystals);
            crysL = crystals.wetLeft;
            crysR = crystals.wetRight;
        }

        // Freeze Pad (parallel).
        if (aFreeze > runAmount || tail)
            freezePad.processSample (xL, xR, aFreeze, playing, freezeL, freezeR);

        // Drift (parallel).
        if (aDrift > runAmount || tail)
            drift.processSample (xL, xR, aDrift, driftL, driftR);

        // Nebula Cloud.
        if (aNebula > runAmount)
            nebulaCloud.processSample (xL, xR, aNebula, nebL, nebR);

        // Harmonic Bloom (like Crystals).
        if (aBloom > runAmount || tail)
        {
            harmonicBloom.processSample (xL, xR, aBloom);
            bloomL = harmonicBloom.wetLeft;
            bloomR = harmonicBloom.wetRight;
        }

        // Bouncing Ball (parallel).
        if (aBall > idleAmount)
            ballHoldsSignal = true;
        if ((aBall > runAmount || tail) && ballHoldsSignal)
        {
            bouncingBall.processSample (xL, xR, aBall);
            ballL = bouncingBall.wetLeft;
            ballR = bouncingBall.wetRight;
        }

        const float curL = xL, curR = xR;

        // Send level.
        const float send = std::max ({ 0.85f * aHalo, aBlossom, 0.75f * aFreeze, 0.55f * aNebula,
                                       0.45f * aCrystals, 0.42f * aBloom });

        // Shared reverb.
        float revL = 0.0f, revR = 0.0f;
        const bool reverbOn = send > runAmount || tail;
        if (reverbOn)
        {
            const float dryToReverb = aBlossom > idleAmount ? 0.48f : 0.0f;
            const float inL = (curL + 0.55f * aDrift * driftL + 0.35f * aBall * ballL) * dryToReverb
                              + 0.52f * aHalo * haloL + 0.48f * aFreeze * freezeL + 0.32f * aCrystals * crysL
                              + 0.45f * aNebula * nebL + 0.38f * aBloom * bloomL;
            const float inR = (curR + 0.55f * aDrift * driftR + 0.35f * aBall * ballR) * dryToReverb
                              + 0.52f * aHalo * haloR + 0.48f * aFreeze * freezeR + 0.32f * aCrystals * crysR
                              + 0.45f * aNebula * nebR + 0.38f * aBloom * bloomR;
            // The tail measure takes the eight written values one by one (DC-blocked) instead of their sum.
            reverb.processSample (inL, inR, send, revL, revR);
        }

        // Final sum.
        const float dryScale = (1.0f - 0.75f * aFreeze) * (1.0f - 0.55f * aDrift) * (1.0f - 0.88f * aBlossom);
        float hL = curL * dryScale + 1.15f * aDrift * driftL + 1.18f * aBall * ballL + 1.38f * send * revL + 0.95f * aFreeze * freezeL;
        float hR = curR * dryScale + 1.15f * aDrift * driftR + 1.18f * aBall * ballR + 1.38f * send * revR + 0.95f * aFreeze * freezeR;

        // Tail measurement on DC-blocked signals.
        measured[tailH] = hL;             measured[tailH + 1] = hR;
        measured[tailCur] = curL;         measured[tailCur + 1] = curR;
        measured[tailDrift] = driftL;     measured[tailDrift + 1] = driftR;
        measured[tailCrystals] = crysL;   measured[tailCrystals + 1] = crysR;
        measured[tailMist] = mistL;       measured[tailMist + 1] = mistR;
        measured[tailBloom] = bloomL;     measured[tailBloom + 1] = bloomR;
        measured[tailBall] = ballL;       measured[tailBall + 1] = ballR;
        measured[tailFreeze] = freezeL;   measured[tailFreeze + 1] = freezeR;
        measured[tailHalo] = haloL;       measured[tailHalo + 1] = haloR;
        measured[tailNebula] = nebL;      measured[tailNebula + 1] = nebR;
        for (int j = 0; j < SharedReverb::numLines; ++j)
            measured[(size_t) (tailReverb + j)] = reverbOn ? reverb.written[(size_t) j] : 0.0f;

        const float level = tailMeter.measure (measured, tailWeights);
        tailEnergy = std::max (tailEnergy * tailEnergyDecay, level);

        const bool ringing = aHalo > runAmount || aFreeze > runAmount || aBall > runAmount || aBloom > runAmount
                             || aCrystals > runAmount || aDrift > runAmount || aMist > runAmount || send > runAmount;
        const float curLevel = std::abs (tailMeter.blockedValue (tailCur)) + std::abs (tailMeter.blockedValue (tailCur + 1));
        if (ringing && (curLevel > 0.000015f || level > 0.000025f))
            tailHold = holdSamples;
        else if (tailHold > 0)
            --tailHold;

        // Pulse Gate and Sidechain Pump act on the sum.
        if (aGate > runAmount) pulseGate.processSample (hL, hR, aGate, beatPos, ctx);
        if (aPump > runAmount) sidechainPump.processSample (hL, hR, aPump, beatPos, ctx);

        left[i] = hL;
        right[i] = hR;
    }
}
} // namespace velun
