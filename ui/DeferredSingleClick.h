#pragma once
// A single click's action held back until the double-click interval has passed.
//
// A control whose click opens something (a menu) and whose double-click does something else
// would never see its double-click: JUCE delivers the first click's press and release before it
// knows a second one follows, and the menu opened by the first would take the second press. The
// control defers the click's action here and cancels it when the second press or the
// double-click arrives. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace velun
{

class DeferredSingleClick : private juce::Timer
{
public:
    DeferredSingleClick() = default;
    ~DeferredSingleClick() override { stopTimer(); }

    /** Runs `action` once the double-click interval has passed, unless cancelled before. A
        click still waiting is replaced. */
    void defer (std::function<void()> action)
    {
        pending = std::move (action);
        startTimer (juce::MouseEvent::getDoubleClickTimeout() + 10);
    }

    void cancel()
    {
        stopTimer();
        pending = nullptr;
    }

    bool isPending() const noexcept { return pending != nullptr; }

private:
    void timerCallback() override
    {
        stopTimer();
        auto action = std::move (pending);
        pending = nullptr;
        if (action)
            action();
    }

    std::function<void()> pending;

    JUCE_DECLARE_NON_COPYABLE (DeferredSingleClick)
};

} // namespace velun
