#pragma once
// Writes that failed, kept until the window has told the person about them.
//
// A save, a recording or the factory sounds may fail while no window is open (a host building
// the session, the standalone app before its window shows): each failure waits here, and the
// window takes them on its next poll.

#include <juce_core/juce_core.h>

#include <atomic>
#include <vector>

#include "files/WriteFailure.h"

namespace velun
{
class WriteFailureLog
{
public:
    /** Any thread. A failure equal to one still waiting is not kept twice. */
    void add (const WriteFailure& failure)
    {
        const juce::ScopedLock sl (lock);
        for (const auto& waiting : failures)
            if (waiting == failure)
                return;
        failures.push_back (failure);
        waitingCount.store ((int) failures.size());
    }

    /** Lock-free: the window polls it many times a second. */
    bool hasAny() const noexcept { return waitingCount.load() > 0; }

    /** The failures in the order they happened; the log is empty afterwards. */
    std::vector<WriteFailure> takeAll()
    {
        const juce::ScopedLock sl (lock);
        std::vector<WriteFailure> taken;
        taken.swap (failures);
        waitingCount.store (0);
        return taken;
    }

private:
    juce::CriticalSection lock;
    std::vector<WriteFailure> failures;
    std::atomic<int> waitingCount { 0 };
};
} // namespace velun
