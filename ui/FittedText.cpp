/*
 * Offers a value's wordings to firstThatFits from fullest to shortest, so the order of the list
 * decides what a narrow control shows.
 */
#include "ui/FittedText.h"

#include "ui/ThemePalette.h"

#include <cmath>

namespace velun
{

juce::String firstThatFits (const juce::StringArray& forms, const juce::Font& font, float width)
{
    for (const auto& form : forms)
        if (font.getStringWidthFloat (form) <= width)
            return form;
    // Still returned when it is wider than the room.
    return forms.isEmpty() ? juce::String() : forms[forms.size() - 1];
}

juce::String fitBpmPillText (float bpm, const juce::Font& font, float width)
{
    // 119.95 shows as 120; 120.5 keeps its decimal.
    const auto whole = std::abs (bpm - std::round (bpm)) <= 0.08f;
    const auto number = whole ? juce::String ((int) std::round (bpm)) : juce::String (bpm, 1);
    return firstThatFits ({ number + " BPM", number + "BPM", number }, font, width);
}

juce::Font knobValueFont (bool dragging)
{
    return theme::makeFont (9.4f, dragging);
}

} // namespace velun
