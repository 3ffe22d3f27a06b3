/*
 * Lets a test place a mapping, send a message and read the effect, all on the calling thread. The
 * message helpers wrap one event in a buffer and pass it to run, which hands the engine the stems,
 * the selection and the atomics held here. The engine writes into those same members, so the
 * result can be read as soon as the call returns.
 */
#pragma once
// A MIDI mapping engine wired to a few real stems and the processor's master atomics,
// fed through the same call the audio callback makes.

#include "engine/SessionValues.h"
#include "engine/StemSlot.h"
#include "processor/MidiMappingEngine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>
#include <vector>

namespace velun::test
{
// A stem of -1 means the stem that is selected when the message arrives, not when the mapping is
// made.
inline MidiTarget target (MidiTargetKind kind, int stem = -1, int sub = 0)
{
    return { static_cast<int> (kind), stem, sub };
}

struct MidiEngineRig
{
    MidiMappingEngine engine;
    std::vector<std::shared_ptr<StemSlot>> stems;
    int selected = 0;
    std::atomic<float> masterVolume { velun::sessionrow::masterVolume.defaultValue };
    std::atomic<float> masterTuningHz { 440.0f };
    std::atomic<bool> hostSyncEnabled { true };
    std::atomic<bool> previewPlay { false };
    std::atomic<bool> rawBypass { false };

    explicit MidiEngineRig (int numStems = 3)
    {
        // The audio files do not exist; the tests use only the parameter fields of the slots.
        for (int i = 0; i < numStems; ++i)
            stems.push_back (std::make_shared<StemSlot> (juce::File ("/nonexistent/stem" + juce::String (i) + ".wav"),
                                                         nullptr, 48000.0, i + 1));
    }

    StemSlot& stem (int i) { return *stems[(size_t) i]; }

    void run (const juce::MidiBuffer& buffer)
    {
        engine.processMidiBufferRT (buffer, &stems, selected, masterVolume, masterTuningHz,
                                    hostSyncEnabled, previewPlay, rawBypass);
    }

    void send (const juce::MidiMessage& m)
    {
        juce::MidiBuffer b;
        b.addEvent (m, 0);
        run (b);
    }

    void cc (int number, int value, int channel = 1) { send (juce::MidiMessage::controllerEvent (channel, number, value)); }
    void noteOn (int note, int velocity = 100, int channel = 1)
    {
        send (juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity));
    }
    void bend (int value, int channel = 1) { send (juce::MidiMessage::pitchWheel (channel, value)); }

    /** Puts a mapping straight into the first free slot, as a tree load would. */
    void map (MidiTarget t, MidiSourceKind src, int number, int channel = 0, bool inverted = false)
    {
        // The engine skips a buffer while this lock is held, so the guard must end before the next
        // message is sent. If every slot is active, the loop ends without adding a mapping.
        const juce::SpinLock::ScopedLockType sl (engine.lock);
        for (auto& e : engine.entries)
            if (! e.active)
            {
                e = {};
                e.active = true;
                e.srcKind = static_cast<int> (src);
                e.number = number;
                e.channel = channel;
                e.inverted = inverted;
                e.target = t;
                return;
            }
    }

    /** What the window does when the user clicks a control in map mode. */
    void armLearn (MidiTarget t)
    {
        // toggleMapMode flips the mode, so calling it when learning is already on would turn it
        // off. It runs before the guard below because juce::SpinLock is not re-entrant.
        if (! engine.learnMode.load())
            engine.toggleMapMode();
        const juce::SpinLock::ScopedLockType sl (engine.lock);
        engine.learnTarget = t;
        engine.learnArmed = true;
    }

    int activeCount() const
    {
        // Reads the slots without the lock, so no other thread may be changing them during the
        // count.
        int n = 0;
        for (const auto& e : engine.entries)
            n += e.active ? 1 : 0;
        return n;
    }
};
} // namespace velun::test
