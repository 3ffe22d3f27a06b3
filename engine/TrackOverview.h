#pragma once
// How finely a track's waveform is summarised when the track is made: the bars of the waveform
// view and the small picture in the track list.

namespace velun
{
constexpr int trackOverviewBins = 200;
constexpr int trackMiniOverviewBins = 48;
} // namespace velun
