// Where the standalone app's window opens: the placement rule on its own, and the built app on a
// virtual screen of each common size, with a window manager framing it, measured from outside.
#include "standalone/AppDriver.h"

#include "standalone/WindowPlacement.h"
#include "ui/PluginEditor.h"

#include <fcntl.h>

namespace
{
const juce::Point<int> defaultSize { VelunAudioProcessorEditor::defaultWidth, VelunAudioProcessorEditor::defaultHeight };
const juce::Point<int> minimumSize { VelunAudioProcessorEditor::minWidth, VelunAudioProcessorEditor::minHeight };

//==============================================================================
struct RuleCase
{
    const char* what;
    juce::Array<juce::Rectangle<int>> workAreas;
    std::optional<juce::Point<int>> remembered;
    juce::Point<int> mouse;
    juce::Rectangle<int> expectedFrame;
};

TEST (WindowPlacementRule, TheTitleBarIsOnAScreenAndTheWindowFitsWhereItCan)
{
    const juce::BorderSize<int> frame { 24, 1, 4, 1 }; // top, left, bottom, right
    const auto frameFor = [&frame] (int x, int y, int insideWidth, int insideHeight)
    { return juce::Rectangle<int> (x, y, insideWidth + frame.getLeftAndRight(), insideHeight + frame.getTopAndBottom()); };

    const juce::Rectangle<int> fullHd { 0, 0, 1920, 1080 }, laptop { 0, 0, 1366, 768 }, netbook { 0, 0, 1024, 600 };
    // A panel along the top of the primary screen; a second screen to its right.
    const juce::Rectangle<int> underPanel { 0, 32, 1920, 1048 }, right { 1920, 0, 1280, 1024 };

    const RuleCase cases[] {
        { "fits: centred", { fullHd }, {}, {}, frameFor (379, 96, 1160, 860) },
        { "too low for the default: shrunk to the screen's height", { laptop }, {}, {}, frameFor (102, 0, 1160, 740) },
        { "not even the minimum fits: at the top-left, across where it fits", { netbook }, {}, {},
          frameFor (0, 0, 1022, 720) },
        { "remembered and inside: kept", { fullHd }, juce::Point<int> { 100, 50 }, {}, frameFor (100, 50, 1160, 860) },
        { "remembered a little past the right edge: shifted in", { fullHd }, juce::Point<int> { 800, 100 }, {},
          frameFor (1920 - 1162, 100, 1160, 860) },
        { "remembered far off on a bigger screen: centred", { laptop }, juce::Point<int> { 1300, 500 }, {},
          frameFor (102, 0, 1160, 740) },
        { "remembered on no screen: centred", { fullHd }, juce::Point<int> { -3000, 4000 }, {}, frameFor (379, 96, 1160, 860) },
        { "remembered at the end of the numbers (a damaged settings file): centred", { fullHd },
          juce::Point<int> { std::numeric_limits<int>::max() - 10, std::numeric_limits<int>::min() + 10 }, {},
          frameFor (379, 96, 1160, 860) },
        { "remembered above the work area (under a panel): moved down", { underPanel }, juce::Point<int> { 300, 10 }, {},
          frameFor (300, 32, 1160, 860) },
        { "nothing remembered: on the screen with the mouse", { fullHd, right }, {}, { 2500, 500 },
          frameFor (1920 + 59, 68, 1160, 860) },
        { "remembered on the second screen: kept there", { fullHd, right }, juce::Point<int> { 2000, 40 }, {},
          frameFor (2000, 40, 1160, 860) },
        // 2560 x 1600 at a scale of 2, as JUCE reports it: 1280 x 800 logical pixels.
        { "scale 2: shrunk to the logical screen", { juce::Rectangle<int> (0, 0, 1280, 800) }, {}, {}, frameFor (59, 0, 1160, 772) },
        { "scale 2, a place kept at scale 1: centred", { juce::Rectangle<int> (0, 0, 1280, 800) }, juce::Point<int> { 1200, 700 }, {},
          frameFor (59, 0, 1160, 772) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        velun::WindowPlacementRequest request;
        request.workAreas = c.workAreas;
        request.rememberedFrameTopLeft = c.remembered;
        request.wantedSize = defaultSize;
        request.minimumSize = minimumSize;
        request.frame = frame;
        request.mouse = c.mouse;
        EXPECT_EQ (velun::placeWindowFrame (request), c.expectedFrame);
    }
}

//==============================================================================
/** A virtual X screen of its own (Xvfb) with a window manager (openbox) running on it, for as
    long as this lives; the window manager keeps `topMargin` pixels along the top out of the
    work area, as it would for a panel there. */
class PrivateScreen
{
public:
    PrivateScreen (int width, int height, int dpi, int topMargin)
        : display ({ "-screen", "0", std::to_string (width) + "x" + std::to_string (height) + "x24", "-dpi", std::to_string (dpi) })
    {
        const auto config = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("sorvane-openbox-top-" + juce::String (topMargin) + ".xml");
        config.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
                                "  <margins><top>" + juce::String (topMargin) + "</top></margins>\n"
                                "</openbox_config>\n");

        name = display.start();
        if (name.isEmpty())
            return;

        const appdriver::PreparedCommand openbox ({ "openbox", "--config-file", config.getFullPathName().toStdString() },
                                                  { "DISPLAY=" + name.toStdString() });
        windowManager = fork();
        if (windowManager == 0)
        {
            const auto devNull = open ("/dev/null", O_WRONLY);
            dup2 (devNull, 1);
            dup2 (devNull, 2);
            openbox.execInChild();
        }
        // A window opened before the window manager is there dies (see scripts/with-display.sh).
        for (int i = 0; i < 300; ++i)
        {
            if (appdriver::run ({ "xprop", "-display", name, "-root", "_NET_SUPPORTING_WM_CHECK" }).contains ("window id"))
            {
                ready = true;
                break;
            }
            juce::Thread::sleep (100);
        }
    }

    /** The window manager goes first, then the screen. */
    ~PrivateScreen()
    {
        if (windowManager > 0)
        {
            ::kill (windowManager, SIGTERM);
            waitpid (windowManager, nullptr, 0);
        }
    }

    bool ready = false;
    juce::String name;

private:
    appdriver::PrivateDisplay display;
    pid_t windowManager = -1;
};

/** The integers of an X property as xprop prints it ("NAME(CARDINAL) = 1, 2, 3"). */
juce::Array<int> propertyValues (const juce::StringArray& xpropArgs)
{
    const auto text = appdriver::run (xpropArgs).fromFirstOccurrenceOf ("=", false, false);
    juce::Array<int> values;
    for (const auto& v : juce::StringArray::fromTokens (text, ",", ""))
        if (v.trim().isNotEmpty())
            values.add (v.trim().getIntValue());
    return values;
}

/** The window's inside on the screen, in the screen's own pixels. */
juce::Rectangle<int> insideOnScreen (const juce::String& window)
{
    juce::Rectangle<int> inside;
    for (const auto& line : juce::StringArray::fromLines (appdriver::run ({ "xwininfo", "-id", window })))
    {
        const auto value = line.fromLastOccurrenceOf (":", false, false).trim().getIntValue();
        if (line.contains ("Absolute upper-left X:")) inside.setX (value);
        else if (line.contains ("Absolute upper-left Y:")) inside.setY (value);
        else if (line.trim().startsWith ("Width:")) inside.setWidth (value);
        else if (line.trim().startsWith ("Height:")) inside.setHeight (value);
    }
    return inside;
}

struct Measured
{
    juce::Rectangle<int> inside, frame, workArea;
    juce::BorderSize<int> extents;
};

/** The window's frame (title bar included), from its inside and the frame extents the window
    manager gives it, once both have stayed the same for a second (the app may place the window
    again once it knows its frame). */
std::optional<Measured> measureSettled (const juce::String& window)
{
    std::optional<Measured> last;
    int sameFor = 0;
    for (int look = 0; look < 60 && sameFor < 5; ++look)
    {
        juce::Thread::sleep (200);
        const auto extents = propertyValues ({ "xprop", "-id", window, "_NET_FRAME_EXTENTS" }); // left, right, top, bottom
        const auto workArea = propertyValues ({ "xprop", "-root", "_NET_WORKAREA" });
        if (extents.size() < 4 || workArea.size() < 4)
            continue;
        Measured m;
        m.inside = insideOnScreen (window);
        m.extents = juce::BorderSize<int> (extents[2], extents[0], extents[3], extents[1]);
        m.frame = m.extents.addedTo (m.inside);
        m.workArea = { workArea[0], workArea[1], workArea[2], workArea[3] };
        sameFor = last && last->frame == m.frame ? sameFor + 1 : 0;
        last = m;
    }
    if (sameFor < 5)
        return std::nullopt;
    return last;
}

/** Along one side: inside the work area where the window fits there, else starting where the
    work area starts. */
bool placedAlong (int start, int length, int areaStart, int areaLength, bool fits)
{
    return fits ? (start >= areaStart && start + length <= areaStart + areaLength) : start == areaStart;
}

/** Makes GNOME's scaling factor (org.gnome.desktop.interface scaling-factor, which JUCE asks
    gsettings for) read 2 for processes given the returned environment, through a schema of the
    test's own and gsettings' memory store. Empty when the GLib tools are missing: JUCE then
    takes its scale from the screen's DPI, which the screen is made with. */
juce::StringArray gnomeScaleOfTwo()
{
    static const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("sorvane-gnome-scale-2");
    if (! folder.getChildFile ("gschemas.compiled").existsAsFile())
    {
        folder.createDirectory();
        folder.getChildFile ("org.gnome.desktop.interface.gschema.xml")
            .replaceWithText ("<schemalist>\n"
                              "  <schema id=\"org.gnome.desktop.interface\" path=\"/org/gnome/desktop/interface/\">\n"
                              "    <key name=\"scaling-factor\" type=\"u\"><default>2</default></key>\n"
                              "  </schema>\n"
                              "</schemalist>\n");
        appdriver::run ({ "glib-compile-schemas", folder.getFullPathName() });
    }
    if (! folder.getChildFile ("gschemas.compiled").existsAsFile())
        return {};
    return { "GSETTINGS_SCHEMA_DIR=" + folder.getFullPathName(), "GSETTINGS_BACKEND=memory" };
}

struct ScreenRow
{
    const char* what;
    int width, height;
    std::optional<juce::Point<int>> remembered; // the frame's top-left, as the app keeps it
    bool keepsRememberedPlace = false;
    int scale = 1;
    const char* screenshot = nullptr;
    int panelHeight = 0;
};

class StandaloneWindowPlacement : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const auto* tool : { "Xvfb", "openbox", "xprop", "xwininfo", "xdotool" })
            if (appdriver::run ({ "sh", "-c", juce::String ("command -v ") + tool }).isEmpty())
                GTEST_SKIP() << tool << " is missing (scripts/setup-debian.sh installs it)";
    }
};
} // namespace

TEST_F (StandaloneWindowPlacement, TheWindowOpensWhereItsTitleBarCanBeReachedOnEveryScreenSize)
{
    const ScreenRow rows[] {
        { "1920x1080, fresh start", 1920, 1080 },
        { "1366x768, fresh start", 1366, 768, {}, false, 1, "standalone-window-placed-1366x768" },
        { "1024x600, fresh start", 1024, 600, {}, false, 1, "standalone-window-placed-1024x600" },
        { "last placed at (1300, 500) on 2560x1440, started on 1366x768", 1366, 768, juce::Point<int> { 1300, 500 } },
        { "last placed partly off the right edge of 1920x1080", 1920, 1080, juce::Point<int> { 860, 120 }, true },
        { "2560x1600 at a scale of 2, fresh start", 2560, 1600, {}, false, 2 },
        { "1366x768 with a 40 px panel along the top, fresh start", 1366, 768, {}, false, 1, nullptr, 40 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        PrivateScreen screen (row.width, row.height, 96 * row.scale, row.panelHeight);
        ASSERT_TRUE (screen.ready) << "no virtual screen with a window manager";
        const appdriver::ScopedDisplay onScreen (screen.name);

        appdriver::settingsFile().deleteFile();
        if (row.remembered)
        {
            auto settings = appdriver::openSettings();
            settings->setValue ("windowX", row.remembered->x);
            settings->setValue ("windowY", row.remembered->y);
            ASSERT_TRUE (settings->saveIfNeeded());
        }

        // No sound server: where the window opens does not depend on one, and the launch is quicker.
        juce::StringArray env { "PULSE_SERVER=unix:/nonexistent/sorvane-no-server" };
        if (row.scale == 2)
            env.addArray (gnomeScaleOfTwo());

        appdriver::App app;
        ASSERT_TRUE (app.launch (env));
        ASSERT_TRUE (app.waitForWindow().isNotEmpty()) << "the app's window never appeared";
        const auto measured = measureSettled (app.window);
        ASSERT_TRUE (measured.has_value()) << "the window manager never framed the window, or it kept moving";
        if (row.screenshot != nullptr)
        {
            // The whole screen, to see where the window is on it.
            const auto shot = appdriver::screenshot ("root", row.screenshot);
            EXPECT_EQ (shot.getBounds(), juce::Rectangle<int> (row.width, row.height)) << "no screenshot of the screen";
        }

        const auto& [inside, frame, workArea, extents] = *measured;
        ASSERT_EQ (workArea.getY(), row.panelHeight) << "the window manager keeps no room for the panel";
        std::cout << row.what << ": inside " << inside.toString() << ", frame " << frame.toString()
                  << ", work area " << workArea.toString() << std::endl;

        // Where the window fits at its smallest, all of it is on screen; where it cannot, its
        // top-left (the title bar, Play, Record and the settings) is.
        const auto fitsAlong = [] (int minimum, int frameLength, int areaLength) { return minimum + frameLength <= areaLength; };
        const auto fitsAcross = fitsAlong (minimumSize.x * row.scale, extents.getLeftAndRight(), workArea.getWidth());
        const auto fitsDown = fitsAlong (minimumSize.y * row.scale, extents.getTopAndBottom(), workArea.getHeight());
        EXPECT_TRUE (placedAlong (frame.getX(), frame.getWidth(), workArea.getX(), workArea.getWidth(), fitsAcross)
                     && placedAlong (frame.getY(), frame.getHeight(), workArea.getY(), workArea.getHeight(), fitsDown))
            << "the frame " << frame.toString() << " is not inside the work area " << workArea.toString()
            << " where it fits, or not at its top-left where it cannot";
        // Never below the editor's minimum, never larger than it was made.
        EXPECT_GE (inside.getWidth(), minimumSize.x * row.scale);
        EXPECT_GE (inside.getHeight(), minimumSize.y * row.scale);
        EXPECT_LE (inside.getWidth(), defaultSize.x * row.scale);
        EXPECT_LE (inside.getHeight(), defaultSize.y * row.scale);
        if (row.scale == 2)
            EXPECT_EQ (inside.getWidth(), defaultSize.x * 2) << "not opened at a scale of 2";
        if (row.keepsRememberedPlace)
        {
            EXPECT_EQ (frame.getY(), row.remembered->y) << "a window a little off the edge is shifted, not moved away";
        }
        else
        {
            // A fresh start, or a place too far off: the frame, title bar included, is centred
            // along each side where the window fits (give or take the rounding of a half pixel,
            // one logical pixel at a scale).
            const auto centredAlong = [&row] (int start, int length, int areaStart, int areaLength)
            { return std::abs (2 * start + length - (2 * areaStart + areaLength)) <= 2 * row.scale; };
            if (fitsAcross)
                EXPECT_TRUE (centredAlong (frame.getX(), frame.getWidth(), workArea.getX(), workArea.getWidth()))
                    << "the frame " << frame.toString() << " is not centred across " << workArea.toString();
            if (fitsDown)
                EXPECT_TRUE (centredAlong (frame.getY(), frame.getHeight(), workArea.getY(), workArea.getHeight()))
                    << "the frame " << frame.toString() << " is not centred down " << workArea.toString();
        }

        ASSERT_TRUE (app.quit());
    }
    // What the last row left remembered would place the next test's window.
    appdriver::settingsFile().deleteFile();
}
