// The built app keeps a session's unsaved state across a relaunch, whatever the session was: a
// factory snapshot, one tied to a snapshot file, or a new starter session. Edited, it comes back
// with the unsaved-changes dot and the next-snapshot arrow asks before leaving it; untouched, it
// comes back clean and the arrow moves on at once. Driven as a person drives it: clicks on the
// top bar and the gear menu, quit between launches.
#include "standalone/AppDriver.h"
#include "standalone/SessionEdits.h"

#include "processor/PluginProcessor.h"
#include "standalone/StandaloneHost.h"
#include "standalone/StandaloneWindow.h"
#include "ui/ThemePalette.h"
#include "ui/TopBarComponent.h"

#include <cmath>

namespace
{
using appdriver::App;
using namespace sessionedits;

const int barY = (int) topBar.cy;
const int previousArrowX = (int) (topBar.titleX + 11.0f), nextArrowX = (int) (topBar.titleX + topBar.titleW - 11.0f);
const int gearX = (int) (topBar.gearX + 14.0f);

const char* const snapshotFileName = "Relaunch Check.velun";

struct SavedSession
{
    bool present = false;
    float masterVolume = -1.0f;
    int factoryIndex = -2;
    juce::String file;
};

/** The session the app left in its settings when it quit. */
SavedSession readSavedSession()
{
    SavedSession saved;
    auto settings = appdriver::openSettings();
    juce::MemoryBlock block;
    if (! block.fromBase64Encoding (settings->getValue (velun::StandaloneHost::sessionStateKey)))
        return saved;
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    if (xml == nullptr)
        return saved;
    saved.present = true;
    saved.masterVolume = (float) xml->getDoubleAttribute ("masterVolume", -1.0);
    saved.factoryIndex = xml->getIntAttribute ("factoryPresetIdx", -2);
    saved.file = settings->getValue (velun::StandaloneHost::sessionFileKey);
    return saved;
}

/** Mean brightness of the rack, well below the prompt's card: the prompt dims the whole window. */
double rackBrightness (const juce::Image& shot)
{
    double sum = 0.0;
    int n = 0;
    for (int y = 660; y < 840 && y < shot.getHeight(); y += 3)
        for (int x = 10; x < shot.getWidth() - 10; x += 3, ++n)
            sum += shot.getPixelAt (x, y).getPerceivedBrightness();
    return n > 0 ? sum / n : 0.0;
}

/** Whether two shots of the window are the same within an area. */
bool sameIn (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

/** The session's name in the title box, between its dot and its arrows. */
const juce::Rectangle<int> sessionName ((int) topBar.titleX + 36, barY - 7, (int) topBar.titleW - 76, 15);
/** Where the gear menu opens, over the waveform. */
const juce::Rectangle<int> underTheGear (gearX - 280, 60, 240, 70);

/** A shot of the window with the pointer resting at a point: what a click there is told by. */
juce::Image restingAt (const appdriver::App& app, int x, int y, const juce::String& name)
{
    app.moveTo (x, y);
    juce::Thread::sleep (400);
    return appdriver::screenshot (app.window, name);
}

enum class Session
{
    factorySnapshot,
    snapshotFile,
    starterSession,
    fromSettingsOfBefore,   // settings written before the clean point was kept
    withDamagedCleanPoint,  // a clean point that is no session
};

struct Case
{
    const char* name;   // also the screenshots' name
    Session session;
    bool edited;
    bool comesBackUnsaved;
};

class StandaloneRelaunch : public ::testing::TestWithParam<Case>
{
protected:
    void SetUp() override
    {
        if (! appdriver::hasDisplay())
            GTEST_SKIP() << "needs an X display (scripts/with-display.sh)";
        appdriver::settingsFile().deleteFile();
        snapshotFile().deleteFile();
    }

    void TearDown() override { snapshotFile().deleteFile(); }

    static juce::File snapshotFile() { return VelunAudioProcessor::getPresetsDirectory().getChildFile (snapshotFileName); }

    /** The first launch: makes the case's session, edits it or not, quits. */
    void makeSession (const Case& c)
    {
        if (c.session == Session::fromSettingsOfBefore || c.session == Session::withDamagedCleanPoint)
        {
            // Only the session's block, as earlier versions kept it, or with a clean point cut short.
            auto processor = velun::createStandaloneProcessor();
            const auto clean = processor->getSavedStateBlock();
            if (c.edited)
                processor->masterVolume = quarterWay.volume();
            juce::MemoryBlock state;
            processor->getStateInformation (state);
            auto settings = appdriver::openSettings();
            settings->setValue (velun::StandaloneHost::sessionStateKey, state.toBase64Encoding());
            if (c.session == Session::withDamagedCleanPoint)
                settings->setValue (velun::StandaloneHost::sessionCleanStateKey,
                                    juce::MemoryBlock (clean.getData(), clean.getSize() / 2).toBase64Encoding());
            ASSERT_TRUE (settings->save());
            return;
        }

        if (c.session == Session::snapshotFile)
        {
            auto processor = velun::createStandaloneProcessor();
            ASSERT_TRUE (processor->saveSessionToFile (snapshotFile()));
        }

        App app;
        ASSERT_TRUE (app.launch());
        ASSERT_TRUE (app.waitForWindow().isNotEmpty()) << "the app's window never appeared";

        if (c.session == Session::snapshotFile)
        {
            // From the first factory snapshot the previous arrow steps back to the last file.
            const auto titled = velun::StandaloneWindow::makeTitle (snapshotFile());
            ASSERT_TRUE (app.clickUntil (previousArrowX, barY, [&] { return app.title() == titled; }, 10000))
                << "the snapshot file did not load";
        }
        else if (c.session == Session::starterSession)
        {
            // The gear menu's "New Starter Session".
            const auto before = restingAt (app, gearX, barY, juce::String ("standalone-relaunch-") + c.name + "-on-gear");
            ASSERT_TRUE (app.clickUntil (gearX, barY, [&]
            {
                const auto shot = appdriver::screenshot (app.window, juce::String ("standalone-relaunch-") + c.name + "-gear-menu");
                return ! sameIn (shot, before, underTheGear);
            })) << "the gear menu did not open";
            juce::Thread::sleep (300);
            app.keys ({ "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Return" });
            juce::Thread::sleep (1500);
        }

        if (c.edited)
            ASSERT_TRUE (editWithFader (app, quarterWay, juce::String ("standalone-relaunch-") + c.name + "-first"))
                << "the session did not count the fader's click as a change";
        juce::Thread::sleep (500);
        ASSERT_TRUE (app.quit()) << "the app did not quit cleanly";
    }
};

const Case cases[] = {
    { "factory-snapshot-edited", Session::factorySnapshot, true, true },
    { "factory-snapshot-untouched", Session::factorySnapshot, false, false },
    { "snapshot-file-edited", Session::snapshotFile, true, true },
    { "snapshot-file-untouched", Session::snapshotFile, false, false },
    { "starter-session-edited", Session::starterSession, true, true },
    { "starter-session-untouched", Session::starterSession, false, false },
    // Nothing tells what was clean: the session comes back, counted clean, as it did before.
    { "settings-of-before-edited", Session::fromSettingsOfBefore, true, false },
    // Nothing of the damaged clean point is applied: the last session alone, as above.
    { "damaged-clean-point-edited", Session::withDamagedCleanPoint, true, false },
};
} // namespace

//==============================================================================
TEST_P (StandaloneRelaunch, KeepsTheSessionsUnsavedStateAsItWas)
{
    const auto& c = GetParam();
    ASSERT_NO_FATAL_FAILURE (makeSession (c));

    const auto quitWith = readSavedSession();
    ASSERT_TRUE (quitWith.present);
    const int factoryIndex = c.session == Session::starterSession || c.session == Session::snapshotFile ? -1 : 0;
    ASSERT_EQ (quitWith.factoryIndex, factoryIndex) << "the first launch made another session";
    ASSERT_EQ (quitWith.file.isNotEmpty(), c.session == Session::snapshotFile);
    ASSERT_EQ (std::abs (quitWith.masterVolume - quarterWay.volume()) < 0.01f, c.edited) << quitWith.masterVolume;

    App app;
    ASSERT_TRUE (app.launch());
    ASSERT_TRUE (app.waitForWindow().isNotEmpty()) << "the app's window never appeared";
    if (c.session == Session::snapshotFile)
        EXPECT_EQ (app.title(), velun::StandaloneWindow::makeTitle (snapshotFile()));

    // The dot: the window checks for unsaved changes a few times a second.
    juce::Image shot;
    bool dot = false;
    for (int tries = 0; tries < 10; ++tries)
    {
        shot = appdriver::screenshot (app.window, juce::String ("standalone-relaunch-") + c.name);
        dot = unsavedDotPixels (shot) >= 4;
        if (dot == c.comesBackUnsaved)
            break;
        juce::Thread::sleep (400);
    }
    EXPECT_EQ (dot, c.comesBackUnsaved) << "the unsaved-changes dot";

    if (c.edited && ! c.comesBackUnsaved)
    {
        // Nothing told what was clean: the edit is back all the same, counted clean.
        ASSERT_TRUE (app.quit()) << "the app did not quit cleanly";
        EXPECT_NEAR (readSavedSession().masterVolume, quarterWay.volume(), 0.01f) << "the last session came back";
        return;
    }

    // The next-snapshot arrow: the prompt dims the window, or the session moves on at once.
    const auto brightBefore = rackBrightness (shot);
    ASSERT_GT (brightBefore, 0.02) << "the rack must show for the dimming to be seen";
    // The name is compared with the pointer already on the arrow, where hovering lights the box.
    const auto onArrow = restingAt (app, nextArrowX, barY, juce::String ("standalone-relaunch-") + c.name + "-on-arrow");
    bool prompted = false;
    app.clickUntil (nextArrowX, barY, [&]
    {
        const auto after = appdriver::screenshot (app.window, juce::String ("standalone-relaunch-") + c.name + "-next");
        prompted = rackBrightness (after) < brightBefore * 0.5;
        return prompted || ! sameIn (after, onArrow, sessionName);
    });
    EXPECT_EQ (prompted, c.comesBackUnsaved) << "the unsaved-changes prompt";
    ASSERT_TRUE (app.quit()) << "the app did not quit cleanly";

    const auto left = readSavedSession();
    ASSERT_TRUE (left.present);
    if (c.comesBackUnsaved)
    {
        // The prompt stood in the way: the edited session is still there.
        EXPECT_EQ (left.factoryIndex, quitWith.factoryIndex);
        EXPECT_EQ (left.file, quitWith.file);
        EXPECT_NEAR (left.masterVolume, quarterWay.volume(), 0.01f);
    }
    else
    {
        // Moved on: from the first factory snapshot to the second, from anything else to the first.
        EXPECT_EQ (left.factoryIndex, quitWith.factoryIndex == 0 ? 1 : 0);
        EXPECT_TRUE (left.file.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P (Sessions, StandaloneRelaunch, ::testing::ValuesIn (cases),
                          [] (const ::testing::TestParamInfo<Case>& info)
                          { return juce::String (info.param.name).replaceCharacter ('-', '_').toStdString(); });
