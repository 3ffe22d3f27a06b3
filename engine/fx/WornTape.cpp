#include "engine/fx/WornTape.h"
#include "engine/fx/FxPhase.h"

#include "engine/DspHelpers.h"
#include "engine/fx/FxFastTrig.h"

#include <algorithm>
#include <cmath>

#include "engine/Float4.h"

namespace velun
{

void WornTape::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    setPhaseSteps();
    lines.allocate (fxdelay::lengthFor (0.075 * sampleRate, 256));
    reset();
}

void WornTape::reset() noexcept
{
    lines.clear();
    phase1 = 0.0;
    phase2 = 1.3; // wraps into range over its first steps
    phase3 = 0.7;
    phase4 = 0.4;
    toneLeft = toneRight = 0.0f;
}

void WornTape::setPhaseSteps() noexcept
{
    // The oscillator rates in Hz over the rate, divided once instead of per sample.
    steps[0] = 0.52 / sampleRate;
    steps[1] = 1.18 / sampleRate;
    steps[2] = 5.1 / sampleRate;
    steps[3] = 0.37 / sampleRate;
}

double WornTape::cornerHz (double m, double rate) noexcept
{
    const double clamped = std::clamp (std::isfinite (m) ? m : 0.0, 0.0, 1.0);
    return std::min (0.44 * rate, 12000.0 * std::pow (2.0, -3.0 * clamped));
}

void WornTape::beginBlock (const FxBlockContext& ctx, float targetAmount, float smoothedAmount) noexcept
{
    sampleRate = ctx.sampleRate;
    setPhaseSteps();
    const double m = 0.5 * ((double) targetAmount + (double) smoothedAmount);
    poleFactor = 1.0f - onePoleCoefficient (cornerHz (m, sampleRate), sampleRate);
}

void WornTape::processSample (float& left, float& right, float amount) noexcept
{
    if (! lines.isAllocated())
        return;

    advancePhase (phase1, steps[0]);
    advancePhase (phase2, steps[1]);
    advancePhase (phase3, steps[2]);
    advancePhase (phase4, steps[3]);
    processSampleAt (left, right, amount, sin2Pi (phase1), sin2Pi (phase2), sin2Pi (phase3), sin2Pi (phase4));
}

namespace
{
/** What one sample of tape takes from its amount and the four oscillators' sines. */
struct TapeStep
{
    float drive, makeup;    // into the saturation, and back
    double leftMs, rightMs; // the read delays
    float mix, level;       // the toned signal's share, and the dropout's level

    TapeStep (float amount, double sin1, double sin2, double sin3, double sin4) noexcept
    {
        drive = 1.0f + 1.8f * amount;
        makeup = 1.0f / (1.0f + 0.5f * amount);

        const double wow = 0.78 * sin1 + 0.22 * sin2;
        const double flutter = 0.06 * sin3;
        const double m = 0.5 * (wow + flutter) + 0.5;
        const double depthMs = (0.3 + 0.7 * amount) * amount * 2.1;
        leftMs = m * depthMs + 4.0;
        rightMs = leftMs + 0.35 * amount;

        // The tenth power by squaring: within a few ulp of pow, at a fraction of its cost.
        const double lift = 0.5 + 0.5 * sin4;
        const double lift2 = lift * lift, lift4 = lift2 * lift2;
        const float dropout = (float) (lift4 * lift4 * lift2);
        mix = std::min (1.65f * amount, 1.0f);
        level = 1.0f - 0.52f * amount * dropout;
    }

    // The steps on the signal, written once for one channel (F float) and for the channels in
    // lanes (F Float4).

    /** What goes onto the tape. */
    template <typename F>
    F taped (F x) const noexcept
    {
        return softClip (x * splat<F> (drive)) * splat<F> (makeup);
    }

    /** The dry signal and the tone filter's output. */
    template <typename F>
    F output (F dry, F tone) const noexcept
    {
        return (dry * splat<F> (1.0f - mix) + splat<F> (mix) * tone) * splat<F> (level);
    }
};

/** The tone filter's step towards what the tape gave back. */
template <typename F>
void followTone (F& tone, F read, F pole) noexcept
{
    tone = tone + (read - tone) * pole;
}
} // namespace

void WornTape::processSampleAt (float& left, float& right, float amount, double sin1, double sin2, double sin3,
                                double sin4) noexcept
{
    const TapeStep step (amount, sin1, sin2, sin3, sin4);
    lines.write (step.taped (left), step.taped (right));
    const float readLeft = lines.readLeft (step.leftMs * 0.001 * sampleRate);
    const float readRight = lines.readRight (step.rightMs * 0.001 * sampleRate);
    lines.advance();

    followTone (toneLeft, readLeft, poleFactor);
    followTone (toneRight, readRight, poleFactor);
    left = step.output (left, toneLeft);
    right = step.output (right, toneRight);
}

void WornTape::processFullRun (float* xL, float* xR, const float* amount, int n, const double* sin1,
                               const double* sin2, const double* sin3, const double* sin4) noexcept
{
    // Left in lane 0, right in lane 1, the lanes' operations those of processSampleAt; the slots
    // are written here and the position moves on at the end.
    using F = Float4;
    using D = Double2;
    float* const lineL = lines.fullLeftData();
    float* const lineR = lines.fullRightData();
    const int len = lines.length();
    int writePos = lines.getWritePos();
    F tone = F::lanes (toneLeft, toneRight, 0.0f, 0.0f);
    const F pole = F::broadcast (poleFactor);
    const D toSamples = D::broadcast (sampleRate);

    for (int k = 0; k < n; ++k)
    {
        const TapeStep step (amount[k], sin1[k], sin2[k], sin3[k], sin4[k]);
        const F dry = F::lanes (xL[k], xR[k], 0.0f, 0.0f);
        const F taped = step.taped (dry);
        taped.storeFirst (lineL + writePos);
        lineR[writePos] = taped.lane<1>();

        const D delays = D::lanes (step.leftMs, step.rightMs) * D::broadcast (0.001) * toSamples;
        const D pos = D::broadcast ((double) writePos) - delays;
        F read;
        fxdelay::FoldedPair f;
        if (fxdelay::foldPair (pos, len, f))
            read = fxdelay::lerp4 (F::lanes (lineL[f.i0[0]], lineR[f.i0[1]], 0.0f, 0.0f),
                                   F::lanes (lineL[f.i1[0]], lineR[f.i1[1]], 0.0f, 0.0f), f.frac);
        else
            read = F::lanes (lines.readLeftAt (pos.first()), lines.readRightAt (pos.second()), 0.0f, 0.0f);
        if (++writePos >= len)
            writePos = 0;

        followTone (tone, read, pole);
        const F out = step.output (dry, tone);
        out.storeFirst (xL + k);
        xR[k] = out.lane<1>();
    }
    lines.skipWritten (n);
    toneLeft = tone.lane<0>();
    toneRight = tone.lane<1>();
}

bool WornTape::processRun (const FxRun& run) noexcept
{
    float* const xL = run.left;
    float* const xR = run.right;
    const int n = run.n;
    const float* a = run.amount (EffectType::WornTape);
    if (! lines.isAllocated() || ! std::all_of (a, a + n, [] (float v) { return v > FxRun::runAmount; }))
        return forEachRunningSample (a, n, [&] (int k) { processSample (xL[k], xR[k], a[k]); });

    // Every sample runs: the four oscillators' sines for the whole stretch first.
    double s[4][FxRun::maxLength];
    lines.zeroUnwritten(); // a short line: after a clear, the full-line path at once
    if (lines.isFull())
    {
        double unused[4][FxRun::maxLength]; // the oscillators' cosines
        advanceSinCosRunPair (phase1, steps[0], s[0], unused[0], phase2, steps[1], s[1], unused[1], n);
        advanceSinCosRunPair (phase3, steps[2], s[2], unused[2], phase4, steps[3], s[3], unused[3], n);
        processFullRun (xL, xR, a, n, s[0], s[1], s[2], s[3]);
        return true;
    }
    double c[FxRun::maxLength];
    advanceSinCosRun (phase1, steps[0], n, s[0], c);
    advanceSinCosRun (phase2, steps[1], n, s[1], c);
    advanceSinCosRun (phase3, steps[2], n, s[2], c);
    advanceSinCosRun (phase4, steps[3], n, s[3], c);
    for (int k = 0; k < n; ++k)
        processSampleAt (xL[k], xR[k], a[k], s[0][k], s[1][k], s[2][k], s[3][k]);
    return true;
}
} // namespace velun
