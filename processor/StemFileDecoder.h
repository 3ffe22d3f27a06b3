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
    };

    static constexpr double maxSeconds = 1500.0;

    /** Decoded audio above this many bytes is refused rather than risked. */
    static constexpr juce::int64 maxDecodedBytes = (juce::int64) 1536 * 1024 * 1024;

    /** Only a regular, readable file is opened: a folder, FIFO or device never is, so the
        message thread cannot hang on one. */
    static bool isRegularReadableFile (const juce::File& file);

    static Result decode (juce::AudioFormatManager& formats, const juce::File& file);
};

} // namespace velun
