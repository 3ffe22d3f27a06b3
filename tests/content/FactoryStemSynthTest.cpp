/*
 * Renders the sixteen factory stems to paths inside a private home, bypassing the stem folder and
 * its marker, and inspects what readWav returns. The allStems table drives the checks on format,
 * fades, level and repeatability. A second table drives toneMagnitude over chosen stretches of ids
 * 0 to 9 to confirm which notes sound. Two further tests look at exact frames of the brass and
 * foley stems, where timing and panning can be worked out by hand.
 */
#include <gtest/gtest.h>

#include "content/DemoStemGenerator.h"
#include "support/ScopedHome.h"
#include "tests/content/StemFileSupport.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using velun::DemoStemGenerator;

struct StemCase
{
    velun::FactoryStemId id;
    const char* name;
    // Frames per channel at 48 kHz, so 384000 is 8 seconds and 504000 is 10.5.
    int numFrames;
};

const std::vector<StemCase> allStems {
    { 0, "WarmPad", 504000 },        { 1, "FeltPiano", 480000 },       { 2, "VocalChoir", 504000 },
    { 3, "PluckedHarp", 460800 },    { 4, "Cs80Brass", 480000 },       { 5, "BowedCello", 480000 },
    { 6, "GlassHarmonics", 480000 }, { 7, "PreparedPiano", 460800 },   { 8, "ModalVibraphone", 460800 },
    { 9, "BowedMetal", 480000 },     { 10, "ModularShortwave", 460800 }, { 11, "WoodenMarimba", 384000 },
    { 12, "MutedSynthPluck", 384000 }, { 13, "SyncopatedStabs", 384000 }, { 14, "DustyFoleyClicks", 384000 },
    { 15, "RainTexture", 480000 },
};

class FactoryStemRender : public ::testing::TestWithParam<StemCase>
{
protected:
    testsupport::ScopedHome home;
};

TEST_P (FactoryStemRender, Writes24BitStereo48kWithFadesAndWithinTheLimit)
{
    const auto& c = GetParam();
    const auto file = home.path().getChildFile ("stem.wav");
    DemoStemGenerator::writeFactoryStem (c.id, file);

    const auto wav = velun::test::readWav (file);
    ASSERT_TRUE (wav.has_value());
    EXPECT_EQ (wav->sampleRate, 48000.0);
    EXPECT_EQ (wav->bitsPerSample, 24u);
    ASSERT_EQ (wav->numChannels, 2);
    // Both this and the channel count are ASSERTs because the loops below index the buffer by
    // them.
    ASSERT_EQ (wav->audio.getNumSamples(), c.numFrames);

    const int n = c.numFrames;
    // One step of a 24-bit sample, 1 / 2^23. Rounding to the file format can lift a value slightly
    // above the exact bound, so the limits below allow a step or two.
    constexpr double lsb = 1.0 / 8388608.0;
    double sumSquares = 0.0;

    for (int ch = 0; ch < 2; ++ch)
    {
        const float* x = wav->audio.getReadPointer (ch);
        // The fade gains are exactly 0 at the first and last sample, so these values are compared
        // without a tolerance.
        EXPECT_EQ (x[0], 0.0f);
        EXPECT_EQ (x[n - 1], 0.0f);

        for (int i = 0; i < n; ++i)
        {
            ASSERT_TRUE (std::isfinite (x[i]));
            ASSERT_LE (std::abs (x[i]), 0.98f + lsb);
            sumSquares += (double) x[i] * x[i];
        }

        // Inside the fades a sample can be no larger than the fade gain times the ceiling.
        for (int i = 0; i < 1920; ++i)
            ASSERT_LE (std::abs (x[i]), 0.98 * i / 1920.0 + 2 * lsb) << "fade-in, sample " << i;
        // Counts back from the last sample, so j = 0 must be silent and j = 6000 may reach 0.49.
        // 12000 frames are 250 ms, against 40 ms for the fade-in.
        for (int j = 0; j < 12000; ++j)
            ASSERT_LE (std::abs (x[n - 1 - j]), 0.98 * j / 12000.0 + 2 * lsb) << "fade-out, " << j << " before the end";
    }

    // The sum covers both channels, hence the division by 2n. The bounds are roughly -46 and -6 dB
    // relative to full scale.
    const double rms = std::sqrt (sumSquares / (2.0 * n));
    EXPECT_GT (rms, 0.005) << "the stem is audible";
    EXPECT_LT (rms, 0.5);
}

// Both renders run in one process, so noise must start from the same seed and no state may carry
// over from the first render to the second.
TEST_P (FactoryStemRender, TwoRendersGiveIdenticalFiles)
{
    const auto first = home.path().getChildFile ("first.wav");
    const auto second = home.path().getChildFile ("second.wav");
    DemoStemGenerator::writeFactoryStem (GetParam().id, first);
    DemoStemGenerator::writeFactoryStem (GetParam().id, second);

    // Without this, two missing or empty files would compare as equal.
    ASSERT_GT (first.getSize(), 8192);
    juce::MemoryBlock a, b;
    ASSERT_TRUE (first.loadFileAsData (a));
    ASSERT_TRUE (second.loadFileAsData (b));
    EXPECT_TRUE (a == b);
}

INSTANTIATE_TEST_SUITE_P (DemoStemGenerator, FactoryStemRender, ::testing::ValuesIn (allStems),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
/** Notes that must stand out over a stretch of a tonal stem, and (optionally) ones that must not. */
struct SpectralCase
{
    const char* name;
    velun::FactoryStemId id;
    // A Hann window spreads a tone about 2 / lengthSeconds Hz to either side, so a short stretch
    // blurs low notes. At 0.65 s that is some 3.1 Hz, while the probe below the 130.813 Hz note is
    // 5.6 Hz away.
    double startSeconds, lengthSeconds;
    std::vector<double> presentHz;
    std::vector<double> absentHz;
};

class FactoryStemSpectrum : public ::testing::TestWithParam<SpectralCase>
{
protected:
    testsupport::ScopedHome home;
};

// How far a note's magnitude stands above the louder of two probes three quarters of a semitone
// either side; a recipe's note gives a narrow peak there, libm's last bits change nothing.
double prominence (const velun::test::WavContents& wav, const SpectralCase& c, double hz)
{
    const auto at = [&] (double f) { return velun::test::toneMagnitude (wav.audio, wav.sampleRate, c.startSeconds, c.lengthSeconds, f); };
    // The probes fall between semitones, so a neighbouring note does not land on one. For 220 Hz
    // they are at about 210.5 and 229.9 Hz, with the adjacent semitones at 207.7 and 233.1.
    const double side = std::max (at (hz * 0.957), at (hz * 1.045));
    // The floor prevents division by zero. Pure silence then yields 0, which fails the checks for
    // notes that should sound.
    return at (hz) / std::max (side, 1.0e-9);
}

TEST_P (FactoryStemSpectrum, SoundsTheRecipesNotes)
{
    const auto& c = GetParam();
    const auto file = home.path().getChildFile ("stem.wav");
    DemoStemGenerator::writeFactoryStem (c.id, file);
    const auto wav = velun::test::readWav (file);
    ASSERT_TRUE (wav.has_value());

    // A flat spectrum gives a ratio near 1, so 8 demands a clear peak and 2 tolerates unevenness
    // where no note is expected.
    for (double hz : c.presentHz)
        EXPECT_GT (prominence (*wav, c, hz), 8.0) << hz << " Hz should sound";
    for (double hz : c.absentHz)
        EXPECT_LT (prominence (*wav, c, hz), 2.0) << hz << " Hz should not sound";
}

// The two brass rows lie either side of the chord switch at 5 s: 261.626 Hz must be absent in the
// first and present in the second.
INSTANTIATE_TEST_SUITE_P (
    DemoStemGenerator, FactoryStemSpectrum,
    ::testing::Values (
        SpectralCase { "PadChord", 0, 3.0, 2.0, { 146.832, 220.0, 293.665, 349.228, 440.0 }, { 261.626 } },
        SpectralCase { "PianoFirstChord", 1, 0.35, 0.65, { 130.813, 196.0, 311.127 }, { 233.082 } },
        SpectralCase { "ChoirVoices", 2, 3.0, 2.0, { 82.407, 123.471, 164.814, 196.0, 246.942, 329.628 }, { 220.0 } },
        SpectralCase { "HarpArpeggio", 3, 1.3, 0.9, { 146.832, 196.0, 220.0 }, { 261.626 } },
        SpectralCase { "BrassFirstChord", 4, 2.0, 2.0, { 73.416, 146.832, 220.0 }, { 261.626 } },
        SpectralCase { "BrassSecondChord", 4, 7.0, 2.0, { 146.832, 220.0, 261.626, 440.0 }, { 349.228 } },
        SpectralCase { "CelloFifth", 5, 3.0, 2.0, { 55.0, 110.0, 164.814, 220.0 }, { 82.407 } },
        SpectralCase { "GlassSecondNote", 6, 1.5, 1.0, { 349.228, 523.251 }, { 783.991 } },
        SpectralCase { "PreparedPianoFirstNote", 7, 0.2, 0.9, { 92.499, 184.998 }, { 138.591 } },
        SpectralCase { "VibraphoneOpening", 8, 1.05, 0.75, { 220.0, 329.628 }, { 391.995 } },
        SpectralCase { "BowedMetalMiddleModes", 9, 3.0, 2.0, { 263.8, 391.4, 547.9, 783.2 }, { 440.0 } }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
TEST (FactoryStemMoments, BrassIsSilentWhereTheChordsSwitch)
{
    testsupport::ScopedHome home;
    const auto file = home.path().getChildFile ("brass.wav");
    DemoStemGenerator::writeCs80BrassStem (file);
    const auto wav = velun::test::readWav (file);
    ASSERT_TRUE (wav.has_value());

    for (int ch = 0; ch < 2; ++ch)
    {
        // Frame 240000 is 5 s in. It must be exactly zero and its neighbours nearly so, because a
        // jump in level there would be heard as a click.
        EXPECT_EQ (wav->audio.getSample (ch, 240000), 0.0f);
        EXPECT_NEAR (wav->audio.getSample (ch, 239999), 0.0f, 1.0e-4f);
        EXPECT_NEAR (wav->audio.getSample (ch, 240001), 0.0f, 1.0e-4f);
    }
}

TEST (FactoryStemMoments, FoleyStepThreeIsOnlyATapeClickPannedRight)
{
    // Step 3 (odd, swung by 0.014 s) starts at frame 18672; the earlier hits have died away and
    // step 4 starts at 24000, so its 3600 frames hold the tape click alone, at pan 0.32.
    testsupport::ScopedHome home;
    const auto file = home.path().getChildFile ("foley.wav");
    DemoStemGenerator::writeDustyFoleyClicksStem (file);
    const auto wav = velun::test::readWav (file);
    ASSERT_TRUE (wav.has_value());

    double left = 0.0, right = 0.0, before = 0.0;
    for (int i = 18672; i < 18672 + 3600; ++i)
    {
        left += std::pow (wav->audio.getSample (0, i), 2.0);
        right += std::pow (wav->audio.getSample (1, i), 2.0);
    }
    for (int i = 16000; i < 18672; ++i)
        before += std::pow (wav->audio.getSample (0, i), 2.0) + std::pow (wav->audio.getSample (1, i), 2.0);

    // The pan maps to an angle whose cosine and sine are the left and right gains, so the energy
    // ratio is the squared tangent. For 0.32 the angle is about 1.037 rad and the ratio about
    // 2.86.
    const double theta = (0.32 + 1.0) * juce::MathConstants<double>::pi / 4.0;
    EXPECT_GT (left, 1.0e-4);
    EXPECT_NEAR (right / left, std::pow (std::tan (theta), 2.0), 0.01);
    // Exact silence beforehand shows that no tail of an earlier hit leaks into the measured
    // energies.
    EXPECT_EQ (before, 0.0);
}

} // namespace
