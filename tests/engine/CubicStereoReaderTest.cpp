// The stem's cubic read against the Catmull-Rom polynomial written out: the single read the dry
// track and the plain grain path use, the paired read and the four-at-a-time read of the grain
// runs, at fractional positions inside the file and at its clamped ends.

#include <gtest/gtest.h>

#include "engine/CubicStereoReader.h"

#include <cmath>
#include <cstring>

using velun::CubicStereoReader;

namespace
{
constexpr int frames = 64;

/** Irregular content, different in each channel, so that every coefficient matters. */
juce::AudioBuffer<float> makeSource (int numChannels)
{
    juce::AudioBuffer<float> b (numChannels, frames);
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < frames; ++i)
            b.setSample (c, i, (c == 0 ? 0.7f : -0.4f) * (float) std::sin (0.37 * i * i + c) + 0.05f * (float) (i % 5));
    return b;
}

/** Catmull-Rom through the four samples around p, p clamped into [1, N - 3]. */
double catmullRom (const float* x, int numFrames, double p)
{
    p = std::clamp (p, 1.0, (double) numFrames - 3.0);
    const int j = (int) p;
    const double t = p - j;
    const double ym1 = x[j - 1], y0 = x[j], y1 = x[j + 1], y2 = x[j + 2];
    const double c1 = 0.5 * (y1 - ym1);
    const double c2 = ym1 - 2.5 * y0 + 2.0 * y1 - 0.5 * y2;
    const double c3 = 0.5 * (y2 - ym1) + 1.5 * (y0 - y1);
    return ((c3 * t + c2) * t + c1) * t + y0;
}

// Fractions away from 0 and 1 (where every cubic meets the samples), and the clamped ends.
const double positions[] = { 1.0, 1.25, 2.5, 7.125, 10.75, 17.3, 23.9, 31.5, 40.01, 52.66, 59.5, 60.0, 60.8, 75.0, -4.0 };
constexpr float tolerance = 2.0e-6f;
} // namespace

TEST (CubicRead, SingleReadIsCatmullRom)
{
    for (const int channels : { 1, 2 })
    {
        const auto source = makeSource (channels);
        CubicStereoReader reader;
        reader.setSource (source);
        const float* right = source.getReadPointer (channels - 1);
        for (const double p : positions)
        {
            float l = 0.0f, r = 0.0f;
            reader.read (p, l, r);
            EXPECT_NEAR (l, catmullRom (source.getReadPointer (0), frames, p), tolerance) << "left at " << p;
            EXPECT_NEAR (r, catmullRom (right, frames, p), tolerance) << "right at " << p << ", " << channels << " channels";
        }
    }
}

TEST (CubicRead, PairedReadIsTheSingleReadBitForBit)
{
    // The dry track reads through either; a stored session must sound the same with both.
    for (const int channels : { 1, 2 })
    {
        const auto source = makeSource (channels);
        CubicStereoReader reader;
        reader.setSource (source);
        for (const double p : positions)
        {
            float l = 0.0f, r = 0.0f;
            reader.read (p, l, r);
            alignas (16) float pair[4];
            reader.readPair (p).storeAligned (pair);
            EXPECT_EQ (std::memcmp (&pair[0], &l, sizeof (float)), 0) << "left at " << p << ", " << channels << " channels";
            EXPECT_EQ (std::memcmp (&pair[1], &r, sizeof (float)), 0) << "right at " << p << ", " << channels << " channels";
        }
    }
}

TEST (CubicRead, PairedAndFourAtATimeReadsAreCatmullRom)
{
    const auto source = makeSource (2);
    CubicStereoReader reader;
    reader.setSource (source);
    const float* left = source.getReadPointer (0);
    const float* right = source.getReadPointer (1);

    for (const double p : positions)
    {
        alignas (16) float pair[4];
        reader.readPair (p).storeAligned (pair);
        EXPECT_NEAR (pair[0], catmullRom (left, frames, p), tolerance) << "left at " << p;
        EXPECT_NEAR (pair[1], catmullRom (right, frames, p), tolerance) << "right at " << p;
    }

    // Four positions a group, inside [1, N - 3] as the grain runs keep them.
    const double groups[][4] = { { 1.25, 2.5, 3.75, 5.0 }, { 7.125, 10.75, 17.3, 23.9 },
                                 { 31.5, 40.01, 52.66, 60.0 }, { 59.9, 59.3, 58.7, 58.1 } };
    for (const auto& g : groups)
    {
        const int j[4] = { (int) g[0], (int) g[1], (int) g[2], (int) g[3] };
        const velun::Float4 t = velun::Float4::lanes ((float) (g[0] - j[0]), (float) (g[1] - j[1]), (float) (g[2] - j[2]), (float) (g[3] - j[3]));
        velun::Float4 l, r;
        reader.readFour (velun::Int4::lanes (j[0], j[1], j[2], j[3]), t, l, r);
        alignas (16) float outL[4], outR[4];
        l.storeAligned (outL);
        r.storeAligned (outR);
        for (int q = 0; q < 4; ++q)
        {
            EXPECT_NEAR (outL[q], catmullRom (left, frames, g[q]), tolerance) << "left at " << g[q];
            EXPECT_NEAR (outR[q], catmullRom (right, frames, g[q]), tolerance) << "right at " << g[q];
        }
    }
}
