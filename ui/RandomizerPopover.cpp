/*
 * Paints the whole panel by hand and matches presses against areas worked out the same way, with
 * no child components behind the pills. paint and mouseDown each build their positions from the
 * constants below and from literals, so moving a control means changing both. A press that takes
 * effect writes to the session first, then tells the owner: settings go through settingsChanged,
 * ROLL and UNDO through onRolled. Both routes end in a repaint that reads the new state back. The
 * pointer position is the one thing the object changes in itself, and paint derives each highlight
 * from it.
 */
#include "ui/RandomizerPopover.h"

#include "processor/SessionFace.h"
#include "ui/ThemePalette.h"
#include "ui/ThemePrimitives.h"

#include <algorithm>
#include <utility>

namespace velun
{
namespace
{
constexpr int popoverWidth = 294, popoverHeight = 407;
constexpr float margin = 12.0f, columnGap = 6.0f;
constexpr float pillCorner = 5.5f;

// Rows (top y; each pill row is 24 high unless noted)
constexpr float scopeY = 45.0f, scopeHeight = 23.0f;
constexpr float allStylesY = 91.0f;
constexpr float styleRowY[] { 120.0f, 149.0f };
constexpr float protectRowY[] { 203.0f, 232.0f };
constexpr float moduleRowY[] { 289.0f, 318.0f, 347.0f, 376.0f };
constexpr float rowHeight = 24.0f;
constexpr float modulesHairlineY = 264.0f;
constexpr float modulesLabelY = 272.0f; // centred on the RESET link's line

// The place in this table fixes the place on screen: even indices go left, odd ones right, two to
// a row, so index 5 is the right pill of the third row. The session is addressed by type and not
// by index, so entries can change order without touching what a press does. A ninth entry would
// need another value in moduleRowY and a higher row count in mouseDown.
constexpr RandomizerPopoverComponent::DisplayModule displayModules[RandomizerPopoverComponent::numDisplayModules] {
    { RackModuleType::PitchMix, "Pitch & Mix" },
    { RackModuleType::GrainEngine, "Grain Engine" },
    { RackModuleType::Movement, "Movement" },
    { RackModuleType::AdsrEnvelope, "ADSR Envelope" },
    { RackModuleType::CreativeFx, "Creative FX" },
    { RackModuleType::AnalogFilter, "Analog Filter" },
    { RackModuleType::CreativeNoise, "Creative Noise" },
};

// Width of one of the two equal columns between the margins. At 294 wide it is (294 - 24 - 6) / 2
// = 132, so the left column covers x 12 to 144 and the right one 150 to 282.
float columnWidth (float w) { return (w - 2.0f * margin - columnGap) / 2.0f; }

juce::Rectangle<int> truncated (float x, float y, float w, float h)
{
    return { (int) x, (int) y, (int) w, (int) h };
}

void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, juce::Font font,
               juce::Colour colour, juce::Justification justification)
{
    g.setColour (colour);
    g.setFont (font);
    g.drawText (text, box, justification, false);
}
} // namespace

//==============================================================================
RandomizerPopoverComponent::RandomizerPopoverComponent (SessionFace& s, std::function<void()> rolled,
                                                        std::function<void()> settingsChanged)
    : session (s), onRolled (std::move (rolled)), onSettingsChanged (std::move (settingsChanged))
{
    setSize (popoverWidth, popoverHeight);
    // Covers the repaints on enter, exit, press and release; moves within the panel need the
    // repaint in mouseMove.
    setRepaintsOnMouseActivity (true);
}

RandomizerPopoverComponent::~RandomizerPopoverComponent() = default;

RandomizerPopoverComponent::DisplayModule RandomizerPopoverComponent::getDisplayModule (int index) noexcept
{
    return displayModules[juce::jlimit (0, numDisplayModules - 1, index)];
}

//==============================================================================
void RandomizerPopoverComponent::mouseMove (const juce::MouseEvent& e)
{
    hoverPosition = e.position;
    repaint();
}

void RandomizerPopoverComponent::mouseExit (const juce::MouseEvent&)
{
    // Lies outside the panel, so isHovered is false for every area; hoverPosition starts at the
    // same value.
    hoverPosition = { -100.0f, -100.0f };
    repaint();
}

// Common ending of each setting change, called after the session has been written: the owner hears
// first, then the pills are redrawn. It also runs when the press chose what was already on.
void RandomizerPopoverComponent::settingsChanged()
{
    if (onSettingsChanged)
        onSettingsChanged();
    repaint();
}

void RandomizerPopoverComponent::mouseDown (const juce::MouseEvent& e)
{
    const auto w = (float) getWidth();
    const auto e2 = columnWidth (w);
    const auto x = e.position.x, y = e.position.y;
    // Ranges are half-open, so a shared edge belongs to one area alone. RESET covers y 268 up to
    // 289 and the first module row begins at 289, so a press at exactly 289 is the module's.
    const auto inRows = [y] (float top, float height) { return y >= top && y < top + height; };
    // The 6 pixel gap between the columns belongs to neither side, so a press there hits no pill
    // in the two-column rows.
    const auto inLeft = x >= margin && x < margin + e2;
    const auto inRight = x >= margin + columnGap + e2 && x < margin + columnGap + 2.0f * e2;

    // ROLL acts even when the session rolls nothing (no stems, every module left out): the
    // caller still flashes, so the press is never silent.
    if (x >= w - 78.0f && x < w - 12.0f && inRows (9.0f, 22.0f))
    {
        session.triggerRandomize();
        if (onRolled)
            onRolled();
        repaint();
        return;
    }

    // With nothing to undo the test fails and the press falls through to the areas below, none of
    // which reaches this height, so nothing happens. The x range, 160 to 210 at full width,
    // matches the button that paint draws.
    if (session.canUndoRandomize() && x >= w - 134.0f && x < w - 84.0f && inRows (9.0f, 22.0f))
    {
        if (session.undoLastRandomize())
        {
            if (onRolled)
                onRolled();
            repaint();
        }
        return;
    }

    if (inRows (scopeY, scopeHeight) && (inLeft || inRight))
    {
        session.setRandomizeScopeAll (inLeft);
        settingsChanged();
        return;
    }

    if (inRows (allStylesY, rowHeight) && x >= margin && x < w - margin)
    {
        // 4 stands for all styles; 0 to 3 are the four pills beneath, numbered left to right and
        // top to bottom.
        session.setRandFlavor (4);
        settingsChanged();
        return;
    }

    for (int row = 0; row < 2; ++row)
    {
        if (inRows (styleRowY[row], rowHeight) && (inLeft || inRight))
        {
            // The second row's right pill gives 1 * 2 + 1 = 3, the NUDGE one; this numbering has
            // to match flavorLabels in paint.
            session.setRandFlavor (row * 2 + (inLeft ? 0 : 1));
            settingsChanged();
            return;
        }
    }

    if (inRows (protectRowY[0], rowHeight) && (inLeft || inRight))
    {
        if (inLeft)
            session.setRandLockVolGain (! session.isRandLockVolGain());
        else
            session.setRandLockDryWet (! session.isRandLockDryWet());
        settingsChanged();
        return;
    }

    // The right half of this row is the "Key Always Safe" note: a label, not a switch.
    if (inRows (protectRowY[1], rowHeight) && inLeft)
    {
        session.setRandLockOctave (! session.isRandLockOctave());
        settingsChanged();
        return;
    }

    // RESET answers in a larger area than its painted text: the word alone is a small target.
    if (x >= w - 68.0f && x < w - 8.0f && inRows (268.0f, 21.0f))
    {
        // The target is 60 by 21 pixels against 52 by 15 painted. The highlight in paint follows
        // the smaller box, so a press just beside the word works without the word having lit up.
        session.resetRandomizerLocks();
        settingsChanged();
        return;
    }

    for (int row = 0; row < 4; ++row)
    {
        if (! inRows (moduleRowY[row], rowHeight) || ! (inLeft || inRight))
            continue;
        const auto index = row * 2 + (inLeft ? 0 : 1);
        // Slot 7, the right half of the fourth row, is empty. Without this return getDisplayModule
        // would clamp 7 to 6 and the press would toggle Creative Noise.
        if (index >= numDisplayModules)
            return;
        const auto type = getDisplayModule (index).type;
        // The mask has one bit per module type, set when that module is left out. For a type whose
        // value is 3 the bit tested is 1 << 3 = 8.
        const auto leftOut = (session.getRandLockedMods() & (1 << static_cast<int> (type))) != 0;
        session.setRandModuleLeftOut (type, ! leftOut);
        settingsChanged();
        return;
    }
}

//==============================================================================
void RandomizerPopoverComponent::drawSectionLabel (juce::Graphics& g, const char* text, float y)
{
    g.setColour (theme::textMuted);
    g.setFont (theme::makeFont (8.4f, false, 0.14f));
    g.drawText (text, truncated (margin, y, 200.0f, 13.0f), juce::Justification::centredLeft, false);
}

void RandomizerPopoverComponent::drawPill (juce::Graphics& g, juce::Rectangle<float> bounds, const char* text, bool on,
                                           float fontSize, float kerning) const
{
    const auto hovered = isHovered (bounds);
    theme::drawHardwareButton (g, bounds, on, hovered, theme::textPrimary, pillCorner);
    drawText (g, text, bounds, theme::makeFont (fontSize, on, kerning),
              on ? theme::textPrimary : (hovered ? theme::textRow : theme::textMuted), juce::Justification::centred);
}

// Draws a switch with a tick box. Amber marks the locks, where a tick means protected; the plain
// tint marks the modules, where a tick means a roll may touch them. The caller turns either
// meaning into `checked`.
void RandomizerPopoverComponent::drawCheckPill (juce::Graphics& g, juce::Rectangle<float> bounds, const char* text,
                                                bool checked, bool amber) const
{
    const auto tint = amber ? theme::accentAmber : theme::textPrimary;
    const auto hovered = isHovered (bounds);

    g.setColour (juce::Colour (hovered ? 0xff23242bu : (checked ? 0xff191a20u : 0xff131418u)));
    g.fillRoundedRectangle (bounds, pillCorner);

    const auto outline = bounds.reduced (0.4f);
    g.setColour (checked ? tint.withAlpha (amber ? 0.42f : 0.24f) : juce::Colour (hovered ? 0xff3a3c46u : 0xff26272fu));
    g.drawRoundedRectangle (outline.withSize (std::max (0.0f, outline.getWidth()), std::max (0.0f, outline.getHeight())),
                            pillCorner, 0.85f);

    const juce::Rectangle<float> box (bounds.getX() + 7.0f, bounds.getCentreY() - 5.5f, 11.0f, 11.0f);
    g.setColour (checked ? tint.withAlpha (0.2f) : juce::Colour (0xff0e0e12));
    g.fillRoundedRectangle (box, 2.6f);
    g.setColour (checked ? tint : juce::Colour (0xff474954));
    g.drawRoundedRectangle (box, 2.6f, 1.0f);

    if (checked)
    {
        juce::Path tick;
        tick.startNewSubPath (box.getX() + 2.5f, box.getY() + 5.7f);
        tick.lineTo (box.getX() + 4.6f, box.getY() + 8.3f);
        tick.lineTo (box.getX() + 8.7f, box.getY() + 2.8f);
        g.setColour (amber ? theme::accentAmber : juce::Colours::white);
        g.strokePath (tick, juce::PathStrokeType (1.45f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    g.setColour (checked ? theme::textPrimary : (hovered ? theme::textRow : theme::textDim));
    g.setFont (theme::makeFont (9.2f, false, 0.02f));
    g.drawText (text, truncated (bounds.getX() + 24.0f, bounds.getY(), bounds.getWidth() - 26.0f, bounds.getHeight()),
                juce::Justification::centredLeft, true);
}

void RandomizerPopoverComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto e = columnWidth (w);
    const auto leftX = margin, rightX = margin + columnGap + e;
    const auto bounds = getLocalBounds().toFloat();

    theme::drawPopoverBackground (g, bounds);

    drawText (g, "RANDOMIZER", { 12.0f, 8.0f, 124.0f, 24.0f }, theme::makeFont (10.8f, false, 0.13f), theme::textPrimary,
              juce::Justification::centredLeft);

    // UNDO: dimmed and deaf to the pointer while there is nothing to undo
    {
        const juce::Rectangle<float> undo (w - 134.0f, 9.0f, 50.0f, 22.0f);
        const auto canUndo = session.canUndoRandomize();
        const auto hovered = canUndo && isHovered (undo);
        theme::drawHardwareButton (g, undo, false, hovered, theme::textPrimary, pillCorner);
        const auto colour = ! canUndo ? theme::textDim.withAlpha (0.45f) : (hovered ? theme::textPrimary : theme::textRow);
        drawText (g, "UNDO", undo, theme::makeFont (8.8f, false, 0.08f), colour, juce::Justification::centred);
    }

    // ROLL with a die face
    {
        const juce::Rectangle<float> roll (w - 78.0f, 9.0f, 66.0f, 22.0f);
        theme::drawHardwareButton (g, roll, true, isHovered (roll), theme::accentEmber, pillCorner);
        g.setColour (juce::Colours::white);
        const juce::Rectangle<float> die (w - 70.0f, 15.5f, 9.0f, 9.0f);
        g.drawRoundedRectangle (die, 2.4f, 1.2f);
        for (auto [px, py] : { std::pair { 2.43f, 2.43f }, { 6.57f, 2.43f }, { 4.5f, 4.5f }, { 2.43f, 6.57f }, { 6.57f, 6.57f } })
            g.fillEllipse (juce::Rectangle<float> (1.7f, 1.7f).withCentre ({ die.getX() + px, die.getY() + py }));
        g.setFont (theme::makeFont (9.0f, true, 0.08f));
        // The label's box starts 19 pixels into the button, 2 past the die's right edge, so
        // centring the word never runs it into the die.
        g.drawText ("ROLL", juce::Rectangle<int> ((int) (w - 78.0f) + 19, 9, 44, 22), juce::Justification::centred, false);
    }

    g.setColour (theme::hairline);
    g.drawHorizontalLine (37, 10.0f, w - 10.0f);

    const auto scopeAll = session.isRandomizeScopeAll();
    drawPill (g, { leftX, scopeY, e, scopeHeight }, "ALL STEMS", scopeAll, 8.8f, 0.08f);
    drawPill (g, { rightX, scopeY, e, scopeHeight }, "SELECTED TRACK", ! scopeAll, 8.8f, 0.08f);

    drawSectionLabel (g, "CHARACTER", 75.0f);
    const auto flavour = session.getRandFlavor();
    drawPill (g, { margin, allStylesY, w - 2.0f * margin, rowHeight }, "ALL STYLES", flavour >= 4, 8.7f, 0.09f);

    static const char* const flavorLabels[] { "AMBIENT CLOUD", "RHYTHMIC", "EXPERIMENTAL", "NUDGE (~20%)" };
    for (int f = 0; f < 4; ++f)
    {
        // Values below 0 light the first pill and values above 4 light ALL STYLES, so exactly one
        // of the five is lit whatever number the session returns.
        const auto on = f == 0 ? flavour <= 0 : flavour == f;
        drawPill (g, { f % 2 == 0 ? leftX : rightX, styleRowY[f / 2], e, rowHeight }, flavorLabels[f], on, 8.6f, 0.07f);
    }

    g.setColour (theme::hairline);
    g.drawHorizontalLine (180, 10.0f, w - 10.0f);

    drawSectionLabel (g, "PROTECT MIX CONTROLS", 187.0f);
    drawCheckPill (g, { leftX, protectRowY[0], e, rowHeight }, "Volume & Gain", session.isRandLockVolGain(), true);
    drawCheckPill (g, { rightX, protectRowY[0], e, rowHeight }, "Dry / Wet Mix", session.isRandLockDryWet(), true);
    drawCheckPill (g, { leftX, protectRowY[1], e, rowHeight }, "Octave", session.isRandLockOctave(), true);
    drawText (g, "Key Always Safe", truncated (rightX + 4.0f, protectRowY[1], std::max (e - 8.0f, 0.0f), rowHeight).toFloat(),
              theme::makeFont (8.6f, false, 0.03f), theme::textDim, juce::Justification::centredLeft);

    g.setColour (theme::hairline);
    g.drawHorizontalLine ((int) modulesHairlineY, 10.0f, w - 10.0f);
    drawSectionLabel (g, "MODULES TO RANDOMIZE", modulesLabelY);

    {
        const juce::Rectangle<float> reset (w - 64.0f, 271.0f, 52.0f, 15.0f);
        drawText (g, "RESET", reset, theme::makeFont (8.6f, false, 0.06f),
                  isHovered (reset) ? theme::accentAmber : theme::textMuted, juce::Justification::centredRight);
    }

    const auto leftOut = session.getRandLockedMods();
    for (int i = 0; i < numDisplayModules; ++i)
    {
        const auto module = getDisplayModule (i);
        // A set bit means left out, the opposite of a tick, hence the comparison with 0: a mask of
        // 0 ticks all seven modules.
        const auto included = (leftOut & (1 << static_cast<int> (module.type))) == 0;
        drawCheckPill (g, { i % 2 == 0 ? leftX : rightX, moduleRowY[i / 2], e, rowHeight }, module.label, included, false);
    }
}

} // namespace velun
