#pragma once
// A transfer's floor: how much each stretch of its time must bring.

#include <juce_core/juce_core.h>

#include <algorithm>
#include <chrono>

namespace velun
{
/** The download floor, counted by the transfer itself: from the request's start, each
    window of time must bring at least `floorBytes` of body, whatever their spacing inside
    it. (curl's own low-speed limit averages its speed over about 5 s, so a burst now and
    then resets it: 12,000 bytes every 25 s kept a transfer alive against 64 KiB per 30 s.) */
class FloorWindows
{
    using Clock = std::chrono::steady_clock;

public:
    FloorWindows (juce::int64 bytesPerWindow, int windowMs)
        : floorBytes (bytesPerWindow), window (std::chrono::milliseconds (windowMs))
    {
    }

    bool isOn() const noexcept  { return floorBytes > 0 && window.count() > 0; }

    void start()  { windowEnd = Clock::now() + window; }
    void count (size_t bytes)  { inWindow += (juce::int64) bytes; }

    /** False once a window ended with less than the floor. */
    bool keepsUp()
    {
        if (! isOn() || Clock::now() < windowEnd)
            return true;
        if (inWindow < floorBytes)
            return false;
        inWindow = 0;
        windowEnd += window;
        return true;
    }

    /** How long a wait may last before the next window's end is due, at most `longest`. */
    int msUntilWindowEnd (int longest) const
    {
        if (! isOn())
            return longest;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (windowEnd - Clock::now()).count();
        return (int) std::clamp<long long> (left + 1, 0, longest);
    }

private:
    const juce::int64 floorBytes;
    const Clock::duration window;
    Clock::time_point windowEnd;
    juce::int64 inWindow = 0;
};
} // namespace velun
