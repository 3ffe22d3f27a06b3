// Two launches of the built app under one user: the second brings the running copy's window to
// the front (from minimised) and ends, so one session is kept and every edit, made before or
// after the second launch, is in it. Then the claim itself: one per settings file, waited for
// while its copy quits.
#include "standalone/SessionEdits.h"

#include "standalone/RunningCopy.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <thread>

namespace
{
using appdriver::App;
using namespace sessionedits;

/** The app's main window shown by one process, or empty. */
juce::String windowOf (pid_t pid)
{
    if (pid <= 0)
        return {};
    const auto ids = juce::StringArray::fromLines (appdriver::run ({ "xdotool", "search", "--onlyvisible", "--pid",
                                                                     juce::String (pid), "--name", "Sorvane$" }).trim());
    return ids[ids.size() - 1].trim();
}

struct Case
{
    const char* name;
    bool editBeforeSecondLaunch;  // in the first copy, at a quarter of the fader
    bool editAfterSecondLaunch;   // in the window in front then, at two thirds
    bool firstCopyQuitsFirst;     // else the copy in front is quit first
};

class SecondLaunch : public ::testing::TestWithParam<Case>
{
protected:
    void SetUp() override
    {
        if (! appdriver::hasDisplay())
            GTEST_SKIP() << "needs an X display (scripts/with-display.sh)";
        appdriver::settingsFile().deleteFile();
    }
};

const Case cases[] = {
    // Two copies once wrote over each other: the one quit last kept its session alone.
    { "edit-before", true, false, true },
    { "edit-after", false, true, false },
    { "edits-before-and-after", true, true, false },
};
} // namespace

//==============================================================================
TEST_P (SecondLaunch, ShowsTheRunningWindowAndEveryEditIsKept)
{
    const auto& c = GetParam();
    const auto shot = juce::String ("second-launch-") + c.name;

    App first;
    ASSERT_TRUE (first.launch());
    ASSERT_TRUE (first.waitForWindow().isNotEmpty()) << "the app's window never appeared";
    if (c.editBeforeSecondLaunch)
        ASSERT_TRUE (editWithFader (first, quarterWay, shot + "-first")) << "the fader's click did not count as a change";

    // Out of sight, as a person's other windows would put it.
    appdriver::run ({ "xdotool", "windowminimize", "--sync", first.window });
    ASSERT_TRUE (windowOf (first.processId()).isEmpty()) << "the window did not minimise";

    App second;
    ASSERT_TRUE (second.launch());
    const bool secondEnded = second.waitForEnd (15000);
    EXPECT_TRUE (secondEnded) << "the second launch still runs";
    if (secondEnded)
        EXPECT_TRUE (second.endedCleanly());

    // The window in front now: the first copy's, shown again and active; or, when the second
    // runs on, its own.
    App& front = secondEnded ? first : second;
    front.window = {};
    for (int tries = 0; tries < 50 && front.window.isEmpty(); ++tries, juce::Thread::sleep (200))
        front.window = windowOf (front.processId());
    if (secondEnded)
    {
        EXPECT_TRUE (front.window.isNotEmpty()) << "the first copy's window did not come back";
        EXPECT_EQ (appdriver::run ({ "xdotool", "getactivewindow" }).trim(), front.window) << "it is not in front";
    }

    if (c.editAfterSecondLaunch)
    {
        ASSERT_TRUE (front.window.isNotEmpty());
        juce::Thread::sleep (1500);  // settled, as after any window's appearing
        ASSERT_TRUE (editWithFader (front, twoThirdsWay, shot + "-front")) << "the fader's click did not count as a change";
    }

    juce::Thread::sleep (300);
    App& other = &front == &first ? second : first;
    for (auto* copy : c.firstCopyQuitsFirst ? std::vector<App*> { &first, &second } : std::vector<App*> { &front, &other })
        if (copy->isRunning())
            ASSERT_TRUE (copy->quit()) << "the app did not quit cleanly";

    const KeptSession kept;
    EXPECT_TRUE (kept.holdsUnsaved (c.editAfterSecondLaunch ? twoThirdsWay : quarterWay)) << kept;
}

INSTANTIATE_TEST_SUITE_P (Edits, SecondLaunch, ::testing::ValuesIn (cases),
                          [] (const ::testing::TestParamInfo<Case>& info)
                          { return juce::String (info.param.name).replaceCharacter ('-', '_').toStdString(); });

//==============================================================================
TEST (RunningCopyClaim, IsOnePerSettingsFileAndWaitedForWhileItsCopyQuits)
{
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("claims", "");
    const auto mine = home.getChildFile ("a/.config/Sorvane.settings");
    const auto otherHome = home.getChildFile ("b/.config/Sorvane.settings");
    // A fresh HOME: the settings folder is made only when the first quit writes the settings.
    home.getChildFile ("a").createDirectory();
    otherHome.getParentDirectory().createDirectory();
    // The same HOME reached through a link.
    const auto linkedHome = home.getChildFile ("c");
    ASSERT_TRUE (home.getChildFile ("a").createSymbolicLink (linkedHome, true));

    /** A launch's claim, made off the message thread while the message loop answers knocks. */
    const auto claimWhileLoopRuns = [] (velun::RunningCopy& copy)
    {
        auto result = velun::RunningCopy::Claim::thisCopyRuns;
        std::atomic<bool> done { false };
        std::thread launch ([&] { result = copy.claim (3000); done = true; });
        for (int i = 0; i < 100 && ! done; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        launch.join();
        return result;
    };

    auto running = std::make_unique<velun::RunningCopy> (mine);
    int knocks = 0;
    running->onAnotherLaunch = [&] { ++knocks; };
    ASSERT_EQ (running->claim(), velun::RunningCopy::Claim::thisCopyRuns);

    struct Row
    {
        const char* what;
        juce::File settings;
        velun::RunningCopy::Claim expected;
        int knocksAfter;
    };
    const Row rows[] = {
        { "the same settings file", mine, velun::RunningCopy::Claim::otherCopyCameToFront, 1 },
        { "the same file through a link to its HOME", linkedHome.getChildFile (".config/Sorvane.settings"),
          velun::RunningCopy::Claim::otherCopyCameToFront, 2 },
        { "another HOME's settings", otherHome, velun::RunningCopy::Claim::thisCopyRuns, 2 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        velun::RunningCopy launch (row.settings);
        EXPECT_EQ (claimWhileLoopRuns (launch), row.expected);
        EXPECT_EQ (knocks, row.knocksAfter);
    }

    // A launch while the running copy quits (its loop answers no more) waits for it to end:
    // then the settings are written, and the launch has them.
    std::atomic<bool> done { false };
    auto result = velun::RunningCopy::Claim::otherCopyDoesNotAnswer;
    velun::RunningCopy next (mine);
    std::thread launch ([&] { result = next.claim (3000); done = true; });
    juce::Thread::sleep (500);
    EXPECT_FALSE (done) << "the launch did not wait for the running copy";
    running.reset();
    launch.join();
    EXPECT_EQ (result, velun::RunningCopy::Claim::thisCopyRuns);
    home.deleteRecursively();
}
