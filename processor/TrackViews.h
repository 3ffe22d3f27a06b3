#pragma once
// What the window reads of one track, as plain values the session face fills: a track-list row,
// the waveform view's settings, the overviews and the newest grain picture. Copies, so a panel
// never holds on to the track or to data the audio thread is writing.

#include "engine/GrainSnapshot.h"
#include "engine/TrackOverview.h"
#include "processor/TrackRef.h"

#include <array>

namespace velun
{

/** One row of the track list as the poll reads it. */
struct TrackRowView
{
    TrackRef track;       // empty for an index outside the list
    bool muted = false;
    bool soloed = false;
    float level = 1.0f;   // the last block's level, 0 ... 1
};

/** What the waveform view draws of a track besides its picture. */
struct TrackWaveformView
{
    bool present = false; // false: the track has left the session (or there is none)
    float regionStart = 0.0f, regionEnd = 1.0f;
    int loopMode = 0;
    bool grainEnabled = true;
};

using TrackOverview = std::array<float, trackOverviewBins>;
using TrackMiniOverview = std::array<float, trackMiniOverviewBins>;

/** The newest published grain picture of a track, copied out of the snapshot the audio thread is
    not writing. */
struct GrainPicture
{
    float playhead = 0.0f;
    int count = 0;
    struct Grain { float position, row, lengthValue, amplitude; };
    std::array<Grain, GrainSnapshot::maxGrains> grains {};
};

} // namespace velun
