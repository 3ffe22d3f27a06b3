/*
 * Estimates the musical key of audio in two stages. The first mixes the channels to mono, takes
 * windows spread over the buffer and sums the strength of the notes into twelve pitch classes. The
 * second turns those sums into shares and scores them against the 24 major and minor keys. No
 * state is kept between calls, and unusable input at either stage gives the default result with
 * confidence 0.
 */
#include "engine/ScaleQuantizer.h"

#include <cmath>
#include <vector>

namespace velun
{
namespace
{
    constexpr double twoPi = 6.283185307179586476925286766559;

    constexpr double minSampleRate = 1000.0;  // at or below this there is nothing to analyse
    constexpr int minSamples = 2048;
    constexpr int maxWindowLength = 4096;
    constexpr int maxWindows = 16;
    // Over 4096 samples this is an RMS of about 5e-6.
    constexpr double silentWindowEnergy = 1.0e-7; // sum of squares over one window
    constexpr int lowestNote = 36;  // C2
    constexpr int highestNote = 83; // B5
    constexpr double nyquistMargin = 0.45;
    constexpr double silentChromaTotal = 1.0e-9;
    constexpr double bestPossibleScore = 5.5; // a score this high reads as full confidence

    /** Goertzel magnitude at frequencyHz over n samples. */
    double goertzelMagnitude (const float* x, int n, double frequencyHz, double sampleRate) noexcept
    {
        const double k = 2.0 * std::cos (twoPi * frequencyHz / sampleRate);
        double s1 = 0.0, s2 = 0.0;

        for (int i = 0; i < n; ++i)
        {
            const double s = k * s1 + (double) x[i] - s2;
            s2 = s1;
            s1 = s;
        }

        const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
        // Rounding can leave the power slightly below zero, and sqrt would then give NaN.
        return std::sqrt (power > 0.0 ? power : 0.0);
    }
} // namespace

KeyDetectionResult ScaleQuantizer::detectKeyFromBuffer (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    const int numChannels = audio.getNumChannels();
    const int n = audio.getNumSamples();

    // The negated comparison also turns away a NaN sample rate.
    if (! (sampleRate > minSampleRate) || n < minSamples || numChannels <= 0)
        return {};

    const int windowLength = juce::jmin (n, maxWindowLength);
    const int windowCount = juce::jmin (n / windowLength, maxWindows);
    // Dividing by the count, not count - 1, leaves a tail unread: 10000 samples give two windows
    // with hop 2952, starting at 0 and 2952 and ending at 7048.
    int hop = (n - windowLength) / windowCount;
    if (hop < 2)
        hop = 1;

    std::vector<float> work ((size_t) windowLength);
    std::array<double, 12> chroma {};
    const float channelScale = 1.0f / (float) numChannels;
    const float hannDenominator = (float) (windowLength - 1);

    for (int w = 0; w < windowCount; ++w)
    {
        const int start = juce::jmin (n - windowLength, w * hop);
        double energy = 0.0;

        for (int i = 0; i < windowLength; ++i)
        {
            float x = 0.0f;
            for (int ch = 0; ch < numChannels; ++ch)
                x += audio.getSample (ch, start + i);
            x *= channelScale;

            // a bad sample must not poison the whole profile
            if (! std::isfinite (x))
                x = 0.0f;

            const float hann = 0.5f * (1.0f - std::cos (2.0f * juce::MathConstants<float>::pi * (float) i / hannDenominator));
            work[(size_t) i] = x * hann;
            energy += (double) x * (double) x; // unwindowed
        }

        if (energy < silentWindowEnergy)
            continue;

        for (int note = lowestNote; note <= highestNote; ++note)
        {
            const double f = 440.0 * std::pow (2.0, (note - 69) / 12.0);
            // The top note, about 988 Hz, is only left out at sample rates below roughly 2195 Hz.
            if (f >= nyquistMargin * sampleRate)
                continue;

            // Notes 36..83 span four whole octaves, so no pitch class gets more notes than
            // another; 36, 48, 60 and 72 all add to C.
            chroma[(size_t) (note % 12)] += goertzelMagnitude (work.data(), windowLength, f, sampleRate);
        }
    }

    return detectKeyFromChroma (chroma);
}

KeyDetectionResult ScaleQuantizer::detectKeyFromChroma (const std::array<double, 12>& chroma) noexcept
{
    double total = 0.0;
    for (double c : chroma)
        total += c;

    // NaN totals fail this test too
    if (! (total >= silentChromaTotal) || ! std::isfinite (total))
        return {};

    KeyDetectionResult result;
    std::array<double, 12> normalised {};
    for (size_t k = 0; k < 12; ++k)
    {
        // Shares instead of raw sums make the scores independent of loudness and of how many
        // windows were counted.
        normalised[k] = chroma[k] / total;
        result.chroma[k] = (float) normalised[k];
    }

    double best = -1.0e9;
    result.root = 2;
    result.isMinor = true;

    for (int r = 0; r < 12; ++r)
    {
        double minorScore = 0.0, majorScore = 0.0;
        for (int d = 0; d < 12; ++d)
        {
            // Rotates the chroma so that d counts semitones above the candidate tonic: for r = 9
            // (A), d = 3 reads index 0, C, the minor third.
            const double c = normalised[(size_t) ((r + d) % 12)];
            minorScore += c * minorProfile[(size_t) d];
            majorScore += c * majorProfile[(size_t) d];
        }

        // strictly greater: ties keep the lower root, and minor before major within a root
        if (minorScore > best)
        {
            best = minorScore;
            result.root = r;
            result.isMinor = true;
        }

        if (majorScore > best)
        {
            best = majorScore;
            result.root = r;
            result.isMinor = false;
        }
    }

    // A chroma with C alone scores 6.35 for C major and is clamped to 1; a perfectly even one
    // still scores about 3.71, or 0.67.
    result.confidence = juce::jlimit (0.0f, 1.0f, (float) (best / bestPossibleScore));
    return result;
}

} // namespace velun
