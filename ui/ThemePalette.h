#pragma once
// The window's palette, its colour ramp and its one font factory. Every panel draws with these
// and nothing else, so a colour change is made here once.
//
// Three names (toggleGreen, accentAmber, accentEmber) are historical and no longer describe
// their hue: toggleGreen is a near-white, accentAmber and accentEmber are blues. Use the
// values, not the names, when reasoning about what a control looks like.

#include <juce_graphics/juce_graphics.h>

namespace velun::theme
{
inline const juce::Colour bgMain        { 0xff1b1b1e }; // window background
inline const juce::Colour bgRackBay     { 0xff141417 }; // module rack panel background
inline const juce::Colour bgWell        { 0xff0a0a0d }; // darkest well background
inline const juce::Colour bgCard        { 0xff1e1e22 }; // card, modal and call-out background
inline const juce::Colour bgCardTop     { 0xff222227 }; // top of a highlighted card
inline const juce::Colour bgCardBot     { 0xff19191d }; // bottom of a highlighted card
inline const juce::Colour bgCardHover   { 0xff28282e }; // hover and highlighted menu item
inline const juce::Colour borderSubtle  { 0xff101013 }; // subtle dark border
inline const juce::Colour bevelLight    { 0xff383940 }; // light bevel, modal outline
inline const juce::Colour shadowDark    { 0xff060608 }; // dark shadow
inline const juce::Colour hairline      { 0xff292a30 }; // hairline separators
inline const juce::Colour textPrimary   { 0xfff3f3f6 }; // primary text and glyphs
inline const juce::Colour textRow       { 0xffd2d3da }; // row and menu text
inline const juce::Colour textMuted     { 0xff8a8c95 }; // muted text
inline const juce::Colour textDim       { 0xff52545d }; // dim labels
inline const juce::Colour toggleGreen   { 0xffededfa }; // a toggle that is on (near-white)
inline const juce::Colour toggleGreenBg { 0xff222732 }; // background of a toggle that is on
inline const juce::Colour toggleOffBg   { 0xff202025 }; // background of a toggle that is off
inline const juce::Colour accentAmber   { 0xff76a6f5 }; // main accent (blue): solo, unsaved mark, caret
inline const juce::Colour accentCyan    { 0xffd8e2f0 }; // pale accent
inline const juce::Colour accentEmber   { 0xff4d82e0 }; // strong accent (blue): regions, grain glow, lit buttons
inline const juce::Colour sliderTrack   { 0xff0b0b0e }; // slider track
inline const juce::Colour sliderFill    { 0xffa4a7b2 }; // slider fill
inline const juce::Colour recRed        { 0xffe54854 }; // mute and record red

/** The waveform's ramp: pale blue-grey, near white in the middle, darker at both ends.
    t above 1 reads as 1; a t that is not a number gives the last stop. */
juce::Colour getSpectrumColour (float t);

/** The framework's default sans-serif face at `height`, "Bold" or "Regular". The window's text
    is set a little wide: pass the extra kerning factor (0.02 to 0.16) the caption wants. */
juce::Font makeFont (float height, bool bold = false, float extraKerning = 0.0f);
} // namespace velun::theme

namespace velun::midiui
{
// MIDI map mode paints every mappable control in one of these.
inline const juce::Colour midiViolet     { 0xff8b74ff }; // unmapped control outline, MIDI button
inline const juce::Colour midiMappedCyan { 0xff4deeea }; // mapped control outline and badge
inline const juce::Colour midiLearnGlow  { 0xffb8a9ff }; // pulsing glow of the control being learned
} // namespace velun::midiui
