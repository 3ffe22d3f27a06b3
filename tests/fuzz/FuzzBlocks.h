#pragma once
// How the fuzz targets turn their input into a state block: the first byte picks the form.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

namespace fuzzblocks
{
/** `text` as the XML of a well-formed binary-XML block (magic, length, text, zero byte). */
inline juce::MemoryBlock wrapAsBlock (const uint8_t* text, size_t size)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) size);
    out.write (text, size);
    out.writeByte (0);
    out.flush();
    return block;
}

/** Even first byte: the rest as a block as it is; odd: the rest wrapped as a block's text. */
inline juce::MemoryBlock blockFromInput (const uint8_t* data, size_t size)
{
    return (data[0] & 1) == 0 ? juce::MemoryBlock (data + 1, size - 1) : wrapAsBlock (data + 1, size - 1);
}
} // namespace fuzzblocks
