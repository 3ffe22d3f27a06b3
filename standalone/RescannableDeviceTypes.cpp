/*
 * Stands between the device manager and JUCE's own device types, so that the list behind a type
 * can be swapped while the manager keeps its pointer. A caller scans a type from makeUnscanned()
 * and passes it to adoptScanned(); names, indexes and new devices then come from that list.
 * createDevice() hands out a matching offered device, or else makes one from the current list and,
 * for ALSA, wraps it in a RetiringDevice whose maker calls back into this type.
 */
#include "standalone/RescannableDeviceTypes.h"

#include "standalone/RetiringDevice.h"

namespace velun
{

// The base class reads the name before `first` is moved into `current`, so `first` must not be
// null.
RescannableDeviceType::RescannableDeviceType (std::unique_ptr<juce::AudioIODeviceType> first, Maker maker)
    : juce::AudioIODeviceType (first->getTypeName()), makeFresh (std::move (maker)), current (std::move (first))
{
}

RescannableDeviceType::~RescannableDeviceType()
{
    offered.reset(); // before the lists: it was made from one of them
}

std::unique_ptr<juce::AudioIODeviceType> RescannableDeviceType::makeUnscanned() const
{
    return makeFresh();
}

void RescannableDeviceType::adoptScanned (std::unique_ptr<juce::AudioIODeviceType> scanned)
{
    // A null or differently named type is dropped and the current list stays, since the manager
    // finds this type by its fixed name.
    if (scanned == nullptr || scanned->getTypeName() != getTypeName())
        return;
    replaced.push_back (std::move (current));
    current = std::move (scanned);
    // Told after the swap, so that listeners asking for names already get the new list.
    callDeviceChangeListeners();
}

void RescannableDeviceType::offerOpened (std::unique_ptr<RetiringDevice> device)
{
    offered = std::move (device);
}

void RescannableDeviceType::dropOffered()
{
    offered.reset();
}

void RescannableDeviceType::scanForDevices()                                   { current->scanForDevices(); }
juce::StringArray RescannableDeviceType::getDeviceNames (bool wantInputNames) const { return current->getDeviceNames (wantInputNames); }
int RescannableDeviceType::getDefaultDeviceIndex (bool forInput) const        { return current->getDefaultDeviceIndex (forInput); }
bool RescannableDeviceType::hasSeparateInputsAndOutputs() const               { return current->hasSeparateInputsAndOutputs(); }

int RescannableDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    // A device made from an earlier list is found by what it is (JUCE's ALSA type compares ids).
    if (auto* retiring = dynamic_cast<RetiringDevice*> (device))
    {
        // `current` knows the devices it makes, not the wrapper, so it is asked about the inner
        // one.
        if (auto* wrapped = retiring->getWrapped())
            return current->getIndexOfDevice (wrapped, asInput);
        // Closed, there is no inner device to compare: the output name decides, and -1 means not
        // listed.
        return asInput ? -1 : current->getDeviceNames (false).indexOf (device->getName());
    }
    return current->getIndexOfDevice (device, asInput);
}

juce::AudioIODevice* RescannableDeviceType::createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName)
{
    // Reads `current` when it runs, not now, so a later reopen uses a list adopted meanwhile. It
    // holds `this`: the type must outlive the device's last open.
    RetiringDevice::Maker maker = [this, outputDeviceName, inputDeviceName]
    {
        return std::unique_ptr<juce::AudioIODevice> (current->createDevice (outputDeviceName, inputDeviceName));
    };

    // Matches on output alone, so a request naming an input gets a new device and the offer stays.
    if (offered != nullptr && inputDeviceName.isEmpty() && offered->getName() == outputDeviceName)
    {
        offered->setMaker (std::move (maker));
        return offered.release();
    }

    const bool retires = closesOnlyWhenItsThreadHasEnded (getTypeName());
    // The result is ignored: after 500 ms the device is asked for anyway.
    if (retires) // making one asks the device, which may still be held by the one closed before it
        RetiredDevices::waitUntilAllClosed (RetiringDevice::closeWaitMs);
    std::unique_ptr<juce::AudioIODevice> made (current->createDevice (outputDeviceName, inputDeviceName));
    if (made == nullptr || ! retires)
        return made.release();
    return new RetiringDevice (std::move (made), std::move (maker));
}

bool closesOnlyWhenItsThreadHasEnded (const juce::String& typeName)
{
    // JUCE's ALSA devices run on a juce::Thread of their own that checks for an exit request
    // between its callback and its next write, which is what RetiringDevice relies on.
    return typeName == "ALSA";
}

//==============================================================================
void RescannableDeviceManager::createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    juce::OwnedArray<juce::AudioIODeviceType> plain;
    juce::AudioDeviceManager::createAudioDeviceTypes (plain);
    while (! plain.isEmpty())
    {
        std::unique_ptr<juce::AudioIODeviceType> type (plain.removeAndReturn (0));
        const auto name = type->getTypeName();
        // The maker calls the base class's version, so what it returns is unwrapped and can become
        // `current` directly.
        types.add (new RescannableDeviceType (std::move (type), [this, name]() -> std::unique_ptr<juce::AudioIODeviceType>
        {
            juce::OwnedArray<juce::AudioIODeviceType> made;
            juce::AudioDeviceManager::createAudioDeviceTypes (made);
            for (int i = 0; i < made.size(); ++i)
                if (made[i]->getTypeName() == name)
                    return std::unique_ptr<juce::AudioIODeviceType> (made.removeAndReturn (i));
            return {};
        }));
    }
}

RescannableDeviceType* RescannableDeviceManager::findRescannableType (const juce::String& typeName)
{
    // JUCE creates and scans the types here if that is still to be done.
    for (auto* type : getAvailableDeviceTypes())
        if (type->getTypeName() == typeName)
            return dynamic_cast<RescannableDeviceType*> (type);
    return nullptr;
}

} // namespace velun
