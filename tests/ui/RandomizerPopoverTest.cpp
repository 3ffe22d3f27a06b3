// The randomizer popover over a real processor with the factory session: presses at the pills'
// places must land in the session's randomizer fields, ROLL and UNDO must change the session (and
// only then call back), and opened from the waveform strip's arrow it must make the canvas flash.
#include "EditorRig.h"
#include "ui/SyntheticMouse.h"

#include "processor/SessionFace.h"
#include "ui/RandomizerPopover.h"
#include "ui/WaveformCanvas.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
juce::MouseEvent makeMouseEvent (juce::Component& c, juce::Point<float> pos,
                                 juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    return uitest::mouseEvent (c, pos, mods);
}

/** What the popover edits, read straight from the processor. */
struct RandSettings
{
    bool scopeAll;
    // 0 to 3 are the single styles and 4 is ALL STYLES.
    int flavour;
    bool lockVolGain, lockDryWet, lockOctave;
    // One bit per module type, at the position of the type's number. A set bit leaves the module
    // out of a roll, so 0 means all are rolled and 0x7f means none of the seven.
    int lockedMods;

    // Every field is compared, so a press that also disturbs a neighbouring setting fails the
    // test.
    bool operator== (const RandSettings& o) const
    {
        return scopeAll == o.scopeAll && flavour == o.flavour && lockVolGain == o.lockVolGain
            && lockDryWet == o.lockDryWet && lockOctave == o.lockOctave && lockedMods == o.lockedMods;
    }
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RandSettings. Without it a failure would print the struct as raw bytes.
void PrintTo (const RandSettings& s, std::ostream* os)
{
    *os << "{scopeAll " << s.scopeAll << ", flavour " << s.flavour << ", volGain " << s.lockVolGain << ", dryWet "
        << s.lockDryWet << ", octave " << s.lockOctave << ", mods 0x" << std::hex << s.lockedMods << std::dec << "}";
}

// The popover is 294 wide: two columns of 132 at x = 12 and x = 150, a 6 px gap between them.
constexpr float leftX = 20.0f, rightX = 200.0f, gapX = 147.0f;

/** Centre of the module pill at display index i (rows 289, 318, 347, 376, each 24 high). */
juce::Point<float> modulePill (int i)
{
    // Even indices are in the left column, centred at 12 + 66 = 78, and odd ones in the right, at
    // 150 + 66 = 216. The integer division gives the row: i = 3 is row 1, so its centre is at
    // (216, 330).
    return { i % 2 == 0 ? 78.0f : 216.0f, 289.0f + 29.0f * (float) (i / 2) + 12.0f };
}

// Drives a popover built directly on the rig's session, with no call-out box around it. Presses go
// straight to its mouse handlers, and the two counters record which callback it made.
struct RandomizerPopover : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_NE (rig.editor, nullptr);
        ASSERT_GE (session().getNumStems(), 4) << "the factory session brings four tracks";
        // Emptied so that canUndoRandomize() starts false and turns true only through a roll made
        // by the test.
        processor().clearRandomizeUndoStack();
    }

    VelunAudioProcessor& processor() { return rig.processor; }
    velun::SessionFace& session() { return rig.session(); }

    // The values are listed in the order of the struct's fields. Several neighbours are bools, so
    // a swapped pair would compile and mix up two locks.
    RandSettings read()
    {
        auto& p = processor();
        return { p.randScopeAll.load(), p.randFlavor.load(), p.randLockVolGain.load(), p.randLockDryWet.load(),
                 p.randLockOctave.load(), p.randLockedMods.load() };
    }

    // Goes to the processor and not through the popover, which therefore has to read the current
    // values when it is pressed or painted.
    void write (const RandSettings& s)
    {
        auto& p = processor();
        p.randScopeAll.store (s.scopeAll);
        p.randFlavor.store (s.flavour);
        p.randLockVolGain.store (s.lockVolGain);
        p.randLockDryWet.store (s.lockDryWet);
        p.randLockOctave.store (s.lockOctave);
        p.randLockedMods.store (s.lockedMods);
    }

    // Only the press is sent, with no release: the pills act on mouseDown.
    void click (juce::Point<float> at) { popover.mouseDown (makeMouseEvent (popover, at)); }

    // Drawn at scale 1, so a pixel in the image has the same coordinates as a point in the
    // popover.
    juce::Image render() { return popover.createComponentSnapshot (popover.getLocalBounds(), true, 1.0f); }

    // Declared before the popover, which is built on its session: members are destroyed in reverse
    // order, so the session outlives the popover.
    editorrig::OpenEditor rig { false, true };
    // Also declared ahead of the popover, because its callbacks write to these counters.
    int rolled = 0, settingsChanged = 0;
    velun::RandomizerPopoverComponent popover { rig.session(), [this] { ++rolled; }, [this] { ++settingsChanged; } };
};

//==============================================================================
TEST_F (RandomizerPopover, EachPillWritesItsSettingAndGapsDoNothing)
{
    // Selected track only, RHYTHMIC, volume and gain locked, dry/wet locked, octave free, no
    // module left out.
    const RandSettings base { false, 1, true, true, false, 0 };
    struct Case
    {
        const char* what;
        juce::Point<float> at;
        RandSettings before, after;
    };
    // Rows whose before and after are equal are presses that must do nothing. RESET restores the
    // three locks to on, off, off and clears the left-out modules, but keeps scope and style,
    // which is why its two rows start from different scopes and styles. The points at x = 225.5
    // and 226.5 lie on either side of its left edge.
    const Case cases[] {
        { "ALL STEMS", { leftX, 56.0f }, base, { true, 1, true, true, false, 0 } },
        { "SELECTED TRACK", { rightX, 56.0f }, { true, 1, true, true, false, 0 }, base },
        { "ALL STYLES, right end", { 281.0f, 103.0f }, base, { false, 4, true, true, false, 0 } },
        { "AMBIENT CLOUD", { leftX, 132.0f }, { false, 4, true, true, false, 0 }, { false, 0, true, true, false, 0 } },
        { "RHYTHMIC", { rightX, 132.0f }, { false, 4, true, true, false, 0 }, { false, 1, true, true, false, 0 } },
        { "EXPERIMENTAL", { leftX, 161.0f }, base, { false, 2, true, true, false, 0 } },
        { "NUDGE", { rightX, 161.0f }, base, { false, 3, true, true, false, 0 } },
        { "Volume & Gain off", { leftX, 215.0f }, base, { false, 1, false, true, false, 0 } },
        { "Volume & Gain on", { leftX, 215.0f }, { false, 1, false, true, false, 0 }, base },
        { "Dry / Wet off", { rightX, 215.0f }, base, { false, 1, true, false, false, 0 } },
        { "Octave on", { leftX, 244.0f }, base, { false, 1, true, true, true, 0 } },
        // RESET answers beyond its painted text (x 230...282, y 271...286)
        { "RESET, top-left of its area", { 226.5f, 268.5f }, { true, 2, false, true, true, 0x55 }, { true, 2, true, false, false, 0 } },
        { "RESET, bottom-right of its area", { 285.5f, 288.5f }, { false, 1, false, true, true, 0x7f }, { false, 1, true, false, false, 0 } },
        // nothing to press
        { "gap between the scope pills", { gapX, 56.0f }, base, base },
        { "gap between the style pills", { gapX, 132.0f }, base, base },
        { "gap between two style rows", { leftX, 146.0f }, base, base },
        { "Key Always Safe", { rightX, 244.0f }, base, base },
        { "title", { 40.0f, 20.0f }, base, base },
        { "CHARACTER caption", { 40.0f, 81.0f }, base, base },
        { "MODULES TO RANDOMIZE caption", { 40.0f, 276.0f }, base, base },
        { "beside the last module pill", { rightX, 388.0f }, base, base },
        { "below the module pills", { leftX, 402.0f }, base, base },
        { "just left of RESET's area", { 225.5f, 278.0f }, base, base },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        write (c.before);
        // Counted after the settings are planted, so the difference belongs to the press alone.
        const auto changedBefore = settingsChanged;
        click (c.at);
        EXPECT_EQ (read(), c.after);
        // A change is reported exactly once, and a press that changes nothing is not reported at
        // all.
        EXPECT_EQ (settingsChanged - changedBefore, c.before == c.after ? 0 : 1);
        EXPECT_EQ (rolled, 0);
    }
    // Checked once after all presses, since a single stray roll would have left an undo step
    // behind.
    EXPECT_FALSE (session().canUndoRandomize()) << "settings never roll";
}

TEST_F (RandomizerPopover, ModulePillsFollowTheRackOrderAndFlipOnlyTheirOwnBit)
{
    // display order: Pitch & Mix, Grain Engine, Movement, ADSR Envelope, Creative FX, Analog Filter, Creative Noise
    const int typeAt[] { 1, 0, 4, 5, 2, 3, 6 };
    // The index is the place on screen, while the bit follows the module's type. At i = 2 the type
    // is 4, so the pill in the second row's left column must flip bit 0x10 and not 0x04.
    for (int i = 0; i < 7; ++i)
    {
        SCOPED_TRACE (velun::RandomizerPopoverComponent::getDisplayModule (i).label);
        EXPECT_EQ (static_cast<int> (velun::RandomizerPopoverComponent::getDisplayModule (i).type), typeAt[i]);
        const auto bit = 1 << typeAt[i];

        processor().randLockedMods.store (0);
        click (modulePill (i));
        EXPECT_EQ (processor().randLockedMods.load(), bit) << "a checked pill leaves its module out once pressed";
        click (modulePill (i));
        EXPECT_EQ (processor().randLockedMods.load(), 0);

        // Starting with all bits set shows that a press clears its own bit and keeps the others:
        // for type 4, 0x7f becomes 0x6f. Starting from 0 alone would not reveal a press that wipes
        // the whole mask.
        processor().randLockedMods.store (0x7f);
        click (modulePill (i));
        EXPECT_EQ (processor().randLockedMods.load(), 0x7f & ~bit);
    }
}

TEST_F (RandomizerPopover, StylePillsLightForTheFlavourAndAmbientForAnythingBelowOne)
{
    // A lit pill is tinted towards the strong blue: its body's blue channel stands clear of red.
    const auto isLit = [] (const juce::Image& image, juce::Point<int> inside)
    {
        const auto c = image.getPixelAt (inside.x, inside.y);
        // The channels are widened to int first so that the difference may go negative, as it does
        // for a reddish pixel.
        return (int) c.getBlue() - (int) c.getRed() > 12;
    };
    // left edge of each pill, clear of its label: ALL STYLES, then flavours 0...3
    const juce::Point<int> pills[] { { 16, 98 }, { 16, 126 }, { 154, 126 }, { 16, 155 }, { 154, 155 } };

    // litPill is an index into pills, where ALL STYLES comes first. Flavour 4 therefore lights
    // pill 0, and flavours 0 to 3 light pills 1 to 4.
    struct Case { int flavour; int litPill; };
    // -3 is out of range on purpose: it must light AMBIENT CLOUD as 0 does, and never leave all
    // pills dark.
    for (const auto c : { Case { 4, 0 }, Case { 0, 1 }, Case { -3, 1 }, Case { 1, 2 }, Case { 2, 3 }, Case { 3, 4 } })
    {
        SCOPED_TRACE (c.flavour);
        processor().randFlavor.store (c.flavour);
        const auto image = render();
        // All five are checked each time, so a second lit pill fails as surely as a missing one.
        for (int p = 0; p < 5; ++p)
            EXPECT_EQ (isLit (image, pills[p]), p == c.litPill) << "pill " << p;
    }
}

TEST_F (RandomizerPopover, UndoIsDimmedAndDeafUntilARollThenRollAndUndoRestoreTheSession)
{
    const juce::Rectangle<int> undoPill (160, 9, 50, 22);
    // The brightest pixel stands for the label, so the check needs neither its exact position nor
    // its shape.
    const auto brightestIn = [] (const juce::Image& image, juce::Rectangle<int> r)
    {
        float best = 0.0f;
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
                best = std::max (best, image.getPixelAt (x, y).getBrightness());
        return best;
    };

    // The whole state is kept for comparison, so that the undo has to bring back everything the
    // roll touched and not just the values a test might think of.
    const auto canonical = processor().buildCanonicalStateXml();
    // The pointer is put over UNDO first, because a hover highlight could otherwise brighten a
    // pill that cannot be used.
    popover.mouseMove (makeMouseEvent (popover, { 185.0f, 20.0f }));
    EXPECT_LT (brightestIn (render(), undoPill), 0.4f) << "dimmed, even under the pointer";
    click ({ 185.0f, 20.0f });
    // A press on the dimmed pill must not even call back, or the owner would react to a roll that
    // never happened.
    EXPECT_EQ (rolled, 0);
    EXPECT_EQ (processor().buildCanonicalStateXml(), canonical);

    click ({ 250.0f, 20.0f }); // ROLL
    EXPECT_EQ (rolled, 1);
    EXPECT_TRUE (session().canUndoRandomize());
    EXPECT_NE (processor().buildCanonicalStateXml(), canonical);
    EXPECT_GT (brightestIn (render(), undoPill), 0.7f) << "UNDO lights once there is something to undo";

    click ({ 185.0f, 20.0f }); // UNDO
    // Undo reports through the same callback as a roll, so the count goes from 1 to 2.
    EXPECT_EQ (rolled, 2);
    EXPECT_EQ (processor().buildCanonicalStateXml(), canonical);
    EXPECT_FALSE (session().canUndoRandomize());
    EXPECT_EQ (settingsChanged, 0);
}

TEST_F (RandomizerPopover, WithEveryModuleLeftOutRollChangesNothingYetReportsTheRoll)
{
    processor().randScopeAll.store (true);
    processor().randLockedMods.store (0);
    // Seven presses from an empty mask set the seven bits one by one, reaching 0x7f through the
    // pills themselves.
    for (int i = 0; i < 7; ++i)
        click (modulePill (i));
    ASSERT_EQ (processor().randLockedMods.load(), 0x7f);

    // Taken after the pills are pressed, so the comparison below covers the roll alone.
    const auto canonical = processor().buildCanonicalStateXml();
    click ({ 250.0f, 20.0f });
    EXPECT_EQ (rolled, 1) << "the caller still flashes";
    EXPECT_EQ (processor().buildCanonicalStateXml(), canonical);
    // A roll that changed nothing must not leave an undo step, or UNDO would light with nothing to
    // take back.
    EXPECT_FALSE (session().canUndoRandomize());
}

//==============================================================================
TEST (RandomizerPopoverInWindow, TheStripArrowOpensItAndARollFromItFlashesTheCanvas)
{
    // Opened on the desktop only where there is a display. Without one the test still runs, since
    // it calls the mouse handlers directly.
    editorrig::OpenEditor rig (editorrig::hasDisplay(), true);
    ASSERT_NE (rig.editor, nullptr);
    auto& editor = *rig.editor;
    auto& canvas = editor.getWaveform();
    rig.tick();

    // The arrow is the last 19 px of the randomize button (x from r - 123 to r - 104, r = width - 24).
    const auto r = (float) canvas.getWidth() - 24.0f;
    // r - 112 falls between r - 123 and r - 104, which is the arrow's part of the button.
    const juce::Point<float> arrow (r - 112.0f, (float) canvas.getHeight() - 26.0f + 11.0f);
    canvas.mouseDown (makeMouseEvent (canvas, arrow));

    juce::CallOutBox* box = nullptr;
    // The box is looked for among the editor's own children, so one opened as a separate desktop
    // window would leave the pointer null.
    for (auto* child : editor.getChildren())
        if (auto* b = dynamic_cast<juce::CallOutBox*> (child))
            box = b;
    ASSERT_NE (box, nullptr) << "the arrow opens a call-out box in the window";
    juce::Component::SafePointer<juce::Component> safeBox (box);
    velun::RandomizerPopoverComponent* popover = nullptr;
    for (auto* child : box->getChildren())
        if (auto* p = dynamic_cast<velun::RandomizerPopoverComponent*> (child))
            popover = p;
    ASSERT_NE (popover, nullptr);
    EXPECT_EQ (popover->getWidth(), 294);
    EXPECT_EQ (popover->getHeight(), 407);
    EXPECT_TRUE (editor.getLocalBounds().reduced (10).contains (box->getBounds())) << box->getBounds().toString();

    editorrig::runMessageLoop (100);
    const auto shot = rig.snapshot();
    editorrig::saveScreenshot (shot, "randomizer-popover");
    // The popover sits inside the box, so its bounds are converted to the editor's coordinates
    // before the picture is cut. Otherwise colours from the window around it would count as well.
    const auto popoverArea = editor.getLocalArea (popover, popover->getLocalBounds());
    EXPECT_GT (editorrig::countColours (shot.getClippedImage (popoverArea), 2), 20u) << "the popover is drawn";

    // A settings change reaches the editor's hook through the canvas.
    int settingsSeen = 0;
    // The editor's own handler is kept and called from the replacement, so the press is counted
    // while the editor still reacts as usual.
    auto editorsHook = canvas.onRandomizerSettingsChanged;
    canvas.onRandomizerSettingsChanged = [&] { ++settingsSeen; if (editorsHook) editorsHook(); };
    // The scope starts as selected track only, because pressing a pill that is already set reports
    // nothing.
    rig.processor.randScopeAll.store (false);
    popover->mouseDown (makeMouseEvent (*popover, { leftX, 56.0f }));
    EXPECT_TRUE (rig.processor.randScopeAll.load());
    EXPECT_EQ (settingsSeen, 1);

    // ROLL in the popover flashes the canvas as a roll from the strip does, and the editor takes
    // the change as its own: the next poll tick only counts the flash down.
    int rollsSeen = 0;
    auto editorsRollHook = canvas.onRandomized;
    canvas.onRandomized = [&] { ++rollsSeen; if (editorsRollHook) editorsRollHook(); };
    // Cleared so that the 14 expected below can only come from this roll.
    canvas.flashCountdown = 0;
    const auto stateBefore = rig.processor.stemStateVersion.load();
    popover->mouseDown (makeMouseEvent (*popover, { 250.0f, 20.0f }));
    EXPECT_GT (rig.processor.stemStateVersion.load(), stateBefore);
    EXPECT_EQ (canvas.flashCountdown, 14);
    EXPECT_EQ (rollsSeen, 1);
    rig.tick();
    // One tick takes 14 to 13. A tick that treated the roll as a change from elsewhere could
    // disturb the countdown.
    EXPECT_EQ (canvas.flashCountdown, 13);

    // After this neither box nor popover may be used. Only the safe pointer can tell when the box
    // is gone.
    box->dismiss();
    editorrig::runMessageLoopUntil ([&] { return safeBox == nullptr; }, 1000);
    EXPECT_EQ (safeBox, nullptr);
}

} // namespace
