// The track's final mix against the mix written out one sample at a time: the dry/wet and
// raw-bypass glides, the equal-power and linear laws, the bus it adds into and the peak it
// reports, bit for bit, over block lengths that end inside a group of four and inside a chunk.

#include <gtest/gtest.h>

#include "engine/StemOutputMix.h"
#include "engine/fx/FxFastTrig.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using velun::StemOutputMix;

namespace
{
/** The mix as one sample after another, the gains worked out at every sample. */
float referenceMix (StemOutputMix& m, juce::AudioBuffer<float>& out, const float* wetL, const float* wetR,
                    const float* dryL, const float* dryR, int numSamples, float dryWetTarget, bool rawBypass, bool grainOn)
{
    const int outSamples = std::min (numSamples, out.getNumSamples());
    float* outL = out.getNumChannels() > 0 ? out.getWritePointer (0) : nullptr;
    float* outR = out.getNumChannels() > 1 ? out.getWritePointer (1) : nullptr;
    const float rawTarget = rawBypass ? 1.0f : 0.0f;
    float peak = 0.0f;
    for (int i = 0; i < numSamples; ++i)
    {
        m.smoothedDryWet += (dryWetTarget - m.smoothedDryWet) * 0.003f;
        m.rawBypassBlend += (rawTarget - m.rawBypassBlend) * 0.004f;
        float mixL, mixR;
        if (grainOn)
        {
            const float gDry = (float) velun::cos2Pi (m.smoothedDryWet * 0.25);
            const float gWet = (float) velun::sin2Pi (m.smoothedDryWet * 0.25);
            mixL = gDry * dryL[i] + gWet * wetL[i];
            mixR = gDry * dryR[i] + gWet * wetR[i];
        }
        else
        {
            mixL = (1.0f - m.smoothedDryWet) * dryL[i] + m.smoothedDryWet * wetL[i];
            mixR = (1.0f - m.smoothedDryWet) * dryR[i] + m.smoothedDryWet * wetR[i];
        }
        const float l = (1.0f - m.rawBypassBlend) * mixL + m.rawBypassBlend * dryL[i];
        const float r = (1.0f - m.rawBypassBlend) * mixR + m.rawBypassBlend * dryR[i];
        if (i < outSamples && outL != nullptr)
        {
            outL[i] += l;
            (outR != nullptr ? outR : outL)[i] += r;
        }
        peak = std::max (peak, std::abs (l) + std::abs (r));
    }
    return peak;
}

struct MixCase
{
    const char* name;
    int numSamples;
    int outChannels, outSamples;
    float startMix, target;      // the glide from where it stands toward the block's target
    float startRaw;
    bool rawBypass, grainOn;
};

void PrintTo (const MixCase& c, std::ostream* os) { *os << c.name; }

bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}
} // namespace

class StemOutputMixRuns : public ::testing::TestWithParam<MixCase> {};

TEST_P (StemOutputMixRuns, AddsTheSampleBySampleMixBitForBit)
{
    const auto& c = GetParam();

    // Buses with an irregular shape, loud enough that every gain shows in the last bits, and
    // one spike in the middle so the peak lands inside a group.
    const int n = c.numSamples;
    juce::AudioBuffer<float> buses (4, n);
    for (int ch = 0; ch < 4; ++ch)
        for (int i = 0; i < n; ++i)
            buses.setSample (ch, i, 0.8f * (float) std::sin (0.31 * i * (ch + 1) + ch) - 0.1f * (float) (i % 3));
    buses.setSample (0, n / 2, 3.5f);

    juce::AudioBuffer<float> expected (c.outChannels, c.outSamples), actual (c.outChannels, c.outSamples);
    for (int ch = 0; ch < c.outChannels; ++ch)
        for (int i = 0; i < c.outSamples; ++i)
            expected.setSample (ch, i, 0.01f * (float) (i % 7) - 0.02f * ch);
    actual.makeCopyOf (expected);

    StemOutputMix reference, mix;
    reference.smoothedDryWet = mix.smoothedDryWet = c.startMix;
    reference.rawBypassBlend = mix.rawBypassBlend = c.startRaw;

    const float* wl = buses.getReadPointer (0);
    const float* wr = buses.getReadPointer (1);
    const float* dl = buses.getReadPointer (2);
    const float* dr = buses.getReadPointer (3);
    const float wantedPeak = referenceMix (reference, expected, wl, wr, dl, dr, n, c.target, c.rawBypass, c.grainOn);
    const float peak = mix.mixIntoOutputRT (actual, wl, wr, dl, dr, n, c.target, c.rawBypass, c.grainOn);

    EXPECT_TRUE (sameBits (peak, wantedPeak)) << peak << " against " << wantedPeak;
    EXPECT_TRUE (sameBits (mix.smoothedDryWet, reference.smoothedDryWet));
    EXPECT_TRUE (sameBits (mix.rawBypassBlend, reference.rawBypassBlend));
    int differing = 0;
    for (int ch = 0; ch < c.outChannels; ++ch)
        for (int i = 0; i < c.outSamples; ++i)
            if (! sameBits (actual.getSample (ch, i), expected.getSample (ch, i)) && differing++ < 5)
                ADD_FAILURE() << "channel " << ch << " sample " << i << ": " << actual.getSample (ch, i)
                              << " against " << expected.getSample (ch, i);
    EXPECT_EQ (differing, 0);
}

INSTANTIATE_TEST_SUITE_P (StemOutputMix, StemOutputMixRuns, ::testing::Values (
    MixCase { "OneSample", 1, 2, 1, 0.2f, 0.9f, 0.0f, false, true },
    MixCase { "OddLengthGliding", 131, 2, 131, 0.0f, 1.0f, 0.0f, false, true },
    MixCase { "ChunkAndAHalf", 97, 2, 97, 1.0f, 0.0f, 0.3f, true, true },
    MixCase { "StandingStill", 200, 2, 200, 0.6f, 0.6f, 0.0f, false, true },
    MixCase { "FullyWetAndFullyDry", 70, 2, 70, 1.0f, 1.0f, 1.0f, true, true },
    MixCase { "RawBypassFadingOut", 512, 2, 512, 0.35f, 0.7f, 1.0f, false, true },
    MixCase { "LinearWithoutGrains", 133, 2, 133, 0.1f, 0.8f, 0.5f, false, false },
    MixCase { "MonoBus", 67, 1, 67, 0.4f, 0.5f, 0.0f, false, true },
    MixCase { "ShorterBus", 150, 2, 101, 0.9f, 0.2f, 0.0f, true, true },
    MixCase { "MixBelowItsRange", 75, 2, 75, -0.8f, 1.4f, 0.0f, false, true },
    MixCase { "MixAboveItsRange", 75, 2, 75, 1.3f, 1.4f, 0.0f, false, true }),
    [] (const auto& info) { return std::string (info.param.name); });
