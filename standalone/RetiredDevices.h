#pragma once
// Closing an ALSA device without ever meeting its audio thread inside it. JUCE's ALSA device,
// asked to close while its audio thread is stuck in a write (a sound server that hangs), closes
// the PCM from the closing thread after 400 ms, while the audio thread is still inside that PCM:
// the sound server's client library then frees what the audio thread is using (it aborted in
// pa_mutex_free). And closing a PCM behind a hung server waits for the server: the caller hangs.
//
// So a device is opened with a pass-through callback of ours. To close it, its audio thread is
// told, from inside that callback, to end: the callback runs between two writes, and JUCE's
// thread waits for the PCM once more (at most 2 s) and checks for that request before it writes
// again, so it ends without another write. Only once that thread has ended is the device closed,
// by a worker thread of its own: nothing else is ever inside the PCM then. A device whose thread stays stuck in a hung server stays open until the server answers,
// or until the process ends (the app then ends without running the library's teardown under it).

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <memory>

namespace velun
{

/** One of JUCE's devices, opened to run with a pass-through callback that can tell its audio
    thread to end. Its owner's thread only, except the callback and canCloseNow(). */
class RunningDevice final : private juce::AudioIODeviceCallback
{
public:
    explicit RunningDevice (std::unique_ptr<juce::AudioIODevice> device);
    ~RunningDevice() override;

    juce::AudioIODevice& get() noexcept { return *device; }
    const juce::AudioIODevice& get() const noexcept { return *device; }

    /** Opens the device; when it opens it runs from then on, silent until a client is set. */
    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples);

    /** The callback the blocks go to (nullptr: silence); returns the one it replaces. */
    juce::AudioIODeviceCallback* setClient (juce::AudioIODeviceCallback* client);

    /** From now on the audio thread, at its next pass through the callback, is told to end. */
    void askAudioThreadToEnd() noexcept { leaving.store (true, std::memory_order_release); }

    /** Whether closing the device can no longer meet its audio thread inside it: the thread
        has ended, or none was ever started. Any thread. */
    bool canCloseNow() const;

    /** Closes the device (only once canCloseNow()). */
    void close();

private:
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}
    void audioDeviceError (const juce::String& errorMessage) override;

    std::unique_ptr<juce::AudioIODevice> device;
    juce::CriticalSection clientLock;
    juce::AudioIODeviceCallback* client = nullptr;

    std::atomic<juce::Thread*> audioThread { nullptr };  // seen from its first pass on
    std::atomic<bool> leaving { false }, toldToEnd { false };
    // Written by open(), read by canCloseNow() only after the device has been handed over.
    bool running = false;        // opened: the pass-through is its callback
    bool threadMayRun = false;   // a thread was started (an open that failed may leave one stuck)

    JUCE_DECLARE_NON_COPYABLE (RunningDevice)
};

namespace RetiredDevices
{
    /** Hands a device over to be closed once its audio thread has ended: at once when it
        was never opened, after the thread's next pass when it runs, never while it hangs. */
    void retire (std::unique_ptr<RunningDevice> device);

    /** Whether a retired device is still open or being closed (any thread). */
    bool anyOpen();

    /** Waits up to `timeoutMs` until every retired device is closed; returns whether they all
        are. A device opened again right after its last one was retired waits for that one: a
        sound card opened directly takes one client at a time. */
    bool waitUntilAllClosed (int timeoutMs);
}

} // namespace velun
