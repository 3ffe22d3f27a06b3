// The rack canvas's masonry: column count by width, card heights, and where cards go (and how
// they re-flow when one collapses).
#include "ui/rack/RackLayout.h"

#include "engine/StemSlot.h"
#include "support/TestStems.h"

#include <gtest/gtest.h>

using velun::RackModuleType;
using R = velun::RackModuleType;
using Rect = juce::Rectangle<int>;

// Height depends on module type, collapsed flag, FX slot count and ADSR view. Collapsing overrides
// the rest: the folded FX row has 8 slots, which open would give 376, and still expects 44.
TEST (RackLayout, CardHeightsByTypeSlotsViewAndCollapse)
{
    struct Case { RackModuleType type; bool collapsed; int fxSlots, adsrTarget, height; };
    // FX cards hold two slots to a row and grow by 72 per extra row: 3 slots need two rows, 160 +
    // 72 = 232, and 8 need four, 160 + 3 * 72 = 376.
    const Case cases[] {
        { R::GrainEngine, false, 4, 0, 218 }, { R::PitchMix, false, 4, 0, 218 },
        { R::AnalogFilter, false, 4, 0, 238 }, { R::Movement, false, 4, 0, 192 },
        { R::CreativeNoise, false, 4, 0, 192 },
        { R::AdsrEnvelope, false, 4, 0, 192 }, { R::AdsrEnvelope, false, 4, 1, 218 },
        { R::CreativeFx, false, 1, 0, 160 }, { R::CreativeFx, false, 2, 0, 160 },
        { R::CreativeFx, false, 3, 0, 232 }, { R::CreativeFx, false, 4, 0, 232 },
        { R::CreativeFx, false, 7, 0, 376 }, { R::CreativeFx, false, 8, 0, 376 },
        { R::CreativeFx, false, 0, 0, 160 }, { R::CreativeFx, false, 12, 0, 376 },   // slot count limited to 1..8
        { static_cast<RackModuleType> (7), false, 4, 0, 160 },
        { R::AnalogFilter, true, 4, 0, 44 }, { R::CreativeFx, true, 8, 0, 44 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (velun::getRackCardHeight (c.type, c.collapsed, c.fxSlots, c.adsrTarget), c.height)
            << "type " << (int) c.type << " collapsed " << c.collapsed << " slots " << c.fxSlots;

    // A new stem's rack: Pitch & Mix, Grain Engine, Movement, ADSR, FX (4 slots), Filter, Noise (collapsed).
    auto stem = teststem::makeToneStem();
    // Slot count and ADSR view are passed beside the layout because they live in the stem's own
    // atomics, while the layout entries carry type and collapsed flag.
    EXPECT_EQ (velun::getRackCardHeights (stem->rackLayout, stem->numFxSlots.load(), stem->adsrTarget.load()),
               (std::vector<int> { 218, 218, 192, 192, 232, 238, 44 }));
    stem->rackLayout[0].collapsed = true;
    // With 8 slots and view 1, the FX card grows to 376 and the ADSR card to 218, while the folded
    // first card drops from 218 to 44.
    EXPECT_EQ (velun::getRackCardHeights (stem->rackLayout, 8, 1), (std::vector<int> { 44, 218, 192, 218, 376, 238, 44 }));
}

TEST (RackLayout, ColumnCountFollowsTheViewportWidth)
{
    EXPECT_EQ (velun::getRackColumnCount (949), 2);
    EXPECT_EQ (velun::getRackColumnCount (950), 3);
    EXPECT_EQ (velun::getRackColumnCount (200), 2);

    // Below 320 the canvas still lays out at 320 (and is cut off at the right).
    const auto narrow = velun::layoutRackCanvas (200, 300, { 218 });
    EXPECT_EQ (narrow.width, 320);
    EXPECT_EQ (narrow.columns, 2);
    // Two columns share 320 less one 6 px gap: (320 - 6) / 2 = 157.
    EXPECT_EQ (narrow.columnWidth, 157);
}

// A column's running height grows by each card plus a 6 px gap. With two columns, the first two
// cards bring both to 224, so the third goes left on the tie; they tie again at 422, which sends
// the FX card left and the filter right.
TEST (RackLayout, MasonryPutsEachCardInTheShortestColumnLeftmostOnATie)
{
    const std::vector<int> defaultRack { 218, 218, 192, 192, 232, 238, 44 };

    const auto two = velun::layoutRackCanvas (949, 300, defaultRack);
    // (949 - 6) / 2 is rounded down to 471, so the second column starts at 477.
    EXPECT_EQ (two.columnWidth, 471);
    EXPECT_EQ (two.cards, (std::vector<Rect> { { 0, 0, 471, 218 }, { 477, 0, 471, 218 }, { 0, 224, 471, 192 },
                                                { 477, 224, 471, 192 }, { 0, 422, 471, 232 }, { 477, 422, 471, 238 },
                                                { 0, 660, 471, 44 } }));
    EXPECT_EQ (two.width, 949);
    EXPECT_EQ (two.height, 714);     // tallest column 710 (with its last gap) plus 4

    const auto three = velun::layoutRackCanvas (950, 300, defaultRack);
    EXPECT_EQ (three.columnWidth, 312);
    // The third column stands at only 198 after its first card, so it takes the fourth card too,
    // and later the last one at 396.
    EXPECT_EQ (three.cards, (std::vector<Rect> { { 0, 0, 312, 218 }, { 318, 0, 312, 218 }, { 636, 0, 312, 192 },
                                                  { 636, 198, 312, 192 }, { 0, 224, 312, 232 }, { 318, 224, 312, 238 },
                                                  { 636, 396, 312, 44 } }));
    EXPECT_EQ (three.height, 472);

    // The canvas is never shorter than the viewport.
    EXPECT_EQ (velun::layoutRackCanvas (950, 900, defaultRack).height, 900);
}

TEST (RackLayout, CollapsingACardReflowsEveryCardAfterIt)
{
    // Compared with the two-column rack above, the later cards in the left column rise by 174,
    // which is 218 - 44; those on the right stay put. A viewport height of 0 lets the content
    // decide: 666 + 4 = 670.
    const auto layout = velun::layoutRackCanvas (949, 0, { 44, 218, 192, 192, 232, 238, 44 });
    EXPECT_EQ (layout.cards, (std::vector<Rect> { { 0, 0, 471, 44 }, { 477, 0, 471, 218 }, { 0, 50, 471, 192 },
                                                   { 477, 224, 471, 192 }, { 0, 248, 471, 232 }, { 477, 422, 471, 238 },
                                                   { 0, 486, 471, 44 } }));
    EXPECT_EQ (layout.height, 670);
}

TEST (RackLayout, EmptyRackAndNoStem)
{
    const auto empty = velun::layoutRackCanvas (600, 0, {});
    EXPECT_TRUE (empty.cards.empty());
    EXPECT_EQ (empty.height, 4);

    // Without a stem the canvas has a minimum height of 120, and a taller viewport still wins.
    const auto noStem = velun::layoutEmptyRackCanvas (200, 80);
    EXPECT_EQ (noStem.width, 320);
    EXPECT_EQ (noStem.height, 120);
    EXPECT_EQ (velun::layoutEmptyRackCanvas (600, 500).height, 500);
}
