#pragma once
// A track's Creative FX rack. Up to eight slots are folded into one amount per effect; the
// effects then run a stretch of samples at a time in one fixed order on the wet bus, whatever
// order the slots are in. Reverb-like effects feed one shared reverb whose level is "Blossom". The rack measures its
// own tail so that reverbs and echoes ring out after the amounts drop or the module is switched off.
// Every effect shows the same face (FxRun): the serial path is one loop over the order table in
// ModularFXRack.cpp, handing each effect the stretch in turn.
// A NaN or infinity that gets in (a bad input sample, an overflow) is caught once per stretch of
// 64 samples and whatever it reached is reset, so it cannot silence the track for good.
//
// Threads: processStereo and reset on the audio thread; prepare on the message thread while the
// stem is not rendered (it allocates every delay line).
#include "engine/BlockContext.h"
#include "engine/fx/EffectTables.h"
#include "engine/fx/FxBlockContext.h"
#include "engine/fx/FxDelayLine.h"
#include "engine/fx/FxRun.h"
#include "engine/fx/FxTailMeter.h"
#include "engine/fx/HaloSubStage.h"

#include "engine/fx/BouncingBall.h"
#include "engine/fx/CinemaReel.h"
#include "engine/fx/Crystals.h"
#include "engine/fx/Drift.h"
#include "engine/fx/DuskSwell.h"
#include "engine/fx/Ensemble.h"
#include "engine/fx/FreezePad.h"
#include "engine/fx/HaloShimmer.h"
#include "engine/fx/HarmonicBloom.h"
#include "engine/fx/LeslieOrbit.h"
#include "engine/fx/MicroStutter.h"
#include "engine/fx/Mist.h"
#include "engine/fx/NebulaCloud.h"
#include "engine/fx/Noir.h"
#include "engine/fx/Polyrhythm.h"
#include "engine/fx/PrismPhaser.h"
#include "engine/fx/PulseGate.h"
#include "engine/fx/SharedReverb.h"
#include "engine/fx/SidechainPump.h"
#include "engine/fx/SubAbyss.h"
#include "engine/fx/TranceStepper.h"
#include "engine/fx/WornTape.h"

#include <array>
#include <cstdint>

namespace velun
{
/** What the rack takes from its own stem each block, beside the processor's block context:
    the module switch, the slots, and the key the stem resolved for itself (the session key, or
    the stem's target key while its pitch module shifts it there), which the rack uses as it is. */
struct FxRackInput
{
    bool enabled = false;
    const FxSlotParam* slots = nullptr;
    int slotCount = 0;
    int key = 0;        // 0 = C .. 11 = B
    bool minor = false;
};

class ModularFXRack
{
public:
    static constexpr int maxSlots = 8;
    static constexpr float smoothingStep = 0.0018f;    // per sample, towards the folded target
    static constexpr float idleAmount = FxRun::idleAmount; // at or below: counts as off for the early exit
    static constexpr float runAmount = FxRun::runAmount;   // above: an effect runs
    static constexpr float tailEnergyThreshold = 0.000015f;
    static constexpr float tailEnergyDecay = 0.9996f;  // per sample
    static constexpr double tailHoldSeconds = 2.25;

    /** Message thread, while the stem is not rendered: sizes every line (allocates) and resets.
        A rate of 0 or less (or not finite) prepares for 48000 Hz. blockSize is not used. */
    void prepare (double newSampleRate, int blockSize);

    /** Clears everything that sounds and restores the effects' initial phases. */
    void reset() noexcept;

    /** Audio thread, in place on the wet bus, block.numSamples frames. The block's tempo, beat
        position, transport and tuning come from the block context; the key from the stem's input.
        See the class comment. */
    void processStereo (float* left, float* right, const BlockContext& block, const FxRackInput& input) noexcept;

    bool isPrepared() const noexcept { return reverb.isPrepared(); }
    bool hasTail() const noexcept { return tailEnergy > tailEnergyThreshold || tailHold > 0; }

    /** The per-effect targets of a slot array: types clamped to 0..21, amounts to 0..1, the larger
        amount winning when two slots hold the same effect; all 0 when disabled or empty. */
    static std::array<float, numEffectTypes> foldSlots (bool enabled, const FxSlotParam* slots, int slotCount) noexcept;

    double sampleRate = 48000.0;
    std::array<float, numEffectTypes> smoothedAmount {};

    // Effects in processing order, public so that their state can be inspected.
    DuskSwell duskSwell;
    WornTape wornTape;
    Noir noir;
    CinemaReel cinemaReel;
    Ensemble ensemble;
    PrismPhaser prismPhaser;
    LeslieOrbit leslieOrbit;
    TranceStepper tranceStepper;
    Polyrhythm polyrhythm;
    MicroStutter microStutter;
    StereoDelayPair haloSubLines; // written by the rack, read by Halo Shimmer and Sub Abyss
    HaloShimmer haloShimmer;
    SubAbyss subAbyss;
    Mist mist;
    Crystals crystals;
    FreezePad freezePad;
    Drift drift;
    NebulaCloud nebulaCloud;
    HarmonicBloom harmonicBloom;
    BouncingBall bouncingBall;
    SharedReverb reverb;
    PulseGate pulseGate;
    SidechainPump sidechainPump;
    FxTailMeter tailMeter;

    float tailEnergy = 0.0f;
    int tailHold = 0;

private:
    // Samples per stretch of a block (see processStereo): below every delay the stretch-wise
    // effects read behind their writes.
    static constexpr int runLength = FxRun::maxLength;
    using Run = FxRun::AmountRun;

    void smoothAmounts (const std::array<float, numEffectTypes>& target, int n) noexcept;
    /** smoothAmounts' glide for four effects at once (their indices), bit for bit. */
    void glideFour (const int* effects, const std::array<float, numEffectTypes>& target, int n) noexcept;
    FxRun makeRun (float* left, float* right, int start, int n, bool tail) const noexcept;
    void runSerialEffects (const FxRun& run) noexcept;
    void runSharedReverb (const float* curL, const float* curR, int n, bool tail) noexcept;
    /** Returns the sum of the stretch's output samples and tail levels: finite unless a NaN or
        infinity got in. */
    float finishRun (const FxRun& run) noexcept;
    /** After a stretch whose sum was not finite: silences its non-finite output samples and
        resets whatever ran on it (effects, shared reverb) and a poisoned tail measure. */
    void recoverFromNonFinite (const FxRun& run) noexcept;

    // Per-stretch scratch, sized here so that the audio thread never allocates.
    FxRun::AmountRuns amountRun {}; // each effect's smoothed amount per sample
    std::array<float, numEffectTypes> heldAmount {}; // the value filling a whole amountRun, else NaN
    // The tail measure's signals, sample by sample: sample k's signal s at k * numSignals + s.
    alignas (16) std::array<float, runLength * FxTailMeter::numSignals> signalRun {};
    Run sendRun {}, reverbInLeft {}, reverbInRight {}, reverbOutLeft {}, reverbOutRight {};
    Run levelRun {}; // the tail measure's level per sample
    alignas (16) std::array<float, runLength * 4> firstBlockedRun {}; // signals 0..3 DC-blocked, per sample
    uint32_t ranStages = 0; // bit s: stage s of the order tables processed the current stretch

    FxBlockContext context;
};
} // namespace velun
