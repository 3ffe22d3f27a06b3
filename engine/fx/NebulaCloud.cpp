#include "engine/fx/NebulaCloud.h"

#include "engine/DspHelpers.h"
#include "engine/fx/FxFastTrig.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace velun
{
void NebulaCloud::prepare (double sampleRate)
{
    rate = sampleRate;
    lines.allocate (fxdelay::lengthFor (0.048 * sampleRate, 256));
    coeff = onePoleCoefficient (5200.0, sampleRate);
    reset();
}

void NebulaCloud::reset() noexcept
{
    lines.clear();
    phase = 0.0;
    smooth[0] = smooth[1] = 0.0f;
}

void NebulaCloud::processSample (float& xL, float& xR, float amount, float& wetL, float& wetR) noexcept
{
    advancePhase (phase, 0.23 / rate);
    processSampleAt (xL, xR, amount, wetL, wetR, sin2Pi (phase), cos2Pi (phase));
}

void NebulaCloud::processSampleAt (float& xL, float& xR, float amount, float& wetL, float& wetR, double s,
                                   double c) noexcept
{
    lines.write (xL, xR);

    const double base = 0.019 * rate;
    const double depth = (0.4 + 0.6 * (double) amount) * 0.008 * rate;

    const double dl1 = base + depth * s, dr1 = base + depth * c;
    const double dr2 = 1.45 * base + depth * c, dl2 = 1.45 * base - depth * s;
    float l1, l2, r1, r2;
#if defined(__SSE2__)
    __m128 read;
    if (lines.readLeftRightFull (_mm_setr_pd (dl1, dl2), _mm_setr_pd (dr1, dr2), read))
    {
        float taps[4];
        _mm_storeu_ps (taps, read);
        l1 = taps[0];
        l2 = taps[1];
        r1 = taps[2];
        r2 = taps[3];
    }
    else
#endif
    {
        l1 = lines.readLeft (dl1);
        r1 = lines.readRight (dr1);
        r2 = lines.readRight (dr2);
        l2 = lines.readLeft (dl2);
    }

    const float k = 1.0f - coeff;
    smooth[0] += (0.68f * (l1 + 0.55f * r2) - smooth[0]) * k;
    smooth[1] += (0.68f * (r1 + 0.55f * l2) - smooth[1]) * k;

    const float mid = 0.5f * (smooth[0] + smooth[1]);
    const float side = 0.5f * (smooth[0] - smooth[1]) * (1.35f + 0.95f * amount);
    wetL = mid + side;
    wetR = mid - side;

    xL = xL * (1.0f - 0.55f * amount) + 0.72f * amount * wetL;
    xR = xR * (1.0f - 0.55f * amount) + 0.72f * amount * wetR;
    lines.advance();
}

bool NebulaCloud::processRun (const FxRun& run) noexcept
{
    float* const xL = run.left;
    float* const xR = run.right;
    const int n = run.n;
    const float* a = run.amount (EffectType::NebulaCloud);
    float* const wetRun = run.wet;
    const int stride = run.wetStride;
    if (std::all_of (a, a + n, [] (float v) { return v > FxRun::runAmount; }))
    {
        // Every sample runs: the sweep's sines for the whole stretch first. The line is short:
        // after a clear, its reads skip the checks for unwritten slots at once.
        lines.zeroUnwritten();
        double s[FxRun::maxLength], c[FxRun::maxLength];
        advanceSinCosRun (phase, 0.23 / rate, n, s, c);
        for (int k = 0; k < n; ++k)
        {
            float* wet = wetRun + k * stride;
            processSampleAt (xL[k], xR[k], a[k], wet[0], wet[1], s[k], c[k]);
        }
        return true;
    }
    bool ran = false;
    for (int k = 0; k < n; ++k)
    {
        float* wet = wetRun + k * stride;
        wet[0] = wet[1] = 0.0f;
        if (a[k] > FxRun::runAmount)
        {
            processSample (xL[k], xR[k], a[k], wet[0], wet[1]);
            ran = true;
        }
    }
    return ran;
}
} // namespace velun
