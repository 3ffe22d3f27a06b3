#pragma once
// The one line a collapsed module card shows in place of its controls.

#include <cstddef>   // engine/RackModule.h uses size_t without including it

#include "engine/RackModule.h"
#include "processor/SessionFaceReadouts.h"

#include <juce_graphics/juce_graphics.h>

namespace velun
{

/** The summary of `type` on a track ("13 Grains  |  Scat 40%", "LP 2.0kHz", ...); percentages
    are the track's raw fields times 100, rounded. Empty for an unknown type. */
juce::String getCollapsedSummary (const TrackReadout& track, RackModuleType type);

/** The summary in forms from the fullest (getCollapsedSummary) to the narrowest: single spaces
    around the bar, then shorter words ("13 Gr | Sc 40%"), keeping every number. */
juce::StringArray getCollapsedSummaryForms (const TrackReadout& track, RackModuleType type);

/** Where a collapsed card of `cardWidth` shows its summary, and in which font. */
juce::Rectangle<float> getCollapsedSummaryArea (float cardWidth);
juce::Font getCollapsedSummaryFont();

/** The fullest form of the summary that fits a collapsed card of `cardWidth`. */
juce::String fitCollapsedSummary (const TrackReadout& track, RackModuleType type, float cardWidth);

} // namespace velun
