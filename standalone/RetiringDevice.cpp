/*
 * Presents one lasting device while the real one underneath serves a single open and is then
 * retired. The first open() uses the device given at construction; once close() has handed that to
 * RetiredDevices, the next open() gets another from makeAnother. start() and stop() just swap the
 * client of the running pass-through, which plays silence without one. After a close `current` is
 * null, and the names, rates and buffer sizes still answer from copies.
 */
#include "standalone/RetiringDevice.h"

namespace velun
{

RetiringDevice::RetiringDevice (std::unique_ptr<juce::AudioIODevice> first, Maker maker)
    : juce::AudioIODevice (first->getName(), first->getTypeName()),
      makeAnother (std::move (maker))
{
    outputNames = first->getOutputChannelNames();
    inputNames = first->getInputChannelNames();
    sampleRates = first->getAvailableSampleRates();
    bufferSizes = first->getAvailableBufferSizes();
    defaultBufferSize = first->getDefaultBufferSize();
    // Moved last, because the lines above still ask `first`.
    current = std::make_unique<RunningDevice> (std::move (first));
}

RetiringDevice::~RetiringDevice()
{
    close();
    // close() leaves a device that was never opened in place; this hands that one over too.
    retireCurrent();
}

void RetiringDevice::retireCurrent()
{
    if (current != nullptr)
    {
        // Takes the client lock, so it waits out a block in progress; the old callback gets none
        // afterwards.
        current->setClient (nullptr);
        RetiredDevices::retire (std::move (current));
    }
}

juce::StringArray RetiringDevice::getOutputChannelNames()  { return outputNames; }
juce::StringArray RetiringDevice::getInputChannelNames()   { return inputNames; }
juce::Array<double> RetiringDevice::getAvailableSampleRates() { return sampleRates; }
juce::Array<int> RetiringDevice::getAvailableBufferSizes()  { return bufferSizes; }
int RetiringDevice::getDefaultBufferSize()                  { return defaultBufferSize; }

juce::String RetiringDevice::open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                                   double sampleRate, int bufferSizeSamples)
{
    // Opened elsewhere (by a look at the output, off the message thread) with just this: it
    // runs on, and its server is not asked again here.
    const OpenedWith asked { inputChannels, outputChannels, sampleRate, bufferSizeSamples };
    // With a device running at 48000 Hz and 256 samples, asking for the same returns at once,
    // while asking for 512 retires it and makes another. One that has been started is replaced
    // even for equal settings.
    if (isOpen() && ! started && asked == openedWith)
        return {};

    // JUCE's device closes itself before it opens again; a fresh one is opened instead, and
    // the old one retired.
    close();
    // Null after an opened device was closed; on the first open the constructor's device is still
    // here and nothing is waited for.
    if (current == nullptr)
    {
        // Its thread leaves the old one within a block, unless it hangs in a sound server
        // (which is shared: then the new one can open beside it).
        RetiredDevices::waitUntilAllClosed (closeWaitMs);
        auto made = makeAnother != nullptr ? makeAnother() : nullptr;
        if (made == nullptr)
            return lastError = "the device is no longer there";
        current = std::make_unique<RunningDevice> (std::move (made));
    }

    // Set before the result is known, so that the next close() also retires a device whose open
    // failed, as its thread may be stuck.
    opened = true;
    openedWith = asked;
    lastError = current->open (inputChannels, outputChannels, sampleRate, bufferSizeSamples);
    return lastError;
}

void RetiringDevice::close()
{
    stop();
    if (opened)
    {
        opened = false;
        retireCurrent();
    }
}

bool RetiringDevice::isOpen()
{
    return opened && current != nullptr && current->get().isOpen();
}

void RetiringDevice::start (juce::AudioIODeviceCallback* callback)
{
    if (! isOpen())
        callback = nullptr;
    // Prepares the callback before setClient() lets the first block reach it.
    if (callback != nullptr)
        callback->audioDeviceAboutToStart (this);
    auto* old = current != nullptr ? current->setClient (callback) : nullptr;
    started = callback != nullptr;
    // Told once it is detached, so no block follows; restarting with the same callback sends it no
    // stop.
    if (old != nullptr && old != callback)
        old->audioDeviceStopped();
}

void RetiringDevice::stop()
{
    // The device runs on in silence. A second stop() gets null back, so the callback hears of it
    // once.
    auto* old = current != nullptr ? current->setClient (nullptr) : nullptr;
    started = false;
    if (old != nullptr)
        old->audioDeviceStopped();
}

bool RetiringDevice::isPlaying()
{
    return started && isOpen() && current->get().isPlaying();
}

juce::String RetiringDevice::getLastError()
{
    // The kept text serves when there is no device, as when makeAnother returned none.
    return current != nullptr ? current->get().getLastError() : lastError;
}

int RetiringDevice::getCurrentBufferSizeSamples()   { return current != nullptr ? current->get().getCurrentBufferSizeSamples() : 0; }
double RetiringDevice::getCurrentSampleRate()        { return current != nullptr ? current->get().getCurrentSampleRate() : 0.0; }
int RetiringDevice::getCurrentBitDepth()             { return current != nullptr ? current->get().getCurrentBitDepth() : 0; }
int RetiringDevice::getOutputLatencyInSamples()      { return current != nullptr ? current->get().getOutputLatencyInSamples() : 0; }
int RetiringDevice::getInputLatencyInSamples()       { return current != nullptr ? current->get().getInputLatencyInSamples() : 0; }
int RetiringDevice::getXRunCount() const noexcept    { return current != nullptr ? current->get().getXRunCount() : 0; }

juce::BigInteger RetiringDevice::getActiveOutputChannels() const
{
    return current != nullptr ? current->get().getActiveOutputChannels() : juce::BigInteger();
}

juce::BigInteger RetiringDevice::getActiveInputChannels() const
{
    return current != nullptr ? current->get().getActiveInputChannels() : juce::BigInteger();
}

} // namespace velun
