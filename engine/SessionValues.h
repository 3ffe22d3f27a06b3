#pragma once
// The session's own values (not a track's): the tempo, the master volume and the master tuning,
// one row each with its default and the range every way into the session limits it to. The
// reader of a saved state, a fresh session, the top bar, MIDI, the host's tempo, the renderer
// and the tempo-synced rates all ask here, so a range or default changed is changed for all.
// The track's own parameters have their rows in engine/TrackParameterRows.h.

#include <algorithm>
#include <cmath>

namespace velun
{

/** One session value: what a new session starts with and the range it is limited to. */
struct SessionValueRow
{
    float defaultValue;
    float minValue, maxValue;

    /** v limited to the range; a value that is not finite gives the default. */
    float limit (float v) const noexcept
    {
        return std::isfinite (v) ? std::clamp (v, minValue, maxValue) : defaultValue;
    }

    /** A normalised control value (0..1, a learned MIDI controller) spread over the range. */
    constexpr float fromNormalised (float x) const noexcept
    {
        return minValue + (maxValue - minValue) * x;
    }
};

namespace sessionrow
{
/** Tempo in BPM, whether set by hand, tapped, learned, restored or taken from the host. */
inline constexpr SessionValueRow tempoBpm { 120.0f, 10.0f, 300.0f };

/** Output gain, linear (1 = unity); the top is +1.6 dB over unity, the fader's right end. */
inline constexpr SessionValueRow masterVolume { 0.85f, 0.0f, 1.2f };

/** Concert pitch, A4 in Hz. */
inline constexpr SessionValueRow masterTuningHz { 440.0f, 400.0f, 480.0f };

/** The other reference the 440/432 switch goes to. */
inline constexpr float alternateTuningHz = 432.0f;

/** True when a tuning counts as the alternate reference (within 1 Hz of it): the switch then
    goes back to the default. */
inline bool isAlternateTuning (float hz) noexcept { return std::abs (hz - alternateTuningHz) <= 1.0f; }
} // namespace sessionrow

} // namespace velun
