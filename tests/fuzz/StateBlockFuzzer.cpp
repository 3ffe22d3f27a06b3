// libFuzzer target: arbitrary bytes through the state block's checks and parse, and a parsed
// document through the stem and mapping readers, with no processor (thousands of runs a second,
// where the session target builds and reloads a whole session per run).
//
// The first byte picks how the rest is fed:
//   even: the bytes as a block as they are (magic, length, text: exercises the block checks);
//   odd:  the bytes as the XML text of a well-formed block (reaches the pre-check and the parser).
// Whatever the parser accepts must, written out again, parse again; whatever the readers take
// must write a tree they take again.
#include "engine/StemSlot.h"
#include "processor/MidiMappingEngine.h"
#include "processor/StateBlockParser.h"
#include "tests/fuzz/FuzzBlocks.h"

#include <cstdint>
#include <cstdlib>

namespace
{
velun::StemSlot& stem()
{
    static auto* s = new velun::StemSlot (juce::File ("/fuzz/stem.wav"), nullptr, 48000.0, 1);   // kept for the run
    return *s;
}

velun::MidiMappingEngine& mappings()
{
    static auto* m = new velun::MidiMappingEngine();
    return *m;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 20))
        return 0;

    const auto block = fuzzblocks::blockFromInput (data, size);
    const auto state = velun::stateBlock::parse (block.getData(), (int) block.getSize());
    if (! state.isValid())
        return 0;

    // what was accepted reads back after a write
    juce::MemoryBlock written;
    juce::AudioProcessor::copyXmlToBinary (*state.createXml(), written);
    if (! velun::stateBlock::parse (written.getData(), (int) written.getSize()).isValid())
        std::abort();

    for (const auto& child : state.getChildWithName ("Stems"))
    {
        stem().fromValueTree (child);
        stem().fromValueTree (stem().toValueTree());
    }
    mappings().fromValueTree (state.getChildWithName ("MidiMappings"));
    mappings().fromValueTree (mappings().toValueTree());
    return 0;
}
