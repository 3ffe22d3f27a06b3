#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>

namespace velun
{

/** A musical key found in audio: tonic, mode, how well it matched, and the pitch-class profile. */
struct KeyDetectionResult
{
    int root = 2;            // pitch class of the tonic, 0 = C
    bool isMinor = true;
    float confidence = 0.0f; // 0..1
    // normalised to sum 1 when measured; the "nothing to analyse" profile below is a D-minor sketch
    std::array<float, 12> chroma { 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.7f, 0.0f, 0.5f, 0.0f, 0.0f };
};

/** Key analysis and note names; static functions only. */
struct ScaleQuantizer
{
    static constexpr std::array<const char*, 12> noteNames {
        "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"
    };

    /** Krumhansl–Kessler key profiles, weights for the scale degrees 0..11 above the tonic. */
    static constexpr std::array<double, 12> majorProfile { 6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88 };
    static constexpr std::array<double, 12> minorProfile { 6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17 };

    /** Measures a chroma with Goertzel filters (MIDI notes 36..83) on up to 16 Hann windows of up
        to 4096 samples, then matches it. Message thread; allocates one work buffer. Too short,
        silent or low-rate input (1000 Hz or less) gives the default result. */
    static KeyDetectionResult detectKeyFromBuffer (const juce::AudioBuffer<float>& audio, double sampleRate);

    /** Best-matching major or minor key for a pitch-class profile (index 0 = C). Pure. */
    static KeyDetectionResult detectKeyFromChroma (const std::array<double, 12>& chroma) noexcept;

    /** Name of pitch class n mod 12 (negative n wraps upwards: -1 is "B"). */
    static juce::String getNoteName (int n)
    {
        int pc = n % 12;
        if (pc < 0)
            pc += 12;
        return noteNames[(size_t) pc];
    }
};

} // namespace velun
