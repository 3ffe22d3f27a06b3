// Timed painting of the window with the factory session loaded and playing, on the message thread
// with JUCE's software renderer:
//   - the whole editor at 1160 x 860 painted into an image: median and worst of 50;
//   - one 45 Hz poll tick when nothing changed: median and worst of 2400, and of the every-12th
//     tick that compares the canonical session state for the unsaved-changes mark.
//
//   sorvane_ui_bench
//
// HOME points at a temporary folder for the run: the processor synthesises the factory stems
// into the Music folder. No display is needed: nothing is put on the desktop.

#include "processor/PluginProcessor.h"
#include "ui/PluginEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
struct Figures
{
    double median, worst;
};

Figures summarise (std::vector<double> ms)
{
    std::sort (ms.begin(), ms.end());
    return { ms[ms.size() / 2], ms.back() };
}

template <typename Work>
std::vector<double> time (int runs, Work&& work)
{
    std::vector<double> ms;
    ms.reserve ((size_t) runs);
    for (int i = 0; i < runs; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        work();
        ms.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
    }
    return ms;
}

void runBench()
{
    VelunAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    processor.previewPlay.store (true);

    // A few blocks so grains, meters and tails have something to show.
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int i = 0; i < 200; ++i)
        processor.processBlock (buffer, midi);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    auto& shell = dynamic_cast<VelunAudioProcessorEditor&> (*editor);
    shell.stopTimer(); // the bench makes the ticks
    shell.setSize (1160, 860);

    juce::Image image (juce::Image::ARGB, 1160, 860, true, juce::SoftwareImageType());
    const auto paint = [&]
    {
        juce::Graphics g (image);
        shell.paintEntireComponent (g, true);
    };
    paint(); // first paint fills the caches (noise tile, shadows, fonts)
    const auto painting = summarise (time (50, paint));

    auto& timer = static_cast<juce::Timer&> (shell);
    for (int i = 0; i < 20; ++i)
        timer.timerCallback(); // the first tick repaints everything once
    auto tickTimes = time (2400, [&] { timer.timerCallback(); });
    const auto ticks = summarise (tickTimes);
    // Every 12th tick compares the canonical session state: the slowest twelfth of the ticks.
    std::sort (tickTimes.begin(), tickTimes.end());
    const std::vector<double> dirtyTicks (tickTimes.end() - (long) tickTimes.size() / 12, tickTimes.end());
    const auto dirtyCheck = summarise (dirtyTicks);

    std::printf ("%-52s median %7.3f ms   worst %7.3f ms\n", "paint whole editor 1160 x 860 (50 runs)",
                 painting.median, painting.worst);
    std::printf ("%-52s median %7.4f ms   worst %7.4f ms\n", "poll tick, nothing changed (2400 runs)",
                 ticks.median, ticks.worst);
    std::printf ("%-52s median %7.4f ms   worst %7.4f ms\n", "  the every-12th tick with the unsaved-changes check",
                 dirtyCheck.median, dirtyCheck.worst);

    // The waveform canvas alone, with a block rendered between paints so its grains move.
    auto& canvas = shell.getWaveform();
    juce::Image canvasImage (juce::Image::ARGB, canvas.getWidth(), canvas.getHeight(), true, juce::SoftwareImageType());
    std::vector<double> canvasMs;
    int grainsShown = 0;
    for (int i = 0; i < 200; ++i)
    {
        processor.processBlock (buffer, midi);
        if (const auto stem = processor.getSessionFace().getSelectedStem())
            grainsShown = std::max (grainsShown, stem->grainSnapshots[(size_t) stem->snapshotIndex.load()].count.load());
        canvasMs.push_back (time (1, [&]
        {
            juce::Graphics g (canvasImage);
            canvas.paintEntireComponent (g, true);
        })[0]);
    }
    const auto canvasPaint = summarise (canvasMs);
    std::printf ("%-52s median %7.3f ms   worst %7.3f ms   (up to %d grains)\n", "paint waveform canvas, grains moving (200 runs)",
                 canvasPaint.median, canvasPaint.worst, grainsShown);
}
} // namespace

int main()
{
    std::string home = (std::filesystem::temp_directory_path() / "sorvane-ui-bench-XXXXXX").string();
    if (mkdtemp (home.data()) == nullptr)
        return 2;
    setenv ("HOME", home.c_str(), 1);
    unsetenv ("XDG_MUSIC_DIR");

    {
        juce::ScopedJuceInitialiser_GUI juce;
        runBench();
    }

    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    return 0;
}
