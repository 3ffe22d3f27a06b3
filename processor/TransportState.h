#pragma once

namespace velun
{
/** The session's transport; the standalone app's play and pause buttons and the Space key
    move it, a host's transport does not. */
enum class TransportState : int { Stopped = 0, Playing = 1, Paused = 2 };
} // namespace velun
