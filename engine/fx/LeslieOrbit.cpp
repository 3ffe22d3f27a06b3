#include "engine/fx/LeslieOrbit.h"
#include "engine/fx/FxPhase.h"

#include "engine/DspHelpers.h"
#include "engine/fx/FxFastTrig.h"

#include <algorithm>
#include <cmath>

namespace velun
{

void LeslieOrbit::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    crossoverFactor = 1.0f - onePoleCoefficient (720.0, sampleRate);
    lines.allocate (fxdelay::lengthFor (0.02 * sampleRate, 128));
    reset();
}

void LeslieOrbit::reset() noexcept
{
    lines.clear();
    hornPhase = 0.0;
    drumPhase = 0.25;
    crossoverLeft = crossoverRight = 0.0f;
}

void LeslieOrbit::processSample (float& left, float& right, float amount) noexcept
{
    if (! lines.isAllocated())
        return;

    const double horn = hornRateHz (amount);
    advancePhase (hornPhase, horn / sampleRate);
    advancePhase (drumPhase, 0.76 * horn / sampleRate);
    processSampleAt (left, right, amount, sin2Pi (hornPhase), cos2Pi (hornPhase), cos2Pi (drumPhase));
}

void LeslieOrbit::processSampleAt (float& left, float& right, float amount, double hornSin, double hornCos,
                                   double drumCos) noexcept
{
    crossoverLeft += (left - crossoverLeft) * crossoverFactor;
    crossoverRight += (right - crossoverRight) * crossoverFactor;
    lines.write (left - crossoverLeft, right - crossoverRight);

    // Doppler: the horn's distance swings the delay around 3.2 ms.
    const double centre = 0.0032 * sampleRate;
    const double swing = (0.35 + 0.65 * (double) amount) * 0.0022 * sampleRate;
    const float readLeft = lines.readLeft (centre + swing * hornSin);
    const float readRight = lines.readRight (centre + swing * hornCos);
    lines.advance();

    const float hornLeft = (0.82f * readLeft + 0.24f * readRight) * (float) (0.68 + 0.42 * hornSin);
    const float hornRight = (0.82f * readRight + 0.24f * readLeft) * (float) (0.68 + 0.42 * hornCos);
    const float drumLeft = crossoverLeft * (float) (0.78 + 0.28 * drumCos);
    const float drumRight = crossoverRight * (float) (0.78 - 0.28 * drumCos);

    left += amount * (1.12f * (drumLeft + hornLeft) - left);
    right += amount * (1.12f * (drumRight + hornRight) - right);
}

bool LeslieOrbit::processRun (const FxRun& run) noexcept
{
    float* const xL = run.left;
    float* const xR = run.right;
    const int n = run.n;
    const float* a = run.amount (EffectType::LeslieOrbit);
    if (lines.isAllocated() && a[0] > FxRun::runAmount && std::all_of (a, a + n, [a] (float v) { return v == a[0]; }))
    {
        // A held amount: fixed rotor speeds, so the rotors' sines for the whole stretch first.
        const double horn = hornRateHz (a[0]);
        double hornSin[FxRun::maxLength], hornCos[FxRun::maxLength], drumSin[FxRun::maxLength], drumCos[FxRun::maxLength];
        advanceSinCosRun (hornPhase, horn / sampleRate, n, hornSin, hornCos);
        advanceSinCosRun (drumPhase, 0.76 * horn / sampleRate, n, drumSin, drumCos);
        for (int k = 0; k < n; ++k)
            processSampleAt (xL[k], xR[k], a[k], hornSin[k], hornCos[k], drumCos[k]);
        return true;
    }
    return forEachRunningSample (a, n, [&] (int k) { processSample (xL[k], xR[k], a[k]); });
}
} // namespace velun
