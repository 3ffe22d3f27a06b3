#pragma once
// Where everything of one track-list row sits, in the rows' own coordinates: painting draws at
// these rectangles and the mouse asks the same ones, so the two can never drift apart.
//
// Expanded rows are 46 px high: mute, solo, level light, name and a small waveform, then the
// options button (on hover) or, in MIDI map mode, a SEL button. Collapsed rows are 40 px high:
// the track's number and its level light. A press anywhere in a row's band belongs to that row;
// across the row it goes to the control whose column it falls in.

#include <juce_graphics/juce_graphics.h>

namespace velun
{

struct TrackRowLayout
{
    static constexpr int expandedHeight = 46, collapsedHeight = 40;

    TrackRowLayout (int rowIndex, bool isCollapsed, float rowsWidth) noexcept
        : row (rowIndex), collapsed (isCollapsed), w (rowsWidth),
          y0 (isCollapsed ? 40.0f * (float) rowIndex + 2.5f : 46.0f * (float) rowIndex + 2.0f),
          cy (y0 + 21.5f)
    {
    }

    static int heightOf (bool isCollapsed) noexcept { return isCollapsed ? collapsedHeight : expandedHeight; }
    /** The row under a y in the rows (may be outside the list). */
    static int rowAt (float y, bool isCollapsed) noexcept { return (int) y / heightOf (isCollapsed); }

    int row;
    bool collapsed;
    float w;
    float y0; // top of the row's body
    float cy; // centre line of an expanded row's controls

    /** The row's whole band: every press in it belongs to this row. */
    juce::Rectangle<float> band() const noexcept
    {
        const auto h = (float) heightOf (collapsed);
        return { 0.0f, h * (float) row, w, h };
    }

    juce::Rectangle<float> body() const noexcept
    {
        return collapsed ? juce::Rectangle<float> (1.5f, y0, w - 3.0f, 36.0f)
                         : juce::Rectangle<float> (2.0f, y0, w - 4.0f, 43.0f);
    }
    juce::Rectangle<float> outline() const noexcept   { return { 2.5f, y0 + 0.5f, w - 5.0f, 42.0f }; }

    juce::Rectangle<float> levelLight() const noexcept
    {
        return collapsed ? juce::Rectangle<float> ((w - 3.0f) / 2.0f + 1.5f - 2.1f, y0 + 27.5f, 4.2f, 4.2f)
                         : juce::Rectangle<float> (53.0f, cy - 2.2f, 4.4f, 4.4f);
    }

    // Expanded rows
    juce::Rectangle<float> mute() const noexcept      { return { 10.0f, cy - 8.5f, 17.0f, 17.0f }; }
    juce::Rectangle<float> solo() const noexcept      { return { 30.0f, cy - 8.5f, 17.0f, 17.0f }; }
    /** The MIDI map outlines sit 1.5 px outside the buttons. */
    juce::Rectangle<float> muteLearn() const noexcept { return mute().expanded (1.5f); }
    juce::Rectangle<float> soloLearn() const noexcept { return solo().expanded (1.5f); }
    juce::Rectangle<float> select() const noexcept    { return { w - 38.0f, cy - 8.5f, 33.0f, 17.0f }; }
    juce::Rectangle<float> options() const noexcept   { return { w - 23.0f, cy - 8.5f, 19.0f, 17.0f }; }
    /** The name's box; the waveform takes the `overviewWidth` px at the right. */
    juce::Rectangle<float> name (float overviewWidth) const noexcept
    {
        return { 62.0f, y0, juce::jmax (36.0f, w - 62.0f - overviewWidth), 43.0f };
    }
    /** Expanded rows leave room for the options button while hovered. */
    static float overviewWidth (bool hovered) noexcept { return hovered ? 78.0f : 62.0f; }

    // What a press hits across an expanded row: columns through the whole band. Mute reaches
    // to halfway between the two buttons, solo to the level light's edge, and the buttons at the
    // right take 2 px more than they show.
    juce::Rectangle<float> muteHit() const noexcept
    {
        return band().withRight ((mute().getRight() + solo().getX()) / 2.0f);
    }
    juce::Rectangle<float> soloHit() const noexcept
    {
        return band().withLeft (muteHit().getRight()).withRight (levelLight().getX() - 3.0f);
    }
    juce::Rectangle<float> selectHit() const noexcept  { return band().withLeft (select().getX() - 2.0f); }
    juce::Rectangle<float> optionsHit() const noexcept { return band().withLeft (options().getX() - 2.0f); }
};

} // namespace velun
