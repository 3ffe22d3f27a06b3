// libFuzzer target: arbitrary text through the nesting pre-check alone, and what it accepts
// through the framework's XML parser, which must then hold no element deeper than the limit
// (the pre-check exists so the recursive parser never sees a deep document).
#include "files/WellFormedUtf8.h"
#include "processor/StateBlockParser.h"

#include <cstdint>
#include <cstdlib>

namespace
{
int depthOf (const juce::XmlElement& e)
{
    // iterative: a deep tree must not overflow the checker either
    int deepest = 0;
    juce::Array<std::pair<const juce::XmlElement*, int>> open { { &e, 1 } };
    while (! open.isEmpty())
    {
        const auto [element, depth] = open.removeAndReturn (open.size() - 1);
        deepest = std::max (deepest, depth);
        for (auto* child : element->getChildIterator())
            if (! child->isTextElement())
                open.add ({ child, depth + 1 });
    }
    return deepest;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;

    constexpr int maxDepth = 8;   // small, so the fuzzer reaches it
    const auto* text = reinterpret_cast<const char*> (data);
    if (! velun::stateBlock::isShallowXmlDocument (text, size, maxDepth))
        return 0;

    // as the block reader hands it over: valid UTF-8 only, up to the first zero byte
    const auto length = (int) ::strnlen (text, size);
    if (! velun::isWellFormedUtf8 (text, (size_t) length))
        return 0;
    if (auto xml = juce::XmlDocument::parse (juce::String::fromUTF8 (text, length)))
        if (depthOf (*xml) > maxDepth + 1)   // a self-closed element sits one below the deepest open one
            std::abort();
    return 0;
}
