// The session through the real bundle, the way a DAW stores and restores it, and MIDI mappings
// delivered as the host delivers MIDI (controllers and pitch bend through JUCE's VST3 MIDI-CC
// parameters).
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
// Returns an instance already prepared for 48 kHz and 512-sample blocks, the size render() uses,
// or null when the scan or the creation fails. The error text is dropped, so callers assert on the
// pointer.
std::unique_ptr<juce::AudioPluginInstance> loadSorvane()
{
    const auto bundle = juce::File (SORVANE_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    if (found.isEmpty())
        return nullptr;
    juce::String error;
    auto plugin = format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
    if (plugin != nullptr)
        plugin->prepareToPlay (48000.0, 512);
    return plugin;
}

// The result is the host's wrapping, not the plug-in's own document; xmlOf() unwraps it.
juce::MemoryBlock stateOf (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock block;
    plugin.getStateInformation (block);
    return block;
}

// JUCE's VST3 host keeps the plug-in's component state as base64 inside its own XML.
juce::MemoryBlock componentStateOf (const juce::MemoryBlock& hostBlock)
{
    // Stays empty when the outer XML does not parse or has no IComponent element, and xmlOf() then
    // returns null.
    juce::MemoryBlock component;
    if (auto outer = juce::AudioProcessor::getXmlFromBinary (hostBlock.getData(), (int) hostBlock.getSize()))
        if (auto* c = outer->getChildByName ("IComponent"))
            component.fromBase64Encoding (c->getAllSubText());
    return component;
}

// The inverse of componentStateOf(): swaps the component's base64 text and keeps the rest of the
// host's XML. The host block must come from stateOf(), since its outer document and IComponent
// element are taken as present.
juce::MemoryBlock withComponentState (const juce::MemoryBlock& hostBlock, const juce::MemoryBlock& component)
{
    auto outer = juce::AudioProcessor::getXmlFromBinary (hostBlock.getData(), (int) hostBlock.getSize());
    auto* c = outer->getChildByName ("IComponent");
    // The old text has to go first, because getAllSubText() joins all text below the element and
    // would read both states as one.
    c->deleteAllTextElements();
    c->addTextElement (component.toBase64Encoding());
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*outer, result);
    return result;
}

/** The plug-in's own "VelunState" document inside a host block. */
std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& hostBlock)
{
    const auto component = componentStateOf (hostBlock);
    return juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
}

// The caller's events reach the first block only: the buffer is cleared after each one, and comes
// back empty.
void render (juce::AudioPluginInstance& plugin, juce::MidiBuffer& midi, int blocks = 1)
{
    juce::AudioBuffer<float> buffer (2, 512);
    for (int b = 0; b < blocks; ++b)
    {
        plugin.processBlock (buffer, midi);
        midi.clear();
    }
}
} // namespace

TEST (HostState, AStoredSessionRestoresIntoAFreshInstance)
{
    auto a = loadSorvane();
    ASSERT_NE (a, nullptr);
    juce::MidiBuffer midi;
    render (*a, midi, 20);
    const auto block = stateOf (*a);
    auto xml = xmlOf (block);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "VelunState");
    EXPECT_EQ (xml->getStringAttribute ("version"), "1.7.0");

    auto b = loadSorvane();
    ASSERT_NE (b, nullptr);
    b->setStateInformation (block.getData(), (int) block.getSize());
    // Compares the plug-in's document as text after a full round trip, so any value that a restore
    // loses or alters shows up here.
    EXPECT_EQ (xmlOf (stateOf (*b))->toString(), xml->toString());

    // A damaged session block leaves the session as it was.
    const auto component = componentStateOf (block);
    // Only the inner state is cut in half. The host's wrapping around it stays well formed, so the
    // damage gets past the host and it is the plug-in that has to reject it.
    juce::MemoryBlock damaged (component.getData(), component.getSize() / 2);
    const auto damagedHostBlock = withComponentState (block, damaged);
    b->setStateInformation (damagedHostBlock.getData(), (int) damagedHostBlock.getSize());
    EXPECT_EQ (xmlOf (stateOf (*b))->toString(), xml->toString());
}

// Edits a fresh instance's own document, puts it back through the host, plays one event per
// mapping and reads the effect from the state saved afterwards.
TEST (HostState, MappingsInjectedThroughStateFollowRealMidi)
{
    auto plugin = loadSorvane();
    ASSERT_NE (plugin, nullptr);
    const auto original = stateOf (*plugin);
    auto xml = xmlOf (original);
    ASSERT_NE (xml, nullptr);
    auto* stems = xml->getChildByName ("Stems");
    ASSERT_NE (stems, nullptr);
    ASSERT_GT (stems->getNumChildElements(), 0);

    auto* mappings = xml->getChildByName ("MidiMappings");
    if (mappings == nullptr)
        mappings = xml->createNewChildElement ("MidiMappings");
    // Adds one mapping from a MIDI source to a target. The source kinds used below are 0 for a
    // controller, 1 for a note and 2 for pitch bend. Channel 0 has to match the events sent on
    // channel 1, and stem -1 goes with a target that belongs to no stem.
    const auto addMap = [&] (int srcKind, int number, int kind, int stem, int sub)
    {
        auto* map = mappings->createNewChildElement ("Map");
        map->setAttribute ("srcKind", srcKind);
        map->setAttribute ("channel", 0);
        map->setAttribute ("number", number);
        map->setAttribute ("inverted", 0);
        auto* target = map->createNewChildElement ("Target");
        target->setAttribute ("kind", kind);
        target->setAttribute ("stem", stem);
        target->setAttribute ("sub", sub);
    };
    addMap (0, 20, 9, -1, 0);   // CC 20 -> master volume
    addMap (1, 60, 10, 0, 0);   // note 60 -> mute of stem 0
    addMap (2, 0, 18, 0, 0);    // pitch bend -> volume of stem 0

    juce::MemoryBlock session;
    juce::AudioProcessor::copyXmlToBinary (*xml, session);
    const auto injected = withComponentState (original, session);
    plugin->setStateInformation (injected.getData(), (int) injected.getSize());
    {
        auto readBack = xmlOf (stateOf (*plugin));
        ASSERT_NE (readBack, nullptr);
        ASSERT_NE (readBack->getChildByName ("MidiMappings"), nullptr);
        // Exactly three also means that the fresh instance brought no mapping of its own.
        EXPECT_EQ (readBack->getChildByName ("MidiMappings")->getNumChildElements(), 3);
    }

    juce::MidiBuffer midi;
    // Each value sits at an end of its range: controller 0 must take the master volume to 0, and
    // 16383, the top of the 14-bit bend, must take the stem's volume to 1.25. All three fall in
    // the first of the four blocks.
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, 0), 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 1);
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 16383), 2);
    render (*plugin, midi, 4);

    auto after = xmlOf (stateOf (*plugin));
    ASSERT_NE (after, nullptr);
    // The fallback of -1 makes a missing attribute fail, where a fallback of 0 would pass as the
    // expected value.
    EXPECT_NEAR (after->getDoubleAttribute ("masterVolume", -1.0), 0.0, 1.0e-3);
    auto* stem0 = after->getChildByName ("Stems")->getChildElement (0);
    ASSERT_NE (stem0, nullptr);
    EXPECT_TRUE (stem0->getBoolAttribute ("muted"));
    EXPECT_NEAR (stem0->getDoubleAttribute ("volume", -1.0), 1.25, 2.0e-3);
}
