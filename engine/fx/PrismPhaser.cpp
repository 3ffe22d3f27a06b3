#include "engine/fx/PrismPhaser.h"

#include "engine/DspHelpers.h"
#include "engine/fx/FxPhase.h"

#include <algorithm>
#include <iterator>
#include <cmath>

namespace velun
{
namespace
{
constexpr double pi = 3.14159265358979323846;

/** First-order all-pass coefficient for a notch-pair centre f (150..3400 Hz). With the stage
    y = k u + s, s = u - k y the phase passes -90 degrees at f only for k = (t - 1) / (t + 1);
    the opposite sign mirrors every notch to rate / 2 - f, into the top octave. */
float allPassCoefficient (double f, double rate) noexcept
{
    const double t = std::tan (pi * std::min (0.42 * rate, f) / rate);
    return (float) ((t - 1.0) / (t + 1.0));
}

float runStages (float u, float k, float* states) noexcept
{
    for (int stage = 0; stage < PrismPhaser::numStages; ++stage)
    {
        const float y = k * u + states[stage];
        states[stage] = u - k * y;
        u = y;
    }
    return u;
}
} // namespace

void PrismPhaser::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    reset();
}

void PrismPhaser::reset() noexcept
{
    phase = 0.0;
    coefficientLeft = coefficientRight = 0.0f;
    lastLeft = lastRight = 0.0f;
    std::fill (std::begin (stagesLeft), std::end (stagesLeft), 0.0f);
    std::fill (std::begin (stagesRight), std::end (stagesRight), 0.0f);
}

void PrismPhaser::processSample (float& left, float& right, float amount, int sampleIndex) noexcept
{
    // The sweep moves on every sample: advancing it by a whole update interval on each update
    // would make its speed depend on the host's block size (the grid restarts per block).
    advancePhase (phase, (0.18 + 0.35 * (double) amount) / sampleRate);
    if (sampleIndex % updateInterval == 0)
    {
        const double c = std::cos (2.0 * pi * phase);
        const double s = std::sin (2.0 * pi * phase);
        // 150 Hz to 3400 Hz; the left channel runs a quarter cycle ahead.
        coefficientRight = allPassCoefficient (150.0 * std::pow (22.666666, 0.5 * (1.0 + c)), sampleRate);
        coefficientLeft = allPassCoefficient (150.0 * std::pow (22.666666, 0.5 * (1.0 + s)), sampleRate);
    }

    const float feedback = 0.35f + 0.42f * amount;
    lastLeft = runStages (softClip (left + feedback * lastLeft), coefficientLeft, stagesLeft);
    lastRight = runStages (softClip (right + feedback * lastRight), coefficientRight, stagesRight);

    const float dry = 1.0f - 0.3f * amount;
    left = left * dry + 0.95f * amount * lastLeft;
    right = right * dry - 0.95f * amount * lastRight;   // inverted right wet widens the image
}

bool PrismPhaser::processRun (const FxRun& run) noexcept
{
    float* const xL = run.left;
    float* const xR = run.right;
    const int n = run.n;
    const float* a = run.amount (EffectType::PrismPhaser);
    const int start = run.start;
    return forEachRunningSample (a, n, [&] (int k) { processSample (xL[k], xR[k], a[k], start + k); });
}
} // namespace velun
