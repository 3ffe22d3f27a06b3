#pragma once
// Small helpers for tests that need real audio: decoded-file stand-ins (sines, silence,
// bursts) and measurements of rendered output (frequency, RMS).

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <functional>
#include <memory>

namespace testsignals
{

using Buffer = juce::AudioBuffer<float>;
using SharedBuffer = std::shared_ptr<const juce::AudioBuffer<float>>;

/** A buffer whose sample i of channel c is f(c, i). */
inline SharedBuffer makeBuffer (int numChannels, int numSamples, const std::function<float (int, int)>& f)
{
    auto buffer = std::make_shared<Buffer> (numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer->setSample (c, i, f (c, i));
    return buffer;
}

inline SharedBuffer makeSine (double frequencyHz, double sampleRate, int numSamples, int numChannels = 2, float amplitude = 0.5f)
{
    return makeBuffer (numChannels, numSamples, [=] (int, int i)
    {
        return amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequencyHz * i / sampleRate);
    });
}

inline SharedBuffer makeSilence (int numSamples, int numChannels = 2)
{
    return makeBuffer (numChannels, numSamples, [] (int, int) { return 0.0f; });
}

/** A sine that sounds only between the fractions `from` and `to` of the file. */
inline SharedBuffer makeSineBetween (double from, double to, double frequencyHz, double sampleRate, int numSamples,
                                     int numChannels = 2, float amplitude = 0.5f)
{
    const int first = (int) std::lround (from * numSamples);
    const int last = (int) std::lround (to * numSamples);
    return makeBuffer (numChannels, numSamples, [=] (int, int i)
    {
        if (i < first || i >= last)
            return 0.0f;
        return amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequencyHz * i / sampleRate);
    });
}

/** Frequency from the mean spacing of rising zero crossings (linearly interpolated). */
inline double measureFrequency (const float* x, int numSamples, double sampleRate)
{
    double firstCrossing = -1.0, lastCrossing = -1.0;
    int crossings = 0;

    for (int i = 1; i < numSamples; ++i)
    {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const double t = (i - 1) + (double) (-x[i - 1]) / (double) (x[i] - x[i - 1]);
            if (firstCrossing < 0.0)
                firstCrossing = t;
            lastCrossing = t;
            ++crossings;
        }
    }

    if (crossings < 2)
        return 0.0;

    return (crossings - 1) * sampleRate / (lastCrossing - firstCrossing);
}

inline double rms (const float* x, int numSamples)
{
    double sum = 0.0;
    for (int i = 0; i < numSamples; ++i)
        sum += (double) x[i] * x[i];
    return numSamples > 0 ? std::sqrt (sum / numSamples) : 0.0;
}

inline bool allFinite (const Buffer& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (c, i)))
                return false;
    return true;
}

} // namespace testsignals
