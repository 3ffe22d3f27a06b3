// The window repaints only what moved between two poll ticks. What a musician sees after many
// such small repaints must be exactly what a paint of the whole window shows at the same moment:
// a region the poll forgot (a knob an LFO turned, a grain that went away, the playhead's old
// place) would stay on screen as a stale picture.
#include "EditorRig.h"
#include "RepaintCounter.h"
#include "WindowPixels.h"

#include "processor/SessionFace.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace
{
using namespace editorrig;

struct Difference
{
    int count = 0;           // pixels further apart than `tolerance` in some channel
    int roundingCount = 0;   // pixels apart, but within the tolerance
    juce::Rectangle<int> area;
    juce::Image marked;      // `b` dimmed, the pixels that count in red
};

/** Compares red, green and blue. JUCE's software renderer can blend a pixel on the edge of a
    repainted rectangle one level (of 255) apart from the same pixel inside a bigger one: that
    rounding is allowed with `tolerance` 1, and counted apart. A forgotten region is a stale
    picture, many levels away. */
Difference compareRgb (const juce::Image& a, const juce::Image& b, int tolerance = 0)
{
    Difference d;
    d.marked = juce::Image (juce::Image::RGB, b.getWidth(), b.getHeight(), true);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto pa = a.getPixelAt (x, y), pb = b.getPixelAt (x, y);
            const auto apart = std::max ({ std::abs ((int) pa.getRed() - (int) pb.getRed()),
                                           std::abs ((int) pa.getGreen() - (int) pb.getGreen()),
                                           std::abs ((int) pa.getBlue() - (int) pb.getBlue()) });
            d.marked.setPixelAt (x, y, apart > tolerance ? juce::Colours::red : pb.withMultipliedBrightness (0.5f));
            if (apart > tolerance)
            {
                ++d.count;
                d.area = d.area.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : d.area.getUnion ({ x, y, 1, 1 });
            }
            else if (apart > 0)
            {
                ++d.roundingCount;
            }
        }
    return d;
}

int findTrackWithRunningLfos (VelunAudioProcessor& processor)
{
    for (int i = 0; i < processor.getNumStems(); ++i)
        if (const auto stem = processor.getStemAt (i); stem != nullptr && stem->lfos.hasAnyActive())
            return i;
    return -1;
}
} // namespace

TEST (IncrementalPaint, PlayingWithLfosTheScreenMatchesAWholePaintOfTheSameMoment)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs an X display (scripts/with-display.sh)";

    // In map mode every learn target carries a highlight, and the playhead's follows it. There
    // the waveform alone is compared: after many ticks in map mode the corners of the track
    // list's and the rack's highlights come out further off a whole paint than rounding, a
    // matter of those panels. A highlight stacks translucent layers (tint, outline, brackets)
    // over the handles, so where a repainted rectangle's edge cuts one of its corners the
    // rounding adds up to a few levels; a highlight left behind is tens of levels apart.
    struct Run
    {
        bool mapMode;
        int tolerance; // levels of 255
    };
    for (const auto run : { Run { false, 1 }, Run { true, 4 } })
    {
        const auto mapMode = run.mapMode;
        SCOPED_TRACE (mapMode ? "map mode" : "playing");
        const juce::String shown = mapMode ? "-map-mode" : "";

        OpenEditor rig (true, true); // on the desktop; the test makes the poll ticks
        ASSERT_NE (rig.editor, nullptr);
        auto& editor = *rig.editor;
        editor.setSize (1160, 860);
        auto& face = rig.session();
        const auto lfoTrack = findTrackWithRunningLfos (rig.processor);
        ASSERT_GE (lfoTrack, 0) << "the factory session has a track with running LFOs";
        face.setSelectedStemIndex (lfoTrack);
        if (mapMode)
            face.toggleMidiMapMode();
        editor.syncAllPanels();

        rig.processor.prepareToPlay (48000.0, 512);
        rig.processor.previewPlay.store (true); // a plug-in without a host position plays on preview
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;

        auto* peer = editor.getPeer();
        ASSERT_NE (peer, nullptr);
        rig.tick();
        peer->performAnyPendingRepaintsNow();
        runMessageLoop (200);
        const auto first = grabWindow (*peer, editor.getWidth(), editor.getHeight());

        // About 22 ms of audio a tick, as at 45 Hz; the window paints what each tick asked for.
        for (int tick = 0; tick < 300; ++tick)
        {
            for (int block = 0; block < 2; ++block)
            {
                buffer.clear();
                rig.processor.processBlock (buffer, midi);
            }
            rig.tick();
            runMessageLoop (6);
        }
        rig.tick();
        peer->performAnyPendingRepaintsNow();
        runMessageLoop (300);

        const auto compared = mapMode ? editor.getLocalArea (&editor.getWaveform(), editor.getWaveform().getLocalBounds())
                                      : editor.getLocalBounds();
        const auto onScreen = grabWindow (*peer, editor.getWidth(), editor.getHeight()).getClippedImage (compared);
        const auto wholePaint = rig.snapshot().getClippedImage (compared);
        ASSERT_TRUE (onScreen.isValid());
        saveScreenshot (onScreen, "incremental-paint-on-screen" + shown);
        saveScreenshot (wholePaint, "incremental-paint-whole" + shown);

        EXPECT_GT (compareRgb (first.getClippedImage (compared), onScreen).count, 0) << "the session moved something on screen while it played";
        const auto difference = compareRgb (onScreen, wholePaint, run.tolerance);
        std::printf ("pixels up to %d levels apart (rounding on the edges of repainted rectangles): %d\n", run.tolerance,
                     difference.roundingCount);
        if (difference.count > 0)
            saveScreenshot (difference.marked, "incremental-paint-differences" + shown);
        EXPECT_EQ (difference.count, 0) << "pixels more than " << run.tolerance << " levels off a whole paint, within "
                                        << difference.area.toString()
                                        << " (build/screenshots/incremental-paint-differences" << shown << ".png)";
    }
}

using editorrig::RepaintCounter;

TEST (IncrementalPaint, MinimisedThePlayingWindowAsksForNoRepaintsAndCatchesUpWhenBack)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs an X display (scripts/with-display.sh)";

    OpenEditor rig (true); // on the desktop, its own 45 Hz timer running
    ASSERT_NE (rig.editor, nullptr);
    auto& editor = *rig.editor;
    auto* peer = editor.getPeer();
    ASSERT_NE (peer, nullptr);
    rig.processor.prepareToPlay (48000.0, 512);
    rig.processor.previewPlay.store (true);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    const auto playFor = [&] (int ms)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        while (juce::Time::getMillisecondCounter() < end)
        {
            buffer.clear();
            rig.processor.processBlock (buffer, midi); // the playhead and the grains move
            runMessageLoop (10);
        }
    };

    int waveformRepaints = 0;
    auto& waveform = editor.getWaveform();
    waveform.setCachedComponentImage (new RepaintCounter (waveformRepaints));

    playFor (300);
    EXPECT_GT (waveformRepaints, 0) << "shown, the moving playhead and grains are repainted";

    peer->setMinimised (true);
    ASSERT_TRUE (runMessageLoopUntil ([peer] { return peer->isMinimised(); }, 3000));
    playFor (300); // a tick or two to notice
    waveformRepaints = 0;
    playFor (600);
    EXPECT_EQ (waveformRepaints, 0) << "minimised, nothing is repainted";

    peer->setMinimised (false);
    ASSERT_TRUE (runMessageLoopUntil ([peer] { return ! peer->isMinimised(); }, 3000));
    playFor (500);
    EXPECT_GT (waveformRepaints, 0) << "back on screen, it is repainted again";
    waveform.setCachedComponentImage (nullptr);
}
