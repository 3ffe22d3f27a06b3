#pragma once
// The one question the transport asks a standalone host before it starts.

#include <functional>

namespace velun
{
/** Asked (standalone wrapper only) when the transport is told to play: false while no audio
    output runs, and the transport then stays as it was, so Play never looks as if it worked.
    The host shows why. Empty by default (the plug-in, and a host that always plays). */
extern std::function<bool()> gStandaloneCanPlay;
} // namespace velun
