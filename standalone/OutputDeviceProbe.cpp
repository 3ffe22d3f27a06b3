#include "standalone/OutputDeviceProbe.h"

#include <thread>

namespace velun
{
namespace
{
double chooseRate (juce::AudioIODevice& device, double wanted)
{
    const auto rates = device.getAvailableSampleRates();
    if (rates.contains (wanted))
        return wanted;
    return rates.contains (48000.0) ? 48000.0 : rates[0];
}

int chooseBufferSize (juce::AudioIODevice& device, int wanted)
{
    return device.getAvailableBufferSizes().contains (wanted) ? wanted : device.getDefaultBufferSize();
}
} // namespace

std::shared_ptr<OutputDeviceProbe> OutputDeviceProbe::start (Request r)
{
    std::shared_ptr<OutputDeviceProbe> probe (new OutputDeviceProbe());
    probe->request = std::move (r);

    // Detached: the thread keeps what it needs alive, so nobody ever waits on a hanging device.
    std::thread ([probe]
                 {
                     probe->run (probe->request);
                     probe->finished.store (true, std::memory_order_release);
                 })
        .detach();
    return probe;
}

std::unique_ptr<juce::AudioIODeviceType> OutputDeviceProbe::takeScannedType()
{
    return hasFinished() ? std::move (request.type) : nullptr;
}

void OutputDeviceProbe::run (Request& request)
{
    if (request.type == nullptr)
        return;

    auto& type = *request.type;
    type.scanForDevices();
    const auto names = type.getDeviceNames (false);
    const auto name = request.outputName.isNotEmpty() ? request.outputName
                                                      : names[type.getDefaultDeviceIndex (false)];
    if (name.isEmpty() || ! names.contains (name))
        return;

    std::unique_ptr<juce::AudioIODevice> device (type.createDevice (name, {}));
    // A device that could not be asked for its rates (ALSA: its server did not answer) is not there.
    if (device == nullptr || device->getAvailableSampleRates().isEmpty())
        return;

    juce::BigInteger outputs;
    outputs.setRange (0, juce::jmax (1, request.numOutputChannels), true);
    const auto error = device->open ({}, outputs, chooseRate (*device, request.sampleRate),
                                     chooseBufferSize (*device, request.bufferSize));
    device->close();
    if (error.isEmpty())
        openedOutputName = name;
}

juce::String OutputDeviceProbe::getOpenedOutputName() const
{
    return hasFinished() ? openedOutputName : juce::String();
}

bool OutputDeviceProbe::waitForEnd (int timeoutMs) const
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! hasFinished())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        juce::Thread::sleep (5);
    }
    return true;
}

} // namespace velun
