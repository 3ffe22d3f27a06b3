#pragma once
// The arithmetic of the rack canvas: how tall each module card is and where the cards go in the
// masonry of two or three columns. Pure functions over card heights; the canvas applies the
// result to its card components.

#include <cstddef>   // engine/RackModule.h uses size_t without including it

#include "engine/RackModule.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace velun
{

namespace racklayout
{
constexpr int gap = 6;                   // between columns and between cards in a column
constexpr int minCanvasWidth = 320;
constexpr int threeColumnWidth = 950;    // viewport widths from here on get three columns
constexpr int collapsedCardHeight = 44;
constexpr int emptyCanvasMinHeight = 120;
constexpr int bottomMargin = 4;
} // namespace racklayout

/** Height in pixels of a card of `type`: 44 when collapsed, else by type (the Creative FX card
    grows by 72 for each pair of its 1..8 slots, the ADSR card is taller in its dry-track view,
    adsrTarget 1). */
int getRackCardHeight (RackModuleType type, bool collapsed, int numFxSlots, int adsrTarget) noexcept;

/** The heights of a track's cards, in the order of its rack layout. */
std::vector<int> getRackCardHeights (const std::vector<RackModuleEntry>& layout, int numFxSlots, int adsrTarget);

/** 2 columns for a viewport narrower than 950 px, else 3. */
int getRackColumnCount (int viewportWidth) noexcept;

/** Where the canvas puts its cards. */
struct RackCanvasLayout
{
    int width = 0, height = 0;                  // the canvas size
    int columns = 0, columnWidth = 0;
    std::vector<juce::Rectangle<int>> cards;    // one per card height given, same order
};

/** Masonry placement for the selected stem's cards: each card, in order, goes to the shortest
    column (the leftmost of tied ones); the canvas is at least 320 wide and at least as tall as
    the viewport. */
RackCanvasLayout layoutRackCanvas (int viewportWidth, int viewportHeight, const std::vector<int>& cardHeights);

/** The canvas when no stem is selected: no cards, at least 120 px high. */
RackCanvasLayout layoutEmptyRackCanvas (int viewportWidth, int viewportHeight);

} // namespace velun
