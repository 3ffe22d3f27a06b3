#include "engine/fx/NebulaCloud.h"

#include "engine/DspHelpers.h"
#include "engine/fx/FxFastTrig.h"

#include <algorithm>
#include <cmath>

#include "engine/Float4.h"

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
    Float4 read;
    if (lines.readLeftRightFull (Double2::lanes (dl1, dl2), Double2::lanes (dr1, dr2), read))
    {
        float taps[4];
        read.store (taps);
        l1 = taps[0];
        l2 = taps[1];
        r1 = taps[2];
        r2 = taps[3];
    }
    else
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

bool NebulaCloud::processFullRun (float* xL, float* xR, const float* amount, int n, double* s, double* c, float* wet,
                                  int wetStride) noexcept
{
    const int len = lines.length();
    const double base = 0.019 * rate;
    const double farBase = 1.45 * base;

    // Whole groups of four: the samples past n repeat the last one and read sane positions whose
    // results are dropped.
    const int padded = (n + 3) & ~3;
    alignas (16) float amountAt[FxRun::maxLength];
    std::copy (amount, amount + n, amountAt);
    for (int k = n; k < padded; ++k)
    {
        amountAt[k] = amount[n - 1];
        s[k] = s[n - 1];
        c[k] = c[n - 1];
    }

    // Every tap's position for the stretch, two samples at a time, as processSampleAt takes them.
    enum { left1, left2, right1, right2, numTaps };
    alignas (16) int whole[numTaps][FxRun::maxLength];
    alignas (16) float frac[numTaps][FxRun::maxLength];
    const Double2 lengthV = Double2::broadcast ((double) len);
    const Double2 baseV = Double2::broadcast (base), farBaseV = Double2::broadcast (farBase);
    const Double2 two = Double2::broadcast (2.0);
    const auto wrapOnce = [lengthV] (Double2 pos) { return pos - bitAnd (greaterOrEqual (pos, lengthV), lengthV); };
    // Each sample's write position, as it reads behind it: wraps once per step of two at most.
    Double2 writePos = wrapOnce (Double2::lanes ((double) lines.getWritePos(), (double) (lines.getWritePos() + 1)));
    Double2 deepest = Double2::zero();
    Double2 inside = Double2::allBits();
    for (int k = 0; k < padded; k += 2)
    {
        const Double2 a = Double2::widenPair (amountAt + k);
        const Double2 depth = (Double2::broadcast (0.4) + Double2::broadcast (0.6) * a) * Double2::broadcast (0.008)
                              * Double2::broadcast (rate);
        deepest = max (deepest, depth);
        const Double2 depthSin = depth * Double2::load (s + k);
        const Double2 depthCos = depth * Double2::load (c + k);
        const Double2 delays[numTaps] = { baseV + depthSin, farBaseV - depthSin, baseV + depthCos, farBaseV + depthCos };
        for (int t = 0; t < numTaps; ++t)
            inside = bitAnd (inside, fxdelay::foldPairInto (writePos - delays[t], lengthV, whole[t] + k, frac[t] + k));
        writePos = wrapOnce (writePos + two);
    }

    // Writing the whole stretch before reading it gives what the sample-by-sample order reads
    // while every tap lies behind its own sample (a delay above 0) and behind the slots the
    // stretch's later samples overwrite (a delay below len - n); the fold's one conditional wrap
    // then covers every position too. Every tap lies within the stretch's deepest depth of base
    // or of 1.45 base (the sweep's sines stay within +-1 to far below a sample here); the bounds
    // keep a sample to spare.
    const double deepestDepth = std::max (deepest.first(), deepest.second());
    if (! (base - deepestDepth > 2.0 && farBase + deepestDepth + (double) n + 3.0 < (double) len))
        return false;
    if (signBits (inside) != 3)
        return false;

    lines.writeContiguousRun (xL, xR, n);

    // The one-pole's inputs, four samples at a time.
    const float* L = lines.leftData();
    const float* R = lines.rightData();
    alignas (16) float targetL[FxRun::maxLength], targetR[FxRun::maxLength];
    for (int k = 0; k < padded; k += 4)
    {
        const auto tap = [&] (const float* line, int t) { return fxdelay::readFour (line, len, whole[t] + k, Float4::loadAligned (frac[t] + k)); };
        const Float4 l1 = tap (L, left1), l2 = tap (L, left2), r1 = tap (R, right1), r2 = tap (R, right2);
        (Float4::broadcast (0.68f) * (l1 + Float4::broadcast (0.55f) * r2)).storeAligned (targetL + k);
        (Float4::broadcast (0.68f) * (r1 + Float4::broadcast (0.55f) * l2)).storeAligned (targetR + k);
    }

    // The one-pole is serial: sample by sample, left and right side by side in the low two
    // lanes (the high two carry copies that are never used).
    const Float4 pole = Float4::broadcast (1.0f - coeff);
    const auto step = [pole] (Float4 state, Float4 target) { return state + (target - state) * pole; };
    Float4 state = Float4::lanes (smooth[0], smooth[1], smooth[0], smooth[1]);
    for (int k = 0; k < padded; k += 4)
    {
        const Float4 tL = Float4::loadAligned (targetL + k), tR = Float4::loadAligned (targetR + k);
        const Float4 pairs01 = Float4::interleaveLow (tL, tR), pairs23 = Float4::interleaveHigh (tL, tR); // L0 R0 L1 R1, L2 R2 L3 R3
        const Float4 s0 = step (state, pairs01);
        const Float4 s1 = step (s0, Float4::highHalves (pairs01, pairs01));
        const Float4 s2 = step (s1, pairs23);
        const Float4 s3 = step (s2, Float4::highHalves (pairs23, pairs23));
        const int count = std::min (4, n - k);
        state = count == 4 ? s3 : count == 3 ? s2 : count == 2 ? s1 : s0;
        const Float4 s01 = Float4::lowHalves (s0, s1), s23 = Float4::lowHalves (s2, s3);
        const Float4 sL = Float4::evenLanes (s01, s23);
        const Float4 sR = Float4::oddLanes (s01, s23);

        const Float4 a = Float4::loadAligned (amountAt + k);
        const Float4 mid = Float4::broadcast (0.5f) * (sL + sR);
        const Float4 side = Float4::broadcast (0.5f) * (sL - sR) * (Float4::broadcast (1.35f) + Float4::broadcast (0.95f) * a);
        const Float4 wetL = mid + side, wetR = mid - side;
        const Float4 pairsLo = Float4::interleaveLow (wetL, wetR), pairsHi = Float4::interleaveHigh (wetL, wetR);
        const Float4 wetPairs[4] = { pairsLo, Float4::highHalves (pairsLo, pairsLo), pairsHi, Float4::highHalves (pairsHi, pairsHi) };
        for (int j = 0; j < count; ++j)
            wetPairs[j].storePair (wet + (k + j) * wetStride);

        const Float4 dry = Float4::broadcast (1.0f) - Float4::broadcast (0.55f) * a;
        const Float4 wetGain = Float4::broadcast (0.72f) * a;
        mixFourAt (xL, xR, k, n, [&] (float* l, float* r)
        {
            (Float4::load (l) * dry + wetGain * wetL).store (l);
            (Float4::load (r) * dry + wetGain * wetR).store (r);
        });
    }
    smooth[0] = state.first();
    smooth[1] = state.lane<1>();
    return true;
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
        if (lines.isFull() && processFullRun (xL, xR, a, n, s, c, wetRun, stride))
            return true;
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
