#include "standalone/RescannableDeviceTypes.h"

namespace velun
{

RescannableDeviceType::RescannableDeviceType (std::unique_ptr<juce::AudioIODeviceType> first, Maker maker)
    : juce::AudioIODeviceType (first->getTypeName()), makeFresh (std::move (maker)), current (std::move (first))
{
}

RescannableDeviceType::~RescannableDeviceType() = default;

std::unique_ptr<juce::AudioIODeviceType> RescannableDeviceType::makeUnscanned() const
{
    return makeFresh();
}

void RescannableDeviceType::adoptScanned (std::unique_ptr<juce::AudioIODeviceType> scanned)
{
    if (scanned == nullptr || scanned->getTypeName() != getTypeName())
        return;
    replaced.push_back (std::move (current));
    current = std::move (scanned);
    callDeviceChangeListeners();
}

void RescannableDeviceType::scanForDevices()                                   { current->scanForDevices(); }
juce::StringArray RescannableDeviceType::getDeviceNames (bool wantInputNames) const { return current->getDeviceNames (wantInputNames); }
int RescannableDeviceType::getDefaultDeviceIndex (bool forInput) const        { return current->getDefaultDeviceIndex (forInput); }
bool RescannableDeviceType::hasSeparateInputsAndOutputs() const               { return current->hasSeparateInputsAndOutputs(); }

int RescannableDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    // A device made from an earlier list is found by what it is (JUCE's ALSA type compares ids).
    return current->getIndexOfDevice (device, asInput);
}

juce::AudioIODevice* RescannableDeviceType::createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName)
{
    return current->createDevice (outputDeviceName, inputDeviceName);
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
    for (auto* type : getAvailableDeviceTypes())
        if (type->getTypeName() == typeName)
            return dynamic_cast<RescannableDeviceType*> (type);
    return nullptr;
}

} // namespace velun
