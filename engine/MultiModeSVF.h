#pragma once
// Placeholder: the multi-mode filter replaces this file wholesale.
namespace velun
{
enum class FilterMode : int { LP = 0, HP = 1, BP = 2 };

class MultiModeSVF
{
public:
    void prepare (double newSampleRate) noexcept { sampleRate = newSampleRate; }
    void reset() noexcept {}
    void processStereo (float*, float*, int, bool, FilterMode, float, float, float) noexcept {}
    double sampleRate = 48000.0;
};
} // namespace velun
