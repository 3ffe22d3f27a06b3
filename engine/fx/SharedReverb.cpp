#include "engine/fx/SharedReverb.h"

#include "engine/DspHelpers.h"
#include "engine/fx/FxFastTrig.h"

#include <algorithm>

namespace velun
{
namespace
{
constexpr int diffuserPeriods[4] = { 479, 823, 521, 887 };
constexpr int linePeriods[SharedReverb::numLines] = { 3571, 4409, 5381, 6421, 7607, 8923, 10459, 12377 };
constexpr float allPassGain = 0.58f;

// sin and cos of j * pi/4: line j's modulation is sin(theta + j pi/4), built from one sin/cos pair.
constexpr double offsetCos[SharedReverb::numLines] = { 1.0, 0.70710678118654752, 0.0, -0.70710678118654752,
                                                       -1.0, -0.70710678118654752, 0.0, 0.70710678118654752 };
constexpr double offsetSin[SharedReverb::numLines] = { 0.0, 0.70710678118654752, 1.0, 0.70710678118654752,
                                                       0.0, -0.70710678118654752, -1.0, -0.70710678118654752 };
} // namespace

void SharedReverb::prepare (double sampleRate)
{
    rate = sampleRate;
    const double scale = sampleRate / 48000.0;

    for (int i = 0; i < 4; ++i)
        diffusers[(size_t) i].allocate (fxdelay::lengthFor (diffuserPeriods[i] * scale, 32));

    modDepth = std::max (10.5 * scale, 2.0);
    for (int j = 0; j < numLines; ++j)
    {
        baseLength[(size_t) j] = std::max (256, roundHalfAway (linePeriods[j] * scale));
        lines[(size_t) j].allocate (baseLength[(size_t) j] + (int) std::ceil (modDepth) + 16);
    }

    modPhaseStep = 0.34 / sampleRate;
    dampCoeff = onePoleCoefficient (4200.0, sampleRate);
    dcR = onePoleCoefficient (90.0, sampleRate);
    reset();
}

void SharedReverb::reset() noexcept
{
    for (auto& d : diffusers)
        d.clear();
    for (auto& l : lines)
        l.clear();
    dampState.fill (0.0f);
    dcIn.fill (0.0f);
    dcOut.fill (0.0f);
    written.fill (0.0f);
    modPhase = 0.0;
    silent = true;
}

float SharedReverb::processSample (float inL, float inR, float sendLevel, float& outL, float& outR) noexcept
{
    if (silent && inL == 0.0f && inR == 0.0f)
    {
        // Zeros into an empty reverb give zeros; only positions and the modulation move on.
        for (auto& d : diffusers)
            d.advance();
        for (auto& l : lines)
            l.advance();
        modPhase += modPhaseStep;
        if (modPhase >= 1.0)
            modPhase -= 1.0;
        outL = outR = 0.0f;
        return 0.0f;
    }
    silent = false;

    const float dl = diffusers[1].allPass (diffusers[0].allPass (inL, allPassGain), allPassGain);
    const float dr = diffusers[3].allPass (diffusers[2].allPass (inR, allPassGain), allPassGain);

    modPhase += modPhaseStep;
    if (modPhase >= 1.0)
        modPhase -= 1.0;
    const double s = sin2Pi (modPhase), c = cos2Pi (modPhase);

    // Taps first (scalar reads), then the filters and the injection as plain loops over eight
    // lanes so the compiler can vectorise them.
    float t[numLines];
    for (int j = 0; j < numLines; ++j)
    {
        const double mod = s * offsetCos[j] + c * offsetSin[j];
        t[j] = lines[(size_t) j].readBehind ((double) baseLength[(size_t) j] + modDepth * mod);
    }

    const float oneMinusDamp = 1.0f - dampCoeff;
    for (int j = 0; j < numLines; ++j)
    {
        const float lp = dampState[(size_t) j] + (t[j] - dampState[(size_t) j]) * oneMinusDamp;
        const float y = dcOut[(size_t) j] * dcR + (lp - dcIn[(size_t) j]);
        dampState[(size_t) j] = lp;
        dcIn[(size_t) j] = lp;
        dcOut[(size_t) j] = y;
        t[j] = y;
    }

    // Unnormalised Walsh-Hadamard transform in natural order.
    const float a0 = t[0] + t[1], a1 = t[0] - t[1], a2 = t[2] + t[3], a3 = t[2] - t[3];
    const float a4 = t[4] + t[5], a5 = t[4] - t[5], a6 = t[6] + t[7], a7 = t[6] - t[7];
    const float b0 = a0 + a2, b1 = a1 + a3, b2 = a0 - a2, b3 = a1 - a3;
    const float b4 = a4 + a6, b5 = a5 + a7, b6 = a4 - a6, b7 = a5 - a7;
    const float g = 0.35355338f * (0.74f + 0.215f * sendLevel);
    const float h[numLines] = { (b0 + b4) * g, (b1 + b5) * g, (b2 + b6) * g, (b3 + b7) * g,
                                (b0 - b4) * g, (b1 - b5) * g, (b2 - b6) * g, (b3 - b7) * g };
    const float inject[numLines] = { dl, dr, dl, -dr, -dl, dr, -dl, -dr };

    float energy = 0.0f;
    for (int j = 0; j < numLines; ++j)
    {
        // softClip without branches: clamping to +-3 first gives exactly +-1 there.
        const float x = std::min (3.0f, std::max (-3.0f, h[j] + inject[j]));
        const float x2 = x * x;
        const float v = x * (x2 + 27.0f) / (9.0f * x2 + 27.0f);
        written[(size_t) j] = v;
        energy += std::abs (v);
    }
    for (int j = 0; j < numLines; ++j)
    {
        auto& line = lines[(size_t) j];
        line.write (written[(size_t) j]);
        line.advance();
    }

    outL = 0.65f * (t[0] + t[2] - t[4] + t[6]);
    outR = 0.65f * (t[1] + t[3] - t[5] + t[7]);
    return energy;
}
} // namespace velun
