/*
 * Hands a joining stem a decoded buffer, reusing one that is still alive before decoding the file
 * again. The cache keeps weak pointers, so the holders own the audio and an entry lapses with the
 * last of them. Both paths are measured against the same remaining budget, worked out first from
 * the distinct buffers in the session.
 */
#include "processor/SharedStemAudio.h"

#include "engine/StemSlot.h"

#include <algorithm>

namespace velun
{

StemFileDecoder::Result SharedStemAudio::decode (juce::AudioFormatManager& formats, const juce::File& file,
                                                 const std::vector<std::shared_ptr<StemSlot>>& sessionStems,
                                                 juce::int64 budgetBytes)
{
    // A budget lowered below what the session already holds leaves zero, not a negative allowance.
    const auto budgetLeftBytes = std::max ((juce::int64) 0, budgetBytes - bytesHeldBy (sessionStems));

    entries.erase (std::remove_if (entries.begin(), entries.end(), [] (const Entry& e) { return e.audio.expired(); }),
                   entries.end());

    const auto path = file.getFullPathName();
    // Size and time are read before decoding, so a file whose size or time changes meanwhile fails
    // the comparison next time and is decoded afresh.
    const auto size = file.getSize();
    const auto modified = file.getLastModificationTime();
    for (auto& e : entries)
    {
        if (e.path != path)
            continue;
        if (e.size == size && e.modified == modified)
        {
            if (auto audio = e.audio.lock())
            {
                // Held by something outside the session (a removed stem the window still shows):
                // sharing it costs no memory, yet the session would then hold it.
                const bool inSession = std::any_of (sessionStems.begin(), sessionStems.end(),
                                                    [&] (const auto& s) { return s != nullptr && s->audio == audio; });
                if (! inSession && bytesOf (*audio) > budgetLeftBytes)
                {
                    StemFileDecoder::Result refused;
                    refused.overBudget = true;
                    return refused;
                }
                return { std::move (audio), e.sampleRate };
            }
        }
        e.audio.reset();   // the file changed: its old audio is no longer its audio
    }

    auto result = StemFileDecoder::decode (formats, file, budgetLeftBytes);
    if (result.audio != nullptr)
        entries.push_back ({ path, size, modified, result.audio, result.sampleRate });
    return result;
}

juce::int64 SharedStemAudio::bytesOf (const juce::AudioBuffer<float>& audio) noexcept
{
    // The first cast makes the whole product 64-bit; one second of stereo at 44,100 Hz gives 2 *
    // 44,100 * 4 = 352,800 bytes.
    return (juce::int64) audio.getNumChannels() * audio.getNumSamples() * (juce::int64) sizeof (float);
}

juce::int64 SharedStemAudio::bytesHeldBy (const std::vector<std::shared_ptr<StemSlot>>& stems)
{
    std::vector<const juce::AudioBuffer<float>*> counted;
    juce::int64 bytes = 0;
    for (const auto& stem : stems)
    {
        if (stem == nullptr || stem->audio == nullptr)
            continue;
        const auto* audio = stem->audio.get();
        // Buffers are told apart by address: two stems sharing one 40 MB buffer add 40 MB, not 80.
        if (std::find (counted.begin(), counted.end(), audio) != counted.end())
            continue;
        counted.push_back (audio);
        bytes += bytesOf (*audio);
    }
    return bytes;
}

} // namespace velun
