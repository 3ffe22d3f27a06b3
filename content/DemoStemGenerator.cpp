#include "content/DemoStemGenerator.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace velun
{
namespace
{
constexpr const char* factoryStemFileNames[DemoStemGenerator::numFactoryStems] = {
    "01 Warm Analog Pad (Dm).wav",
    "02 Felt Upright Piano (Cm).wav",
    "03 Vocal Formant Choir (Em).wav",
    "04 Plucked Harp Arpeggio (G).wav",
    "05 CS-80 Brass Swell (Dm).wav",
    "06 Bowed Tape Cello (A5).wav",
    "07 Glass Harmonics (F).wav",
    "08 Prepared Piano Impacts (F#m).wav",
    "09 Modal Vibraphone Bells (Am).wav",
    "10 Bowed Metal Resonance.wav",
    "11 Modular & Shortwave Blips (F#).wav",
    "12 Wooden Marimba Grid (Dm).wav",
    "13 Muted Synth Pluck Arp (Am).wav",
    "14 Syncopated Chord Stabs (Cm).wav",
    "15 Dusty Foley & Tape Clicks.wav",
    "16 Rain & Vinyl Air.wav",
};

// Stems are written under a hidden name with this extension, then renamed over their final name.
constexpr const char* partialFileExtension = ".partial";

// A partial file this old was left by a crash (a stem takes about a second to write).
constexpr juce::int64 stalePartialFileMs = 60 * 60 * 1000;

FactoryStemId validStemId (FactoryStemId id) noexcept
{
    return (id >= 1 && id < DemoStemGenerator::numFactoryStems) ? id : 0;
}

float softLimit (float x) noexcept
{
    if (! std::isfinite (x))
        return 0.0f;
    if (x > 0.88f)
        return 0.88f + 0.1f * std::tanh (4.0f * (x - 0.88f));
    if (x < -0.88f)
        return -0.88f + 0.1f * std::tanh (4.0f * (x + 0.88f));
    return x;
}

/** A name for the file while it is being written: hidden, beside the target (so the final rename
    stays on one file system), not matching "*.wav", and unique between instances. */
juce::File makePartialFileFor (const juce::File& target)
{
    juce::Random random;
    for (;;)
    {
        const auto candidate = target.getSiblingFile ("." + target.getFileName() + "."
                                                      + juce::String::toHexString (random.nextInt64())
                                                      + partialFileExtension);
        if (! candidate.exists())
            return candidate;
    }
}

/** Writes the buffer as a 24-bit WAV and checks that the file holds every frame. */
bool writeCompleteWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    auto stream = std::make_unique<juce::FileOutputStream> (file, 32768);
    if (stream->failedToOpen())
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, 24, {}, 0));
    if (writer == nullptr)
        return false; // the stream is still ours and closes here

    stream.release(); // the writer owns and closes it

    const bool written = writer->writeFromAudioSampleBuffer (buffer, 0, numSamples);
    writer.reset(); // finishes the header and closes the file
    if (! written)
        return false;

    // A write that ran out of space shows as a header shorter than the buffer or a short file.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
    return reader != nullptr
        && reader->lengthInSamples == numSamples
        && (int) reader->numChannels == numChannels
        && file.getSize() >= (juce::int64) numSamples * numChannels * 3;
}

void removeStalePartialFiles (const juce::File& folder)
{
    const auto now = juce::Time::getCurrentTime();
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + partialFileExtension))
        if ((now - f.getLastModificationTime()).inMilliseconds() > stalePartialFileMs)
            f.deleteFile();
}
} // namespace

juce::File DemoStemGenerator::getFactoryStemsDirectory()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userMusicDirectory)
                            .getChildFile ("Velun")
                            .getChildFile ("Sorvane")
                            .getChildFile ("Factory Stems");
    folder.createDirectory(); // failures show later as a missing stem

    const auto marker = folder.getChildFile (versionMarkerName);
    if (marker.loadFileAsString().trim() != stemsVersion)
    {
        // Stems of another version would be kept forever: drop every WAV here, the user's too.
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*.wav"))
            f.deleteFile();

        marker.replaceWithText (stemsVersion);
    }

    removeStalePartialFiles (folder);
    return folder;
}

juce::String DemoStemGenerator::getFactoryStemFileName (FactoryStemId id)
{
    return factoryStemFileNames[validStemId (id)];
}

juce::File DemoStemGenerator::ensureFactoryStemExists (FactoryStemId id)
{
    id = validStemId (id);
    const auto file = getFactoryStemsDirectory().getChildFile (getFactoryStemFileName (id));

    if (! isFactoryStemInPlace (file))
        writeFactoryStem (id, file);

    return file;
}

bool DemoStemGenerator::isFactoryStemInPlace (const juce::File& file)
{
    return file.existsAsFile() && file.getSize() > minimumValidFileBytes;
}

juce::Array<juce::File> DemoStemGenerator::ensureStarterStemsExist()
{
    juce::Array<juce::File> files;
    for (FactoryStemId id : { 0, 6, 5, 15 })
        files.add (ensureFactoryStemExists (id));
    return files;
}

void DemoStemGenerator::writeFactoryStem (FactoryStemId id, const juce::File& file)
{
    using Writer = void (*) (const juce::File&);
    static constexpr Writer writers[numFactoryStems] = {
        &writeWarmPadStem,          &writeFeltPianoStem,        &writeVocalChoirStem,      &writePluckedHarpStem,
        &writeCs80BrassStem,        &writeBowedCelloStem,       &writeGlassHarmonicsStem,  &writePreparedPianoStem,
        &writeModalVibraphoneStem,  &writeBowedMetalStem,       &writeModularShortwaveStem, &writeWoodenMarimbaStem,
        &writeMutedSynthPluckStem,  &writeSyncopatedStabsStem,  &writeDustyFoleyClicksStem, &writeRainTextureStem,
    };

    writers[validStemId (id)] (file);
}

void DemoStemGenerator::finishStemBuffer (juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    const int fadeIn = std::min (n / 4, 1920);
    const int fadeOut = std::min (n / 3, 12000);

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        float* data = buffer.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
        {
            double gain = i < fadeIn ? (double) i / fadeIn : 1.0;
            if (i >= n - fadeOut)
                gain *= (double) (n - 1 - i) / fadeOut;

            data[i] = softLimit ((float) (gain * data[i]));
        }
    }
}

void DemoStemGenerator::saveWav (const juce::File& file, juce::AudioBuffer<float>& buffer, double sampleRate)
{
    finishStemBuffer (buffer);

    // Written aside and renamed into place, so the final name never shows a partial file: a crash
    // or a second instance writing the same stem would otherwise leave one that looks present.
    // Renaming replaces the target in one step; a failed write leaves the target as it was.
    const auto partial = makePartialFileFor (file);
    const bool placed = writeCompleteWav (partial, buffer, sampleRate) && partial.replaceFileIn (file);

    if (! placed)
        partial.deleteFile();
}

} // namespace velun
