#pragma once
// Driving the standalone host and its device dialog in the test's own process: the message loop
// run for real time, and the dialog's lists found by their labels as a person reads them.

#include <juce_gui_basics/juce_gui_basics.h>

namespace inprocess
{

inline void runMessageLoop (int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    while (juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

/** Runs the message loop until `condition` holds or `timeoutMs` passed; returns whether it held. */
template <typename Condition>
bool runUntil (Condition condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        runMessageLoop (50);
    }
    return true;
}

/** The combo box JUCE's device selector labels `label` ("Output:", "Sample rate:" ...). */
inline juce::ComboBox* findCombo (juce::Component& root, const juce::String& label)
{
    for (auto* child : root.getChildren())
    {
        if (auto* l = dynamic_cast<juce::Label*> (child))
            if (l->getText().trim() == label)
                if (auto* combo = dynamic_cast<juce::ComboBox*> (l->getAttachedComponent()))
                    return combo;
        if (auto* found = findCombo (*child, label))
            return found;
    }
    return nullptr;
}

} // namespace inprocess
