// Writing a file in place of another: any name the file system takes can be written, and a
// write that fails says why and leaves the old file as it was.
#include <gtest/gtest.h>

#include "files/AtomicFileWrite.h"
#include "files/WritableFolder.h"
#include "files/WriteFailure.h"
#include "support/TestAudio.h"

#include <cerrno>

namespace
{
// Passes the length in bytes, not characters, and without the terminating zero. On a failed write,
// error receives a number that the tests below compare with errno constants.
bool write (const juce::File& target, const juce::String& text, int* error = nullptr)
{
    return velun::writeFileAtomically (target, text.toRawUTF8(), text.getNumBytesAsUTF8(), error);
}
} // namespace

TEST (AtomicFileWrite, WritesOverAFileWhateverLengthItsNameHasUpToTheLimit)
{
    struct Case
    {
        const char* what;
        juce::String name;   // a legal name: at most 255 bytes
    };
    const auto twoByte = juce::String::fromUTF8 ("\xc3\xa9");
    // The suffix takes 6 bytes, so 227 letters make 233 bytes and 249 make 255, the limit itself.
    // In the last case 124 two-byte characters give 248 + 6 = 254, so a length counted in
    // characters would come out far too small.
    const Case cases[] = {
        { "short", "Song.velun" },
        { "233 bytes", juce::String::repeatedString ("a", 227) + ".velun" },
        { "234 bytes", juce::String::repeatedString ("a", 228) + ".velun" },
        { "250 bytes", juce::String::repeatedString ("a", 244) + ".velun" },
        { "255 bytes", juce::String::repeatedString ("a", 249) + ".velun" },
        { "254 bytes in two-byte characters", juce::String::repeatedString (twoByte, 124) + ".velun" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new folder for each case lets the counts below expect exactly one entry.
        const auto folder = testaudio::makeTempFolder ("long-names");
        const auto target = folder.getChildFile (c.name);
        ASSERT_LE ((int) c.name.getNumBytesAsUTF8(), 255);
        {
            // Not replaceWithText: JUCE's own temporary name would not fit beside such a name.
            juce::FileOutputStream old (target);
            ASSERT_TRUE (old.openedOk()) << "the file system takes the name";
            old << "the old snapshot";
        }
        // The stream's destructor at the end of the block above flushes its buffer, so the old
        // text is in the file before it is read here and then replaced.
        ASSERT_EQ (target.loadFileAsString(), "the old snapshot");

        int error = 0;
        EXPECT_TRUE (write (target, "the new snapshot", &error)) << velun::describeSystemError (error);
        EXPECT_EQ (target.loadFileAsString(), "the new snapshot");
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
        // The count above skips hidden files and this one includes them, so a leftover temporary
        // file shows up even under a hidden name.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << "no temporary file left";
        folder.deleteRecursively();
    }
}

TEST (AtomicFileWrite, AFailedWriteSaysWhyAndKeepsTheOldFile)
{
    const auto folder = testaudio::makeTempFolder ("failed-writes");
    const auto notAFolder = folder.getChildFile ("Music");
    ASSERT_TRUE (notAFolder.replaceWithText ("a file where a folder must be"));
    const auto aFolder = folder.getChildFile ("Taken.velun");
    ASSERT_TRUE (aFolder.createDirectory());

    struct Case
    {
        const char* what;
        juce::File target;
        int expectedError;
    };
    // The second name is 250 + 6 = 256 bytes, one past the limit. In the other two cases something
    // of the wrong kind is in the way: a file where the path needs a folder, or a folder where the
    // file would go.
    const Case cases[] = {
        { "the folder is a file", notAFolder.getChildFile ("Song.velun"), ENOTDIR },
        { "a name past the limit", folder.getChildFile (juce::String::repeatedString ("a", 250) + ".velun"), ENAMETOOLONG },
        { "a folder has the name", aFolder, EISDIR },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Starts at 0 for each case, so a number left by the case before cannot pass for this
        // one's.
        int error = 0;
        EXPECT_FALSE (write (c.target, "x", &error));
        EXPECT_EQ (error, c.expectedError) << velun::describeSystemError (error);
        EXPECT_FALSE (velun::describeSystemError (error).isEmpty());
    }
    EXPECT_EQ (notAFolder.loadFileAsString(), "a file where a folder must be");
    EXPECT_TRUE (aFolder.isDirectory());
    // The two entries are Music and Taken.velun; hidden files are counted too.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 2) << "no temporary file left";
    folder.deleteRecursively();
}

TEST (WritableFolder, NamesTheFileThatStandsWhereAFolderMustBe)
{
    const auto home = testaudio::makeTempFolder ("writable-folder");
    ASSERT_TRUE (home.getChildFile ("Music").replaceWithText ("x"));

    struct Case
    {
        const char* what;
        juce::File folder;
        int expectedError;
    };
    // Music is a file, so it can neither serve as a folder nor hold one, however many levels below
    // it are asked for. Both cases give ENOTDIR.
    const Case cases[] = {
        { "a new folder three deep", home.getChildFile ("a/b/c"), 0 },
        { "the folder itself is a file", home.getChildFile ("Music"), ENOTDIR },
        { "a file above it", home.getChildFile ("Music/Velun/Sorvane/Recordings"), ENOTDIR },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // create comes first, so in the first case check looks at a folder that already exists.
        EXPECT_EQ (velun::writableFolder::create (c.folder), c.expectedError);
        EXPECT_EQ (velun::writableFolder::check (c.folder), c.expectedError);
        EXPECT_EQ (c.folder.isDirectory(), c.expectedError == 0);
    }
    EXPECT_EQ (home.getChildFile ("a/b/c").getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0)
        << "the look leaves nothing behind";
    home.deleteRecursively();
}
