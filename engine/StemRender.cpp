#include "engine/StemSlot.h"

namespace velun
{

void StemSlot::prepare (double sampleRate, int maxBlockSize)
{
    hostSampleRate = sampleRate > 8000.0 ? sampleRate : 48000.0;
    const int size = std::max (64, maxBlockSize);
    for (auto& bus : workBuffers)
    {
        bus.setSize (2, size, false, true, true);
        bus.clear();
    }
}

void StemSlot::reset() noexcept {}

void StemSlot::processAdd (juce::AudioBuffer<float>&, juce::AudioBuffer<float>&, int, bool, bool, float, int, bool, float, double, bool) noexcept {}

void StemSlot::setPlayheadNormalized (float) noexcept {}

void StemSlot::spawnGrainOnVoice (int, float, float, double, double) noexcept {}

} // namespace velun
