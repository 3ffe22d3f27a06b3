#include "engine/fx/ModularFXRack.h"

#include "engine/DspHelpers.h"

#include <algorithm>
#include <cmath>
#include <limits>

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
/** Hands each unbroken stretch of samples on which an effect runs (its amount above the run
    threshold, or the rack ringing) to process (first sample, count); the samples between get a
    silent wet pair in `wet` (one pair every `stride` floats). */
template <typename Process>
void forEachRunningStretch (const float* amount, float threshold, bool tail, int n, float* wet, int stride,
                            Process&& process)
{
    const auto runs = [amount, threshold, tail] (int k) { return amount[k] > threshold || tail; };
    int k = 0;
    while (k < n)
    {
        if (! runs (k))
        {
            float* pair = wet + k * stride;
            pair[0] = pair[1] = 0.0f;
            ++k;
            continue;
        }
        int end = k + 1;
        while (end < n && runs (end))
            ++end;
        process (k, end - k);
        k = end;
    }
}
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

    // The block runs in stretches of at most runLength samples, effect by effect: no effect reads
    // another's state, only the signal handed down the fixed order, so each effect can take a
    // whole stretch in one go.
    for (int start = 0; start < numSamples; start += runLength)
    {
        const int n = std::min (runLength, numSamples - start);
        smoothAmounts (target, n);
        runSerialEffects (left + start, right + start, start, n, tail);
        runSharedReverb (left + start, right + start, n, tail);
        if (! std::isfinite (finishRun (left + start, right + start, start, n)))
            recoverFromNonFinite (left + start, right + start, n, tail);
    }
}

void ModularFXRack::recoverFromNonFinite (float* left, float* right, int n, bool tail) noexcept
{
    // Rare path: a NaN or infinity reached the stretch's output or the tail measure. Every
    // effect that ran on the stretch may hold it in a filter, feedback loop or line, and would
    // keep it (and hand it to every effect after it) for good; effects that did not run cannot
    // have taken it in and keep their state.
    for (int k = 0; k < n; ++k)
    {
        if (! std::isfinite (left[k]))
            left[k] = 0.0f;
        if (! std::isfinite (right[k]))
            right[k] = 0.0f;
    }

    const auto ran = [this, n] (EffectType t)
    {
        const float* a = amountRun[(size_t) idx (t)].data();
        return std::any_of (a, a + n, [] (float v) { return v > runAmount; });
    };
    // Effects that also circulate while the rack rings out.
    const auto ranOrRang = [&ran, tail] (EffectType t) { return tail || ran (t); };
    using E = EffectType;

    if (ran (E::DuskSwell)) duskSwell.reset();
    if (ran (E::WornTape)) wornTape.reset();
    if (ran (E::Noir)) noir.reset();
    if (ran (E::CinemaReel)) cinemaReel.reset();
    if (ran (E::Ensemble)) ensemble.reset();
    if (ran (E::PrismPhaser)) prismPhaser.reset();
    if (ran (E::LeslieOrbit)) leslieOrbit.reset();
    if (ran (E::TranceStepper)) tranceStepper.reset();
    if (ran (E::Polyrhythm)) polyrhythm.reset();
    if (ran (E::MicroStutter)) microStutter.reset();
    if (ranOrRang (E::HaloShimmer) || ran (E::SubAbyss)) haloSubLines.clear();
    if (ran (E::HaloShimmer)) haloShimmer.reset();
    if (ran (E::SubAbyss)) subAbyss.reset();
    if (ranOrRang (E::Mist)) mist.reset();
    if (ranOrRang (E::Crystals)) crystals.reset();
    if (ranOrRang (E::FreezePad)) freezePad.reset();
    if (ranOrRang (E::Drift)) drift.reset();
    if (ran (E::NebulaCloud)) nebulaCloud.reset();
    if (ranOrRang (E::HarmonicBloom)) harmonicBloom.reset();
    if (ranOrRang (E::BouncingBall))
    {
        bouncingBall.reset();
        ballHoldsSignal = false;
    }
    if (tail || std::any_of (sendRun.begin(), sendRun.begin() + n, [] (float v) { return v > runAmount; }))
        reverb.reset(); // its clamp would otherwise pin every line at -1 behind NaN diffusers
    if (ran (E::PulseGate)) pulseGate.reset();
    if (ran (E::SidechainPump)) sidechainPump.reset();

    // The tail measure's DC blockers never forget a NaN.
    if (! tailMeter.isFinite())
        tailMeter.reset();
    if (! std::isfinite (tailEnergy))
        tailEnergy = 0.0f;
}

void ModularFXRack::smoothAmounts (const std::array<float, numEffectTypes>& target, int n) noexcept
{
    for (int e = 0; e < numEffectTypes; ++e)
    {
        float a = smoothedAmount[(size_t) e];
        const float t = target[(size_t) e];
        float* out = amountRun[(size_t) e].data();
        if (a == t)
        {
            // (t - a) * step is 0: the amount holds exactly, and the run may already hold it.
            if (! (heldAmount[(size_t) e] == a))
            {
                std::fill (out, out + runLength, a);
                heldAmount[(size_t) e] = a;
            }
            continue;
        }
        heldAmount[(size_t) e] = std::numeric_limits<float>::quiet_NaN();
        for (int k = 0; k < n; ++k)
        {
            a += (t - a) * smoothingStep;
            out[k] = a;
        }
        smoothedAmount[(size_t) e] = a;
    }
}

void ModularFXRack::runSerialEffects (float* xL, float* xR, int start, int n, bool tail) noexcept
{
    const auto& ctx = context;
    const auto amounts = [this] (EffectType t) { return amountRun[(size_t) idx (t)].data(); };
    // Sample k's wet signal s goes to signals[k * numSignals + s].
    float* const signals = signalRun.data();
    constexpr int stride = FxTailMeter::numSignals;

    // The fixed order. Wet signals that do not run count as 0.
    {
        const float* a = amounts (EffectType::DuskSwell);
        for (int k = 0; k < n; ++k)
            if (a[k] > runAmount) duskSwell.processSample (xL[k], xR[k], a[k]);
    }
    {
        const float* a = amounts (EffectType::WornTape);
        for (int k = 0; k < n; ++k)
            if (a[k] > runAmount) wornTape.processSample (xL[k], xR[k], a[k]);
    }
    {
        const float* a = amounts (EffectType::Noir);
        for (int k = 0; k < n; ++k)
            if (a[k] > runAmount) noir.processSample (xL[k], xR[k], a[k]);
    }
    {
        const float* a = amounts (EffectType::CinemaReel);
        for (int k = 0; k < n; ++k)
            if (a[k] > runAmount) cinemaReel.processSample (xL[k], xR[k], a[k]);
    }
    {
        const float* a = amounts (EffectType::Ensemble);
        for (int k = 0; k < n; ++k)
            if (a[k] > runAmount) ensemble.processSample (xL[k], xR[k], a[k]);
    }
    {
        const float* a = amounts (EffectType::PrismPhaser);
        for (int k = 0; k < n; ++k)
            if (a[k] > runAmount) prismPhaser.processSample (xL[k], xR[k], a[k], start + k);
    }
    {
        const float* a = amounts (EffectType::LeslieOrbit);
        for (int k = 0; k < n; ++k)
            if (a[k] > runAmount) leslieOrbit.processSample (xL[k], xR[k], a[k]);
    }

    // The sample's beat position (meaningless, and unused, without a host position).
    {
        const float* a = amounts (EffectType::TranceStepper);
        for (int k = 0; k < n; ++k)
            if (a[k] > runAmount) tranceStepper.processSample (xL[k], xR[k], a[k], start + k, ctx.beatPositionAt (start + k), ctx);
    }
    {
        const float* a = amounts (EffectType::Polyrhythm);
        for (int k = 0; k < n; ++k)
            if (a[k] > runAmount) polyrhythm.processSample (xL[k], xR[k], a[k], start + k, ctx.beatPositionAt (start + k), ctx);
    }
    {
        const float* a = amounts (EffectType::MicroStutter);
        for (int k = 0; k < n; ++k)
            if (a[k] > runAmount) microStutter.processSample (xL[k], xR[k], a[k], ctx.beatPositionAt (start + k), ctx);
    }

    // Halo Shimmer then Sub Abyss on their shared pair.
    {
        const float* aHalo = amounts (EffectType::HaloShimmer);
        const float* aSub = amounts (EffectType::SubAbyss);
        for (int k = 0; k < n; ++k)
        {
            float* wet = signals + k * stride + tailHalo;
            wet[0] = wet[1] = 0.0f;
            const bool haloOn = aHalo[k] > runAmount, subOn = aSub[k] > runAmount;
            if (haloOn || subOn || (tail && aHalo[k] > 0.0001f))
            {
                haloSubLines.write (xL[k], xR[k]);
                if (haloOn)
                    haloShimmer.processSample (haloSubLines, xL[k], xR[k], aHalo[k], wet[0], wet[1]);
                if (subOn)
                    subAbyss.processSample (haloSubLines, xL[k], xR[k], aSub[k]);
                haloSubLines.advance();
            }
        }
    }

    // Mist.
    {
        const float* a = amounts (EffectType::Mist);
        forEachRunningStretch (a, runAmount, tail, n, signals + tailMist, stride, [&] (int k, int count)
        {
            mist.processRun (xL + k, xR + k, a + k, signals + k * stride + tailMist, stride, count);
        });
    }

    // Crystals (circulates during a tail; mixes into x only while on).
    {
        const float* a = amounts (EffectType::Crystals);
        for (int k = 0; k < n; ++k)
        {
            float* wet = signals + k * stride + tailCrystals;
            wet[0] = wet[1] = 0.0f;
            if (a[k] > runAmount || tail)
            {
                crystals.processSample (xL[k], xR[k], a[k]);
                wet[0] = crystals.wetLeft;
                wet[1] = crystals.wetRight;
            }
        }
    }

    // Freeze Pad (parallel).
    {
        const float* a = amounts (EffectType::FreezePad);
        for (int k = 0; k < n; ++k)
        {
            float* wet = signals + k * stride + tailFreeze;
            wet[0] = wet[1] = 0.0f;
            if (a[k] > runAmount || tail)
                freezePad.processSample (xL[k], xR[k], a[k], ctx.playing, wet[0], wet[1]);
        }
    }

    // Drift (parallel).
    {
        const float* a = amounts (EffectType::Drift);
        forEachRunningStretch (a, runAmount, tail, n, signals + tailDrift, stride, [&] (int k, int count)
        {
            drift.processRun (xL + k, xR + k, a + k, signals + k * stride + tailDrift, stride, count);
        });
    }

    // Nebula Cloud.
    {
        const float* a = amounts (EffectType::NebulaCloud);
        for (int k = 0; k < n; ++k)
        {
            float* wet = signals + k * stride + tailNebula;
            wet[0] = wet[1] = 0.0f;
            if (a[k] > runAmount)
                nebulaCloud.processSample (xL[k], xR[k], a[k], wet[0], wet[1]);
        }
    }

    // Harmonic Bloom (like Crystals).
    {
        const float* a = amounts (EffectType::HarmonicBloom);
        for (int k = 0; k < n; ++k)
        {
            float* wet = signals + k * stride + tailBloom;
            wet[0] = wet[1] = 0.0f;
            if (a[k] > runAmount || tail)
            {
                harmonicBloom.processSample (xL[k], xR[k], a[k]);
                wet[0] = harmonicBloom.wetLeft;
                wet[1] = harmonicBloom.wetRight;
            }
        }
    }

    // Bouncing Ball (parallel).
    {
        const float* a = amounts (EffectType::BouncingBall);
        for (int k = 0; k < n; ++k)
        {
            float* wet = signals + k * stride + tailBall;
            wet[0] = wet[1] = 0.0f;
            if (a[k] > idleAmount)
                ballHoldsSignal = true;
            if ((a[k] > runAmount || tail) && ballHoldsSignal)
            {
                bouncingBall.processSample (xL[k], xR[k], a[k]);
                wet[0] = bouncingBall.wetLeft;
                wet[1] = bouncingBall.wetRight;
            }
        }
    }
}

void ModularFXRack::runSharedReverb (const float* curL, const float* curR, int n, bool tail) noexcept
{
    const auto amounts = [this] (EffectType t) { return amountRun[(size_t) idx (t)].data(); };
    const float* aHalo = amounts (EffectType::HaloShimmer);
    const float* aBlossom = amounts (EffectType::Blossom);
    const float* aFreeze = amounts (EffectType::FreezePad);
    const float* aNebula = amounts (EffectType::NebulaCloud);
    const float* aCrystals = amounts (EffectType::Crystals);
    const float* aBloom = amounts (EffectType::HarmonicBloom);
    const float* aDrift = amounts (EffectType::Drift);
    const float* aBall = amounts (EffectType::BouncingBall);
    constexpr int stride = FxTailMeter::numSignals;

    float* send = sendRun.data();
    float* inL = reverbInLeft.data();
    float* inR = reverbInRight.data();
    for (int k = 0; k < n; ++k)
    {
        send[k] = std::max ({ 0.85f * aHalo[k], aBlossom[k], 0.75f * aFreeze[k], 0.55f * aNebula[k],
                              0.45f * aCrystals[k], 0.42f * aBloom[k] });
        const float dryToReverb = aBlossom[k] > idleAmount ? 0.48f : 0.0f;
        const float* w = signalRun.data() + k * stride;
        inL[k] = (curL[k] + 0.55f * aDrift[k] * w[tailDrift] + 0.35f * aBall[k] * w[tailBall]) * dryToReverb
                 + 0.52f * aHalo[k] * w[tailHalo] + 0.48f * aFreeze[k] * w[tailFreeze]
                 + 0.32f * aCrystals[k] * w[tailCrystals] + 0.45f * aNebula[k] * w[tailNebula]
                 + 0.38f * aBloom[k] * w[tailBloom];
        inR[k] = (curR[k] + 0.55f * aDrift[k] * w[tailDrift + 1] + 0.35f * aBall[k] * w[tailBall + 1]) * dryToReverb
                 + 0.52f * aHalo[k] * w[tailHalo + 1] + 0.48f * aFreeze[k] * w[tailFreeze + 1]
                 + 0.32f * aCrystals[k] * w[tailCrystals + 1] + 0.45f * aNebula[k] * w[tailNebula + 1]
                 + 0.38f * aBloom[k] * w[tailBloom + 1];
    }

    // The reverb runs (and moves on) only on the samples where it is on: stretch by stretch.
    float* outL = reverbOutLeft.data();
    float* outR = reverbOutRight.data();
    int k = 0;
    while (k < n)
    {
        const bool on = send[k] > runAmount || tail;
        int end = k + 1;
        while (end < n && (send[end] > runAmount || tail) == on)
            ++end;
        if (on)
        {
            // The tail measure takes the eight written values one by one (DC-blocked) instead of their sum.
            reverb.processBlock (inL + k, inR + k, send + k, outL + k, outR + k,
                                 signalRun.data() + k * stride + tailReverb, stride, end - k);
        }
        else
        {
            for (int m = k; m < end; ++m)
            {
                outL[m] = outR[m] = 0.0f;
                std::fill_n (signalRun.data() + m * stride + tailReverb, SharedReverb::numLines, 0.0f);
            }
        }
        k = end;
    }
}

float ModularFXRack::finishRun (float* left, float* right, int start, int n) noexcept
{
    const auto& ctx = context;
    const auto amounts = [this] (EffectType t) { return amountRun[(size_t) idx (t)].data(); };
    const float* aHalo = amounts (EffectType::HaloShimmer);
    const float* aBlossom = amounts (EffectType::Blossom);
    const float* aFreeze = amounts (EffectType::FreezePad);
    const float* aCrystals = amounts (EffectType::Crystals);
    const float* aBloom = amounts (EffectType::HarmonicBloom);
    const float* aDrift = amounts (EffectType::Drift);
    const float* aBall = amounts (EffectType::BouncingBall);
    const float* aMist = amounts (EffectType::Mist);
    const float* aGate = amounts (EffectType::PulseGate);
    const float* aPump = amounts (EffectType::SidechainPump);
    const int holdSamples = (int) (tailHoldSeconds * sampleRate);
    constexpr int stride = FxTailMeter::numSignals;
    // The health check: a NaN or infinity anywhere in the output or in any measured wet signal
    // (every effect's and the reverb's input feed one of them) makes this sum non-finite.
    float check = 0.0f;

    for (int k = 0; k < n; ++k)
    {
        float* measured = signalRun.data() + k * stride;
        const float curL = left[k], curR = right[k];
        const float send = sendRun[(size_t) k];
        const float driftL = measured[tailDrift], driftR = measured[tailDrift + 1];
        const float ballL = measured[tailBall], ballR = measured[tailBall + 1];
        const float freezeL = measured[tailFreeze], freezeR = measured[tailFreeze + 1];

        // Final sum.
        const float dryScale = (1.0f - 0.75f * aFreeze[k]) * (1.0f - 0.55f * aDrift[k]) * (1.0f - 0.88f * aBlossom[k]);
        float hL = curL * dryScale + 1.15f * aDrift[k] * driftL + 1.18f * aBall[k] * ballL
                   + 1.38f * send * reverbOutLeft[(size_t) k] + 0.95f * aFreeze[k] * freezeL;
        float hR = curR * dryScale + 1.15f * aDrift[k] * driftR + 1.18f * aBall[k] * ballR
                   + 1.38f * send * reverbOutRight[(size_t) k] + 0.95f * aFreeze[k] * freezeR;

        // Tail measurement on DC-blocked signals (the wet ones and the reverb's are in place).
        measured[tailH] = hL;
        measured[tailH + 1] = hR;
        measured[tailCur] = curL;
        measured[tailCur + 1] = curR;

        const float level = tailMeter.measure (measured, tailWeights);
        tailEnergy = std::max (tailEnergy * tailEnergyDecay, level);

        const bool ringing = aHalo[k] > runAmount || aFreeze[k] > runAmount || aBall[k] > runAmount
                             || aBloom[k] > runAmount || aCrystals[k] > runAmount || aDrift[k] > runAmount
                             || aMist[k] > runAmount || send > runAmount;
        const float curLevel = std::abs (tailMeter.blockedValue (tailCur)) + std::abs (tailMeter.blockedValue (tailCur + 1));
        if (ringing && (curLevel > 0.000015f || level > 0.000025f))
            tailHold = holdSamples;
        else if (tailHold > 0)
            --tailHold;

        // Pulse Gate and Sidechain Pump act on the sum.
        const double beatPos = ctx.beatPositionAt (start + k);
        if (aGate[k] > runAmount) pulseGate.processSample (hL, hR, aGate[k], beatPos, ctx);
        if (aPump[k] > runAmount) sidechainPump.processSample (hL, hR, aPump[k], beatPos, ctx);

        left[k] = hL;
        right[k] = hR;
        check += (hL + hR) + level;
    }
    return check;
}
} // namespace velun
