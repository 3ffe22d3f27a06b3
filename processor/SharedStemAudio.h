#pragma once
// Decoded stem audio shared between stems of one unchanged file, and the session's budget of
// decoded audio. Message thread, under the processor's session lock.

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

#include "processor/StemFileDecoder.h"

namespace velun
{
class StemSlot;

class SharedStemAudio
{
public:
    /** Every stem's decoded audio together may take this many bytes by default: room for a few
        files of the longest length a stem decodes, and no more than a desktop can spare. */
    static constexpr juce::int64 defaultBudgetBytes = (juce::int64) 4 * 1024 * 1024 * 1024;

    /** The audio of `file` for a stem joining `sessionStems`: the buffer a living stem already
        holds when the file has not changed since (same path, size and modification time), else a
        new decode. Either way the session's distinct buffers must stay within `budgetBytes`
        (one the session already holds costs nothing); otherwise the result is overBudget, and
        nothing was decoded. Decoded buffers are read-only, so sharing one is safe. */
    StemFileDecoder::Result decode (juce::AudioFormatManager& formats, const juce::File& file,
                                    const std::vector<std::shared_ptr<StemSlot>>& sessionStems, juce::int64 budgetBytes);

    /** The bytes of the distinct decoded buffers `stems` hold (a shared buffer counts once). */
    static juce::int64 bytesHeldBy (const std::vector<std::shared_ptr<StemSlot>>& stems);

    /** The bytes of one decoded buffer. */
    static juce::int64 bytesOf (const juce::AudioBuffer<float>& audio) noexcept;

private:
    struct Entry
    {
        juce::String path;
        juce::int64 size = 0;
        juce::Time modified;
        std::weak_ptr<const juce::AudioBuffer<float>> audio;
        double sampleRate = 0.0;
    };
    std::vector<Entry> entries;   // only files whose audio some holder still keeps
};

} // namespace velun
