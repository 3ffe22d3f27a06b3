// In MIDI map mode an armed learn target pulses: its highlight breathes with the clock, not with
// anything the session changes. The window repaints only what moved, so every panel counts the
// pulse as movement: while one of its targets is armed (on the top bar, the waveform, a track
// row, a rack card or an effect pod), each poll tick repaints that target's highlight and
// nothing more around it, what is on screen there changes, and every other panel repaints
// nothing; with none armed, a quiet tick repaints nothing, in any panel.
#include "EditorRig.h"
#include "RepaintCounter.h"

#include "engine/TrackModId.h"
#include "processor/SessionFace.h"
#include "ui/MidiLearnUi.h"
#include "ui/StemListPanel.h"
#include "ui/TopBarComponent.h"
#include "ui/WaveformCanvas.h"
#include "ui/rack/EffectsRackPods.h"
#include "ui/rack/RackModuleCard.h"

#include "WindowPixels.h" // X11 last: its macros (None, Status) would clash with names above

#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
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

using Editor = VelunAudioProcessorEditor;
using Card = velun::ControlCardsPanel::RackModuleCard;
using Module = velun::RackModuleType;
using ControlKind = velun::ModuleControlKind;

/** A learn target and the panel that draws it. */
struct Spot
{
    juce::Component* panel = nullptr;
    velun::MidiTarget target;
};
using Locate = std::function<Spot (Editor&)>;

Locate onTopBar (Kind kind)
{
    return [kind] (Editor& e) { return Spot { &e.getTopBar(), { (int) kind, -1, 0 } }; };
}

Locate onWaveform (Kind kind)
{
    return [kind] (Editor& e) { return Spot { &e.getWaveform(), { (int) kind, -1, 0 } }; };
}

Locate onTrackRow (Kind kind, int row)
{
    return [kind, row] (Editor& e) { return Spot { &e.getStemList().getRowsContainer(), { (int) kind, row, 0 } }; };
}

/** A target a module's card offers whatever its controls: a header button or an octave half. */
Locate onCard (Module module, Kind kind, int sub)
{
    return [=] (Editor& e)
    {
        auto* card = e.getRackPanel().getCanvas().findCard (module);
        return card == nullptr ? Spot {} : Spot { card, card->makeLearnTarget ((int) kind, sub) };
    };
}

/** The target of the first control of `kind` on a module's card that offers one. */
Locate onCardControl (Module module, ControlKind kind)
{
    return [=] (Editor& e)
    {
        if (auto* card = e.getRackPanel().getCanvas().findCard (module))
            for (const auto& w : card->getWidgets())
                if (w.kind == kind && w.midiKind != 0)
                    return Spot { card, card->makeLearnTarget (w.midiKind, w.midiSub) };
        return Spot {};
    };
}

Locate onEffectPod (int slot)
{
    return [slot] (Editor& e)
    {
        auto* card = e.getRackPanel().getCanvas().findCard (Module::CreativeFx);
        if (card == nullptr || card->getPods() == nullptr)
            return Spot {};
        return Spot { card->getPods(), card->makeLearnTarget ((int) Kind::StemParameter, velun::getTrackFxSlotModId (slot)) };
    };
}

struct ArmedCase
{
    const char* name;
    bool standalone;
    Locate locate;
    juce::Rectangle<float> (Layout::*control)() const = nullptr; // where the top bar draws it
    bool collapsedList = false;                                   // the track list folded to numbers
};

const ArmedCase armedCases[] = {
    { "host-sync", false, onTopBar (Kind::HostSync), &Layout::sync },
    { "preview", false, onTopBar (Kind::PreviewPlay), &Layout::preview },
    { "bpm-pill", false, onTopBar (Kind::MasterTempo), &Layout::bpm },
    { "tuning", false, onTopBar (Kind::TuningReference), &Layout::tuning },
    { "raw", false, onTopBar (Kind::RawBypass), &Layout::raw },
    { "output-volume", false, onTopBar (Kind::MasterVolume), &Layout::fader },
    { "play", true, onTopBar (Kind::TransportPlay), &Layout::play },
    { "pause", true, onTopBar (Kind::TransportPause), &Layout::pause },
    { "stop", true, onTopBar (Kind::TransportStop), &Layout::stop },
    { "record", true, onTopBar (Kind::WavRecord), &Layout::record },
    { "bpm-pill-standalone", true, onTopBar (Kind::MasterTempo), &Layout::bpm },
    { "region-start", false, onWaveform (Kind::RegionStart) },
    { "region-end", false, onWaveform (Kind::RegionEnd) },
    { "playhead-marker", false, onWaveform (Kind::PlayheadPosition) },
    { "loop", false, onWaveform (Kind::LoopMode) },
    { "rand-trk", false, onWaveform (Kind::RandomizeTrigger) },
    { "track-mute", false, onTrackRow (Kind::StemMute, 0) },
    { "track-solo", false, onTrackRow (Kind::StemSolo, 1) },
    { "track-select", false, onTrackRow (Kind::SelectStem, 2) },
    { "track-select-folded-list", false, onTrackRow (Kind::SelectStem, 1), nullptr, true },
    { "track-mute-standalone", true, onTrackRow (Kind::StemMute, 3) },
    { "rack-knob", false, onCardControl (Module::GrainEngine, ControlKind::Knob) },
    { "rack-fader", false, onCardControl (Module::PitchMix, ControlKind::VerticalFader) },
    { "rack-key", false, onCardControl (Module::PitchMix, ControlKind::KeySelector) },
    { "rack-octave-up", false, onCard (Module::PitchMix, Kind::OctaveUp, 0) },
    { "rack-filter-mode", false, onCardControl (Module::AnalogFilter, ControlKind::Toggle) },
    { "rack-power", false, onCard (Module::GrainEngine, Kind::ModulePower, (int) Module::GrainEngine) },
    { "rack-randomize", false, onCard (Module::AnalogFilter, Kind::RandomizeModule, (int) Module::AnalogFilter) },
    { "rack-tempo-sync", false, onCard (Module::GrainEngine, Kind::GrainTempoSync, 0) },
    { "effect-pod", false, onEffectPod (0) },
    { "rack-knob-standalone", true, onCardControl (Module::GrainEngine, ControlKind::Knob) },
};

/** A panel that draws learn highlights, and the repaints asked of it. */
struct Watched
{
    juce::String name;
    juce::Component* component;
    std::vector<juce::Rectangle<int>> repaints;
};

/** Every panel that draws learn highlights: the top bar, the waveform, the track list and its
    rows, and the rack's cards and effect pods, each recording the repaints asked of it (a
    repaint asked of a component reaches its parents too). */
std::deque<Watched> watchEveryPanel (Editor& editor)
{
    std::deque<Watched> watched;
    watched.push_back ({ "top bar", &editor.getTopBar(), {} });
    watched.push_back ({ "waveform", &editor.getWaveform(), {} });
    watched.push_back ({ "track list", &editor.getStemList(), {} });
    watched.push_back ({ "track rows", &editor.getStemList().getRowsContainer(), {} });
    for (auto& card : editor.getRackPanel().getCanvas().cards)
        if (card != nullptr)
        {
            const auto title = velun::getRackModuleTitle (card->type);
            watched.push_back ({ "rack card " + title, card.get(), {} });
            if (card->getPods() != nullptr)
                watched.push_back ({ "effect pods of " + title, card->getPods(), {} });
        }
    for (auto& w : watched)
        w.component->setCachedComponentImage (new RepaintRecorder (*w.component, w.repaints));
    for (auto& w : watched) // installing one repaints it, and its parents with it
        w.repaints.clear();
    return watched;
}

void stopWatching (std::deque<Watched>& watched)
{
    for (auto& w : watched)
        w.component->setCachedComponentImage (nullptr);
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
            editor.getStemList().setCollapsed (c.collapsedList);
            settle (*rig);
            const auto spot = c.locate (editor);
            ASSERT_NE (spot.panel, nullptr) << "the factory session shows the target";
            auto& panel = *spot.panel;
            const auto target = spot.target;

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

            // Each tick asks the target's panel for the highlight's area, and nothing much wider:
            // not the whole panel. The panels around it (its parents see its repaints) ask for
            // nothing else, and every other panel asks for nothing at all.
            const auto allowed = highlight.expanded (highlightSlack);
            auto watched = watchEveryPanel (editor);
            for (int tick = 0; tick < 6; ++tick)
            {
                runMessageLoop (25);
                for (auto& w : watched)
                    w.repaints.clear();
                rig->tick();
                for (const auto& w : watched)
                {
                    const auto holdsTarget = w.component == &panel || w.component->isParentOf (&panel);
                    if (! holdsTarget)
                    {
                        EXPECT_TRUE (w.repaints.empty()) << "tick " << tick << ": " << w.name << " asks for "
                                                         << w.repaints.size() << " repaints, covering "
                                                         << unionOf (w.repaints).toString();
                        continue;
                    }
                    for (const auto& area : w.repaints)
                    {
                        const auto inPanel = panel.getLocalArea (w.component, area);
                        EXPECT_TRUE (allowed.contains (inPanel))
                            << "tick " << tick << ": " << w.name << " repaints " << inPanel.toString() << " around "
                            << highlight.toString();
                    }
                    if (w.component != &panel)
                        continue;
                    EXPECT_FALSE (w.repaints.empty()) << "tick " << tick << " repaints the pulsing highlight";
                    if (! w.repaints.empty())
                        EXPECT_TRUE (unionOf (w.repaints).contains (highlight))
                            << "tick " << tick << ": " << unionOf (w.repaints).toString() << " misses " << highlight.toString();
                }
            }
            stopWatching (watched);
            settle (*rig);

            // On screen, ticks alone make the highlight breathe (about 1.4 s a period).
            const auto onScreen = editor.getLocalArea (&panel, highlight);
            ASSERT_TRUE (editor.getLocalBounds().contains (onScreen)) << onScreen.toString();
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
            face.armOrDisarmMidiLearn (target); // disarmed
        }

        if (standalone)
            saveScreenshot (grabWindow (*peer, editor.getWidth(), editor.getHeight()), "learn-pulse-armed-window");
        editor.getStemList().setCollapsed (false);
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

            auto watched = watchEveryPanel (*rig->editor);
            for (int tick = 0; tick < 10; ++tick)
            {
                runMessageLoop (25);
                rig->tick();
            }
            for (auto& w : watched)
                EXPECT_TRUE (w.repaints.empty()) << w.name << ": " << w.repaints.size() << " repaints, covering "
                                                 << unionOf (w.repaints).toString();
            stopWatching (watched);
        }
    }
}

TEST (LearnPulse, TheGlowFollowsItsSineHoweverLongTheMachineHasBeenUp)
{
    // The clock counts milliseconds from boot: the glow must keep to its sine, tick by tick, after
    // seconds, hours, days and weeks of uptime alike.
    const juce::uint32 uptimes[] = { 1000u, 5u * 3600u * 1000u, 3u * 86400u * 1000u, 45u * 86400u * 1000u };
    for (const auto start : uptimes)
    {
        SCOPED_TRACE ("uptime " + std::to_string (start) + " ms");
        velun::midiui::ScopedPulseClockHold hold (start);
        for (juce::uint32 tick = 0; tick < 12; ++tick)
        {
            const auto now = start + tick * 22u; // 45 Hz
            hold.moveTo (now);
            const double expected = 0.5 + 0.5 * std::sin (0.0045 * (double) now);
            EXPECT_NEAR (velun::midiui::getLearnPulse(), expected, 1.0e-5) << "tick " << tick;
        }
    }
}
