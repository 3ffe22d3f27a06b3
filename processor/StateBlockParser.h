#pragma once
// A host state block or snapshot file read as a document: the checks that keep hostile bytes
// away from the framework's XML parser, and the parse. Pure functions of the bytes: no session.

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>

namespace velun::stateBlock
{
/** The framework's binary-XML block: this magic, a 32-bit text length, the text, a zero byte. */
inline constexpr juce::uint32 magic = 0x21324356;

/** Deepest element nesting a state may have. Our documents go five deep (VelunState, Stems,
    Stem, FxRack, Slot); the rest is margin for later formats. The framework's parser, tree copy
    and destructors all recurse once per level, and 30,000 levels overflow the stack. */
inline constexpr int maxStateNestingDepth = 64;

/** True when `text`, up to its first zero byte, is one root element no deeper than `maxDepth`
    in the plain XML our writer produces (no DOCTYPE, no entities but the predefined and numeric
    ones); one pass without recursion. */
bool isShallowXmlDocument (const char* text, size_t length, int maxDepth);

/** The "VelunState" document of a block, or an invalid tree when the block is not complete
    binary XML of such a root or fails any check above. */
juce::ValueTree parse (const void* data, int sizeInBytes);
} // namespace velun::stateBlock
