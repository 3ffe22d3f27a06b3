#pragma once
// Stand-ins for the window's panels that are not built yet: each is an empty component with the
// members and callbacks the editor already drives, so the editor's layout, polling and routing
// work today and a real panel replaces its stand-in by taking its name.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace velun
{

class SessionFace;

/** Transport, tempo, snapshots, MIDI and settings along the top of the window. */
class TopBarComponent : public juce::Component
{
public:
    explicit TopBarComponent (SessionFace&) {}

    bool stateDirty = false;        // unsaved-changes mark
    int saveFlashCountdown = 0;     // ticks the save tick stays lit
    int lastMidiActivity = 0;       // the engine's activity count at the last tick
    int midiActivityCountdown = 0;  // ticks the MIDI light stays lit

    std::function<void (juce::Rectangle<int>)> onSettingsMenuRequested, onSaveMenuRequested,
        onSessionMenuRequested, onMidiMenuRequested, onTempoMenuRequested;
    std::function<void()> onPreviousSessionRequested, onNextSessionRequested, onMapModeChanged,
        onRawBypassChanged;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TopBarComponent)
};

/** The selected track's waveform with its region and grains. */
class WaveformCanvas : public juce::Component
{
public:
    explicit WaveformCanvas (SessionFace&) {}

    int flashCountdown = 0; // ticks the outline flashes after the stem changed under it

    std::function<void()> onStemEdited, onStemsAdded, onRandomized, onRandomizerSettingsChanged;
    std::function<void (juce::Rectangle<int>)> onCopyTrackMenuRequested;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformCanvas)
};

/** The track list: rows inside a scrolling viewport, collapsible to a narrow strip. */
class StemListPanel : public juce::Component
{
public:
    class RowsContainer : public juce::Component
    {
    };

    explicit StemListPanel (SessionFace&)
    {
        viewport.setViewedComponent (&rows, false);
        viewport.setScrollBarsShown (true, false);
        addAndMakeVisible (viewport);
    }

    bool isCollapsed() const noexcept { return collapsed; }

    void setCollapsed (bool shouldBeCollapsed)
    {
        if (collapsed == shouldBeCollapsed)
            return;
        collapsed = shouldBeCollapsed;
        if (onCollapsedChanged)
            onCollapsedChanged();
    }

    void ensureSelectedRowVisible() {}

    juce::Viewport& getViewport() noexcept { return viewport; }
    RowsContainer& getRowsContainer() noexcept { return rows; }

    void resized() override { viewport.setBounds (getLocalBounds()); }

    std::function<void()> onStemsChanged, onAddAudioRequested, onCollapsedChanged;

private:
    bool collapsed = false;
    RowsContainer rows;
    juce::Viewport viewport;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StemListPanel)
};

/** One module of the selected track. */
class ModuleCard : public juce::Component
{
public:
    int flashCountdown = 0;
};

/** The selected track's module cards on a scrolling canvas. */
class ControlCardsPanel : public juce::Component
{
public:
    class Canvas : public juce::Component
    {
    public:
        void rebuildAndLayout() {}
        std::vector<std::unique_ptr<ModuleCard>> cards;
    };

    explicit ControlCardsPanel (SessionFace&) { addAndMakeVisible (canvas); }

    Canvas& getCanvas() noexcept { return canvas; }
    void openCopyTrackMenu (juce::Rectangle<int>) {}

    void resized() override { canvas.setBounds (getLocalBounds()); }

    std::function<void()> onRackChanged;

private:
    Canvas canvas;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControlCardsPanel)
};

/** The update dialog: a hidden layer over the whole window. */
class UpdateModalOverlay : public juce::Component
{
public:
    explicit UpdateModalOverlay (SessionFace&) {}

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateModalOverlay)
};

} // namespace velun
