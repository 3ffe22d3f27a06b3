// One sheet with every primitive of the theme in its states, saved for a person to look at
// (build/screenshots/theme-primitives.png). Checked only for its size and that it shows things.
#include "ui/MidiLearnUi.h"
#include "ui/RotaryKnob.h"
#include "ui/ThemePalette.h"
#include "ui/ThemePrimitives.h"
#include "ui/Wordmark.h"
#include "ui/ThemeImageSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace velun::theme;

// The caption's left edge is at x, and the text is centred vertically in a 14 px high box with its
// top at y. Text wider than 320 px is cut off without an ellipsis.
void drawCaption (juce::Graphics& g, const juce::String& text, float x, float y)
{
    g.setColour (textMuted);
    g.setFont (makeFont (10.0f, false, 0.08f));
    g.drawText (text.toUpperCase(), juce::Rectangle<float> (x, y, 320.0f, 14.0f), juce::Justification::centredLeft, false);
}

// All positions are logical pixels laid out by hand for a 760 x 620 sheet: the lowest caption box
// ends at 598 + 14 = 612. A new row needs a taller sheet and new size checks in the test below.
void drawSheet (juce::Graphics& g)
{
    g.fillAll (bgMain);
    drawVelunWordmark (g, 24.0f, 20.0f, 30.0f);

    // Cards and wells.
    drawHardwareCard (g, { 24, 80, 220, 120 }, 8.0f, false);
    drawHardwareCard (g, { 264, 80, 220, 120 }, 8.0f, true);
    drawRecessedWell (g, { 504, 80, 160, 56 }, 6.0f, false, accentEmber);
    drawRecessedWell (g, { 504, 144, 160, 56 }, 6.0f, true, accentEmber);
    drawCaption (g, "card", 36, 90);
    drawCaption (g, "card highlighted", 276, 90);

    // Buttons: off, hovered, on, on + hovered; accent and near-white accent.
    float x = 24.0f;
    for (int i = 0; i < 4; ++i, x += 70.0f)
        drawHardwareButton (g, { x, 230, 58, 24 }, i >= 2, i % 2 == 1, accentAmber, 5.0f);
    // x carries on from the loop above, so these two land at 304 and 374, right after the four at
    // 24, 94, 164 and 234.
    for (int i = 0; i < 2; ++i, x += 70.0f)
        drawHardwareButton (g, { x, 230, 58, 24 }, true, i == 1, textPrimary, 5.0f);
    drawCaption (g, "push buttons", 24, 258);

    x = 24.0f;
    for (int i = 0; i < 4; ++i, x += 44.0f)
        drawCircularDishButton (g, { x, 290, 32, 32 }, i >= 2, i % 2 == 1);
    // Continues the dish row at x = 200. The power button keeps its own 24 px size, so it looks
    // smaller than a dish in the same 32 px box.
    for (int i = 0; i < 4; ++i, x += 44.0f)
        drawPowerButton (g, { x, 290, 32, 32 }, i >= 2, i % 2 == 1);
    drawCaption (g, "dish and power", 24, 326);

    // Icons, drawn large enough to read.
    x = 470.0f;
    drawSaveIcon (g, { x, 230, 22, 22 }, textPrimary, false);
    drawSaveIcon (g, { x + 34, 230, 22, 22 }, accentAmber, true);
    drawNoteSyncIcon (g, { x + 68, 230, 22, 22 }, textPrimary);
    drawGearIcon (g, { x + 102, 230, 22, 22 }, textPrimary);
    drawCopyIcon (g, { x + 136, 230, 22, 22 }, textPrimary, false);
    drawCopyIcon (g, { x + 170, 230, 22, 22 }, textPrimary, true);
    drawCaption (g, "save, tick, sync, gear, copy", 470, 258);

    // Horizontal faders at 0, 0.35, 1 (hovered), dimmed.
    drawHardwareFader (g, { 24, 360, 200, 20 }, 0.0f, false, false, 1.0f);
    drawHardwareFader (g, { 24, 390, 200, 20 }, 0.35f, false, false, 1.0f);
    drawHardwareFader (g, { 24, 420, 200, 20 }, 1.0f, true, false, 1.0f);
    drawHardwareFader (g, { 24, 450, 200, 20 }, 0.6f, false, true, 0.45f);
    drawCaption (g, "faders", 24, 474);

    // Vertical faders: plain, modulated, dragging, dimmed.
    drawVerticalHardwareFader (g, { 260, 350, 36, 140 }, 0.7f, false, false, 1.0f, -1.0f, -1.0f, 0.0f);
    // Modulation shows because both bounds are given: the range is 0.2 to 0.75 with the marker at
    // 0.6. The neighbours pass -1 for both bounds, which turns it off.
    drawVerticalHardwareFader (g, { 306, 350, 36, 140 }, 0.4f, true, false, 1.0f, 0.2f, 0.75f, 0.6f);
    drawVerticalHardwareFader (g, { 352, 350, 36, 140 }, 1.0f, false, true, 1.0f, -1.0f, -1.0f, 0.0f);
    // Equal bounds give a modulation range of no width, and it still counts as modulated.
    drawVerticalHardwareFader (g, { 398, 350, 36, 140 }, 0.25f, false, false, 0.45f, 0.5f, 0.5f, 0.5f);

    // Knobs: 17 and 21 ticks, at rest, half, full, modulated, hovered, dragging, dimmed.
    const float values[] = { 0.0f, 0.5f, 1.0f, 0.3f };
    x = 24.0f;
    for (int i = 0; i < 4; ++i, x += 60.0f)
        drawRotaryKnob (g, { x, 510, 52, 52 }, values[i], i == 1, false, 1.0f,
                        i == 3 ? 0.1f : -1.0f, i == 3 ? 0.7f : -1.0f, 0.55f);
    // x arrives here at 264, after four steps of 60 from 24. The knob at i = 1 is modulated, i = 2
    // is dragged and i = 3 is dimmed; 0.8 matters only where the bounds are not -1.
    for (int i = 0; i < 4; ++i, x += 100.0f)
        drawRotaryKnob (g, { x, 500, 92, 92 }, values[i], false, i == 2, i == 3 ? 0.45f : 1.0f,
                        i == 1 ? 0.2f : -1.0f, i == 1 ? 0.9f : -1.0f, 0.8f);
    drawCaption (g, "knobs: 52 px (17 ticks), 92 px (21 ticks)", 24, 598);

    // MIDI map mode over a few controls: unmapped, mapped, selected, learning.
    velun::MidiMappingView mappings;
    // A reference, so the fields set below land in the view that is passed to the highlights.
    auto& mapped = mappings.entries[0];
    mapped.active = true;
    mapped.channel = 2;
    mapped.number = 74;
    mapped.target = { 18, 0, 3 };
    mappings.learnTarget = { 18, 0, 5 };
    mappings.learnArmed = true;

    // The order decides the states: the second target equals the mapped entry's, the third equals
    // learnTarget, and the first and last match neither.
    const velun::MidiTarget targets[] = { { 18, 0, 2 }, { 18, 0, 3 }, { 18, 0, 5 }, { 10, 0, 0 } };
    x = 520.0f;
    for (int i = 0; i < 3; ++i, x += 70.0f)
    {
        drawRotaryKnob (g, { x, 360, 56, 56 }, 0.4f, false, false, 1.0f, -1.0f, -1.0f, 0.0f);
        // The highlight reaches 2 px past the knob's box at the sides and 4 px above and below.
        velun::midiui::drawControlHighlight (g, { x - 2, 356, 60, 64 }, mappings, targets[i], 0, 6.0f, false);
    }
    drawHardwareButton (g, { 520, 440, 60, 17 }, false, false, accentAmber, 4.0f);
    velun::midiui::drawControlHighlight (g, { 520, 440, 60, 17 }, mappings, targets[3], 0, 4.0f, true);
    drawCaption (g, "midi map: unmapped, mapped, learning", 520, 470);
}
} // namespace

TEST (ThemeScreenshotSheet, EveryPrimitiveDrawsOnOneSheet)
{
    const auto sheet = themetest::render (760, 620, bgMain, 2.0f, drawSheet);
    ASSERT_EQ (sheet.getWidth(), 1520);
    ASSERT_EQ (sheet.getHeight(), 1240);
    // A blank sheet would hold a single colour. This check doesn't stop the test, so a sheet that
    // fails it is still saved.
    EXPECT_GT (themetest::countColours (sheet), 500u);
    EXPECT_TRUE (themetest::saveScreenshot (sheet, "theme-primitives"));

    // Saved under its own name so it doesn't overwrite the 2x sheet.
    const auto atOne = themetest::render (760, 620, bgMain, 1.0f, drawSheet);
    EXPECT_TRUE (themetest::saveScreenshot (atOne, "theme-primitives-1x"));
}
