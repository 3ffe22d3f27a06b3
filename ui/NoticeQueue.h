#pragma once
// Notices the window shows without having been asked: a session that opened without some of
// its audio, a file that could not be written. They wait their turn: one is shown at a time in
// the window's warning modal, never over a question the person is answering or another modal,
// and one pushed aside by a question comes back once the question is answered.
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "ui/WarningModal.h"

namespace velun
{

struct Notice
{
    juce::String title;
    juce::String message;
    /** What "Copy Text" puts on the clipboard (the whole list a long message shortens); the
        message when empty. */
    juce::String details;
    /** The middle button and what it does; "Copy Text" (copying the details) when empty. */
    juce::String actionLabel;
    std::function<void()> action;
};

class NoticeQueue
{
public:
    /** Shows its notices over `window` in `modalSlot`, the window's one warning modal. */
    NoticeQueue (juce::Component& window, theme::ScopedWarningModal& modalSlot);

    /** Queues a notice and shows it at once when the window shows no modal; one equal to a
        notice waiting or shown is not queued twice. */
    void post (Notice notice);

    /** Shows the next notice when the window is free; the window calls it on every poll tick,
        so a notice waiting behind a question follows it. */
    void showNextWhenFree();

    /** The notice on screen, if one is. */
    const Notice* getShownNotice() const noexcept;
    int getNumWaiting() const noexcept { return (int) waiting.size(); }

    /** The middle button's label when the notice names no action of its own. */
    static constexpr const char* copyButtonText = "Copy Text";

private:
    bool isAnyModalShowing() const;

    juce::Component& window;
    theme::ScopedWarningModal& slot;
    std::deque<Notice> waiting;

    struct Shown
    {
        Notice notice;
        juce::Component::SafePointer<juce::Component> overlay;
        std::shared_ptr<bool> answered;
    };
    std::optional<Shown> shown;
};

} // namespace velun
