/*
 * Finds the built VST3 bundle, scans it with JUCE's host-side format and checks what a host gets
 * from it. One test stops at the scanned description. The other goes on to create an instance,
 * inspects its buses and parameters, renders about two seconds of audio and then hands the plug-in
 * its own state back. Both start from SORVANE_VST3_BINARY, from which the bundle's folder is
 * derived.
 */
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
juce::File bundlePath()
{
    // <bundle>/Contents/x86_64-linux/Sorvane.so
    return juce::File (SORVANE_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
}

// A null result comes with a reason in error: the text set here when the scan finds nothing,
// otherwise whatever JUCE reports from the failed creation.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (juce::String& error)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundlePath().getFullPathName());
    if (found.isEmpty())
    {
        error = "no plug-in found in " + bundlePath().getFullPathName();
        return nullptr;
    }
    return format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
}
} // namespace

TEST (HostLoad, BundleDescribesAnInstrument)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundlePath().getFullPathName());
    // Fatal on a mismatch, because the next line dereferences the first entry.
    ASSERT_EQ (found.size(), 1);
    const auto& d = *found[0];
    EXPECT_EQ (d.name, "Sorvane");
    EXPECT_EQ (d.manufacturerName, "Velun Audio");
    EXPECT_EQ (d.version, "1.1.0");
    EXPECT_TRUE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 0);
    EXPECT_EQ (d.numOutputChannels, 2);
}

TEST (HostLoad, RendersAndKeepsState)
{
    juce::String error;
    auto plugin = loadPlugin (error);
    ASSERT_NE (plugin, nullptr) << error;

    EXPECT_EQ (plugin->getName(), "Sorvane");
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (plugin->getBusCount (true), 0);
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_DOUBLE_EQ (plugin->getTailLengthSeconds(), 16.0);
    // JUCE's VST3 client publishes a program list only for more than one program, so the
    // program's name "Default" is checked on the processor itself.

    // The framework's Bypass and JUCE's MIDI-controller parameters only.
    for (auto* p : plugin->getParameters())
    {
        const auto name = p->getName (64);
        EXPECT_TRUE (name == "Bypass" || name.startsWith ("MIDI CC") || name.contains ("|")) << name;
    }

    {
        // The layout is a copy and is only asked about, never applied, so the instance stays
        // stereo for the two-channel buffer below.
        auto layout = plugin->getBusesLayout();
        layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
        EXPECT_TRUE (plugin->checkBusesLayoutSupported (layout));
        layout.outputBuses.getReference (0) = juce::AudioChannelSet::create5point1();
        EXPECT_FALSE (plugin->checkBusesLayoutSupported (layout));
    }

    plugin->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 200; ++block)
    {
        // The buffer is reused, so without the clear one block's events would play again in the
        // next nine. Every tenth block sends a controller, a note and a bend; the modulo keeps the
        // controller value within 0 to 127, so block 130 sends 2.
        midi.clear();
        if (block % 10 == 0)
        {
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, block % 128), 0);
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10);
            midi.addEvent (juce::MidiMessage::pitchWheel (1, 9000), 20);
        }
        plugin->processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
    }

    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    // The state is restored while the plug-in is still prepared, and one more block must then
    // render without a new prepareToPlay.
    plugin->setStateInformation (state.getData(), (int) state.getSize());
    plugin->processBlock (buffer, midi);
    plugin->releaseResources();
}
