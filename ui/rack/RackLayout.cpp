/*
 * Works out the size and place of the rack's cards from plain numbers, without touching a
 * component. A card's height comes from its module type, its collapsed flag and two details of the
 * track. The list of heights then feeds the masonry pass, which drops the cards one by one into
 * the shortest column. The rectangles keep the order of the heights, so height i belongs to
 * rectangle i.
 */
#include "ui/rack/RackLayout.h"

#include "engine/TrackModId.h"

#include <algorithm>

namespace velun
{

int getRackCardHeight (RackModuleType type, bool collapsed, int numFxSlots, int adsrTarget) noexcept
{
    if (collapsed)
        return racklayout::collapsedCardHeight;

    switch (type)
    {
        case RackModuleType::GrainEngine:   return 218;
        case RackModuleType::PitchMix:      return 218;
        case RackModuleType::CreativeFx:
        {
            const int n = std::clamp (numFxSlots, 1, numFxSlotsMax);
            // The + 1 rounds an odd count up: 3 slots take 2 rows, 88 + 144 = 232; 0 slots count
            // as 1 and give 160.
            return 88 + 72 * ((n + 1) / 2);     // two effect pods a row
        }
        case RackModuleType::AnalogFilter:  return 238;
        case RackModuleType::Movement:      return 192;
        case RackModuleType::AdsrEnvelope:  return adsrTarget == 1 ? 218 : 192;   // the dry view adds DRY BLEND
        case RackModuleType::CreativeNoise: return 192;
    }
    return 160;
}

std::vector<int> getRackCardHeights (const std::vector<RackModuleEntry>& layout, int numFxSlots, int adsrTarget)
{
    std::vector<int> heights;
    heights.reserve (layout.size());
    for (const auto& entry : layout)
        heights.push_back (getRackCardHeight (entry.type, entry.collapsed, numFxSlots, adsrTarget));
    return heights;
}

int getRackColumnCount (int viewportWidth) noexcept
{
    // the viewport's own width decides, not the canvas's 320 px floor
    return viewportWidth < racklayout::threeColumnWidth ? 2 : 3;
}

RackCanvasLayout layoutEmptyRackCanvas (int viewportWidth, int viewportHeight)
{
    RackCanvasLayout layout;
    layout.width = std::max (viewportWidth, racklayout::minCanvasWidth);
    layout.height = std::max (racklayout::emptyCanvasMinHeight, viewportHeight);
    return layout;
}

RackCanvasLayout layoutRackCanvas (int viewportWidth, int viewportHeight, const std::vector<int>& cardHeights)
{
    using namespace racklayout;

    RackCanvasLayout layout;
    layout.width = std::max (viewportWidth, minCanvasWidth);
    layout.columns = getRackColumnCount (viewportWidth);
    // Whole pixels: three columns on a 1000 px canvas are (1000 - 12) / 3 = 329 wide, and the odd
    // pixel stays free at the right.
    layout.columnWidth = (layout.width - gap * (layout.columns - 1)) / layout.columns;

    int columnHeights[3] {};
    layout.cards.reserve (cardHeights.size());
    for (const int h : cardHeights)
    {
        // strictly shorter only: a tie keeps the card in the leftmost column
        int column = columnHeights[1] < columnHeights[0] ? 1 : 0;
        if (layout.columns == 3 && columnHeights[2] < columnHeights[column])
            column = 2;

        layout.cards.emplace_back (column * (layout.columnWidth + gap), columnHeights[column], layout.columnWidth, h);
        // The gap is counted below the last card too, so a canvas taller than the viewport ends 6
        // + 4 = 10 px under its tallest column.
        columnHeights[column] += h + gap;
    }

    const int tallest = *std::max_element (columnHeights, columnHeights + layout.columns);
    layout.height = std::max (viewportHeight, tallest + bottomMargin);
    return layout;
}

} // namespace velun
