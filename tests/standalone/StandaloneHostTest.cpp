// The standalone host in this process over the paced audio device: the device dialog lists the
// devices and changes rate and buffer while the session plays; MIDI inputs reach the device
// manager through the window's hooks and menu.
#include "standalone/AppDriver.h"
#include "standalone/InProcessDriving.h"

#include "processor/PluginProcessor.h"
#include "standalone/AudioSettingsDialog.h"
#include "standalone/StandaloneHost.h"
#include "ui/EditorMenus.h"

#include <juce_audio_utils/juce_audio_utils.h>

namespace
{
using inprocess::findCombo;
using inprocess::runMessageLoop;

// JUCE counts neither headings nor separators in getNumItems, so the result holds just the
// selectable texts, in list order. The device test searches it and prints it when a choice fails.
juce::StringArray itemsOf (juce::ComboBox& combo)
{
    juce::StringArray items;
    for (int i = 0; i < combo.getNumItems(); ++i)
        items.add (combo.getItemText (i));
    return items;
}

/** Selects the item whose text starts with `wanted` (another value than the current one) in
    the combo box, as a click would; returns false when there is none. */
bool choose (juce::ComboBox& combo, const juce::String& wanted)
{
    for (int i = 0; i < combo.getNumItems(); ++i)
        if (combo.getItemText (i).startsWith (wanted))
        {
            // JUCE sends no notification when the current id is selected again, so the device
            // would stay as it is and a check after it would prove nothing. The false stops the
            // caller at its assertion.
            if (combo.getItemId (i) == combo.getSelectedId())
                return false;
            // Items are selected by id, not by position. The synchronous notification runs the
            // combo's listeners before this returns.
            combo.setSelectedId (combo.getItemId (i), juce::sendNotificationSync);
            return true;
        }
    return false;
}

// Gives each test a host of its own, started on the paced device with a settings file of its own.
// The helpers turn the message loop while they wait, so timers and posted messages are handled
// while the device calls back on its own thread.
class StandaloneHostOnDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // GoogleTest still calls TearDown after a skip here, so TearDown has to cope with pointers
        // that were never set.
        if (! appdriver::hasPacedAudio())
            GTEST_SKIP() << "no paced audio device: run under scripts/with-audio.sh, which needs pulseaudio and "
                            "libasound2-plugins (scripts/setup-debian.sh installs them)";
        settingsFile = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("host", ".settings");
        settings = std::make_unique<juce::PropertiesFile> (settingsFile, juce::PropertiesFile::Options());
        host = std::make_unique<velun::StandaloneHost> (velun::createStandaloneProcessor(), *settings);
        host->start();
    }

    void TearDown() override
    {
        // The order matters: the host was given a reference to the settings, so it goes first. A
        // PropertiesFile saves pending changes when destroyed, so the file is deleted last or it
        // could be written again.
        host.reset();
        settings.reset();
        settingsFile.deleteFile();
    }

    /** Plays for `ms` and returns the callbacks that came meanwhile. */
    juce::int64 callbacksDuring (int ms)
    {
        const auto before = host->getCallbackCount();
        runMessageLoop (ms);
        return host->getCallbackCount() - before;
    }

    /** Waits (up to 20 s) until the device delivers callbacks at its pace: a second's worth
        of blocks within a second and a half. */
    bool waitForSteadyCallbacks()
    {
        // The deadline is looked at between measurements, so a call can outlast it by one
        // measurement of 1.5 s.
        const auto end = juce::Time::getMillisecondCounter() + 20000;
        while (juce::Time::getMillisecondCounter() < end)
        {
            // Fetched anew on each pass, because a rate or buffer change can close or replace the
            // device.
            auto* device = host->getDeviceManager().getCurrentAudioDevice();
            if (device != nullptr && device->getCurrentBufferSizeSamples() > 0)
            {
                // At 48000 Hz and 1024 samples this is 46.875 blocks a second, so 47 callbacks
                // pass; a steady device gives about 70 in the 1.5 s measured. The check above
                // keeps a zero buffer size out of the division.
                const auto perSecond = device->getCurrentSampleRate() / device->getCurrentBufferSizeSamples();
                if ((double) callbacksDuring (1500) >= perSecond)
                    return true;
            }
            else
            {
                runMessageLoop (100);
            }
        }
        return false;
    }

    /** Records `ms` of the session and returns the file's length in seconds and its peak. */
    std::pair<double, float> record (int ms)
    {
        auto& face = host->getProcessor().getSessionFace();
        const auto started = juce::Time::getMillisecondCounterHiRes();
        // An EXPECT, since GoogleTest's ASSERT macros return void and cannot be used in a function
        // that returns a value.
        EXPECT_TRUE (face.startWavRecording());
        runMessageLoop (ms);
        const auto file = host->getProcessor().getRecordingFile();
        face.stopWavRecording();
        const auto wall = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        juce::WavAudioFormat wav;
        // The reader takes over the released stream, and the true has the stream deleted if no
        // reader can be made.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        // These values fail both of the caller's checks, length above 1.0 and peak above 0.01.
        if (reader == nullptr)
            return { -1.0, 0.0f };
        juce::Range<float> levels[2];
        reader->readMaxLevels (0, reader->lengthInSamples, levels, 2);
        const double length = (double) reader->lengthInSamples / reader->sampleRate;
        EXPECT_NEAR (length, wall, 0.35) << "paced by the device";
        // The peak is the first channel's largest swing either way: a range of -0.3 to 0.2 gives
        // 0.3.
        return { length, std::max (levels[0].getEnd(), -levels[0].getStart()) };
    }

    // Members are destroyed in reverse order, so the host declared last also goes before the
    // settings it refers to.
    juce::File settingsFile;
    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<velun::StandaloneHost> host;
};
} // namespace

TEST_F (StandaloneHostOnDevice, TheDialogListsTheDevicesAndRateAndBufferChangesKeepItPlaying)
{
    auto& manager = host->getDeviceManager();
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE (host->getAudioProblem().isEmpty()) << host->getAudioProblem();

    auto& face = host->getProcessor().getSessionFace();
    // Playback is started just this once; the checks after each change rely on it carrying on by
    // itself.
    face.setTransportState (velun::TransportState::Playing);
    ASSERT_EQ (face.getTransportState(), velun::TransportState::Playing);
    ASSERT_TRUE (waitForSteadyCallbacks());

    // The panel works on the host's own device manager, so a choice in its combo boxes changes the
    // device the session is playing through.
    velun::AudioSettingsPanel panel (manager);
    panel.setVisible (true);
    runMessageLoop (200);
    auto* output = findCombo (panel, "Output:");
    ASSERT_NE (output, nullptr);
    EXPECT_TRUE (itemsOf (*output).contains (manager.getCurrentAudioDevice()->getName()))
        << itemsOf (*output).joinIntoString (", ");
    if (appdriver::hasDisplay())
    {
        const auto shot = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
        const auto folder = juce::File (SORVANE_SCREENSHOT_DIR);
        folder.createDirectory();
        juce::FileOutputStream out (folder.getChildFile ("standalone-device-dialog-panel.png"));
        if (out.openedOk())
        {
            // JUCE opens an existing file for appending. Going back to the start and cutting there
            // removes an earlier picture, which would otherwise stay in front of the new one.
            out.setPosition (0);
            out.truncate();
            juce::PNGImageFormat().writeImageToStream (shot, out);
        }
    }

    // Both values are read before anything changes, so that each choice differs from the current
    // one, as choose() requires. From 48000 Hz and 1024 samples the test goes to 44100 and 256.
    const bool at48k = manager.getCurrentAudioDevice()->getCurrentSampleRate() == 48000.0;
    const bool at1024 = manager.getCurrentAudioDevice()->getCurrentBufferSizeSamples() == 1024;
    struct Change
    {
        const char* label;
        juce::String choice;
    };
    // The space after the buffer sizes ends the number, so "256 " cannot match a longer one such
    // as 2560. getIntValue below still reads it as 256.
    const Change changes[] = { { "Sample rate:", at48k ? "44100" : "48000" },
                               { "Audio buffer size:", at1024 ? "256 " : "1024 " } };
    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.label);
        auto* combo = findCombo (panel, change.label);
        ASSERT_NE (combo, nullptr);
        ASSERT_TRUE (choose (*combo, change.choice)) << itemsOf (*combo).joinIntoString (", ");
        runMessageLoop (300);

        auto* device = manager.getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);
        if (juce::String (change.label) == "Sample rate:")
        {
            EXPECT_EQ (device->getCurrentSampleRate(), (double) change.choice.getIntValue());
            // The new rate must reach the processor as well as the device.
            EXPECT_EQ (host->getProcessor().getSampleRate(), device->getCurrentSampleRate());
        }
        else
        {
            EXPECT_EQ (device->getCurrentBufferSizeSamples(), change.choice.getIntValue());
        }

        EXPECT_EQ (face.getTransportState(), velun::TransportState::Playing) << "still playing";
        // Comes before the recording, whose length is compared with the clock: a device still
        // starting up would make the file too short.
        EXPECT_TRUE (waitForSteadyCallbacks()) << "the device runs again after the change";
        EXPECT_TRUE (host->getAudioProblem().isEmpty()) << host->getAudioProblem();
        const auto [length, peak] = record (1500);
        EXPECT_GT (length, 1.0);
        EXPECT_GT (peak, 0.01f) << "the session still sounds";
    }
}

TEST_F (StandaloneHostOnDevice, MidiInputsReachTheDeviceManagerThroughTheHooksAndTheMenu)
{
    auto& manager = host->getDeviceManager();
    ASSERT_TRUE (velun::gGetStandaloneMidiInputs != nullptr);
    ASSERT_TRUE (velun::gSetStandaloneMidiInputEnabled != nullptr);
    ASSERT_TRUE (velun::gOpenStandaloneAudioSettings != nullptr);

    // A controller of our own where the machine has the ALSA sequencer; these machines often
    // lack its kernel module, and then the list JUCE gives is checked as it is.
    auto controller = juce::MidiOutput::createNewDevice ("Sorvane Test Keys");
    // Leaves time for the new port to turn up among the inputs before they are listed.
    runMessageLoop (200);

    const auto available = juce::MidiInput::getAvailableDevices();
    const auto listed = velun::gGetStandaloneMidiInputs();
    // Fatal, because the loop below indexes both lists with one counter.
    ASSERT_EQ ((int) listed.size(), available.size());
    for (size_t i = 0; i < listed.size(); ++i)
    {
        EXPECT_EQ (listed[i].identifier, available[(int) i].identifier);
        EXPECT_EQ (listed[i].name, available[(int) i].name);
        EXPECT_EQ (listed[i].enabled, manager.isMidiInputDeviceEnabled (listed[i].identifier));
    }

    auto& face = host->getProcessor().getSessionFace();
    auto shown = velun::buildMidiMenu (face);
    ASSERT_EQ (shown.midiInputs.size(), listed.size());

    if (listed.empty())
    {
        GTEST_LOG_ (INFO) << "no MIDI input on this machine (no ALSA sequencer): the menu offers none";
        // The true makes the iterator go into submenus too.
        juce::PopupMenu::MenuItemIterator it (shown.menu, true);
        bool sawNone = false;
        while (it.next())
            sawNone = sawNone || (it.getItem().itemID == velun::menuIds::midiNoInputs && ! it.getItem().isEnabled);
        EXPECT_TRUE (sawNone);
        return;
    }

    // Ticking an input in the MIDI menu opens it in the device manager and the setup remembers it.
    const auto& first = shown.midiInputs[0];
    // The base id stands for the first input, and choosing it flips that input. `first` keeps the
    // state from when the menu was built, so the checks expect its opposite: an input that was off
    // must now be open and in the stored setup, one that was on must be in neither.
    velun::runMidiMenuResult (face, shown, velun::menuIds::midiInputBase, {});
    EXPECT_EQ (manager.isMidiInputDeviceEnabled (first.identifier), ! first.enabled);
    const auto setup = settings->getXmlValue (velun::StandaloneHost::audioSetupKey);
    ASSERT_NE (setup, nullptr);
    bool remembered = false;
    for (auto* input : setup->getChildWithTagNameIterator ("MIDIINPUT"))
        remembered = remembered || input->getStringAttribute ("identifier") == first.identifier;
    EXPECT_EQ (remembered, ! first.enabled);

    // The controller is null where no virtual port could be made, and its message can arrive only
    // if its own input is the one now open.
    if (controller != nullptr && manager.isMidiInputDeviceEnabled (controller->getIdentifier()))
    {
        const auto before = face.getMidiActivityCount();
        controller->sendMessageNow (juce::MidiMessage::controllerEvent (1, 74, 100));
        runMessageLoop (500);
        EXPECT_NE (face.getMidiActivityCount(), before) << "the controller reaches the session";
    }
}
