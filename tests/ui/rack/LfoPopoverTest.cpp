// The LFO popover and the glyphs it shares with the rack's badges: the rate texts, the badge and
// wave glyphs sampled at known pixels, and the popover opened from a real badge in the real window
// over the factory session, its presses and drags checked on the stem's LFO slots. The popover
// holds its track while open: a host restore from another thread while it shows closes it on
// its next tick and frees nothing under it.
#include "../EditorRig.h"
#include "ui/SyntheticMouse.h"

#include "engine/TrackModId.h"
#include "ui/ThemePalette.h"
#include "ui/rack/ControlCardsPanel.h"
#include "ui/rack/LfoPopoverComponent.h"
#include "ui/rack/LfoWaveBadge.h"
#include "ui/rack/RackModuleCard.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace velun;
using Card = ControlCardsPanel::RackModuleCard;

namespace
{
//==============================================================================
// Rate texts
struct RateCase
{
    // Normalised knob position. The table also feeds it values outside 0 to 1 and NaN, because a
    // stored rate can reach the formatter unchecked.
    float rate;
    // Picks the law: false reads the rate as a free frequency, true as a row in a table of note
    // lengths.
    bool sync;
    const char* text;
};

// The free rows fit a geometric sweep from 1/45 Hz to 2.5 Hz, a factor of 112.5. At 0.5 that is
// 0.0222 * sqrt(112.5) = 0.236 Hz, shown as its period of 4.2 s. The synced rows fit round(rate *
// 9), so the table has rows 0 to 9.
TEST (LfoRateText, FollowsTheFreeLawAndTheSyncTable)
{
    // 0.8 and 0.82 sit on either side of 1 Hz to pin the change of unit. NaN passes through an
    // ordinary min/max clamp unpredictably, so its result, the slowest rate, has a case of its
    // own.
    const RateCase cases[] = {
        { 0.0f, false, "45.0s" },   // 0.022222 Hz
        { 0.5f, false, "4.2s" },    // 0.236 Hz
        { 0.8f, false, "1.0s" },    // 0.972 Hz: still a period
        { 0.82f, false, "1.1Hz" },  // past 1 Hz the text turns to hertz
        { 1.0f, false, "2.5Hz" },
        { -3.0f, false, "45.0s" },  // out of range: clamped
        { 7.0f, false, "2.5Hz" },
        { std::nanf (""), false, "45.0s" },
        { 0.0f, true, "8 Bar" },
        { 0.5f, true, "1/4D" },     // 4.5 rounds away from zero: row 5
        { 0.75f, true, "1/8D" },    // 6.75 rounds to row 7; cutting off would give "1/4"
        { 1.0f, true, "1/16" },
        { 2.0f, true, "1/16" },
        { -1.0f, true, "8 Bar" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (formatLfoRate (c.rate, c.sync), juce::String (c.text)) << "rate " << c.rate << " sync " << c.sync;
}

//==============================================================================
// Glyphs and badges, drawn into ARGB images over transparent black

juce::Image drawn (const std::function<void (juce::Graphics&)>& draw, int w = 40, int h = 24)
{
    // The last argument clears the image. Without it the alpha checks below would read whatever
    // the memory held.
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    draw (g);
    return image;
}

// Exact comparison without tolerance, which works because both images come from the same renderer
// in the same run. Only the bounds of the first image are walked, so both must have the same size.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB())
                return false;
    return true;
}

// Alpha alone decides: a pixel with a colour but zero alpha still counts as empty.
bool blank (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
}

// Scores the brightest pixel, with green standing in for brightness. Weighting by alpha keeps a
// faint white line from counting as bright: green 255 at alpha 60 scores 60. A blank image scores
// 0.
int brightestAlphaWeighted (const juce::Image& image)
{
    int best = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            best = std::max (best, (int) c.getGreen() * c.getAlpha() / 255);
        }
    return best;
}

// Draws one badge over the whole 40 x 24 image. The slot goes in by pointer, so a test can change
// one readout and draw again, and null stands for a control without a slot.
juce::Image badge (const TrackLfoReadout* slot, bool hovered = false, bool badgeHovered = false)
{
    return drawn ([&] (juce::Graphics& g) { drawLfoWaveBadge (g, { 0.0f, 0.0f, 40.0f, 24.0f }, slot, hovered, badgeHovered, 1.0f); });
}

// Takes a plain int so that tests can also pass values that name no shape. The box leaves a margin
// of 3 px at the sides and 2 px above and below, which keeps the stroke's width inside the image.
juce::Image glyph (int shape)
{
    return drawn ([&] (juce::Graphics& g)
    {
        drawWaveShapeGlyph (g, { 3.0f, 2.0f, 34.0f, 20.0f }, static_cast<LfoShape> (shape), theme::textPrimary, 1.4f);
    });
}

TEST (LfoWaveGlyphs, EveryShapeDrawsItsOwnLineAndOthersDrawNothing)
{
    // Starting b at a + 1 compares each of the six pairs once.
    for (int a = 0; a < 4; ++a)
    {
        SCOPED_TRACE (a);
        EXPECT_FALSE (blank (glyph (a)));
        for (int b = a + 1; b < 4; ++b)
            EXPECT_FALSE (samePixels (glyph (a), glyph (b))) << "shapes " << a << " and " << b;
    }
    // The first values past either end of the valid range 0 to 3 must draw nothing rather than
    // fall back to some shape.
    EXPECT_TRUE (blank (glyph (4)));
    EXPECT_TRUE (blank (glyph (-1)));

    // Where each line runs, in a 34 x 20 box at (3, 2): centre line y = 12, amplitude A = 7.6
    // (screen y grows downwards, so a crest is above the centre).
    struct Ink
    {
        int shape, x, y;
        bool inked;
        const char* what;
    };
    // The pixels follow from the box. A quarter in is x = 3 + 34 / 4 = 11.5, column 11, and three
    // quarters in is 28.5, column 28. A crest is at y = 12 - 7.6 = 4.4, row 4, and a trough at
    // 19.6, row 19. The drift start is 12 + 7.6 / 4 = 13.9, row 13, and the rise's top is at 3 +
    // 0.86 * 34 = 32.24, column 32.
    const Ink inks[] = {
        { 0, 11, 4, true, "sine: crest a quarter in, it rises first" },
        { 0, 11, 19, false, "sine: no trough a quarter in" },
        { 0, 28, 19, true, "sine: trough three quarters in" },
        { 1, 3, 13, true, "drift: starts a quarter of A below the centre" },
        { 1, 36, 13, true, "drift: ends just below the centre" },
        { 2, 11, 4, true, "tri: peak a quarter in" },
        { 2, 28, 19, true, "tri: valley three quarters in" },
        { 2, 28, 4, false, "tri: no peak three quarters in" },
        { 3, 3, 18, true, "rise: starts low" },
        { 3, 32, 5, true, "rise: tops out at 0.86 of the width" },
        { 3, 32, 18, false, "rise: nothing low near the end" },
    };
    for (const auto& ink : inks)
    {
        const auto alpha = glyph (ink.shape).getPixelAt (ink.x, ink.y).getAlpha();
        // An inked pixel may be only partly covered by the antialiased stroke, so the limit is
        // well below 255. An empty one must be exactly 0, as nothing else is drawn there.
        if (ink.inked)
            EXPECT_GT (alpha, 100) << ink.what;
        else
            EXPECT_EQ (alpha, 0) << ink.what;
    }
}

// One readout is changed step by step and redrawn, so each check depends on the state the previous
// lines left. The images lit, rise and idle are kept as references for the later comparisons.
TEST (LfoWaveBadges, ARunningLfoLightsInItsTintAndShowsItsShape)
{
    // Both hover flags are set, since hovering is what would otherwise bring out a body.
    EXPECT_TRUE (blank (badge (nullptr, true, true))) << "no slot, no badge";

    TrackLfoReadout slot;
    slot.enabled = true;
    slot.shape = 2;   // TRI
    const auto lit = badge (&slot);

    // (20, 21): inside the badge, below the glyph and above the outline: the tint alone.
    const auto tint = juce::Colour (0xff212227).interpolatedWith (theme::accentEmber, 0.16f);
    // The expected tint is the body colour with 16 % of the accent mixed in. The tolerance of 2
    // per channel absorbs rounding in the blend.
    const auto fill = lit.getPixelAt (20, 21);
    EXPECT_EQ (fill.getAlpha(), 255);
    EXPECT_NEAR (fill.getRed(), tint.getRed(), 2);
    EXPECT_NEAR (fill.getGreen(), tint.getGreen(), 2);
    EXPECT_NEAR (fill.getBlue(), tint.getBlue(), 2);
    // The untinted body 0x212227 already has blue 6 above red (0x27 against 0x21), so the margin
    // of 8 can only be met when the accent is mixed in.
    EXPECT_GT (fill.getBlue(), fill.getRed() + 8) << "tinted towards the accent, not grey";
    EXPECT_GT (brightestAlphaWeighted (lit), 200) << "the glyph in the primary text colour";

    EXPECT_TRUE (samePixels (lit, badge (&slot, true, true))) << "a running LFO ignores hover";
    slot.shape = 0;
    EXPECT_FALSE (samePixels (lit, badge (&slot))) << "the badge shows the slot's own shape";
    slot.shape = 3;
    const auto rise = badge (&slot);
    // The image for shape 3 is taken just before, so equality here shows that 9 is drawn as the
    // last shape. The bare glyph behaves differently: it draws nothing for an unknown shape.
    slot.shape = 9;
    EXPECT_TRUE (samePixels (rise, badge (&slot))) << "out-of-range shapes clamp to RISE";

    // Off: only a dim sine, no body; brighter when the control or the badge is hovered.
    slot.enabled = false;
    // The shape is still 9 from the clamp check, so this reference also covers an out-of-range
    // shape while the LFO is off.
    const auto idle = badge (&slot);
    EXPECT_EQ (idle.getPixelAt (20, 21).getAlpha(), 0) << "no body while the LFO is off";
    EXPECT_FALSE (blank (idle));
    // Well under the 200 that the lit glyph must exceed, so off and on cannot be confused even
    // with some drift in the colours.
    EXPECT_LT (brightestAlphaWeighted (idle), 60);
    slot.shape = 2;
    EXPECT_TRUE (samePixels (idle, badge (&slot))) << "off, the badge shows a sine whatever the shape";
    // Hovering the control alone only has to brighten the glyph. Hovering the badge itself,
    // checked next, also brings back the body and the full glyph brightness.
    EXPECT_GT (brightestAlphaWeighted (badge (&slot, true, false)), brightestAlphaWeighted (idle));
    const auto badgeHot = badge (&slot, false, true);
    EXPECT_EQ (badgeHot.getPixelAt (20, 21).getAlpha(), 255) << "a hovered badge shows its body";
    EXPECT_GT (brightestAlphaWeighted (badgeHot), 200);
}

//==============================================================================
// The popover in the real window

/** The popover shown in a call-out box inside `window`, or null. */
LfoPopoverComponent* findPopover (juce::Component& window)
{
    // Looks one level deep at each step: the call-out box is a direct child of the window and the
    // popover a direct child of the box. The pointer returned is not owned and dies with the box,
    // so tests search again after running the message loop.
    for (auto* child : window.getChildren())
        if (auto* box = dynamic_cast<juce::CallOutBox*> (child))
            for (auto* content : box->getChildren())
                if (auto* popover = dynamic_cast<LfoPopoverComponent*> (content))
                    return popover;
    return nullptr;
}

juce::MouseEvent eventOn (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods, int clicks = 1)
{
    // The event is handed to the component's handler directly, so a test does not depend on the
    // real pointer or on which window has focus.
    return uitest::mouseEvent (c, at, mods, clicks);
}

// Extra modifier flags are combined with the button, as in leftButton (shiftModifier) for a fine
// drag.
juce::ModifierKeys leftButton (int extra = 0) { return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | extra); }

// Gives each case the same start whatever the factory session or the previous case left in the
// slot. The fields are separate atomics, so they are stored one by one and not as a single step.
void resetSlot (ParamLFOSlot& slot)
{
    slot.enabled.store (false);
    slot.sync.store (false);
    slot.shape.store (0);
    slot.rate.store (ParamLFOSlot::defaultRate);
    slot.depth.store (ParamLFOSlot::defaultDepth);
    slot.lastOffset.store (0.0f);
}

// Counts across the whole stem, so that an edit landing on a wrong slot shows up even when the
// intended slot also looks right.
int countEnabled (const StemSlot& stem)
{
    int n = 0;
    for (const auto& s : stem.lfos.slots)
        n += s.enabled.load() ? 1 : 0;
    return n;
}
} // namespace

// Opens a real editor for each test and counts the rack's change reports. Tests get a popover
// through openFromBadge, which also sets modId, and must do so before indexing the LFO slots with
// it.
class LfoPopover : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The skip leaves SetUp at once with rig still null. The test body is then not run but
        // TearDown is, which is why TearDown checks for null.
        if (! editorrig::hasDisplay())
            GTEST_SKIP() << "needs an X display (scripts/with-display.sh)";
        rig = std::make_unique<editorrig::OpenEditor> (true);
        ASSERT_NE (rig->editor, nullptr);
        // Track 1 is the one edited and track 0 serves as the bystander and as the track to switch
        // to, so two are needed.
        ASSERT_GT (face().getNumStems(), 1) << "the factory session has several tracks";
        auto& panel = rig->editor->getRackPanel();
        // The editor's own hook is copied before it is replaced and called from the new one.
        // Dropping it would leave the window deaf to rack changes during the test.
        auto editorsHook = panel.onRackChanged;
        panel.onRackChanged = [this, editorsHook]
        {
            ++rackChanges;
            // Calling an empty std::function throws, so a panel without a hook must be allowed
            // for.
            if (editorsHook)
                editorsHook();
        };
        editorrig::runMessageLoop (100);
    }

    // Order matters: dismiss only posts a message, so the loop has to run for the box to close,
    // and only then may the editor under it be destroyed.
    void TearDown() override
    {
        if (rig != nullptr && rig->editor != nullptr)
            if (auto* popover = findPopover (*rig->editor))
                if (auto* box = popover->findParentComponentOfClass<juce::CallOutBox>())
                    box->dismiss();
        editorrig::runMessageLoop (50);
        rig.reset();
    }

    SessionFace& face() { return rig->session(); }

    /** Selects track `stemIndex`, presses the LFO badge of `label` on the card of `type` and
        returns the popover that opened (null when none did). */
    LfoPopoverComponent* openFromBadge (int stemIndex, RackModuleType type, const juce::String& label)
    {
        // The selection comes first and the card is looked up only after the loop has run, because
        // the rack is rebuilt for the new track and an earlier card pointer could be stale.
        face().setSelectedStemIndex (stemIndex);
        editorrig::runMessageLoop (120);   // the window's poll rebuilds the rack for that track
        auto* card = rig->editor->getRackPanel().getCanvas().findCard (type);
        if (card == nullptr)
            return nullptr;
        for (const auto& w : card->getWidgets())
            if (w.label == label)
            {
                // Remembered so that the tests can reach the same slot on the stem that the badge
                // edits.
                modId = w.modId;
                card->mouseDown (eventOn (*card, w.badgeArea.getCentre(), leftButton()));
                card->mouseUp (eventOn (*card, w.badgeArea.getCentre(), leftButton()));
                // The popover need not be there when mouseUp returns, so the loop runs until it
                // appears. After the time limit the search below gives null and the test's own
                // assertion fails.
                editorrig::runMessageLoopUntil ([this] { return findPopover (*rig->editor) != nullptr; }, 1000);
                return findPopover (*rig->editor);
            }
        return nullptr;
    }

    // A click without movement. The loop is not run in between, so tests that check a slot right
    // afterwards require the edit to happen inside the handlers.
    void press (LfoPopoverComponent& p, juce::Point<float> at, juce::ModifierKeys mods = leftButton())
    {
        p.mouseDown (eventOn (p, at, mods));
        p.mouseUp (eventOn (p, at, mods));
    }

    std::unique_ptr<editorrig::OpenEditor> rig;
    // Stays -1 until openFromBadge has found the badge.
    int modId = -1;
    int rackChanges = 0;
};

TEST_F (LfoPopover, PressesEditTheLfoOfTheControlOnTheSelectedTrackAndSwitchItOn)
{
    auto* popover = openFromBadge (1, RackModuleType::GrainEngine, "GRAINS");
    ASSERT_NE (popover, nullptr);
    ASSERT_EQ (modId, toIndex (TrackModId::GrainAmount));
    // Held for the whole test, which keeps the slot reference taken below valid.
    auto stem = rig->processor.getStemAt (1);
    auto other = rig->processor.getStemAt (0);
    ASSERT_EQ (popover->getTrack(), face().getTrack (1));
    EXPECT_EQ (popover->getModId(), modId);
    auto& slot = stem->lfos[modId];

    const float w = (float) popover->getWidth();
    // Four equal buttons share the width left by two 12 px margins and three 6 px gaps: 2 * 12 + 3
    // * 6 = 42. For a width of 250, e is 52 and button 1 is centred at 12 + 58 + 26 = 96.
    const float e = (w - 42.0f) / 4.0f;
    const auto shapeCentre = [e] (int j) { return juce::Point<float> (12.0f + (float) j * (e + 6.0f) + e / 2.0f, 60.0f); };

    struct Case
    {
        const char* what;
        juce::Point<float> at;
        bool enabled, sync;
        int shape;
    };
    // Each case starts from a slot that is off, so SYNC and power are both seen switching on. The
    // edge cases press just inside an area; x = w - 98 further down lies just outside the SYNC
    // one.
    const Case cases[] = {
        { "SYNC", { w - 70.0f, 19.0f }, true, true, 0 },
        { "SYNC press area's edge", { w - 96.0f, 7.0f }, true, true, 0 },
        { "shape DRIFT", shapeCentre (1), true, false, 1 },
        { "shape RISE", shapeCentre (3), true, false, 3 },
        { "shape TRI at its top row", { shapeCentre (2).x, 43.0f }, true, false, 2 },
        { "SPEED knob", { 70.0f, 124.0f }, true, false, 0 },
        { "DEPTH knob", { 186.0f, 124.0f }, true, false, 0 },
        { "power", { w - 24.0f, 19.0f }, true, false, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        resetSlot (slot);
        const int changesBefore = rackChanges;
        // Taken after the reset, when this slot is off. The stem's count must therefore rise by
        // exactly one, however many other LFOs the session has running.
        const int otherEnabled = countEnabled (*other), stemEnabled = countEnabled (*stem);
        const float otherSlotRate = other->lfos[modId].rate.load();

        press (*popover, c.at);
        EXPECT_EQ (slot.enabled.load(), c.enabled);
        EXPECT_EQ (slot.sync.load(), c.sync);
        EXPECT_EQ (slot.shape.load(), c.shape);
        EXPECT_EQ (slot.rate.load(), ParamLFOSlot::defaultRate) << "a press never moves the rate";
        EXPECT_EQ (slot.depth.load(), ParamLFOSlot::defaultDepth);
        EXPECT_EQ (countEnabled (*stem), stemEnabled + 1) << "only this control's LFO";
        EXPECT_EQ (countEnabled (*other), otherEnabled) << "the other track is untouched";
        EXPECT_EQ (other->lfos[modId].rate.load(), otherSlotRate);
        EXPECT_EQ (rackChanges, changesBefore + 1) << "a knob's LFO edit is reported to the window";
    }

    // SYNC flips; power switches off again and clears the offset at once.
    resetSlot (slot);
    // The first press turns sync on and enables the LFO; the second turns sync off again but must
    // leave the LFO running.
    press (*popover, { w - 70.0f, 19.0f });
    press (*popover, { w - 70.0f, 19.0f });
    EXPECT_FALSE (slot.sync.load());
    EXPECT_TRUE (slot.enabled.load());
    // A non-zero offset is planted by hand, otherwise the check for 0 below would pass without the
    // power button clearing anything.
    slot.lastOffset.store (0.3f);
    press (*popover, { w - 24.0f, 19.0f });
    EXPECT_FALSE (slot.enabled.load());
    EXPECT_EQ (slot.lastOffset.load(), 0.0f) << "the control stops drawing its modulation before the next block";

    // Between the controls nothing happens and nothing is reported.
    resetSlot (slot);
    const int changesBefore = rackChanges;
    for (const auto at : { juce::Point<float> (5.0f, 100.0f), juce::Point<float> (128.0f, 20.0f),
                           juce::Point<float> (128.0f, 200.0f), juce::Point<float> (w - 98.0f, 19.0f) })
        press (*popover, at);
    EXPECT_FALSE (slot.enabled.load());
    EXPECT_EQ (rackChanges, changesBefore);
}

TEST_F (LfoPopover, DraggingAKnobSweepsTheRangeIn125PixelsOr360WithShift)
{
    auto* popover = openFromBadge (1, RackModuleType::GrainEngine, "GRAINS");
    ASSERT_NE (popover, nullptr);
    // The reference outlives the temporary pointer because the session itself keeps the stem
    // alive.
    auto& slot = rig->processor.getStemAt (1)->lfos[modId];

    struct Case
    {
        const char* what;
        juce::Point<float> knob;
        float start, dy;
        bool shift;
        float expected;
    };
    const juce::Point<float> speed (70.0f, 124.0f), depth (186.0f, 124.0f);
    // A positive dy means upwards. The change is dy / 125, or dy / 360 with shift: 0.8 - 50 / 125
    // = 0.4 and 1 - 90 / 360 = 0.75. The overshooting cases would reach 0.5 + 400 / 125 = 3.7 and
    // -2.7 without the limits.
    const Case cases[] = {
        { "speed, full travel", speed, 0.0f, 125.0f, false, 1.0f },
        { "speed, half", speed, 0.0f, 62.5f, false, 0.5f },
        { "speed, shift half", speed, 0.0f, 180.0f, true, 0.5f },
        { "speed, down", speed, 0.8f, -50.0f, false, 0.4f },
        { "speed, stops at 1", speed, 0.5f, 400.0f, false, 1.0f },
        { "depth, stops at 0", depth, 0.5f, -400.0f, false, 0.0f },
        { "depth, shift full travel", depth, 0.0f, 360.0f, true, 1.0f },
        { "depth, shift down", depth, 1.0f, -90.0f, true, 0.75f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        resetSlot (slot);
        // Comparing the points exactly is fine, as each case holds a copy of one of the two
        // constants.
        auto& value = c.knob == speed ? slot.rate : slot.depth;
        auto& untouched = c.knob == speed ? slot.depth : slot.rate;
        const float untouchedBefore = untouched.load();
        // Stored after the reset and before the press, so the drag starts from it.
        value.store (c.start);
        const auto mods = leftButton (c.shift ? juce::ModifierKeys::shiftModifier : 0);
        popover->mouseDown (eventOn (*popover, c.knob, mods));
        // The whole travel arrives in one event, and y is negated because screen y grows
        // downwards.
        popover->mouseDrag (eventOn (*popover, c.knob.translated (0.0f, -c.dy), mods));
        popover->mouseUp (eventOn (*popover, c.knob.translated (0.0f, -c.dy), mods));
        EXPECT_NEAR (value.load(), c.expected, 1.0e-5f);
        EXPECT_EQ (untouched.load(), untouchedBefore);
        EXPECT_TRUE (slot.enabled.load()) << "grabbing a knob switches the LFO on";
    }

    // Once released, a drag changes nothing.
    slot.rate.store (0.2f);
    // If the drag were still live, 100 px up would add 0.8 and take the rate to 1.0, so an
    // unchanged 0.2 is conclusive.
    popover->mouseDrag (eventOn (*popover, speed.translated (0.0f, -100.0f), leftButton()));
    EXPECT_EQ (slot.rate.load(), 0.2f);
}

TEST_F (LfoPopover, DoubleClickOnAKnobRestoresItsDefault)
{
    auto* popover = openFromBadge (1, RackModuleType::GrainEngine, "GRAINS");
    ASSERT_NE (popover, nullptr);
    auto& slot = rig->processor.getStemAt (1)->lfos[modId];

    slot.rate.store (0.9f);
    slot.depth.store (0.1f);
    // The handler is called alone, without the presses that precede it with a real mouse, so the
    // change seen comes from the double-click itself.
    popover->mouseDoubleClick (eventOn (*popover, { 70.0f, 124.0f }, leftButton(), 2));
    EXPECT_EQ (slot.rate.load(), 0.34f);
    // Depth was moved away from its default first, so this shows that only the knob under the
    // pointer is restored.
    EXPECT_EQ (slot.depth.load(), 0.1f);
    popover->mouseDoubleClick (eventOn (*popover, { 186.0f, 124.0f }, leftButton(), 2));
    EXPECT_EQ (slot.depth.load(), 0.35f);

    slot.rate.store (0.9f);
    popover->mouseDoubleClick (eventOn (*popover, { 128.0f, 20.0f }, leftButton(), 2));
    EXPECT_EQ (slot.rate.load(), 0.9f) << "elsewhere a double-click does nothing";
}

TEST_F (LfoPopover, ClosesWhenAnotherTrackIsSelected)
{
    auto* popover = openFromBadge (1, RackModuleType::GrainEngine, "GRAINS");
    ASSERT_NE (popover, nullptr);
    // Gives the popover's timer time to tick, so that the closing below can be put down to the new
    // selection.
    editorrig::runMessageLoop (150);
    EXPECT_NE (findPopover (*rig->editor), nullptr) << "it stays while its track is selected";

    face().setSelectedStemIndex (0);
    EXPECT_TRUE (editorrig::runMessageLoopUntil ([this] { return findPopover (*rig->editor) == nullptr; }, 1000));
}

TEST_F (LfoPopover, OpenOverTheRackScreenshot)
{
    auto* popover = openFromBadge (1, RackModuleType::GrainEngine, "GRAINS");
    ASSERT_NE (popover, nullptr);
    auto& slot = rig->processor.getStemAt (1)->lfos[modId];
    resetSlot (slot);
    const float w = (float) popover->getWidth();
    press (*popover, { 12.0f + 2.0f * ((w - 42.0f) / 4.0f + 6.0f) + 20.0f, 60.0f });   // TRI, switched on
    // Set after the press so the knobs are drawn at known positions; the loop then runs to let the
    // popover repaint.
    slot.rate.store (0.5f);
    slot.depth.store (0.62f);
    editorrig::runMessageLoop (150);

    const auto image = rig->snapshot();
    editorrig::saveScreenshot (image, "lfo-popover-open");
    // A blank or failed snapshot has few colours, so this guards the single-pixel checks that
    // follow.
    EXPECT_GT (editorrig::countColours (image), 200u);

    // The popover's card, between its knobs, shows the card colour over the rack.
    const auto where = rig->editor->getLocalPoint (popover, juce::Point<int> (128, 180));
    // The snapshot is of the editor, so points in the popover are converted to the editor's
    // coordinates before sampling.
    const auto card = image.getPixelAt (where.x, where.y);
    EXPECT_NEAR (card.getRed(), theme::bgCard.getRed(), 3);
    EXPECT_NEAR (card.getGreen(), theme::bgCard.getGreen(), 3);
    EXPECT_NEAR (card.getBlue(), theme::bgCard.getBlue(), 3);

    // The lit shape button (TRI) is brighter than an unlit one (SINE), sampled inside, off the glyph.
    const auto tri = rig->editor->getLocalPoint (popover, juce::Point<int> ((int) (12.0f + 2.0f * ((w - 42.0f) / 4.0f + 6.0f) + 4.0f), 76));
    const auto sine = rig->editor->getLocalPoint (popover, juce::Point<int> (16, 76));
    // Both samples lie 4 px inside their button's left edge, at the same height, so only the lit
    // state differs. Blue is compared because the accent tint leans that way.
    EXPECT_GT (image.getPixelAt (tri.x, tri.y).getBlue(), image.getPixelAt (sine.x, sine.y).getBlue());
}

//==============================================================================
TEST_F (LfoPopover, ThreadedHostRestoreWhileOpenClosesItAndFreesNothingInUse)
{
    juce::MemoryBlock saved;
    // Saved before the popover opens, so the restore brings back a valid session made of new track
    // objects.
    rig->processor.getStateInformation (saved);

    auto* popover = openFromBadge (1, RackModuleType::GrainEngine, "GRAINS");
    ASSERT_NE (popover, nullptr);
    // A weak pointer watches the track without keeping it alive; a shared one would make the final
    // expiry check impossible.
    std::weak_ptr<StemSlot> edited = rig->processor.getStemAt (1);
    rig->processor.getStemAt (1)->lfos[modId].enabled.store (true);   // so its timer repaints

    // The host restores a state on its own thread; the message thread is busy meanwhile, so the
    // popover is still open when the restore returns.
    std::thread host ([&] { rig->processor.setStateInformation (saved.getData(), (int) saved.getSize()); });
    // The message thread blocks here, so no timer tick can close the popover before the checks
    // below.
    host.join();

    for (int i = 0; i < face().getNumStems(); ++i)
        ASSERT_NE (rig->processor.getStemAt (i), edited.lock()) << "the restore replaced the tracks";

    // What the processor's next async update does: free the retired lists, and with them every
    // track nothing else holds.
    rig->processor.garbageCollectRetiredLists();

    // Searched for again instead of reusing the earlier pointer, which proves that the popover is
    // still in the window.
    auto* open = findPopover (*rig->editor);
    ASSERT_NE (open, nullptr);
    EXPECT_EQ (face().indexOfTrack (open->getTrack()), -1) << "the popover's track has left the session";
    // It reads through the face, which no longer finds the track: it paints defaults and writes nothing.
    const auto shown = open->createComponentSnapshot (open->getLocalBounds(), true, 1.0f);
    EXPECT_GT (editorrig::countColours (shown), 20u);
    // The press is made while the track is already gone from the session, the case where a handler
    // reaching for a freed slot would crash.
    open->mouseDown (eventOn (*open, { 30.0f, 60.0f }, leftButton()));   // a shape button
    open->mouseUp (eventOn (*open, { 30.0f, 60.0f }, leftButton()));

    EXPECT_TRUE (editorrig::runMessageLoopUntil ([this] { return findPopover (*rig->editor) == nullptr; }, 1000))
        << "its track left the session: the popover closes";
    rig->editor->repaint();
    editorrig::runMessageLoop (100);
    const auto image = rig->snapshot();
    EXPECT_GT (editorrig::countColours (image), 200u);
    // The popover's own hold on the track ends when it closes, so expiry can only be expected
    // after that, and is waited for.
    EXPECT_TRUE (editorrig::runMessageLoopUntil ([&] { return edited.expired(); }, 1000))
        << "nothing keeps the old track";
}
