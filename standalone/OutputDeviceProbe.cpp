#include "standalone/OutputDeviceProbe.h"

#include "standalone/RescannableDeviceTypes.h"
#include "standalone/RetiringDevice.h"

#include <thread>

namespace velun
{
namespace
{
std::atomic<int> threadsInDeviceCode { 0 };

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
    // It counts as inside the device code until it has let go of the probe: the last owner
    // frees the scanned type, and freeing an ALSA type is ALSA work too.
    threadsInDeviceCode.fetch_add (1);
    std::thread ([probe]() mutable
                 {
                     probe->run (probe->request);
                     probe->finished.store (true, std::memory_order_release);
                     probe.reset();
                     threadsInDeviceCode.fetch_sub (1);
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

    auto outputs = request.outputChannels;
    if (outputs.isZero())
        outputs.setRange (0, 2, true);
    const auto rate = chooseRate (*device, request.sampleRate);
    const auto bufferSize = chooseBufferSize (*device, request.bufferSize);

    if (! closesOnlyWhenItsThreadHasEnded (type.getTypeName()))
    {
        const auto error = device->open ({}, outputs, rate, bufferSize);
        device->close();
        if (error.isEmpty())
            openedOutputName = name;
        return;
    }

    // Opened here and handed over running: opening it again on the message thread would contact
    // the server there, and a server that hangs just then would hang the window. Closing it
    // (when it is not taken) never waits for the server either.
    auto opened = std::make_unique<RetiringDevice> (std::move (device), nullptr);
    if (opened->open ({}, outputs, rate, bufferSize).isNotEmpty())
        return;
    openedOutputName = name;
    openedRate = rate;
    openedBufferSize = bufferSize;
    openedDevice = std::move (opened);
}

std::unique_ptr<RetiringDevice> OutputDeviceProbe::takeOpenedDevice()
{
    return hasFinished() ? std::move (openedDevice) : nullptr;
}

juce::String OutputDeviceProbe::getOpenedOutputName() const
{
    return hasFinished() ? openedOutputName : juce::String();
}

bool OutputDeviceProbe::anyRunning() noexcept
{
    return threadsInDeviceCode.load() > 0;
}

} // namespace velun
