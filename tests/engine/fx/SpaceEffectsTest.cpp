/*
 * Measures whether space effects give the pitch, delay, level or decay that their settings call
 * for, using impulses, sines, noise and silence as input, and checks some of their computed
 * figures directly. Where tempo, key or tuning matters, a context goes in through beginBlock
 * before samples are processed. HaloShimmer and SubAbyss read from a StereoDelayPair that the test
 * owns, which has to be written before processSample and advanced after it. The spectral checks
 * drop the start of the output, so that build-up does not count.
 */
#include "engine/fx/Drift.h"
#include "engine/fx/FreezePad.h"
#include "engine/fx/HaloShimmer.h"
#include "engine/fx/Mist.h"
#include "engine/fx/ModularFXRack.h"
#include "engine/fx/NebulaCloud.h"
#include "engine/fx/SubAbyss.h"
#include "FxTestSignals.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <gtest/gtest.h>

#include <vector>

namespace velun
{
namespace
{
constexpr double rate = 48000.0;

// Keys count semitones up from C, so the default 9 is A and the chord's root falls on the tuning
// note itself.
FxBlockContext contextAt (float bpm, int key = 9, bool minor = false, float tuning = 440.0f)
{
    FxBlockContext ctx;
    ctx.setTempo (rate, bpm);
    ctx.key = key;
    ctx.minor = minor;
    ctx.tuningHz = tuning;
    ctx.playing = true;
    ctx.numSamples = 512; // Halo Shimmer's chord glide moves by the block's length
    return ctx;
}

TEST (HaloShimmer, ChordFollowsKeyModeAndTuning)
{
    struct Case { int key; bool minor; float tuning; float hz[4]; };
    // The notes are root, third, fifth and octave in equal temperament: 440 * 2^(4/12) = 554.365,
    // or 3 semitones and 523.251 in minor. Another tuning scales them all alike, here by 432 /
    // 440.
    const Case cases[] = {
        { 9, false, 440.0f, { 440.0f, 554.365f, 659.255f, 880.0f } },
        { 9, true, 440.0f, { 440.0f, 523.251f, 659.255f, 880.0f } },
        { 9, false, 432.0f, { 432.0f, 544.286f, 647.270f, 864.0f } },
        { -1, false, 440.0f, { 261.626f, 329.628f, 391.995f, 523.251f } }, // no key: C
        { 0, false, 440.0f, { 261.626f, 329.628f, 391.995f, 523.251f } },
        { 40, false, 440.0f, { 493.883f, 622.254f, 739.989f, 987.767f } }, // clamped to B
    };
    for (const auto& c : cases)
    {
        const auto chord = HaloShimmer::targetChord (c.key, c.minor, c.tuning);
        for (int n = 0; n < 4; ++n)
            EXPECT_NEAR (chord[(size_t) n], c.hz[n], 0.01f) << "key " << c.key << " note " << n;
    }
}

TEST (HaloShimmer, SmoothedChordJumpsThenGlides)
{
    HaloShimmer halo;
    // After a reset there is no earlier chord to glide from, and a glide up from near zero would
    // sweep through all the pitches below the chord.
    halo.reset();
    halo.beginBlock (contextAt (120.0f, 9), true);
    EXPECT_FLOAT_EQ (halo.chordHz[0], 440.0f); // below 20 Hz: jumps
    halo.beginBlock (contextAt (120.0f, 9, false, 432.0f), true);
    // One block of 512 samples covers 22 % of the remaining distance: 440 - 8 * 0.22 = 438.24 Hz.
    EXPECT_NEAR (halo.chordHz[0], 440.0f + (432.0f - 440.0f) * 0.22f, 1e-3f);
    // After 100 more blocks 0.78^100, about 2e-11, of the distance is left, far below the
    // tolerance.
    for (int b = 0; b < 100; ++b)
        halo.beginBlock (contextAt (120.0f, 9, false, 432.0f), true);
    EXPECT_NEAR (halo.chordHz[3], 864.0f, 1e-3f);

    // Passing false has to clear what the earlier calls with true had set up, for all the
    // resonators.
    halo.beginBlock (contextAt (120.0f, 9), false);
    for (const auto& c : halo.coefficients)
        EXPECT_EQ (c.a1, 0.0f);
}

TEST (HaloShimmer, ResonatorsRingAtTheChordOfTheKey)
{
    // Decaying feedback can shrink into denormal numbers, which are slow to compute; this flushes
    // them to zero until the scope ends.
    juce::ScopedNoDenormals noDenormals;
    StereoDelayPair pair;
    pair.allocate (fxdelay::lengthFor (0.18 * rate, 1024));
    HaloShimmer halo;
    halo.reset();
    // The length is exactly 375 blocks of 512. The inner loop relies on that, as it takes 512
    // samples each time and would read past the end of any other length.
    const auto in = fxtest::noise (4 * 48000, 0.05f);
    std::vector<float> bank;
    for (size_t start = 0; start < in.size(); start += 512)
    {
        halo.beginBlock (contextAt (120.0f, 9), true);
        for (size_t i = start; i < start + 512; ++i)
        {
            float l = in[i], r = in[i], hl, hr;
            pair.write (l, r);
            halo.processSample (pair, l, r, 1.0f, hl, hr);
            pair.advance();
            bank.push_back (hl);
        }
    }
    // Averaged over many segments, the A major chord stands out against frequencies between its notes.
    auto averagedLevel = [&bank] (double hz) {
        double sum = 0.0;
        // Skips the first 4096 samples, then adds up the squared level of 45 segments. Noise can
        // be weak at a note in one segment by chance, and the sum evens that out.
        for (size_t s = 4096; s + 4096 <= bank.size(); s += 4096)
        {
            const std::vector<float> seg (bank.begin() + (long) s, bank.begin() + (long) s + 4096);
            const double v = fxtest::toneLevel (seg, hz, rate);
            sum += v * v;
        }
        return sum;
    };
    // The levels are sums of squares, so a factor of 4 means twice the amplitude.
    for (double note : { 440.0, 554.37, 659.26, 880.0 })
        for (double off : { 495.0, 610.0, 765.0 })
            EXPECT_GT (averagedLevel (note), 4.0 * averagedLevel (off)) << note << " vs " << off;
}

TEST (HaloShimmer, ShiftedVoicesPlayAnOctaveUp)
{
    juce::ScopedNoDenormals noDenormals;
    StereoDelayPair pair;
    pair.allocate (fxdelay::lengthFor (0.18 * rate, 1024));
    HaloShimmer halo;
    halo.reset();
    halo.beginBlock (contextAt (120.0f, 9), false); // resonators off: the bank output is 0.28 x the octave voice
    const auto in = fxtest::sine (48000, 300.0, rate, 0.5f);
    std::vector<float> out;
    for (float v : in)
    {
        float l = v, r = v, hl, hr;
        pair.write (l, r);
        halo.processSample (pair, l, r, 1.0f, hl, hr);
        pair.advance();
        out.push_back (hl);
    }
    const std::vector<float> settled (out.begin() + 12000, out.end());
    EXPECT_GT (fxtest::toneLevel (settled, 600.0, rate), 5.0 * fxtest::toneLevel (settled, 300.0, rate));
    // The expected reading is 0.07, so 0.04 to 0.10 passes. The ratio checked above would accept
    // an octave voice of any loudness.
    EXPECT_NEAR (fxtest::toneLevel (settled, 600.0, rate), 0.28 * 0.5 / 2.0, 0.03);
}

TEST (FreezePad, LoopGainsFollowTheAmountAndTheTransport)
{
    struct Case { float amount; bool playing; float feedback, input; };
    // Amount 0 is a case of its own, not the low end of the range. At 0.0006 the loop feeds back
    // only 0.15 and takes input at 1.4; at exactly 0 the input is shut but the feedback is 0.8725,
    // so what is in the loop fades out instead of being cut. With the transport stopped the
    // feedback is 0.78 at both amounts tested.
    for (const auto& c : { Case { 1.0f, true, 0.98725f, 0.021f }, Case { 0.0006f, true, 0.150502f, 1.399173f },
                           Case { 1.0f, false, 0.78f, 0.021f }, Case { 0.0f, true, 0.8725f, 0.0f },
                           Case { 0.0f, false, 0.78f, 0.0f } })
    {
        const auto g = FreezePad::loopGains (c.amount, c.playing);
        EXPECT_NEAR (g.feedback, c.feedback, 1e-5f) << c.amount;
        EXPECT_NEAR (g.inputGain, c.input, 1e-5f) << c.amount;
    }
}

TEST (FreezePad, HoldsWhilePlayingAndDiesWhenStopped)
{
    juce::ScopedNoDenormals noDenormals;
    for (bool playing : { true, false })
    {
        FreezePad pad;
        pad.prepare (rate);
        const int loop = pad.getLineLength();
        // One turn of the loop is 0.78 s.
        EXPECT_EQ (loop, 37440);
        const auto in = fxtest::noise (loop, 0.8f);
        float l, r;
        // Fills exactly one turn, with the transport playing in both runs, so that the runs differ
        // only in what happens afterwards.
        for (float v : in)
            pad.processSample (v, v, 1.0f, true, l, r);
        std::vector<float> out;
        for (int i = 0; i < 6 * loop; ++i)
        {
            pad.processSample (0.0f, 0.0f, 1.0f, playing, l, r);
            out.push_back (l);
        }
        // Five more turns of the loop: 0.98725^5 while playing, at most 0.78^5 when stopped.
        const double ratio = fxtest::peakAbs (out, 5 * (size_t) loop) / fxtest::peakAbs (out, 0, (size_t) loop);
        // 0.98725^5 is about 0.94 and 0.78^5 about 0.29, which leaves each limit a small margin.
        if (playing)
            EXPECT_GT (ratio, 0.85);
        else
            EXPECT_LT (ratio, 0.35);
    }
}

TEST (Drift, DelayTimesStartAtTheirDefaultsAndFollowTheTempo)
{
    Drift drift;
    drift.prepare (rate);
    // Before any beginBlock the delays are those of 120 bpm: 0.75 and 1.125 beats of half a
    // second.
    EXPECT_DOUBLE_EQ (drift.getDelaySamples (0), 0.375 * rate);
    EXPECT_DOUBLE_EQ (drift.getDelaySamples (1), 0.5625 * rate);
    EXPECT_EQ (drift.getLineLength(), 88800);

    drift.beginBlock (contextAt (120.0f));
    EXPECT_DOUBLE_EQ (drift.getTargetSamples (0), 18000.0);
    EXPECT_DOUBLE_EQ (drift.getTargetSamples (1), 27000.0);
    drift.beginBlock (contextAt (5.0f)); // the tempo floor is 10 bpm
    // At 10 bpm a beat is 288000 samples and three quarters of it 216000, far more than the line
    // holds, so both targets are cut to its length less 8.
    EXPECT_DOUBLE_EQ (drift.getTargetSamples (0), 88792.0);
    EXPECT_DOUBLE_EQ (drift.getTargetSamples (1), 88792.0);
    drift.beginBlock (contextAt (300.0f));
    EXPECT_DOUBLE_EQ (drift.getTargetSamples (0), 7200.0);

    drift.beginBlock (contextAt (60.0f));
    float l, r;
    drift.processSample (0.0f, 0.0f, 0.5f, l, r);
    // The delay still stands at 18000 because beginBlock moves only the target. One processSample
    // covers 0.0004 of the distance, here 7.2 samples; a jump in delay time would click.
    EXPECT_NEAR (drift.getDelaySamples (0), 18000.0 + (36000.0 - 18000.0) * 0.0004, 1e-9); // glides
    drift.reset();
    EXPECT_GT (drift.getDelaySamples (0), 18000.0); // reset keeps the glide
}

TEST (Drift, EchoesPingPongAtThreeQuartersAndOneAndAnEighthBeats)
{
    juce::ScopedNoDenormals noDenormals;
    Drift drift;
    drift.prepare (rate);
    // At 120 bpm the targets equal the delays set by prepare, so nothing glides and the echo times
    // stay fixed during the test.
    drift.beginBlock (contextAt (120.0f));
    std::vector<float> wl, wr;
    float l, r;
    for (int i = 0; i < 50000; ++i)
    {
        drift.processSample (i == 0 ? 1.0f : 0.0f, 0.0f, 1.0f, l, r); // left impulse only
        wl.push_back (l);
        wr.push_back (r);
    }
    auto firstAbove = [] (const std::vector<float>& v, float thr) {
        for (size_t i = 0; i < v.size(); ++i)
            if (std::abs (v[i]) > thr)
                return (int) i;
        return -1;
    };
    EXPECT_NEAR (firstAbove (wl, 0.01f), 18000, 3);
    // The right input is silent, so this echo has passed through both lines and arrives at 45000,
    // within the 50000 samples rendered. It is weaker than the first, hence the lower threshold.
    EXPECT_NEAR (firstAbove (wr, 0.001f), 18000 + 27000, 4); // the left echo crosses to the right line
}

TEST (SubAbyss, PlaysOneOctaveDown)
{
    juce::ScopedNoDenormals noDenormals;
    StereoDelayPair pair;
    pair.allocate (fxdelay::lengthFor (0.18 * rate, 1024));
    SubAbyss sub;
    sub.prepare (rate);
    const auto in = fxtest::sine (96000, 160.0, rate, 0.4f);
    std::vector<float> deep;
    for (float v : in)
    {
        float l = v, r = v;
        pair.write (l, r);
        sub.processSample (pair, l, r, 1.0f);
        pair.advance();
        deep.push_back (sub.deepLeft());
    }
    // Drops the first half second, and the comparison with 160 Hz rules out that the input merely
    // leaks through.
    const std::vector<float> settled (deep.begin() + 24000, deep.end());
    EXPECT_GT (fxtest::toneLevel (settled, 80.0, rate), 3.0 * fxtest::toneLevel (settled, 160.0, rate));
}

TEST (NebulaCloud, WidensAMonoSourceAfterItsShortestTap)
{
    juce::ScopedNoDenormals noDenormals;
    NebulaCloud nebula;
    nebula.prepare (rate);
    EXPECT_EQ (nebula.getLineLength(), 2304);
    std::vector<float> wl, wr, xl;
    const auto in = fxtest::noise (4800, 0.5f);
    for (float v : in)
    {
        float l = v, r = v, nl, nr;
        // The shortest possible delay is 0.011 s, 528 samples. The wet output up to 520 therefore
        // has to be exactly zero, and the dry signal at sample 100 still stands alone.
        nebula.processSample (l, r, 1.0f, nl, nr);
        wl.push_back (nl);
        wr.push_back (nr);
        xl.push_back (l);
    }
    // The shortest tap is 0.019 s minus at most 0.008 s of modulation.
    EXPECT_EQ (fxtest::peakAbs (wl, 0, 520), 0.0);
    EXPECT_GT (fxtest::peakAbs (wl, 900, 1100), 1e-3);
    double side = 0.0;
    // Both inputs are the same, so a difference between the wet sides can come only from taps that
    // differ.
    for (size_t i = 2000; i < wl.size(); ++i)
        side = std::max (side, (double) std::abs (wl[i] - wr[i]));
    EXPECT_GT (side, 0.05);
    // Dry kept at 1 - 0.55 a before the wet arrives.
    EXPECT_NEAR (xl[100], 0.45f * in[100], 1e-6f);
}

TEST (Mist, DiffusesAnImpulseAndDecays)
{
    juce::ScopedNoDenormals noDenormals;
    Mist mist;
    mist.prepare (rate);
    EXPECT_EQ (mist.getLineLength (0, 0), 787);
    EXPECT_EQ (mist.getLineLength (1, 5), 6299);
    std::vector<float> out;
    for (int i = 0; i < 5 * 48000; ++i)
    {
        float l = i == 0 ? 1.0f : 0.0f, r = l;
        mist.processSample (l, r, 1.0f);
        out.push_back (mist.outputLeft());
    }
    // The ranges are the first 0.2 s, 0.5 to 1 s, and everything from 4 s on, which has to lie at
    // least 60 dB below the first.
    const double early = fxtest::peakAbs (out, 0, 9600);
    const double mid = fxtest::peakAbs (out, 24000, 48000);
    const double late = fxtest::peakAbs (out, 4 * 48000);
    EXPECT_GT (early, 1e-3);
    EXPECT_GT (mid, 0.0);     // still diffusing half a second on
    EXPECT_LT (mid, early);
    EXPECT_LT (late, 1e-3 * early);
}
} // namespace
} // namespace velun
