/*
 * Runs DemoStemGenerator against real files and checks three things: how it looks after the
 * factory stem folder, when it synthesises a stem, and how it fades, limits and saves audio. The
 * folder fixtures hold a ScopedHome, and since GoogleTest builds a new fixture object per test,
 * files planted by one test are not seen by the next. Tests that plant stems or partial files
 * first call getFactoryStemsDirectory() so that the folder and a current marker exist; the marker
 * tests plant theirs before that call on purpose. Results are read back from disk with readWav or
 * compared by name and size.
 */
#include <gtest/gtest.h>

#include "content/DemoStemGenerator.h"
#include "support/ScopedHome.h"
#include "tests/content/StemFileSupport.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

namespace
{
using velun::DemoStemGenerator;

class FactoryStemFolder : public ::testing::Test
{
protected:
    // Builds the path without creating anything, so a test can tell whether the generator made the
    // folder. It is spelled out here instead of being asked from the generator, which makes a
    // moved folder fail the tests.
    juce::File expectedFolder() const
    {
        return home.path().getChildFile ("Music/Velun/Sorvane/Factory Stems");
    }

    juce::File marker() const { return expectedFolder().getChildFile (".velun_stems_version"); }

    /** Every file in the folder, hidden ones included, by name. */
    juce::StringArray namesInFolder() const
    {
        juce::StringArray names;
        for (const auto& f : expectedFolder().findChildFiles (juce::File::findFiles, false, "*"))
            names.add (f.getFileName());
        // The order in which a directory is listed is not defined, so the names are sorted,
        // case-sensitively, before they are compared. A leading dot sorts before digits, which
        // puts the marker ahead of the stems.
        names.sort (false);
        return names;
    }

    // Constructed before the test body and destroyed after it, so it covers every generator call
    // the test makes.
    testsupport::ScopedHome home;
};

//==============================================================================
TEST_F (FactoryStemFolder, LivesUnderTheMusicFolderWithACurrentMarker)
{
    const auto folder = DemoStemGenerator::getFactoryStemsDirectory();
    EXPECT_EQ (folder, expectedFolder());
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (marker().loadFileAsString(), "2.1"); // exactly three characters, no line end
    // The byte count is checked as well as the text, because decoding to a string can hide bytes
    // such as a byte order mark.
    EXPECT_EQ (marker().getSize(), 3);
}

struct MarkerCase
{
    const char* name;
    std::optional<const char*> markerText; // nullopt: no marker file
    // Decides two expectations: whether the .wav files in the folder are gone, and whether the
    // marker has been rewritten.
    bool wavFilesDeleted;
};

// WithParamInterface is added to the fixture because FactoryStemFolder already derives from
// ::testing::Test; TestWithParam would bring in a second Test base.
class FactoryStemMarker : public FactoryStemFolder, public ::testing::WithParamInterface<MarkerCase> {};

TEST_P (FactoryStemMarker, DeletesTheFoldersWavFilesOnlyWhenTheMarkerIsNotCurrent)
{
    const auto& c = GetParam();
    const auto folder = expectedFolder();
    // JUCE creates missing parents too, so this also makes the stem folder itself before the
    // generator has run.
    ASSERT_TRUE (folder.getChildFile ("Sub").createDirectory());

    const auto stem = folder.getChildFile ("01 Warm Analog Pad (Dm).wav");
    // Expected to share the stem's fate: the rule goes by folder and extension, not by whether the
    // name is a factory one.
    const auto usersWav = folder.getChildFile ("my own take.wav");
    const auto usersText = folder.getChildFile ("notes.txt");
    const auto nestedWav = folder.getChildFile ("Sub/nested.wav");
    for (const auto& f : { stem, usersWav, usersText, nestedWav })
        ASSERT_TRUE (f.replaceWithText ("not really audio"));

    if (c.markerText) // written byte for byte (replaceWithText would turn "\n" into "\r\n")
        ASSERT_TRUE (marker().replaceWithData (*c.markerText, std::strlen (*c.markerText)));

    // The marker check and any deletion happen inside this one call; the files above must already
    // be in place.
    EXPECT_EQ (DemoStemGenerator::getFactoryStemsDirectory(), folder);

    EXPECT_EQ (stem.existsAsFile(), ! c.wavFilesDeleted);
    EXPECT_EQ (usersWav.existsAsFile(), ! c.wavFilesDeleted);
    EXPECT_TRUE (usersText.existsAsFile()) << "other extensions are never touched";
    EXPECT_TRUE (nestedWav.existsAsFile()) << "subfolders are never touched";

    // A marker accepted as current is left exactly as it was, so "  2.1 \r\n" must still have its
    // spaces and line end afterwards. In the other cases the call leaves a plain "2.1".
    const auto expectedMarker = c.markerText && ! c.wavFilesDeleted ? juce::String (*c.markerText) : juce::String ("2.1");
    EXPECT_EQ (marker().loadFileAsString(), expectedMarker);
}

INSTANTIATE_TEST_SUITE_P (DemoStemGenerator, FactoryStemMarker,
                          ::testing::Values (MarkerCase { "current", "2.1", false },
                                             MarkerCase { "currentWithLineEnd", "2.1\n", false },
                                             MarkerCase { "currentWithSpaces", "  2.1 \r\n", false },
                                             MarkerCase { "older", "2.0", true },
                                             MarkerCase { "newer", "2.10", true },
                                             MarkerCase { "empty", "", true },
                                             MarkerCase { "missing", std::nullopt, true }),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
struct RewriteCase
{
    const char* name;
    std::optional<int> existingBytes; // nullopt: no file
    bool rewritten;
};

class FactoryStemRewrite : public FactoryStemFolder, public ::testing::WithParamInterface<RewriteCase> {};

TEST_P (FactoryStemRewrite, SynthesisesMissingOrShortFilesAndKeepsLongerOnes)
{
    const auto& c = GetParam();
    constexpr velun::FactoryStemId id = 14; // one of the quicker stems
    // Asking for the folder first writes a current marker. Without it, the junk .wav planted below
    // would fall under the marker rule and could be deleted for that reason instead of for its
    // size. Ids count from 0, file numbers from 1, hence 14 and "15".
    const auto file = DemoStemGenerator::getFactoryStemsDirectory().getChildFile ("15 Dusty Foley & Tape Clicks.wav");

    if (c.existingBytes)
    {
        // Zero bytes are no WAV, so a longer file that is kept shows that size alone decides and
        // the content is not examined.
        juce::MemoryBlock junk ((size_t) *c.existingBytes, true);
        ASSERT_TRUE (file.replaceWithData (junk.getData(), junk.getSize()));
    }

    // The same path comes back whether the stem was synthesised or an existing file was kept.
    EXPECT_EQ (DemoStemGenerator::ensureFactoryStemExists (id), file);

    if (c.rewritten)
    {
        const auto wav = velun::test::readWav (file);
        ASSERT_TRUE (wav.has_value());
        // 384000 frames are 8 seconds at 48 kHz. Junk could not be read as a WAV at all, so this
        // length proves that a new stem was written.
        EXPECT_EQ (wav->audio.getNumSamples(), 384000);
    }
    else
    {
        // A synthesised stem would hold 384000 frames of 6 bytes, over 2 MB, so an unchanged 8193
        // bytes means nothing was written. The optional has a value here because the kept case
        // carries a size.
        EXPECT_EQ (file.getSize(), *c.existingBytes);
    }
}

// The last two cases pin the boundary: 8192 bytes is still too short, and 8193 is the smallest
// size that is kept.
INSTANTIATE_TEST_SUITE_P (DemoStemGenerator, FactoryStemRewrite,
                          ::testing::Values (RewriteCase { "missing", std::nullopt, true },
                                             RewriteCase { "empty", 0, true },
                                             RewriteCase { "exactly8192Bytes", 8192, true },
                                             RewriteCase { "bytes8193", 8193, false }),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
struct IdCase { velun::FactoryStemId id; const char* fileName; };

// Needs no ScopedHome, since these cases ask for names and write no stems.
class FactoryStemIds : public ::testing::TestWithParam<IdCase> {};

TEST_P (FactoryStemIds, NameTheirFiles)
{
    EXPECT_EQ (DemoStemGenerator::getFactoryStemFileName (GetParam().id), GetParam().fileName);
}

// Valid ids run from 0 to 15 and the number in the name is the id plus one. The last three cases
// lie just above, just below and far outside that range, and fall back to the name of id 0.
INSTANTIATE_TEST_SUITE_P (DemoStemGenerator, FactoryStemIds,
                          ::testing::Values (IdCase { 0, "01 Warm Analog Pad (Dm).wav" },
                                             IdCase { 1, "02 Felt Upright Piano (Cm).wav" },
                                             IdCase { 2, "03 Vocal Formant Choir (Em).wav" },
                                             IdCase { 3, "04 Plucked Harp Arpeggio (G).wav" },
                                             IdCase { 4, "05 CS-80 Brass Swell (Dm).wav" },
                                             IdCase { 5, "06 Bowed Tape Cello (A5).wav" },
                                             IdCase { 6, "07 Glass Harmonics (F).wav" },
                                             IdCase { 7, "08 Prepared Piano Impacts (F#m).wav" },
                                             IdCase { 8, "09 Modal Vibraphone Bells (Am).wav" },
                                             IdCase { 9, "10 Bowed Metal Resonance.wav" },
                                             IdCase { 10, "11 Modular & Shortwave Blips (F#).wav" },
                                             IdCase { 11, "12 Wooden Marimba Grid (Dm).wav" },
                                             IdCase { 12, "13 Muted Synth Pluck Arp (Am).wav" },
                                             IdCase { 13, "14 Syncopated Chord Stabs (Cm).wav" },
                                             IdCase { 14, "15 Dusty Foley & Tape Clicks.wav" },
                                             IdCase { 15, "16 Rain & Vinyl Air.wav" },
                                             IdCase { 16, "01 Warm Analog Pad (Dm).wav" },
                                             IdCase { -1, "01 Warm Analog Pad (Dm).wav" },
                                             IdCase { 1000, "01 Warm Analog Pad (Dm).wav" }));

// The fallback must cover the sound as well as the name: 504000 frames, or 10.5 seconds, is the
// pad's length. The home is untouched at this point, so ensureFactoryStemExists must also create
// the folder.
TEST_F (FactoryStemFolder, AnOutOfRangeIdMakesThePad)
{
    const auto file = DemoStemGenerator::ensureFactoryStemExists (16);
    EXPECT_EQ (file.getFileName(), "01 Warm Analog Pad (Dm).wav");
    const auto wav = velun::test::readWav (file);
    ASSERT_TRUE (wav.has_value());
    EXPECT_EQ (wav->audio.getNumSamples(), 504000);
}

TEST_F (FactoryStemFolder, StarterStemsAreThePadGlassCelloAndRainAndLeaveNoPartialFiles)
{
    const auto files = DemoStemGenerator::ensureStarterStemsExist();
    // Stops the test on a wrong count, because the loop below indexes four entries.
    ASSERT_EQ (files.size(), 4);

    // The order of the returned files is part of the check and is not numeric: 07 comes before 06.
    const char* expected[] = { "01 Warm Analog Pad (Dm).wav", "07 Glass Harmonics (F).wav",
                               "06 Bowed Tape Cello (A5).wav", "16 Rain & Vinyl Air.wav" };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (files[i], expectedFolder().getChildFile (expected[i]));
        EXPECT_GT (files[i].getSize(), 8192);
    }

    // Only the four stems and the marker: nothing half-written or temporary is left beside them.
    juce::StringArray wanted (expected, 4);
    wanted.add (".velun_stems_version");
    // Sorted the same way as namesInFolder(), because the two arrays are compared position by
    // position.
    wanted.sort (false);
    EXPECT_EQ (namesInFolder(), wanted);
}

TEST_F (FactoryStemFolder, RemovesPartialFilesLeftByACrashButNotFreshOnes)
{
    const auto folder = DemoStemGenerator::getFactoryStemsDirectory();
    const auto stale = folder.getChildFile (".01 Warm Analog Pad (Dm).wav.1234.partial");
    const auto fresh = folder.getChildFile (".01 Warm Analog Pad (Dm).wav.5678.partial");
    ASSERT_TRUE (stale.replaceWithText ("half a file"));
    ASSERT_TRUE (fresh.replaceWithText ("being written right now"));
    // Set after the text is written, since writing would reset the time. The two names follow the
    // same pattern, so age is what separates the file to remove from the one another instance may
    // still be writing.
    ASSERT_TRUE (stale.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (3)));

    // Called for its side effect: fetching the folder is what sweeps out old partial files. The
    // marker is already current from the first call, so the marker rule plays no part.
    DemoStemGenerator::getFactoryStemsDirectory();

    EXPECT_FALSE (stale.exists());
    EXPECT_TRUE (fresh.exists());
}

TEST_F (FactoryStemFolder, NeverShowsAHalfWrittenStemUnderItsName)
{
    // A stem is written aside and renamed into place: whoever looks at the final name while it is
    // being written sees nothing or the whole file, never a growing one that would pass the
    // 8192-byte rule and be kept for ever.
    const auto file = DemoStemGenerator::getFactoryStemsDirectory().getChildFile (DemoStemGenerator::getFactoryStemFileName (0));
    // Atomic because one thread sets it while the other polls it. It is set after
    // ensureFactoryStemExists returns, so polling spans the whole write and the rename.
    std::atomic<bool> done { false };
    std::thread writer ([&] { DemoStemGenerator::ensureFactoryStemExists (0); done = true; });

    std::vector<juce::int64> seenSizes;
    while (! done)
        if (file.existsAsFile())
            seenSizes.push_back (file.getSize());
    // Joining comes before the checks because a failed ASSERT returns from the test, and
    // destroying a thread that is still joinable ends the process.
    writer.join();

    const auto finalSize = file.getSize();
    EXPECT_GT (finalSize, 8192);
    for (auto size : seenSizes)
        ASSERT_EQ (size, finalSize);
}

TEST_F (FactoryStemFolder, TwoInstancesMakingTheSameStemAtOnceLeaveOneWholeFile)
{
    // Two threads stand in for two running instances. Neither folder nor marker exists yet, so the
    // threads compete to create those as well as the stem.
    std::thread first ([] { DemoStemGenerator::ensureFactoryStemExists (14); });
    std::thread second ([] { DemoStemGenerator::ensureFactoryStemExists (14); });
    first.join();
    second.join();

    const auto wav = velun::test::readWav (expectedFolder().getChildFile ("15 Dusty Foley & Tape Clicks.wav"));
    ASSERT_TRUE (wav.has_value());
    EXPECT_EQ (wav->audio.getNumSamples(), 384000);
    // Finding exactly these two names shows that neither thread left its partial file behind. The
    // literal follows the sorted order of namesInFolder(), dot first.
    EXPECT_EQ (namesInFolder(), juce::StringArray ({ ".velun_stems_version", "15 Dusty Foley & Tape Clicks.wav" }));
}

//==============================================================================
class SaveWav : public FactoryStemFolder {};

// The buffer is far too short for the 1920 and 12000 sample fades of a full stem. Here the fade-in
// takes 25 samples, a quarter of the length, and the fade-out 33, a third rounded down.
TEST_F (SaveWav, FadesAHundredSampleBufferOverTwentyFiveAndThirtyThreeSamples)
{
    constexpr int n = 100;
    // Constant channels turn the output into the gain curve itself. Both levels stay below 0.88,
    // where the limiter changes nothing, and their different values would expose swapped channels.
    juce::AudioBuffer<float> buffer (2, n);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            buffer.setSample (ch, i, ch == 0 ? 0.5f : -0.25f);

    const auto file = home.path().getChildFile ("fades.wav");
    DemoStemGenerator::saveWav (file, buffer, 48000.0);

    const auto wav = velun::test::readWav (file);
    ASSERT_TRUE (wav.has_value());
    EXPECT_EQ (wav->numChannels, 2);
    EXPECT_EQ (wav->bitsPerSample, 24u);
    EXPECT_EQ (wav->sampleRate, 48000.0);
    ASSERT_EQ (wav->audio.getNumSamples(), n);

    for (int i = 0; i < n; ++i)
    {
        // The fade-in starts at exactly 0 and reaches full gain at sample 25; sample 10 has gain
        // 0.4 and so becomes 0.2 on the left. The fade-out begins at sample 67 with 32/33 and ends
        // at sample 99 with 0.
        double gain = i < 25 ? i / 25.0 : 1.0;
        if (i >= n - 33)
            gain *= (n - 1 - i) / 33.0;

        // saveWav works on the caller's buffer, which therefore holds the faded audio afterwards.
        EXPECT_NEAR (buffer.getSample (0, i), 0.5 * gain, 1.0e-6) << "in place, sample " << i;
        // One 24-bit step is about 1.2e-7, so this tolerance allows for rounding to the file
        // format and little more.
        EXPECT_NEAR (wav->audio.getSample (0, i), 0.5 * gain, 2.0e-7) << "in the file, sample " << i;
        EXPECT_NEAR (wav->audio.getSample (1, i), -0.25 * gain, 2.0e-7) << "in the file, sample " << i;
    }
}

struct LimitCase { float in; float expected; };

class SaveWavLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P (SaveWavLimit, SoftLimitsAboveZeroPointEightEight)
{
    // Long enough that the middle sample is past both fades.
    juce::AudioBuffer<float> buffer (1, 100000);
    // A new AudioBuffer's samples are not initialised, so they are cleared before the single test
    // sample is set.
    buffer.clear();
    buffer.setSample (0, 50000, GetParam().in);
    // Applies the same limiting in memory, so no file or home folder is needed.
    DemoStemGenerator::finishStemBuffer (buffer);
    EXPECT_NEAR (buffer.getSample (0, 50000), GetParam().expected, 1.0e-5f);
}

// Up to 0.88 a sample passes unchanged; above it the excess is divided by 0.25 and bent by tanh
// towards 0.98. For 1.0 that is 0.12 / 0.25 = 0.48, giving about 0.925. Negative input mirrors
// this. NaN and infinity become silence instead of being held at the ceiling.
INSTANTIATE_TEST_SUITE_P (DemoStemGenerator, SaveWavLimit,
                          ::testing::Values (LimitCase { 0.5f, 0.5f },
                                             LimitCase { 0.88f, 0.88f },
                                             LimitCase { -0.88f, -0.88f },
                                             LimitCase { 1.0f, 0.88f + 0.1f * std::tanh (0.48f) },
                                             LimitCase { 2.0f, 0.88f + 0.1f * std::tanh (4.48f) }, // about 0.98
                                             LimitCase { -2.0f, -0.88f - 0.1f * std::tanh (4.48f) },
                                             LimitCase { 100.0f, 0.98f },
                                             LimitCase { std::numeric_limits<float>::quiet_NaN(), 0.0f },
                                             LimitCase { std::numeric_limits<float>::infinity(), 0.0f }));

TEST_F (SaveWav, ReplacesAnExistingFileAndLeavesNoPartialFile)
{
    // A folder of its own, so that the count at the end can be exactly one.
    const auto folder = home.path().getChildFile ("out");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("stem.wav");
    ASSERT_TRUE (file.replaceWithText ("an old, broken stem"));

    juce::AudioBuffer<float> buffer (2, 48000);
    buffer.clear();
    DemoStemGenerator::saveWav (file, buffer, 48000.0);

    const auto wav = velun::test::readWav (file);
    ASSERT_TRUE (wav.has_value());
    EXPECT_EQ (wav->audio.getNumSamples(), 48000);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

// A missing parent folder is not created, and the call returns normally without leaving a file.
TEST_F (SaveWav, WritesNothingWhereTheFolderIsMissing)
{
    const auto file = home.path().getChildFile ("no such folder/stem.wav");
    juce::AudioBuffer<float> buffer (2, 1000);
    buffer.clear();
    DemoStemGenerator::saveWav (file, buffer, 48000.0);
    EXPECT_FALSE (file.exists());
    EXPECT_FALSE (file.getParentDirectory().exists());
}

} // namespace
