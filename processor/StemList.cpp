// The message thread's stem list and its hand-over to the audio thread.
#include "processor/PluginProcessor.h"
#include "processor/StemFileDecoder.h"

#include "files/FileNameText.h"

// Builds a stem and prepares it for the current sample rate and block size before it enters the
// list, so the callers here publish it ready to play. Running out of memory gives null, and they
// then return with the list unchanged.
std::shared_ptr<velun::StemSlot> VelunAudioProcessor::makePreparedStem (const juce::File& file,
                                                                        std::shared_ptr<const juce::AudioBuffer<float>> audio,
                                                                        double fileSampleRate, int seed)
{
    try
    {
        auto stem = std::make_shared<velun::StemSlot> (file, std::move (audio), fileSampleRate, seed);
        stem->prepare (currentSampleRate, currentBlockSize);
        return stem;
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

// Decodes against the budget and records a refused path once, so a caller's plain false can later
// be told apart from an unreadable file. It works on members guarded by the session lock, which
// both callers here hold.
velun::StemFileDecoder::Result VelunAudioProcessor::decodeStemAudio (const juce::File& file,
                                                                     const std::vector<std::shared_ptr<velun::StemSlot>>& sessionStems)
{
    auto decoded = sharedStemAudio.decode (formatManager, file, sessionStems, decodedAudioBudget);
    if (decoded.overBudget)
        stemFilesRefusedForAudioBudget.addIfNotAlreadyThere (file.getFullPathName());
    return decoded;
}

void VelunAudioProcessor::setDecodedAudioBudget (juce::int64 bytes)
{
    const juce::ScopedLock session (sessionLock);
    decodedAudioBudget = std::max ((juce::int64) 0, bytes);
}

juce::int64 VelunAudioProcessor::getDecodedAudioBudget() const
{
    const juce::ScopedLock session (sessionLock);
    return decodedAudioBudget;
}

juce::StringArray VelunAudioProcessor::getStemFilesRefusedForAudioBudget() const
{
    const juce::ScopedLock session (sessionLock);
    return stemFilesRefusedForAudioBudget;
}

bool VelunAudioProcessor::addStemFromFile (const juce::File& file)
{
    const juce::ScopedLock session (sessionLock);
    stemFilesRefusedForAudioBudget.clear();
    // Its path would be written into the session as other characters and never found again.
    if (! velun::fileNameText::isWellFormedPath (file.getFullPathName()))
        return false;
    std::vector<std::shared_ptr<velun::StemSlot>> current;
    {
        // The list is copied so the slow decode runs without holding stemsLock; the session lock,
        // still held, keeps the other list edits here out until the new stem is in.
        const juce::ScopedLock lock (stemList.stemsLock);
        current = stemList.stems;
    }
    auto decoded = decodeStemAudio (file, current);
    if (decoded.audio == nullptr)
        return false;

    auto stem = makePreparedStem (file, decoded.audio, decoded.sampleRate, nextStemSeed);
    if (stem == nullptr)
        return false;
    ++nextStemSeed;

    const juce::ScopedLock lock (stemList.stemsLock);
    stemList.stems.push_back (std::move (stem));
    selectedStemIndex.store ((int) stemList.stems.size() - 1);
    publishStemListToAudioThread();
    clearRandomizeUndoStack();
    return true;
}

// Swaps the audio under a stem by building a new one and carrying over its modules, mute, solo,
// custom name and seed. The old stem stays in the list until its slot is overwritten, so a refusal
// before that leaves it as it was.
bool VelunAudioProcessor::replaceStemAudioFile (int index, const juce::File& file)
{
    const juce::ScopedLock session (sessionLock);
    stemFilesRefusedForAudioBudget.clear();
    if (! velun::fileNameText::isWellFormedPath (file.getFullPathName()))
        return false;
    // The outgoing stem's audio is not charged: with a budget of 100 and stems of 60 and 30,
    // replacing the first leaves 70 for the new file. A buffer that a staying stem shares still
    // counts.
    std::vector<std::shared_ptr<velun::StemSlot>> staying;   // every stem but the one replaced
    {
        const juce::ScopedLock lock (stemList.stemsLock);
        staying = stemList.stems;
        if (index >= 0 && index < (int) staying.size())
            staying.erase (staying.begin() + index);
    }
    auto decoded = decodeStemAudio (file, staying);
    if (decoded.audio == nullptr)
        return false;

    const juce::ScopedLock lock (stemList.stemsLock);
    if (index < 0 || index >= (int) stemList.stems.size() || stemList.stems[(size_t) index] == nullptr)
        return false;

    // A reference to the list's own slot, so everything taken from the old stem must be read
    // before the slot is overwritten below.
    const auto& old = stemList.stems[(size_t) index];
    const auto modules = old->copyAllModulesState();
    const bool wasMuted = old->muted.load();
    const bool wasSoloed = old->soloed.load();
    juce::String name;
    {
        const juce::SpinLock::ScopedLockType nameGuard (old->nameLock);
        name = old->customName;
    }

    auto stem = makePreparedStem (file, decoded.audio, decoded.sampleRate, old->seed);
    if (stem == nullptr)
        return false;

    stem->pasteAllModulesState (modules);
    stem->muted.store (wasMuted);
    stem->soloed.store (wasSoloed);
    if (name.isNotEmpty())
        stem->setCustomName (name);

    stemList.stems[(size_t) index] = std::move (stem);
    publishStemListToAudioThread();
    clearRandomizeUndoStack();
    return true;
}

// Inserts a copy right after the original and selects it. The decoded buffer is shared, so no file
// is read and the budget is not consulted; the settings travel through the stem's value tree.
bool VelunAudioProcessor::duplicateStemAt (int index)
{
    const juce::ScopedLock session (sessionLock);
    const juce::ScopedLock lock (stemList.stemsLock);
    if (index < 0 || index >= (int) stemList.stems.size() || stemList.stems[(size_t) index] == nullptr)
        return false;

    const auto& old = stemList.stems[(size_t) index];
    auto copy = makePreparedStem (old->file, old->audio, old->fileSampleRate, nextStemSeed);
    if (copy == nullptr)
        return false;
    ++nextStemSeed;

    copy->fromValueTree (old->toValueTree());

    juce::String name;
    {
        const juce::SpinLock::ScopedLockType nameGuard (old->nameLock);
        name = old->customName;
    }
    if (name.isNotEmpty())
        copy->setCustomName (name + " Copy");

    // Inserting may move the list's storage, so `old` must not be used from here on.
    stemList.stems.insert (stemList.stems.begin() + index + 1, std::move (copy));
    selectedStemIndex.store (index + 1);
    publishStemListToAudioThread();
    clearRandomizeUndoStack();
    return true;
}

bool VelunAudioProcessor::moveStem (int from, int to)
{
    const juce::ScopedLock session (sessionLock);
    const juce::ScopedLock lock (stemList.stemsLock);
    const int count = (int) stemList.stems.size();
    if (from < 0 || to < 0 || from >= count || to >= count || from == to)
        return false;

    // The stem is held here because erasing drops the list's own pointer. `to` is the final index:
    // moving 1 to 3 turns A B C D into A C D B.
    auto moving = stemList.stems[(size_t) from];
    stemList.stems.erase (stemList.stems.begin() + from);
    stemList.stems.insert (stemList.stems.begin() + to, std::move (moving));

    // The selection stays on the same stem: after moving 1 to 3, a selected 2 becomes 1; after
    // moving 3 to 1, a selected 1 becomes 2. Indexes outside the moved span keep their value.
    int selected = selectedStemIndex.load();
    if (selected == from)
        selected = to;
    else if (from < to && from < selected && selected <= to)
        --selected;
    else if (to < from && to <= selected && selected < from)
        ++selected;
    selectedStemIndex.store (juce::jlimit (0, count - 1, selected));

    midiEngine.remapStemMove (from, to);
    publishStemListToAudioThread();
    clearRandomizeUndoStack();
    return true;
}

void VelunAudioProcessor::removeStemAt (int index)
{
    const juce::ScopedLock session (sessionLock);
    const juce::ScopedLock lock (stemList.stemsLock);
    if (index < 0 || index >= (int) stemList.stems.size())
        return;

    stemList.stems.erase (stemList.stems.begin() + index);
    const int count = (int) stemList.stems.size();
    // Removing the last of three while it is selected brings the selection from 2 to 1; an empty
    // list rests at 0.
    selectedStemIndex.store (count == 0 ? 0 : juce::jlimit (0, count - 1, selectedStemIndex.load()));
    publishStemListToAudioThread();
    clearRandomizeUndoStack();
}

void VelunAudioProcessor::clearAllStems()
{
    const juce::ScopedLock session (sessionLock);
    const juce::ScopedLock lock (stemList.stemsLock);
    stemList.stems.clear();
    forgetUnloadedStems();
    selectedStemIndex.store (0);
    publishStemListToAudioThread();
    clearRandomizeUndoStack();
}

int VelunAudioProcessor::getNumStems() const
{
    const juce::ScopedLock lock (stemList.stemsLock);
    return (int) stemList.stems.size();
}

// Returns shared ownership, so the stem outlives its removal from the list while the caller keeps
// it; null for an index outside the list.
std::shared_ptr<velun::StemSlot> VelunAudioProcessor::getStemAt (int index) const
{
    const juce::ScopedLock lock (stemList.stemsLock);
    if (index < 0 || index >= (int) stemList.stems.size())
        return {};
    return stemList.stems[(size_t) index];
}

void VelunAudioProcessor::setSelectedStemIndex (int index)
{
    const juce::ScopedLock lock (stemList.stemsLock);
    const int count = (int) stemList.stems.size();
    selectedStemIndex.store (count == 0 || index < 0 ? 0 : std::min (index, count - 1));
}

// Estimates the session's key from the stems, then publishes the list and raises its version last.
// The list edits call it with stemsLock already held, which works because JUCE's CriticalSection
// is re-entrant. An empty list leaves the previous key in place.
void VelunAudioProcessor::publishStemListToAudioThread()
{
    const juce::ScopedLock lock (stemList.stemsLock);
    const auto& stems = stemList.stems;

    if (! stems.empty())
    {
        std::array<double, 12> chroma {};
        for (const auto& stem : stems)
        {
            const auto& key = stem->detectedKey;
            // Confidence is squared, with a floor so that unsure stems still count: confidence 1
            // weighs 1.25, 0.5 weighs 0.5 and 0 weighs 0.25.
            const double weight = (double) key.confidence * key.confidence + 0.25;
            for (size_t k = 0; k < 12; ++k)
                chroma[k] += weight * key.chroma[k];
        }
        const auto sessionKey = velun::ScaleQuantizer::detectKeyFromChroma (chroma);
        globalKeyRoot.store (sessionKey.root);
        globalKeyIsMinor.store (sessionKey.isMinor);
    }

    stemList.publish();
    stemListVersion.fetch_add (1);
}

void VelunAudioProcessor::garbageCollectRetiredLists()
{
    stemList.garbageCollectRetiredLists();
}

int VelunAudioProcessor::getNextStemSeed() const
{
    const juce::ScopedLock session (sessionLock);
    return nextStemSeed;
}
