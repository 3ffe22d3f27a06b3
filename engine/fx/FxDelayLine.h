#pragma once
// Delay lines of the FX rack: float buffers sized in prepare (message thread), read behind the
// write position with linear interpolation. The next sample after the last one is sample 0.
//
// Clearing is O(1): a rewind resets every line of every stem inside one audio block, and zeroing
// several megabytes there cost most of that block. Instead each line remembers which slots were
// written since the clear (WrittenSpan) and every read treats the other slots as 0, exactly as
// if the memory had been zeroed. prepare still zero-fills.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "engine/Float4.h"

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

/** The slots of a line written since its last clear. A line is written one slot per advance,
    so they are the count slots from first on (wrapping); count saturates at the length, after
    which every slot holds a written sample. Lines may advance without writing only while nothing
    has been written since the clear (the effects' silent paths). */
struct WrittenSpan
{
    int first = 0;
    int count = 0;

    bool isFull (int length) const noexcept { return count >= length; }

    bool holds (int index, int length) const noexcept
    {
        int age = index - first;
        if (age < 0)
            age += length;
        return age < count;
    }

    /** Marks slot writePos written. Writing the same slot again before the advance is harmless. */
    void noteWrite (int writePos, int length) noexcept
    {
        if (count >= length)
            return;
        if (count == 0)
            first = writePos;
        int age = writePos - first;
        if (age < 0)
            age += length;
        count = std::max (count, age + 1);
    }

    /** noteWrite on the n >= 0 slots from writePos on (wrapping), in one go. */
    void noteWrites (int writePos, int n, int length) noexcept
    {
        if (n <= 0 || count >= length)
            return;
        if (count == 0)
            first = writePos;
        int age = writePos - first;
        if (age < 0)
            age += length;
        count = std::max (count, std::min (length, age + n));
    }

    /** Of the slots from index on (wrapping): how many in a row hold written samples, and how
        many unwritten ones follow them. */
    void runsFrom (int index, int length, int& held, int& unwritten) const noexcept
    {
        held = 0;
        unwritten = length - count;
        if (count == 0 || count >= length)
            return;
        int age = index - first;
        if (age < 0)
            age += length;
        if (age < count)
            held = count - age;
        else
            unwritten = length - age;
    }
};

/** Zeroes the slots of a line, or of two lines sharing one length and span (second may be null),
    that were not written since the clear, then counts every slot as written. */
inline void zeroUnwritten (float* first, float* second, int length, WrittenSpan& span) noexcept
{
    if (span.isFull (length))
        return;
    const int from = span.count == 0 ? 0 : (span.first + span.count) % length;
    const int count = length - span.count;
    const int beforeWrap = std::min (count, length - from);
    for (float* line : { first, second })
    {
        if (line == nullptr)
            continue;
        std::fill_n (line + from, beforeWrap, 0.0f);
        std::fill_n (line, count - beforeWrap, 0.0f);
    }
    span.first = 0;
    span.count = length;
}

/** Slot index of line, or 0 when it was not written since the clear. */
inline float slot (const float* line, int length, const WrittenSpan& span, int index) noexcept
{
    return span.isFull (length) || span.holds (index, length) ? line[index] : 0.0f;
}

/** Folds a read position (any real) into [0, length). One conditional wrap covers every delay
    the rack uses (0..length); fmod is the fallback for anything else and gives the same result
    where both apply. */
inline double foldPosition (double pos, int length) noexcept
{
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
    return pos;
}

/** Reads position pos (any real) folded into [0, length), interpolating towards the next sample. */
inline float readAt (const float* line, int length, const WrittenSpan& span, double pos) noexcept
{
    pos = foldPosition (pos, length);
    const int i0 = (int) pos;
    const int i1 = i0 + 1 < length ? i0 + 1 : 0;
    const float frac = (float) (pos - (double) i0);
    float a = line[i0], b = line[i1];
    if (! span.isFull (length))
    {
        if (! span.holds (i0, length))
            a = 0.0f;
        if (! span.holds (i1, length))
            b = 0.0f;
    }
    return a + (b - a) * frac;
}

/** readAt on two lines of one length and span at the same position: the fold, whole part and
    fraction are taken once for both. */
inline void readPairAt (const float* left, const float* right, int length, const WrittenSpan& span, double pos,
                        float& outLeft, float& outRight) noexcept
{
    pos = foldPosition (pos, length);
    const int i0 = (int) pos;
    const int i1 = i0 + 1 < length ? i0 + 1 : 0;
    const float frac = (float) (pos - (double) i0);
    float aL = left[i0], bL = left[i1], aR = right[i0], bR = right[i1];
    if (! span.isFull (length))
    {
        if (! span.holds (i0, length))
            aL = aR = 0.0f;
        if (! span.holds (i1, length))
            bL = bR = 0.0f;
    }
    outLeft = aL + (bL - aL) * frac;
    outRight = aR + (bR - aR) * frac;
}
/** readAt's fold, whole parts and fractions for two read positions at once (low lane first), for
    reads that need no span check: slots i0 and i1 of each, and the fractions in the low two float
    lanes of frac. Bit for bit what readAt takes. False, with nothing usable, when either position
    needs more than readAt's one conditional wrap (callers then take readAt). */
struct FoldedPair
{
    int i0[2], i1[2];
    Float4 frac;
};

inline bool foldPair (Double2 pos, int length, FoldedPair& out) noexcept
{
    const Double2 len = Double2::broadcast ((double) length);
    pos = pos + bitAnd (lessThan (pos, Double2::zero()), len);
    const Double2 inside = bitAnd (greaterOrEqual (pos, Double2::zero()), lessThan (pos, len));
    if (signBits (inside) != 3)
        return false;
    const Int4 whole = pos.truncateToInts();
    out.frac = (pos - Double2::fromLowInts (whole)).narrow();
    out.i0[0] = whole.lane<0>();
    out.i0[1] = whole.lane<1>();
    for (int j = 0; j < 2; ++j)
        out.i1[j] = out.i0[j] + 1 < length ? out.i0[j] + 1 : 0;
    return true;
}

/** a + (b - a) * frac on four lanes, as readAt interpolates. */
inline Float4 lerp4 (Float4 a, Float4 b, Float4 frac) noexcept
{
    return a + (b - a) * frac;
}

/** foldPair for a stretch of reads taken later: stores the whole parts of two positions at
    i0[0..1] and their fractions at frac[0..1], bit for bit what readAt takes, and gives a mask
    whose lanes are all ones where the position folded with readAt's one conditional wrap. Where
    a lane is clear, what it stored is unusable: callers check the masks of a stretch once (and
    then take readAt) instead of branching on every pair. Positions at or above -length only:
    lower ones fold below 0 with a set lane. */
inline Double2 foldPairInto (Double2 pos, Double2 length, int* i0, float* frac) noexcept
{
    pos = pos + bitAnd (lessThan (pos, Double2::zero()), length);
    const Int4 whole = pos.truncateToInts();
    whole.storePair (i0);
    (pos - Double2::fromLowInts (whole)).narrow().storePair (frac);
    return lessThan (pos, length); // also clear for a NaN
}

/** readFour where a read sits on the line's last slot, whose next is slot 0: out of the way, so
    the common path stays short. */
[[gnu::noinline]] inline Float4 readFourAcrossEnd (const float* line, int length, const int* i0, Float4 frac) noexcept
{
    auto next = [length] (int i) { return i + 1 < length ? i + 1 : 0; };
    const Float4 a = Float4::lanes (line[i0[0]], line[i0[1]], line[i0[2]], line[i0[3]]);
    const Float4 b = Float4::lanes (line[next (i0[0])], line[next (i0[1])], line[next (i0[2])], line[next (i0[3])]);
    return lerp4 (a, b, frac);
}

/** Four interpolated reads of a line whose every slot is written, at whole parts i0[0..3] (from
    foldPairInto, each inside the line) and fractions frac: bit for bit readAt. A read's two slots
    come in one 64-bit load while neither sits on the line's last slot (whose next is slot 0). */
inline Float4 readFour (const float* line, int length, const int* i0, Float4 frac) noexcept
{
    if (signBits (equalLanes (Int4::load (i0), Int4::broadcast (length - 1))) != 0)
        return readFourAcrossEnd (line, length, i0, frac);
    auto slotPair = [line] (int i) { return Float4::loadPair (line + i); };
    const Float4 lo = Float4::interleaveLow (slotPair (i0[0]), slotPair (i0[1])); // a0 a1 b0 b1
    const Float4 hi = Float4::interleaveLow (slotPair (i0[2]), slotPair (i0[3])); // a2 a3 b2 b3
    return lerp4 (Float4::lowHalves (lo, hi), Float4::highHalves (lo, hi), frac);
}

/** Moves a write position on by n >= 0 samples, wrapping within a line of `length`. */
inline void advanceWritePosition (int& writePos, int n, int length) noexcept
{
    writePos += n;
    while (writePos >= length)
        writePos -= length;
}
} // namespace fxdelay

/** A mono line with its own write position (the Mist chain, the reverb's diffusers and lines). */
class FxDelayLine
{
public:
    void allocate (int length)
    {
        buffer.assign ((size_t) (length > 1 ? length : 1), 0.0f);
        writePos = 0;
        span = {};
    }
    /** O(1): forgets everything written (reads give 0 until written again); keeps the position. */
    void clear() noexcept { span = {}; }
    int length() const noexcept { return (int) buffer.size(); }
    bool isAllocated() const noexcept { return ! buffer.empty(); }
    int getWritePos() const noexcept { return writePos; }

    /** The sample at the write position (written one line length ago, or 0). */
    float current() const noexcept { return fxdelay::slot (buffer.data(), length(), span, writePos); }

    void write (float v) noexcept
    {
        buffer[(size_t) writePos] = v;
        span.noteWrite (writePos, length());
    }

    void advance() noexcept
    {
        if (++writePos >= (int) buffer.size())
            writePos = 0;
        if ((writePos & 15) == 0) // one request per 64-byte stretch walked
            fxdelay::prefetchAhead (buffer.data(), (int) buffer.size(), writePos);
    }

    /** n times advance() without writing (n >= 0): only while nothing was written since the
        clear (see WrittenSpan), as the effects' silent paths do. */
    void advanceBy (int n) noexcept { fxdelay::advanceWritePosition (writePos, n, length()); }

    /** Schroeder all-pass on the sample at the write position; advances. */
    float allPass (float x, float gain) noexcept
    {
        const float d = current();
        const float v = x + gain * d;
        write (v);
        advance();
        return d - gain * v;
    }

    float readBehind (double delaySamples) const noexcept
    {
        return fxdelay::readAt (buffer.data(), length(), span, (double) writePos - delaySamples);
    }

    /** The raw slots: only meaningful where isFull() or through the span. */
    const float* data() const noexcept { return buffer.data(); }

    /** Asks the cache for count samples from behind samples behind the write position on
        (towards the write position): block paths call it one run ahead of their reads. */
    void prefetchBehind (int behind, int count) const noexcept
    {
        const int len = length();
        int p = (writePos - behind) % len;
        if (p < 0)
            p += len;
        for (int k = 0; k <= count; k += 16)
        {
            const int q = p + k < len ? p + k : p + k - len;
            if (q >= 0 && q < len)
                __builtin_prefetch (buffer.data() + q);
        }
    }

    /** The slots for block paths that read and write a full line in place (isFull() only: such
        writes are not recorded in the span), then move on with skipWritten. */
    float* fullData() noexcept { return buffer.data(); }

    /** Moves the write position on by n, 0 <= n <= length, after a block path wrote the n slots
        from it through fullData(). Asks the cache for nothing: see prefetchBehind. */
    void skipWritten (int n) noexcept
    {
        const int len = length();
        writePos += n;
        if (writePos >= len)
            writePos -= len;
    }

    /** True once every slot holds a written sample: block paths then skip the span bookkeeping. */
    bool isFull() const noexcept { return span.isFull (length()); }

    /** zeroUnwritten for this line (see StereoDelayPair::zeroUnwritten): for short lines. */
    void zeroUnwritten() noexcept { fxdelay::zeroUnwritten (buffer.data(), nullptr, length(), span); }

    /** How many samples behind the write position hold what was written since the clear (the
        length once full): a line writes at every advance once anything was written (see
        WrittenSpan), so a read whose two slots lie at most this far behind sees written samples
        only, and one whose slots both lie further behind sees zeros. */
    int writtenBehind() const noexcept { return std::min (span.count, length()); }

    /** For block paths on a line that may still be filling: zeroes those of the n slots from the
        write position on (n <= length - write position: no wrap) that were not written since the
        clear, so the raw slots read what current() gives. The path then writes the n slots through
        fullData() and moves on with skipWrittenRun. */
    void zeroUnwrittenAhead (int n) noexcept
    {
        if (span.isFull (length()))
            return;
        int held = 0, unwritten = 0;
        span.runsFrom (writePos, length(), held, unwritten);
        const int from = std::min (n, held);
        const int to = std::min (n, held + unwritten);
        std::fill (buffer.data() + writePos + from, buffer.data() + writePos + to, 0.0f);
    }

    /** skipWritten for a line that may still be filling: records the n slots as written first. */
    void skipWrittenRun (int n) noexcept
    {
        span.noteWrites (writePos, n, length());
        skipWritten (n);
    }

    /** Reads position pos (folded, interpolated) of the line as it stands: block paths read a
        whole run of taps before writing the run, which is exact while each tap lies further back
        than the run is long. */
    float readAtPosition (double pos) const noexcept { return fxdelay::readAt (buffer.data(), length(), span, pos); }

    /** The next n samples at the write position (what current() gives before each of n writes),
        n at most the length. */
    void readCurrentRun (float* out, int n) const noexcept
    {
        const int len = length();
        int p = writePos;
        if (span.isFull (len))
        {
            const int first = std::min (n, len - p);
            std::copy (buffer.data() + p, buffer.data() + p + first, out);
            std::copy (buffer.data(), buffer.data() + (n - first), out + first);
            return;
        }
        for (int k = 0; k < n; ++k)
        {
            out[k] = fxdelay::slot (buffer.data(), len, span, p);
            if (++p >= len)
                p = 0;
        }
    }

    /** n times write (values[k * stride]) then advance. */
    void writeRun (const float* values, int stride, int n) noexcept
    {
        const int len = length();
        float* const buf = buffer.data();
        int p = writePos;
        if (span.isFull (len))
        {
            for (int k = 0; k < n; ++k)
            {
                buf[p] = values[k * stride];
                if (++p >= len)
                    p = 0;
            }
        }
        else
        {
            for (int k = 0; k < n; ++k)
            {
                buf[p] = values[k * stride];
                span.noteWrite (p, len);
                if (++p >= len)
                    p = 0;
            }
        }
        writePos = p;
        fxdelay::prefetchAhead (buf, len, writePos);
    }

    /** writeRun for values one after another (stride 1); a full line takes them as at most two
        copies instead of a wrap test per sample. */
    void writeContiguousRun (const float* values, int n) noexcept
    {
        const int len = length();
        if (! span.isFull (len))
        {
            writeRun (values, 1, n);
            return;
        }
        float* const buf = buffer.data();
        const int first = std::min (n, len - writePos);
        std::copy (values, values + first, buf + writePos);
        std::copy (values + first, values + n, buf);
        fxdelay::advanceWritePosition (writePos, n, len);
        fxdelay::prefetchAhead (buf, len, writePos);
    }

    /** allPass over n samples, n at most the length (each reads the slot it then writes); y may be x. */
    void allPassRun (const float* x, float* y, int n, float gain) noexcept
    {
        if (! span.isFull (length()))
        {
            for (int k = 0; k < n; ++k)
                y[k] = allPass (x[k], gain);
            return;
        }
        float* const buf = buffer.data();
        const int len = length();
        int k = 0;
        while (k < n)
        {
            const int stretch = std::min (n - k, len - writePos);
            float* __restrict slotRun = buf + writePos;
            const float* in = x + k;
            float* out = y + k;
            for (int m = 0; m < stretch; ++m)
            {
                const float d = slotRun[m];
                const float v = in[m] + gain * d;
                slotRun[m] = v;
                out[m] = d - gain * v;
            }
            k += stretch;
            writePos += stretch;
            if (writePos >= len)
                writePos = 0;
        }
        fxdelay::prefetchAhead (buf, len, writePos);
    }

private:
    std::vector<float> buffer;
    int writePos = 0;
    fxdelay::WrittenSpan span;
};

/** A left/right pair of equal lines sharing one write position. */
class StereoDelayPair
{
public:
    void allocate (int length)
    {
        const size_t n = (size_t) (length > 1 ? length : 1);
        left.assign (n, 0.0f);
        right.assign (n, 0.0f);
        writePos = 0;
        span = {};
    }
    /** O(1): forgets everything written (reads give 0 until written again); keeps the position. */
    void clear() noexcept { span = {}; }
    int length() const noexcept { return (int) left.size(); }
    bool isAllocated() const noexcept { return ! left.empty(); }
    int getWritePos() const noexcept { return writePos; }

    void write (float l, float r) noexcept
    {
        left[(size_t) writePos] = l;
        right[(size_t) writePos] = r;
        span.noteWrite (writePos, length());
    }
    void advance() noexcept
    {
        if (++writePos >= (int) left.size())
            writePos = 0;
        if ((writePos & 15) == 0) // one request per 64-byte stretch walked
        {
            fxdelay::prefetchAhead (left.data(), (int) left.size(), writePos);
            fxdelay::prefetchAhead (right.data(), (int) right.size(), writePos);
        }
    }

    /** n times advance() without writing (n >= 0): only while nothing was written since the
        clear (see WrittenSpan), as the effects' silent paths do. */
    void advanceBy (int n) noexcept { fxdelay::advanceWritePosition (writePos, n, length()); }

    /** n times write (l[k], r[k]) then advance. */
    void writeRun (const float* l, const float* r, int n) noexcept
    {
        const int len = length();
        float* const bufL = left.data();
        float* const bufR = right.data();
        int p = writePos;
        const bool full = span.isFull (len);
        for (int k = 0; k < n; ++k)
        {
            bufL[p] = l[k];
            bufR[p] = r[k];
            if (! full)
                span.noteWrite (p, len);
            if (++p >= len)
                p = 0;
        }
        writePos = p;
        fxdelay::prefetchAhead (bufL, len, writePos);
        fxdelay::prefetchAhead (bufR, len, writePos);
    }

    /** writeRun, n at most the length; a full pair takes the values as at most two copies per
        line instead of a wrap test per sample. */
    void writeContiguousRun (const float* l, const float* r, int n) noexcept
    {
        const int len = length();
        if (! span.isFull (len))
        {
            writeRun (l, r, n);
            return;
        }
        const int first = std::min (n, len - writePos);
        std::copy (l, l + first, left.data() + writePos);
        std::copy (l + first, l + n, left.data());
        std::copy (r, r + first, right.data() + writePos);
        std::copy (r + first, r + n, right.data());
        skipWritten (n);
    }

    /** n times write (pairs[2k], pairs[2k + 1]) then advance: writeRun on interleaved pairs. */
    void writeRunPairs (const float* pairs, int n) noexcept
    {
        const int len = length();
        span.noteWrites (writePos, n, len);
        int k = 0;
        while (k < n)
        {
            const int stretch = std::min (n - k, len - writePos);
            float* const l = left.data() + writePos;
            float* const r = right.data() + writePos;
            const float* const in = pairs + 2 * k;
            int j = 0;
            for (; j + 4 <= stretch; j += 4)
            {
                const Float4 a = Float4::load (in + 2 * j);     // l0 r0 l1 r1
                const Float4 b = Float4::load (in + 2 * j + 4); // l2 r2 l3 r3
                Float4::evenLanes (a, b).store (l + j);
                Float4::oddLanes (a, b).store (r + j);
            }
            for (; j < stretch; ++j)
            {
                l[j] = in[2 * j];
                r[j] = in[2 * j + 1];
            }
            k += stretch;
            writePos += stretch;
            if (writePos >= len)
                writePos = 0;
        }
        fxdelay::prefetchAhead (left.data(), len, writePos);
        fxdelay::prefetchAhead (right.data(), len, writePos);
    }

    /** How many samples behind the write position hold what was written since the clear (the
        length once full). Lines write at every advance once anything was written (see
        WrittenSpan), so a tap at a delay above 1 and at most this reads written slots only, and
        one at a delay above this plus one (and at most the length) reads none. */
    int writtenBehind() const noexcept { return std::min (span.count, length()); }

    /** The samples at the write position (written one line length ago, or 0). */
    float currentLeft() const noexcept  { return fxdelay::slot (left.data(), length(), span, writePos); }
    float currentRight() const noexcept { return fxdelay::slot (right.data(), length(), span, writePos); }

    float readLeft (double delaySamples) const noexcept  { return readLeftAt ((double) writePos - delaySamples); }
    float readRight (double delaySamples) const noexcept { return readRightAt ((double) writePos - delaySamples); }

    /** readLeft and readRight at one delay. */
    void readBoth (double delaySamples, float& l, float& r) const noexcept
    {
        fxdelay::readPairAt (left.data(), right.data(), length(), span, (double) writePos - delaySamples, l, r);
    }

    /** True once every slot holds a written sample; the raw slots are then what reads see. */
    bool isFull() const noexcept { return span.isFull (length()); }

    /** Zeroes every slot not written since the clear and from then on counts the pair as full:
        reads give what they gave (0 there), but the paths for full pairs serve at once instead
        of the checked reads until the pair has been written round. O(unwritten slots): short
        lines take it on their first stretch after a clear. */
    void zeroUnwritten() noexcept { fxdelay::zeroUnwritten (left.data(), right.data(), length(), span); }

    const float* leftData() const noexcept { return left.data(); }
    const float* rightData() const noexcept { return right.data(); }

    /** The slots for block paths that write a full pair in place sample by sample (isFull() only:
        such writes are not recorded in the span), then move on with skipWritten. */
    float* fullLeftData() noexcept { return left.data(); }
    float* fullRightData() noexcept { return right.data(); }

    /** Moves the write position on by n, 0 <= n <= length, after a block path wrote the n slots
        from it through fullLeftData() and fullRightData(); asks the cache for what lies ahead. */
    void skipWritten (int n) noexcept
    {
        const int len = length();
        writePos += n;
        if (writePos >= len)
            writePos -= len;
        fxdelay::prefetchAhead (left.data(), len, writePos);
        fxdelay::prefetchAhead (right.data(), len, writePos);
    }

    /** Reads an absolute position (folded into the line). */
    float readLeftAt (double pos) const noexcept  { return fxdelay::readAt (left.data(), length(), span, pos); }
    float readRightAt (double pos) const noexcept { return fxdelay::readAt (right.data(), length(), span, pos); }

    /** readBoth at delays[0] and at delays[1] (low lane first), the folds two at a time and the
        interpolations four at a time: out = { left, right at the first, left, right at the
        second }, bit for bit readBoth. False, with nothing usable, unless every slot is written
        and both positions fold as simply as the delays the rack uses (callers then take readBoth). */
    bool readBothTwiceFull (Double2 delays, Float4& out) const noexcept
    {
        fxdelay::FoldedPair f;
        if (! (isFull() && fxdelay::foldPair (Double2::broadcast ((double) writePos) - delays, length(), f)))
            return false;
        const float* L = left.data();
        const float* R = right.data();
        const Float4 a = Float4::lanes (L[f.i0[0]], R[f.i0[0]], L[f.i0[1]], R[f.i0[1]]);
        const Float4 b = Float4::lanes (L[f.i1[0]], R[f.i1[0]], L[f.i1[1]], R[f.i1[1]]);
        out = fxdelay::lerp4 (a, b, Float4::interleaveLow (f.frac, f.frac));
        return true;
    }

    /** readLeft at leftDelays and readRight at rightDelays (low lanes first) as readBothTwiceFull
        takes them: out = { left at both, right at both }, bit for bit; false as there. */
    bool readLeftRightFull (Double2 leftDelays, Double2 rightDelays, Float4& out) const noexcept
    {
        const Double2 pos = Double2::broadcast ((double) writePos);
        fxdelay::FoldedPair fl, fr;
        if (! (isFull() && fxdelay::foldPair (pos - leftDelays, length(), fl)
               && fxdelay::foldPair (pos - rightDelays, length(), fr)))
            return false;
        const float* L = left.data();
        const float* R = right.data();
        const Float4 a = Float4::lanes (L[fl.i0[0]], L[fl.i0[1]], R[fr.i0[0]], R[fr.i0[1]]);
        const Float4 b = Float4::lanes (L[fl.i1[0]], L[fl.i1[1]], R[fr.i1[0]], R[fr.i1[1]]);
        out = fxdelay::lerp4 (a, b, Float4::lowHalves (fl.frac, fr.frac));
        return true;
    }

private:
    std::vector<float> left, right;
    int writePos = 0;
    fxdelay::WrittenSpan span;
};

} // namespace velun
