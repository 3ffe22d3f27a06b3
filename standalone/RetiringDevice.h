#pragma once
// An ALSA device as the device manager sees it, that never closes the PCM on the caller's thread:
// closing (or opening again, which JUCE does by closing first) hands the running device over to
// be closed once its audio thread has ended (standalone/RetiredDevices.h). A sound server that
// hangs then costs the caller nothing, and nothing is ever closed under a thread inside it.

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>

#include "standalone/RetiredDevices.h"

namespace velun
{

class RetiringDevice final : public juce::AudioIODevice
{
public:
    /** Makes the same device again, unopened (nullptr when it cannot). */
    using Maker = std::function<std::unique_ptr<juce::AudioIODevice>()>;

    /** `first` is made and not opened; `makeAnother` (may be empty: then it opens once) makes
        a fresh one for each later open. */
    RetiringDevice (std::unique_ptr<juce::AudioIODevice> first, Maker makeAnother);
    ~RetiringDevice() override;

    /** How long an open of a fresh device waits for the ones retired before it to close. */
    static constexpr int closeWaitMs = 500;

    /** From now on later opens make their device with `maker`. */
    void setMaker (Maker maker) { makeAnother = std::move (maker); }

    /** The device of the moment, for its type to recognise; nullptr while closed. */
    juce::AudioIODevice* getWrapped() noexcept { return current != nullptr ? &current->get() : nullptr; }

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override;
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override;

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override;
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override;
    juce::String getLastError() override;

    int getCurrentBufferSizeSamples() override;
    double getCurrentSampleRate() override;
    int getCurrentBitDepth() override;
    juce::BigInteger getActiveOutputChannels() const override;
    juce::BigInteger getActiveInputChannels() const override;
    int getOutputLatencyInSamples() override;
    int getInputLatencyInSamples() override;
    int getXRunCount() const noexcept override;

private:
    void retireCurrent();

    Maker makeAnother;
    std::unique_ptr<RunningDevice> current;  // unopened, or the one opened last; nullptr once closed
    bool opened = false, started = false;
    juce::String lastError;

    /** What the running device was opened with: an open asking for the same keeps it running. */
    struct OpenedWith
    {
        juce::BigInteger inputs, outputs;
        double sampleRate = 0.0;
        int bufferSize = 0;
        bool operator== (const OpenedWith& o) const
        {
            return inputs == o.inputs && outputs == o.outputs && sampleRate == o.sampleRate && bufferSize == o.bufferSize;
        }
    };
    OpenedWith openedWith;

    // What the first device said of itself, for asking after a close: making a new one to ask
    // would contact its sound server on the caller's thread.
    juce::StringArray outputNames, inputNames;
    juce::Array<double> sampleRates;
    juce::Array<int> bufferSizes;
    int defaultBufferSize = 512;

    JUCE_DECLARE_NON_COPYABLE (RetiringDevice)
};

} // namespace velun
