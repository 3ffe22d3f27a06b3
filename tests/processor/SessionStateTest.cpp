/*
 * Drives whole processors through saving, restoring, reverting and stepping between sessions, and
 * compares the results as raw state blocks, parsed trees and canonical XML. The usual path is to
 * build a session, take its block with stateOf, open or alter it as a tree with treeOf and
 * blockOf, and hand it to a second processor with restore. Blocks that no tree can express are
 * written byte by byte instead. The presets folder and the generated factory stems on disk are
 * shared between processors, so tests that touch them have to run one after another in the same
 * home folder and put things back afterwards.
 */
#include <gtest/gtest.h>

#include "content/DemoStemGenerator.h"
#include "processor/PluginProcessor.h"
#include "processor/SessionState.h"

#include <cmath>
#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
/** Writes a short 16-bit WAV tone; false when it could not be written. */
bool writeTone (const juce::File& file, double frequency, int channels = 1, double seconds = 0.4)
{
    // JUCE's FileOutputStream appends to a file that already exists, so an older tone has to go
    // first or the new WAV would be written behind it.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, (unsigned int) channels, 16, {}, 0));
    if (writer == nullptr)
        return false;   // the stream is still ours and is deleted by the unique_ptr
    // A writer that was created owns the stream and deletes it. Releasing the pointer only after
    // the null check means that the stream has exactly one owner on both paths.
    stream.release();

    // The default 0.4 seconds gives 48000 * 0.4 = 19,200 frames, the same for each channel.
    const int n = (int) (48000.0 * seconds);
    juce::AudioBuffer<float> buffer (channels, n);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            buffer.setSample (c, i, 0.4f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / 48000.0));
    // The writer is destroyed on return, which completes the WAV header and closes the file, so a
    // caller can add the file as a stem straight away.
    return writer->writeFromAudioSampleBuffer (buffer, 0, n);
}

// Goes through the call a host uses to store a session, so two results can be compared byte for
// byte to tell whether anything that is saved has changed.
juce::MemoryBlock stateOf (VelunAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// Gives an invalid tree when the block has no readable XML. Lookups on an invalid tree return
// empty values and do not crash, so a bad block shows up as a failed expectation in the caller.
juce::ValueTree treeOf (const juce::MemoryBlock& block)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
}

// The inverse of treeOf. The tree must be valid, because createXml returns null for an invalid one
// and the result is dereferenced at once.
juce::MemoryBlock blockOf (const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), block);
    return block;
}

// Returns nothing because the host call has no result. A caller that wants to know whether a block
// was refused has to compare the state before and after, or use restoreStateBlock, which does
// report it.
void restore (VelunAudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

/** A state block holding `text` as its XML, whatever that text is. */
juce::MemoryBlock blockWithText (const std::string& text)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    // The header is the magic number and then the length, both little-endian. The length counts
    // the text alone, so a text of 100 bytes makes a block of 8 + 100 + 1 = 109 with the closing
    // zero.
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    // The stream may have grown the block beyond what was written. Flushing trims it to the exact
    // size before it is returned, and that size is what the reader is given.
    out.flush();
    return block;
}

/** "<VelunState ...>" holding a chain of elements, `depth` levels counting the root. */
std::string nestedState (int depth, const std::string& rootAttributes = {})
{
    // The root is the first level, so a depth of 65 writes the root and 64 nested elements, and a
    // depth of 1 writes the root alone.
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><VelunState" + rootAttributes + ">";
    // Each level costs 7 characters, 3 to open and 4 to close, and the root's closing tag fits in
    // the 16 spare ones. Without this the 30,000-level text would be reallocated again and again.
    text.reserve (text.size() + (size_t) depth * 7 + 16);
    for (int i = 1; i < depth; ++i)
        text += "<a>";
    for (int i = 1; i < depth; ++i)
        text += "</a>";
    return text + "</VelunState>";
}

/** The names of every file directly inside `folder`, hidden ones included, sorted. */
juce::StringArray fileNamesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
        names.add (f.getFileName());
    // The file system lists names in no fixed order. Sorting, with case counted, lets callers
    // compare the list with a literal string.
    names.sort (false);
    return names;
}

std::string repeated (const std::string& s, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += s;
    return out;
}

// Gives each test its own audio folder with three tones and an empty presets folder. Processors
// are made in the tests themselves, since many of them need two or more.
class SessionState : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The random name keeps a folder left by an interrupted run out of the way. Some tests
        // compare the folder's complete list of files, so nothing else may be in it.
        audioDir = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                       .getChildFile ("session-audio-" + juce::String (juce::Random::getSystemRandom().nextInt64()));
        ASSERT_TRUE (audioDir.createDirectory());
        tones = { audioDir.getChildFile ("low.wav"), audioDir.getChildFile ("mid.wav"), audioDir.getChildFile ("high.wav") };
        ASSERT_TRUE (writeTone (tones[0], 110.0));
        // The middle tone has two channels and its neighbours one, so a session built from the
        // three mixes mono and stereo stems.
        ASSERT_TRUE (writeTone (tones[1], 330.0, 2));
        ASSERT_TRUE (writeTone (tones[2], 880.0));
        clearPresetsFolder();
    }

    // GoogleTest runs this even when an assertion in SetUp or in the test body failed, so the
    // presets folder does not carry files over into the next test.
    void TearDown() override
    {
        clearPresetsFolder();
        audioDir.deleteRecursively();
    }

    // Deletes each file directly inside the presets folder whatever its extension, because the
    // ring test also leaves a text file there. Subfolders are not entered.
    static void clearPresetsFolder()
    {
        for (auto& f : VelunAudioProcessor::getPresetsDirectory().findChildFiles (juce::File::findFiles, false, "*"))
            f.deleteFile();
    }

    /** A session of three stems with settings away from their defaults. */
    void makeSession (VelunAudioProcessor& p)
    {
        // Clearing first also fixes the indexes that the tests rely on: 0 is low.wav, 1 is mid.wav
        // and 2 is high.wav.
        p.clearAllStems(); // a fresh processor starts on factory snapshot 0
        for (auto& t : tones)
            ASSERT_TRUE (p.addStemFromFile (t));
        auto s = p.getStemAt (1);
        s->setCustomName ("Bed");
        s->volume = 0.5f;
        s->octave = -1;
        s->fxSlotTypes[2] = 14;
        s->fxSlotAmounts[2] = 0.7f;
        p.getStemAt (2)->muted = true;
        // These differ from what the reader falls back to: 440 Hz, 0.85 and 120. A value lost in
        // writing or reading would therefore come back as its default and show as a difference.
        p.masterTuningHz = 432.0f;
        p.masterVolume = 0.6f;
        p.internalBpm = 97.5f;
        p.randFlavor = 2;
        p.randLockedMods = 5;
        p.setSelectedStemIndex (1);
    }

    juce::File audioDir;
    std::vector<juce::File> tones;
};
} // namespace

//==============================================================================
TEST_F (SessionState, RoundTripGivesTheSameStateAndACleanSession)
{
    VelunAudioProcessor a;
    makeSession (a);
    const auto block = stateOf (a);

    // The second processor starts with the factory session, not an empty one, so equal states also
    // prove that the restore removed what was there before.
    VelunAudioProcessor b;
    restore (b, block);

    EXPECT_EQ (b.getNumStems(), 3);
    // Canonical XML and the block are both compared because they answer different questions: the
    // first is what dirty tracking works on, the second is what a host stores.
    EXPECT_EQ (b.buildCanonicalStateXml(), a.buildCanonicalStateXml());
    EXPECT_EQ (stateOf (b), block);   // byte for byte
    EXPECT_FALSE (b.checkIsStateDirty());
    EXPECT_FLOAT_EQ (b.masterTuningHz.load(), 432.0f);
    EXPECT_FLOAT_EQ (b.internalBpm.load(), 97.5f);
    EXPECT_EQ (b.selectedStemIndex.load(), 1);
    EXPECT_EQ (b.getStemAt (1)->getDisplayName(), "Bed");
    EXPECT_EQ (b.getStemAt (1)->fxSlotTypes[2].load(), 14);
    EXPECT_TRUE (b.getStemAt (2)->muted.load());
}

TEST_F (SessionState, BlockIsOneLineVelunStateWithoutPlayheads)
{
    VelunAudioProcessor p;
    makeSession (p);
    const auto block = stateOf (p);

    // Nine bytes are the smallest frame: 4 for the magic number, 4 for the length and 1 for the
    // closing zero. Stopping here keeps the reads below inside the block and the subtraction of 9
    // above zero.
    ASSERT_GT (block.getSize(), 9u);
    const auto* bytes = static_cast<const uint8_t*> (block.getData());
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);
    const auto text = juce::String::fromUTF8 ((const char*) bytes + 8, (int) block.getSize() - 9);
    EXPECT_FALSE (text.containsChar ('\n'));
    // A play position moves while audio runs. If it were stored, two reads of an otherwise
    // unchanged session would give different blocks.
    EXPECT_FALSE (text.contains ("playheadNorm"));

    const auto state = treeOf (block);
    ASSERT_TRUE (state.hasType ("VelunState"));
    // The order is part of the check, not only the names, since other tests compare blocks byte
    // for byte. A property added to the writer has to be added here at the same position.
    const juce::StringArray expected { "version", "masterTuningHz", "masterVolume", "internalBpm", "hostTempoSync",
                                       "hostSyncEnabled", "selectedStemIndex", "factoryPresetIdx", "randScopeAll",
                                       "randFlavor", "randLockVolGain", "randLockDryWet", "randLockOctave", "randLockedMods" };
    juce::StringArray names;
    for (int i = 0; i < state.getNumProperties(); ++i)
        names.add (state.getPropertyName (i).toString());
    EXPECT_EQ (names, expected);
    EXPECT_EQ (state["version"].toString(), "1.7.0");
    ASSERT_EQ (state.getNumChildren(), 2);
    EXPECT_TRUE (state.getChild (0).hasType ("Stems"));
    EXPECT_EQ (state.getChild (0).getNumChildren(), 3);
    EXPECT_TRUE (state.getChild (1).hasType ("MidiMappings"));
}

//==============================================================================
TEST_F (SessionState, ReaderAppliesDefaultsAndClamps)
{
    // One row stores at most one property and reads one member back. Each value is read as a
    // double so that floats, integers and switches fit in the same table.
    struct Case
    {
        const char* property;
        juce::var value;   // void: the property is absent
        std::function<double (VelunAudioProcessor&)> read;
        double expected;
    };
    // These three turn a pointer to an atomic member into a reader for the table. There is one for
    // each atomic type, and the last maps true to 1 and false to 0.
    const auto f = [] (std::atomic<float> VelunAudioProcessor::*m) { return [m] (VelunAudioProcessor& p) { return (double) (p.*m).load(); }; };
    const auto i = [] (std::atomic<int> VelunAudioProcessor::*m) { return [m] (VelunAudioProcessor& p) { return (double) (p.*m).load(); }; };
    const auto b = [] (std::atomic<bool> VelunAudioProcessor::*m) { return [m] (VelunAudioProcessor& p) { return (p.*m).load() ? 1.0 : 0.0; }; };

    // Finite values out of range go to the nearest limit, while values that are not finite go to
    // the default. A tempo of 500 becomes 300 and one of 2 becomes 10, but "nan" gives 120; a
    // volume of 7 becomes 1.2, but "inf" gives 0.85.
    const std::vector<Case> cases {
        { "randScopeAll", {}, b (&VelunAudioProcessor::randScopeAll), 1.0 },
        { "randLockDryWet", {}, b (&VelunAudioProcessor::randLockDryWet), 0.0 },
        { "randLockVolGain", {}, b (&VelunAudioProcessor::randLockVolGain), 1.0 },
        { "internalBpm", {}, f (&VelunAudioProcessor::internalBpm), 120.0 },
        { "internalBpm", 500.0, f (&VelunAudioProcessor::internalBpm), 300.0 },
        { "internalBpm", 2.0, f (&VelunAudioProcessor::internalBpm), 10.0 },
        { "internalBpm", "nan", f (&VelunAudioProcessor::internalBpm), 120.0 },
        { "randFlavor", 9, i (&VelunAudioProcessor::randFlavor), 4.0 },
        { "randFlavor", -2, i (&VelunAudioProcessor::randFlavor), 0.0 },
        { "masterVolume", {}, f (&VelunAudioProcessor::masterVolume), 0.85 },
        { "masterVolume", "inf", f (&VelunAudioProcessor::masterVolume), 0.85 },
        { "masterVolume", 7.0, f (&VelunAudioProcessor::masterVolume), 1.2 },
        { "masterVolume", -1.0, f (&VelunAudioProcessor::masterVolume), 0.0 },
        { "masterTuningHz", "-inf", f (&VelunAudioProcessor::masterTuningHz), 440.0 },
        { "masterTuningHz", 1e9, f (&VelunAudioProcessor::masterTuningHz), 480.0 },
        { "masterTuningHz", 432.0, f (&VelunAudioProcessor::masterTuningHz), 432.0 },
        { "randLockedMods", 0xFFFF, i (&VelunAudioProcessor::randLockedMods), 127.0 },
        { "selectedStemIndex", 7, i (&VelunAudioProcessor::selectedStemIndex), 0.0 },   // no stems
        { "hostTempoSync", {}, b (&VelunAudioProcessor::hostTempoSync), 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.property) + " = " + c.value.toString());
        juce::ValueTree state ("VelunState");
        if (! c.value.isVoid())
            state.setProperty (c.property, c.value, nullptr);

        VelunAudioProcessor p;
        p.clearAllStems(); // a fresh processor starts on factory snapshot 0
        // These three are set to the opposite of their defaults. A reader that simply left an
        // absent property alone would keep them and fail the rows that store nothing.
        p.randScopeAll = false;
        p.randLockDryWet = true;
        p.hostTempoSync = false;
        restore (p, blockOf (state));
        // The tolerance is needed because values such as 0.85 and 1.2 have no exact float form and
        // are compared here as doubles.
        EXPECT_NEAR (c.read (p), c.expected, 1e-4);
    }

    // An index outside the 18 factory snapshots means none and is not moved to the nearest one: 40
    // gives -1 and not 17, while 17, the last valid index, is kept.
    for (auto [stored, expected] : { std::pair { 40, -1 }, { 17, 17 }, { -3, -1 } })
    {
        juce::ValueTree state ("VelunState");
        state.setProperty ("factoryPresetIdx", stored, nullptr);
        VelunAudioProcessor p;
        restore (p, blockOf (state));
        EXPECT_EQ (p.getFactoryPresetIndex(), expected);
    }
}

TEST_F (SessionState, StemsChildDecidesWhetherStemsAreReplaced)
{
    VelunAudioProcessor p;
    makeSession (p);

    // The state is otherwise empty, so the master values still fall back to their defaults. The
    // selection, which makeSession put on 1, returns to 0 although the stems are untouched.
    restore (p, blockOf (juce::ValueTree ("VelunState")));
    EXPECT_EQ (p.getNumStems(), 3);   // no "Stems": the stems stay
    EXPECT_EQ (p.selectedStemIndex.load(), 0);

    // An empty "Stems" child is a statement that the session has no stems, which is different from
    // leaving the child out.
    juce::ValueTree emptyStems ("VelunState");
    emptyStems.appendChild (juce::ValueTree ("Stems"), nullptr);
    restore (p, blockOf (emptyStems));
    EXPECT_EQ (p.getNumStems(), 0);
    EXPECT_FALSE (p.checkIsStateDirty());
}

//==============================================================================
TEST_F (SessionState, BadBlocksLeaveTheSessionExactlyAsItWas)
{
    VelunAudioProcessor source;
    makeSession (source);
    const auto good = stateOf (source);

    const auto withText = blockWithText;

    juce::MemoryBlock wrongMagic (good);
    // Flipping the bits of the first byte spoils the magic number and leaves the length and text
    // intact, so nothing else can be the cause of the refusal.
    static_cast<uint8_t*> (wrongMagic.getData())[0] ^= 0xFF;
    juce::MemoryBlock lengthTooLong (good);
    // The second 32-bit word is the length. Setting it to the size of the whole block claims 9
    // bytes more than the text has, which runs past the end.
    static_cast<uint32_t*> (lengthTooLong.getData())[1] = (uint32_t) good.getSize();
    juce::MemoryBlock zeroLength (good);
    static_cast<uint32_t*> (zeroLength.getData())[1] = 0;

    // The rows go from faults in the frame, through text that is not a usable session, to nesting
    // that is too deep. Cutting 2 bytes removes the closing zero and one byte of text, so the
    // stored length ends one byte past the block. The rows with 100 levels are well over the limit
    // of 64, so each is refused only if its nesting is noticed or its form is rejected earlier.
    const std::vector<std::pair<const char*, juce::MemoryBlock>> cases {
        { "empty", {} },
        { "four bytes", juce::MemoryBlock (good.getData(), 4) },
        { "header only", juce::MemoryBlock (good.getData(), 8) },
        { "truncated in half", juce::MemoryBlock (good.getData(), good.getSize() / 2) },
        { "truncated by its last text byte", juce::MemoryBlock (good.getData(), good.getSize() - 2) },
        { "wrong magic", wrongMagic },
        { "length past the end", lengthTooLong },
        { "zero length", zeroLength },
        { "malformed xml", withText ("<?xml version=\"1.0\"?><VelunState masterVolume=\"0.1\"><Stems>") },
        { "not xml", withText ("hello, world") },
        // Lead bytes 0xFF claim sequences that run past the text; the parser must never see them.
        { "malformed utf-8", withText ("<?xml version=\"1.0\"?><VelunState a=\"" + std::string (40, '\xFF') + "\"/>") },
        // '<' written overlong: the framework's parser reads it as '<', the nesting check saw
        // a byte of text.
        { "nesting written in overlong UTF-8",
          withText ("<?xml version=\"1.0\"?><VelunState>" + repeated ("\xc0\xbc" "a>", 100) + repeated ("\xc0\xbc" "/a>", 100)
                    + "</VelunState>") },
        { "another document", withText ("<?xml version=\"1.0\"?><PluginState masterVolume=\"0.1\"/>") },
        // The framework's parser never returns from a processing instruction followed by text.
        { "processing instruction in an element", withText ("<?xml version=\"1.0\"?><VelunState><Stems><?x?>text</Stems></VelunState>") },
        // The framework's parser recurses once per level: this one used to overflow the stack.
        { "nested 30,000 deep", withText (nestedState (30000)) },
        { "nested one level deeper than allowed", withText (nestedState (65)) },
        // Nesting the text does not show: an entity expanding into elements ...
        { "nesting inside a declared entity",
          withText ("<?xml version=\"1.0\"?><!DOCTYPE VelunState [<!ENTITY deep \"" + repeated ("<a>", 100) + repeated ("</a>", 100)
                    + "\">]><VelunState>&deep;</VelunState>") },
        // ... and an unknown entity, which the parser reads up to the next ';', past the quote
        // that ends the attribute: the second attribute's value is then parsed as elements.
        { "nesting behind an entity that runs past its quote",
          withText ("<?xml version=\"1.0\"?><VelunState x=\"&\">;<a y=\">" + repeated ("<b>", 100) + repeated ("</b>", 100)
                    + "\"/></VelunState>") },
    };

    VelunAudioProcessor p;
    makeSession (p);
    // The clean point is taken before the volume changes, so the session starts each row dirty. A
    // refused block that still took a new clean point would turn it clean and be caught.
    p.markCurrentStateClean();
    p.masterVolume = 0.3f;   // dirty, and must stay so
    const auto before = stateOf (p);
    const auto canonicalBefore = p.buildCanonicalStateXml();
    const auto cleanBefore = p.getCleanCanonicalXml();
    const auto stemBefore = p.getStemAt (0);

    for (const auto& [name, block] : cases)
    {
        SCOPED_TRACE (name);
        // Each block is tried twice, first as a host's state and then as the content of a snapshot
        // file, because the two entry points must refuse the same input.
        restore (p, block);
        EXPECT_EQ (stateOf (p), before);
        EXPECT_EQ (p.buildCanonicalStateXml(), canonicalBefore);
        EXPECT_EQ (p.getCleanCanonicalXml(), cleanBefore);
        EXPECT_TRUE (p.checkIsStateDirty());
        EXPECT_EQ (p.getStemAt (0), stemBefore);   // not even rebuilt

        const auto file = audioDir.getChildFile ("bad.velun");
        // For the empty block JUCE's replaceWithData deletes the file instead of writing one of no
        // length, so that row loads a file that does not exist.
        file.replaceWithData (block.getData(), block.getSize());
        // A load that succeeds empties the undo stack. The entry pushed here must still be there
        // after the refused one.
        p.pushRandomizeUndoSnapshot();
        EXPECT_FALSE (p.loadSessionFromFile (file));
        EXPECT_EQ (p.getCurrentSessionFile(), juce::File());
        EXPECT_EQ (p.getNumRandomizeUndoEntries(), 1);
        EXPECT_EQ (p.getCleanCanonicalXml(), cleanBefore);
        EXPECT_EQ (stateOf (p), before);
        // Brings the count back to 0, so that the next row again expects exactly 1 entry.
        p.clearRandomizeUndoStack();
    }

    EXPECT_FALSE (p.loadSessionFromFile (audioDir.getChildFile ("missing.velun")));
}

TEST_F (SessionState, DeepestAllowedNestingAndEveryEscapeStillLoad)
{
    struct Case
    {
        const char* name;
        std::string text;
    };
    // The first row is the limit itself, one level less than the row refused above. The second
    // puts closing tags and a '>' where they are only text, inside a comment and a CDATA section,
    // so a count of levels that took them for markup would go wrong.
    const std::vector<Case> cases {
        { "nested 64 deep", nestedState (64, " masterVolume=\"0.5\"") },
        { "comments, CDATA and character references",
          "<?xml version=\"1.0\"?>\n<!-- a > b --><VelunState masterVolume=\"0.5\" note=\"&amp;&lt;&gt;&quot;&apos;&#65;&#x42;\">"
          "<!-- </VelunState> --><![CDATA[</VelunState>]]>5 &lt; 6 &#x263A;<Stems/></VelunState> trailing" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VelunAudioProcessor p;
        p.masterVolume = 0.3f;
        // Two equal temporary blocks are made here, one for the data and one for the size. Both
        // live until the call returns, so the pointer stays valid while it is read.
        EXPECT_TRUE (p.restoreStateBlock (blockWithText (c.text).getData(), (int) blockWithText (c.text).getSize()));
        EXPECT_FLOAT_EQ (p.masterVolume.load(), 0.5f);
    }

    // Everything the writer escapes reads back.
    VelunAudioProcessor a;
    makeSession (a);
    // Besides the markup characters the name has a tab and a line break. XML turns these into
    // spaces when they stand unescaped in an attribute, so they survive only if they are written
    // as character references.
    const auto name = juce::String::fromUTF8 ("<&> \"quoted\" 'single' \xc3\xa9t\xc3\xa9 \xe2\x80\x94\ttab\nline");
    a.getStemAt (0)->setCustomName (name);
    VelunAudioProcessor b;
    restore (b, stateOf (a));
    ASSERT_EQ (b.getNumStems(), 3);
    // The names are compared with each other and not with the literal, so only the trip through
    // the block is judged and not what setCustomName makes of its input.
    EXPECT_EQ (b.getStemAt (0)->getDisplayName(), a.getStemAt (0)->getDisplayName());
}

//==============================================================================
TEST_F (SessionState, DirtyTrackingCountsOnlyWhatTheUserHears)
{
    struct Case
    {
        const char* name;
        std::function<void (VelunAudioProcessor&)> change;
        bool dirty;
    };
    // The pairs of close values bracket the smallest change that counts: for tuning it lies
    // between 0.04 and 0.06 Hz, for volume between 0.0004 and 0.002.
    const std::vector<Case> cases {
        { "tuning 440.04", [] (auto& p) { p.masterTuningHz = 440.04f; }, false },
        { "tuning 440.06", [] (auto& p) { p.masterTuningHz = 440.06f; }, true },
        { "volume by 0.0004", [] (auto& p) { p.masterVolume = 0.8504f; }, false },
        { "volume by 0.002", [] (auto& p) { p.masterVolume = 0.852f; }, true },
        { "tempo without a file", [] (auto& p) { p.internalBpm = 150.0f; }, false },
        { "host tempo sync without a file", [] (auto& p) { p.hostTempoSync = false; }, false },
        { "host play sync", [] (auto& p) { p.hostSyncEnabled = false; }, true },
        { "randomizer settings", [] (auto& p) { p.randFlavor = 1; p.randScopeAll = true; p.randLockedMods = 3; }, false },
        { "selection", [] (auto& p) { p.setSelectedStemIndex (2); }, false },
        { "playhead", [] (auto& p) { p.getStemAt (0)->playheadNorm = 0.77; }, false },
        { "a stem's grain amount", [] (auto& p) { p.getStemAt (0)->grainAmount = 0.9f; }, true },
        { "a stem removed", [] (auto& p) { p.removeStemAt (1); }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VelunAudioProcessor p;
        p.clearAllStems();
        // The processor already has a clean point from the session it started on. If it were kept,
        // adding the three tones would make the session dirty before the row's own change.
        p.forgetCleanPoint(); // as before the first clean point
        for (auto& t : tones)
            ASSERT_TRUE (p.addStemFromFile (t));
        // The rows are measured from these two values, so they are set outright: 0.8504 in the
        // table is the 0.0004 step from 0.85.
        p.masterTuningHz = 440.0f;
        p.masterVolume = 0.85f;
        EXPECT_FALSE (p.checkIsStateDirty());   // no clean point yet
        p.markCurrentStateClean();
        EXPECT_FALSE (p.checkIsStateDirty());
        c.change (p);
        EXPECT_EQ (p.checkIsStateDirty(), c.dirty);
    }

    VelunAudioProcessor p;
    // The same tempo change that was ignored in the table counts once the session has a file, so
    // the save has to come first.
    ASSERT_TRUE (p.saveSessionToFile (audioDir.getChildFile ("tempo")));
    EXPECT_FALSE (p.checkIsStateDirty());
    p.internalBpm = 150.0f;   // with a file, the tempo belongs to the session
    EXPECT_TRUE (p.checkIsStateDirty());
}

//==============================================================================
TEST_F (SessionState, SnapshotFileIsTheHostBlockAndBecomesCurrent)
{
    struct Case { const char* given; const char* written; };
    const Case cases[] = { { "Night Walk", "Night Walk.velun" }, { "Night Walk.xml", "Night Walk.velun" },
                           { "Night Walk.velun", "Night Walk.velun" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.given);
        VelunAudioProcessor p;
        makeSession (p);
        // Set so that the save has something to clear. The file keeps index 4, while the processor
        // and its clean block have -1 afterwards.
        p.setFactoryPresetIndex (4);
        const auto target = audioDir.getChildFile ("sub").getChildFile (c.written);
        // The three given names all lead to the same target. Without this delete, the file from
        // the previous row would satisfy the existence check even if nothing was written.
        target.deleteFile();

        const auto hostBlock = stateOf (p);
        ASSERT_TRUE (p.saveSessionToFile (audioDir.getChildFile ("sub").getChildFile (c.given)));
        EXPECT_TRUE (target.existsAsFile());
        EXPECT_EQ (p.getCurrentSessionFile(), target);
        EXPECT_EQ (p.getFactoryPresetIndex(), -1);
        EXPECT_FLOAT_EQ (p.getPresetBpm(), 97.5f);
        EXPECT_EQ (p.getCurrentSessionTitle(), "Night Walk");
        EXPECT_FALSE (p.checkIsStateDirty());

        juce::MemoryBlock onDisk;
        ASSERT_TRUE (target.loadFileAsData (onDisk));
        EXPECT_EQ (onDisk, hostBlock);   // written before the save clears the factory snapshot
        EXPECT_EQ (treeOf (p.getSavedStateBlock())["factoryPresetIdx"].toString(), "-1");
    }

    VelunAudioProcessor p;
    // An empty juce::File has no path, and saving to it is reported as a failure.
    EXPECT_FALSE (p.saveSessionToFile (juce::File()));
}

TEST_F (SessionState, SaveOverAnExistingFileReplacesItWhole)
{
    VelunAudioProcessor p;
    makeSession (p);
    const auto target = audioDir.getChildFile ("over.velun");
    // Writing a short state over the start of this file without cutting it would leave a tail of
    // zeros, which the comparison with the block would show.
    ASSERT_TRUE (target.replaceWithData (juce::MemoryBlock (200000, true).getData(), 200000));   // longer than any state

    const auto block = stateOf (p);
    ASSERT_TRUE (p.saveSessionToFile (target));
    juce::MemoryBlock onDisk;
    ASSERT_TRUE (target.loadFileAsData (onDisk));
    EXPECT_EQ (onDisk, block);
    EXPECT_EQ (fileNamesIn (audioDir).joinIntoString (","), "high.wav,low.wav,mid.wav,over.velun");   // no temporary left

    VelunAudioProcessor reader;
    ASSERT_TRUE (reader.loadSessionFromFile (target));
    EXPECT_EQ (reader.buildCanonicalStateXml(), p.buildCanonicalStateXml());
}

// A file-size limit stands in for a full disk: writes past it fail as they would there.
TEST_F (SessionState, SaveThatCannotBeWrittenKeepsTheOldFileAndTheSessionUnsaved)
{
    VelunAudioProcessor p;
    makeSession (p);
    const auto target = audioDir.getChildFile ("full.velun");
    ASSERT_TRUE (p.saveSessionToFile (target));
    juce::MemoryBlock old;
    ASSERT_TRUE (target.loadFileAsData (old));

    // The session grows past what the "disk" still takes, and has unsaved changes.
    p.getStemAt (0)->setCustomName (juce::String::repeatedString ("a much longer track name ", 40));
    ASSERT_TRUE (p.addStemFromFile (tones[0]));
    ASSERT_TRUE (p.checkIsStateDirty());
    // The file-size limit used below is the size of the old file, so the failure is only provoked
    // if the new state is larger than that.
    ASSERT_GT (stateOf (p).getSize(), old.getSize());
    const auto cleanBefore = p.getCleanCanonicalXml();
    const auto other = audioDir.getChildFile ("other.velun");
    // Makes the current file differ from the save target. Otherwise a failed save that still
    // adopted its target as the current file could not be told from one that left it alone.
    p.setCurrentSessionFile (other);
    const auto filesBefore = fileNamesIn (audioDir);

    // A file-size limit holds for the whole process, and a lowered hard limit cannot normally be
    // raised again. The save therefore runs in a child that has its own copy of the session, and
    // only the files on disk are shared with the parent.
    const pid_t child = fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        // Only the exit code leaves this process: no test macros here.
        std::signal (SIGXFSZ, SIG_IGN);
        // Ignoring SIGXFSZ comes first, since its default action ends the process at the first
        // write past the limit. Ignored, the write fails with an error, which is what saving has
        // to deal with.
        const rlimit limit { (rlim_t) old.getSize(), (rlim_t) old.getSize() };
        if (setrlimit (RLIMIT_FSIZE, &limit) != 0)
            _exit (100);
        const bool saved = p.saveSessionToFile (target);
        // Uses _exit so that the child neither runs static destructors nor flushes output buffers
        // copied from the parent. The checks are packed into bits: a save that claimed success and
        // also changed the current file would give 1 + 4 = 5. The 100 used above for a failed
        // setrlimit lies outside the range of 0 to 15.
        _exit ((saved ? 1 : 0) | (p.checkIsStateDirty() ? 0 : 2) | (p.getCurrentSessionFile() == other ? 0 : 4)
               | (p.getCleanCanonicalXml() == cleanBefore ? 0 : 8));
    }

    int status = 0;
    ASSERT_EQ (waitpid (child, &status, 0), child);
    // A child that was ended by a signal has no exit code to read, so that case fails here and not
    // as a misleading set of bits.
    ASSERT_TRUE (WIFEXITED (status));
    // bits: 1 reported success, 2 made clean, 4 changed the current file, 8 took a clean point
    EXPECT_EQ (WEXITSTATUS (status), 0);

    juce::MemoryBlock after;
    ASSERT_TRUE (target.loadFileAsData (after));
    // Compared as a plain truth value so that a failure prints the two sizes and not the bytes of
    // both blocks.
    EXPECT_TRUE (after == old) << "the old file now holds " << after.getSize() << " bytes, not " << old.getSize();
    EXPECT_EQ (fileNamesIn (audioDir).joinIntoString (", "), filesBefore.joinIntoString (", "));   // no temporary left
}

TEST_F (SessionState, LoadingAFileReplacesTheSessionButKeepsALockedTempo)
{
    VelunAudioProcessor a;
    makeSession (a);
    const auto file = audioDir.getChildFile ("locked.velun");
    ASSERT_TRUE (a.saveSessionToFile (file));

    VelunAudioProcessor b;
    // The locked tempo is half a beat away from the 97.5 in the file, enough for the checks to
    // tell which of the two was kept.
    b.internalBpm = 97.0f;
    b.bpmLockedByUser = true;
    b.hostTempoSync = false;
    // The factory index and the undo entry are there to be cleared, as a load that succeeds must
    // leave neither behind.
    b.setFactoryPresetIndex (3);
    b.pushRandomizeUndoSnapshot();

    ASSERT_TRUE (b.loadSessionFromFile (file));
    EXPECT_EQ (b.getNumStems(), 3);
    EXPECT_FLOAT_EQ (b.internalBpm.load(), 97.0f);
    // The preset tempo follows the file even though the playing tempo does not, so the tempo that
    // belongs to the snapshot is still known.
    EXPECT_FLOAT_EQ (b.getPresetBpm(), 97.5f);
    EXPECT_TRUE (b.bpmLockedByUser.load());
    EXPECT_FALSE (b.hostTempoSync.load());
    EXPECT_FLOAT_EQ (b.effectiveBpm.load(), 97.0f);
    EXPECT_EQ (b.getCurrentSessionFile(), file);
    EXPECT_EQ (b.getFactoryPresetIndex(), -1);
    EXPECT_EQ (b.getNumRandomizeUndoEntries(), 0);
    // With a current file the tempo counts as part of the session. Being clean here means that the
    // clean point was taken with 97, the tempo that was kept, and not with the file's 97.5.
    EXPECT_FALSE (b.checkIsStateDirty());
    EXPECT_EQ (b.getCurrentSessionTitle(), "locked");
}

TEST_F (SessionState, RevertReturnsToTheLastCleanPoint)
{
    VelunAudioProcessor p;
    makeSession (p);

    // Without a file or factory snapshot: the block taken at the last clean point.
    p.setFactoryPresetIndex (-1);
    p.markCurrentStateClean();
    const auto clean = p.buildCanonicalStateXml();
    // One setting and one whole stem are changed, so the revert has to bring back both values and
    // structure.
    p.getStemAt (0)->filterCutoff = 0.1f;
    p.removeStemAt (2);
    ASSERT_TRUE (p.checkIsStateDirty());
    ASSERT_TRUE (p.revertToSavedSnapshot());
    EXPECT_EQ (p.getNumStems(), 3);
    EXPECT_EQ (p.buildCanonicalStateXml(), clean);
    EXPECT_FALSE (p.checkIsStateDirty());

    // After a save: that file.
    const auto file = audioDir.getChildFile ("revert.velun");
    ASSERT_TRUE (p.saveSessionToFile (file));
    const auto saved = p.buildCanonicalStateXml();
    // Changed after the save and away from the earlier clean state as well, so returning to it
    // shows that the file was the source, and the file must stay current afterwards.
    p.masterVolume = 0.2f;
    p.removeStemAt (0);
    ASSERT_TRUE (p.revertToSavedSnapshot());
    EXPECT_EQ (p.buildCanonicalStateXml(), saved);
    EXPECT_EQ (p.getCurrentSessionFile(), file);

    // A fresh processor reverts to the factory snapshot it started on.
    VelunAudioProcessor fresh;
    // Factory snapshot 0 has four stems, so this leaves three and the revert must make it four
    // again.
    fresh.removeStemAt (0);
    EXPECT_TRUE (fresh.revertToSavedSnapshot());
    EXPECT_EQ (fresh.getNumStems(), 4);
    EXPECT_FALSE (fresh.checkIsStateDirty());
}

TEST_F (SessionState, NewStarterSessionResetsMasterValuesAndMappingsButNotALockedTempo)
{
    VelunAudioProcessor p;
    makeSession (p);
    ASSERT_TRUE (p.saveSessionToFile (audioDir.getChildFile ("x.velun")));
    p.bpmLockedByUser = true;

    p.startNewStarterSession();
    EXPECT_EQ (p.getCurrentSessionFile(), juce::File());
    EXPECT_EQ (p.getFactoryPresetIndex(), -1);
    EXPECT_FLOAT_EQ (p.masterTuningHz.load(), 440.0f);
    EXPECT_FLOAT_EQ (p.masterVolume.load(), 0.85f);
    // The lock protects only the playing tempo: the preset tempo goes to 120 while internalBpm
    // stays at the 97.5 set by makeSession.
    EXPECT_FLOAT_EQ (p.getPresetBpm(), 120.0f);
    EXPECT_FLOAT_EQ (p.internalBpm.load(), 97.5f);
    EXPECT_EQ (p.getCurrentSessionTitle(), "Starter Session");
    EXPECT_FALSE (p.checkIsStateDirty());

    // The same call with the lock off shows the other half of the rule, with the playing tempo now
    // following the preset tempo to 120.
    p.bpmLockedByUser = false;
    p.startNewStarterSession();
    EXPECT_FLOAT_EQ (p.internalBpm.load(), 120.0f);
}

//==============================================================================
TEST_F (SessionState, RingStepsThroughFactorySnapshotsAndFiles)
{
    const auto presets = VelunAudioProcessor::getPresetsDirectory();
    std::vector<juce::File> files;
    {
        // The maker lives only in this block, so the files are complete and nothing of its session
        // is left when the ring is walked.
        VelunAudioProcessor maker;
        ASSERT_TRUE (maker.addStemFromFile (tones[0]));
        // The names are saved out of alphabetical order, so a list in order of creation would
        // differ from the expected one.
        for (auto* name : { "b-second", "A-first", "c-third" })
        {
            // The volume grows with the number of files saved so far, giving 0.1, 0.2 and 0.3, so
            // no two snapshots hold the same session.
            maker.masterVolume = 0.1f * (float) (files.size() + 1);
            ASSERT_TRUE (maker.saveSessionToFile (presets.getChildFile (name)));
            files.push_back (maker.getCurrentSessionFile());
        }
    }
    // The file stands in the same folder but must neither be listed nor become a stop on the ring.
    ASSERT_TRUE (presets.getChildFile ("notes.txt").replaceWithText ("not a snapshot"));

    VelunAudioProcessor p;
    const auto listed = p.getAvailablePresetFiles();
    ASSERT_EQ (listed.size(), 3);
    EXPECT_EQ (listed[0].getFileName(), "A-first.velun");   // sorted ignoring case
    EXPECT_EQ (listed[1].getFileName(), "b-second.velun");
    EXPECT_EQ (listed[2].getFileName(), "c-third.velun");

    // The ring has the 18 factory snapshots at 0 to 17 and then the sorted files at 18 to 20. One
    // step on from 17 is therefore the first file, and one step on from the last file wraps round
    // to 0.
    p.setFactoryPresetIndex (17);
    EXPECT_TRUE (p.stepSessionPreset (+1));
    EXPECT_EQ (p.getCurrentSessionFile(), listed[0]);

    p.stepSessionPreset (-1);
    EXPECT_EQ (p.getCurrentSessionFile(), juce::File());
    EXPECT_EQ (p.getFactoryPresetIndex(), 17);

    ASSERT_TRUE (p.loadSessionFromFile (listed[2]));
    p.stepSessionPreset (+1);
    EXPECT_EQ (p.getFactoryPresetIndex(), 0);

    // Nothing current: forward starts the ring, backward ends it.
    p.setFactoryPresetIndex (-1);
    EXPECT_TRUE (p.stepSessionPreset (-1));
    EXPECT_EQ (p.getCurrentSessionFile(), listed[2]);

    // A current file that left the folder: backward loads the last file.
    const auto gone = audioDir.getChildFile ("gone.velun");
    // Saving makes this the current file although it lies outside the presets folder, so it has no
    // position in the ring to step from.
    ASSERT_TRUE (p.saveSessionToFile (gone));
    ASSERT_TRUE (gone.deleteFile());
    EXPECT_TRUE (p.stepSessionPreset (-1));
    EXPECT_EQ (p.getCurrentSessionFile(), listed[2]);
}

TEST_F (SessionState, RingStepsOverFilesThatFailToLoad)
{
    const auto presets = VelunAudioProcessor::getPresetsDirectory();
    {
        VelunAudioProcessor maker;
        ASSERT_TRUE (maker.addStemFromFile (tones[0]));
        for (auto* name : { "a-good", "c-good" })
            ASSERT_TRUE (maker.saveSessionToFile (presets.getChildFile (name)));
    }
    ASSERT_TRUE (presets.getChildFile ("b-bad.velun").replaceWithText ("not a snapshot"));
    // These four characters are the magic number 0x21324356 in the order it is stored. The file
    // starts like a real block but has no length or text, unlike the other bad file, which fails
    // at its first bytes.
    ASSERT_TRUE (presets.getChildFile ("d-bad.velun").replaceWithData ("VC2!", 4));

    VelunAudioProcessor p;
    const auto files = p.getAvailablePresetFiles();
    ASSERT_EQ (files.size(), 4);
    // The sorted list is a-good, b-bad, c-good, d-bad, so each good file has a bad one after it
    // and the ends of the list are covered too.
    const auto a = files[0], c = files[2];

    // A row puts the processor somewhere, takes one step and names where it must land. An
    // assertion that fails inside the starting function leaves only that function, so the step
    // after it still runs.
    struct Step
    {
        const char* name;
        std::function<void()> from;
        int delta;
        juce::File file;   // none: a factory snapshot
        int factory;
    };
    const std::vector<Step> steps {
        { "forward over a bad file", [&] { ASSERT_TRUE (p.loadSessionFromFile (a)); }, +1, c, -1 },
        { "backward over a bad file", [&] { ASSERT_TRUE (p.loadSessionFromFile (c)); }, -1, a, -1 },
        { "forward over the last file onto the factory ring", [&] { ASSERT_TRUE (p.loadSessionFromFile (c)); }, +1, {}, 0 },
        { "backward from the factory ring over the last file", [&] { ASSERT_TRUE (p.loadFactoryPreset (0)); }, -1, c, -1 },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        step.from();
        EXPECT_TRUE (p.stepSessionPreset (step.delta));
        EXPECT_EQ (p.getCurrentSessionFile(), step.file);
        EXPECT_EQ (p.getFactoryPresetIndex(), step.factory);
    }

    // Every file bad: the arrows still go round the factory snapshots.
    ASSERT_TRUE (a.deleteFile() && c.deleteFile());
    // From the last factory snapshot, forward passes both bad files and wraps to 0. Backward from
    // 0 passes them the other way and returns to 17.
    ASSERT_TRUE (p.loadFactoryPreset (17));
    EXPECT_TRUE (p.stepSessionPreset (+1));
    EXPECT_EQ (p.getFactoryPresetIndex(), 0);
    EXPECT_TRUE (p.stepSessionPreset (-1));
    EXPECT_EQ (p.getFactoryPresetIndex(), 17);

    // Nothing loads at all: one turn of the ring, then the step gives up.
    struct SpoiledFactoryStems
    {
        // Overwrites each factory stem with bytes that are not audio and keeps the originals in
        // memory. At 20,000 bytes the junk is long enough to be taken for a finished stem, so
        // loading does not generate the file again.
        SpoiledFactoryStems()
        {
            juce::MemoryBlock junk (20000);
            for (size_t i = 0; i < junk.getSize(); ++i)
                junk[i] = (char) (i * 7 + 3);
            for (int id = 0; id < velun::DemoStemGenerator::numFactoryStems; ++id)
            {
                const auto file = velun::DemoStemGenerator::ensureFactoryStemExists (id);
                juce::MemoryBlock original;
                file.loadFileAsData (original);
                saved.emplace_back (file, original);
                file.replaceWithData (junk.getData(), junk.getSize());
            }
        }
        // The factory stems are used by other processors too, so they are written back when the
        // object leaves its scope, whatever the expectations in between gave.
        ~SpoiledFactoryStems()
        {
            for (auto& [file, original] : saved)
                file.replaceWithData (original.getData(), original.getSize());
        }
        std::vector<std::pair<juce::File, juce::MemoryBlock>> saved;
    };
    {
        const SpoiledFactoryStems spoiled;
        // With neither a file nor a factory snapshot to land on, the search has to end after one
        // turn and report failure, or this call would not return.
        EXPECT_FALSE (p.stepSessionPreset (+1));
        EXPECT_FALSE (p.stepSessionPreset (-1));
    }
}

TEST_F (SessionState, TitleNamesTheFileTheFactorySnapshotOrTheStarterSession)
{
    VelunAudioProcessor p;
    EXPECT_EQ (p.getCurrentSessionTitle(), "Cathedral Choir Cloud"); // factory snapshot 0
    p.setFactoryPresetIndex (-1);
    EXPECT_EQ (p.getCurrentSessionTitle(), "Starter Session");
    // With 18 factory snapshots the last index is 17, so 18 is the first one past the end and gets
    // the same title as having none.
    p.setFactoryPresetIndex (18);
    EXPECT_EQ (p.getCurrentSessionTitle(), "Starter Session");
    p.setFactoryPresetIndex (0);
    EXPECT_NE (p.getCurrentSessionTitle(), "Starter Session");
    // The file does not have to exist, since the title is taken from its name without the
    // extension.
    p.setCurrentSessionFile (juce::File ("/tmp/Dusk Loop.velun"));
    EXPECT_EQ (p.getCurrentSessionTitle(), "Dusk Loop");
    EXPECT_EQ (VelunAudioProcessor::getNumFactoryPresets(), 18);
}

TEST_F (SessionState, OldSnapshotFolderIsCopiedWithoutOverwriting)
{
    const auto from = audioDir.getChildFile ("old");
    const auto to = audioDir.getChildFile ("new");
    ASSERT_TRUE (from.createDirectory() && to.createDirectory());
    from.getChildFile ("a.velun").replaceWithText ("old a");
    from.getChildFile ("b.velun").replaceWithText ("old b");
    from.getChildFile ("c.txt").replaceWithText ("c");
    from.getChildFile ("nested").createDirectory();
    from.getChildFile ("nested").getChildFile ("d.velun").replaceWithText ("d");
    to.getChildFile ("b.velun").replaceWithText ("mine");

    // The result counts the files copied. Only a.velun qualifies: b.velun is already there, c.txt
    // has another extension and d.velun lies in a subfolder.
    EXPECT_EQ (velun::sessionFiles::copyMissingSnapshotFiles (from, to), 1);
    EXPECT_EQ (to.getChildFile ("a.velun").loadFileAsString(), "old a");
    EXPECT_EQ (to.getChildFile ("b.velun").loadFileAsString(), "mine");
    EXPECT_FALSE (to.getChildFile ("c.txt").exists());
    EXPECT_FALSE (to.getChildFile ("d.velun").exists());
    // The old folder keeps its file, as the files are copied and not moved.
    EXPECT_TRUE (from.getChildFile ("a.velun").existsAsFile());
}

//==============================================================================
TEST_F (SessionState, StemsWithMissingAudioSurviveSaveAndLoad)
{
    VelunAudioProcessor a;
    makeSession (a);
    // Taken while all three files are in place. It is the reference both for the entry kept for
    // the missing stem and for the full session at the end.
    const auto original = treeOf (stateOf (a)).getChildWithName ("Stems");
    const auto block = stateOf (a);

    // The middle stem's file goes away (an unplugged drive, a renamed folder).
    const auto parked = audioDir.getChildFile ("parked.wav");
    ASSERT_TRUE (tones[1].moveFileTo (parked));

    VelunAudioProcessor b;
    restore (b, block);
    // Only stems with audio are loaded, so high.wav moves up from index 2 to 1. A missing file
    // does not make the session dirty either.
    ASSERT_EQ (b.getNumStems(), 2);
    EXPECT_EQ (b.getStemAt (1)->file, tones[2]);
    EXPECT_FALSE (b.checkIsStateDirty());

    // Every save writes the missing stem back in its place.
    const auto stemsAfter = treeOf (stateOf (b)).getChildWithName ("Stems");
    ASSERT_EQ (stemsAfter.getNumChildren(), 3);
    // The entry must be in the middle again and equal in all its properties, although the running
    // session has no stem for it. Appending it at the end would change the order of the tracks.
    EXPECT_TRUE (stemsAfter.getChild (1).isEquivalentTo (original.getChild (1)));
    const auto file = audioDir.getChildFile ("kept.velun");
    ASSERT_TRUE (b.saveSessionToFile (file));

    // The file comes back: the next load has all three stems with their settings.
    ASSERT_TRUE (parked.moveFileTo (tones[1]));
    VelunAudioProcessor c;
    ASSERT_TRUE (c.loadSessionFromFile (file));
    ASSERT_EQ (c.getNumStems(), 3);
    EXPECT_EQ (c.getStemAt (1)->getDisplayName(), "Bed");
    EXPECT_FLOAT_EQ (c.getStemAt (1)->volume.load(), 0.5f);
    EXPECT_EQ (treeOf (stateOf (c)).getChildWithName ("Stems").toXmlString(), original.toXmlString());

    // A new session forgets them.
    b.startNewStarterSession();
    // After the new session, the number of stems written equals the number loaded, so no entry of
    // the missing one is left over.
    EXPECT_EQ (treeOf (stateOf (b)).getChildWithName ("Stems").getNumChildren(), b.getNumStems());
}

TEST_F (SessionState, MappingsTravelWithTheStateAndAStateWithoutThemLeavesNone)
{
    VelunAudioProcessor a;
    {
        // The mapping is built as a tree from the inside out, a target in a map in the list, which
        // is the form fromValueTree reads.
        juce::ValueTree target ("Target");
        target.setProperty ("kind", 9, nullptr);
        juce::ValueTree map ("Map");
        map.setProperty ("srcKind", 1, nullptr);
        map.setProperty ("number", 74, nullptr);
        map.appendChild (target, nullptr);
        juce::ValueTree mappings ("MidiMappings");
        mappings.appendChild (map, nullptr);
        a.midiEngine.fromValueTree (mappings);
    }
    const auto block = stateOf (a);
    EXPECT_EQ (treeOf (block).getChildWithName ("MidiMappings").getNumChildren(), 1);

    VelunAudioProcessor b;
    restore (b, block);
    EXPECT_EQ (b.midiEngine.toValueTree().toXmlString(), a.midiEngine.toValueTree().toXmlString());

    // Unlike "Stems", whose absence leaves the stems alone, a missing "MidiMappings" child clears
    // the mappings, so those of the previous session do not stay active in the next.
    restore (b, blockOf (juce::ValueTree ("VelunState")));
    EXPECT_EQ (b.midiEngine.toValueTree().getNumChildren(), 0);
}
