#pragma once
// Whether an audio output can be opened now, tried on a thread of its own: opening an ALSA
// device behind a sound server contacts the server, and one that hangs would hang the caller.

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <memory>

#include "standalone/RetiringDevice.h"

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
        juce::BigInteger outputChannels;  // none: the first two
    };

    /** Starts trying at once and returns; the attempt opens the output and lets it run its first
        block. An ALSA output is then left running, silent, to be taken over (takeOpenedDevice);
        any other is closed again. */
    static std::shared_ptr<OutputDeviceProbe> start (Request request);

    bool hasFinished() const noexcept { return finished.load (std::memory_order_acquire); }

    /** Once finished: the name of the output that opened (the default's name when none was
        asked for), or empty when it could not be opened. */
    juce::String getOpenedOutputName() const;

    /** Once finished: the rate and block size it opened the output with. */
    double getOpenedRate() const noexcept    { return hasFinished() ? openedRate : 0.0; }
    int getOpenedBufferSize() const noexcept { return hasFinished() ? openedBufferSize : 0; }

    /** Once finished: the output it opened, still running, for the caller to take (nullptr
        when there is none, or after the first call). Not taken, it is closed safely with the
        probe. */
    std::unique_ptr<RetiringDevice> takeOpenedDevice();

    /** Once finished: the device type it scanned, for the caller to keep (nullptr after the
        first call). */
    std::unique_ptr<juce::AudioIODeviceType> takeScannedType();

    /** Whether the thread of any probe is still running, in the device code or about to leave
        it (any thread). */
    static bool anyRunning() noexcept;

private:
    OutputDeviceProbe() = default;
    void run (Request& request);

    Request request;   // the probe's thread's until `finished`

    std::atomic<bool> finished { false };
    // Written before `finished`, read after it.
    juce::String openedOutputName;
    double openedRate = 0.0;
    int openedBufferSize = 0;
    std::unique_ptr<RetiringDevice> openedDevice;
};

} // namespace velun
