// Transport, tempo, tap tempo and the commands the audio thread posts.
#include "processor/PluginProcessor.h"
#include "engine/DspHelpers.h"
#include "engine/SessionValues.h"
#include "processor/StandaloneTransportGate.h"

namespace velun
{
std::function<bool()> gStandaloneCanPlay;
} // namespace velun

void VelunAudioProcessor::raiseRetriggerOnAllStems()
{
    const juce::ScopedLock lock (stemList.stemsLock);
    for (auto& stem : stemList.stems)
        stem->retriggerPending.store (true);
}

// Playing may be refused by the standalone gate before anything changes. Playing and paused just
// store the state; stopping also flags the stems for a retrigger, and stopping when already
// stopped asks for a rewind.
void VelunAudioProcessor::setTransportState (TransportState state)
{
    const juce::ScopedLock session (sessionLock);
    if (state == TransportState::Playing && wrapperType == wrapperType_Standalone
        && velun::gStandaloneCanPlay && ! velun::gStandaloneCanPlay())
        return;

    const auto previous = transportState.exchange (state);
    if (state != TransportState::Stopped)
        return;

    if (previous == TransportState::Stopped)
        rewindRequested.store (true);
    raiseRetriggerOnAllStems();
}

// An empty baseline counts as clean; otherwise the state is rebuilt as text and compared with it.
bool VelunAudioProcessor::isSessionCleanForTempoChange()
{
    const juce::ScopedLock session (sessionLock);
    return cleanCanonicalXml.isEmpty() || buildCanonicalStateXml() == cleanCanonicalXml;
}

void VelunAudioProcessor::retakeCleanCanonical()
{
    const juce::ScopedLock session (sessionLock);
    cleanCanonicalXml = buildCanonicalStateXml();
}

// Sets the tempo by hand and, in a plug-in, stops following the host. Cleanliness is judged before
// the tempo changes, because a later comparison could see the new value as an edit; the baseline
// is then retaken with it.
void VelunAudioProcessor::setManualBpm (float bpm, bool lock)
{
    const juce::ScopedLock session (sessionLock);
    // a tempo change on an unsaved, untouched session must not make it dirty
    const bool keepClean = currentSessionFile == juce::File() && isSessionCleanForTempoChange();

    internalBpm.store (velun::sessionrow::tempoBpm.limit (bpm));
    if (lock)
        bpmLockedByUser.store (true);
    if (wrapperType != wrapperType_Standalone)
        hostTempoSync.store (false);
    effectiveBpm.store (internalBpm.load());

    if (keepClean)
        retakeCleanCanonical();
}

void VelunAudioProcessor::unlockAndRestorePresetBpm()
{
    const juce::ScopedLock session (sessionLock);
    const bool keepClean = currentSessionFile == juce::File() && isSessionCleanForTempoChange();

    bpmLockedByUser.store (false);
    internalBpm.store (velun::sessionrow::tempoBpm.limit (presetBpm));
    // A plug-in that follows its host keeps the tempo now in effect; the preset tempo just waits
    // in internalBpm.
    if (! hostTempoSync.load() || wrapperType == wrapperType_Standalone)
        effectiveBpm.store (internalBpm.load());

    if (keepClean)
        retakeCleanCanonical();
}

void VelunAudioProcessor::tapTempo()
{
    const juce::ScopedLock session (sessionLock);
    registerTap (juce::Time::getMillisecondCounterHiRes() * 0.001);
}

void VelunAudioProcessor::registerTap (double t)
{
    const juce::ScopedLock session (sessionLock);
    // A pause of more than 3.6 seconds starts a new series, with this tap as its first.
    if (tapCount > 0 && t - tapTimes[tapCount - 1] > 3.6)
    {
        tapTimes[0] = t;
        tapCount = 1;
        return;
    }

    if (tapCount < 5)
    {
        tapTimes[tapCount++] = t;
    }
    else
    {
        // With five taps stored the oldest drops out, so the tempo follows the latest four gaps.
        for (int i = 0; i < 4; ++i)
            tapTimes[i] = tapTimes[i + 1];
        tapTimes[4] = t;
    }

    const int k = tapCount - 1;
    if (k < 1)
        return;

    // The inner taps cancel out: taps at 0, 0.5, 1.1 and 1.5 s give 1.5 / 3 = 0.5 s, or 120 BPM.
    // An average outside 0.2 to 3.4 s (300 down to about 17.6 BPM) sets nothing, but the taps
    // stay.
    const double interval = (tapTimes[tapCount - 1] - tapTimes[0]) / k;
    if (interval < 0.2 || interval > 3.4)
        return;

    // one decimal, halves away from zero: 600 / 0.7 = 857.14 gives 85.7
    const float bpm = (float) (velun::roundHalfAway (600.0 / interval) * 0.1);
    setManualBpm (bpm, true); // which limits it to the tempo range
}

void VelunAudioProcessor::handleAsyncUpdate()
{
    const juce::ScopedLock session (sessionLock);
    // The exchange takes all waiting bits at once, so a command posted during this call is kept
    // for the next. Bits may arrive together: stop (8) beats play (2), which beats the toggle (1
    // or 4), while the higher bits are handled in addition.
    const int cmds = midiEngine.pendingCommands.exchange (0);
    if (cmds != 0)
    {
        if ((cmds & 8) != 0)
        {
            setTransportState (TransportState::Stopped);
            stopWavRecording();
        }
        else if ((cmds & 2) != 0)
        {
            transportState.store (TransportState::Playing);
        }
        else if ((cmds & (1 | 4)) != 0)
        {
            transportState.store (transportState.load() == TransportState::Playing ? TransportState::Paused
                                                                                   : TransportState::Playing);
        }

        // Toggles recording, in the standalone only; starting it also sets the transport playing
        // if it is not.
        if ((cmds & 16) != 0 && wrapperType == wrapperType_Standalone)
        {
            if (isRecording())
            {
                stopWavRecording();
            }
            else
            {
                startWavRecording();
                if (transportState.load() != TransportState::Playing)
                    transportState.store (TransportState::Playing);
            }
        }

        if ((cmds & 32) != 0)
            triggerRandomizeWith (randScopeAll.load(), juce::jlimit (0, 4, randFlavor.load()));

        if ((cmds & 128) != 0)
            tapTempo();

        if ((cmds & 64) != 0)
        {
            // Both are swapped back to their defaults, so an old target cannot carry over into a
            // later command.
            int stem = midiEngine.pendingRandomizeStem.exchange (-1);
            const int module = midiEngine.pendingRandomizeModule.exchange (0);
            // -1 names the selected stem; the roll itself ignores indexes outside the list
            if (stem < 0)
                stem = selectedStemIndex.load();
            if (module >= 0 && module <= 6)
                randomizeModuleOnStem (stem, module, juce::jlimit (0, 4, randFlavor.load()));
        }
    }

    // Handled apart from the command bits, with -1 meaning that no selection waits. Coming last,
    // it does not change which stem the roll above used.
    const int select = midiEngine.pendingSelectStem.exchange (-1);
    if (select >= 0)
        setSelectedStemIndex (select);

    garbageCollectRetiredLists();
}

float VelunAudioProcessor::getPresetBpm() const
{
    const juce::ScopedLock session (sessionLock);
    return presetBpm;
}

void VelunAudioProcessor::setPresetBpm (float bpm)
{
    const juce::ScopedLock session (sessionLock);
    presetBpm = bpm;
}

int VelunAudioProcessor::getTapCount() const
{
    const juce::ScopedLock session (sessionLock);
    return tapCount;
}
