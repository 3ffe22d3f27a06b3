#pragma once
// Whether an audio output can be opened now, tried on a thread of its own: opening an ALSA
// device behind a sound server contacts the server, and one that hangs would hang the caller.

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <memory>

namespace velun
{

class OutputDeviceProbe
{
public:
    struct Request
    {
        /** A new, unscanned device type of the probe's own: it is scanned on the probe's thread. */
        std::unique_ptr<juce::AudioIODeviceType> type;
        /** Empty: the type's default output. */
        juce::String outputName;
        double sampleRate = 0.0;    // 0 or one the device lacks: the device's own choice
        int bufferSize = 0;         // likewise
        int numOutputChannels = 2;
    };

    /** Starts trying at once and returns; the attempt opens the output, lets it run a block and
        closes it again. */
    static std::shared_ptr<OutputDeviceProbe> start (Request request);

    bool hasFinished() const noexcept { return finished.load (std::memory_order_acquire); }

    /** Once finished: the name of the output that opened (the default's name when none was
        asked for), or empty when it could not be opened. */
    juce::String getOpenedOutputName() const;

    /** Once finished: the device type it scanned, for the caller to keep (nullptr after the
        first call). */
    std::unique_ptr<juce::AudioIODeviceType> takeScannedType();

    /** Waits up to `timeoutMs` for the attempt to end; returns whether it did. An attempt that
        hangs in the device is left to its thread, which ends it on its own. */
    bool waitForEnd (int timeoutMs) const;

private:
    OutputDeviceProbe() = default;
    void run (Request& request);

    Request request;   // the probe's thread's until `finished`

    std::atomic<bool> finished { false };
    juce::String openedOutputName;  // written before `finished`, read after it
};

} // namespace velun
