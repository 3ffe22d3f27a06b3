#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <memory>

namespace velun
{

/** Decodes one stem file whole: at most two channels and 1500 seconds. Message thread. */
struct StemFileDecoder
{
    struct Result
    {
        std::shared_ptr<const juce::AudioBuffer<float>> audio; // null on failure
        double sampleRate = 0.0;
        /** The file is readable, but its decoded audio would take more than the bytes allowed. */
        bool overBudget = false;
    };

    static constexpr double maxSeconds = 1500.0;

    /** Decoded samples are held within +-this: 60 dB above full scale, far beyond any real
        level, yet far enough below the float range that gains, grain overlaps, filters and
        effects can never overflow on it. */
    static constexpr float maxSampleMagnitude = 1000.0f;

    /** Decoded audio above this many bytes is refused rather than risked. */
    static constexpr juce::int64 maxDecodedBytes = (juce::int64) 1536 * 1024 * 1024;

    /** Only a regular, readable file is opened: a folder, FIFO or device never is, so the
        message thread cannot hang on one. */
    static bool isRegularReadableFile (const juce::File& file);

    /** Refuses (overBudget) a file whose decoded audio would pass `maxBytes`, before a sample
        is decoded. */
    static Result decode (juce::AudioFormatManager& formats, const juce::File& file,
                          juce::int64 maxBytes = maxDecodedBytes);
};

} // namespace velun
