#pragma once
// A handle to one track of the session that the window may keep.
//
// The window never holds a track itself: a track removed while a menu or chooser is open must
// not be written to, and one moved must still be found. A TrackRef names its track without
// keeping it alive, compares equal to another naming the same track, and can only be opened by
// the session face, which refuses one whose track has left the session.

#include <memory>
#include <utility>

namespace velun
{

class StemSlot;
class SessionFace;

class TrackRef
{
public:
    /** Names no track; every face call refuses it. */
    TrackRef() noexcept = default;

    /** True when both name the same track (or both none), whether or not it is still there. */
    bool operator== (const TrackRef& other) const noexcept
    {
        return ! track.owner_before (other.track) && ! other.track.owner_before (track);
    }

    bool operator!= (const TrackRef& other) const noexcept { return ! (*this == other); }

    /** True when it was never given a track (not the same as a track since removed, which only
        the face can tell). */
    bool isEmpty() const noexcept
    {
        return ! track.owner_before (std::weak_ptr<StemSlot>()) && ! std::weak_ptr<StemSlot>().owner_before (track);
    }

private:
    friend class SessionFace;
    explicit TrackRef (std::weak_ptr<StemSlot> t) noexcept : track (std::move (t)) {}

    std::weak_ptr<StemSlot> track;
};

} // namespace velun
