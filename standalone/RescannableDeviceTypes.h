#pragma once
// Device types whose list of devices can be scanned again. JUCE's ALSA type scans once per
// process, and a device that was not there then (a sound server not yet started, a card not yet
// plugged in) would never be listed, so never opened. Here a fresh type is scanned elsewhere (off
// the message thread: ALSA asks a sound server while scanning) and its list taken over.

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>
#include <vector>

namespace velun
{
class RetiringDevice;

/** One of JUCE's device types, behind a list that can be replaced by a freshly scanned one. The
    device manager and the device dialog keep a reference to this type; only what it forwards to
    changes. Message thread only. */
class RescannableDeviceType : public juce::AudioIODeviceType
{
public:
    using Maker = std::function<std::unique_ptr<juce::AudioIODeviceType>()>;

    /** Lists what `first` lists until another list is adopted; `makeFresh` makes a new,
        unscanned type of the same kind. */
    RescannableDeviceType (std::unique_ptr<juce::AudioIODeviceType> first, Maker makeFresh);
    ~RescannableDeviceType() override;

    /** A new, unscanned type of the same kind, for scanning anywhere. */
    std::unique_ptr<juce::AudioIODeviceType> makeUnscanned() const;

    /** From now on lists what `scanned` found (a type of the same kind, already scanned), and
        tells the device manager its list changed. */
    void adoptScanned (std::unique_ptr<juce::AudioIODeviceType> scanned);

    /** The next createDevice() for this device's name returns it, already running (opened by
        a look at the output, off the message thread), until dropOffered(). */
    void offerOpened (std::unique_ptr<RetiringDevice> device);
    void dropOffered();

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames = false) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override;
    /** ALSA devices come wrapped in a RetiringDevice: they are never closed on the caller's thread. */
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

private:
    Maker makeFresh;
    std::unique_ptr<juce::AudioIODeviceType> current;
    // Replaced lists are freed only with this type: freeing an ALSA type frees ALSA's global
    // configuration, which is better not done while a device runs.
    std::vector<std::unique_ptr<juce::AudioIODeviceType>> replaced;
    std::unique_ptr<RetiringDevice> offered;

    JUCE_DECLARE_NON_COPYABLE (RescannableDeviceType)
};

/** Whether devices of this type are wrapped in a RetiringDevice. */
bool closesOnlyWhenItsThreadHasEnded (const juce::String& typeName);

/** A device manager whose device types are all rescannable. */
class RescannableDeviceManager : public juce::AudioDeviceManager
{
public:
    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override;

    /** The type of that name, or nullptr. */
    RescannableDeviceType* findRescannableType (const juce::String& typeName);
};

} // namespace velun
