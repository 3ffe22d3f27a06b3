// The standalone app's window as the window manager and the keyboard meet it: where the keys go
// once the window is active, what is drawn over the audio notice, and the size limits the window
// manager is told. The built app itself, driven through the X tools on the test's display.
#include "standalone/AppDriver.h"

#include "standalone/AudioProblemBanner.h"
#include "standalone/AudioSettingsDialog.h"

#include <functional>
#include <iostream>

namespace
{
using appdriver::App;

// Where the editor draws what the tests look at or press (the window's inside is the editor).
constexpr int playX = 174 + 14, buttonY = 26, gearX = 1160 - 50 + 14, topBarHeight = 52;
// The notice over the waveform, and its button (as the window lays them out at 1160 wide).
constexpr int noticeTop = 64, noticeWidth = 820, noticeX = (1160 - noticeWidth) / 2;
constexpr int noticeButtonX = noticeX + noticeWidth - 16 - 110;
constexpr int noticeBottom = noticeTop + velun::AudioProblemBanner::height;
// The track list when it is open (collapsed it is a 50 px strip at its left).
const juce::Rectangle<int> trackListArea { 100, 300, 190, 300 };

const juce::StringArray noSoundServer { "PULSE_SERVER=unix:/nonexistent/sorvane-no-server" };

juce::File settingsFile()
{
    return juce::File ("~/.config").getChildFile ("Sorvane.settings");
}

/** Mean difference per channel (0..255) of two screenshots over an area of both. */
double meanDifference (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    area = area.getIntersection (a.getBounds()).getIntersection (b.getBounds());
    if (area.isEmpty())
        return 255.0;
    double sum = 0.0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            sum += std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen())
                   + std::abs (p.getBlue() - q.getBlue());
        }
    return sum / (3.0 * area.getWidth() * area.getHeight());
}

/** The smallest box holding every pixel of `within` that differs clearly between two
    screenshots. */
juce::Rectangle<int> changedArea (const juce::Image& before, const juce::Image& after, juce::Rectangle<int> within)
{
    within = within.getIntersection (before.getBounds()).getIntersection (after.getBounds());
    int left = within.getRight(), top = within.getBottom(), right = -1, bottom = -1;
    for (int y = within.getY(); y < within.getBottom(); ++y)
        for (int x = within.getX(); x < within.getRight(); ++x)
        {
            const auto p = before.getPixelAt (x, y), q = after.getPixelAt (x, y);
            if (std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen())
                    + std::abs (p.getBlue() - q.getBlue()) > 40)
            {
                left = std::min (left, x);
                right = std::max (right, x);
                top = std::min (top, y);
                bottom = std::max (bottom, y);
            }
        }
    return right < 0 ? juce::Rectangle<int>() : juce::Rectangle<int>::leftTopRightBottom (left, top, right + 1, bottom + 1);
}

/** The play button's triangle is white while the transport plays, muted grey otherwise. */
bool playButtonLit (const juce::Image& shot)
{
    int brightest = 0;
    for (int y = buttonY - 3; y <= buttonY + 3; ++y)
        for (int x = playX - 2; x <= playX + 3; ++x)
        {
            const auto c = shot.getPixelAt (x, y);
            brightest = std::max ({ brightest, (int) c.getRed(), (int) c.getGreen(), (int) c.getBlue() });
        }
    return brightest > 225;
}

/** Takes screenshots until one shows what `shows` looks for, for up to `timeoutMs`; returns
    whether one did (the last one is saved under `name`). */
bool waitForScreenshot (const App& app, const juce::String& name, const std::function<bool (const juce::Image&)>& shows,
                        int timeoutMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    for (;;)
    {
        const auto shot = appdriver::screenshot (app.window, name);
        if (shot.isValid() && shows (shot))
            return true;
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::Thread::sleep (200);
    }
}

/** Makes the window the active one, as a click on its title bar or the window manager's
    switcher does; the inside is not clicked. */
void activate (const App& app)
{
    appdriver::run ({ "xdotool", "windowactivate", "--sync", app.window });
    juce::Thread::sleep (300);
}

/** Closes the device dialog as a person does with the keyboard: it is made the active window and
    Escape is pressed. Returns once it is gone; says what it saw when it did not go. */
testing::AssertionResult closeDeviceDialogWithEscape (const juce::String& dialog, int timeoutMs = 15000)
{
    appdriver::run ({ "xdotool", "windowactivate", "--sync", dialog });
    juce::Thread::sleep (300);
    appdriver::run ({ "xdotool", "key", "Escape" });

    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    juce::String open;
    while (juce::Time::getMillisecondCounter() < end)
    {
        open = appdriver::run ({ "xdotool", "search", "--onlyvisible", "--name", velun::AudioSettingsPanel::windowTitle }).trim();
        if (open.isEmpty())
            return testing::AssertionSuccess();
        juce::Thread::sleep (100);
    }
    return testing::AssertionFailure() << "the device dialog is still open: " << open << ", active window "
                                       << appdriver::run ({ "xdotool", "getactivewindow" }).trim();
}

class StandaloneWindowSeams : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! appdriver::hasDisplay())
            GTEST_SKIP() << "needs an X display (scripts/with-display.sh)";
        settingsFile().deleteFile();
    }

    bool skipWithoutPacedAudio()
    {
        if (appdriver::hasPacedAudio())
            return false;
        std::cout << "no paced audio device: run under scripts/with-audio.sh, which needs pulseaudio and "
                     "libasound2-plugins (scripts/setup-debian.sh installs them)" << std::endl;
        return true;
    }
};
} // namespace

//==============================================================================
TEST_F (StandaloneWindowSeams, SpacePlaysAtOnceAfterLaunchAndAfterTheDeviceDialogCloses)
{
    if (skipWithoutPacedAudio())
        GTEST_SKIP();

    App app;
    ASSERT_TRUE (app.launch());
    ASSERT_TRUE (app.waitForWindow().isNotEmpty()) << "the app's window never appeared";
    activate (app);

    // No click in the window first: the keys go where the window sends them.
    app.keys ({ "space" });
    EXPECT_TRUE (waitForScreenshot (app, "standalone-space-plays-after-launch", playButtonLit))
        << "Space right after launch did not start the transport";

    // The device dialog, opened from the gear's menu and closed with Escape: with the window
    // active again, Space pauses.
    app.click (gearX, buttonY);
    juce::Thread::sleep (600);
    app.keys ({ "Down", "Down", "Return" });
    const auto dialog = appdriver::waitForWindowNamed (velun::AudioSettingsPanel::windowTitle, 15000);
    ASSERT_TRUE (dialog.isNotEmpty()) << "the device dialog did not open";
    ASSERT_TRUE (closeDeviceDialogWithEscape (dialog));
    activate (app);

    app.keys ({ "space" });
    EXPECT_TRUE (waitForScreenshot (app, "standalone-space-pauses-after-dialog",
                                    [] (const juce::Image& shot) { return ! playButtonLit (shot); }))
        << "Space after the device dialog closed did not pause the transport";

    ASSERT_TRUE (app.quit());
}

//==============================================================================
TEST_F (StandaloneWindowSeams, ShortcutsWorkAtOnceWithTheAudioNoticeShowingAndAfterItsDialogCloses)
{
    // No device: the notice shows, and its button is what opens the dialog.
    App app;
    ASSERT_TRUE (app.launch (noSoundServer));
    ASSERT_TRUE (app.waitForWindow().isNotEmpty()) << "the app's window never appeared";
    activate (app);
    const auto open = appdriver::screenshot (app.window, "standalone-track-list-open");

    // Ctrl+B folds the track list away and brings it back: no click in the window first.
    const auto differsFromOpen = [open] (const juce::Image& shot) { return meanDifference (shot, open, trackListArea) > 8.0; };
    app.keys ({ "ctrl+b" });
    EXPECT_TRUE (waitForScreenshot (app, "standalone-track-list-folded-after-launch", differsFromOpen))
        << "Ctrl+B right after launch did not fold the track list";

    // A click under heavy load is sometimes lost (see the notice's test in StandaloneAppTest):
    // a person clicks again, and so does the test, saying so.
    app.click (noticeButtonX, noticeTop + velun::AudioProblemBanner::height / 2);
    auto dialog = appdriver::waitForWindowNamed (velun::AudioSettingsPanel::windowTitle, 10000);
    if (dialog.isEmpty())
    {
        std::cout << "the first click on the notice's button opened nothing; clicking again" << std::endl;
        app.click (noticeButtonX, noticeTop + velun::AudioProblemBanner::height / 2);
        dialog = appdriver::waitForWindowNamed (velun::AudioSettingsPanel::windowTitle, 15000);
    }
    ASSERT_TRUE (dialog.isNotEmpty()) << "the notice's button did not open the device dialog";
    ASSERT_TRUE (closeDeviceDialogWithEscape (dialog));
    activate (app);

    app.keys ({ "ctrl+b" });
    EXPECT_TRUE (waitForScreenshot (app, "standalone-track-list-back-after-dialog",
                                    [differsFromOpen] (const juce::Image& shot) { return ! differsFromOpen (shot); }))
        << "Ctrl+B after the device dialog closed did not bring the track list back";

    ASSERT_TRUE (app.quit());
}

//==============================================================================
TEST_F (StandaloneWindowSeams, TheGearMenuOpensAboveTheAudioNotice)
{
    // The menu drawn without the notice (a device plays) is what it must look like with it.
    if (skipWithoutPacedAudio())
        GTEST_SKIP();

    // Where the menu is: what opening it changed in a band of rows just under the notice's
    // place (meters, LFO-driven controls and grains elsewhere move on their own while a device
    // runs).
    const juce::Rectangle<int> underTheNotice { 0, noticeBottom + 4, 1160, 36 };

    const auto openGearMenu = [&underTheNotice] (App& app, const juce::String& name)
    {
        const auto before = appdriver::screenshot (app.window, name + "-closed");
        // A click on a window that has just appeared may never arrive: clicked again then.
        app.clickUntil (gearX, buttonY, [&]
        {
            return changedArea (before, appdriver::screenshot (app.window, name), underTheNotice).getWidth() > 150;
        });
        juce::Thread::sleep (800);
        return std::make_pair (before, appdriver::screenshot (app.window, name));
    };
    juce::Image reference;
    juce::Rectangle<int> menuColumns;
    {
        App app;
        ASSERT_TRUE (app.launch());
        ASSERT_TRUE (app.waitForWindow().isNotEmpty());
        const auto [closed, open] = openGearMenu (app, "standalone-gear-menu");
        reference = open;
        menuColumns = changedArea (closed, open, underTheNotice);
        std::cout << "the gear menu spans x " << menuColumns.getX() << " to " << menuColumns.getRight() << std::endl;
        ASSERT_TRUE (app.quit());
    }
    ASSERT_GT (menuColumns.getWidth(), 150) << "no menu opened";
    ASSERT_GT (menuColumns.getRight(), gearX) << "the menu opens under the gear";
    ASSERT_LT (menuColumns.getX(), noticeX + noticeWidth) << "the menu and the notice share columns";

    App app;
    ASSERT_TRUE (app.launch (noSoundServer));
    ASSERT_TRUE (app.waitForWindow().isNotEmpty());
    const auto [closed, open] = openGearMenu (app, "standalone-gear-menu-over-notice");
    EXPECT_GT (meanDifference (closed, reference, { noticeX, noticeTop, 200, 40 }), 8.0) << "the notice shows";

    // The menu's card where the notice would cover it, in from the card's shadow, from the top
    // bar to below the notice: its header, "Add Audio Files..." and "Audio / MIDI Device
    // Settings...".
    const auto card = juce::Rectangle<int>::leftTopRightBottom (menuColumns.getX() + 16, topBarHeight + 12,
                                                                std::min (menuColumns.getRight() - 16, noticeX + noticeWidth),
                                                                noticeBottom + 40);
    const auto difference = meanDifference (open, reference, card);
    std::cout << "the menu's top over the notice differs by " << difference << " of 255 on average" << std::endl;
    EXPECT_LT (difference, 3.0) << "the menu's first items differ from the menu drawn without the notice, in "
                                << card.toString();

    ASSERT_TRUE (app.quit());
}

//==============================================================================
TEST_F (StandaloneWindowSeams, TheWindowManagerHasTheSizeLimitsWithinTwoSecondsOfTheWindowMapping)
{
    struct Launch
    {
        const char* what;
        bool withDevice;
    };
    const Launch launches[] { { "with a device", true }, { "without a device", false },
                              { "with a device", true }, { "without a device", false } };

    for (const auto& launch : launches)
    {
        SCOPED_TRACE (launch.what);
        if (launch.withDevice && ! appdriver::hasPacedAudio())
            continue;

        App app;
        ASSERT_TRUE (app.launch (launch.withDevice ? juce::StringArray() : noSoundServer));

        // Mapped: xdotool finds only windows that are viewable.
        const auto end = juce::Time::getMillisecondCounter() + 120000;
        while (app.window.isEmpty() && app.isRunning() && juce::Time::getMillisecondCounter() < end)
        {
            app.window = appdriver::run ({ "xdotool", "search", "--onlyvisible", "--name", "Sorvane$" }).trim();
            if (app.window.isEmpty())
                juce::Thread::sleep (50);
        }
        ASSERT_TRUE (app.window.isNotEmpty()) << "the app's window never appeared";
        const auto mapped = juce::Time::getMillisecondCounter();

        // Looked at until two seconds after the mapping, the last look started within them.
        juce::String hints;
        juce::uint32 lookedAt = mapped;
        while (! hints.contains ("maximum size") && lookedAt - mapped <= 2000)
        {
            juce::Thread::sleep (50);
            lookedAt = juce::Time::getMillisecondCounter();
            hints = appdriver::run ({ "xprop", "-id", app.window, "WM_NORMAL_HINTS" });
        }
        std::cout << launch.what << ": the limits " << (hints.contains ("maximum size") ? "" : "not ")
                  << "seen " << (int) (lookedAt - mapped) << " ms after the window mapped" << std::endl;
        EXPECT_LE (lookedAt - mapped, 2000u);
        EXPECT_TRUE (hints.contains ("minimum size: 980 by 720")) << hints;
        EXPECT_TRUE (hints.contains ("maximum size: 1920 by 1440")) << hints;

        ASSERT_TRUE (app.quit());
    }
}
