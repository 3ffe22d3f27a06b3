#pragma once
// The small drawings an LFO leaves in the rack: the wave-shape glyph (the badge and the LFO
// popover's shape buttons share it) and the badge beside every modulatable control, lit while the
// control's LFO runs.

#include "engine/ModulationLaws.h"
#include "processor/SessionFaceReadouts.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace velun
{

/** Strokes one cycle of `shape` across `area` (0 SINE, 1 DRIFT, 2 TRI, 3 RISE); any other value draws nothing. */
void drawWaveShapeGlyph (juce::Graphics&, juce::Rectangle<float> area, LfoShape shape, juce::Colour colour, float thickness);

/** The badge of a control's LFO. `hovered`: the owning control is under the pointer; `badgeHovered`: the
    badge itself. A running LFO shows its own shape and ignores the hover flags; without an LFO nothing is drawn. */
void drawLfoWaveBadge (juce::Graphics&, juce::Rectangle<float> area, const TrackLfoReadout* lfo, bool hovered,
                       bool badgeHovered, float alpha);

} // namespace velun
