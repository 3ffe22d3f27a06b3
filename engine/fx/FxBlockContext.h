#pragma once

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
    double beatsPerSample = 2.0 / 48000.0; // beatsPerSecond / sampleRate
    double ppqPosition = -1.0;     // beat position of the block's first sample; negative = unknown
    bool playing = false;          // the transport plays
    int key = 0;                   // 0..11, C = 0
    bool minor = false;
    float tuningHz = 440.0f;       // reference tuning (440 or 432)
    bool hasTail = false;          // tailEnergy > 0.000015 or tailHold > 0 at block start
    int numSamples = 0;            // samples in this block

    /** True when the host gave a beat position: tempo-synced effects follow it,
        otherwise they free-run from their own stored phase. */
    bool hasPosition() const noexcept { return ppqPosition >= 0.0; }

    /** Beat position of sample i of the block (only meaningful with a position). */
    double beatPositionAt (int sampleIndex) const noexcept
    {
        return ppqPosition + (double) sampleIndex * beatsPerSample;
    }

    /** Fills the tempo clock: a tempo within the session's range (engine/SessionValues.h);
        one below it (or not finite) counts as its floor, one above it as its top. */
    void setTempo (double rate, double newBpm) noexcept
    {
        constexpr double minBpm = sessionrow::tempoBpm.minValue, maxBpm = sessionrow::tempoBpm.maxValue;
        sampleRate = rate;
        const double b = std::isfinite (newBpm) ? std::clamp (newBpm, minBpm, maxBpm) : minBpm;
        bpm = (float) b;
        beatsPerSecond = b / 60.0;
        secondsPerBeat = 1.0 / beatsPerSecond;
        beatsPerSample = beatsPerSecond / sampleRate;
    }
};

} // namespace velun
