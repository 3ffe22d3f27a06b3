// A session that opens without some of its audio says which tracks, where their files were and
// why, whichever way it opened; the tracks stay in it.
#include <gtest/gtest.h>

#include "content/DemoStemGenerator.h"
#include "content/FactoryPresets.h"
#include "processor/PluginProcessor.h"
#include "support/ScopedHome.h"
#include "support/TestAudio.h"

#include <cmath>
#include <atomic>
#include <functional>
#include <initializer_list>
#include <thread>
#include <unistd.h>

namespace
{
using velun::StemFileProblem;

bool writeTone (const juce::File& file, double frequency, double seconds = 0.4)
{
    const int n = (int) (48000.0 * seconds);
    return testaudio::writeWav (file, testaudio::makeSine (1, n, 48000.0, frequency, 0.4f), 48000.0, 16);
}

juce::MemoryBlock stateOf (VelunAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

/** The state of a session with one track for each of `files`; empty when one cannot be added. */
juce::MemoryBlock stateWithTracksOf (std::initializer_list<juce::File> files)
{
    VelunAudioProcessor maker;
    maker.clearAllStems();
    for (const auto& file : files)
        if (! maker.addStemFromFile (file))
            return {};
    return stateOf (maker);
}

int storedStemCount (VelunAudioProcessor& p)
{
    const auto block = stateOf (p);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    return xml != nullptr ? juce::ValueTree::fromXml (*xml).getChildWithName ("Stems").getNumChildren() : -1;
}

/** One way a track's file can go away, and what the session must then say about it. */
struct Damage
{
    const char* what;
    const char* relativePath;                    // the file as the session saved it
    std::function<bool (const juce::File&)> apply;   // true when done; false when not possible here
    StemFileProblem expected;
    const char* skipReason;                      // why `apply` may not be possible
};

const std::vector<Damage>& damages()
{
    static const std::vector<Damage> table {
        { "its folder was moved", "Drums/kick.wav",
          [] (const juce::File& f) { return f.getParentDirectory().moveFileTo (f.getParentDirectory().getSiblingFile ("Drums (old)")); },
          StemFileProblem::folderNotFound, "" },
        { "it was renamed", "lead.wav",
          [] (const juce::File& f) { return f.moveFileTo (f.getSiblingFile ("lead final.wav")); },
          StemFileProblem::notFound, "" },
        { "it may not be read (mode 000)", "Pads/pad.wav",
          [] (const juce::File& f)
          {
              // The superuser reads a file whatever its mode: this row then proves nothing.
              return ::chmod (f.getFullPathName().toRawUTF8(), 0) == 0 && ::access (f.getFullPathName().toRawUTF8(), R_OK) != 0;
          },
          StemFileProblem::unreadable, "running as the superuser, who reads a file whatever its mode" },
        { "a folder took its place", "texture.wav",
          [] (const juce::File& f) { return f.deleteFile() && f.createDirectory(); },
          StemFileProblem::unreadable, "" },
        { "it is not audio", "notes.wav",
          [] (const juce::File& f) { return f.replaceWithText ("these are my notes, not a sound"); },
          StemFileProblem::notAudio, "" },
    };
    return table;
}

/** A saved session of the damaged tracks with one intact track between them; then the damage. */
struct DamagedSession
{
    DamagedSession()
    {
        VelunAudioProcessor p;
        p.clearAllStems();
        intact = folder.root.getChildFile ("intact.wav");
        writeTone (intact, 220.0);
        double frequency = 330.0;
        for (const auto& d : damages())
        {
            const auto file = folder.root.getChildFile (d.relativePath);
            file.getParentDirectory().createDirectory();
            writeTone (file, frequency += 55.0);
            p.addStemFromFile (file);
            if (&d == &damages().front())
                p.addStemFromFile (intact);
        }
        stemCount = p.getNumStems();
        snapshot = folder.root.getChildFile ("My Session.velun");
        p.saveSessionToFile (snapshot);
        block = stateOf (p);

        for (const auto& d : damages())
        {
            if (d.apply (folder.root.getChildFile (d.relativePath)))
                expected.push_back ({ folder.root.getChildFile (d.relativePath).getFullPathName(), d.expected });
            else
                skipped.add (juce::String (d.what) + ": " + d.skipReason);
        }
    }

    const testaudio::ScopedTempFolder folder { "open-report" };
    juce::File intact, snapshot;
    juce::MemoryBlock block;
    int stemCount = 0;
    std::vector<velun::UnreadableStemFile> expected;
    juce::StringArray skipped;
};

std::string describe (const std::vector<velun::UnreadableStemFile>& files)
{
    std::string text;
    for (const auto& f : files)
        text += f.path.toStdString() + " -> " + std::to_string ((int) f.problem) + "\n";
    return text;
}
} // namespace

TEST (SessionOpenReport, EveryWayASessionOpensNamesEachTrackWhoseFileCannotBeRead)
{
    const DamagedSession session;
    for (const auto& reason : session.skipped)
        std::cout << "[ row skipped ] " << reason << "\n";
    ASSERT_GE (session.expected.size(), 4u);

    struct Opening
    {
        const char* how;
        std::function<void (VelunAudioProcessor&)> open;
        const char* title;
    };
    const auto& s = session;
    const std::vector<Opening> openings {
        { "a host restores its state", [&s] (VelunAudioProcessor& p) { p.setStateInformation (s.block.getData(), (int) s.block.getSize()); }, "Factory" },
        { "a host restores its state on its own thread", [&s] (VelunAudioProcessor& p)
          { std::thread ([&] { p.setStateInformation (s.block.getData(), (int) s.block.getSize()); }).join(); }, "Factory" },
        { "Load Snapshot File", [&s] (VelunAudioProcessor& p) { p.loadSessionFromFile (s.snapshot); }, "My Session" },
        { "the app's relaunch of its snapshot file", [&s] (VelunAudioProcessor& p) { p.restoreSessionTiedToFile (s.block, s.snapshot); }, "My Session" },
        { "the app's relaunch without a file", [&s] (VelunAudioProcessor& p) { p.restoreSessionOverCleanPoint (s.block, s.block); }, "" },
    };

    for (const auto& opening : openings)
    {
        SCOPED_TRACE (opening.how);
        VelunAudioProcessor p;
        p.getSessionOpenReports().takeUnshown(); // the factory session it started with
        opening.open (p);

        // The session opens with the tracks whose files are readable...
        EXPECT_EQ (p.getNumStems(), s.stemCount - (int) s.expected.size());
        // ...the others stay in it, and every save writes them back...
        EXPECT_EQ (storedStemCount (p), s.stemCount);

        // ...and the window is told each one, with where it was and why, once.
        const auto report = p.getSessionOpenReports().takeUnshown();
        ASSERT_TRUE (report.has_value());
        EXPECT_EQ (describe (report->files), describe (s.expected));
        EXPECT_TRUE (report->tracksKept);
        if (juce::String (opening.title) == "My Session")
            EXPECT_EQ (report->sessionTitle, "My Session");
        EXPECT_FALSE (p.getSessionOpenReports().takeUnshown().has_value()) << "a second window would show it again";
    }
}

TEST (SessionOpenReport, ATrackRefusedForTheAudioBudgetIsNamedAtRelaunchAndFromAHostState)
{
    const testaudio::ScopedTempFolder folder ("open-report");
    const auto first = folder.root.getChildFile ("first.wav"), second = folder.root.getChildFile ("second.wav");
    ASSERT_TRUE (writeTone (first, 220.0));
    ASSERT_TRUE (writeTone (second, 330.0));

    const auto block = stateWithTracksOf ({ first, second });
    ASSERT_GT (block.getSize(), 0u);
    const auto oneStemBytes = (juce::int64) (0.4 * 48000) * (juce::int64) sizeof (float);

    const std::vector<std::pair<const char*, std::function<void (VelunAudioProcessor&)>>> openings {
        { "a host restores its state", [&] (VelunAudioProcessor& p) { p.setStateInformation (block.getData(), (int) block.getSize()); } },
        { "the app's relaunch", [&] (VelunAudioProcessor& p) { p.restoreSessionOverCleanPoint (block, block); } },
    };
    for (const auto& [how, open] : openings)
    {
        SCOPED_TRACE (how);
        VelunAudioProcessor p;
        p.setDecodedAudioBudget (oneStemBytes + oneStemBytes / 2);
        p.getSessionOpenReports().takeUnshown();
        open (p);
        EXPECT_EQ (p.getNumStems(), 1);
        EXPECT_EQ (storedStemCount (p), 2);
        const auto report = p.getSessionOpenReports().takeUnshown();
        ASSERT_TRUE (report.has_value());
        EXPECT_EQ (describe (report->files), describe ({ { second.getFullPathName(), StemFileProblem::overBudget } }));

        // With room again, the same session opens whole and there is nothing to tell.
        p.setDecodedAudioBudget (velun::SharedStemAudio::defaultBudgetBytes);
        open (p);
        EXPECT_EQ (p.getNumStems(), 2);
        EXPECT_FALSE (p.getSessionOpenReports().takeUnshown().has_value());
    }
}

TEST (SessionOpenReport, AFactorySnapshotNamesTheTrackItCouldNotLoad)
{
    const auto configs = velun::FactoryPresets::buildPresetStems (0);
    ASSERT_FALSE (configs.empty());
    const auto spoilt = velun::DemoStemGenerator::ensureFactoryStemExists (configs.front().id);
    juce::MemoryBlock original;
    ASSERT_TRUE (spoilt.loadFileAsData (original));
    // Long enough to pass for a made file, so it is not made again.
    juce::MemoryBlock junk (20000);
    for (size_t i = 0; i < junk.getSize(); ++i)
        junk[i] = (char) (i * 7 + 3);
    ASSERT_TRUE (spoilt.replaceWithData (junk.getData(), junk.getSize()));

    VelunAudioProcessor p;
    p.getSessionOpenReports().takeUnshown();
    p.loadFactoryPreset (0);
    const auto report = p.getSessionOpenReports().takeUnshown();
    spoilt.replaceWithData (original.getData(), original.getSize());

    ASSERT_TRUE (report.has_value());
    EXPECT_EQ (describe (report->files), describe ({ { spoilt.getFullPathName(), StemFileProblem::notAudio } }));
    EXPECT_FALSE (report->tracksKept) << "a factory track is made again by loading the snapshot, not kept";
}

// With ~/Music a file none of the factory sounds can be made: the first session falls back from
// factory snapshot 0 to the starter tracks, and the window hears of the session that stayed.
TEST (SessionOpenReport, TheFirstSessionNamesTheFilesOfTheSessionThatStayed)
{
    testsupport::ScopedHome home;
    ASSERT_TRUE (home.makeFileAt ("Music"));

    VelunAudioProcessor p;
    const auto report = p.getSessionOpenReports().takeUnshown();

    ASSERT_TRUE (report.has_value());
    juce::StringArray named, starter;
    for (const auto& file : report->files)
        named.add (file.path);
    for (const auto& file : velun::DemoStemGenerator::ensureStarterStemsExist())
        starter.add (file.getFullPathName());
    EXPECT_EQ (named.joinIntoString ("\n"), starter.joinIntoString ("\n"));
    EXPECT_EQ (report->sessionTitle, p.getCurrentSessionTitle());
}

//==============================================================================
// A name that is not UTF-8 (a Latin-1 "café" from an old archive) would be written into the
// session as other characters and never found again: it is refused where it is offered.
TEST (NonUtf8FileName, IsRefusedWhereverAFileIsOfferedAndAWellFormedNameStillComesBack)
{
    const testaudio::ScopedTempFolder folder ("open-report");
    const juce::String latin1Path = folder.root.getFullPathName() + juce::String (juce::CharPointer_UTF8 ("/caf\xE9 latin1.wav"));
    ASSERT_TRUE (writeTone (juce::File (latin1Path), 330.0));
    const auto utf8 = folder.root.getChildFile (juce::String::fromUTF8 ("caf\xC3\xA9 utf8.wav"));
    ASSERT_TRUE (writeTone (utf8, 440.0));

    // As the chooser and a drop hand it over: read from the folder.
    juce::File latin1;
    for (const auto& f : folder.root.findChildFiles (juce::File::findFiles, false, "*latin1.wav"))
        latin1 = f;
    ASSERT_TRUE (latin1.existsAsFile()) << "JUCE keeps the name's bytes, so the file opens";

    const std::vector<std::pair<const char*, std::function<bool (VelunAudioProcessor&)>>> offers {
        { "chosen", [&] (VelunAudioProcessor& p) { return p.addStemFromFile (latin1); } },
        { "dropped", [&] (VelunAudioProcessor& p) { return p.getSessionFace().addStemsFromFiles ({ latin1.getFullPathName() }).isEmpty(); } },
        { "replacing a track's audio", [&] (VelunAudioProcessor& p) { return p.replaceStemAudioFile (0, latin1); } },
    };
    for (const auto& [how, offer] : offers)
    {
        SCOPED_TRACE (how);
        VelunAudioProcessor p;
        p.clearAllStems();
        ASSERT_TRUE (p.addStemFromFile (utf8));
        EXPECT_FALSE (offer (p));
        ASSERT_EQ (p.getNumStems(), 1);
        EXPECT_EQ (p.getStemAt (0)->file, utf8);

        // Whatever the session holds comes back from its file byte for byte.
        const auto snapshot = folder.root.getChildFile ("names.velun");
        ASSERT_TRUE (p.saveSessionToFile (snapshot));
        VelunAudioProcessor reopened;
        ASSERT_TRUE (reopened.loadSessionFromFile (snapshot));
        ASSERT_EQ (reopened.getNumStems(), 1);
        EXPECT_STREQ (reopened.getStemAt (0)->file.getFullPathName().toRawUTF8(), utf8.getFullPathName().toRawUTF8());
    }
}

//==============================================================================
// A host may restore its state on its own thread while the window polls on the message thread:
// every report the window takes is whole, and the last one is there once the host is done.
TEST (SessionOpenReport, ReachesTheWindowWholeFromAHostThread)
{
    const testaudio::ScopedTempFolder folder ("open-report");
    const auto kept = folder.root.getChildFile ("kept.wav"), gone = folder.root.getChildFile ("gone.wav");
    ASSERT_TRUE (writeTone (kept, 220.0));
    ASSERT_TRUE (writeTone (gone, 330.0));
    const auto block = stateWithTracksOf ({ kept, gone });
    ASSERT_GT (block.getSize(), 0u);
    ASSERT_TRUE (gone.deleteFile());

    VelunAudioProcessor p;
    auto& face = p.getSessionFace();
    face.takeUnshownSessionOpenReport();
    const auto before = face.getSessionOpenReportSerial();
    constexpr int restores = 20;

    std::atomic<bool> done { false };
    std::thread host ([&]
    {
        for (int i = 0; i < restores; ++i)
            p.setStateInformation (block.getData(), (int) block.getSize());
        done = true;
    });

    const auto expected = describe ({ { gone.getFullPathName(), StemFileProblem::notFound } });
    int taken = 0;
    juce::int64 lastSerial = before;
    while (! done)
    {
        const auto serial = face.getSessionOpenReportSerial();
        EXPECT_GE (serial, lastSerial);
        lastSerial = serial;
        if (const auto report = face.takeUnshownSessionOpenReport())
        {
            ++taken;
            EXPECT_EQ (describe (report->files), expected);
        }
    }
    host.join();
    if (const auto report = face.takeUnshownSessionOpenReport())
    {
        ++taken;
        EXPECT_EQ (describe (report->files), expected);
    }

    EXPECT_EQ (face.getSessionOpenReportSerial(), before + restores);
    EXPECT_GE (taken, 1);
    EXPECT_FALSE (face.takeUnshownSessionOpenReport().has_value());
}
