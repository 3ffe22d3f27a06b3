/*
 * Reduces audio to bar heights relative to the loudest bar, then finds the span of sound in 200
 * such bars. The two functions are tied by their constants: quiet bars are floored at 0.06, and
 * the search counts a bar only above 0.08, so silence is skipped.
 */
#include "engine/WaveformOverview.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace velun
{

void computeWaveformOverview (const juce::AudioBuffer<float>& audio, float* bins, int numBins)
{
    if (bins == nullptr || numBins <= 0)
        return;

    const int numChannels = audio.getNumChannels();
    const int64_t n = audio.getNumSamples();

    if (numChannels <= 0 || n <= 0)
    {
        // These bars exceed the search's 0.08 threshold, so empty audio yields the region 0 to 1.
        std::fill (bins, bins + numBins, 0.1f);
        return;
    }

    const float channelScale = 1.0f / (float) numChannels;
    float maximum = 0.001f;

    for (int b = 0; b < numBins; ++b)
    {
        // b * N overflows 32 bits for files longer than about 3 hours at 48 kHz.
        const int64_t start = ((int64_t) b * n) / numBins;
        // With fewer frames than bins, neighbouring bins share a frame instead of reading none.
        const int64_t end = std::max (((int64_t) (b + 1) * n) / numBins, start + 1);
        // Bounds the work to 127 reads per bin: 127 frames are all read, 128 are read in steps of
        // 2.
        int64_t stride = (end - start) / 64;
        if (stride < 2)
            stride = 1;

        float peak = 0.0f;
        double sumSquares = 0.0;
        int64_t reads = 0;

        for (int64_t i = start; i < end; i += stride)
        {
            float sum = 0.0f;
            for (int c = 0; c < numChannels; ++c)
                sum += std::abs (audio.getSample (c, (int) i));

            const float value = sum * channelScale;
            peak = std::max (peak, value);
            sumSquares += (double) value * (double) value;
            ++reads;
        }

        const float rms = reads > 0 ? (float) std::sqrt (sumSquares / (double) reads) : 0.0f;
        const float level = 0.55f * peak + 0.45f * rms;
        // A NaN sample makes the RMS NaN; its bin becomes 0 so the other bars keep their scale.
        bins[b] = std::isfinite (level) ? level : 0.0f;
        maximum = std::max (maximum, bins[b]);
    }

    for (int b = 0; b < numBins; ++b)
    {
        // The 0.001 minimum of the divisor covers silence. Half the loudest level gives about
        // 0.58.
        const float p = std::pow (bins[b] / maximum, 0.78f);
        bins[b] = (p >= 0.06f) ? std::min (1.0f, p) : 0.06f;
    }
}

OverviewRegion findAutomaticRegion (const float* overview200)
{
    constexpr int numBins = 200;
    constexpr float loud = 0.08f;

    // Kept when no bar is loud: the span 194.5 to 200 is then too short to be accepted.
    int first = 196;
    for (int b = 0; b <= 195; ++b)
    {
        if (overview200[b] > loud)
        {
            first = b;
            break;
        }
    }

    int last = first + 4;
    if (first >= 195)
    {
        last = 199;
    }
    else
    {
        for (int b = numBins - 1; b > first + 4; --b)
        {
            if (overview200[b] > loud)
            {
                last = b;
                break;
            }
        }
    }

    // Edges in bin units (halves are exact), so that a region of exactly 4 % (8 bins)
    // is not lost to rounding in the division by 200.
    const double startBins = first >= 15 ? std::max (0.0, first - 1.5) : 0.0;
    const double endBins = last <= 184 ? std::min (200.0, last + 1.5) : 200.0;

    OverviewRegion region;
    // Bars 20 to 25 span 18.5 to 26.5, exactly 8 bins, giving 0.0925 to 0.1325; shorter spans
    // leave the default region.
    if (endBins - startBins >= 0.04 * numBins)
    {
        region.start = (float) (startBins / numBins);
        region.end = (float) (endBins / numBins);
    }
    return region;
}

} // namespace velun
