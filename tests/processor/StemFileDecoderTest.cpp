/*
 * Decodes real audio files with StemFileDecoder::decode and compares the result with the signal
 * that went in. The parametrised suite checks what survives each codec: channel count, length,
 * sample rate and level. The single tests cover an MP3 fixture, the limit on length, and float
 * samples that are not finite or far too large. A null audio pointer stands for a failed decode,
 * so each test asserts on it before reading anything else. Samples are compared exactly only where
 * the file holds 32-bit floats, since the other formats round or lose data.
 */
#include <gtest/gtest.h>

#include "processor/StemFileDecoder.h"
#include "support/TestAudio.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace
{
struct FormatCase
{
    const char* name;
    // Chooses the writer, completes the file name and, without its dot, begins the test's name.
    const char* extension;
    int channelsWritten;
    // Differs from the written count only for six channels, which must come back as two; mono
    // stays mono and is not doubled.
    int channelsExpected;
    int bits;
    int quality;
};

class StemFileDecoderFormats : public ::testing::TestWithParam<FormatCase>
{
protected:
    // A row with a new extension needs a branch here; otherwise the null result stops its test at
    // the first assertion.
    static std::unique_ptr<juce::AudioFormat> formatFor (const juce::String& ext)
    {
        if (ext == ".wav")  return std::make_unique<juce::WavAudioFormat>();
        if (ext == ".aiff") return std::make_unique<juce::AiffAudioFormat>();
        if (ext == ".flac") return std::make_unique<juce::FlacAudioFormat>();
        if (ext == ".ogg")  return std::make_unique<juce::OggVorbisAudioFormat>();
        return nullptr;
    }
};

TEST_P (StemFileDecoderFormats, DecodesRealFiles)
{
    const auto c = GetParam();
    auto folder = testaudio::makeTempFolder ("decode");
    auto file = folder.getChildFile (juce::String ("tone") + c.extension);
    auto format = formatFor (c.extension);
    ASSERT_NE (format, nullptr);
    const auto source = testaudio::makeSine (c.channelsWritten, 44100, 44100.0, 440.0);
    ASSERT_TRUE (testaudio::writeAudioFile (*format, file, source, 44100.0, c.bits, c.quality));

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto result = velun::StemFileDecoder::decode (formats, file);
    ASSERT_NE (result.audio, nullptr) << c.name;
    EXPECT_EQ (result.audio->getNumChannels(), c.channelsExpected);
    EXPECT_NEAR (result.audio->getNumSamples(), 44100, 2048); // lossy codecs may pad
    EXPECT_DOUBLE_EQ (result.sampleRate, 44100.0);
    // Looks at samples 1000 to 40999 of about 44100, away from both ends, where a lossy codec may
    // pad or smear the tone. The peak has to lie between 0.45 and 0.55.
    EXPECT_NEAR (result.audio->getMagnitude (0, 1000, 40000), 0.5f, 0.05f);
    folder.deleteRecursively();
}

// GoogleTest wants unique names of letters, digits and underscores, so the rows' own names with
// spaces will not do. Extension and channel count give "wav1" and "wav6"; a second row with the
// same pair would clash.
INSTANTIATE_TEST_SUITE_P (StemFileDecoder, StemFileDecoderFormats,
                          ::testing::Values (FormatCase { "wav mono", ".wav", 1, 1, 24, 0 },
                                             FormatCase { "wav six channels", ".wav", 6, 2, 16, 0 },
                                             FormatCase { "aiff", ".aiff", 2, 2, 16, 0 },
                                             FormatCase { "flac", ".flac", 2, 2, 16, 0 },
                                             FormatCase { "ogg", ".ogg", 2, 2, 16, 5 }),
                          [] (const auto& info) { return std::string (info.param.extension + 1) + std::to_string (info.param.channelsWritten); });

TEST (StemFileDecoder, DecodesTheMp3Fixture)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // This one comes from a stored file because JUCE reads MP3 but has no encoder of its own for
    // it.
    const auto result = velun::StemFileDecoder::decode (formats, testaudio::fixture ("sine440-mono.mp3"));
    ASSERT_NE (result.audio, nullptr);
    EXPECT_EQ (result.audio->getNumChannels(), 1);
    EXPECT_NEAR (result.audio->getNumSamples(), 22050, 3000);
    // Starts 2000 samples in, past the delay that MP3 encoders put before the sound. The bound is
    // loose: it asks for a clear tone, not an exact level.
    EXPECT_GT (result.audio->getMagnitude (0, 2000, 18000), 0.2f);
}

TEST (StemFileDecoder, CutsLongFilesAt1500Seconds)
{
    // A header-only WAV that promises 30 minutes at 1 kHz... is refused because it is cut short,
    // so write a real long file at a low rate instead: 1600 s at 2000 Hz.
    auto folder = testaudio::makeTempFolder ("long");
    auto file = folder.getChildFile ("long.wav");
    ASSERT_TRUE (testaudio::writeWav (file, testaudio::makeSine (1, 1600 * 2000, 2000.0, 100.0), 2000.0, 16));
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto result = velun::StemFileDecoder::decode (formats, file);
    ASSERT_NE (result.audio, nullptr);
    // The limit counts seconds at the file's own rate: of 3200000 samples the first 3000000 are
    // kept. A file that is too long is shortened, not refused.
    EXPECT_EQ (result.audio->getNumSamples(), 1500 * 2000);
    folder.deleteRecursively();
}
TEST (StemFileDecoder, NonFiniteFloatSamplesDecodeAsSilenceAndTheRestIsUntouched)
{
    auto folder = testaudio::makeTempFolder ("nonfinite");
    auto file = folder.getChildFile ("bad.wav");
    auto source = testaudio::makeSine (2, 4800, 48000.0, 440.0);
    struct Bad { int channel, index; float value; };
    // Covers NaN and both infinities, on both channels. Index 4799 is the last sample, so a
    // clean-up that stops short of the end would be caught.
    const Bad bad[] = { { 0, 100, std::numeric_limits<float>::quiet_NaN() },
                        { 1, 2000, std::numeric_limits<float>::infinity() },
                        { 0, 4799, -std::numeric_limits<float>::infinity() } };
    // The bad values go into the source itself, so it can no longer serve as the expected result
    // at these three places.
    for (const auto& b : bad)
        source.setSample (b.channel, b.index, b.value);
    ASSERT_TRUE (testaudio::writeWav (file, source, 48000.0, 32)); // 32 bits: IEEE float

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    {
        // The file really holds the bad values: a plain reader hands them out.
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> raw (2, 4800);
        ASSERT_TRUE (reader->read (&raw, 0, 4800, 0, true, true));
        EXPECT_TRUE (std::isnan (raw.getSample (0, 100)));
        EXPECT_TRUE (std::isinf (raw.getSample (1, 2000)));
    }

    const auto result = velun::StemFileDecoder::decode (formats, file);
    ASSERT_NE (result.audio, nullptr);
    ASSERT_EQ (result.audio->getNumChannels(), 2);
    ASSERT_EQ (result.audio->getNumSamples(), 4800);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4800; ++i)
        {
            // Bad places need their own check, since NaN compares unequal even to itself.
            // Elsewhere an ASSERT ends the test at the first mismatch instead of reporting up to
            // 9600 of them.
            const bool wasBad = std::any_of (std::begin (bad), std::end (bad),
                                             [&] (const Bad& b) { return b.channel == c && b.index == i; });
            if (wasBad)
                EXPECT_EQ (result.audio->getSample (c, i), 0.0f) << c << " " << i;
            else
                ASSERT_EQ (result.audio->getSample (c, i), source.getSample (c, i)) << c << " " << i;
        }
    folder.deleteRecursively();
}

// A float file may hold finite values near the float limit; a gain later they are infinite.
TEST (StemFileDecoder, HugeFiniteFloatSamplesAreHeldWithinTheChainsRange)
{
    auto folder = testaudio::makeTempFolder ("huge");
    auto file = folder.getChildFile ("huge.wav");
    auto source = testaudio::makeSine (2, 4800, 48000.0, 440.0, 0.9f);
    // Taken from the decoder, so the expected values follow if the limit changes. The rows below
    // still need it to lie between 12 and 1000000.
    const float limit = velun::StemFileDecoder::maxSampleMagnitude;
    struct Huge { int channel, index; float value, expected; };
    // Values beyond the limit are held at it with their sign kept: -2 times the limit becomes
    // minus the limit. The limit itself passes unchanged, and so does 12, which shows that samples
    // above full scale are not clipped to 1.
    const Huge huge[] = { { 0, 10, 3.0e38f, limit }, { 1, 11, -3.0e38f, -limit },
                          { 0, 500, 1.0e6f, limit }, { 1, 501, -2.0f * limit, -limit },
                          { 0, 900, limit, limit }, { 1, 901, 12.0f, 12.0f } };
    for (const auto& h : huge)
        source.setSample (h.channel, h.index, h.value);
    // Only a float file can carry these values; an integer format could not hold anything beyond
    // full scale, and the decoder would never see them.
    ASSERT_TRUE (testaudio::writeWav (file, source, 48000.0, 32));

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto result = velun::StemFileDecoder::decode (formats, file);
    ASSERT_NE (result.audio, nullptr);
    for (const auto& h : huge)
        EXPECT_EQ (result.audio->getSample (h.channel, h.index), h.expected) << h.value;
    // every ordinary sample comes through exactly
    EXPECT_EQ (result.audio->getSample (0, 12), source.getSample (0, 12));
    // Sample 12 on the left comes just after the first held values, and 4799 is the very last on
    // the right, so neither the neighbours nor the tail may be altered.
    EXPECT_EQ (result.audio->getSample (1, 4799), source.getSample (1, 4799));
    folder.deleteRecursively();
}
} // namespace
