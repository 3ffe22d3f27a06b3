#pragma once
// Placeholder: key detection replaces this file wholesale.
#include <juce_audio_basics/juce_audio_basics.h>
#include <array>

namespace velun
{
struct KeyDetectionResult
{
    int root = 2;
    bool isMinor = true;
    float confidence = 0.0f;
    std::array<float, 12> chroma { 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.7f, 0.0f, 0.5f, 0.0f, 0.0f };
};

struct ScaleQuantizer
{
    static KeyDetectionResult detectKeyFromBuffer (const juce::AudioBuffer<float>&, double) { return {}; }
    static KeyDetectionResult detectKeyFromChroma (const std::array<double, 12>&) { return {}; }
};
} // namespace velun
