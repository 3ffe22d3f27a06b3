#pragma once
// The session's ordered stem list and its hand-over to the audio thread.

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

#include "engine/StemSlot.h"

namespace velun
{
/** The immutable stem list handed to the audio thread. */
using StemListSnapshot = std::shared_ptr<const std::vector<std::shared_ptr<StemSlot>>>;

/** The stem list the message side edits and the immutable copies the audio thread renders.

    Thread contract:
    - `stems` belongs to the message side: it is read or edited only with `stemsLock` held (a
      re-entrant lock, so an operation holding it may call another that takes it). The audio
      thread never takes `stemsLock` and never sees `stems`.
    - publish() (message side) copies `stems` into a new snapshot, which never changes afterwards,
      and swaps it in under the spin lock `publishLock`. The snapshot it replaces is retired, not
      freed: the audio thread may still be rendering it.
    - acquireRT() (audio thread only) adopts the newest snapshot when `publishLock` is free and
      keeps the one it had when it is busy; it never blocks, allocates or frees. Every snapshot it
      can hold is also held by the published slot or by the retired lists, so the reference it
      drops is never the last one and no stem dies on the audio thread.
    - garbageCollectRetiredLists() (message side) frees the retired snapshots nobody else holds.
    Lock order: `stemsLock` before `publishLock`. */
class PublishedStemList
{
public:
    PublishedStemList();

    /** Guards `stems`; message side only. */
    juce::CriticalSection stemsLock;
    /** The tracks in window order; message side only, under `stemsLock`. */
    std::vector<std::shared_ptr<StemSlot>> stems;

    //==============================================================================
    // Message side
    /** Hands a copy of `stems` to the audio thread; takes `stemsLock` itself. */
    void publish();
    /** Frees retired snapshots the audio thread has let go of. */
    void garbageCollectRetiredLists();
    /** How many replaced snapshots still wait to be freed. */
    int getNumRetiredLists() const;
    /** Whether `list` is one of the replaced snapshots still kept. */
    bool isRetired (const StemListSnapshot& list) const;
    /** The snapshot the audio thread adopted last. Read it only while no block runs. */
    StemListSnapshot getAudioThreadList() const { return audioStems; }

    //==============================================================================
    // Audio thread
    /** The list to render this block: the newest published one, or, when the message side is
        publishing at this moment, the one of the previous block. */
    const std::vector<std::shared_ptr<StemSlot>>& acquireRT() noexcept
    {
        if (publishLock.tryEnter())
        {
            audioStems = publishedStems; // never the last reference: a retired list holds the old one
            publishLock.exit();
        }
        return *audioStems;
    }

private:
    mutable juce::SpinLock publishLock;
    StemListSnapshot publishedStems;
    StemListSnapshot audioStems;
    std::vector<StemListSnapshot> retiredStemLists;

    JUCE_DECLARE_NON_COPYABLE (PublishedStemList)
};

} // namespace velun
