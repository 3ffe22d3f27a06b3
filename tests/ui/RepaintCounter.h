#pragma once
// Counting the repaints the window asks of one of its components.

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace editorrig
{
/** Stands in for a component's cached image: every repaint asked of the component lands here
    and is counted, and nothing is painted. */
struct RepaintCounter : juce::CachedComponentImage
{
    explicit RepaintCounter (int& counter) : count (counter) {}
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { ++count; return true; }
    bool invalidate (const juce::Rectangle<int>&) override { ++count; return true; }
    void releaseResources() override {}
    int& count;
};

/** The same, keeping the area of each repaint in the component's own pixels: a repaint of the
    whole component is kept as its bounds. Installing it asks for one such repaint. */
struct RepaintRecorder : juce::CachedComponentImage
{
    RepaintRecorder (const juce::Component& c, std::vector<juce::Rectangle<int>>& into) : component (c), areas (into) {}
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { areas.push_back (component.getLocalBounds()); return true; }
    bool invalidate (const juce::Rectangle<int>& area) override { areas.push_back (area); return true; }
    void releaseResources() override {}
    const juce::Component& component;
    std::vector<juce::Rectangle<int>>& areas;
};
} // namespace editorrig
