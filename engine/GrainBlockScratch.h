#pragma once
// What the two passes of a block's grain rendering hand each other.
//
// The sample loop keeps only the voices' timing: ages, ends, the countdowns to the next grain,
// and the making of each new grain with every random draw in the order of the per-sample
// reading. It records the grains it starts and the per-sample gain. Afterwards each voice
// renders its grains over the block in one run, so it walks its own stretch of the file instead
// of taking turns with thirty-one others at every sample. The runs add into the sum in voice
// order, which is the order of the per-sample sum, so the result is the same bit for bit.
//
// Sized on the message thread (prepare); the audio thread only writes into it.

#include "engine/GrainVoice.h"

#include <array>
#include <cstdint>
#include <vector>

namespace velun
{

/** A grain made by the sample loop: it starts on `voice` at `sample` of the block. */
struct StartedGrain
{
    int voice = 0;
    int sample = 0;
    GrainVoice grain;
};

template <int numVoices>
struct GrainBlockScratch
{
    static_assert (numVoices <= 32, "a slot's event is one bit of a 32-bit mask");

    // Shortest grain (96 samples) plus the sample its countdown takes: a voice starts at most
    // one grain every 97 samples, so this many entries a voice hold any block.
    static constexpr int shortestGrainPeriod = 96;

    // A slot with nothing due this block.
    static constexpr int32_t never = 0x7fffffff;

    std::vector<float> inputGain;   // per sample: the smoothed input gain the voices use
    std::vector<float> busGain;     // per sample: volume, grain scale and grain level
    std::vector<float> panLeft;     // per sample: the auto-pan gains
    std::vector<float> panRight;
    std::vector<float> sumLeft;     // per sample: the voices' left and right
    std::vector<float> sumRight;
    std::vector<StartedGrain> started;
    int numStarted = 0;
    int renderedUpTo = 0;           // samples of the block already rendered by the runs
    int voiceLimit = numVoices;     // slots at and past this one stay silent for the whole block
    int blockLength = 0;            // samples in this block
    int live = -1;                  // the grains' live state of the last sample seen, -1 before the first
    int32_t nextEvent = never;      // the earliest eventAt of any slot

    // The sample loop's view of each voice (the voices themselves move on in the runs). Rather
    // than stepping every slot at every sample, a slot keeps its counter as it stood before
    // sample syncedAt (the age while it sounds, the countdown while it waits) and the sample
    // at which its grain ends or its countdown runs out; only those samples do any work.
    std::array<int32_t, numVoices> active {};     // 1 while a grain sounds
    std::array<int32_t, numVoices> age {};
    std::array<int32_t, numVoices> length {};
    std::array<int32_t, numVoices> targeted {};   // within the block's voice count
    std::array<int32_t, numVoices> syncedAt {};
    std::array<int32_t, numVoices> eventAt {};
    std::array<double, numVoices> countdown {};   // the slots' own, handed back at the end

    /** Message thread; throws std::bad_alloc like the stem's other buffers. */
    void allocate (int maxBlockSize)
    {
        const size_t n = (size_t) (maxBlockSize > 1 ? maxBlockSize : 1);
        inputGain.assign (n, 0.0f);
        busGain.assign (n, 0.0f);
        panLeft.assign (n, 0.0f);
        panRight.assign (n, 0.0f);
        sumLeft.assign (n, 0.0f);
        sumRight.assign (n, 0.0f);
        started.assign ((size_t) numVoices * (n / shortestGrainPeriod + 2), StartedGrain {});
        numStarted = 0;
        renderedUpTo = 0;
    }

    int capacity() const noexcept { return (int) inputGain.size(); }

    /** True when one more sample's worth of new grains might not fit. */
    bool isNearlyFull() const noexcept { return numStarted + numVoices > (int) started.size(); }
};

} // namespace velun
