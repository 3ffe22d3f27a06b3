#pragma once
// The hardware look's stateless drawing functions: cards, wells, push, dish and power buttons,
// faders and a few line icons. Each draws into the graphics it is given, inside the bounds it
// is given (logical pixels), and keeps nothing between calls. Message thread only.
//
// Values and modulation bounds are normalised 0..1; a negative modulation low or high means
// there is no modulation to show. Opacity multiplies the whole control (1 normally, less when
// dimmed).

#include <juce_graphics/juce_graphics.h>

namespace velun::theme
{
/** A module card or dialog body: soft drop shadow, dark gradient, noise grain, outline and a
    faint inner highlight (brighter when highlighted). */
void drawHardwareCard (juce::Graphics& g, juce::Rectangle<float> bounds, float cornerRadius, bool highlighted);

/** The body of a popover in a call-out box: the card colour with corner 10 and the noise grain. */
void drawPopoverBackground (juce::Graphics& g, juce::Rectangle<float> bounds);

/** A sunken display or well, outlined in the accent when active. */
void drawRecessedWell (juce::Graphics& g, juce::Rectangle<float> bounds, float cornerRadius, bool active,
                       juce::Colour accent);

/** A rounded push button body (no label); when on it is tinted towards the accent, or towards
    accentEmber when the accent is textPrimary or toggleGreen. */
void drawHardwareButton (juce::Graphics& g, juce::Rectangle<float> bounds, bool on, bool hovered,
                         juce::Colour accent, float cornerRadius);

/** A round, concave dish button body in the largest square centred in the bounds. */
void drawCircularDishButton (juce::Graphics& g, juce::Rectangle<float> bounds, bool on, bool hovered);

/** A dish button of at most 24 px with the power glyph, centred in the bounds. */
void drawPowerButton (juce::Graphics& g, juce::Rectangle<float> bounds, bool on, bool hovered);

/** The save arrow over its base line, or a confirmation tick. */
void drawSaveIcon (juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour colour, bool showTick);

/** An eighth note: tempo sync. */
void drawNoteSyncIcon (juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour colour);

/** An eight-tooth gear outline with its hub. */
void drawGearIcon (juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour colour);

/** Two overlapping squares; the front one is tinted when active. */
void drawCopyIcon (juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour colour, bool active);

/** A horizontal fader: track, fill up to the value and a cap centred on it. */
void drawHardwareFader (juce::Graphics& g, juce::Rectangle<float> bounds, float value, bool hovered,
                        bool dragging, float opacity);

/** A vertical fader with an 11-tick scale, slot, fill, optional modulation bar and marker, and cap. */
void drawVerticalHardwareFader (juce::Graphics& g, juce::Rectangle<float> bounds, float value, bool hovered,
                                bool dragging, float opacity, float modulationLow, float modulationHigh,
                                float modulatedValue);
} // namespace velun::theme
