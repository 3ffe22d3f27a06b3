#pragma once
// Delay lines of the FX rack: float buffers sized in prepare (message thread), read behind the
// write position with linear interpolation. The next sample after the last one is sample 0.
#include <algorithm>
#include <cmath>
#include <vector>

namespace velun
{
namespace fxdelay
{
/** Line length in samples: round(seconds-or-units x scale), raised to minimum. */
inline int lengthFor (double samples, int minimum) noexcept
{
    const long rounded = std::lround (samples);
    return rounded < minimum ? minimum : (int) rounded;
}

/** Asks the cache for the line a few cache lines past index: reads and writes mostly walk
    forwards one sample at a time, and a rack touches dozens of lines per sample. */
inline void prefetchAhead (const float* line, int length, int index) noexcept
{
    constexpr int ahead = 48; // floats: three cache lines
    const int target = index + ahead < length ? index + ahead : index + ahead - length;
    if (target >= 0 && target < length)
        __builtin_prefetch (line + target);
}

/** Reads position pos (any real) folded into [0, length), interpolating towards the next sample. */
inline float readAt (const float* line, int length, double pos) noexcept
{
    // One conditional wrap covers every delay the rack uses (0..length); fmod is the fallback
    // for anything else and gives the same result where both apply.
    if (pos < 0.0)
        pos += (double) length;
    if (! (pos >= 0.0 && pos < (double) length))
    {
        pos = std::fmod (pos, (double) length);
        if (pos < 0.0)
            pos += (double) length;
        if (! (pos >= 0.0 && pos < (double) length))
            pos = 0.0;
    }
    const int i0 = (int) pos;
    const int i1 = i0 + 1 < length ? i0 + 1 : 0;
    prefetchAhead (line, length, i0);
    const float frac = (float) (pos - (double) i0);
    return line[i0] + (line[i1] - line[i0]) * frac;
}

/** Reads delaySamples behind writePos. */
inline float readBehind (const float* line, int length, int writePos, double delaySamples) noexcept
{
    return readAt (line, length, (double) writePos - delaySamples);
}
} // namespace fxdelay

/** A mono line with its own write position (the Mist chain, the reverb's diffusers and lines). */
struct FxDelayLine
{
    std::vector<float> buffer;
    int writePos = 0;

    void allocate (int length) { buffer.assign ((size_t) (length > 1 ? length : 1), 0.0f); writePos = 0; }
    void clear() noexcept { std::fill (buffer.begin(), buffer.end(), 0.0f); }
    int length() const noexcept { return (int) buffer.size(); }
    void advance() noexcept
    {
        if (++writePos >= (int) buffer.size())
            writePos = 0;
        fxdelay::prefetchAhead (buffer.data(), (int) buffer.size(), writePos);
    }

    /** Schroeder all-pass on the sample at the write position; advances. */
    float allPass (float x, float gain) noexcept
    {
        const float d = buffer[(size_t) writePos];
        const float v = x + gain * d;
        buffer[(size_t) writePos] = v;
        advance();
        return d - gain * v;
    }

    float readBehind (double delaySamples) const noexcept
    {
        return fxdelay::readBehind (buffer.data(), (int) buffer.size(), writePos, delaySamples);
    }
};

/** A left/right pair of equal lines sharing one write position. */
struct StereoDelayPair
{
    std::vector<float> left, right;
    int writePos = 0;

    void allocate (int length)
    {
        const size_t n = (size_t) (length > 1 ? length : 1);
        left.assign (n, 0.0f);
        right.assign (n, 0.0f);
        writePos = 0;
    }
    void clear() noexcept
    {
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
    }
    int length() const noexcept { return (int) left.size(); }
    bool isAllocated() const noexcept { return ! left.empty(); }
    void write (float l, float r) noexcept { left[(size_t) writePos] = l; right[(size_t) writePos] = r; }
    void advance() noexcept
    {
        if (++writePos >= (int) left.size())
            writePos = 0;
        fxdelay::prefetchAhead (left.data(), (int) left.size(), writePos);
        fxdelay::prefetchAhead (right.data(), (int) right.size(), writePos);
    }

    float readLeft (double delaySamples) const noexcept  { return fxdelay::readBehind (left.data(), length(), writePos, delaySamples); }
    float readRight (double delaySamples) const noexcept { return fxdelay::readBehind (right.data(), length(), writePos, delaySamples); }
};

} // namespace velun
