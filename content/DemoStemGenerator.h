#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

namespace velun
{

/** One of the sixteen factory stems, numbered by file (0 = "01 Warm Analog Pad (Dm).wav").
    Any value outside 1..15 stands for 0. */
using FactoryStemId = int;

/** The factory audio: sixteen stereo WAV files the program synthesises itself, the first time each
    one is needed, into "Velun/Sorvane/Factory Stems" under the user's Music folder.

    Everything is static and synchronous on the calling thread (the message thread, or the host
    thread that constructs the processor); a stem takes a noticeable moment to synthesise the first
    time. Files appear under their final name only complete (written under a temporary name, then
    renamed), so a crash or a second instance writing the same stem never leaves a half file that
    would later pass for a finished one.
*/
class DemoStemGenerator
{
public:
    static constexpr int numFactoryStems = 16;

    /** The text of the version marker; a folder whose marker differs loses its WAV files. */
    static constexpr const char* stemsVersion = "2.1";
    static constexpr const char* versionMarkerName = ".velun_stems_version";

    /** Files of at most this many bytes count as missing (a WAV header with little or no audio). */
    static constexpr juce::int64 minimumValidFileBytes = 8192;

    /** Whether a factory stem's file is there and longer than a header alone: made, not missing. */
    static bool isFactoryStemInPlace (const juce::File& file);

    /** The folder, created when missing; a marker that is not "2.1" (after trimming) deletes every
        "*.wav" directly in it and is rewritten. */
    static juce::File getFactoryStemsDirectory();

    /** The stem's file, synthesised first when missing or 8192 bytes or smaller. Returned even when
        writing failed (then it is missing or short). */
    static juce::File ensureFactoryStemExists (FactoryStemId id);

    /** ensureFactoryStemExists of ids 0, 6, 5 and 15, in that order: the starter session's tracks. */
    static juce::Array<juce::File> ensureStarterStemsExist();

    /** The file name of a stem ("01 Warm Analog Pad (Dm).wav"); ids outside 1..15 give id 0's. */
    static juce::String getFactoryStemFileName (FactoryStemId id);

    /** Runs the stem's synthesiser into the given file (ids outside 1..15 run id 0's). */
    static void writeFactoryStem (FactoryStemId id, const juce::File& file);

    /** Finishes the buffer in place (fade-in over min(n/4, 1920) samples, fade-out over
        min(n/3, 12000), soft limit above ±0.88 towards ±0.98) and writes it as a 24-bit WAV.
        Failures leave the target as it was and are not reported. */
    static void saveWav (const juce::File& file, juce::AudioBuffer<float>& buffer, double sampleRate);

    /** The fades and soft limit of saveWav, without the writing. */
    static void finishStemBuffer (juce::AudioBuffer<float>& buffer);

    // Tonal stems, ids 0..9.
    static void writeWarmPadStem (const juce::File& file);
    static void writeFeltPianoStem (const juce::File& file);
    static void writeVocalChoirStem (const juce::File& file);
    static void writePluckedHarpStem (const juce::File& file);
    static void writeCs80BrassStem (const juce::File& file);
    static void writeBowedCelloStem (const juce::File& file);
    static void writeGlassHarmonicsStem (const juce::File& file);
    static void writePreparedPianoStem (const juce::File& file);
    static void writeModalVibraphoneStem (const juce::File& file);
    static void writeBowedMetalStem (const juce::File& file);

    // Rhythmic and texture stems, ids 10..15.
    static void writeModularShortwaveStem (const juce::File& file);
    static void writeWoodenMarimbaStem (const juce::File& file);
    static void writeMutedSynthPluckStem (const juce::File& file);
    static void writeSyncopatedStabsStem (const juce::File& file);
    static void writeDustyFoleyClicksStem (const juce::File& file);
    static void writeRainTextureStem (const juce::File& file);

private:
    DemoStemGenerator() = delete;
};

} // namespace velun
