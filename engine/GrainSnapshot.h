#pragma once
// One block's picture of a track for the window: playhead, levels and the sounding grains.
// A track keeps two; the audio thread fills the one its `snapshotIndex` does not name and
// then publishes it. Every field is a relaxed atomic: a reader slower than one block may
// see two blocks mixed, which only affects the drawing.

#include <array>
#include <atomic>

namespace velun
{

struct GrainSnapshot
{
    static constexpr int maxGrains = 32;

    struct Grain
    {
        std::atomic<float> position { 0.5f };    // normalised, inside the region
        std::atomic<float> row { 0.5f };         // vertical display position 0.14..0.86
        std::atomic<float> lengthValue { 0.4f }; // grain length value it was made with
        std::atomic<float> amplitude { 0.0f };   // 0.02..1
    };

    std::atomic<float> playhead { 0.0f };
    std::atomic<float> level { 1.0f };
    std::atomic<float> outputLevel { 0.0f };
    std::atomic<int> count { 0 };
    std::array<Grain, maxGrains> grains;

    /** Back to the picture of a stem that has not rendered yet. */
    void setInitial() noexcept
    {
        playhead.store (0.0f, std::memory_order_relaxed);
        level.store (1.0f, std::memory_order_relaxed);
        outputLevel.store (0.0f, std::memory_order_relaxed);
        count.store (0, std::memory_order_relaxed);

        for (auto& g : grains)
            setGrain (g, 0.5f, 0.5f, 0.4f, 0.0f);
    }

    static void setGrain (Grain& g, float position, float row, float lengthValue, float amplitude) noexcept
    {
        g.position.store (position, std::memory_order_relaxed);
        g.row.store (row, std::memory_order_relaxed);
        g.lengthValue.store (lengthValue, std::memory_order_relaxed);
        g.amplitude.store (amplitude, std::memory_order_relaxed);
    }
};

} // namespace velun
