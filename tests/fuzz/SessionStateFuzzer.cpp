// libFuzzer target: arbitrary bytes as a host state block and as a snapshot file.
// Built only with clang (tests/fuzz/CMakeLists.txt). Run:
//   build-clang/tests/fuzz/sorvane_fuzz_session_state -max_total_time=60 corpus/
// (configure build-clang as tests/fuzz/CMakeLists.txt shows)
//
// The first byte picks how the rest is fed:
//   even: the bytes as they are (magic, length, text: exercises the block checks);
//   odd:  the bytes as the XML text of a well-formed block (reaches the tree readers).
// After every input the session must still write a block that reads back.
#include "processor/PluginProcessor.h"
#include "tests/fuzz/FuzzBlocks.h"
#include "tests/support/NoUpdateChecks.h"

#include <cstdint>
#include <cstdlib>

namespace
{
VelunAudioProcessor& processor()
{
    // Leaked on purpose, like the processor: JUCE must not shut down under the fuzzer's exit handlers
    // while the processor's timer still exists.
    static auto* juceRuntime = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juceRuntime);
    static auto* p = new VelunAudioProcessor();   // kept for the whole run: leaks are not the point
    return *p;
}

const juce::File& snapshotFile()
{
    static const juce::File file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                       .getChildFile ("sorvane-fuzz-" + juce::String (juce::Time::currentTimeMillis()) + ".velun");
    return file;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Keep snapshot folders and factory files out of the real home.
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("sorvane-fuzz-home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    testsupport::switchOffAutomaticUpdateChecks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 20))
        return 0;

    auto& p = processor();
    const auto block = fuzzblocks::blockFromInput (data, size);

    p.setStateInformation (block.getData(), (int) block.getSize());

    snapshotFile().replaceWithData (block.getData(), block.getSize());
    p.loadSessionFromFile (snapshotFile());

    juce::MemoryBlock written;
    p.getStateInformation (written);
    if (! p.restoreStateBlock (written.getData(), (int) written.getSize()))
        std::abort();   // what the session writes must always read back

    return 0;
}
