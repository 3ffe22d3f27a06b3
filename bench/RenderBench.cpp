// Timed render of the real processor: prints the real-time factor (seconds of audio per second
// of CPU) and CPU time per block for typical and worst-case sessions.
//
//   sorvane_render_bench [--quick] [--filter <text>]
//   sorvane_render_bench --effects [--quick] [--filter <text>]
//   sorvane_render_bench --startup
//
// The whole run points HOME at a temporary folder: a processor synthesises its start-up
// session's factory files into the Music folder, and a benchmark must not write into the real one.
// --startup times construction to the first rendered block, first without the factory folder
// (the files are synthesised) and then with it (they are only decoded), and splits the cost into
// synthesis, decoding with analysis, and the rest.
// --effects times each rack effect alone (one default stem, the effect at amount 1, 48 kHz/512)
// against the same stem without it, so that a slow effect shows up by name with its own cost.

#include "bench/BenchSessions.h"
#include "content/DemoStemGenerator.h"
#include "content/FactoryPresets.h"
#include "processor/PluginProcessor.h"
#include "processor/StemFileDecoder.h"
#include "tests/support/NoUpdateChecks.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>

namespace
{
using benchsessions::makeHeavyEffects;
using benchsessions::makeSingleEffect;
using benchsessions::makeWorstCaseGrains;
using benchsessions::writeSourceFile;

double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + ts.tv_nsec * 1.0e-9;
}

struct Config
{
    const char* name;
    int stems;
    double sampleRate;
    int blockSize;
    std::function<void (velun::StemSlot&)> setUp;
};

/** Prints the config's figures and returns its mean CPU time per block in seconds. */
double run (const Config& c, const std::vector<juce::File>& sources, double seconds)
{
    VelunAudioProcessor p;
    p.clearAllStems();
    for (int i = 0; i < c.stems; ++i)
        if (p.addStemFromFile (sources[(size_t) (i % (int) sources.size())]) && c.setUp)
            c.setUp (*p.getStemAt (i));
    p.prepareToPlay (c.sampleRate, c.blockSize);
    p.previewPlay.store (true);

    juce::AudioBuffer<float> buffer (2, c.blockSize);
    juce::MidiBuffer midi;
    const int blocks = (int) (seconds * c.sampleRate / c.blockSize);
    for (int b = 0; b < 20; ++b)
        p.processBlock (buffer, midi);

    double total = 0.0, worst = 0.0;
    for (int b = 0; b < blocks; ++b)
    {
        const double t0 = threadCpuSeconds();
        p.processBlock (buffer, midi);
        const double dt = threadCpuSeconds() - t0;
        total += dt;
        worst = std::max (worst, dt);
    }
    const double audioSeconds = blocks * (double) c.blockSize / c.sampleRate;
    const double budget = c.blockSize / c.sampleRate;
    std::printf ("%-34s %3d stems %6.0f Hz/%4d  RTF %8.2fx  mean %8.1f us/block  max %8.1f us (%.0f%% of budget)\n",
                 c.name, c.stems, c.sampleRate, c.blockSize, audioSeconds / total, 1.0e6 * total / blocks,
                 1.0e6 * worst, 100.0 * worst / budget);
    std::fflush (stdout);
    return total / blocks;
}

/** One default stem with each effect alone at amount 1; the cost over the same stem without it. */
void runEffects (const std::vector<juce::File>& sources, double seconds, const juce::String& filter)
{
    const double plain = run ({ "no effect", 1, 48000.0, 512, {} }, sources, seconds);
    for (const auto& meta : velun::getAllEffectsMetadata())
    {
        if (filter.isNotEmpty() && ! juce::String (meta.name).containsIgnoreCase (filter))
            continue;
        const auto type = meta.type;
        const juce::String name = juce::String ("effect ") + meta.name;
        const double mean = run ({ name.toRawUTF8(), 1, 48000.0, 512,
                                   [type] (velun::StemSlot& s) { makeSingleEffect (s, type); } },
                                 sources, seconds);
        std::printf ("    %-30s %8.1f us/block over the plain stem\n", meta.name, 1.0e6 * (mean - plain));
        std::fflush (stdout);
    }
}

// Kept out of line so a profiler can collect the rewind block alone
// (valgrind --tool=callgrind --toggle-collect='*processRewindBlock*').
__attribute__ ((noipa)) void processRewindBlock (VelunAudioProcessor& p, juce::AudioBuffer<float>& buffer,
                                                    juce::MidiBuffer& midi)
{
    p.processBlock (buffer, midi); // the rewind resets every delay line in this block
}

__attribute__ ((noipa)) void processSettledBlock (VelunAudioProcessor& p, juce::AudioBuffer<float>& buffer,
                                                     juce::MidiBuffer& midi)
{
    p.processBlock (buffer, midi);
}

void runRewindSpike (const std::vector<juce::File>& sources)
{
    VelunAudioProcessor p;
    p.clearAllStems();
    for (int i = 0; i < 16; ++i)
        if (p.addStemFromFile (sources[(size_t) (i % (int) sources.size())]))
            makeHeavyEffects (*p.getStemAt (i));
    p.prepareToPlay (48000.0, 512);
    p.previewPlay.store (true);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int b = 0; b < 200; ++b)
        p.processBlock (buffer, midi);

    double worst = 0.0, ordinaryTotal = 0.0, ordinaryWorst = 0.0;
    for (int r = 0; r < 10; ++r)
    {
        p.setTransportState (VelunAudioProcessor::TransportState::Stopped);
        p.setTransportState (VelunAudioProcessor::TransportState::Stopped);
        const double t0 = threadCpuSeconds();
        processRewindBlock (p, buffer, midi);
        worst = std::max (worst, threadCpuSeconds() - t0);
        for (int b = 0; b < 20; ++b)
        {
            const double t1 = threadCpuSeconds();
            processSettledBlock (p, buffer, midi);
            const double dt = threadCpuSeconds() - t1;
            ordinaryTotal += dt;
            ordinaryWorst = std::max (ordinaryWorst, dt);
        }
    }
    const double budget = 512.0 / 48000.0;
    std::printf ("%-34s  16 stems  48000 Hz/ 512  worst rewind block %8.1f us (%.0f%% of budget)\n",
                 "rewind spike (heavy FX)", 1.0e6 * worst, 100.0 * worst / budget);
    // What a rewind block is measured against: the blocks that follow it, with no rewind.
    std::printf ("%-34s  16 stems  48000 Hz/ 512  blocks between rewinds: mean %8.1f us  worst %8.1f us\n",
                 "", 1.0e6 * ordinaryTotal / 200.0, 1.0e6 * ordinaryWorst);
}
double wallSeconds()
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct StartupTiming
{
    double wall = 0.0, cpu = 0.0;
    int stems = 0;
};

/** Construction, prepare and the first 512-sample block, as a host's first start does them. */
StartupTiming timeStartupToFirstBlock()
{
    StartupTiming t;
    const double w0 = wallSeconds(), c0 = threadCpuSeconds();
    {
        VelunAudioProcessor p;
        p.prepareToPlay (48000.0, 512);
        p.previewPlay.store (true);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
        t.wall = wallSeconds() - w0;
        t.cpu = threadCpuSeconds() - c0;
        t.stems = p.getNumStems();
    }
    return t;
}

void runStartup()
{
    const auto factoryFolder = velun::DemoStemGenerator::getFactoryStemsDirectory();
    const int runs = 5;

    std::vector<StartupTiming> first, later;
    for (int r = 0; r < runs; ++r)
    {
        factoryFolder.deleteRecursively();
        first.push_back (timeStartupToFirstBlock());
        later.push_back (timeStartupToFirstBlock());
    }
    const auto report = [] (const char* name, std::vector<StartupTiming> v)
    {
        std::sort (v.begin(), v.end(), [] (auto& a, auto& b) { return a.wall < b.wall; });
        std::printf ("%-40s %d stems  median %7.1f ms wall (%7.1f ms CPU)  best %7.1f  worst %7.1f ms\n", name,
                     v[v.size() / 2].stems, 1.0e3 * v[v.size() / 2].wall, 1.0e3 * v[v.size() / 2].cpu,
                     1.0e3 * v.front().wall, 1.0e3 * v.back().wall);
    };
    report ("first start (no factory folder)", first);
    report ("later start (files present)", later);

    // Where the first start goes: each file of snapshot 0 synthesised, then decoded and analysed.
    factoryFolder.deleteRecursively();
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    double synthTotal = 0.0, decodeTotal = 0.0, slotTotal = 0.0;
    for (const auto& config : velun::FactoryPresets::buildPresetStems (0))
    {
        double c0 = threadCpuSeconds();
        const auto file = velun::DemoStemGenerator::ensureFactoryStemExists (config.id);
        const double synth = threadCpuSeconds() - c0;

        c0 = threadCpuSeconds();
        auto decoded = velun::StemFileDecoder::decode (formats, file);
        const double decode = threadCpuSeconds() - c0;

        c0 = threadCpuSeconds();
        velun::StemSlot slot (file, decoded.audio, decoded.sampleRate, 0);   // overviews and key detection
        const double analyse = threadCpuSeconds() - c0;

        synthTotal += synth;
        decodeTotal += decode;
        slotTotal += analyse;
        std::printf ("  %-38s synthesis %7.1f ms  decode %6.1f ms  track analysis %6.1f ms\n",
                     file.getFileName().toRawUTF8(), 1.0e3 * synth, 1.0e3 * decode, 1.0e3 * analyse);
    }
    std::printf ("  %-38s synthesis %7.1f ms  decode %6.1f ms  track analysis %6.1f ms\n", "total (CPU)",
                 1.0e3 * synthTotal, 1.0e3 * decodeTotal, 1.0e3 * slotTotal);
}
} // namespace

int main (int argc, char** argv)
{
    auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("sorvane-bench-home", "", false);
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    unsetenv ("XDG_MUSIC_DIR");
    testsupport::switchOffAutomaticUpdateChecks();

    juce::ScopedJuceInitialiser_GUI juce;
    bool quick = false, startup = false, effects = false;
    juce::String filter;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--quick") quick = true;
        else if (arg == "--startup") startup = true;
        else if (arg == "--effects") effects = true;
        else if (arg == "--filter" && i + 1 < argc) filter = argv[++i];
    }

    if (startup)
    {
        runStartup();
        home.deleteRecursively();
        return 0;
    }

    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("sorvane-bench", "", false);
    folder.createDirectory();
    std::vector<juce::File> sources;
    for (int i = 0; i < 4; ++i)
        sources.push_back (writeSourceFile (folder, i));

    const double seconds = quick ? 2.0 : 10.0;
    if (effects)
    {
        runEffects (sources, seconds, filter);
        folder.deleteRecursively();
        home.deleteRecursively();
        return 0;
    }

    const std::vector<Config> configs = {
        { "default stem", 1, 48000.0, 512, {} },
        { "default stem", 4, 48000.0, 512, {} },
        { "default stem", 16, 48000.0, 512, {} },
        { "worst-case grains", 1, 48000.0, 512, makeWorstCaseGrains },
        { "worst-case grains", 16, 48000.0, 512, makeWorstCaseGrains },
        { "default stem", 16, 96000.0, 64, {} },
        { "worst-case grains", 16, 96000.0, 64, makeWorstCaseGrains },
        { "heavy FX + BP filter + rain", 1, 48000.0, 512, makeHeavyEffects },
        { "heavy FX + BP filter + rain", 16, 48000.0, 512, makeHeavyEffects },
        // a mixing or bouncing host's buffer: the same session, eight times the block
        { "heavy FX + BP filter + rain", 1, 48000.0, 4096, makeHeavyEffects },
        { "heavy FX + BP filter + rain", 16, 48000.0, 4096, makeHeavyEffects },
    };
    for (const auto& c : configs)
        if (filter.isEmpty() || juce::String (c.name).containsIgnoreCase (filter))
            run (c, sources, seconds);

    if (filter.isEmpty() || filter.containsIgnoreCase ("rewind"))
        runRewindSpike (sources);

    folder.deleteRecursively();
    home.deleteRecursively();
    return 0;
}
