#pragma once
// An unsaved edit made in the running app as a person makes it (a click on the output fader),
// and what the app left in its settings for the next launch: the session and its clean point.
#include "standalone/AppDriver.h"

#include "processor/PluginProcessor.h"
#include "standalone/StandaloneHost.h"
#include "ui/ThemePalette.h"
#include "ui/TopBarComponent.h"

#include <cmath>

namespace sessionedits
{
// The window opens at the editor's own size, so the top bar's layout is the one at 1160 wide.
inline const velun::TopBarComponent::Layout topBar (1160.0f, 52.0f, true);

/** A click this far along the 62-pixel output fader, and the volume it sets (0 to 1.2): no
    session here starts with either. */
struct FaderClick
{
    int along;
    float volume() const { return (float) along / 62.0f * 1.2f; }
};
inline constexpr FaderClick quarterWay { 15 }, twoThirdsWay { 40 };

/** Pixels of the unsaved-changes dot's colour where the title box draws it. */
inline int unsavedDotPixels (const juce::Image& shot)
{
    const auto dot = velun::theme::accentAmber;
    const int cx = (int) std::lround (topBar.titleX + 29.5f), cy = (int) std::lround (topBar.cy - 2.4f);
    int count = 0;
    for (int y = cy - 4; y <= cy + 4; ++y)
        for (int x = cx - 4; x <= cx + 4; ++x)
        {
            const auto c = shot.getPixelAt (x, y);
            count += (std::abs (c.getRed() - dot.getRed()) < 40 && std::abs (c.getGreen() - dot.getGreen()) < 40
                      && std::abs (c.getBlue() - dot.getBlue()) < 40)
                         ? 1
                         : 0;
        }
    return count;
}

/** Clicks the fader and waits for the unsaved-changes dot; returns whether it showed. */
inline bool editWithFader (const appdriver::App& app, FaderClick click, const juce::String& shotName)
{
    return app.clickUntil ((int) topBar.faderX + click.along, (int) topBar.cy, [&]
    {
        return unsavedDotPixels (appdriver::screenshot (app.window, shotName)) >= 4;
    });
}

/** The master volume of a session block kept in the settings under `key` (-1: none). */
inline float keptVolume (const char* key)
{
    auto settings = appdriver::openSettings();
    juce::MemoryBlock block;
    if (! block.fromBase64Encoding (settings->getValue (key)) || block.isEmpty())
        return -1.0f;
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    return xml != nullptr ? (float) xml->getDoubleAttribute ("masterVolume", -1.0) : -1.0f;
}

/** What the next launch restores: the session, unsaved when its clean point differs. */
struct KeptSession
{
    float volume = keptVolume (velun::StandaloneHost::sessionStateKey);
    float cleanVolume = keptVolume (velun::StandaloneHost::sessionCleanStateKey);

    bool holdsUnsaved (FaderClick edit) const
    {
        return std::abs (volume - edit.volume()) < 0.01f && std::abs (cleanVolume - volume) > 0.01f;
    }
};

inline std::ostream& operator<< (std::ostream& out, const KeptSession& kept)
{
    return out << "the settings keep a session at volume " << kept.volume << ", clean at " << kept.cleanVolume;
}

} // namespace sessionedits
