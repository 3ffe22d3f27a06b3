#include "engine/fx/Mist.h"

#include "engine/DspHelpers.h"

#include <algorithm>

namespace velun
{
namespace
{
constexpr int periods[2 * Mist::linesPerChannel] = { 787, 1361, 2137, 3253, 4591, 6133,
                                                     839, 1429, 2239, 3371, 4723, 6299 };
constexpr float allPassGain = 0.68f;
// An all-pass gives d - g (x + g d), which is (1 - g^2) d - g x: written that way the serial path
// from its input to its output is one multiply and one subtract instead of an add, a multiply and
// a subtract. Each channel chains six all-passes and the channels feed each other on the next
// sample, so that chain's latency is most of Mist's cost. Both paths below use this form.
constexpr float allPassThrough = 1.0f - allPassGain * allPassGain;
constexpr int prefetchSamples = 64; // one rack stretch of each line ahead
} // namespace

void Mist::prepare (double sampleRate)
{
    const double scale = sampleRate / 48000.0;
    for (size_t i = 0; i < lines.size(); ++i)
        lines[i].allocate (fxdelay::lengthFor (periods[i] * scale, 32));
    outCoeff = onePoleCoefficient (3600.0, sampleRate);
    reset();
}

void Mist::reset() noexcept
{
    for (auto& l : lines)
        l.clear();
    mistL = mistR = 0.0f;
    silent = true;
}

void Mist::processSample (float& xL, float& xR, float amount) noexcept
{
    if (silent && xL == 0.0f && xR == 0.0f)
    {
        // Zeros through empty all-passes stay zeros; only the positions move on.
        for (auto& l : lines)
            l.advance();
        return;
    }
    silent = false;

    float uL = xL + 0.38f * amount * mistR;
    float uR = xR + 0.38f * amount * mistL;
    for (int i = 0; i < linesPerChannel; ++i)
    {
        auto& lineL = lines[(size_t) i];
        auto& lineR = lines[(size_t) (linesPerChannel + i)];
        const float dL = lineL.current();
        const float dR = lineR.current();
        lineL.write (uL + allPassGain * dL);
        lineR.write (uR + allPassGain * dR);
        lineL.advance();
        lineR.advance();
        uL = allPassThrough * dL - allPassGain * uL;
        uR = allPassThrough * dR - allPassGain * uR;
    }
    const float k = 1.0f - outCoeff;
    mistL += (softClip (uL) - mistL) * k;
    mistR += (softClip (uR) - mistR) * k;
    xL += amount * (1.15f * mistL - xL);
    xR += amount * (1.15f * mistR - xR);
}

void Mist::processRun (float* xL, float* xR, const float* amount, float* wet, int wetStride, int n) noexcept
{
    if (n <= 0)
        return;
    int k = 0;
    if (silent)
    {
        // processSample's silent path over the leading zeros: only the positions move on.
        while (k < n && xL[k] == 0.0f && xR[k] == 0.0f)
        {
            wet[k * wetStride] = mistL;
            wet[k * wetStride + 1] = mistR;
            ++k;
        }
        for (auto& l : lines)
            l.advanceBy (k);
        if (k == n)
            return;
        silent = false;
    }

    // Split where the first line wraps, so each piece walks every line in one straight stretch
    // of memory. Lines still filling get their unwritten slots zeroed ahead of the piece: the
    // raw slots then read what the sample path reads, and one path serves both.
    while (k < n)
    {
        int m = n - k;
        for (const auto& l : lines)
            m = std::min (m, l.length() - l.getWritePos());
        for (auto& l : lines)
            l.zeroUnwrittenAhead (m);
        processFullLines (xL + k, xR + k, amount + k, wet + k * wetStride, wetStride, m);
        for (auto& l : lines)
            l.skipWrittenRun (m);
        k += m;
    }
    for (const auto& l : lines)
        l.prefetchBehind (0, prefetchSamples);
}

void Mist::processFullLines (float* xL, float* xR, const float* amount, float* wet, int wetStride, int n) noexcept
{
    // The arithmetic of processSample, on each line's raw slots from its write position on (no
    // line wraps within the n samples; the caller zeroed any slot not yet written).
    float* slotsL[linesPerChannel];
    float* slotsR[linesPerChannel];
    for (int i = 0; i < linesPerChannel; ++i)
    {
        auto& l = lines[(size_t) i];
        auto& r = lines[(size_t) (linesPerChannel + i)];
        slotsL[i] = l.fullData() + l.getWritePos();
        slotsR[i] = r.fullData() + r.getWritePos();
    }

    const float g = allPassGain;
    const float smooth = 1.0f - outCoeff;
    float mL = mistL, mR = mistR;
    for (int k = 0; k < n; ++k)
    {
        const float a = amount[k];
        float uL = xL[k] + 0.38f * a * mR;
        float uR = xR[k] + 0.38f * a * mL;
        for (int i = 0; i < linesPerChannel; ++i)
        {
            const float dL = slotsL[i][k];
            const float dR = slotsR[i][k];
            slotsL[i][k] = uL + g * dL;
            slotsR[i][k] = uR + g * dR;
            uL = allPassThrough * dL - g * uL;
            uR = allPassThrough * dR - g * uR;
        }
        mL += (softClip (uL) - mL) * smooth;
        mR += (softClip (uR) - mR) * smooth;
        xL[k] += a * (1.15f * mL - xL[k]);
        xR[k] += a * (1.15f * mR - xR[k]);
        wet[k * wetStride] = mL;
        wet[k * wetStride + 1] = mR;
    }
    mistL = mL;
    mistR = mR;
}

bool Mist::processRun (const FxRun& run) noexcept
{
    float* const xL = run.left;
    float* const xR = run.right;
    const int n = run.n;
    const float* a = run.amount (EffectType::Mist);
    float* const wet = run.wet;
    const int stride = run.wetStride;
    return forEachRunningStretch (a, run.tail, n, wet, stride, [&] (int k, int count)
    {
        processRun (xL + k, xR + k, a + k, wet + k * stride, stride, count);
    });
}
} // namespace velun
