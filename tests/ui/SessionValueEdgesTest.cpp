// A session value has one range and one default whichever way it comes in. The tempo pushed far
// past either end by the top bar's pill, the session face, a learned MIDI controller, the host's
// play head or a restored state, and the tempo the synced LFOs, the synced grains and the effects'
// clocks read, must all stop exactly on the edges of engine/SessionValues.h; the master volume
// after a new session, a missing or broken property, the fader's double-click and the
// renderer's fallback is its one default, and its top is the same for the fader, MIDI, a
// restored state and the renderer. Each path is driven for real: mouse events on the bar, MIDI
// through processBlock, a play head, a state block.

#include "EditorRig.h"
#include "ui/SyntheticMouse.h"

#include "engine/LfoBank.h"
#include "engine/ModulationLaws.h"
#include "engine/SessionValues.h"
#include "engine/fx/FxBlockContext.h"
#include "support/ProcessorHarness.h"
#include "ui/EditorMenus.h"
#include "ui/TopBarComponent.h"

#include <functional>
#include <limits>

using editorrig::OpenEditor;

namespace
{
using velun::sessionrow::masterVolume;
using velun::sessionrow::tempoBpm;

const juce::ModifierKeys left { juce::ModifierKeys::leftButtonModifier };

enum class Push { Down, Up };
constexpr float huge = 1.0e6f;   // a tempo far past any top

juce::MemoryBlock stateBlockWith (const juce::Identifier& property, const juce::var& value)
{
    juce::ValueTree state ("VelunState");
    if (! value.isVoid())
        state.setProperty (property, value, nullptr);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*state.createXml(), block);
    return block;
}

/** A processor of its own, prepared, with a play head and a MIDI controller learned for `target`. */
struct RenderedSession
{
    explicit RenderedSession (velun::MidiTargetKind target = velun::MidiTargetKind::MasterTempo)
    {
        p.clearAllStems();
        p.prepareToPlay (48000.0, 256);
        p.setPlayHead (&head);
        auto& mapping = p.midiEngine.entries[0];
        mapping.active = true;
        mapping.srcKind = static_cast<int> (velun::MidiSourceKind::Cc);
        mapping.number = 20;
        mapping.target = { static_cast<int> (target), -1, 0 };
    }

    ~RenderedSession() { p.setPlayHead (nullptr); }

    void render (int controllerValue = -1)
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        if (controllerValue >= 0)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, controllerValue), 0);
        p.processBlock (buffer, midi);
    }

    VelunAudioProcessor p;
    testproc::FakePlayHead head;
};

class SessionValueEdges : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rig = std::make_unique<OpenEditor> (false, true);
        ASSERT_NE (rig->editor, nullptr);
        bar().setSize (1160, 52);
    }

    velun::TopBarComponent& bar() { return rig->editor->getTopBar(); }
    VelunAudioProcessor& processor() { return rig->processor; }

    void drag (juce::Point<float> from, juce::Point<float> to)
    {
        bar().mouseDown (uitest::mouseEvent (bar(), from, from, left, 1));
        bar().mouseDrag (uitest::mouseEvent (bar(), to, from, left, 1));
        bar().mouseUp (uitest::mouseEvent (bar(), to, from, {}, 1));
    }

    std::unique_ptr<OpenEditor> rig;
};
} // namespace

//==============================================================================
TEST_F (SessionValueEdges, TempoStopsOnTheSameEdgesWhicheverWayItComesIn)
{
    struct TempoPath
    {
        const char* name;
        std::function<float (Push)> tempoAfter;   // the tempo in BPM the path ends on
    };

    const TempoPath paths[] = {
        { "the top bar's pill dragged far", [this] (Push push)
          {
              processor().setManualBpm (120.0f, false);
              const auto pill = bar().getLayout().bpm().getCentre();
              drag (pill, pill.translated (0.0f, push == Push::Up ? -5000.0f : 5000.0f));
              return processor().internalBpm.load();
          } },
        { "a tempo set through the session face (menus, tap)", [this] (Push push)
          {
              rig->session().setManualBpm (push == Push::Up ? huge : 0.0f, true);
              return processor().effectiveBpm.load();
          } },
        { "a learned MIDI controller at either end", [] (Push push)
          {
              RenderedSession s;
              s.head.hasPosition = false;
              s.render (push == Push::Up ? 127 : 0);
              return s.p.effectiveBpm.load();
          } },
        { "the host's tempo at the ends it is followed at", [] (Push push)
          {
              RenderedSession s;
              s.head.bpm = push == Push::Up ? 999.0 : 5.0;
              s.render();
              return s.p.effectiveBpm.load();
          } },
        { "a restored state", [] (Push push)
          {
              VelunAudioProcessor p;
              p.clearAllStems();
              const auto block = stateBlockWith ("internalBpm", push == Push::Up ? 1.0e9 : -5.0);
              p.setStateInformation (block.getData(), (int) block.getSize());
              return p.internalBpm.load();
          } },
        { "a synced LFO (one beat a cycle)", [] (Push push)
          {
              velun::ParamLFOSlot lfo;
              lfo.sync = true;
              lfo.rate = 6.0f / 9.0f;   // "1/4": one beat
              return (float) (lfo.currentFrequencyHz (push == Push::Up ? huge : 0.5f) * 60.0);
          } },
        { "synced grains (one beat apart)", [] (Push push)
          {
              const float quarter = 4.0f / 9.0f;   // "1/4": one beat
              return (float) (velun::grainRatePerSecond (quarter, true, push == Push::Up ? huge : 0.5f) * 60.0);
          } },
        { "the effects' tempo clock", [] (Push push)
          {
              velun::FxBlockContext context;
              context.setTempo (48000.0, push == Push::Up ? huge : 0.5);
              return context.bpm;
          } },
    };

    for (const auto& path : paths)
    {
        SCOPED_TRACE (path.name);
        EXPECT_EQ (path.tempoAfter (Push::Down), tempoBpm.minValue);
        EXPECT_EQ (path.tempoAfter (Push::Up), tempoBpm.maxValue);
    }

    // The tempo menu's quick tempos reach up to the top, and no further.
    const velun::MenuActions actions;
    processor().setManualBpm (77.0f, false);
    velun::runTempoMenuResult (rig->session(), velun::buildTempoMenu (rig->session()), velun::menuIds::tempoPresetLast, actions);
    EXPECT_EQ (processor().internalBpm.load(), tempoBpm.maxValue) << "the largest quick tempo";

    // The tempo a new session, the menu's reset and a missing or broken property come back to.
    processor().bpmLockedByUser = false;
    processor().setManualBpm (77.0f, false);
    processor().startNewStarterSession();
    EXPECT_EQ (processor().internalBpm.load(), tempoBpm.defaultValue) << "a new session";
    processor().setManualBpm (77.0f, false);
    velun::runTempoMenuResult (rig->session(), velun::buildTempoMenu (rig->session()), velun::menuIds::tempoReset120, actions);
    EXPECT_EQ (processor().internalBpm.load(), tempoBpm.defaultValue) << "the menu's reset";
    for (const auto& stored : { juce::var(), juce::var ("nan") })
    {
        VelunAudioProcessor p;
        p.clearAllStems();
        p.internalBpm = 77.0f;
        const auto block = stateBlockWith ("internalBpm", stored);
        p.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (p.internalBpm.load(), tempoBpm.defaultValue) << "stored: " << stored.toString();
    }
}

//==============================================================================
TEST_F (SessionValueEdges, MasterVolumeHasOneDefaultAndOneTop)
{
    struct VolumePath
    {
        const char* name;
        std::function<float()> volume;
    };

    const auto restored = [] (const juce::var& stored)
    {
        VelunAudioProcessor p;
        p.clearAllStems();
        p.masterVolume = 0.3f;
        const auto block = stateBlockWith ("masterVolume", stored);
        p.setStateInformation (block.getData(), (int) block.getSize());
        return p.masterVolume.load();
    };

    // The gain the renderer's master section has glided to from 0.3 after two seconds with this
    // volume stored. The glide ends a few steps short of its target, so a fallback or a limit is
    // compared with the same glide towards the value it should stand for.
    const auto rendered = [] (float stored)
    {
        RenderedSession s;
        s.p.getRenderer().master.smoothedGain = 0.3f;
        s.p.masterVolume = stored;
        for (int i = 0; i < 400; ++i)
            s.render();
        return s.p.getRenderer().master.smoothedGain;
    };

    const auto faderX = bar().getLayout().faderX;
    const VolumePath defaults[] = {
        { "a new session", [this]
          {
              processor().masterVolume = 0.3f;
              processor().startNewStarterSession();
              return processor().masterVolume.load();
          } },
        { "the fader's double-click", [this, faderX]
          {
              processor().masterVolume = 0.3f;
              const juce::Point<float> at (faderX + 10.0f, 26.0f);
              bar().mouseDoubleClick (uitest::mouseEvent (bar(), at, at, left, 2));
              return processor().masterVolume.load();
          } },
        { "a state without the property", [restored] { return restored ({}); } },
        { "a state with a broken property", [restored] { return restored ("inf"); } },
        { "a master section made or reset without a gain", []
          {
              velun::MasterSection master;
              EXPECT_EQ (master.smoothedGain, masterVolume.defaultValue);
              master.smoothedGain = std::numeric_limits<float>::quiet_NaN();
              master.reset();
              return master.smoothedGain;
          } },
    };

    for (const auto& path : defaults)
        EXPECT_EQ (path.volume(), masterVolume.defaultValue) << path.name;

    EXPECT_EQ (rendered (std::numeric_limits<float>::quiet_NaN()), rendered (masterVolume.defaultValue))
        << "the renderer given a volume that is not a number";
    EXPECT_EQ (rendered (7.0f), rendered (masterVolume.maxValue)) << "the renderer given more than the top";
    EXPECT_NE (rendered (masterVolume.maxValue), rendered (masterVolume.defaultValue)) << "the glide tells them apart";

    const VolumePath tops[] = {
        { "the fader dragged past its right end", [this, faderX]
          {
              drag ({ faderX + 31.0f, 26.0f }, { faderX + 500.0f, 26.0f });
              return processor().masterVolume.load();
          } },
        { "a learned MIDI controller at 127", []
          {
              RenderedSession s (velun::MidiTargetKind::MasterVolume);
              s.render (127);
              return s.p.masterVolume.load();
          } },
        { "a restored state", [restored] { return restored (7.0); } },
    };

    for (const auto& path : tops)
        EXPECT_EQ (path.volume(), masterVolume.maxValue) << path.name;
}
