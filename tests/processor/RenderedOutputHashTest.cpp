// Keeps the sound of whole sessions bit for bit while the code under them is reshaped: the
// benchmark's sessions and every factory snapshot render through the real processor, and a hash
// of the output's bits must equal the recorded one. Tolerance-based tests let small drifts through
// (a reordered sum, a skipped stage); this one does not.
//
// A change of sound made on purpose re-records the table: run the suite with
// SORVANE_PRINT_OUTPUT_HASHES=1 and paste the printed lines into RenderedOutputHashes.inc.
// The hashes hold for this compiler and this libm (glibc's last bits differ from other platforms).
#include "bench/BenchSessions.h"
#include "processor/PluginProcessor.h"
#include "support/ProcessorHarness.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
struct RecordedHash
{
    const char* name;
    std::uint64_t hash;
};

const RecordedHash recordedHashes[] = {
#include "RenderedOutputHashes.inc"
};

struct RenderCase
{
    std::string name;
    int factorySnapshot;   // -1: a benchmark session
    int stems;
    double sampleRate;
    int blockSize;
    std::function<void (velun::StemSlot&)> setUp;
    double seconds;
    double hostBpm = 0.0;   // above 0: a playing host's play head at this tempo, from ppq 3.25; else preview play
};

std::vector<RenderCase> renderCases()
{
    std::vector<RenderCase> cases = {
        { "bench_default_4_48k_512", -1, 4, 48000.0, 512, {}, 2.0 },
        { "bench_grains_16_48k_512", -1, 16, 48000.0, 512, benchsessions::makeWorstCaseGrains, 2.0 },
        { "bench_grains_4_96k_64", -1, 4, 96000.0, 64, benchsessions::makeWorstCaseGrains, 1.0 },
        { "bench_heavyfx_4_48k_512", -1, 4, 48000.0, 512, benchsessions::makeHeavyEffects, 3.0 },
        { "bench_heavyfx_1_44k_333", -1, 1, 44100.0, 333, benchsessions::makeHeavyEffects, 2.0 },
        // the tempo-synced effects (Pulse Gate among them) on a host's position and tempo
        { "bench_heavyfx_4_48k_512_host_137", -1, 4, 48000.0, 512, benchsessions::makeHeavyEffects, 3.0, 137.3 },
        { "bench_heavyfx_4_48k_256_host_300", -1, 4, 48000.0, 256, benchsessions::makeHeavyEffects, 2.0, 300.0 },
    };
    for (int i = 0; i < 18; ++i)
        cases.push_back ({ "factory_" + std::to_string (i), i, 0, 48000.0, 512, {}, 4.0 });
    return cases;
}

/** FNV-1a over the bit patterns of every output sample, left then right, block by block. */
struct BitHash
{
    std::uint64_t value = 14695981039346656037ull;

    void add (const float* samples, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            std::uint32_t bits;
            std::memcpy (&bits, samples + i, sizeof bits);
            for (int byte = 0; byte < 4; ++byte)
            {
                value ^= (bits >> (8 * byte)) & 0xffu;
                value *= 1099511628211ull;
            }
        }
    }
};

std::uint64_t renderAndHash (const RenderCase& c, const juce::File& folder)
{
    VelunAudioProcessor p;
    if (c.factorySnapshot >= 0)
    {
        if (! p.loadFactoryPreset (c.factorySnapshot))
            return 0;
    }
    else
    {
        p.clearAllStems();
        for (int i = 0; i < c.stems; ++i)
            if (p.addStemFromFile (folder.getChildFile ("bench-source-" + juce::String (i % 4) + ".wav")) && c.setUp)
                c.setUp (*p.getStemAt (i));
    }
    p.prepareToPlay (c.sampleRate, c.blockSize);
    testproc::HostClock clock;
    clock.calls.sampleRate = c.sampleRate;
    clock.calls.blockSize = c.blockSize;
    clock.calls.startPpq = 3.25;
    clock.calls.pace = c.hostBpm;
    if (c.hostBpm > 0.0)
        p.setPlayHead (&clock);
    else
        p.previewPlay.store (true);   // no play head: the preview switch runs the beat clock

    juce::AudioBuffer<float> buffer (2, c.blockSize);
    juce::MidiBuffer midi;
    BitHash hash;
    const int blocks = (int) (c.seconds * c.sampleRate / c.blockSize);
    for (int b = 0; b < blocks; ++b)
    {
        p.processBlock (buffer, midi);
        clock.samplesDone += c.blockSize;
        hash.add (buffer.getReadPointer (0), c.blockSize);
        hash.add (buffer.getReadPointer (1), c.blockSize);
    }
    p.setPlayHead (nullptr);
    return hash.value;
}

class RenderedOutputHash : public ::testing::TestWithParam<RenderCase>
{
};

TEST_P (RenderedOutputHash, MatchesTheRecordedOutputBitForBit)
{
    const auto& c = GetParam();
    auto folder = testaudio::makeTempFolder ("hash");
    if (c.factorySnapshot < 0)
        for (int i = 0; i < 4; ++i)
            benchsessions::writeSourceFile (folder, i);

    const auto hash = renderAndHash (c, folder);
    folder.deleteRecursively();
    ASSERT_NE (hash, 0u) << "the session could not be loaded";

    if (std::getenv ("SORVANE_PRINT_OUTPUT_HASHES") != nullptr)
        std::printf ("    { \"%s\", 0x%016llxull },\n", c.name.c_str(), (unsigned long long) hash);

    const RecordedHash* recorded = nullptr;
    for (const auto& r : recordedHashes)
        if (c.name == r.name)
            recorded = &r;
    ASSERT_NE (recorded, nullptr) << "no recorded hash for " << c.name;
    EXPECT_EQ (hash, recorded->hash) << c.name << " no longer renders the recorded output";
}

INSTANTIATE_TEST_SUITE_P (Sessions, RenderedOutputHash, ::testing::ValuesIn (renderCases()),
                          [] (const auto& info) { return info.param.name; });
} // namespace
