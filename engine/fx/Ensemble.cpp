#include "engine/fx/Ensemble.h"

#include "engine/fx/FxFastTrig.h"

#include <algorithm>
#include <cmath>

namespace velun
{
namespace
{
// The voices' phase offsets in radians (deliberately not exact multiples of pi/3), as sine and
// cosine: sin(theta + k) = sin(theta) cos(k) + cos(theta) sin(k) needs one sine/cosine pair per sample.
constexpr int numVoices = 6;
constexpr double voiceOffsets[numVoices] = { 0.0, 2.094, 1.047, 3.141, 4.188, 5.235 };

struct OffsetTable
{
    double sinK[numVoices], cosK[numVoices];
};

const OffsetTable offsetTable = []
{
    OffsetTable t {};
    for (int v = 0; v < numVoices; ++v)
    {
        t.sinK[v] = std::sin (voiceOffsets[v]);
        t.cosK[v] = std::cos (voiceOffsets[v]);
    }
    return t;
}();
} // namespace

void Ensemble::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    lines.allocate (fxdelay::lengthFor (0.075 * sampleRate, 256));
    reset();
}

void Ensemble::reset() noexcept
{
    lines.clear();
    phase = 0.0;
}

void Ensemble::processSample (float& left, float& right, float amount) noexcept
{
    if (! lines.isAllocated())
        return;

    advancePhase (phase, phaseStep (amount));
    processSampleAt (left, right, amount, sin2Pi (phase), cos2Pi (phase));
}

void Ensemble::processSampleAt (float& left, float& right, float amount, double sinTheta, double cosTheta) noexcept
{
    lines.write (left, right);

    double sweep[numVoices]; // sin(theta + offset) per voice
    for (int v = 0; v < numVoices; ++v)
        sweep[v] = sinTheta * offsetTable.cosK[v] + cosTheta * offsetTable.sinK[v];

    // All in samples.
    const double depth = (0.35 + 0.65 * (double) amount) * 0.0019 * sampleRate;
    const double base = 0.011 * sampleRate;
    const double flutter = 0.00024 * (double) amount * sampleRate;
    // sin(5 theta) and cos(5 theta) by the quintuple-angle polynomials (exact identities; the
    // rounding stays near 1e-15, far below a sample).
    const double s2 = sinTheta * sinTheta, c2 = cosTheta * cosTheta;
    const double flutterSin = flutter * (sinTheta * (5.0 + s2 * (-20.0 + 16.0 * s2)));
    const double flutterCos = flutter * (cosTheta * (5.0 + c2 * (-20.0 + 16.0 * c2)));

    const float voice1 = lines.readLeft (base + depth * sweep[0] + flutterSin);
    const float voice2 = lines.readRight (1.42 * base + depth * sweep[1] + flutterCos);
    const float voice3 = lines.readRight (base + depth * sweep[2] + flutterCos);
    const float voice4 = lines.readLeft (1.42 * base + depth * sweep[3] + flutterSin);
    const float voice5 = lines.readLeft (1.85 * base + depth * sweep[4]);
    const float voice6 = lines.readRight (1.85 * base + depth * sweep[5]);
    lines.advance();

    const float wetLeft = 0.48f * (voice1 + voice2 + voice5);
    const float wetRight = 0.48f * (voice3 + voice4 + voice6);
    const float dry = 1.0f - 0.72f * amount;
    left = left * dry + 1.15f * amount * wetLeft;
    right = right * dry + 1.15f * amount * wetRight;
}

bool Ensemble::processRun (const FxRun& run) noexcept
{
    float* const xL = run.left;
    float* const xR = run.right;
    const int n = run.n;
    const float* a = run.amount (EffectType::Ensemble);
    if (lines.isAllocated() && a[0] > FxRun::runAmount && std::all_of (a, a + n, [a] (float v) { return v == a[0]; }))
    {
        // A held amount: one sweep rate, so the sweep's sines for the whole stretch first.
        double s[FxRun::maxLength], c[FxRun::maxLength];
        advanceSinCosRun (phase, phaseStep (a[0]), n, s, c);
        for (int k = 0; k < n; ++k)
            processSampleAt (xL[k], xR[k], a[k], s[k], c[k]);
        return true;
    }
    return forEachRunningSample (a, n, [&] (int k) { processSample (xL[k], xR[k], a[k]); });
}
} // namespace velun
