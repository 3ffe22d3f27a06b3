#pragma once
// The one face every rack effect shows: per block `beginBlock (ctx, target, smoothed)`, then
// `processRun (run)` on each stretch of at most maxLength samples, stereo in place. processRun
// returns whether the effect processed any sample of the stretch, i.e. whether its state may now
// hold what the stretch carried (the rack resets exactly those effects after a NaN got in).
// Calls go per stretch, never per sample, so the rack can hold its effects in a plain table.
#include "engine/fx/EffectTables.h"
#include "engine/fx/FxBlockContext.h"
#include "engine/fx/FxPhase.h"

#include <algorithm>
#include <array>

namespace velun
{
struct FxRun
{
    static constexpr int maxLength = 64;
    static constexpr float runAmount = 0.0005f;  // amount above: an effect runs on the sample
    static constexpr float idleAmount = 0.001f;  // amount at or below: an effect counts as off

    using AmountRun = std::array<float, maxLength>;
    using AmountRuns = std::array<AmountRun, numEffectTypes>;

    float* left = nullptr;      // the stretch's signal: serial effects replace it, parallel ones read it
    float* right = nullptr;
    int start = 0;              // index of the stretch's first sample within the block
    int n = 0;                  // samples, 1..maxLength
    const AmountRuns* amounts = nullptr; // every effect's smoothed amount, sample by sample
    float* wet = nullptr;       // sample k's wet pair at wet[k * wetStride] (effects with a wet signal)
    int wetStride = 2;
    bool tail = false;          // the rack rang at block start: the ringing effects keep circulating
    const FxBlockContext* context = nullptr;

    const float* amount (EffectType type) const noexcept { return (*amounts)[(size_t) type].data(); }
    float* wetAt (int k) const noexcept { return wet + k * wetStride; }
};

/** True when any of the n amounts is above the run threshold. */
inline bool anyAboveRunAmount (const float* amount, int n) noexcept
{
    for (int k = 0; k < n; ++k)
        if (amount[k] > FxRun::runAmount)
            return true;
    return false;
}

/** Calls process (k) for each sample k of n whose amount is above the run threshold; returns
    whether there was one. */
template <typename Process>
inline bool forEachRunningSample (const float* amount, int n, Process&& process) noexcept
{
    bool ran = false;
    for (int k = 0; k < n; ++k)
    {
        if (amount[k] > FxRun::runAmount)
        {
            process (k);
            ran = true;
        }
    }
    return ran;
}

/** Calls process (first, count) for each unbroken stretch of the n samples whose amount is
    above the run threshold; returns whether there was one. */
template <typename Process>
inline bool forEachRunningSubRun (const float* amount, int n, Process&& process) noexcept
{
    bool ran = false;
    int k = 0;
    while (k < n)
    {
        if (! (amount[k] > FxRun::runAmount))
        {
            ++k;
            continue;
        }
        int end = k + 1;
        while (end < n && amount[end] > FxRun::runAmount)
            ++end;
        process (k, end - k);
        ran = true;
        k = end;
    }
    return ran;
}

/** Effects that keep circulating while the rack rings: clears sample k's wet pair, then calls
    process (left, right, amount, wetPair) when the effect runs on it (amount above the run
    threshold, or the rack ringing). The stretch's pointers are held in locals, so an out-of-line
    processSample behind `process` does not make the loop reload them. Returns whether any sample ran. */
template <typename Process>
inline bool forEachRingingSample (const FxRun& run, const float* amount, Process&& process) noexcept
{
    float* const xL = run.left;
    float* const xR = run.right;
    const int n = run.n;
    float* const wetRun = run.wet;
    const int stride = run.wetStride;
    const bool tail = run.tail;
    bool ran = false;
    for (int k = 0; k < n; ++k)
    {
        float* wet = wetRun + k * stride;
        wet[0] = wet[1] = 0.0f;
        if (amount[k] > FxRun::runAmount || tail)
        {
            process (xL[k], xR[k], amount[k], wet);
            ran = true;
        }
    }
    return ran;
}

/** Calls mix (left, right) on the four samples from k on of a stretch of n, each pointer at four
    floats: in place when all four lie inside the stretch, else on zero-padded copies of which
    the first n - k values go back (a stretch's last, short group). */
template <typename Mix>
inline void mixFourAt (float* xL, float* xR, int k, int n, Mix&& mix) noexcept
{
    const int count = std::min (4, n - k);
    if (count == 4)
    {
        mix (xL + k, xR + k);
        return;
    }
    float l[4] = {}, r[4] = {};
    std::copy (xL + k, xL + n, l);
    std::copy (xR + k, xR + n, r);
    mix (l, r);
    std::copy (l, l + count, xL + k);
    std::copy (r, r + count, xR + k);
}

/** The n >= 1 amounts into padded, the last repeated up to a whole group of four: for stretch
    paths that take four samples at a time and drop what the padding gives. */
inline void padAmountsToFour (const float* amount, int n, float* padded) noexcept
{
    std::copy (amount, amount + n, padded);
    std::fill (padded + n, padded + ((n + 3) & ~3), amount[n - 1]);
}

/** An off and empty two-phase effect while the rack rings (Crystals, Harmonic Bloom): a
    sample would only move its two phases on and repeat its held wet pair, so the whole stretch
    does that at once. The caller moves its lines on by run.n. */
inline void holdSilentTwoPhaseRun (const FxRun& run, double& phaseA, double stepA, double& phaseB, double stepB,
                                   float wetLeft, float wetRight) noexcept
{
    for (int k = 0; k < run.n; ++k)
    {
        advancePhase (phaseA, stepA);
        advancePhase (phaseB, stepB);
        float* wet = run.wetAt (k);
        wet[0] = wetLeft;
        wet[1] = wetRight;
    }
}

/** Hands each unbroken stretch of samples on which an effect runs (its amount above the run
    threshold, or the rack ringing) to process (first sample, count); the samples between get a
    silent wet pair in `wet` (one pair every `stride` floats). Returns whether any sample ran. */
template <typename Process>
inline bool forEachRunningStretch (const float* amount, bool tail, int n, float* wet, int stride, Process&& process) noexcept
{
    if (tail)
    {
        if (n > 0)
            process (0, n);
        return n > 0;
    }
    for (int k = 0; k < n; ++k)
    {
        if (! (amount[k] > FxRun::runAmount))
        {
            float* pair = wet + k * stride;
            pair[0] = pair[1] = 0.0f;
        }
    }
    return forEachRunningSubRun (amount, n, process);
}
} // namespace velun
