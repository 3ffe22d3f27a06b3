// The dry/wet and raw-bypass mix of a track's two buses into the processor's bus.

#include "engine/StemOutputMix.h"
#include "engine/fx/FxFastTrig.h"

#include <algorithm>
#include <cmath>

namespace velun
{

float StemOutputMix::mixIntoOutputRT (juce::AudioBuffer<float>& out, const float* wetL, const float* wetR,
                                      const float* dryL, const float* dryR, int numSamples,
                                      float dryWetTarget, bool rawBypass, bool grainOn) noexcept
{
    const int outChannels = out.getNumChannels();
    const int outSamples = std::min (numSamples, out.getNumSamples());
    float* outL = outChannels > 0 ? out.getWritePointer (0) : nullptr;
    float* outR = outChannels > 1 ? out.getWritePointer (1) : nullptr;
    if (outL != nullptr)
        out.setNotClear();

    const float rawTarget = rawBypass ? 1.0f : 0.0f;
    float peak = 0.0f;
    float gainsFor = -1.0f, gDry = 0.0f, gWet = 1.0f; // equal-power gains, recomputed only when the mix moves

    for (int i = 0; i < numSamples; ++i)
    {
        smoothedDryWet += (dryWetTarget - smoothedDryWet) * 0.003f;
        rawBypassBlend += (rawTarget - rawBypassBlend) * 0.004f;

        float mixL, mixR;
        if (grainOn)
        {
            if (smoothedDryWet != gainsFor)
            {
                gainsFor = smoothedDryWet;
                // cos and sin of mix * pi / 2 (a quarter turn).
                gDry = (float) cos2Pi (smoothedDryWet * 0.25);
                gWet = (float) sin2Pi (smoothedDryWet * 0.25);
            }
            mixL = gDry * dryL[i] + gWet * wetL[i];
            mixR = gDry * dryR[i] + gWet * wetR[i];
        }
        else
        {
            mixL = (1.0f - smoothedDryWet) * dryL[i] + smoothedDryWet * wetL[i];
            mixR = (1.0f - smoothedDryWet) * dryR[i] + smoothedDryWet * wetR[i];
        }

        const float l = (1.0f - rawBypassBlend) * mixL + rawBypassBlend * dryL[i];
        const float r = (1.0f - rawBypassBlend) * mixR + rawBypassBlend * dryR[i];

        if (i < outSamples && outL != nullptr)
        {
            if (outR != nullptr)
            {
                outL[i] += l;
                outR[i] += r;
            }
            else
            {
                outL[i] += l; // a mono bus receives left and then right
                outL[i] += r;
            }
        }

        peak = std::max (peak, std::abs (l) + std::abs (r));
    }

    return peak;
}

} // namespace velun
