// In MIDI map mode an armed learn target pulses: its highlight breathes with the clock, not with
// anything the session changes. The window repaints only what moved, so the top bar and the
// waveform count the pulse as movement: while one of their targets is armed, each poll tick
// repaints that target's highlight and nothing more around it, and what is on screen there
// changes; with none armed, a quiet tick repaints nothing, in any panel.
#include "EditorRig.h"
#include "RepaintCounter.h"

#include "processor/SessionFace.h"
#include "ui/TopBarComponent.h"
#include "ui/WaveformCanvas.h"

#include "WindowPixels.h" // X11 last: its macros (None, Status) would clash with names above

#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace
{
using namespace editorrig;
using Kind = velun::MidiTargetKind;
using Layout = velun::TopBarComponent::Layout;

/** The editor on the desktop as the standalone app or a plug-in host builds it, at the size the
    window opens with; the test makes every poll tick. */
std::unique_ptr<OpenEditor> openWindow (bool standalone)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (standalone ? juce::AudioProcessor::wrapperType_Standalone
                                                             : juce::AudioProcessor::wrapperType_Undefined);
    auto rig = std::make_unique<OpenEditor> (true, true);
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    if (rig->editor != nullptr)
        rig->editor->setSize (1160, 860);
    return rig;
}

/** A few ticks, each painted on screen at once: whatever the last change asked for is shown. */
void settle (OpenEditor& rig)
{
    for (int i = 0; i < 3; ++i)
    {
        rig.tick();
        if (auto* peer = rig.editor->getPeer())
            peer->performAnyPendingRepaintsNow();
        runMessageLoop (20);
    }
}

void setMapMode (velun::SessionFace& face, bool on)
{
    if (face.isMidiMapMode() != on)
        face.toggleMidiMapMode();
}

juce::Image snapshotOf (juce::Component& c) { return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f); }

/** The smallest rectangle holding every pixel that differs between two pictures of one size. */
juce::Rectangle<int> differingArea (const juce::Image& a, const juce::Image& b)
{
    juce::Rectangle<int> area;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                area = area.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : area.getUnion ({ x, y, 1, 1 });
    return area;
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    return a.getBounds() == b.getBounds() && differingArea (a, b).isEmpty();
}

juce::Rectangle<int> unionOf (const std::vector<juce::Rectangle<int>>& areas)
{
    juce::Rectangle<int> all;
    for (const auto& a : areas)
        all = all.isEmpty() ? a : all.getUnion (a);
    return all;
}

enum class Panel
{
    topBar,
    waveform
};

struct ArmedCase
{
    const char* name;
    bool standalone;
    Panel panel;
    Kind kind;
    juce::Rectangle<float> (Layout::*control)() const; // where the bar draws it; null on the waveform
};

const ArmedCase armedCases[] = {
    { "host-sync", false, Panel::topBar, Kind::HostSync, &Layout::sync },
    { "preview", false, Panel::topBar, Kind::PreviewPlay, &Layout::preview },
    { "bpm-pill", false, Panel::topBar, Kind::MasterTempo, &Layout::bpm },
    { "tuning", false, Panel::topBar, Kind::TuningReference, &Layout::tuning },
    { "raw", false, Panel::topBar, Kind::RawBypass, &Layout::raw },
    { "output-volume", false, Panel::topBar, Kind::MasterVolume, &Layout::fader },
    { "play", true, Panel::topBar, Kind::TransportPlay, &Layout::play },
    { "pause", true, Panel::topBar, Kind::TransportPause, &Layout::pause },
    { "stop", true, Panel::topBar, Kind::TransportStop, &Layout::stop },
    { "record", true, Panel::topBar, Kind::WavRecord, &Layout::record },
    { "bpm-pill-standalone", true, Panel::topBar, Kind::MasterTempo, &Layout::bpm },
    { "region-start", false, Panel::waveform, Kind::RegionStart, nullptr },
    { "region-end", false, Panel::waveform, Kind::RegionEnd, nullptr },
    { "playhead-marker", false, Panel::waveform, Kind::PlayheadPosition, nullptr },
    { "loop", false, Panel::waveform, Kind::LoopMode, nullptr },
    { "rand-trk", false, Panel::waveform, Kind::RandomizeTrigger, nullptr },
};

juce::Component& panelOf (OpenEditor& rig, Panel panel)
{
    if (panel == Panel::topBar)
        return rig.editor->getTopBar();
    return rig.editor->getWaveform();
}

// The learn highlight reaches about 3 px past its control (the corner brackets and their
// antialiasing); a repaint may take in that much beyond the pixels that changed.
constexpr int highlightSlack = 4;
} // namespace

TEST (LearnPulse, AnArmedTargetRepaintsOnlyItsHighlightEveryTickAndPulsesOnScreen)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs an X display (scripts/with-display.sh)";

    for (const auto standalone : { false, true })
    {
        auto rig = openWindow (standalone);
        ASSERT_NE (rig->editor, nullptr);
        auto& editor = *rig->editor;
        auto& face = rig->session();
        ASSERT_EQ (face.isStandalone(), standalone);
        auto* peer = editor.getPeer();
        ASSERT_NE (peer, nullptr);
        setMapMode (face, true);
        settle (*rig);

        for (const auto& c : armedCases)
        {
            if (c.standalone != standalone)
                continue;
            SCOPED_TRACE (c.name);
            auto& panel = panelOf (*rig, c.panel);
            const velun::MidiTarget target { (int) c.kind, -1, 0 };

            // Where arming shows: the pixels that differ between the target picked but
            // disarmed and the target armed are its highlight's.
            face.armOrDisarmMidiLearn (target); // armed
            face.armOrDisarmMidiLearn (target); // disarmed, still the learn target
            settle (*rig);
            const auto unarmed = snapshotOf (panel);
            face.armOrDisarmMidiLearn (target);
            ASSERT_TRUE (face.getMidiMappingView().learnArmed);
            settle (*rig);
            const auto armed = snapshotOf (panel);
            saveScreenshot (armed, juce::String ("learn-pulse-armed-") + c.name);
            const auto highlight = differingArea (unarmed, armed);
            ASSERT_FALSE (highlight.isEmpty()) << "arming shows on the panel";
            if (c.control != nullptr)
            {
                const auto lay = rig->editor->getTopBar().getLayout();
                const auto control = (lay.*c.control)();
                EXPECT_TRUE (highlight.contains (control.getCentre().roundToInt())) << highlight.toString();
            }

            // Each tick asks for the highlight's area, and nothing much wider: not the whole panel.
            std::vector<juce::Rectangle<int>> repaints;
            panel.setCachedComponentImage (new RepaintRecorder (panel, repaints));
            for (int tick = 0; tick < 6; ++tick)
            {
                runMessageLoop (25);
                repaints.clear();
                rig->tick();
                EXPECT_FALSE (repaints.empty()) << "tick " << tick << " repaints the pulsing highlight";
                if (repaints.empty())
                    continue;
                EXPECT_TRUE (unionOf (repaints).contains (highlight))
                    << "tick " << tick << ": " << unionOf (repaints).toString() << " misses " << highlight.toString();
                for (const auto& area : repaints)
                    EXPECT_TRUE (highlight.expanded (highlightSlack).contains (area))
                        << "tick " << tick << " repaints " << area.toString() << " around " << highlight.toString();
            }
            panel.setCachedComponentImage (nullptr);
            settle (*rig);

            // On screen, ticks alone make the highlight breathe (about 1.4 s a period).
            const auto onScreen = editor.getLocalArea (&panel, highlight);
            const auto first = grabWindowArea (*peer, onScreen);
            ASSERT_TRUE (first.isValid());
            const auto pulsed = runMessageLoopUntil (
                [&]
                {
                    rig->tick();
                    peer->performAnyPendingRepaintsNow();
                    return ! samePixels (first, grabWindowArea (*peer, onScreen));
                },
                3000);
            EXPECT_TRUE (pulsed) << "the armed highlight changes on screen from tick to tick";
        }

        if (standalone)
            saveScreenshot (grabWindow (*peer, editor.getWidth(), editor.getHeight()), "learn-pulse-armed-window");
        face.clearAllMidiMappings();
        setMapMode (face, false);
    }
}

TEST (LearnPulse, WithNoTargetArmedQuietTicksRepaintNothing)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs an X display (scripts/with-display.sh)";

    struct State
    {
        const char* name;
        bool mapMode;
        std::optional<Kind> pickedThenDisarmed;
    };
    const State states[] = {
        { "map mode off", false, {} },
        { "map mode, nothing armed", true, {} },
        { "map mode, the BPM pill picked and disarmed", true, Kind::MasterTempo },
        { "map mode, LOOP picked and disarmed", true, Kind::LoopMode },
    };

    for (const auto standalone : { false, true })
    {
        SCOPED_TRACE (standalone ? "standalone" : "plug-in");
        auto rig = openWindow (standalone);
        ASSERT_NE (rig->editor, nullptr);
        auto& face = rig->session();

        for (const auto& s : states)
        {
            SCOPED_TRACE (s.name);
            face.clearAllMidiMappings();
            setMapMode (face, s.mapMode);
            if (s.pickedThenDisarmed.has_value())
            {
                const velun::MidiTarget target { (int) *s.pickedThenDisarmed, -1, 0 };
                face.armOrDisarmMidiLearn (target); // armed
                face.armOrDisarmMidiLearn (target); // disarmed, still the learn target
            }
            settle (*rig);

            // Every panel that draws learn highlights: the top bar, the waveform, the track list
            // and its rows, and the rack's cards.
            struct Watched
            {
                juce::String name;
                juce::Component* component;
                std::vector<juce::Rectangle<int>> repaints;
            };
            auto& editor = *rig->editor;
            std::deque<Watched> watched;
            watched.push_back ({ "top bar", &editor.getTopBar(), {} });
            watched.push_back ({ "waveform", &editor.getWaveform(), {} });
            watched.push_back ({ "track list", &editor.getStemList(), {} });
            watched.push_back ({ "track rows", &editor.getStemList().getRowsContainer(), {} });
            for (auto& card : editor.getRackPanel().getCanvas().cards)
                if (card != nullptr)
                    watched.push_back ({ "rack card " + juce::String (watched.size() - 4), card.get(), {} });
            for (auto& w : watched)
                w.component->setCachedComponentImage (new RepaintRecorder (*w.component, w.repaints));
            for (auto& w : watched) // installing one repaints it, and its parent with it
                w.repaints.clear();

            for (int tick = 0; tick < 10; ++tick)
            {
                runMessageLoop (25);
                rig->tick();
            }
            for (auto& w : watched)
            {
                EXPECT_TRUE (w.repaints.empty()) << w.name << ": " << w.repaints.size() << " repaints, covering "
                                                 << unionOf (w.repaints).toString();
                w.component->setCachedComponentImage (nullptr);
            }
        }
    }
}

TEST (LearnPulse, AnArmedTrackRowOrRackControlStillRepaintsItsPanelEveryTick)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs an X display (scripts/with-display.sh)";

    auto rig = openWindow (false);
    ASSERT_NE (rig->editor, nullptr);
    auto& face = rig->session();
    auto& editor = *rig->editor;
    setMapMode (face, true);
    ASSERT_FALSE (editor.getRackPanel().getCanvas().cards.empty());
    auto& card = *editor.getRackPanel().getCanvas().cards.front();

    struct Case
    {
        const char* name;
        velun::MidiTarget target;
        juce::Component* panel;
    };
    const Case cases[] = {
        { "a track's mute", { (int) Kind::StemMute, 0, 0 }, &editor.getStemList() },
        { "a module's power", { (int) Kind::ModulePower, -1, 0 }, &card },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        face.armOrDisarmMidiLearn (c.target);
        ASSERT_TRUE (face.getMidiMappingView().learnArmed);
        settle (*rig);

        std::vector<juce::Rectangle<int>> repaints;
        c.panel->setCachedComponentImage (new RepaintRecorder (*c.panel, repaints));
        for (int tick = 0; tick < 3; ++tick)
        {
            runMessageLoop (25);
            repaints.clear();
            rig->tick();
            EXPECT_FALSE (repaints.empty()) << "tick " << tick << " repaints the pulsing highlight";
        }
        c.panel->setCachedComponentImage (nullptr);
        face.clearAllMidiMappings();
    }
}
