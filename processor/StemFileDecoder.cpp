#include "processor/StemFileDecoder.h"

#include <cmath>

#include <sys/stat.h>
#include <unistd.h>

namespace velun
{

bool StemFileDecoder::isRegularReadableFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return false;

    struct stat info {};
    if (::stat (path.toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return false;

    return ::access (path.toRawUTF8(), R_OK) == 0;
}

StemFileDecoder::Result StemFileDecoder::decode (juce::AudioFormatManager& formats, const juce::File& file,
                                                 juce::int64 maxBytes)
{
    if (! isRegularReadableFile (file))
        return {};

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr || reader->lengthInSamples < 1 || reader->numChannels < 1
        || ! std::isfinite (reader->sampleRate) || reader->sampleRate <= 0.0)
        return {};

    // An uncompressed file cut short still has a header promising the full length, and the
    // reader would silently pad it with zeros: refuse it instead.
    const auto formatName = reader->getFormatName();
    if (formatName == "WAV file" || formatName == "AIFF file")
    {
        const auto promisedBytes = reader->lengthInSamples * (juce::int64) reader->numChannels
                                   * (juce::int64) (reader->bitsPerSample / 8);
        if (file.getSize() < promisedBytes)
            return {};
    }

    const int channels = reader->numChannels < 2 ? 1 : 2;
    const auto maxLength = (juce::int64) (reader->sampleRate * maxSeconds);
    const auto length = std::min (reader->lengthInSamples, maxLength);
    if (length < 1 || length > std::numeric_limits<int>::max()
        || length * channels * (juce::int64) sizeof (float) > maxDecodedBytes)
        return {};
    if (length * channels * (juce::int64) sizeof (float) > maxBytes)
    {
        Result refused;
        refused.overBudget = true;
        return refused;
    }

    try
    {
        auto buffer = std::make_shared<juce::AudioBuffer<float>> (channels, (int) length);
        if (! reader->read (buffer.get(), 0, (int) length, 0, true, channels > 1))
            return {};

        // Float files may hold NaN or infinity; one such sample would poison every filter and
        // feedback loop it reaches downstream, so it becomes silence here. Huge finite values
        // (a float file may hold 3e38) would overflow to infinity a gain later: they are held
        // to the largest level the chain is built for.
        for (int c = 0; c < channels; ++c)
        {
            float* data = buffer->getWritePointer (c);
            for (int i = 0; i < (int) length; ++i)
                if (! std::isfinite (data[i]))
                    data[i] = 0.0f;
                else if (std::abs (data[i]) > maxSampleMagnitude)
                    data[i] = std::copysign (maxSampleMagnitude, data[i]);
        }

        return { std::move (buffer), reader->sampleRate };
    }
    catch (const std::bad_alloc&)
    {
        return {};
    }
}

} // namespace velun
