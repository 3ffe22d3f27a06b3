#include "processor/PublishedStemList.h"

#include <algorithm>

namespace velun
{

PublishedStemList::PublishedStemList()
{
    auto empty = std::make_shared<const std::vector<std::shared_ptr<StemSlot>>>();
    publishedStems = empty;
    audioStems = empty;
}

void PublishedStemList::publish()
{
    const juce::ScopedLock lock (stemsLock);
    garbageCollectRetiredLists();

    auto next = std::make_shared<const std::vector<std::shared_ptr<StemSlot>>> (stems);

    const juce::SpinLock::ScopedLockType swap (publishLock);
    if (publishedStems != nullptr)
        retiredStemLists.push_back (publishedStems);
    publishedStems = std::move (next);
}

void PublishedStemList::garbageCollectRetiredLists()
{
    // The audio thread can only adopt publishedStems, so a retired list whose only owner is this
    // vector can never be picked up again and is safe to free here, on the message thread.
    std::vector<StemListSnapshot> released;
    {
        const juce::SpinLock::ScopedLockType guard (publishLock);
        for (auto it = retiredStemLists.begin(); it != retiredStemLists.end();)
        {
            if (*it == nullptr || it->use_count() == 1)
            {
                released.push_back (std::move (*it));
                it = retiredStemLists.erase (it);
            }
            else
            {
                ++it;
            }
        }
    }
    // `released` frees the lists (and any stem only they held) here, outside the spin lock.
}

int PublishedStemList::getNumRetiredLists() const
{
    const juce::SpinLock::ScopedLockType guard (publishLock);
    return (int) retiredStemLists.size();
}

bool PublishedStemList::isRetired (const StemListSnapshot& list) const
{
    const juce::SpinLock::ScopedLockType guard (publishLock);
    return std::find (retiredStemLists.begin(), retiredStemLists.end(), list) != retiredStemLists.end();
}

} // namespace velun
