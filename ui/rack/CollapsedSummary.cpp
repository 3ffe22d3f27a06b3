/*
 * Turns a track's readout into the short line that stands in for a module's controls while its
 * card is collapsed. One function writes the full text for a module type, a second derives ever
 * shorter versions of it by plain text replacement, and a third picks among those for the width a
 * card leaves free. Because the shortening matches literal words and spacing, the wording of the
 * full text and the replacement table must be changed together.
 */
#include "ui/rack/CollapsedSummary.h"

#include "engine/DspHelpers.h"
#include "engine/ScaleQuantizer.h"
#include "ui/FittedText.h"
#include "ui/ThemePalette.h"
#include "ui/rack/RackValueText.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace velun
{

namespace
{
juce::String percent (float field) { return formatRounded (100.0 * (double) field) + "%"; }

juce::String pitchSummary (const TrackReadout& s)
{
    // A negative target key means no key was chosen, so the detected root is shown with "Orig" in
    // front.
    const int target = s.intField (trackrow::targetKey);
    const auto key = target < 0 ? "Orig " + ScaleQuantizer::getNoteName (s.detectedKeyRoot)
                                : "Key " + ScaleQuantizer::getNoteName (target);
    return "Wet " + percent (s.field (trackrow::trackDryWet)) + " | " + key;
}

juce::String fxSummary (const TrackReadout& s)
{
    // Clamped before use because n is both the number shown after the slash and the end of the
    // range scanned: amounts in slots past n are not counted, even when they are above 0.01.
    const int n = std::clamp (s.numFxSlots, 1, numFxSlotsMax);
    const auto active = std::count_if (s.fxSlotAmounts.begin(), s.fxSlotAmounts.begin() + n,
                                       [] (float a) { return a > 0.01f; });
    return juce::String ((int) active) + "/" + juce::String (n) + " FX Active";
}
} // namespace

juce::StringArray getCollapsedSummaryForms (const TrackReadout& s, RackModuleType type)
{
    const auto full = getCollapsedSummary (s, type);
    if (full.isEmpty())
        return {};

    // One space around the bar instead of two, then shorter words; the numbers always stay.
    juce::StringArray forms { full };
    auto tight = full.replace ("  |  ", " | ");
    forms.addIfNotAlreadyThere (tight);
    static const std::pair<const char*, const char*> shorter[] {
        { " Grains", " Gr" }, { "Scat ", "Sc " }, { "Sprd ", "Sp " }, { "Dry Track", "Dry" },
        { "Grains | ", "Gr | " }, { " FX Active", " FX" }, { "Additive", "Add" }, { "Orig ", "" },
    };
    // The pairs run in order on the single-spaced text: "13 Grains | Scat 40%" becomes "13 Gr | Sc
    // 40%". " Grains" needs its leading space, so the envelope's line, which starts with the word,
    // is caught by "Grains | " instead.
    for (const auto& [from, to] : shorter)
        tight = tight.replace (from, to);
    forms.addIfNotAlreadyThere (tight);
    // the last resort: no spaces around the bar
    forms.addIfNotAlreadyThere (tight.replace (" | ", "|"));
    return forms;
}

juce::Rectangle<float> getCollapsedSummaryArea (float cardWidth)
{
    // A card 500 wide leaves 500 - 282 - 8 = 210 for the text; at 336 or less the width stays at
    // 46.
    return { 169.0f, 12.0f, std::max (0.0f, std::max (54.0f, cardWidth - 282.0f) - 8.0f), 22.0f };
}

juce::Font getCollapsedSummaryFont()
{
    return theme::makeFont (9.6f, false, 0.04f);
}

juce::String fitCollapsedSummary (const TrackReadout& s, RackModuleType type, float cardWidth)
{
    return firstThatFits (getCollapsedSummaryForms (s, type), getCollapsedSummaryFont(),
                          getCollapsedSummaryArea (cardWidth).getWidth());
}

juce::String getCollapsedSummary (const TrackReadout& s, RackModuleType type)
{
    switch (type)
    {
        case RackModuleType::GrainEngine:
        {
            // Maps 0..1 onto 1..24 grains: 0.5 gives 11.5, rounded away from zero to 12, plus 1
            // makes 13.
            const int grains = std::clamp (roundHalfAway (23.0 * clamp01 (s.field (trackrow::grainAmount))) + 1, 1, 24);
            return juce::String (grains) + " Grains  |  Scat " + percent (s.field (trackrow::scatter));
        }
        case RackModuleType::PitchMix:
            return pitchSummary (s);
        case RackModuleType::CreativeFx:
            return fxSummary (s);
        case RackModuleType::AnalogFilter:
        {
            static constexpr const char* modes[] { "LP ", "HP ", "BP " };
            // An exponential sweep from 20 Hz at 0 to 20 kHz at 1, so equal steps of the field are
            // equal ratios: 2/3 gives 20 * 100 = 2000 Hz.
            const auto cutoffHz = (float) (20.0 * std::pow (1000.0, (double) clamp01 (s.field (trackrow::filterCutoff))));
            return modes[std::clamp (s.intField (trackrow::filterMode), 0, 2)] + formatHz (cutoffHz);
        }
        case RackModuleType::Movement:
            return "Pan " + percent (s.field (trackrow::autoPan)) + "  |  Sprd " + percent (s.field (trackrow::stereoSpread));
        case RackModuleType::AdsrEnvelope:
            return s.intField (trackrow::adsrTarget) == 1 ? "Dry Track  |  Sus " + percent (s.field (trackrow::trackSustain))
                                            : "Grains  |  Sus " + percent (s.field (trackrow::grainSustain));
        case RackModuleType::CreativeNoise:
        {
            static constexpr const char* names[] { "Tape", "Vinyl", "Rain", "Static" };
            return juce::String (names[std::clamp (s.intField (trackrow::noiseType), 0, 3)]) + " " + percent (s.field (trackrow::noiseLevel))
                   + "  |  " + (s.flag (trackrow::noiseBypassFx) ? "Additive" : "FX");
        }
    }
    // Reached only by a type with no case above; the list of forms is then empty too.
    return {};
}

} // namespace velun
