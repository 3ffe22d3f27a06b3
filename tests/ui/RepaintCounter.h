#pragma once
// Counting the repaints the window asks of one of its components.

#include <juce_gui_basics/juce_gui_basics.h>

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
} // namespace editorrig
