// Audio far beyond any real level, NaN and infinity must never outlive their block: not in a
// stem, not on the master bus, not across a new session or a new stream.
#include <gtest/gtest.h>

#include "engine/StemSlot.h"
#include "processor/MasterSection.h"
#include "processor/StemFileDecoder.h"
#include "support/ProcessorHarness.h"
#include "tests/engine/StemRenderRig.h"

#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

int countNonFinite (const float* x, int n)
{
    int bad = 0;
    for (int i = 0; i < n; ++i)
        bad += std::isfinite (x[i]) ? 0 : 1;
    return bad;
}

float peakOf (const float* x, int n)
{
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
        peak = std::max (peak, std::abs (x[i]));
    return peak;
}

//==============================================================================
TEST (MasterSection, SoftCeilingSilencesNaN)
{
    EXPECT_EQ (velun::MasterSection::softCeiling (nan), 0.0f);
    EXPECT_EQ (velun::MasterSection::softCeiling (inf), 0.98f);
    EXPECT_EQ (velun::MasterSection::softCeiling (-inf), -0.98f);
}

struct BadBusCase { const char* name; float left, right, postLeft, postRight; };
void PrintTo (const BadBusCase& c, std::ostream* os) { *os << c.name; }

class MasterBadSampleTest : public ::testing::TestWithParam<BadBusCase> {};

// One bad sample on the bus, then ordinary music: the bad block comes out finite, and the next
// one sounds as a master that never saw the fault would play it.
TEST_P (MasterBadSampleTest, ForgetsTheFaultAfterItsBlock)
{
    const auto c = GetParam();
    constexpr int n = 512;
    velun::MasterSection master (1.2f), clean (1.2f);

    std::vector<float> left (n, 0.1f), right (n, -0.1f), postL (n, 0.0f), postR (n, 0.0f);
    left[200] = c.left;
    right[200] = c.right;
    postL[200] = c.postLeft;
    postR[200] = c.postRight;
    float pl = 0, pr = 0;
    master.processRT (left.data(), right.data(), postL.data(), postR.data(), n, 1.2f, pl, pr);
    EXPECT_EQ (countNonFinite (left.data(), n) + countNonFinite (right.data(), n), 0) << c.name;
    EXPECT_TRUE (std::isfinite (pl) && std::isfinite (pr)) << c.name;

    std::vector<float> sine (n), sineR (n), zero (n, 0.0f);
    for (int i = 0; i < n; ++i)
        sine[(size_t) i] = 0.5f * std::sin (0.05f * (float) i);
    auto expectedL = sine, expectedR = sine;
    clean.processRT (expectedL.data(), expectedR.data(), zero.data(), zero.data(), n, 1.2f, pl, pr);

    sineR = sine;
    master.processRT (sine.data(), sineR.data(), zero.data(), zero.data(), n, 1.2f, pl, pr);
    for (int i = 0; i < n; ++i)
    {
        ASSERT_EQ (sine[(size_t) i], expectedL[(size_t) i]) << c.name << " sample " << i;
        ASSERT_EQ (sineR[(size_t) i], expectedR[(size_t) i]) << c.name << " sample " << i;
    }
    EXPECT_GT (pl, 0.1f) << c.name;
}

INSTANTIATE_TEST_SUITE_P (MasterSection, MasterBadSampleTest,
    ::testing::Values (BadBusCase { "NaN on the left", nan, -0.1f, 0.0f, 0.0f },
                       BadBusCase { "infinity on the post bus", 0.1f, -0.1f, 0.0f, inf },
                       BadBusCase { "minus infinity on the right", 0.1f, -inf, 0.0f, 0.0f },
                       BadBusCase { "huge finite values that overflow in the sum", 3.0e38f, -3.0e38f, 3.0e38f, -3.0e38f }),
    [] (const auto& info) { return "case" + std::to_string (info.index); });

//==============================================================================
class NonFiniteSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = testaudio::makeTempFolder ("nonfinite-session");
        p.clearAllStems();
        p.prepareToPlay (48000.0, 512);
        p.previewPlay.store (true);   // no play head: the preview plays
    }
    void TearDown() override { folder.deleteRecursively(); }

    /** A 32-bit float WAV whose samples swing between +-3e38: finite, and loud past any gain. */
    juce::File writeHugeFloatWav()
    {
        juce::AudioBuffer<float> huge (2, 96000);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < huge.getNumSamples(); ++i)
                huge.setSample (c, i, (i / 24) % 2 == 0 ? 3.0e38f : -3.0e38f);
        auto file = folder.getChildFile ("huge.wav");
        EXPECT_TRUE (testaudio::writeWav (file, huge, 48000.0, 32));
        return file;
    }

    /** Renders `seconds` and returns how many output samples were not finite; `lastPeak` gets
        the last block's peak. */
    int render (double seconds, float& lastPeak)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        int bad = 0;
        for (int b = 0; b < (int) (seconds * 48000.0 / 512.0); ++b)
        {
            p.processBlock (buffer, midi);
            bad += countNonFinite (buffer.getReadPointer (0), 512) + countNonFinite (buffer.getReadPointer (1), 512);
            lastPeak = std::max (peakOf (buffer.getReadPointer (0), 512), peakOf (buffer.getReadPointer (1), 512));
        }
        return bad;
    }

    VelunAudioProcessor p;
    juce::File folder;
};

// The fault as found: one such file made every later sample NaN, for every later session.
TEST_F (NonFiniteSessionTest, AFileOfHugeFloatSamplesNeitherBreaksTheOutputNorSilencesTheNextSession)
{
    ASSERT_TRUE (p.addStemFromFile (writeHugeFloatWav()));
    float peak = 0.0f;
    EXPECT_EQ (render (2.0, peak), 0);

    p.clearAllStems();
    ASSERT_TRUE (p.addStemFromFile (testproc::writeSineStem (folder, "sine.wav", 220.0)));
    EXPECT_EQ (render (1.0, peak), 0);
    EXPECT_GT (peak, 0.01f);
}

TEST_F (NonFiniteSessionTest, PrepareStartsTheMasterClean)
{
    ASSERT_TRUE (p.addStemFromFile (testproc::writeSineStem (folder, "sine.wav", 220.0)));
    float peak = 0.0f;
    render (0.5, peak);

    auto& master = p.getRenderer().master;
    master.dcState[0] = 0.25f;
    master.dcState[1] = nan;
    master.dcState[3] = -0.5f;
    p.prepareToPlay (48000.0, 512);
    for (float v : master.dcState)
        EXPECT_EQ (v, 0.0f);
    EXPECT_EQ (render (0.2, peak), 0);
}

//==============================================================================
// The stem's own stages: a stem fed past the float range (as a buffer made in memory, which no
// decoder held) through filter, noise and effects, then ordinary audio: the stem's output is
// finite again from the first block of ordinary audio.
TEST (StemNonFiniteRecovery, AStemForgetsOverflowOnceItsAudioIsOrdinaryAgain)
{
    juce::ScopedNoDenormals noDenormals;
    stemtest::StemRenderRig rig (testsignals::makeBuffer (2, 48000, [] (int, int i) { return (i / 7) % 2 == 0 ? 3.0e38f : -3.0e38f; }));
    auto& s = *rig.stem;
    s.filterEnabled = true;
    s.filterCutoff = 0.4f;
    s.filterResonance = 0.6f;
    s.noiseEnabled = true;
    s.effectsEnabled = true;
    s.setFxSlot (0, velun::EffectType::Mist, 0.8f);
    s.setFxSlot (1, velun::EffectType::Drift, 0.6f);
    rig.prepare();
    rig.render (40);

    s.audio = testsignals::makeSine (220.0, 48000.0, 48000);
    const auto before = rig.left.size();
    rig.render (40);
    int bad = 0;
    for (size_t i = before; i < rig.left.size(); ++i)
        bad += (std::isfinite (rig.left[i]) ? 0 : 1) + (std::isfinite (rig.right[i]) ? 0 : 1);
    EXPECT_EQ (bad, 0);
}
} // namespace
