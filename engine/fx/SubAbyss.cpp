#include "engine/fx/SubAbyss.h"

#include "engine/DspHelpers.h"
#include "engine/fx/FxFastTrig.h"

#include <cmath>

namespace velun
{
void SubAbyss::prepare (double sampleRate)
{
    coeff = onePoleCoefficient (210.0, sampleRate);
    reset();
}

void SubAbyss::reset() noexcept
{
    rotating = false;
    phase = 0.0;
    deep[0] = deep[1] = 0.0f;
}

void SubAbyss::updateStep (const StereoDelayPair& pair) noexcept
{
    if (pair.length() != stepLength) // divide once per line size, not per sample
    {
        stepLength = pair.length();
        step = 0.5 / (double) (pair.length() - 12);
    }
}

void SubAbyss::startRotor (const StereoDelayPair& pair) noexcept
{
    updateStep (pair);
    rotor.start (phase, step);
    rotating = true;
}

void SubAbyss::processSample (const StereoDelayPair& pair, float& xL, float& xR, float amount) noexcept
{
    const double W = (double) (pair.length() - 12);
    updateStep (pair);
    phase += step;
    if (phase >= 1.0)
        phase -= 1.0;
    double other = phase + 0.5;
    if (other >= 1.0)
        other -= 1.0;

    // Delays that grow with the phase read at half speed: one octave down.
    const double tapA = phase * W + 2.0, tapB = other * W + 2.0;
    double cosine;
    if (rotating)
    {
        rotor.next();
        cosine = rotor.c;
    }
    else
    {
        cosine = cos2Pi (phase);
    }
    const float w = (float) (0.5 - 0.5 * cosine);
    float aL, aR, bL, bR;
    pair.readBoth (tapA, aL, aR);
    pair.readBoth (tapB, bL, bR);
    const float s[2] = { softClip (2.2f * (w * aL + (1.0f - w) * bL)),
                         softClip (2.2f * (w * aR + (1.0f - w) * bR)) };
    const float k = 1.0f - coeff;
    deep[0] += (s[0] - deep[0]) * k;
    deep[1] += (s[1] - deep[1]) * k;

    xL = xL * (1.0f - 0.5f * amount) + 1.55f * amount * deep[0];
    xR = xR * (1.0f - 0.5f * amount) + 1.55f * amount * deep[1];
}
} // namespace velun
