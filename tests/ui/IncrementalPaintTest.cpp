// The window repaints only what moved between two poll ticks. What a musician sees after many
// such small repaints must be exactly what a paint of the whole window shows at the same moment:
// a region the poll forgot (a knob an LFO turned, a grain that went away, the playhead's old
// place) would stay on screen as a stale picture.
#include "EditorRig.h"
#include "RepaintCounter.h"
#include "WindowPixels.h"

#include "processor/SessionFace.h"
#include "ui/MidiLearnUi.h"
#include "ui/rack/RackModuleCard.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace
{
using namespace editorrig;

struct Difference
{
    int count = 0;           // pixels further apart than `tolerance` in some channel
    int roundingCount = 0;   // pixels apart, but within the tolerance
    int mostApart = 0;       // levels, in the channel furthest apart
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
            d.mostApart = std::max (d.mostApart, apart);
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

/** The window after its last frame, as a whole paint would show it. The window paints a frame
    into a buffer whose origin is the top left of that frame's repaints, and a rounded corner's
    curve is flattened at the buffer's coordinates: its 45-degree chord comes out a float's
    rounding either side of slope 1, which JUCE's edge table samples once or twice per pixel row,
    up to a dozen levels apart. So within the last frame the whole paint is made the same way, into
    a buffer with that origin and clipped to those repaints; elsewhere it is `wholePaint`. */
juce::Image wholePaintAsTheLastFrameLaidIt (juce::ComponentPeer& peer, const juce::Image& wholePaint,
                                            const juce::RectangleList<int>& lastFrame)
{
    auto expected = wholePaint.createCopy();
    const auto frameArea = lastFrame.getBounds();
    if (frameArea.isEmpty())
        return expected;
    juce::Image frame (juce::Image::RGB, frameArea.getWidth(), frameArea.getHeight(), true);
    {
        auto clip = lastFrame;
        clip.offsetAll (-frameArea.getX(), -frameArea.getY());
        juce::LowLevelGraphicsSoftwareRenderer context (frame, -frameArea.getPosition(), clip);
        peer.handlePaint (context);
    }
    juce::Graphics g (expected);
    g.reduceClipRegion (lastFrame);
    g.drawImageAt (frame, frameArea.getX(), frameArea.getY());
    return expected;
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

    // In map mode every learn target carries a highlight, and the playhead's follows it; an armed
    // target's pulses with the clock, so each tick repaints it. The test moves the pulse's clock
    // on a large step each tick and half the pulse's period before the last, so a highlight the
    // last tick did not repaint whole shows another point of the pulse, 20 levels or more off;
    // the whole paint is made at the last tick's point.
    //
    // There the waveform, the track list and the rack are compared, each within a few levels:
    // JUCE's software renderer reaches a pixel of a smaller repaint by other arithmetic. An edge
    // beyond a repaint's right side is put on its last column (a level or two), and a knob's baked
    // picture drawn at a fraction of a pixel is sampled stepwise from the repaint's left side
    // (the waveform's 3 levels).
    // And the window paints each frame into a buffer whose origin is the top left of that frame's
    // repaints: a rounded corner's curve is flattened at those coordinates, so the same corner,
    // painted by the same code into the same clip, differs with where the buffer's origin lies
    // (up to 6 levels at the corners of the rack's LEARN badge, 9 at an armed track row's button
    // and brackets, 12 for a white rounded rectangle on black). The armed highlight's corners are
    // last laid by the last frame, so within that frame the whole paint is made as the window made
    // it (wholePaintAsTheLastFrameLaidIt): the track list and the rack then come within a level,
    // and a highlight the last tick left partly unrepainted shows at its stale edge.
    struct Run
    {
        const char* name;
        bool mapMode;
        std::function<velun::MidiTarget (VelunAudioProcessorEditor&)> armed; // empty: nothing armed
        int tolerance; // levels of 255, in the waveform in map mode
    };
    const auto rackKnob = [] (VelunAudioProcessorEditor& editor)
    {
        for (auto& card : editor.getRackPanel().getCanvas().cards)
            for (const auto& w : card->getWidgets())
                if (w.kind == velun::ModuleControlKind::Knob && w.midiKind != 0)
                    return card->makeLearnTarget (w.midiKind, w.midiSub);
        return velun::MidiTarget {};
    };
    const auto selectedTrackMute = [] (VelunAudioProcessorEditor& editor)
    {
        const auto row = editor.getStemList().getSession().getSelectedStemIndex();
        return velun::MidiTarget { (int) velun::MidiTargetKind::StemMute, row, 0 };
    };
    constexpr int mapModePanelTolerance = 2; // the track list and the rack in map mode
    const Run runs[] = {
        { "playing", false, {}, 1 },
        { "map-mode", true, {}, 4 },
        { "map-mode-rack-knob-armed", true, rackKnob, 4 },
        { "map-mode-track-mute-armed", true, selectedTrackMute, 4 },
    };
    for (const auto& run : runs)
    {
        const auto mapMode = run.mapMode;
        SCOPED_TRACE (run.name);
        const juce::String shown = mapMode ? juce::String ("-") + run.name : juce::String();

        std::vector<juce::Rectangle<int>> lastTickRepaints;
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
        if (run.armed)
        {
            const auto target = run.armed (editor);
            ASSERT_NE (target.kind, 0);
            face.armOrDisarmMidiLearn (target);
            ASSERT_TRUE (velun::midiui::isAnyTargetPulsing (face));
        }
        velun::midiui::ScopedPulseClockHold pulseClock (0);

        rig.processor.prepareToPlay (48000.0, 512);
        rig.processor.previewPlay.store (true); // a plug-in without a host position plays on preview
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;

        auto* peer = editor.getPeer();
        ASSERT_NE (peer, nullptr);
        // Keeps the area of every repaint the window is asked for (it outlives the editor). Installing
        // it repaints the whole window, so it is done before the first frame. The editor is the
        // window's own component: the recorder only listens, nothing paints through it.
        editor.setCachedComponentImage (new RepaintRecorder (editor, lastTickRepaints));
        rig.tick();
        peer->performAnyPendingRepaintsNow();
        runMessageLoop (200);
        const auto first = grabWindow (*peer, editor.getWidth(), editor.getHeight());

        // About 22 ms of audio a tick, as at 45 Hz; the window paints what each tick asked for.
        for (int tick = 1; tick <= 300; ++tick)
        {
            for (int block = 0; block < 2; ++block)
            {
                buffer.clear();
                rig.processor.processBlock (buffer, midi);
            }
            pulseClock.moveTo ((juce::uint32) tick * 97u); // about 0.44 rad of the pulse a tick
            rig.tick();
            runMessageLoop (6);
        }
        // The last tick's repaints alone make the last frame: every earlier one is on screen first.
        peer->performAnyPendingRepaintsNow();
        runMessageLoop (300);
        lastTickRepaints.clear();
        pulseClock.moveTo (300u * 97u + 698u / 2u); // half the pulse's period on: what a tick left behind is far off
        rig.tick();
        peer->performAnyPendingRepaintsNow();
        runMessageLoop (300);

        const auto onScreen = grabWindow (*peer, editor.getWidth(), editor.getHeight());
        juce::RectangleList<int> lastFrame;
        for (const auto& area : lastTickRepaints)
            lastFrame.add (area);
        editor.setCachedComponentImage (nullptr);
        std::printf ("the last frame's repaints within: %s\n", lastFrame.getBounds().toString().toRawUTF8());
        const auto wholePaint = wholePaintAsTheLastFrameLaidIt (*peer, rig.snapshot(), lastFrame);
        ASSERT_TRUE (onScreen.isValid());
        saveScreenshot (onScreen, "incremental-paint-on-screen" + shown);
        saveScreenshot (wholePaint, "incremental-paint-whole" + shown);

        struct Compared
        {
            const char* what;
            juce::Component* component;
            int tolerance;
        };
        std::vector<Compared> compared { { "the window", &editor, run.tolerance } };
        if (mapMode)
            compared = { { "the waveform", &editor.getWaveform(), run.tolerance },
                         { "the track list", &editor.getStemList(), mapModePanelTolerance },
                         { "the rack", &editor.getRackPanel(), mapModePanelTolerance } };
        for (const auto& [what, component, tolerance] : compared)
        {
            SCOPED_TRACE (what);
            const auto area = editor.getLocalArea (component, component->getLocalBounds());
            const auto shownNow = onScreen.getClippedImage (area), whole = wholePaint.getClippedImage (area);
            EXPECT_GT (compareRgb (first.getClippedImage (area), shownNow).count, 0) << "the session moved something on screen while it played";
            const auto difference = compareRgb (shownNow, whole, tolerance);
            std::printf ("%s: pixels up to %d levels apart (rounding on the edges of repainted rectangles): %d, at most %d levels\n",
                         what, tolerance, difference.roundingCount, difference.mostApart);
            if (difference.count > 0)
                saveScreenshot (difference.marked, "incremental-paint-differences" + shown);
            EXPECT_EQ (difference.count, 0) << "pixels more than " << tolerance << " levels off a whole paint, within "
                                            << difference.area.toString()
                                            << " (build/screenshots/incremental-paint-differences" << shown << ".png)";
        }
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
