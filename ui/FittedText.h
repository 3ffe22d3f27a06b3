#pragma once
// Texts that must fit the room a control gives them. A value is offered in several forms, the
// fullest first (the number with its unit and all its digits); the first form whose width in
// the real font fits the room is shown, so a narrow control shows fewer digits or a shorter
// unit instead of a number cut off by an ellipsis or by its own edge.

#include <juce_graphics/juce_graphics.h>

namespace velun
{

/** The first of `forms` that fits `width` in `font`; the last one when none does. */
juce::String firstThatFits (const juce::StringArray& forms, const juce::Font& font, float width);

/** The BPM pill's text: the tempo as a whole number when it lies within 0.08 of one, else with
    one decimal, followed by " BPM"; where that is too wide (a decimal tempo), "BPM" without its
    space, then the number alone. `font` is the widest the pill uses (bold, while dragging). */
juce::String fitBpmPillText (float bpm, const juce::Font& font, float width);

/** The font of a knob's value text; bold while the knob is dragged. */
juce::Font knobValueFont (bool dragging);

} // namespace velun
