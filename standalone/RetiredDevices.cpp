#include "standalone/RetiredDevices.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace velun
{

RunningDevice::RunningDevice (std::unique_ptr<juce::AudioIODevice> d)
    : device (std::move (d))
{
    jassert (device != nullptr);
}

RunningDevice::~RunningDevice()
{
    // Closed by the closer once it could be; what is left here is a device never opened.
    device.reset();
}

juce::String RunningDevice::open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                                  double sampleRate, int bufferSizeSamples)
{
    const auto error = device->open (inputChannels, outputChannels, sampleRate, bufferSizeSamples);
    if (error.isEmpty())
    {
        // Runs from here on with the pass-through, whatever its client does: the audio thread's
        // passes through it are what let it be told to end.
        running = threadMayRun = true;
        device->start (this);
    }
    else
    {
        // JUCE's ALSA device says so when its thread was started but never came back from its
        // first write: it may be stuck there, and the pass-through was never its callback.
        threadMayRun = error.containsIgnoreCase ("didn't start");
    }
    return error;
}

juce::AudioIODeviceCallback* RunningDevice::setClient (juce::AudioIODeviceCallback* newClient)
{
    const juce::ScopedLock sl (clientLock);
    return std::exchange (client, newClient);
}

bool RunningDevice::canCloseNow() const
{
    if (! threadMayRun)
        return true;
    if (! running)
        return false; // a thread that may be stuck, and no way to tell it to end: kept open

    auto* thread = audioThread.load (std::memory_order_acquire);
    if (thread == nullptr)
        return false; // not through the callback yet: it may be inside its first write
    // Told to end (it writes no more), or ended on its own (a write that failed).
    return ! thread->isThreadRunning();
}

void RunningDevice::close()
{
    jassert (canCloseNow());
    device->close();
}

void RunningDevice::audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                                      float* const* outputChannelData, int numOutputChannels,
                                                      int numSamples, const juce::AudioIODeviceCallbackContext& context)
{
    if (audioThread.load (std::memory_order_relaxed) == nullptr)
        audioThread.store (juce::Thread::getCurrentThread(), std::memory_order_release);

    if (leaving.load (std::memory_order_acquire))
    {
        // Between two writes: JUCE's ALSA thread checks for this after its next wait for the
        // PCM and before its next write, and ends by itself without writing again.
        if (! toldToEnd.exchange (true))
            if (auto* thread = audioThread.load (std::memory_order_relaxed))
                thread->signalThreadShouldExit();
    }
    else
    {
        const juce::ScopedLock sl (clientLock);
        if (client != nullptr)
        {
            client->audioDeviceIOCallbackWithContext (inputChannelData, numInputChannels, outputChannelData,
                                                      numOutputChannels, numSamples, context);
            return;
        }
    }

    for (int i = 0; i < numOutputChannels; ++i)
        if (outputChannelData[i] != nullptr)
            juce::FloatVectorOperations::clear (outputChannelData[i], numSamples);
}

void RunningDevice::audioDeviceError (const juce::String& errorMessage)
{
    const juce::ScopedLock sl (clientLock);
    if (client != nullptr)
        client->audioDeviceError (errorMessage);
}

//==============================================================================
namespace
{
/** The one thread that closes retired devices, each once it can be: closing a PCM behind a
    hung server waits for the server, and nobody else should wait with it. */
class Closer
{
public:
    void add (std::unique_ptr<RunningDevice> device)
    {
        device->askAudioThreadToEnd();
        const std::lock_guard<std::mutex> lock (mutex);
        waiting.push_back (std::move (device));
        if (! started)
        {
            started = true;
            std::thread ([this] { run(); }).detach();
        }
        wake.notify_one();
    }

    bool anyOpen()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return ! waiting.empty() || closing;
    }

    bool waitUntilAllClosed (int timeoutMs)
    {
        std::unique_lock<std::mutex> lock (mutex);
        return closed.wait_for (lock, std::chrono::milliseconds (timeoutMs), [this] { return waiting.empty() && ! closing; });
    }

private:
    void run()
    {
        for (;;)
        {
            std::unique_ptr<RunningDevice> next;
            {
                std::unique_lock<std::mutex> lock (mutex);
                if (waiting.empty())
                    wake.wait (lock, [this] { return ! waiting.empty(); });
                else // the audio threads come through their callbacks every few milliseconds
                    wake.wait_for (lock, std::chrono::milliseconds (10));

                for (auto it = waiting.begin(); it != waiting.end(); ++it)
                    if ((*it)->canCloseNow())
                    {
                        next = std::move (*it);
                        waiting.erase (it);
                        closing = true;
                        break;
                    }
            }
            if (next == nullptr)
                continue;

            next->close();
            next.reset();
            const std::lock_guard<std::mutex> lock (mutex);
            closing = false;
            closed.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable wake, closed;
    std::vector<std::unique_ptr<RunningDevice>> waiting;
    bool closing = false, started = false;
};

Closer& closer()
{
    // Never destroyed: it may hold a device whose thread is stuck in a hung server when the
    // process ends, and its thread never returns.
    static auto* instance = new Closer();
    return *instance;
}
} // namespace

void RetiredDevices::retire (std::unique_ptr<RunningDevice> device)
{
    if (device != nullptr)
        closer().add (std::move (device));
}

bool RetiredDevices::anyOpen()
{
    return closer().anyOpen();
}

bool RetiredDevices::waitUntilAllClosed (int timeoutMs)
{
    return closer().waitUntilAllClosed (timeoutMs);
}

} // namespace velun
