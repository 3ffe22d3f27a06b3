// A cleared delay line must read exactly like one whose memory was zeroed: clearing only forgets
// what was written, and the stale samples must never reach a read, at any delay and at any point
// while the line fills up again.
#include "engine/fx/FxDelayLine.h"
#include "FxTestSignals.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

namespace velun
{
namespace
{
constexpr int lineLength = 97;

struct RefillCase
{
    int staleWrites;     // samples written before the clear (the line wraps at lineLength)
    int silentAdvances;  // advances without a write after the clear (an effect's silent path)
    int freshWrites;     // samples written after the clear
};

const std::vector<RefillCase> refillCases = {
    { 300, 0, 0 }, { 300, 0, 1 }, { 300, 0, 2 }, { 300, 0, 40 }, { 300, 0, lineLength - 1 },
    { 300, 0, lineLength }, { 300, 0, lineLength + 7 }, { 300, 13, 5 }, { 300, 150, 60 },
    { 50, 0, 30 }, { 50, 31, lineLength + 1 },
};

/** Delays from beyond the start to beyond the end, fractional included, so reads also fold. */
std::vector<double> probeDelays()
{
    std::vector<double> d;
    for (double delay = -3.0; delay <= lineLength + 3.0; delay += 0.25)
        d.push_back (delay);
    return d;
}

/** Brings a freshly allocated (zeroed) line to the same write position as the cleared one. */
template <typename Line>
void advanceTo (Line& line, int writePos)
{
    while (line.getWritePos() != writePos)
        line.advance();
}

TEST (FxDelayLine, AClearedStereoPairReadsLikeAZeroedOneWhileItFillsAgain)
{
    const auto stale = fxtest::noise (400, 0.9f, 5u);
    const auto fresh = fxtest::noise (400, 0.7f, 6u);
    for (const auto& c : refillCases)
    {
        SCOPED_TRACE (testing::Message() << c.staleWrites << " stale, " << c.silentAdvances << " silent, "
                                         << c.freshWrites << " fresh");
        StereoDelayPair cleared, zeroed;
        cleared.allocate (lineLength);
        zeroed.allocate (lineLength);
        for (int n = 0; n < c.staleWrites; ++n)
        {
            cleared.write (stale[(size_t) n], -stale[(size_t) n]);
            cleared.advance();
        }
        cleared.clear();
        for (int n = 0; n < c.silentAdvances; ++n)
            cleared.advance();
        advanceTo (zeroed, cleared.getWritePos());

        for (int n = 0; n < c.freshWrites; ++n)
        {
            // The way Freeze Pad feeds back the slot it replaces: read it, then write it.
            ASSERT_EQ (cleared.currentLeft(), zeroed.currentLeft()) << "write " << n;
            ASSERT_EQ (cleared.currentRight(), zeroed.currentRight()) << "write " << n;
            const float l = fresh[(size_t) n] + 0.5f * cleared.currentLeft(), r = fresh[(size_t) (n + 1)];
            cleared.write (l, r);
            zeroed.write (l, r);
            // Reads between the write and the advance see the sample just written.
            ASSERT_EQ (cleared.readLeft (0.0), l);
            cleared.advance();
            zeroed.advance();
        }

        int differing = 0;
        for (double delay : probeDelays())
        {
            differing += cleared.readLeft (delay) != zeroed.readLeft (delay);
            differing += cleared.readRight (delay) != zeroed.readRight (delay);
            differing += cleared.readLeftAt (delay) != zeroed.readLeftAt (delay);
            differing += cleared.readRightAt (delay) != zeroed.readRightAt (delay);
        }
        EXPECT_EQ (differing, 0);

        // Zeroing what was not written turns the cleared pair into the zeroed one, raw slots
        // included: the paths for full pairs read those directly.
        cleared.zeroUnwritten();
        EXPECT_TRUE (cleared.isFull());
        int differingSlots = 0;
        for (int i = 0; i < lineLength; ++i)
            differingSlots += (cleared.leftData()[i] != zeroed.leftData()[i]) + (cleared.rightData()[i] != zeroed.rightData()[i]);
        EXPECT_EQ (differingSlots, 0);
    }
}

TEST (FxDelayLine, AClearedAllPassChainRingsLikeAZeroedOne)
{
    const auto stale = fxtest::noise (400, 0.9f, 7u);
    const auto input = fxtest::noise (3 * lineLength, 0.6f, 8u);
    for (const auto& c : refillCases)
    {
        SCOPED_TRACE (testing::Message() << c.staleWrites << " stale, " << c.silentAdvances << " silent");
        FxDelayLine cleared, zeroed;
        cleared.allocate (lineLength);
        zeroed.allocate (lineLength);
        for (int n = 0; n < c.staleWrites; ++n)
            cleared.allPass (stale[(size_t) n], 0.6f);
        cleared.clear();
        for (int n = 0; n < c.silentAdvances; ++n)
            cleared.advance();
        advanceTo (zeroed, cleared.getWritePos());

        // Long enough for every slot to be replaced and read back again.
        for (size_t n = 0; n < input.size(); ++n)
        {
            ASSERT_EQ (cleared.allPass (input[n], 0.6f), zeroed.allPass (input[n], 0.6f)) << "sample " << n;
            ASSERT_EQ (cleared.readBehind (33.5), zeroed.readBehind (33.5)) << "sample " << n;
        }
    }
}
// A run of values written as one copy (or two at the wrap) must leave the line as writing them
// one by one does: the same slots, the same write position, the same span while it fills.
TEST (FxDelayLine, AContiguousRunWritesWhatSingleWritesWrite)
{
    struct Case { int before; bool clearFirst; int after; int n; };
    const Case cases[] = {
        { 2 * lineLength + 90, false, 0, 20 },   // full, wraps inside the run
        { 2 * lineLength + 77, false, 0, 20 },   // full, ends exactly at the end of the line
        { 3 * lineLength, false, 0, lineLength }, // full, the whole line from slot 0
        { lineLength + 96, false, 0, 1 },         // full, the last slot only
        { 150, true, 30, 20 },                    // cleared and filling again
        { 150, true, 80, 40 },                    // fills up inside the run
    };
    const auto values = fxtest::noise (4 * lineLength, 0.7f, 5u);
    // A mono line and a stereo pair (its right line writing the negated values) alike.
    const auto check = [&] (auto line, const Case& c)
    {
        using Line = decltype (line);
        constexpr bool stereo = std::is_same_v<Line, StereoDelayPair>;
        const auto writeOne = [] (Line& l, float v)
        {
            if constexpr (stereo)
                l.write (v, -v);
            else
                l.write (v);
            l.advance();
        };
        Line run, single;
        for (auto* l : { &run, &single })
        {
            l->allocate (lineLength);
            size_t v = 0;
            for (int k = 0; k < c.before; ++k, ++v)
                writeOne (*l, values[v]);
            if (c.clearFirst)
                l->clear();
            for (int k = 0; k < c.after; ++k, ++v)
                writeOne (*l, values[v]);
        }
        const float* fresh = values.data() + 2 * lineLength;
        std::vector<float> negated (fresh, fresh + c.n);
        for (auto& v : negated)
            v = -v;
        if constexpr (stereo)
            run.writeContiguousRun (fresh, negated.data(), c.n);
        else
            run.writeContiguousRun (fresh, c.n);
        for (int k = 0; k < c.n; ++k)
            writeOne (single, fresh[k]);
        ASSERT_EQ (run.getWritePos(), single.getWritePos());
        EXPECT_EQ (run.isFull(), single.isFull());
        for (int delay = 0; delay <= lineLength; ++delay)
        {
            if constexpr (stereo)
            {
                ASSERT_EQ (run.readLeft (delay), single.readLeft (delay)) << "delay " << delay;
                ASSERT_EQ (run.readRight (delay), single.readRight (delay)) << "delay " << delay;
            }
            else
            {
                ASSERT_EQ (run.readBehind (delay), single.readBehind (delay)) << "delay " << delay;
            }
        }
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.before << " before, " << c.after << " after, n " << c.n);
        check (FxDelayLine {}, c);
        check (StereoDelayPair {}, c);
    }
}

// Two positions folded at once must read what readAt reads, bit for bit, or decline: near the
// line's ends a negative position plus the length can round to the length, where readAt needs
// its general fold.
TEST (FxDelayLine, FoldedPairReadsWhatReadAtReadsOrDeclines)
{
    constexpr int length = 8640;
    const auto line = fxtest::noise (length, 0.8f, 11u);
    const fxdelay::WrittenSpan full { 0, length };
    struct Case { double a, b; bool folds; };
    const Case cases[] = {
        { 100.25, 4.75, true },                          // inside, fractions on both lanes
        { -0.5, -8631.75, true },                        // one wrap each
        { (double) length - 1.0 + 0.999, 0.0, true },    // the last slot interpolates towards slot 0
        { -1.0e-13, 10.5, false },                       // plus the length rounds to the length
        { 12.5, (double) length + 3.0, false },          // beyond one wrap
        { std::nan (""), 3.0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.a << ", " << c.b);
        fxdelay::FoldedPair f;
        ASSERT_EQ (fxdelay::foldPair (Double2::lanes (c.a, c.b), length, f), c.folds);
        if (! c.folds)
            continue;
        const Float4 a = Float4::lanes (line[(size_t) f.i0[0]], line[(size_t) f.i0[1]], 0.0f, 0.0f);
        const Float4 b = Float4::lanes (line[(size_t) f.i1[0]], line[(size_t) f.i1[1]], 0.0f, 0.0f);
        float read[4];
        fxdelay::lerp4 (a, b, f.frac).store (read);
        EXPECT_EQ (read[0], fxdelay::readAt (line.data(), length, full, c.a));
        EXPECT_EQ (read[1], fxdelay::readAt (line.data(), length, full, c.b));
    }
}
// A stereo pair's four-tap reads must give, lane by lane, what readBoth, readLeft and readRight
// give: at delays that wrap past slot 0, on the last slot (interpolating towards slot 0), at
// whole delays; and must decline while the pair is not full or a delay needs the general fold.
TEST (FxDelayLine, FourTapPairReadsMatchTheSingleReadsOrDecline)
{
    const auto signal = fxtest::noise (3 * lineLength, 0.8f, 12u);
    struct Case { int writes; double d0, d1; bool reads; };
    const Case cases[] = {
        { 2 * lineLength + 5, 2.0, 40.25, true },           // inside, both fractional
        { 2 * lineLength + 5, 7.5, 90.75, true },           // the second wraps past slot 0
        { 2 * lineLength + 5, 5.0, 6.0, true },             // whole delays
        { 2 * lineLength + 5, 5.0 + 1.0e-9, 0.0, true },    // the last slot, read towards slot 0
        { lineLength, 1.5, (double) lineLength - 0.5, true },
        { lineLength - 1, 1.5, 30.0, false },               // one slot never written
        { 2 * lineLength + 5, 3.0, (double) lineLength + 10.0, false }, // beyond one wrap
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.writes << " writes, " << c.d0 << ", " << c.d1);
        StereoDelayPair pair;
        pair.allocate (lineLength);
        for (int n = 0; n < c.writes; ++n)
        {
            pair.write (signal[(size_t) n], signal[(size_t) (n + 1)]);
            pair.advance();
        }
        Float4 both, crossed;
        ASSERT_EQ (pair.readBothTwiceFull (Double2::lanes (c.d0, c.d1), both), c.reads);
        ASSERT_EQ (pair.readLeftRightFull (Double2::lanes (c.d0, c.d1), Double2::lanes (c.d1, c.d0), crossed), c.reads);
        if (! c.reads)
            continue;
        float b[4], x[4], expected[4];
        both.store (b);
        crossed.store (x);
        pair.readBoth (c.d0, expected[0], expected[1]);
        pair.readBoth (c.d1, expected[2], expected[3]);
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ (b[j], expected[j]) << j;
        EXPECT_EQ (x[0], pair.readLeft (c.d0));
        EXPECT_EQ (x[1], pair.readLeft (c.d1));
        EXPECT_EQ (x[2], pair.readRight (c.d1));
        EXPECT_EQ (x[3], pair.readRight (c.d0));
    }
}
} // namespace
} // namespace velun
