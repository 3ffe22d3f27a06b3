/*
 * Paints a red notice with a title and the current problem, beside a button that passes its click
 * to onOpenSettings if one is set. setProblem() ties visibility to the text, so the banner starts
 * hidden. flash() starts a countdown on the timer, and paint() turns the ticks left into
 * brightness.
 */
#include "standalone/AudioProblemBanner.h"

#include "ui/ThemePalette.h"

namespace velun
{
namespace
{
constexpr int flashTicksAtPress = 24; // at 30 Hz: 0.8 s
constexpr int buttonWidth = 220;
}

AudioProblemBanner::AudioProblemBanner()
{
    settingsButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff2a2c34));
    settingsButton.setColour (juce::TextButton::textColourOffId, theme::textPrimary);
    settingsButton.onClick = [this]
    {
        if (onOpenSettings)
            onOpenSettings();
    };
    addAndMakeVisible (settingsButton);
    setVisible (false);
}

AudioProblemBanner::~AudioProblemBanner()
{
    stopTimer();
}

void AudioProblemBanner::setProblem (const juce::String& text)
{
    problem = text;
    setVisible (problem.isNotEmpty());
    repaint();
}

void AudioProblemBanner::flash()
{
    flashTicks = flashTicksAtPress;
    startTimerHz (30);
    repaint();
}

void AudioProblemBanner::timerCallback()
{
    // The tick that reaches 0 still repaints, so the last frame is drawn at rest; another flash()
    // during the countdown starts again from the full 24.
    if (--flashTicks <= 0)
        stopTimer();
    repaint();
}

void AudioProblemBanner::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat().reduced (0.5f);
    // Runs from 1 at the press to 0 at rest: with 12 ticks left it is 0.5, giving a red share of
    // 0.225, an outline alpha of 0.775 and a width of 1.7.
    const float lit = (float) flashTicks / (float) flashTicksAtPress;

    g.setColour (theme::bgCard.interpolatedWith (theme::recRed, 0.10f + 0.25f * lit));
    g.fillRoundedRectangle (bounds, 8.0f);
    g.setColour (theme::recRed.withAlpha (0.55f + 0.45f * lit));
    g.drawRoundedRectangle (bounds, 8.0f, 1.2f + 1.0f * lit);

    auto text = getLocalBounds().reduced (16, 10);
    // Matches the inset and width in resized(), leaving 12 pixels between text and button.
    text.removeFromRight (buttonWidth + 12);
    g.setColour (theme::recRed.brighter (0.3f));
    g.setFont (theme::makeFont (11.5f, true, 0.1f));
    g.drawText (title, text.removeFromTop (18), juce::Justification::centredLeft, false);
    g.setColour (theme::textPrimary);
    g.setFont (theme::makeFont (12.5f, false, 0.02f));
    g.drawFittedText (problem, text, juce::Justification::topLeft, 2, 1.0f);
}

void AudioProblemBanner::resized()
{
    settingsButton.setBounds (getLocalBounds().reduced (16, 0).removeFromRight (buttonWidth)
                                  .withSizeKeepingCentre (buttonWidth, 30));
}

} // namespace velun
