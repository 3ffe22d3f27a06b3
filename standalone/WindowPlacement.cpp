#include "standalone/WindowPlacement.h"

#include <cstdlib>

namespace velun
{
namespace
{
/** The frame's size on `area`: the inside shrunk to fit it, down to the minimum. */
juce::Point<int> frameSizeOn (juce::Rectangle<int> area, const WindowPlacementRequest& request)
{
    const auto& frame = request.frame;
    const auto width = std::max (request.minimumSize.x,
                                 std::min (request.wantedSize.x, area.getWidth() - frame.getLeftAndRight()));
    const auto height = std::max (request.minimumSize.y,
                                  std::min (request.wantedSize.y, area.getHeight() - frame.getTopAndBottom()));
    return { width + frame.getLeftAndRight(), height + frame.getTopAndBottom() };
}

/** One side of `start`..`start + length` moved the least way into `areaStart`..`areaStart +
    areaLength`; too long for it, it starts where the area does. */
int fitAlong (int start, int length, int areaStart, int areaLength)
{
    if (length > areaLength)
        return areaStart;
    return juce::jlimit (areaStart, areaStart + areaLength - length, start);
}

juce::Rectangle<int> fitInto (juce::Rectangle<int> frame, juce::Rectangle<int> area)
{
    return frame.withPosition (fitAlong (frame.getX(), frame.getWidth(), area.getX(), area.getWidth()),
                               fitAlong (frame.getY(), frame.getHeight(), area.getY(), area.getHeight()));
}

std::optional<juce::Rectangle<int>> atRememberedPlace (const WindowPlacementRequest& request)
{
    // Beyond any desktop (a damaged settings file): not worth the arithmetic's overflow.
    constexpr int farthest = 1 << 20;
    if (! request.rememberedFrameTopLeft || std::abs (request.rememberedFrameTopLeft->x) > farthest
        || std::abs (request.rememberedFrameTopLeft->y) > farthest)
        return std::nullopt;

    // The screen most of it lies on, at the size it would have there.
    const auto topLeft = *request.rememberedFrameTopLeft;
    juce::Rectangle<int> frame, area;
    long long largestOverlap = 0;
    for (const auto& a : request.workAreas)
    {
        const auto f = juce::Rectangle<int> (topLeft, topLeft + frameSizeOn (a, request));
        const auto overlap = f.getIntersection (a);
        if ((long long) overlap.getWidth() * overlap.getHeight() > largestOverlap)
        {
            largestOverlap = (long long) overlap.getWidth() * overlap.getHeight();
            frame = f;
            area = a;
        }
    }
    if (largestOverlap == 0)
        return std::nullopt;

    // A small shift keeps it where the person put it; a large one would keep no more than a
    // corner of that place, and the middle of a screen serves better.
    const auto fitted = fitInto (frame, area);
    if (std::abs (fitted.getX() - frame.getX()) > frame.getWidth() / 4
        || std::abs (fitted.getY() - frame.getY()) > frame.getHeight() / 4)
        return std::nullopt;
    return fitted;
}
} // namespace

juce::Rectangle<int> placeWindowFrame (const WindowPlacementRequest& request)
{
    if (request.workAreas.isEmpty())
        return { request.rememberedFrameTopLeft.value_or (juce::Point<int>()),
                 request.rememberedFrameTopLeft.value_or (juce::Point<int>())
                     + request.wantedSize + juce::Point<int> (request.frame.getLeftAndRight(), request.frame.getTopAndBottom()) };

    if (const auto remembered = atRememberedPlace (request))
        return *remembered;

    auto area = request.workAreas.getFirst();
    for (const auto& a : request.workAreas)
        if (a.contains (request.mouse))
        {
            area = a;
            break;
        }
    const auto size = frameSizeOn (area, request);
    return fitInto (juce::Rectangle<int> (size.x, size.y).withCentre (area.getCentre()), area);
}

} // namespace velun
