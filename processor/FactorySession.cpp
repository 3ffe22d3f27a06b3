// The two ways a session is made from the factory content: a factory snapshot (master row plus
// configured tracks) and the fixed four-track starter session.
#include "processor/PluginProcessor.h"

#include "content/DemoStemGenerator.h"
#include "content/FactoryPresets.h"
#include "files/WritableFolder.h"

#include <array>
#include <optional>
#include <vector>

namespace
{
/** A factory stem that is not in place after it was to be written: says why (once per folder
    and reason), so the session that opens without it is explained. */
void reportUnwrittenFactoryStem (velun::WriteFailureLog& log, const juce::File& file)
{
    if (velun::DemoStemGenerator::isFactoryStemInPlace (file))
        return;
    const auto folder = file.getParentDirectory();
    const int error = velun::writableFolder::check (folder);
    log.add ({ "The factory sounds", folder,
               error != 0 ? velun::describeSystemError (error)
                          : juce::String ("A sound file could not be written completely (the disk may be full)."),
               "The session opens without the tracks that need them." });
}
} // namespace

bool VelunAudioProcessor::addFactoryTrackFile (const juce::File& file, std::vector<velun::UnreadableStemFile>& problems)
{
    if (file.existsAsFile() && addStemFromFile (file))
        return true;
    const bool overBudget = stemFilesRefusedForAudioBudget.contains (file.getFullPathName());
    problems.push_back ({ file.getFullPathName(), velun::diagnoseStemFile (file, overBudget) });
    return false;
}

bool VelunAudioProcessor::loadFactoryPreset (int index)
{
    const juce::ScopedLock session (sessionLock);
    const SessionOpening opening (*this);
    if (index < 0 || index >= velun::FactoryPresets::numPresets)
        return false;

    const auto configs = velun::FactoryPresets::buildPresetStems (index);
    const auto& row = velun::FactoryPresets::getAllPresets()[(size_t) index];

    currentSessionFile = juce::File();
    randomizeUndoStack.clear();

    masterTuningHz.store (row.tuningHz);
    masterVolume.store (row.masterVolume);
    presetBpm = row.bpm;
    if (! bpmLockedByUser.load())
    {
        internalBpm.store (row.bpm);
        if (! hostTempoSync.load() || wrapperType == wrapperType_Standalone)
            effectiveBpm.store (row.bpm);
    }
    // stands only until the first track is added: every addition recomputes the session key
    globalKeyRoot.store (row.keyRoot);
    globalKeyIsMinor.store (row.keyIsMinor);

    clearAllStems();
    nextStemSeed = 3 * index;

    std::vector<velun::UnreadableStemFile> problems;
    for (const auto& config : configs)
    {
        // synthesised here, on this thread, the first time a file is needed
        const auto file = velun::DemoStemGenerator::ensureFactoryStemExists (config.id);
        reportUnwrittenFactoryStem (writeFailures, file);
        if (! addFactoryTrackFile (file, problems))
            continue; // a file that cannot be made or decoded drops only its track

        std::shared_ptr<velun::StemSlot> added;
        {
            const juce::ScopedLock lock (stemList.stemsLock);
            if (! stemList.stems.empty())
                added = stemList.stems.back();
        }
        if (added != nullptr)
            config.applyTo (*added);
    }

    setSelectedStemIndex (0);
    factoryPresetIdx = index;
    noteSessionOpened (std::move (problems), false);
    stemListVersion.fetch_add (1);
    stemStateVersion.fetch_add (1);

    // the clean point of a factory session: no snapshot file, nothing unsaved
    markCurrentStateClean();
    notifyStandaloneSessionFile ({});

    return getNumStems() > 0;
}

namespace
{
/** The starter session's per-position settings (every other value keeps the track's defaults). */
struct StarterFxSlot
{
    int slot;
    velun::EffectType type;
    float amount;
};

struct StarterTrack
{
    float volume;
    int targetKey;
    float scatter;
    std::optional<float> autoPan;    // none: the track keeps its own
    float stereoSpread;
    std::vector<StarterFxSlot> fxSlots;    // applied in this order
};

const std::array<StarterTrack, 4>& getStarterTracks()
{
    using fx = velun::EffectType;
    static const std::array<StarterTrack, 4> tracks { {
        { 0.76f, 2, 0.35f, std::nullopt, 0.35f, { { 1, fx::Blossom, 0.28f } } },
        { 0.68f, 2, 0.5f, 0.45f, 0.5f, { { 3, fx::Drift, 0.3f }, { 1, fx::Blossom, 0.32f } } },
        { 0.72f, 2, 0.25f, std::nullopt, 0.3f, { { 0, fx::Noir, 0.3f }, { 2, fx::Mist, 0.25f } } },
        { 0.4f, -1, 0.4f, 0.35f, 0.45f, {} },
    } };
    return tracks;
}
} // namespace

void VelunAudioProcessor::loadStarterDemoStems()
{
    const juce::ScopedLock session (sessionLock);
    const auto files = velun::DemoStemGenerator::ensureStarterStemsExist();
    if (files.isEmpty())
        return;

    clearAllStems();
    std::vector<velun::UnreadableStemFile> problems;
    for (const auto& file : files)
    {
        reportUnwrittenFactoryStem (writeFailures, file);
        addFactoryTrackFile (file, problems);
    }
    noteSessionOpened (std::move (problems), false);

    {
        // by position: when a file failed, the next track takes its settings
        const juce::ScopedLock lock (stemList.stemsLock);
        const auto& starter = getStarterTracks();
        for (size_t i = 0; i < starter.size() && i < stemList.stems.size(); ++i)
        {
            auto& stem = *stemList.stems[i];
            const auto& s = starter[i];
            stem.volume.store (s.volume);
            stem.targetKey.store (s.targetKey);
            stem.scatter.store (s.scatter);
            if (s.autoPan.has_value())
                stem.autoPan.store (*s.autoPan);
            stem.stereoSpread.store (s.stereoSpread);
            for (const auto& fx : s.fxSlots)
                stem.setFxSlot (fx.slot, fx.type, fx.amount);
        }
    }

    setSelectedStemIndex (0);
}
