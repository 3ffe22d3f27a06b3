#pragma once

#include "engine/BlockContext.h"
#include "engine/SessionValues.h"

#include <algorithm>
#include <cmath>

namespace velun
{

/** What the FX rack computes once per block and hands to every effect.

    The rack fills it at the start of each processed block (after its early
    exit) and passes it by const reference to `beginBlock` and to the
    per-sample calls. Effects never modify it.
*/
struct FxBlockContext
{
    double sampleRate = 48000.0;   // the rack's prepared rate (Hz)
    float bpm = 120.0f;            // effective tempo, within the session's tempo range
    double beatsPerSecond = 2.0;   // bpm / 60
    double secondsPerBeat = 0.5;   // 1 / beatsPerSecond
    double beatsPerSample = 2.0 / 48000.0; // how far the beat position moves per sample
    double ppqPosition = noBeatPosition; // beat position of the block's first sample (negative
                                   // during a count-in); not finite = unknown
    bool playing = false;          // the transport plays
    int key = 0;                   // 0..11, C = 0
    bool minor = false;
    float tuningHz = 440.0f;       // reference tuning (440 or 432)
    bool hasTail = false;          // tailEnergy > 0.000015 or tailHold > 0 at block start
    int numSamples = 0;            // samples in this block

    /** True when the block has a beat position: tempo-synced effects follow it (a negative one
        as well, through a floor modulo), otherwise they free-run from their own stored phase. */
    bool hasPosition() const noexcept { return std::isfinite (ppqPosition); }

    /** Beat position of sample i of the block (only meaningful with a position). */
    double beatPositionAt (int sampleIndex) const noexcept
    {
        return ppqPosition + (double) sampleIndex * beatsPerSample;
    }

    /** Fills the tempo clock: a tempo within the session's range (engine/SessionValues.h);
        one below it (or not finite) counts as its floor, one above it as its top. The beat
        position moves at positionBpm where that is positive (a host's own pace, which the
        tempo range does not bound: synced effects stay on its position across block edges),
        otherwise at the tempo. */
    void setTempo (double rate, double newBpm, double positionBpm = 0.0) noexcept
    {
        constexpr double minBpm = sessionrow::tempoBpm.minValue, maxBpm = sessionrow::tempoBpm.maxValue;
        sampleRate = rate;
        const double b = std::isfinite (newBpm) ? std::clamp (newBpm, minBpm, maxBpm) : minBpm;
        bpm = (float) b;
        beatsPerSecond = b / 60.0;
        secondsPerBeat = 1.0 / beatsPerSecond;
        const double pace = std::isfinite (positionBpm) && positionBpm > 0.0 ? positionBpm / 60.0 : beatsPerSecond;
        beatsPerSample = pace / sampleRate;
    }
};

} // namespace velun
