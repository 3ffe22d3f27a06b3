// MIDI map mode on the controls of the window, over a real processor's MIDI mapping engine: a
// press arms or disarms a control, MIDI that arrives through the audio callback is learned for
// it, and the control's menu, badge and outline follow the mapping.
#include "processor/PluginProcessor.h"
#include "ui/MidiLearnUi.h"
#include "ui/ThemeImageSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
using velun::MidiMappingEngine;
using velun::MidiMappingEntry;
using velun::MidiTarget;
namespace midiui = velun::midiui;

constexpr int stemParameter = 18; // continuous: can be inverted
constexpr int stemMute = 10;      // a switch: cannot

struct MenuLine
{
    int id;
    juce::String text;
    bool enabled;
    bool ticked;
    bool header;
    bool separator;
};

std::vector<MenuLine> linesOf (const juce::PopupMenu& menu)
{
    std::vector<MenuLine> lines;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        lines.push_back ({ item.itemID, item.text, item.isEnabled, item.isTicked, item.isSectionHeader, item.isSeparator });
    }
    return lines;
}

class MidiLearnUi : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.prepareToPlay (48000.0, 256);
        owner.setBounds (0, 0, 200, 120);
        engine().toggleMapMode();
    }

    MidiMappingEngine& engine() { return processor.midiEngine; }
    velun::SessionFace& face() { return processor.getSessionFace(); }

    /** A press on the owner with the given buttons and modifiers. */
    void press (const MidiTarget& target, juce::ModifierKeys mods, int selectedStem = 0)
    {
        const juce::Point<float> at (40.0f, 30.0f);
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f, 0.0f, 0.0f,
                                  0.0f, &owner, &owner, juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(),
                                  1, false);
        midiui::handleControlClick (e, &owner, { 20, 20, 60, 40 }, face(), target, selectedStem, "Grain Size",
                                    [this] { ++changes; });
    }

    void leftClick (const MidiTarget& target) { press (target, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)); }

    /** Sends one MIDI message through the processor's audio callback, as a host would. */
    void sendMidi (const juce::MidiMessage& m)
    {
        juce::AudioBuffer<float> audio (2, 256);
        juce::MidiBuffer midi;
        midi.addEvent (m, 0);
        processor.processBlock (audio, midi);
    }

    MidiMappingEntry mappingOf (const MidiTarget& target, int selectedStem = 0)
    {
        MidiMappingEntry e;
        EXPECT_TRUE (engine().findMappingForTarget (target, selectedStem, e));
        return e;
    }

    /** Maps `target` by learning: arm it, then send a controller through the audio callback. */
    void learnCc (const MidiTarget& target, int number, int channelFilter = 0)
    {
        engine().channelFilter = channelFilter;
        leftClick (target);
        sendMidi (juce::MidiMessage::controllerEvent (channelFilter == 0 ? 1 : channelFilter, number, 64));
    }

    VelunAudioProcessor processor;
    juce::Component owner;
    int changes = 0;
};
} // namespace

TEST_F (MidiLearnUi, APressArmsTheControlAndASecondPressDisarmsItButKeepsItSelected)
{
    const MidiTarget grainSize { stemParameter, 0, 3 };
    const auto version = engine().version.load();

    leftClick (grainSize);
    EXPECT_EQ (engine().learnTarget, grainSize);
    EXPECT_TRUE (engine().learnArmed);
    EXPECT_EQ (changes, 1);
    EXPECT_GT (engine().version.load(), version);

    leftClick (grainSize);
    EXPECT_EQ (engine().learnTarget, grainSize) << "still selected";
    EXPECT_FALSE (engine().learnArmed);

    // Another control takes the selection, armed; an exact match is needed to disarm.
    const MidiTarget sameParameterAnyStem { stemParameter, -1, 3 };
    leftClick (sameParameterAnyStem);
    EXPECT_EQ (engine().learnTarget, sameParameterAnyStem);
    EXPECT_TRUE (engine().learnArmed);
    EXPECT_EQ (changes, 3);

    // No owner or no target: nothing happens.
    const auto before = engine().version.load();
    const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                              &owner, &owner, {}, {}, {}, 1, false);
    midiui::handleControlClick (e, nullptr, { 0, 0, 10, 10 }, face(), grainSize, 0, "x", [this] { ++changes; });
    midiui::handleControlClick (e, &owner, { 0, 0, 10, 10 }, face(), MidiTarget {}, 0, "x", [this] { ++changes; });
    EXPECT_EQ (engine().version.load(), before);
    EXPECT_EQ (changes, 3);
}

TEST_F (MidiLearnUi, APopupPressOpensTheMenuInsteadOfArming)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "a menu window needs a display";

    owner.addToDesktop (0);
    // Two controls, so the second menu is not taken for a second click on the first one's button.
    const std::pair<MidiTarget, juce::ModifierKeys> presses[] = {
        { { stemParameter, 0, 3 }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier) },
        { { stemParameter, 0, 4 }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier) },
    };
    for (const auto& [target, mods] : presses)
    {
        press (target, mods);
        EXPECT_FALSE (engine().learnArmed) << "a popup press never arms";
        EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "a menu was open";
    }
    EXPECT_EQ (changes, 0);
    owner.removeFromDesktop();
}

TEST_F (MidiLearnUi, LearnedControllersAndNotesShowTheirSourceOnTheBadge)
{
    const MidiTarget grainSize { stemParameter, 0, 3 };
    const MidiTarget mute { stemMute, 0, 0 };
    const MidiTarget volume { 9, -1, 0 };

    // Armed: the badge says so, short in compact rows.
    leftClick (grainSize);
    EXPECT_EQ (midiui::getControlBadgeText (face(), grainSize, 0, false), "LEARN");
    EXPECT_EQ (midiui::getControlBadgeText (face(), grainSize, 0, true), "LRN");

    sendMidi (juce::MidiMessage::controllerEvent (1, 74, 64));
    EXPECT_FALSE (engine().learnArmed) << "learned";
    EXPECT_EQ (midiui::getControlBadgeText (face(), grainSize, 0, false), "CC74") << "any channel: no prefix";
    EXPECT_EQ (mappingOf (grainSize).getDetailedSourceText(), "CC 74 (All Ch)");

    learnCc (volume, 7, 3);
    EXPECT_EQ (midiui::getControlBadgeText (face(), volume, 0, false), "C3:CC7");
    EXPECT_EQ (mappingOf (volume).getDetailedSourceText(), "CC 7 (Ch 3)");

    engine().channelFilter = 3;
    leftClick (mute);
    sendMidi (juce::MidiMessage::noteOn (3, 60, (juce::uint8) 100));
    EXPECT_EQ (midiui::getControlBadgeText (face(), mute, 0, true), "C3:C3") << "channel prefix, then note name";
    EXPECT_EQ (mappingOf (mute).getDetailedSourceText(), "Note C3 #60 (Ch 3)");

    EXPECT_EQ (midiui::getControlBadgeText (face(), { stemParameter, 0, 4 }, 0, false), "") << "unmapped";
}

TEST_F (MidiLearnUi, TheMenuOffersWhatTheMappingAllows)
{
    const MidiTarget grainSize { stemParameter, 0, 3 };
    const MidiTarget mute { stemMute, 0, 0 };

    auto unmapped = linesOf (midiui::buildControlMenu (face(), grainSize, 0, "Grain Size"));
    ASSERT_EQ (unmapped.size(), 2u);
    EXPECT_TRUE (unmapped[0].header);
    EXPECT_EQ (unmapped[0].text, "MIDI Map: Grain Size");
    EXPECT_EQ (unmapped[1].id, 1);
    EXPECT_EQ (unmapped[1].text, "Learn MIDI Control...");

    learnCc (grainSize, 74);
    learnCc (mute, 20);
    EXPECT_EQ (midiui::controlMenuId (grainSize), "midiCtx_18_3");

    auto mapped = linesOf (midiui::buildControlMenu (face(), grainSize, 0, "Grain Size"));
    ASSERT_EQ (mapped.size(), 6u);
    EXPECT_EQ (mapped[1].id, 99);
    EXPECT_EQ (mapped[1].text, "Assigned: CC 74 (All Ch)");
    EXPECT_FALSE (mapped[1].enabled);
    EXPECT_TRUE (mapped[1].ticked);
    EXPECT_EQ (mapped[2].text, "Re-Learn MIDI Control...");
    EXPECT_EQ (mapped[3].id, 2);
    EXPECT_EQ (mapped[3].text, "Invert MIDI Range");
    EXPECT_FALSE (mapped[3].ticked);
    EXPECT_TRUE (mapped[4].separator);
    EXPECT_EQ (mapped[5].id, 3);
    EXPECT_EQ (mapped[5].text, "Remove MIDI Mapping  (Delete)");

    // A switch can't run backwards: learn and remove only.
    auto mappedSwitch = linesOf (midiui::buildControlMenu (face(), mute, 0, "Mute"));
    ASSERT_EQ (mappedSwitch.size(), 5u);
    for (const auto& line : mappedSwitch)
        EXPECT_NE (line.id, 2);

    // Invert is ticked once chosen; Learn re-arms the control.
    EXPECT_TRUE (midiui::applyControlMenuResult (2, face(), grainSize, 0));
    EXPECT_TRUE (mappingOf (grainSize).inverted);
    EXPECT_TRUE (linesOf (midiui::buildControlMenu (face(), grainSize, 0, "Grain Size"))[3].ticked);

    EXPECT_TRUE (midiui::applyControlMenuResult (1, face(), grainSize, 0));
    EXPECT_TRUE (engine().learnArmed);
    EXPECT_EQ (engine().learnTarget, grainSize);

    EXPECT_FALSE (midiui::applyControlMenuResult (0, face(), grainSize, 0)) << "dismissed";
    EXPECT_FALSE (midiui::applyControlMenuResult (-1, face(), grainSize, 0));
}

TEST_F (MidiLearnUi, AMappingForTheSelectedStemFollowsTheSelectionForInvertAndRemove)
{
    // Rack follows selection: the rack's controls use stem -1.
    const MidiTarget rackCutoff { stemParameter, -1, 7 };
    learnCc (rackCutoff, 21);

    struct Case
    {
        MidiTarget control;
        int selected;
        bool matches;
    };
    const Case cases[] = {
        { { stemParameter, 1, 7 }, 1, true },   // the selected stem's own control
        { { stemParameter, 1, 7 }, 0, false },  // another stem is selected
        { { stemParameter, -1, 7 }, 2, true },  // the same rack control
        { { stemParameter, 1, 8 }, 1, false },  // another parameter
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.control.stem) + " selected " + juce::String (c.selected));
        EXPECT_EQ (midiui::applyControlMenuResult (2, face(), c.control, c.selected), c.matches);
        EXPECT_EQ (mappingOf (rackCutoff).inverted, c.matches);
        if (c.matches)
            midiui::applyControlMenuResult (2, face(), c.control, c.selected); // back to plain
    }

    // And the other way round: a mapping stored for stem 2 answers the rack's control while
    // stem 2 is selected.
    const MidiTarget stemTwoPitch { stemParameter, 2, 9 };
    learnCc (stemTwoPitch, 22);
    EXPECT_FALSE (midiui::applyControlMenuResult (3, face(), { stemParameter, -1, 9 }, 0));
    const auto version = engine().version.load();
    EXPECT_TRUE (midiui::applyControlMenuResult (3, face(), { stemParameter, -1, 9 }, 2));
    EXPECT_GT (engine().version.load(), version);

    MidiMappingEntry gone;
    EXPECT_FALSE (engine().findMappingForTarget (stemTwoPitch, 2, gone));
    // The slot is empty again, ready for the next learn.
    int emptySlots = 0;
    for (const auto& e : engine().entries)
        if (! e.active && e.target == MidiTarget {} && e.number == 0 && e.lastValue == -1 && ! e.inverted)
            ++emptySlots;
    EXPECT_EQ (emptySlots, MidiMappingEngine::maxMappings - 1);
}

TEST_F (MidiLearnUi, HighlightOutlinesMappedControlsAndPlacesTheBadge)
{
    const juce::Colour background (0xff000000);
    const MidiTarget knob { stemParameter, 0, 3 };
    const MidiTarget button { stemMute, 0, 0 };
    learnCc (knob, 74);
    learnCc (button, 20);

    auto paint = [&] (juce::Rectangle<float> area, const MidiTarget& target, bool compact)
    {
        return themetest::render (120, 80, background, 1.0f, [&] (juce::Graphics& g)
                                  { midiui::drawControlHighlight (g, area, face(), target, 0, 4.0f, compact); });
    };

    // Too small to mark, or no target: nothing at all.
    EXPECT_EQ (themetest::countColours (paint ({ 10, 10, 2, 2 }, knob, false)), 1u);
    EXPECT_EQ (themetest::countColours (paint ({ 10, 10, 6, 30 }, knob, false)), 1u);
    EXPECT_EQ (themetest::countColours (paint ({ 10, 10, 60, 40 }, MidiTarget {}, false)), 1u);

    // A mapped knob 40 px high: cyan tint inside, the badge in its top-right corner.
    const auto tall = paint ({ 10, 10, 60, 40 }, knob, false);
    const auto tint = tall.getPixelAt (20, 45);
    EXPECT_GT (tint.getGreen(), tint.getRed() + 20) << "cyan";
    // "CC74": 4 x 5.7 + 8 = 30.8 wide, 14 high, at x = 70 - 30.8 - 1.5, y = 11.5.
    const auto badge = tall.getPixelAt (53, 14);
    EXPECT_LT (themetest::brightness (badge), 30.0f) << "the badge's dark body";
    EXPECT_GT (themetest::brightness (tall.getPixelAt (40, 40)), themetest::brightness (badge)) << "no badge in the middle";

    // A 17 px button: the badge (28.8 x 12.5 for "CC20") is centred on (50, 18.5); sampled
    // between its outline and its text.
    const auto flat = paint ({ 10, 10, 80, 17 }, button, true);
    EXPECT_LT (themetest::brightness (flat.getPixelAt (50, 14)), 25.0f);
    EXPECT_GT (flat.getPixelAt (15, 18).getGreen(), 30) << "the tint beside the badge";

    // Unmapped controls are violet; outside map mode nothing is drawn.
    const auto violet = paint ({ 10, 10, 60, 40 }, { stemParameter, 0, 4 }, false).getPixelAt (40, 30);
    EXPECT_GT (violet.getBlue(), violet.getGreen() * 3 / 2);
    engine().toggleMapMode();
    EXPECT_EQ (themetest::countColours (paint ({ 10, 10, 60, 40 }, knob, false)), 1u);
}

// While a musician learns in map mode the window repaints every highlighted control 45 times a
// second. Those paints must not make the audio thread find the engine's lock busy: it would drop
// the whole MIDI buffer, and a mapped control would miss the move.
TEST_F (MidiLearnUi, ConcurrentHighlightPaintingLosesNoMidiOnTheAudioThread)
{
    const MidiTarget volume { 9, -1, 0 };
    learnCc (volume, 7);
    ASSERT_EQ (mappingOf (volume).number, 7);
    // Nothing is armed: an armed control would take the first controller move as a learn, an edit
    // the window copies once under the lock, and that one copy is not what this test is about.
    // The window has painted since the last edit: its copy is up to date before the audio starts.
    engine().getMessageThreadView();

    std::atomic<bool> done { false };
    std::atomic<int> lost { 0 }, blocks { 0 }, paints { 0 }, dropped { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 64);
        // at least 4000 blocks, and on until the window has painted a good number of times
        for (int i = 0; i < 4000 || paints.load() < 50; ++i, ++blocks)
        {
            // alternating values: a dropped buffer leaves the other one standing
            const int value = (i & 1) != 0 ? 100 : 20;
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, value), 0);
            const auto activityBefore = engine().activityCount.load();
            processor.processBlock (buffer, midi);
            if (std::abs (processor.getSessionFace().getMasterVolume() - 1.2f * (float) value / 127.0f) > 1.0e-6f)
            {
                ++lost;
                if (engine().activityCount.load() == activityBefore)
                    ++dropped;
            }
        }
        done = true;
    });

    // The window's side: every highlight of a busy rack, over and over, until the audio is done.
    juce::Image canvas (juce::Image::ARGB, 200, 120, true);
    juce::Graphics g (canvas);
    while (! done.load())
    {
        for (int sub = 0; sub < 40; ++sub)
            midiui::drawControlHighlight (g, { 10, 10, 60, 40 }, face(), { stemParameter, 0, sub }, 0, 4.0f, false);
        midiui::drawControlHighlight (g, { 10, 10, 60, 40 }, face(), volume, 0, 4.0f, false);
        ++paints;
    }
    audio.join();

    EXPECT_GE (paints.load(), 50) << "the window really painted meanwhile";
    EXPECT_EQ (lost.load(), 0) << "of " << blocks.load() << " blocks; " << dropped.load() << " whole buffers dropped";
}
