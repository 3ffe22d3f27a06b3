#pragma once

// Helpers for the factory stem tests: a private HOME (so the Music folder is a temporary one) and
// reading WAV files back with JUCE's own reader.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace velun::test
{

/** Points HOME at a fresh temporary folder for the object's lifetime; the Music folder resolves
    from HOME on every call. */
class ScopedTemporaryHome
{
public:
    ScopedTemporaryHome()
        : folder (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getNonexistentChildFile ("sorvane-stems-home", ""))
    {
        folder.createDirectory();
        if (const char* old = std::getenv ("HOME"))
            previousHome = old;
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedTemporaryHome()
    {
        if (previousHome)
            setenv ("HOME", previousHome->c_str(), 1);
        else
            unsetenv ("HOME");
        folder.deleteRecursively();
    }

    const juce::File& path() const noexcept { return folder; }

private:
    juce::File folder;
    std::optional<std::string> previousHome;
};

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
