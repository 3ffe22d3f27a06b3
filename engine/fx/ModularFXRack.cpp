#include "engine/fx/ModularFXRack.h"

#include "engine/DspHelpers.h"
#include "engine/HostSampleRate.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/Float4.h"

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

static_assert (tailCrystals == tailDrift + 2 && tailBloom == tailMist + 2 && tailFreeze == tailBall + 2
                   && tailNebula == tailHalo + 2, "the reverb's input mix reads the wet pairs four signals at a time");
static_assert (tailCur + 1 < 4, "the hold reads the serial result's blocked values among the first four signals");

// Four rows of the tail measure's signals (samples k .. k + 3) from signal `first` on, turned so
// that vector j holds signal first + j of the four samples.
struct FourSignals
{
    Float4 s[4];
};

inline FourSignals loadFourSignals (const float* rows, int first) noexcept
{
    constexpr int stride = FxTailMeter::numSignals;
    FourSignals v { { Float4::load (rows + first), Float4::load (rows + stride + first),
                      Float4::load (rows + 2 * stride + first), Float4::load (rows + 3 * stride + first) } };
    transpose4 (v.s[0], v.s[1], v.s[2], v.s[3]);
    return v;
}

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

// One entry of the order tables: how the rack drives one effect (or the Halo Shimmer / Sub Abyss
// pair) through its FxRun face. Calls go per block and per stretch, never per sample.
struct Stage
{
    EffectType type;  // whose target and smoothed amount beginBlock receives
    int wetSignal;    // where its wet pair goes among the tail measure's signals, or noWet
    void (*begin) (ModularFXRack&, const FxBlockContext&, float target, float smoothed) noexcept;
    bool (*run) (ModularFXRack&, const FxRun&) noexcept;
    void (*reset) (ModularFXRack&, const FxRun&) noexcept; // after a stretch that went non-finite
};

constexpr int noWet = -1;

template <auto effect>
constexpr Stage stage (EffectType type, int wetSignal = noWet) noexcept
{
    return { type, wetSignal,
             [] (ModularFXRack& r, const FxBlockContext& c, float target, float smoothed) noexcept
             { (r.*effect).beginBlock (c, target, smoothed); },
             [] (ModularFXRack& r, const FxRun& run) noexcept { return (r.*effect).processRun (run); },
             [] (ModularFXRack& r, const FxRun&) noexcept { (r.*effect).reset(); } };
}

HaloSubStage haloAndSub (ModularFXRack& r) noexcept { return { r.haloSubLines, r.haloShimmer, r.subAbyss }; }

constexpr Stage haloSubStage {
    EffectType::HaloShimmer, tailHalo,
    [] (ModularFXRack& r, const FxBlockContext& c, float target, float smoothed) noexcept
    { r.haloShimmer.beginBlock (c, target, smoothed); }, // Sub Abyss has no per-block values
    [] (ModularFXRack& r, const FxRun& run) noexcept { return haloAndSub (r).processRun (run); },
    [] (ModularFXRack& r, const FxRun& run) noexcept { haloAndSub (r).resetAfter (run); }
};

using R = ModularFXRack;
using E = EffectType;

// The fixed serial order on the wet bus, whatever order the slots are in. Serial effects replace
// the signal; parallel ones (Freeze Pad, Drift, Bouncing Ball) read it and hand a wet pair to the
// sum. The reverb and the sum follow (runSharedReverb, finishRun).
constexpr std::array<Stage, 18> serialOrder { {
    stage<&R::duskSwell> (E::DuskSwell),
    stage<&R::wornTape> (E::WornTape),
    stage<&R::noir> (E::Noir),
    stage<&R::cinemaReel> (E::CinemaReel),
    stage<&R::ensemble> (E::Ensemble),
    stage<&R::prismPhaser> (E::PrismPhaser),
    stage<&R::leslieOrbit> (E::LeslieOrbit),
    stage<&R::tranceStepper> (E::TranceStepper),
    stage<&R::polyrhythm> (E::Polyrhythm),
    stage<&R::microStutter> (E::MicroStutter),
    haloSubStage,
    stage<&R::mist> (E::Mist, tailMist),
    stage<&R::crystals> (E::Crystals, tailCrystals),
    stage<&R::freezePad> (E::FreezePad, tailFreeze),
    stage<&R::drift> (E::Drift, tailDrift),
    stage<&R::nebulaCloud> (E::NebulaCloud, tailNebula),
    stage<&R::harmonicBloom> (E::HarmonicBloom, tailBloom),
    stage<&R::bouncingBall> (E::BouncingBall, tailBall),
} };

// The effects on the final sum, after the tail measure took it.
constexpr std::array<Stage, 2> sumOrder { {
    stage<&R::pulseGate> (E::PulseGate),
    stage<&R::sidechainPump> (E::SidechainPump),
} };
static_assert (serialOrder.size() + sumOrder.size() <= 32, "ranStages holds one bit per stage");

// Every effect runs exactly once: Sub Abyss inside Halo Shimmer's stage, Blossom as the reverb's level.
constexpr bool everyEffectRunsOnce() noexcept
{
    int runs[numEffectTypes] {};
    for (const auto& s : serialOrder)
        ++runs[idx (s.type)];
    for (const auto& s : sumOrder)
        ++runs[idx (s.type)];
    ++runs[idx (E::SubAbyss)];
    ++runs[idx (E::Blossom)];
    for (int e = 0; e < numEffectTypes; ++e)
        if (runs[e] != 1)
            return false;
    return true;
}
static_assert (everyEffectRunsOnce(), "an effect is missing from the order tables or runs twice");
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
    sampleRate = usableSampleRate (newSampleRate);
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
    tailEnergy = 0.0f;
    tailHold = 0;
}

void ModularFXRack::processStereo (float* left, float* right, const BlockContext& block,
                                   const FxRackInput& input) noexcept
{
    if (! isPrepared() || left == nullptr || right == nullptr)
        return;

    // Slot folding.
    const auto target = foldSlots (input.enabled, input.slots, input.slotCount);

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

    // Per-block values, derived once here so that every effect reads the same clock and tail flag.
    const int numSamples = block.numSamples;
    auto& ctx = context;
    ctx.setTempo (sampleRate, (double) block.bpm, block.positionBpm);
    ctx.ppqPosition = block.ppq;
    ctx.playing = block.playing;
    ctx.key = input.key;
    ctx.minor = input.minor;
    ctx.tuningHz = block.tuningHz;
    ctx.hasTail = tail;
    ctx.numSamples = numSamples;

    // Per-block values of every effect, from its target and its smoothed amount at block start.
    const auto begin = [&] (const Stage& s) { s.begin (*this, ctx, target[(size_t) idx (s.type)], smoothedAmount[(size_t) idx (s.type)]); };
    for (const auto& s : serialOrder)
        begin (s);
    for (const auto& s : sumOrder)
        begin (s);

    if (numSamples <= 0)
        return;

    // The block runs in stretches of at most runLength samples, effect by effect: no effect reads
    // another's state, only the signal handed down the fixed order, so each effect can take a
    // whole stretch in one go.
    for (int start = 0; start < numSamples; start += runLength)
    {
        const int n = std::min (runLength, numSamples - start);
        smoothAmounts (target, n);
        const FxRun run = makeRun (left + start, right + start, start, n, tail);
        runSerialEffects (run);
        runSharedReverb (run.left, run.right, n, tail);
        if (! std::isfinite (finishRun (run)))
            recoverFromNonFinite (run);
    }
}

void ModularFXRack::recoverFromNonFinite (const FxRun& run) noexcept
{
    // Rare path: a NaN or infinity reached the stretch's output or the tail measure. Every
    // effect that ran on the stretch may hold it in a filter, feedback loop or line, and would
    // keep it (and hand it to every effect after it) for good; effects that did not run cannot
    // have taken it in and keep their state.
    const int n = run.n;
    for (int k = 0; k < n; ++k)
    {
        if (! std::isfinite (run.left[k]))
            run.left[k] = 0.0f;
        if (! std::isfinite (run.right[k]))
            run.right[k] = 0.0f;
    }

    const auto resetIfRan = [&] (const Stage& s, size_t bit)
    {
        if ((ranStages >> bit) & 1u)
            s.reset (*this, run);
    };
    for (size_t s = 0; s < serialOrder.size(); ++s)
        resetIfRan (serialOrder[s], s);
    for (size_t s = 0; s < sumOrder.size(); ++s)
        resetIfRan (sumOrder[s], serialOrder.size() + s);
    if (run.tail || std::any_of (sendRun.begin(), sendRun.begin() + n, [] (float v) { return v > runAmount; }))
        reverb.reset(); // its clamp would otherwise pin every line at -1 behind NaN diffusers

    // The tail measure's DC blockers never forget a NaN.
    if (! tailMeter.isFinite())
        tailMeter.reset();
    if (! std::isfinite (tailEnergy))
        tailEnergy = 0.0f;
}

void ModularFXRack::smoothAmounts (const std::array<float, numEffectTypes>& target, int n) noexcept
{
    int gliding[numEffectTypes];
    int numGliding = 0;
    for (int e = 0; e < numEffectTypes; ++e)
    {
        const float a = smoothedAmount[(size_t) e];
        const float t = target[(size_t) e];
        // At the target, or a step short of it where (t - a) * step no longer moves a (the
        // smoothing settles there for good): the amount holds exactly.
        if (a == t || a + (t - a) * smoothingStep == a)
        {
            // The run may already hold it.
            if (! (heldAmount[(size_t) e] == a))
            {
                float* out = amountRun[(size_t) e].data();
                std::fill (out, out + runLength, a);
                heldAmount[(size_t) e] = a;
            }
            continue;
        }
        heldAmount[(size_t) e] = std::numeric_limits<float>::quiet_NaN();
        gliding[numGliding++] = e;
    }

    // Each glide is a chain of dependent steps, a subtract, a multiply and an add per sample, so
    // it waits on latency, not on arithmetic: after a rewind every amount in use glides up from
    // 0 at once. Four glides share the four lanes of one register, each lane doing exactly the
    // scalar step below.
    int g = 0;
    for (; g + 4 <= numGliding; g += 4)
        glideFour (gliding + g, target, n);
    for (; g < numGliding; ++g)
    {
        const int e = gliding[g];
        float a = smoothedAmount[(size_t) e];
        const float t = target[(size_t) e];
        float* out = amountRun[(size_t) e].data();
        for (int k = 0; k < n; ++k)
        {
            a += (t - a) * smoothingStep;
            out[k] = a;
        }
        smoothedAmount[(size_t) e] = a;
    }
}

void ModularFXRack::glideFour (const int* effects, const std::array<float, numEffectTypes>& target, int n) noexcept
{
    float* out[4];
    alignas (16) float start[4], goal[4];
    for (int j = 0; j < 4; ++j)
    {
        const auto e = (size_t) effects[j];
        out[j] = amountRun[e].data();
        start[j] = smoothedAmount[e];
        goal[j] = target[e];
    }
    Float4 a = Float4::loadAligned (start);
    const Float4 t = Float4::loadAligned (goal), step = Float4::broadcast (smoothingStep);
    const auto next = [&]
    {
        a = a + (t - a) * step;
        return a;
    };
    int k = 0;
    for (; k + 4 <= n; k += 4)
    {
        // Four samples of four glides, then turned so that each glide's four go out together.
        Float4 s0 = next(), s1 = next(), s2 = next(), s3 = next();
        transpose4 (s0, s1, s2, s3);
        s0.store (out[0] + k);
        s1.store (out[1] + k);
        s2.store (out[2] + k);
        s3.store (out[3] + k);
    }
    for (; k < n; ++k)
    {
        alignas (16) float lanes[4];
        next().storeAligned (lanes);
        for (int j = 0; j < 4; ++j)
            out[j][k] = lanes[j];
    }
    a.storeAligned (start);
    for (int j = 0; j < 4; ++j)
        smoothedAmount[(size_t) effects[j]] = start[j];
}

FxRun ModularFXRack::makeRun (float* left, float* right, int start, int n, bool tail) const noexcept
{
    FxRun run;
    run.left = left;
    run.right = right;
    run.start = start;
    run.n = n;
    run.amounts = &amountRun;
    run.wetStride = FxTailMeter::numSignals;
    run.tail = tail;
    run.context = &context;
    return run;
}

void ModularFXRack::runSerialEffects (const FxRun& run) noexcept
{
    // Sample k's wet pair goes to the tail measure's signals, signalRun[k * numSignals + s]; a
    // wet signal that does not run on a sample counts as 0 there.
    FxRun stageRun = run;
    ranStages = 0;
    for (size_t s = 0; s < serialOrder.size(); ++s)
    {
        const Stage& st = serialOrder[s];
        stageRun.wet = st.wetSignal == noWet ? nullptr : signalRun.data() + st.wetSignal;
        if (st.run (*this, stageRun))
            ranStages |= 1u << s;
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
    const auto mixSample = [&] (int k)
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
    };
    int k = 0;
    // The same sums four samples at a time, operation for operation. max (next, largest) keeps
    // `largest` on a tie or a NaN, as std::max over the list does.
    const auto c = [] (float v) { return Float4::broadcast (v); };
    const auto scaled = [] (float v, const float* a) { return Float4::broadcast (v) * Float4::load (a); };
    for (; k + 4 <= n; k += 4)
    {
        const Float4 blossom = Float4::load (aBlossom + k);
        const Float4 halo = scaled (0.85f, aHalo + k), freeze = scaled (0.75f, aFreeze + k);
        const Float4 nebula = scaled (0.55f, aNebula + k), crystals = scaled (0.45f, aCrystals + k);
        const Float4 bloom = scaled (0.42f, aBloom + k);
        Float4 largest = max (blossom, halo);
        largest = max (freeze, largest);
        largest = max (nebula, largest);
        largest = max (crystals, largest);
        max (bloom, largest).store (send + k);

        const Float4 dryToReverb = bitAnd (greaterThan (blossom, c (idleAmount)), c (0.48f));
        const float* rows = signalRun.data() + k * stride;
        const FourSignals driftCrystals = loadFourSignals (rows, tailDrift);
        const FourSignals mistBloom = loadFourSignals (rows, tailMist);
        const FourSignals ballFreeze = loadFourSignals (rows, tailBall);
        const FourSignals haloNebula = loadFourSignals (rows, tailHalo);
        const Float4 gDrift = scaled (0.55f, aDrift + k), gBall = scaled (0.35f, aBall + k);
        const Float4 gHalo = scaled (0.52f, aHalo + k), gFreeze = scaled (0.48f, aFreeze + k);
        const Float4 gCrystals = scaled (0.32f, aCrystals + k), gNebula = scaled (0.45f, aNebula + k);
        const Float4 gBloom = scaled (0.38f, aBloom + k);
        const auto input = [&] (const float* cur, int ch)
        {
            Float4 x = Float4::load (cur + k) + gDrift * driftCrystals.s[ch];
            x = (x + gBall * ballFreeze.s[ch]) * dryToReverb;
            x = x + gHalo * haloNebula.s[ch];
            x = x + gFreeze * ballFreeze.s[2 + ch];
            x = x + gCrystals * driftCrystals.s[2 + ch];
            x = x + gNebula * haloNebula.s[2 + ch];
            return x + gBloom * mistBloom.s[2 + ch];
        };
        input (curL, 0).store (inL + k);
        input (curR, 1).store (inR + k);
    }
    for (; k < n; ++k)
        mixSample (k);

    // The reverb runs (and moves on) only on the samples where it is on: stretch by stretch.
    float* outL = reverbOutLeft.data();
    float* outR = reverbOutRight.data();
    k = 0;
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

float ModularFXRack::finishRun (const FxRun& run) noexcept
{
    float* const left = run.left;
    float* const right = run.right;
    const int n = run.n;
    const auto amounts = [this] (EffectType t) { return amountRun[(size_t) idx (t)].data(); };
    const float* aHalo = amounts (EffectType::HaloShimmer);
    const float* aBlossom = amounts (EffectType::Blossom);
    const float* aFreeze = amounts (EffectType::FreezePad);
    const float* aCrystals = amounts (EffectType::Crystals);
    const float* aBloom = amounts (EffectType::HarmonicBloom);
    const float* aDrift = amounts (EffectType::Drift);
    const float* aBall = amounts (EffectType::BouncingBall);
    const float* aMist = amounts (EffectType::Mist);
    constexpr int stride = FxTailMeter::numSignals;
    const auto sumSample = [&] (int k)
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

        // The tail measure takes the sum and the serial result beside the wet signals already in place.
        measured[tailH] = hL;
        measured[tailH + 1] = hR;
        measured[tailCur] = curL;
        measured[tailCur + 1] = curR;
        left[k] = hL;
        right[k] = hR;
    };
    int k = 0;
    // The same sums four samples at a time, operation for operation.
    const auto c = [] (float v) { return Float4::broadcast (v); };
    for (; k + 4 <= n; k += 4)
    {
        float* rows = signalRun.data() + k * stride;
        const FourSignals driftCrystals = loadFourSignals (rows, tailDrift);
        const FourSignals ballFreeze = loadFourSignals (rows, tailBall);
        const Float4 drift = Float4::load (aDrift + k), freeze = Float4::load (aFreeze + k);
        const Float4 one = c (1.0f);
        const Float4 dryScale = (one - c (0.75f) * freeze) * (one - c (0.55f) * drift)
                                * (one - c (0.88f) * Float4::load (aBlossom + k));
        const Float4 gDrift = c (1.15f) * drift, gBall = c (1.18f) * Float4::load (aBall + k);
        const Float4 gSend = c (1.38f) * Float4::load (sendRun.data() + k);
        const Float4 gFreeze = c (0.95f) * freeze;
        const auto sum = [&] (Float4 cur, const float* reverbOut, int ch)
        {
            Float4 x = cur * dryScale + gDrift * driftCrystals.s[ch];
            x = x + gBall * ballFreeze.s[ch];
            x = x + gSend * Float4::load (reverbOut + k);
            return x + gFreeze * ballFreeze.s[2 + ch];
        };
        Float4 curL = Float4::load (left + k), curR = Float4::load (right + k);
        Float4 hL = sum (curL, reverbOutLeft.data(), 0), hR = sum (curR, reverbOutRight.data(), 1);
        hL.store (left + k);
        hR.store (right + k);
        static_assert (tailH == 0 && tailCur == 2, "a row starts with the sum's pair, then the serial result's");
        transpose4 (hL, hR, curL, curR);
        hL.store (rows);
        hR.store (rows + stride);
        curL.store (rows + 2 * stride);
        curR.store (rows + 3 * stride);
    }
    for (; k < n; ++k)
        sumSample (k);

    // Tail measurement on DC-blocked signals, the whole stretch at once.
    tailMeter.measureRun (signalRun.data(), n, tailWeights, levelRun.data(), firstBlockedRun.data());

    const int holdSamples = (int) (tailHoldSeconds * sampleRate);
    for (k = 0; k < n; ++k)
    {
        const float level = levelRun[(size_t) k];
        const float send = sendRun[(size_t) k];
        tailEnergy = std::max (tailEnergy * tailEnergyDecay, level);

        const bool ringing = aHalo[k] > runAmount || aFreeze[k] > runAmount || aBall[k] > runAmount
                             || aBloom[k] > runAmount || aCrystals[k] > runAmount || aDrift[k] > runAmount
                             || aMist[k] > runAmount || send > runAmount;
        const float* blockedHead = firstBlockedRun.data() + 4 * k;
        const float curLevel = std::abs (blockedHead[tailCur]) + std::abs (blockedHead[tailCur + 1]);
        if (ringing && (curLevel > 0.000015f || level > 0.000025f))
            tailHold = holdSamples;
        else if (tailHold > 0)
            --tailHold;
    }

    // Pulse Gate and Sidechain Pump act on the sum, after the tail measure took it.
    for (size_t s = 0; s < sumOrder.size(); ++s)
        if (sumOrder[s].run (*this, run))
            ranStages |= 1u << (serialOrder.size() + s);

    // The health check: a NaN or infinity anywhere in the output or in any measured wet signal
    // (every effect's and the reverb's input feed one of them) makes this sum non-finite.
    float check = 0.0f;
    for (int k = 0; k < n; ++k)
        check += (left[k] + right[k]) + levelRun[(size_t) k];
    return check;
}
} // namespace velun
