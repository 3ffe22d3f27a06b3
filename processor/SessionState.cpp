// The session as one "VelunState" document: host state, snapshot files, the snapshot ring,
// the session title and dirty tracking.
//
// Loading is all-or-nothing: a block is parsed and validated, and every stem decoded into a
// list built off to the side, before anything of the running session changes. A block that
// is not a complete "VelunState" document leaves the session exactly as it was.

#include "processor/PluginProcessor.h"
#include "files/AtomicFileWrite.h"
#include "processor/SessionState.h"
#include "processor/StemFileDecoder.h"
#include "engine/TreeProperty.h"

#if __has_include("content/FactoryPresets.h")
 #include "content/FactoryPresets.h"
 #define VELUN_HAS_FACTORY_PRESET_TABLE 1
#else
 #define VELUN_HAS_FACTORY_PRESET_TABLE 0
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

namespace velun
{
std::function<void (const juce::File&)> gOnStandaloneSessionFileChanged;

int sessionFiles::copyMissingSnapshotFiles (const juce::File& from, const juce::File& to)
{
    if (! from.isDirectory() || ! to.isDirectory())
        return 0;

    int copied = 0;
    for (const auto& source : from.findChildFiles (juce::File::findFiles, false, juce::String ("*") + snapshotExtension))
    {
        const auto target = to.getChildFile (source.getFileName());
        if (! target.exists() && source.copyFileTo (target))
            ++copied;
    }
    return copied;
}
} // namespace velun

namespace
{
namespace ids
{
    const juce::Identifier velunState ("VelunState"), velunCanonical ("VelunCanonical"), stems ("Stems"),
        stem ("Stem"), midiMappings ("MidiMappings");

    const juce::Identifier version ("version"), masterTuningHz ("masterTuningHz"), masterVolume ("masterVolume"),
        internalBpm ("internalBpm"), hostTempoSync ("hostTempoSync"), hostSyncEnabled ("hostSyncEnabled"),
        selectedStemIndex ("selectedStemIndex"), factoryPresetIdx ("factoryPresetIdx"), randScopeAll ("randScopeAll"),
        randFlavor ("randFlavor"), randLockVolGain ("randLockVolGain"), randLockDryWet ("randLockDryWet"),
        randLockOctave ("randLockOctave"), randLockedMods ("randLockedMods"), path ("path"),
        playheadNorm ("playheadNorm");
} // namespace ids

constexpr const char* stateVersion = "1.7.0";
constexpr int numFactoryPresets = 18;
constexpr juce::uint32 binaryXmlMagic = 0x21324356;

// Ranges the reader brings values into; anything wider would reach the audio path.
constexpr float minTuningHz = 400.0f, maxTuningHz = 480.0f;
constexpr float maxMasterVolume = 1.2f;
constexpr float minBpm = 10.0f, maxBpm = 300.0f;
constexpr int maxRandFlavor = 4;
constexpr int allModulesMask = 0x7F;   // one bit per rack module type 0..6

juce::String getFactoryPresetName (int index)
{
#if VELUN_HAS_FACTORY_PRESET_TABLE
    return juce::String::fromUTF8 (velun::FactoryPresets::getAllPresets()[(size_t) index].name);
#else
    return "Factory Snapshot " + juce::String (index + 1);
#endif
}

// Deepest element nesting a state may have. Our documents go five deep (VelunState, Stems,
// Stem, FxRack, Slot); the rest is margin for later formats. The framework's parser, tree copy
// and destructors all recurse once per level, and 30,000 levels overflow the stack.
constexpr int maxStateNestingDepth = 64;

/** True when `text` holds, before its first zero byte, one root element no deeper than
    `maxDepth`, written in the plain XML our writer produces: an optional declaration, comments,
    elements with quoted attributes, text, CDATA and the five named or numeric character
    references. One pass without recursion, so the framework's recursive parser only ever sees
    shallow documents. Anything else is refused, as the scan could not follow the parser there:
    a DOCTYPE, and any other '&' (a declared entity expands into elements the text does not
    show, and the parser reads an unknown one up to the next ';', past quotes and tags). */
bool isShallowXmlDocument (const char* text, size_t length, int maxDepth)
{
    if (const void* zero = std::memchr (text, 0, length))
        length = (size_t) (static_cast<const char*> (zero) - text);

    size_t i = 0;
    const auto at = [&] (const char* s)
    {
        const auto n = std::strlen (s);
        return length - i >= n && std::memcmp (text + i, s, n) == 0;
    };
    const auto skipPast = [&] (const char* s)   // false when `s` does not follow
    {
        const auto n = std::strlen (s);
        for (size_t j = i; j + n <= length; ++j)
            if (std::memcmp (text + j, s, n) == 0)
            {
                i = j + n;
                return true;
            }
        return false;
    };
    const auto isSpace = [] (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    const auto isNameChar = [] (char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
               || c == '_' || c == '-' || c == ':' || c == '.';
    };
    const auto skipSpace = [&] { while (i < length && isSpace (text[i])) ++i; };
    const auto skipName = [&]
    {
        const auto start = i;
        while (i < length && isNameChar (text[i]))
            ++i;
        return i > start;
    };
    const auto skipDigits = [&] (bool hex, size_t maxDigits)
    {
        const auto start = i;
        const auto isDigit = [hex] (char c)
        { return hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) c) >= 0 : (c >= '0' && c <= '9'); };
        while (i < length && i - start < maxDigits && isDigit (text[i]))
            ++i;
        return i > start;
    };
    // At '&': steps over one reference the parser reads as exactly these characters.
    const auto skipReference = [&]
    {
        for (auto* named : { "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" })
            if (at (named))
            {
                i += std::strlen (named);
                return true;
            }
        if (at ("&#x") || at ("&#X"))
        {
            i += 3;
            if (! skipDigits (true, 8))
                return false;
        }
        else if (at ("&#"))
        {
            i += 2;
            if (! skipDigits (false, 12))
                return false;
        }
        else
        {
            return false;
        }
        return i < length && text[i++] == ';';
    };
    // At '<' followed by a name: steps over the start tag; `opened` tells '>' from "/>".
    const auto skipStartTag = [&] (bool& opened)
    {
        ++i;
        skipName();
        for (;;)
        {
            skipSpace();
            if (at ("/>") || at (">"))
            {
                opened = text[i] == '>';
                i += opened ? 1 : 2;
                return true;
            }
            if (! skipName())
                return false;
            skipSpace();
            if (! at ("="))
                return false;
            ++i;
            skipSpace();
            if (i >= length || (text[i] != '"' && text[i] != '\''))
                return false;
            const char quote = text[i++];
            while (i < length && text[i] != quote)
                if (text[i] != '&')
                    ++i;
                else if (! skipReference())
                    return false;
            if (i >= length)
                return false;
            ++i;
        }
    };
    const auto startsElement = [&] { return i + 1 < length && text[i] == '<' && isNameChar (text[i + 1]); };

    // Before the root: white space, comments and the declaration.
    for (;;)
    {
        skipSpace();
        if (at ("<!--"))
        {
            i += 4;
            if (! skipPast ("-->"))
                return false;
        }
        else if (at ("<?"))
        {
            i += 2;
            if (! skipPast ("?>"))
                return false;
        }
        else
        {
            break;
        }
    }

    int depth = 0;
    for (;;)
    {
        if (startsElement())
        {
            bool opened = false;
            if (! skipStartTag (opened))
                return false;
            if (opened && ++depth > maxDepth)
                return false;
            if (depth == 0)
                return true;   // the root closed itself; what follows is never read
            continue;
        }
        if (depth == 0 || i >= length)
            return false;   // no root element, or one left open

        if (at ("</"))
        {
            i += 2;
            if (! skipPast (">"))
                return false;
            if (--depth == 0)
                return true;
        }
        else if (at ("<!--"))
        {
            i += 4;
            if (! skipPast ("-->"))
                return false;
        }
        else if (at ("<![CDATA["))
        {
            i += 9;
            if (! skipPast ("]]>"))
                return false;
        }
        else if (text[i] == '<')
        {
            return false;
        }
        else if (text[i] == '&')
        {
            if (! skipReference())
                return false;
        }
        else
        {
            ++i;
        }
    }
}

/** The document of a block, or nothing when the block is not complete binary XML of a
    "VelunState" root. A block whose stored text length runs past its end is truncated. */
juce::ValueTree parseStateBlock (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    if (juce::ByteOrder::littleEndianInt (data) != binaryXmlMagic)
        return {};

    const auto textLength = (juce::int64) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (textLength <= 0 || textLength > (juce::int64) sizeInBytes - 8)
        return {};

    // The framework's XML parser can read past the end of text holding malformed UTF-8
    // sequences, so such text is refused before it gets there.
    if (! juce::CharPointer_UTF8::isValidString (static_cast<const char*> (data) + 8, (int) textLength))
        return {};

    // The framework's parser loops for ever on a processing instruction ("<?...?>") followed by
    // text inside an element. Our documents hold one only as their leading declaration, so any
    // other is refused before the parser sees it.
    {
        const auto* text = static_cast<const char*> (data) + 8;
        const auto length = (size_t) textLength;
        const char* afterDeclaration = text;
        if (length >= 5 && std::memcmp (text, "<?xml", 5) == 0)
            if (const void* close = std::memchr (text, '>', length))
                afterDeclaration = static_cast<const char*> (close) + 1;
        const auto rest = length - (size_t) (afterDeclaration - text);
        for (size_t i = 0; i + 1 < rest; ++i)
            if (afterDeclaration[i] == '<' && afterDeclaration[i + 1] == '?')
                return {};
    }

    if (! isShallowXmlDocument (static_cast<const char*> (data) + 8, (size_t) textLength, maxStateNestingDepth))
        return {};

    auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (ids::velunState.toString()))
        return {};

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid() || ! tree.hasType (ids::velunState))
        return {};
    return tree;
}

/** Rounds in single precision, halves away from zero, as the dirty check counts steps. */
double canonicalSteps (float value, float stepsPerUnit)
{
    const float scaled = value * stepsPerUnit;
    return std::isfinite (scaled) ? (double) std::round (scaled) : 0.0;
}
} // namespace

//==============================================================================
// A state read and checked, with its stems already decoded, waiting to replace the session.
struct VelunAudioProcessor::PendingSession
{
    float tuningHz = 440.0f, volume = 0.85f, bpm = 120.0f;
    bool hostTempoSync = true, hostSyncEnabled = true;
    bool randScopeAll = true, randLockVolGain = true, randLockDryWet = false, randLockOctave = false;
    int randFlavor = 4, randLockedMods = 0;
    int factoryPresetIdx = -1, selectedStemIndex = 0;

    bool hasStems = false;
    std::vector<std::shared_ptr<velun::StemSlot>> stems;
    std::vector<std::pair<int, juce::ValueTree>> unloaded;
    int nextSeed = 0;

    juce::ValueTree midiMappings;
};

bool VelunAudioProcessor::readPendingSession (const juce::ValueTree& state, PendingSession& s)
{
    using namespace velun::treeProperty;

    if (! state.isValid() || ! state.hasType (ids::velunState))
        return false;

    s.tuningHz = std::clamp (readFloat (state, ids::masterTuningHz, 440.0f), minTuningHz, maxTuningHz);
    s.volume = std::clamp (readFloat (state, ids::masterVolume, 0.85f), 0.0f, maxMasterVolume);
    s.bpm = std::clamp (readFloat (state, ids::internalBpm, 120.0f), minBpm, maxBpm);
    s.hostTempoSync = readBool (state, ids::hostTempoSync, true);
    s.hostSyncEnabled = readBool (state, ids::hostSyncEnabled, true);
    // These two defaults differ from a new processor's on purpose: an old state without
    // them randomizes every stem with dry/wet free.
    s.randScopeAll = readBool (state, ids::randScopeAll, true);
    s.randFlavor = readIntInRange (state, ids::randFlavor, 4, 0, maxRandFlavor);
    s.randLockVolGain = readBool (state, ids::randLockVolGain, true);
    s.randLockDryWet = readBool (state, ids::randLockDryWet, false);
    s.randLockOctave = readBool (state, ids::randLockOctave, false);
    s.randLockedMods = readInt (state, ids::randLockedMods, 0) & allModulesMask;

    const int factory = readInt (state, ids::factoryPresetIdx, -1);
    s.factoryPresetIdx = (factory >= 0 && factory < numFactoryPresets) ? factory : -1;
    s.selectedStemIndex = readInt (state, ids::selectedStemIndex, 0);

    s.midiMappings = state.getChildWithName (ids::midiMappings);

    // Stems are decoded here, into a list of our own; seeds continue from nextStemSeed.
    const auto stemsTree = state.getChildWithName (ids::stems);
    s.hasStems = stemsTree.isValid();
    s.nextSeed = nextStemSeed;

    if (s.hasStems)
    {
        int position = 0;
        for (const auto& child : stemsTree)
        {
            if (! child.hasType (ids::stem))
                continue;

            const auto path = child[ids::path].toString();
            std::shared_ptr<velun::StemSlot> stem;

            if (juce::File::isAbsolutePath (path))
            {
                const juce::File file (path);
                auto decoded = velun::StemFileDecoder::decode (formatManager, file);
                if (decoded.audio != nullptr)
                    stem = makePreparedStem (file, decoded.audio, decoded.sampleRate, s.nextSeed);
            }

            if (stem != nullptr)
            {
                ++s.nextSeed;
                stem->fromValueTree (child);
                s.stems.push_back (std::move (stem));
            }
            else
            {
                auto kept = child.createCopy();
                kept.removeProperty (ids::playheadNorm, nullptr);
                s.unloaded.emplace_back (position, kept);
            }
            ++position;
        }
    }

    return true;
}

void VelunAudioProcessor::applyPendingSession (PendingSession& s)
{
    // Undo entries restore by stem position: they mean nothing in another session.
    clearRandomizeUndoStack();

    masterTuningHz.store (s.tuningHz);
    masterVolume.store (s.volume);
    internalBpm.store (s.bpm);
    hostTempoSync.store (s.hostTempoSync);
    // The shown tempo must not wait for an audio block: a standalone app without a device
    // gets none.
    if (! s.hostTempoSync || wrapperType == wrapperType_Standalone)
        effectiveBpm.store (s.bpm);
    hostSyncEnabled.store (s.hostSyncEnabled);
    randScopeAll.store (s.randScopeAll);
    randFlavor.store (s.randFlavor);
    randLockVolGain.store (s.randLockVolGain);
    randLockDryWet.store (s.randLockDryWet);
    randLockOctave.store (s.randLockOctave);
    randLockedMods.store (s.randLockedMods);

    int count = 0;
    {
        const juce::ScopedLock lock (stemList.stemsLock);
        if (s.hasStems)
        {
            stemList.stems = std::move (s.stems);
            unloadedStemTrees = std::move (s.unloaded);
            nextStemSeed = s.nextSeed;
            selectedStemIndex.store (0);
            publishStemListToAudioThread();
        }
        count = (int) stemList.stems.size();
    }

    // Every slot is emptied first, so a state without mappings leaves none.
    midiEngine.fromValueTree (s.midiMappings);

    factoryPresetIdx = s.factoryPresetIdx;
    selectedStemIndex.store (count == 0 ? 0 : std::clamp (s.selectedStemIndex, 0, count - 1));
}

bool VelunAudioProcessor::restoreStateBlock (const void* data, int sizeInBytes)
{
    const juce::ScopedLock session (sessionLock);
    PendingSession pending;
    if (! readPendingSession (parseStateBlock (data, sizeInBytes), pending))
        return false;

    applyPendingSession (pending);
    return true;
}

//==============================================================================
juce::ValueTree VelunAudioProcessor::buildStemsTree() const
{
    juce::ValueTree list (ids::stems);

    const juce::ScopedLock lock (stemList.stemsLock);
    for (const auto& stem : stemList.stems)
    {
        if (stem == nullptr)
            continue;
        auto t = stem->toValueTree();
        t.removeProperty (ids::playheadNorm, nullptr);   // a playhead change never makes a session dirty
        list.appendChild (t, nullptr);
    }

    // Stems that could not be loaded go back where they were, so saving never loses them.
    for (const auto& [position, tree] : unloadedStemTrees)
        list.addChild (tree.createCopy(), std::min (position, list.getNumChildren()), nullptr);

    return list;
}

void VelunAudioProcessor::getStateInformation (juce::MemoryBlock& dest)
{
    const juce::ScopedLock session (sessionLock);
    juce::ValueTree state (ids::velunState);
    state.setProperty (ids::version, stateVersion, nullptr);
    state.setProperty (ids::masterTuningHz, (double) masterTuningHz.load(), nullptr);
    state.setProperty (ids::masterVolume, (double) masterVolume.load(), nullptr);
    state.setProperty (ids::internalBpm, (double) internalBpm.load(), nullptr);
    state.setProperty (ids::hostTempoSync, hostTempoSync.load(), nullptr);
    state.setProperty (ids::hostSyncEnabled, hostSyncEnabled.load(), nullptr);
    state.setProperty (ids::selectedStemIndex, selectedStemIndex.load(), nullptr);
    state.setProperty (ids::factoryPresetIdx, factoryPresetIdx, nullptr);
    state.setProperty (ids::randScopeAll, randScopeAll.load(), nullptr);
    state.setProperty (ids::randFlavor, randFlavor.load(), nullptr);
    state.setProperty (ids::randLockVolGain, randLockVolGain.load(), nullptr);
    state.setProperty (ids::randLockDryWet, randLockDryWet.load(), nullptr);
    state.setProperty (ids::randLockOctave, randLockOctave.load(), nullptr);
    state.setProperty (ids::randLockedMods, randLockedMods.load(), nullptr);

    state.appendChild (buildStemsTree(), nullptr);
    state.appendChild (midiEngine.toValueTree(), nullptr);

    dest.reset();
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, dest);
}

void VelunAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const juce::ScopedLock session (sessionLock);
    // Anything but a complete "VelunState" block is ignored: the session stays as it was.
    if (restoreStateBlock (data, sizeInBytes))
        markCurrentStateClean();
}

//==============================================================================
juce::String VelunAudioProcessor::buildCanonicalStateXml() const
{
    const juce::ScopedLock session (sessionLock);
    juce::ValueTree canonical (ids::velunCanonical);
    // Tuning counts in steps of 0.1 Hz, volume in steps of 0.001.
    canonical.setProperty (ids::masterTuningHz, canonicalSteps (masterTuningHz.load(), 10.0f), nullptr);
    canonical.setProperty (ids::masterVolume, canonicalSteps (masterVolume.load(), 1000.0f), nullptr);

    // Without a snapshot file the tempo is not part of the session's identity.
    if (currentSessionFile != juce::File())
    {
        canonical.setProperty (ids::internalBpm, canonicalSteps (internalBpm.load(), 10.0f), nullptr);
        canonical.setProperty (ids::hostTempoSync, hostTempoSync.load(), nullptr);
    }
    canonical.setProperty (ids::hostSyncEnabled, hostSyncEnabled.load(), nullptr);

    canonical.appendChild (buildStemsTree(), nullptr);
    canonical.appendChild (midiEngine.toValueTree(), nullptr);

    if (auto xml = canonical.createXml())
        return xml->toString (juce::XmlElement::TextFormat().singleLine());
    return {};
}

void VelunAudioProcessor::markCurrentStateClean()
{
    const juce::ScopedLock session (sessionLock);
    cleanCanonicalXml = buildCanonicalStateXml();
    savedStateBlock.reset();
    getStateInformation (savedStateBlock);
}

bool VelunAudioProcessor::checkIsStateDirty() const
{
    const juce::ScopedLock session (sessionLock);
    return cleanCanonicalXml.isNotEmpty() && buildCanonicalStateXml() != cleanCanonicalXml;
}

void VelunAudioProcessor::forgetUnloadedStems()
{
    const juce::ScopedLock session (sessionLock);
    const juce::ScopedLock lock (stemList.stemsLock);
    unloadedStemTrees.clear();
}

//==============================================================================
juce::File VelunAudioProcessor::getPresetsDirectory()
{
    const auto velunFolder = juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Velun");
    const auto presets = velunFolder.getChildFile ("Sorvane").getChildFile ("Presets");
    presets.createDirectory();

    // Snapshots of the shared folder of earlier versions are brought over once per process.
    static std::once_flag copiedOldSnapshots;
    std::call_once (copiedOldSnapshots, [&]
                    { velun::sessionFiles::copyMissingSnapshotFiles (velunFolder.getChildFile ("Presets"), presets); });

    return presets;
}

juce::Array<juce::File> VelunAudioProcessor::getAvailablePresetFiles() const
{
    auto files = getPresetsDirectory().findChildFiles (juce::File::findFiles, false,
                                                       juce::String ("*") + velun::sessionFiles::snapshotExtension,
                                                       juce::File::FollowSymlinks::yes);
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0; });
    return files;
}

int VelunAudioProcessor::getNumFactoryPresets()
{
    return numFactoryPresets;
}

juce::String VelunAudioProcessor::getCurrentSessionTitle() const
{
    const juce::ScopedLock session (sessionLock);
    if (currentSessionFile != juce::File())
        return currentSessionFile.getFileNameWithoutExtension();
    if (factoryPresetIdx >= 0 && factoryPresetIdx < numFactoryPresets)
        return getFactoryPresetName (factoryPresetIdx);
    return "Starter Session";
}

//==============================================================================
void VelunAudioProcessor::notifyStandaloneSessionFile (const juce::File& file)
{
    if (velun::gOnStandaloneSessionFileChanged && wrapperType == wrapperType_Standalone)
        velun::gOnStandaloneSessionFileChanged (file);
}

bool VelunAudioProcessor::loadSessionFromFile (const juce::File& file)
{
    const juce::ScopedLock session (sessionLock);
    if (! file.existsAsFile())
        return false;

    juce::MemoryBlock data;
    if (! file.loadFileAsData (data) || data.getSize() < 1 || data.getSize() > (size_t) std::numeric_limits<int>::max())
        return false;

    // A file that is not a complete session is refused before anything changes.
    PendingSession pending;
    if (! readPendingSession (parseStateBlock (data.getData(), (int) data.getSize()), pending))
        return false;

    const bool wasLocked = bpmLockedByUser.load();
    const float lockedBpm = internalBpm.load();
    const bool lockedHostSync = hostTempoSync.load();

    applyPendingSession (pending);

    presetBpm = internalBpm.load();
    if (wasLocked)
    {
        // The user's tempo wins; the file's tempo only becomes the one to return to.
        internalBpm.store (lockedBpm);
        const bool standalone = wrapperType == wrapperType_Standalone;
        if (! standalone)
            hostTempoSync.store (lockedHostSync);
        if (standalone || ! hostTempoSync.load())
            effectiveBpm.store (lockedBpm);
    }

    currentSessionFile = file;
    factoryPresetIdx = -1;
    randomizeUndoStack.clear();
    markCurrentStateClean();
    notifyStandaloneSessionFile (file);
    return true;
}

bool VelunAudioProcessor::restoreSessionTiedToFile (const juce::MemoryBlock& lastState, const juce::File& file)
{
    const juce::ScopedLock session (sessionLock);
    const auto restoreAlone = [&]
    {
        if (! lastState.isEmpty())
            setStateInformation (lastState.getData(), (int) lastState.getSize());
        return false;
    };

    juce::MemoryBlock saved;
    if (! file.existsAsFile() || ! file.loadFileAsData (saved) || ! loadSessionFromFile (file))
        return restoreAlone();

    // Keeps the file's clean point: whatever differs from it stays unsaved.
    if (! lastState.isEmpty() && lastState != saved)
        restoreStateBlock (lastState.getData(), (int) lastState.getSize());
    return true;
}

bool VelunAudioProcessor::saveSessionToFile (const juce::File& file)
{
    const juce::ScopedLock session (sessionLock);
    if (file == juce::File())
        return false;

    const auto target = file.hasFileExtension (velun::sessionFiles::snapshotExtension)
                            ? file
                            : file.withFileExtension (velun::sessionFiles::snapshotExtension);

    juce::MemoryBlock block;
    getStateInformation (block);
    if (block.isEmpty() || ! target.getParentDirectory().createDirectory())
        return false;
    // Never juce::File::replaceWithData: it renames a short file over the old one when the
    // disk is full. A failed save keeps the old file, the previous current file and the
    // session unsaved.
    if (! velun::writeFileAtomically (target, block.getData(), block.getSize()))
        return false;

    currentSessionFile = target;
    presetBpm = internalBpm.load();
    factoryPresetIdx = -1;
    markCurrentStateClean();
    notifyStandaloneSessionFile (target);
    return true;
}

bool VelunAudioProcessor::revertToSavedSnapshot()
{
    const juce::ScopedLock session (sessionLock);
    if (currentSessionFile.existsAsFile())
        return loadSessionFromFile (currentSessionFile);

    if (factoryPresetIdx >= 0 && factoryPresetIdx < numFactoryPresets)
        return loadFactoryPreset (factoryPresetIdx);

    if (! savedStateBlock.isEmpty())
    {
        // Copy first: the clean point below refills savedStateBlock.
        const juce::MemoryBlock block (savedStateBlock);
        if (! restoreStateBlock (block.getData(), (int) block.getSize()))
            return false;
        markCurrentStateClean();
        return true;
    }

    return false;
}

void VelunAudioProcessor::startNewStarterSession()
{
    const juce::ScopedLock session (sessionLock);
    currentSessionFile = juce::File();
    factoryPresetIdx = -1;
    randomizeUndoStack.clear();
    forgetUnloadedStems();

    masterTuningHz.store (440.0f);
    masterVolume.store (0.85f);
    presetBpm = 120.0f;
    if (! bpmLockedByUser.load())
    {
        internalBpm.store (120.0f);
        if (! hostTempoSync.load() || wrapperType == wrapperType_Standalone)
            effectiveBpm.store (120.0f);
    }

    midiEngine.clearAllMappings();
    loadStarterDemoStems();

    markCurrentStateClean();
    notifyStandaloneSessionFile (juce::File());
}

bool VelunAudioProcessor::stepSessionPreset (int delta)
{
    const juce::ScopedLock session (sessionLock);
    const auto files = getAvailablePresetFiles();
    const int n = files.size();
    const int size = n + numFactoryPresets;
    const auto wrap = [size] (int position) { return ((position % size) + size) % size; };
    const int fromEnd = n + numFactoryPresets - 1;   // the last position of the ring

    int position = 0;
    if (currentSessionFile != juce::File())
    {
        const int d = files.indexOf (currentSessionFile);
        position = d >= 0 ? wrap (numFactoryPresets + d + delta) : (delta < 0 ? fromEnd : 0);
    }
    else if (factoryPresetIdx >= 0 && factoryPresetIdx < numFactoryPresets)
    {
        position = wrap (factoryPresetIdx + delta);
    }
    else
    {
        position = delta < 0 ? fromEnd : 0;
    }

    // A position that fails to load is stepped over in the same direction, so one unreadable
    // file never hides the ones behind it; one full turn of the ring at most.
    const int step = delta < 0 ? -1 : 1;
    const int attempts = delta == 0 ? 1 : size;
    for (int attempt = 0; attempt < attempts; ++attempt, position = wrap (position + step))
    {
        const bool loaded = position < numFactoryPresets ? loadFactoryPreset (position)
                                                         : loadSessionFromFile (files[position - numFactoryPresets]);
        if (loaded)
            return true;
    }
    return false;
}

//==============================================================================
juce::File VelunAudioProcessor::getCurrentSessionFile() const
{
    const juce::ScopedLock session (sessionLock);
    return currentSessionFile;
}

void VelunAudioProcessor::setCurrentSessionFile (const juce::File& file)
{
    const juce::ScopedLock session (sessionLock);
    currentSessionFile = file;
}

int VelunAudioProcessor::getFactoryPresetIndex() const
{
    const juce::ScopedLock session (sessionLock);
    return factoryPresetIdx;
}

void VelunAudioProcessor::setFactoryPresetIndex (int index)
{
    const juce::ScopedLock session (sessionLock);
    factoryPresetIdx = index;
}

juce::String VelunAudioProcessor::getCleanCanonicalXml() const
{
    const juce::ScopedLock session (sessionLock);
    return cleanCanonicalXml;
}

void VelunAudioProcessor::forgetCleanPoint()
{
    const juce::ScopedLock session (sessionLock);
    cleanCanonicalXml.clear();
}

juce::MemoryBlock VelunAudioProcessor::getSavedStateBlock() const
{
    const juce::ScopedLock session (sessionLock);
    return savedStateBlock;
}
