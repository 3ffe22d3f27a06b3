#pragma once
// Placeholder: the creative noise generator replaces this file wholesale.
#include <cstdint>

namespace velun
{
enum class NoiseType : int { Tape = 0, Vinyl = 1, Rain = 2, Static = 3 };

class CreativeNoiseProcessor
{
public:
    void prepare (double newSampleRate, uint32_t, uint32_t) noexcept { sampleRate = newSampleRate; }
    void reset() noexcept { levelFollower = 0.0f; }
    void processAddStereo (float*, float*, int, bool, bool, NoiseType, float, float, float, float) noexcept {}
    double sampleRate = 48000.0;
    float levelFollower = 0.0f;
};
} // namespace velun
