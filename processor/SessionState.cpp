// The session as one "VelunState" document: host state, snapshot files, the snapshot ring,
// the session title and dirty tracking.
//
// Loading is all-or-nothing: a block is parsed and validated, and every stem decoded into a
// list built off to the side, before anything of the running session changes. A block that
// is not a complete "VelunState" document leaves the session exactly as it was.

#include "processor/PluginProcessor.h"
#include "files/AtomicFileWrite.h"
#include "files/WritableFolder.h"
#include "processor/SessionState.h"
#include "processor/StateBlockParser.h"
#include "processor/StemFileDecoder.h"
#include "engine/SessionValues.h"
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
#include <new>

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

bool sessionFiles::readSnapshotFile (const juce::File& file, juce::MemoryBlock& data)
{
    // The same test the stem files pass: JUCE's existsAsFile() is true for a FIFO or a device.
    if (! StemFileDecoder::isRegularReadableFile (file))
        return false;

    const auto size = file.getSize();
    if (size < 1 || size > maxSnapshotFileBytes)
        return false;

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return false;

    // The size was taken a moment ago; a file that grew since is still read no further.
    data.setSize ((size_t) size);
    const auto read = in.read (data.getData(), (int) size);
    if (read != (int) size || ! in.isExhausted())
        return false;
    return true;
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

/** A session value as stored, brought into its row's range (anything wider would reach the
    audio path); missing or not finite, its default. */
float readSessionValue (const juce::ValueTree& state, const juce::Identifier& id, const velun::SessionValueRow& row)
{
    return std::clamp (velun::treeProperty::readFloat (state, id, row.defaultValue), row.minValue, row.maxValue);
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
    float tuningHz = velun::sessionrow::masterTuningHz.defaultValue;
    float volume = velun::sessionrow::masterVolume.defaultValue;
    float bpm = velun::sessionrow::tempoBpm.defaultValue;
    bool hostTempoSync = true, hostSyncEnabled = true;
    bool randScopeAll = true, randLockVolGain = true, randLockDryWet = false, randLockOctave = false;
    int randFlavor = 4, randLockedMods = 0;
    int factoryPresetIdx = -1, selectedStemIndex = 0;

    bool hasStems = false;
    std::vector<std::shared_ptr<velun::StemSlot>> stems;
    std::vector<std::pair<int, juce::ValueTree>> unloaded;
    std::vector<velun::UnreadableStemFile> unreadable;   // the unloaded stems' files, in order
    int nextSeed = 0;

    juce::ValueTree midiMappings;
};

bool VelunAudioProcessor::readPendingSession (const juce::ValueTree& state, PendingSession& s)
{
    using namespace velun::treeProperty;

    if (! state.isValid() || ! state.hasType (ids::velunState))
        return false;

    s.tuningHz = readSessionValue (state, ids::masterTuningHz, velun::sessionrow::masterTuningHz);
    s.volume = readSessionValue (state, ids::masterVolume, velun::sessionrow::masterVolume);
    s.bpm = readSessionValue (state, ids::internalBpm, velun::sessionrow::tempoBpm);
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
    stemFilesRefusedForAudioBudget.clear();

    if (s.hasStems)
    {
        int position = 0;
        for (const auto& child : stemsTree)
        {
            if (! child.hasType (ids::stem))
                continue;

            const auto path = child[ids::path].toString();
            std::shared_ptr<velun::StemSlot> stem;
            auto problem = velun::StemFileProblem::notFound;

            if (juce::File::isAbsolutePath (path))
            {
                const juce::File file (path);
                // Stems of one file share its audio; past the budget a stem stays unloaded
                // (kept, like one whose file is missing) and the rest of the session loads.
                auto decoded = decodeStemAudio (file, s.stems);
                if (decoded.audio != nullptr)
                    stem = makePreparedStem (file, decoded.audio, decoded.sampleRate, s.nextSeed);
                else
                    problem = velun::diagnoseStemFile (file, decoded.overBudget);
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
                s.unreadable.push_back ({ path, problem });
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
            noteSessionOpened (std::move (s.unreadable), true);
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

//==============================================================================
VelunAudioProcessor::SessionOpening::SessionOpening (VelunAudioProcessor& p) : processor (p)
{
    if (processor.sessionOpenDepth++ == 0)
        processor.sessionOpened = false;
}

VelunAudioProcessor::SessionOpening::~SessionOpening()
{
    if (--processor.sessionOpenDepth > 0 || ! processor.sessionOpened)
        return;
    try
    {
        processor.sessionOpenReports.post (std::move (processor.openSessionProblems), processor.getCurrentSessionTitle(),
                                           processor.openSessionTracksKept);
    }
    catch (const std::bad_alloc&)
    {
        // The session is open either way; only its notice is lost.
    }
}

void VelunAudioProcessor::noteSessionOpened (std::vector<velun::UnreadableStemFile> problems, bool tracksKept)
{
    openSessionProblems = std::move (problems);
    openSessionTracksKept = tracksKept;
    sessionOpened = true;
}

bool VelunAudioProcessor::restoreStateBlock (const void* data, int sizeInBytes)
{
    const juce::ScopedLock session (sessionLock);
    const SessionOpening opening (*this);
    PendingSession pending;
    if (! readPendingSession (velun::stateBlock::parse (data, sizeInBytes), pending))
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
    const SessionOpening opening (*this);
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
    const SessionOpening opening (*this);
    juce::MemoryBlock data;
    if (! velun::sessionFiles::readSnapshotFile (file, data))
        return false;

    // A file that is not a complete session is refused before anything changes.
    PendingSession pending;
    if (! readPendingSession (velun::stateBlock::parse (data.getData(), (int) data.getSize()), pending))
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
    const SessionOpening opening (*this);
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

bool VelunAudioProcessor::restoreSessionOverCleanPoint (const juce::MemoryBlock& lastState, const juce::MemoryBlock& cleanState)
{
    const juce::ScopedLock session (sessionLock);
    const SessionOpening opening (*this);
    const auto read = [this] (const juce::MemoryBlock& block, PendingSession& pending)
    {
        return readPendingSession (velun::stateBlock::parse (block.getData(), (int) block.getSize()), pending);
    };

    // An untouched session quits with its clean point (byte for byte when it never played).
    PendingSession last;
    if (lastState == cleanState)
    {
        if (! read (lastState, last))
            return false;
        currentSessionFile = juce::File();
        applyPendingSession (last);
        markCurrentStateClean();
        return true;
    }

    PendingSession clean;
    if (! read (cleanState, clean) || ! read (lastState, last))
        return false;

    // Without a file the clean point is compared without the tempo, as it was taken.
    currentSessionFile = juce::File();
    applyPendingSession (clean);
    markCurrentStateClean();
    applyPendingSession (last);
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
    if (block.isEmpty())
        return false;

    // Never juce::File::replaceWithData: it renames a short file over the old one when the
    // disk is full. A failed save keeps the old file, the previous current file and the
    // session unsaved, and the window says why.
    int error = velun::writableFolder::create (target.getParentDirectory());
    if (error == 0)
        velun::writeFileAtomically (target, block.getData(), block.getSize(), &error);
    if (error != 0)
    {
        writeFailures.add ({ "The snapshot", target, velun::describeSystemError (error),
                             "The session keeps its unsaved changes.", true });
        return false;
    }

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
    const SessionOpening opening (*this);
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
    const SessionOpening opening (*this);
    currentSessionFile = juce::File();
    factoryPresetIdx = -1;
    randomizeUndoStack.clear();
    forgetUnloadedStems();

    masterTuningHz.store (velun::sessionrow::masterTuningHz.defaultValue);
    masterVolume.store (velun::sessionrow::masterVolume.defaultValue);
    presetBpm = velun::sessionrow::tempoBpm.defaultValue;
    if (! bpmLockedByUser.load())
    {
        internalBpm.store (velun::sessionrow::tempoBpm.defaultValue);
        if (! hostTempoSync.load() || wrapperType == wrapperType_Standalone)
            effectiveBpm.store (velun::sessionrow::tempoBpm.defaultValue);
    }

    midiEngine.clearAllMappings();
    loadStarterDemoStems();

    markCurrentStateClean();
    notifyStandaloneSessionFile (juce::File());
}

bool VelunAudioProcessor::stepSessionPreset (int delta)
{
    const juce::ScopedLock session (sessionLock);
    const SessionOpening opening (*this);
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
