/*
 * Feeds synthetic sine chords and hand-written chroma arrays to ScaleQuantizer and checks the key
 * it reports. Audio cases go through renderTones, which sums sines at frequencies taken from MIDI
 * notes, into detectKeyFromBuffer; chroma cases skip the audio and call detectKeyFromChroma
 * directly, so their scores can be worked out by hand. Input without usable energy must come back
 * as one fixed default, which expectDefault spells out. The tests share no state, so a case can be
 * added to a table without touching the others.
 */
#include "engine/ScaleQuantizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
using velun::KeyDetectionResult;
using velun::ScaleQuantizer;

// Equal temperament around A4 = note 69: note 81 is 12 steps up, so 440 x 2^1 = 880 Hz. Dividing
// by 12.0 rather than 12 keeps the fractional octave.
double midiToHz (int note)
{
    return 440.0 * std::pow (2.0, (note - 69) / 12.0);
}

/** Sines at the given frequencies (0.2 each) in every channel, only between first and last. */
juce::AudioBuffer<float> renderTones (const std::vector<double>& hz, double sampleRate, int numSamples,
                                      int numChannels = 1, int first = 0, int last = -1)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    // A new AudioBuffer holds undefined samples, so this is what makes the stretch outside
    // first..last silent.
    buffer.clear();
    // A negative last means up to the end of the buffer.
    if (last < 0)
        last = numSamples;

    for (int i = first; i < last; ++i)
    {
        double x = 0.0;
        // Phase comes from the absolute index i, so a tone that starts late has the same samples
        // there as one that starts at 0. A triad peaks at 0.6 at most, and an empty list gives
        // silence.
        for (double f : hz)
            x += 0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * f * i / sampleRate);
        for (int ch = 0; ch < numChannels; ++ch)
            buffer.setSample (ch, i, (float) x);
    }
    return buffer;
}

std::vector<double> chordHz (const std::vector<int>& notes)
{
    std::vector<double> hz;
    for (int n : notes)
        hz.push_back (midiToHz (n));
    return hz;
}

// The default is D minor with zero confidence. Its chroma sums to 2.7, while a measured chroma is
// scaled to sum to 1, so the two cannot be mistaken for each other.
void expectDefault (const KeyDetectionResult& r, const std::string& what)
{
    // A default-constructed result must carry the same chroma, which ties the detector's fallback
    // to the struct's own initial values.
    const KeyDetectionResult fresh;
    EXPECT_EQ (r.root, 2) << what;
    EXPECT_TRUE (r.isMinor) << what;
    EXPECT_EQ (r.confidence, 0.0f) << what;
    const std::array<float, 12> expectedChroma { 0, 0, 1, 0, 0, 0.5f, 0, 0.7f, 0, 0.5f, 0, 0 };
    EXPECT_EQ (r.chroma, expectedChroma) << what;
    EXPECT_EQ (fresh.chroma, expectedChroma);
}

// A fresh fixture is built for each test, so denormals are flushed for the length of that test and
// the thread's setting is restored afterwards.
struct KeyDetection : public ::testing::Test
{
    juce::ScopedNoDenormals noDenormals;
};

//==============================================================================
struct ChordCase
{
    const char* name;
    std::vector<int> notes;
    // Pitch class from 0 = C to 11 = B, so note 69 gives 69 % 12 = 9, an A.
    int root;
    bool minor;
};

// Neighbouring keys share two of three notes: C major and E minor both hold E and G. Only the
// remaining note separates them, so root and mode are both checked.
TEST_F (KeyDetection, FindsKeyOfSustainedChords)
{
    const std::vector<ChordCase> cases {
        { "C major", { 72, 76, 79 }, 0, false },
        { "A minor", { 69, 72, 76 }, 9, true },
        { "G major", { 67, 71, 74 }, 7, false },
        { "E minor", { 76, 79, 83 }, 4, true },
        { "F major", { 65, 69, 72 }, 5, false },
        { "D minor", { 74, 77, 81 }, 2, true },
    };

    // Voiced from C4 up: with 4096-sample windows at 48 kHz, lower sines blur into their
    // neighbouring semitones and a major triad leans towards the minor key on its third.
    for (const auto& c : cases)
    {
        const auto audio = renderTones (chordHz (c.notes), 48000.0, 96000, 2);
        const auto r = ScaleQuantizer::detectKeyFromBuffer (audio, 48000.0);
        EXPECT_EQ (r.root, c.root) << c.name << " got " << ScaleQuantizer::getNoteName (r.root);
        EXPECT_EQ (r.isMinor, c.minor) << c.name;
        EXPECT_GT (r.confidence, 0.5f) << c.name;
        EXPECT_LE (r.confidence, 1.0f) << c.name;

        float sum = 0.0f;
        for (float v : r.chroma)
            sum += v;
        EXPECT_NEAR (sum, 1.0f, 1.0e-5f) << c.name;
    }
}

// Averaging halves each tone to 0.1, but scaling the chroma to a sum of 1 cancels that factor, so
// stereo and mono must agree bin by bin. Reading the left channel alone would leave G almost
// empty.
TEST_F (KeyDetection, ChannelsAreAveraged)
{
    // The root and third on the left, the fifth on the right: the mean is the full C major triad.
    juce::AudioBuffer<float> audio (2, 48000);
    const auto left = renderTones (chordHz ({ 72, 76 }), 48000.0, 48000);
    const auto right = renderTones (chordHz ({ 79 }), 48000.0, 48000);
    audio.copyFrom (0, 0, left, 0, 0, 48000);
    audio.copyFrom (1, 0, right, 0, 0, 48000);

    const auto stereo = ScaleQuantizer::detectKeyFromBuffer (audio, 48000.0);
    const auto mono = ScaleQuantizer::detectKeyFromBuffer (renderTones (chordHz ({ 72, 76, 79 }), 48000.0, 48000), 48000.0);
    EXPECT_EQ (stereo.root, 0);
    EXPECT_FALSE (stereo.isMinor);
    for (size_t k = 0; k < 12; ++k)
        EXPECT_NEAR (stereo.chroma[k], mono.chroma[k], 1.0e-4f) << k;
}

//==============================================================================
struct WindowCase
{
    const char* name;
    // The tone fills samples first up to but not including last; the rest of the numSamples is
    // silent.
    int numSamples, first, last;
    bool heard;
};

// The hops are (10000 - 4096) / 2 = 2952 and (100000 - 4096) / 16 = 5994, so the last windows end
// at 7048 and at 15 x 5994 + 4096 = 94006, short of the buffer's end. The first gap in the long
// buffer runs from 4096 to 5994. Each tone is placed just inside or just outside these limits, so
// a change of window length or hop shows up here.
TEST_F (KeyDetection, AnalysesOnlyTheWindowedStretches)
{
    // N = 10000: windows of 4096 at 0 and 2952. N = 100000: sixteen windows, hop 5994.
    // N = 3000: one window over everything.
    const std::vector<WindowCase> cases {
        { "3000, all", 3000, 0, 3000, true },
        { "10000, inside second window", 10000, 4200, 7000, true },
        { "10000, after last window", 10000, 7100, 10000, false },
        { "100000, inside last window", 100000, 89950, 94000, true },
        { "100000, after last window", 100000, 94050, 100000, false },
        { "100000, between first two windows", 100000, 4150, 5950, false },
    };

    for (const auto& c : cases)
    {
        const auto audio = renderTones (chordHz ({ 57, 60, 64 }), 48000.0, c.numSamples, 1, c.first, c.last);
        const auto r = ScaleQuantizer::detectKeyFromBuffer (audio, 48000.0);
        if (c.heard)
        {
            EXPECT_GT (r.confidence, 0.0f) << c.name;
            // The default chroma has exactly 1 at D, so any other value shows that the result was
            // measured.
            EXPECT_NE (r.chroma[2], 1.0f) << c.name;
        }
        else
        {
            expectDefault (r, c.name);
        }
    }
}

struct RateLimitCase
{
    double sampleRate;
    double toneHz;
    int pitchClass;
    bool measured; // is that pitch class's filter run at all
};

// At 2000 Hz the limit is 900 Hz. Notes 82 (932 Hz) and 83 (988 Hz) lie above it but below the
// 1000 Hz Nyquist frequency, so the tone really is in the signal and only the skipped filter keeps
// its bin low. At 8000 Hz the limit is 3600 Hz and both are measured.
TEST_F (KeyDetection, SkipsNotesAboveFortyFivePercentOfTheRate)
{
    const std::vector<RateLimitCase> cases {
        { 2000.0, midiToHz (82), 10, false }, // 932 Hz > 900 Hz
        { 2000.0, midiToHz (83), 11, false },
        { 2000.0, midiToHz (81), 9, true },   // 880 Hz is kept
        { 8000.0, midiToHz (82), 10, true },
        { 8000.0, midiToHz (83), 11, true },
    };

    for (const auto& c : cases)
    {
        const auto audio = renderTones ({ c.toneHz }, c.sampleRate, 8192);
        const auto r = ScaleQuantizer::detectKeyFromBuffer (audio, c.sampleRate);
        if (c.measured)
            EXPECT_GT (r.chroma[(size_t) c.pitchClass], 0.5f) << c.sampleRate << " " << c.toneHz;
        else
            EXPECT_LT (r.chroma[(size_t) c.pitchClass], 0.1f) << c.sampleRate << " " << c.toneHz;
    }
}

// Each call spoils one condition and keeps the rest usable, so a failure points at a single guard.
TEST_F (KeyDetection, UnusableInputGivesTheDefaultKey)
{
    const auto tone = chordHz ({ 72, 76, 79 });
    expectDefault (ScaleQuantizer::detectKeyFromBuffer (renderTones (tone, 48000.0, 2047), 48000.0), "2047 samples");
    expectDefault (ScaleQuantizer::detectKeyFromBuffer (renderTones (tone, 1000.0, 8192), 1000.0), "1000 Hz");
    expectDefault (ScaleQuantizer::detectKeyFromBuffer (renderTones (tone, 48000.0, 8192), 0.0), "rate 0");
    // Comparisons with NaN are false, so a plain "rate too low" test would let this one through.
    expectDefault (ScaleQuantizer::detectKeyFromBuffer (renderTones (tone, 48000.0, 8192),
                                                        std::numeric_limits<double>::quiet_NaN()), "rate NaN");
    expectDefault (ScaleQuantizer::detectKeyFromBuffer (juce::AudioBuffer<float> (0, 8192), 48000.0), "no channel");
    expectDefault (ScaleQuantizer::detectKeyFromBuffer (renderTones ({}, 48000.0, 48000, 2), 48000.0), "silence");

    // Below the energy threshold in every window: 1e-7 over 4096 samples.
    auto whisper = renderTones (tone, 48000.0, 48000);
    // Each sine drops to 2e-7, so the three together reach about 2.5e-10 over 4096 samples, far
    // below the threshold.
    whisper.applyGain (1.0e-6f);
    expectDefault (ScaleQuantizer::detectKeyFromBuffer (whisper, 48000.0), "whisper");

    // A NaN added to a running sum stays there, so the bad samples must be kept out of the sums.
    // Root 0 also proves that the chord was still heard, since the default root is 2.
    auto broken = renderTones (tone, 48000.0, 48000);
    broken.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
    broken.setSample (0, 200, std::numeric_limits<float>::infinity());
    const auto r = ScaleQuantizer::detectKeyFromBuffer (broken, 48000.0);
    EXPECT_TRUE (std::isfinite (r.confidence));
    EXPECT_EQ (r.root, 0);
}

//==============================================================================
struct ChromaCase
{
    const char* name;
    std::array<double, 12> chroma;
    int root;
    bool minor;
    // Best profile score divided by 5.5, limited to 1.
    float confidence;
};

// The chroma is first divided by its total, so three equal bins weigh 1/3 each whether they hold 1
// or 500. C E G then scores 15.92 / 3 = 5.31 and a confidence of 0.965. The lone G scores 6.35 as
// a major tonic, just ahead of 6.33 as a minor one.
TEST_F (KeyDetection, MatchesChromaAgainstKeyProfiles)
{
    const double flat = 1.0 / 12.0;
    const std::vector<ChromaCase> cases {
        // 6.35 + 4.38 + 5.19 over 3; the runner-up is E minor at 5.23
        { "C E G", { 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0 }, 0, false, (float) (15.92 / 3.0 / 5.5) },
        { "scaled C E G", { 500, 0, 0, 0, 500, 0, 0, 500, 0, 0, 0, 0 }, 0, false, (float) (15.92 / 3.0 / 5.5) },
        // 6.33 + 5.38 + 4.75 over 3
        { "D F A", { 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0 }, 2, true, (float) (16.46 / 3.0 / 5.5) },
        { "A C E", { 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0 }, 9, true, (float) (16.46 / 3.0 / 5.5) },
        // every root scores the same: the lowest root wins, and minor (44.51) beats major (41.79)
        { "flat", { flat, flat, flat, flat, flat, flat, flat, flat, flat, flat, flat, flat }, 0, true, (float) (44.51 / 12.0 / 5.5) },
        // a tonic alone scores above 5.5 at its root: confidence is capped at 1
        { "lone G", { 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0 }, 7, false, 1.0f },
    };

    for (const auto& c : cases)
    {
        const auto r = ScaleQuantizer::detectKeyFromChroma (c.chroma);
        EXPECT_EQ (r.root, c.root) << c.name;
        EXPECT_EQ (r.isMinor, c.minor) << c.name;
        EXPECT_NEAR (r.confidence, c.confidence, 1.0e-5f) << c.name;

        double total = 0.0;
        for (double v : c.chroma)
            total += v;
        for (size_t k = 0; k < 12; ++k)
            EXPECT_NEAR (r.chroma[k], c.chroma[k] / total, 1.0e-6) << c.name << " bin " << k;
    }
}

// The two profile scores of one root, summed over the degrees in order as the matcher sums them.
std::pair<double, double> minorAndMajorScore (const std::array<double, 12>& chroma, int root)
{
    double total = 0.0;
    for (double c : chroma)
        total += c;
    double minor = 0.0, major = 0.0;
    for (int d = 0; d < 12; ++d)
    {
        // Rotates the chroma so that degree 0 is the root: for root 5, degree 7 reads bin 12 % 12
        // = 0, the C above F.
        const double c = chroma[(size_t) ((root + d) % 12)] / total;
        minor += c * ScaleQuantizer::minorProfile[(size_t) d];
        major += c * ScaleQuantizer::majorProfile[(size_t) d];
    }
    return { minor, major };
}

// Near x = 0.362 both raw sums are about 13.97; over a total of 2.72 that is a score of 5.13 and a
// confidence of 0.93.
TEST_F (KeyDetection, AnExactTieBetweenMinorAndMajorGivesMinor)
{
    // Tonic and fifth of F at 1, both thirds (Ab and A) at x: the minor score 11.08 + 7.98 x
    // meets the major score 11.54 + 6.71 x near x = 0.46 / 1.27. Walk x by single steps of the
    // double until both sums agree to the last bit.
    constexpr int root = 5;
    const auto withThirds = [] (double x)
    {
        std::array<double, 12> c {};
        c[(size_t) root] = c[(size_t) ((root + 7) % 12)] = 1.0;
        c[(size_t) ((root + 3) % 12)] = c[(size_t) ((root + 4) % 12)] = x;
        return c;
    };
    // Compares with == on purpose: a tolerance would accept near ties, which do not show which
    // mode is tested first.
    const auto isTie = [] (const std::array<double, 12>& c)
    {
        const auto [minor, major] = minorAndMajorScore (c, root);
        return minor == major;
    };

    std::array<double, 12> chroma {};
    bool tied = false;
    double up = 0.46 / 1.27, down = up;
    for (int step = 0; step < 10000 && ! tied; ++step)
    {
        // The assignments keep the chroma that tied: || stops at the first hit and the loop then
        // ends.
        if (isTie (chroma = withThirds (up)) || isTie (chroma = withThirds (down)))
            tied = true;
        up = std::nextafter (up, 1.0);
        down = std::nextafter (down, 0.0);
    }
    ASSERT_TRUE (tied) << "no exact tie found";

    // The tie only decides the result if no other root comes close, so each must trail by at least
    // 0.1.
    const double best = minorAndMajorScore (chroma, root).first;
    for (int r = 0; r < 12; ++r)
        if (r != root)
        {
            const auto [minor, major] = minorAndMajorScore (chroma, r);
            ASSERT_LT (std::max (minor, major), best - 0.1) << "root " << r << " must score lower";
        }

    const auto result = ScaleQuantizer::detectKeyFromChroma (chroma);
    EXPECT_EQ (result.root, root);
    EXPECT_TRUE (result.isMinor) << "on an exact tie minor is tested first and major must beat it";
    EXPECT_NEAR (result.confidence, (float) (best / 5.5), 1.0e-6f);
}

// The guard has to look at the total: it is 1e-10 for the tiny case, NaN as soon as one bin is
// NaN, and -3 + 1 + 1 = -1 for the negative one. Dividing by such a total would give meaningless
// scores.
TEST_F (KeyDetection, EmptyOrBrokenChromaGivesTheDefaultKey)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    expectDefault (ScaleQuantizer::detectKeyFromChroma ({}), "zeros");
    expectDefault (ScaleQuantizer::detectKeyFromChroma ({ 1.0e-10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }), "tiny");
    expectDefault (ScaleQuantizer::detectKeyFromChroma ({ nan, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0 }), "NaN");
    expectDefault (ScaleQuantizer::detectKeyFromChroma ({ -3, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0 }), "negative total");
}

//==============================================================================
struct NameCase { int n; const char* name; };

// The % operator keeps the sign of its left side, so negative notes need 12 added: -13 % 12 = -1
// becomes 11, B. The smallest int leaves -8 and becomes 4, E; negating it first would overflow.
TEST (NoteNames, WrapIntoTheTwelvePitchClasses)
{
    const std::vector<NameCase> cases {
        { 0, "C" }, { 1, "C#" }, { 2, "D" }, { 3, "Eb" }, { 4, "E" }, { 5, "F" }, { 6, "F#" },
        { 7, "G" }, { 8, "Ab" }, { 9, "A" }, { 10, "Bb" }, { 11, "B" },
        { 12, "C" }, { 13, "C#" }, { 60, "C" }, { -1, "B" }, { -12, "C" }, { -13, "B" },
        { std::numeric_limits<int>::min(), "E" }, { std::numeric_limits<int>::max(), "G" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ScaleQuantizer::getNoteName (c.n), juce::String (c.name)) << c.n;
}

} // namespace
