// Timed painting of the window with the factory session loaded and playing, on the message thread
// with JUCE's software renderer:
//   - the whole editor at 1160 x 860 painted into an image: median and worst of 50;
//   - one 45 Hz poll tick when nothing changed: median and worst of 2400, and of the every-12th
//     tick that compares the canonical session state for the unsaved-changes mark;
//   - with a display (DISPLAY set, e.g. through scripts/with-display.sh): the message thread's
//     share of one core (its thread CPU clock over wall time) with the window on the desktop and
//     its real timer and paints running, at rest (a track with running LFOs selected, one without,
//     and minimised), in MIDI map mode with nothing armed and with a learn target armed (the BPM
//     pill on the top bar, a knob of the rack, a track's mute in the track list: an armed
//     target's highlight pulses on every tick), and playing: a thread renders the factory
//     session in real time, blocks of 512 at 48 kHz, while the window shows the track with LFOs
//     at 1160 x 860 and 1920 x 1440.
//
//   sorvane_ui_bench [SECONDS]     SECONDS of wall time per share (default 10)
//
// HOME points at a temporary folder for the run: the processor synthesises the factory stems
// into the Music folder. The paint and tick figures need no display: nothing is put on the desktop.

#include "processor/PluginProcessor.h"
#include "ui/PluginEditor.h"
#include "ui/rack/RackModuleCard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <typeinfo>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace juce
{
// The message loop's own step (JUCE's Linux event loop): dispatches one event, waiting for one
// when none is pending, as MessageManager::runDispatchLoop does.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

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

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

/** Runs the message loop for `seconds` of wall time and returns the message thread's CPU time
    over it, as a percentage of one core. The loop waits for events as an application's own loop
    does (runDispatchLoopUntil wakes every millisecond to look at the clock, which costs a few
    per cent of a core by itself and would hide what the window costs). */
double messageThreadShare (double seconds)
{
    const auto cpuStart = threadCpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    const auto end = wallStart + std::chrono::duration_cast<std::chrono::steady_clock::duration> (std::chrono::duration<double> (seconds));
    while (std::chrono::steady_clock::now() < end)
        juce::dispatchNextMessageOnSystemQueue (false); // the editor's 45 Hz timer wakes it at least that often
    const auto wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count();
    return 100.0 * (threadCpuSeconds() - cpuStart) / wall;
}

/** Renders the processor in real time on its own thread while it lives: one block of 512 at
    48 kHz every 10.7 ms, as an audio device would ask for them. */
class RealTimeRenderer
{
public:
    explicit RealTimeRenderer (VelunAudioProcessor& p) : processor (p), thread ([this] { run(); }) {}
    ~RealTimeRenderer()
    {
        stop.store (true);
        thread.join();
    }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration> (std::chrono::duration<double> (512.0 / 48000.0));
        auto next = std::chrono::steady_clock::now();
        while (! stop.load())
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
            next += period;
            std::this_thread::sleep_until (next);
        }
    }

    VelunAudioProcessor& processor;
    std::atomic<bool> stop { false };
    std::thread thread;
};

int findStem (VelunAudioProcessor& processor, bool withRunningLfos)
{
    for (int i = 0; i < processor.getNumStems(); ++i)
        if (const auto stem = processor.getStemAt (i); stem != nullptr && stem->lfos.hasAnyActive() == withRunningLfos)
            return i;
    return -1;
}

/** The window on the desktop with its real timer: the message thread's share of a core. */
void runDisplayShares (double seconds)
{
    VelunAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    auto& face = processor.getSessionFace();
    const auto lfoStem = findStem (processor, true), plainStem = findStem (processor, false);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    editor->setSize (1160, 860);
    editor->setTopLeftPosition (20, 20);
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowIsResizable);
    editor->setVisible (true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1500); // mapped, laid out, first paints done

    const auto share = [&] (const char* what, int stemIndex)
    {
        if (stemIndex < 0)
        {
            std::printf ("%-52s (no such track in the factory session)\n", what);
            return;
        }
        face.setSelectedStemIndex (stemIndex);
        dynamic_cast<VelunAudioProcessorEditor&> (*editor).syncAllPanels();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
        std::printf ("%-52s %6.2f %% of one core over %.0f s\n", what, messageThreadShare (seconds), seconds);
        std::fflush (stdout);
    };

    share ("at rest, track with running LFOs selected", lfoStem);
    {
        // The poll alone on the shown window, the session at rest: what every tick costs.
        auto& timer = static_cast<juce::Timer&> (dynamic_cast<VelunAudioProcessorEditor&> (*editor));
        auto tickTimes = time (2400, [&] { timer.timerCallback(); });
        const auto ticks = summarise (tickTimes);
        std::sort (tickTimes.begin(), tickTimes.end());
        const auto dirtyCheck = summarise ({ tickTimes.end() - (long) tickTimes.size() / 12, tickTimes.end() });
        std::printf ("%-52s median %7.4f ms   worst %7.4f ms\n", "poll tick, window shown, at rest (2400 runs)",
                     ticks.median, ticks.worst);
        std::printf ("%-52s median %7.4f ms   worst %7.4f ms\n", "  the every-12th tick with the unsaved-changes check",
                     dirtyCheck.median, dirtyCheck.worst);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    }
    share ("at rest, track without running LFOs selected", plainStem);

    {
        // Map mode: at rest, then with one learn target armed at a time, its highlight pulsing.
        auto& shell = dynamic_cast<VelunAudioProcessorEditor&> (*editor);
        face.toggleMidiMapMode();
        share ("map mode, nothing armed", lfoStem);

        velun::MidiTarget rackKnob;
        for (auto& card : shell.getRackPanel().getCanvas().cards)
            for (const auto& w : card->getWidgets())
                if (rackKnob.kind == 0 && w.kind == velun::ModuleControlKind::Knob && w.midiKind != 0)
                    rackKnob = card->makeLearnTarget (w.midiKind, w.midiSub);

        struct Armed
        {
            const char* what;
            velun::MidiTarget target;
        };
        const Armed armed[] = {
            { "map mode, top bar's BPM pill armed", { (int) velun::MidiTargetKind::MasterTempo, -1, 0 } },
            { "map mode, a rack knob armed", rackKnob },
            { "map mode, a track row's mute armed", { (int) velun::MidiTargetKind::StemMute, lfoStem, 0 } },
        };
        for (const auto& a : armed)
        {
            face.armOrDisarmMidiLearn (a.target);
            share (a.what, a.target.kind != 0 ? lfoStem : -1);
            face.armOrDisarmMidiLearn (a.target); // disarmed
        }
        face.toggleMidiMapMode();
    }

    if (auto* peer = editor->getPeer())
    {
        peer->setMinimised (true);
        share ("at rest, minimised (track with LFOs)", lfoStem);
        peer->setMinimised (false);
    }

    {
        processor.previewPlay.store (true);
        RealTimeRenderer renderer (processor);
        for (auto [w, h] : { std::pair { 1160, 860 }, std::pair { 1920, 1440 } })
        {
            editor->setSize (w, h);
            const auto label = "playing, LFO track selected, " + std::to_string (w) + " x " + std::to_string (h);
            share (label.c_str(), lfoStem);
        }
    }
    processor.previewPlay.store (false);
    editor->removeFromDesktop();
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

    // Where the whole paint goes: each panel alone, with its children, then each module card.
    std::vector<juce::Component*> panels (shell.getChildren().begin(), shell.getChildren().end());
    for (auto& card : shell.getRackPanel().getCanvas().cards)
        if (card != nullptr)
            panels.push_back (card.get());
    for (auto* panel : panels)
    {
        if (! panel->isVisible() || panel->getWidth() <= 0 || panel->getHeight() <= 0)
            continue;
        juce::Image panelImage (juce::Image::ARGB, panel->getWidth(), panel->getHeight(), true, juce::SoftwareImageType());
        const auto panelPaint = summarise (time (20, [&]
        {
            juce::Graphics g (panelImage);
            panel->paintEntireComponent (g, true);
        }));
        const auto label = juce::String ("  of which ") + typeid (*panel).name() + " " + juce::String (panel->getWidth())
                         + " x " + juce::String (panel->getHeight());
        std::printf ("%-52.52s median %7.3f ms\n", label.toRawUTF8(), panelPaint.median);
    }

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
    std::printf ("%-52s median %7.4f ms   worst %7.4f ms\n", "poll tick, window not on screen (2400 runs)",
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
        if (const auto stem = processor.getStemAt (processor.getSessionFace().getSelectedStemIndex()))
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

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? std::max (1.0, std::atof (argv[1])) : 10.0;
    std::string home = (std::filesystem::temp_directory_path() / "sorvane-ui-bench-XXXXXX").string();
    if (mkdtemp (home.data()) == nullptr)
        return 2;
    setenv ("HOME", home.c_str(), 1);
    unsetenv ("XDG_MUSIC_DIR");

    {
        juce::ScopedJuceInitialiser_GUI juce;
        runBench();
        if (std::getenv ("DISPLAY") != nullptr)
            runDisplayShares (seconds);
        else
            std::printf ("(no DISPLAY: the message thread's share with the window shown is not measured)\n");
    }

    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    return 0;
}
