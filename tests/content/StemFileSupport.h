#pragma once

// Helpers for the factory stem tests: reading WAV files back with JUCE's own reader and measuring
// a tone in them. (A private HOME, so the Music folder is a temporary one: support/ScopedHome.h.)

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>
#include <optional>

namespace velun::test
{

struct WavContents
{
    double sampleRate = 0.0;
    unsigned int bitsPerSample = 0;
    int numChannels = 0;
    juce::AudioBuffer<float> audio;
};

/** The file read back whole, or nullopt when it is not a readable WAV. */
inline std::optional<WavContents> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
    if (reader == nullptr)
        return std::nullopt;

    WavContents result;
    result.sampleRate = reader->sampleRate;
    result.bitsPerSample = reader->bitsPerSample;
    result.numChannels = (int) reader->numChannels;
    result.audio.setSize (result.numChannels, (int) reader->lengthInSamples);
    reader->read (&result.audio, 0, (int) reader->lengthInSamples, 0, true, true);
    return result;
}

/** Magnitude of the (left + right) signal at hz over a Hann-windowed stretch, by the Goertzel
    recurrence; normalised so a full-scale sine gives about 0.5. */
inline double toneMagnitude (const juce::AudioBuffer<float>& audio, double sampleRate, double startSeconds,
                             double lengthSeconds, double hz)
{
    const int start = (int) (startSeconds * sampleRate);
    const int length = std::min ((int) (lengthSeconds * sampleRate), audio.getNumSamples() - start);
    const double coefficient = 2.0 * std::cos (2.0 * juce::MathConstants<double>::pi * hz / sampleRate);

    double s1 = 0.0, s2 = 0.0, windowSum = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double window = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (length - 1));
        double x = 0.0;
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            x += audio.getSample (ch, start + i);
        const double s0 = x * window + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
        windowSum += window;
    }

    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return std::sqrt (std::max (0.0, power)) / windowSum;
}

} // namespace velun::test
