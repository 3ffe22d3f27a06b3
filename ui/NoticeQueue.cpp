#include "ui/NoticeQueue.h"

#include "ui/UpdateModalOverlay.h"

#include <algorithm>

namespace velun
{

NoticeQueue::NoticeQueue (juce::Component& w, theme::ScopedWarningModal& modalSlot) : window (w), slot (modalSlot)
{
}

void NoticeQueue::post (Notice notice)
{
    // A host that restores the same state again and again (its undo, a reload) says one thing.
    const auto same = [&notice] (const Notice& other) { return other.title == notice.title && other.message == notice.message; };
    const bool alreadyThere = std::any_of (waiting.begin(), waiting.end(), same)
                              || (getShownNotice() != nullptr && same (*getShownNotice()));
    if (! alreadyThere)
        waiting.push_back (std::move (notice));
    showNextWhenFree();
}

const Notice* NoticeQueue::getShownNotice() const noexcept
{
    return shown.has_value() && shown->overlay != nullptr && shown->overlay->isVisible() ? &shown->notice : nullptr;
}

bool NoticeQueue::isAnyModalShowing() const
{
    for (auto* child : window.getChildren())
        if (child->isVisible()
            && (dynamic_cast<theme::VelunWarningModalOverlay*> (child) != nullptr
                || dynamic_cast<UpdateModalOverlay*> (child) != nullptr))
            return true;
    return false;
}

void NoticeQueue::showNextWhenFree()
{
    if (shown.has_value())
    {
        if (shown->overlay == nullptr && ! *shown->answered)
        {
            // Another modal took the slot (a question the person must answer): this notice
            // goes first once the window is free again.
            waiting.push_front (std::move (shown->notice));
            shown.reset();
        }
        else if (shown->overlay == nullptr || ! shown->overlay->isVisible())
        {
            shown.reset();   // answered
        }
        else
        {
            // Opened before the window was on screen, it could not take the keyboard then: the
            // keys must answer it, not reach the window behind it.
            if (shown->overlay->isShowing() && ! shown->overlay->hasKeyboardFocus (true) && window.hasKeyboardFocus (true))
                shown->overlay->grabKeyboardFocus();
            return;
        }
    }

    if (waiting.empty() || isAnyModalShowing())
        return;

    Shown next { std::move (waiting.front()), nullptr, std::make_shared<bool> (false) };
    waiting.pop_front();

    const auto details = next.notice.details.isNotEmpty() ? next.notice.details : next.notice.message;
    const auto middleButton = next.notice.actionLabel.isNotEmpty() ? next.notice.actionLabel : juce::String (copyButtonText);
    slot = theme::showVelunWarningModal (&window, next.notice.title, next.notice.message, "OK", middleButton, "Close",
                                         [answered = next.answered, details, action = next.notice.action,
                                          safeWindow = juce::Component::SafePointer<juce::Component> (&window), this] (int answer)
                                         {
                                             *answered = true;
                                             // The answer is posted: the window may be gone by now.
                                             if (safeWindow == nullptr)
                                                 return;
                                             if (answer == 2)
                                             {
                                                 if (action != nullptr)
                                                     action();
                                                 else
                                                     juce::SystemClipboard::copyTextToClipboard (details);
                                             }
                                             // The queue lives as long as its window.
                                             showNextWhenFree();
                                         });
    next.overlay = slot.getComponent();
    shown = std::move (next);
}

} // namespace velun
