#pragma once
// Small helpers for tests: synthesised buffers and real audio files written with JUCE's writers.

#include <juce_audio_formats/juce_audio_formats.h>
#include <cmath>
#include <memory>

namespace testaudio
{

inline juce::AudioBuffer<float> makeSine (int channels, int samples, double sampleRate, double hz, float gain = 0.5f)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int i = 0; i < samples; ++i)
    {
        const float v = gain * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / sampleRate);
        for (int ch = 0; ch < channels; ++ch)
            buffer.setSample (ch, i, v);
    }
    return buffer;
}

/** Writes `buffer` with the given format into `file`; returns false when the format refuses. */
inline bool writeAudioFile (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& buffer,
                            double sampleRate, int bits, int quality = 0)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(), bits, {}, quality));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

inline bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, int bits = 24)
{
    juce::WavAudioFormat wav;
    return writeAudioFile (wav, file, buffer, sampleRate, bits);
}

/** A fresh folder under the test process's own temporary HOME (never the shared /tmp, where
    parallel test processes would race for the same name). */
inline juce::File makeTempFolder (const juce::String& name)
{
    auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                      .getNonexistentChildFile ("sorvane-" + name, "", false);
    folder.createDirectory();
    return folder;
}

/** A folder from makeTempFolder for one test, deleted with all it holds when the test ends. */
struct ScopedTempFolder
{
    explicit ScopedTempFolder (const juce::String& name) : root (makeTempFolder (name)) {}

    ~ScopedTempFolder()
    {
        // A file made unreadable must be readable again to be deleted with its folder.
        for (const auto& f : root.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
            f.setReadOnly (false);
        root.deleteRecursively();
    }

    juce::File root;

    JUCE_DECLARE_NON_COPYABLE (ScopedTempFolder)
};

inline juce::File fixture (const char* name)
{
    return juce::File (SORVANE_TEST_FIXTURES).getChildFile (name);
}

} // namespace testaudio
