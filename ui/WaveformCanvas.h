#pragma once
// The selected track on a dark glass screen: its overview as bars, the playback region with two
// bracket handles, the playhead and the live grains, and under it a strip of small buttons
// (loop mode, full region, undo, randomize, whole-rack copy). Painted, not assembled from
// widgets: the strip's buttons are rectangles the mouse handlers test against.

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

#include "processor/MidiMapping.h"
#include "processor/TrackViews.h"

namespace velun
{

class SessionFace;

class WaveformCanvas : public juce::Component,
                       public juce::FileDragAndDropTarget
{
public:
    explicit WaveformCanvas (SessionFace& session);
    ~WaveformCanvas() override;

    //==============================================================================
    std::function<void()> onStemEdited;  // region or playhead changed here
    std::function<void()> onStemsAdded;  // dropped files became tracks
    std::function<void (juce::Rectangle<int>)> onCopyTrackMenuRequested; // COPY TRK, screen area
    std::function<void()> onRandomized;  // a roll or undo from the strip or the popover
    std::function<void()> onRandomizerSettingsChanged;
    /** Dropped paths that did not become tracks (a folder, a file that does not decode). */
    std::function<void (const juce::StringArray&)> onFilesRefused;

    /** Ticks of the randomize flash left; set here after a roll, counted down by the editor. */
    int flashCountdown = 0;

    //==============================================================================
    juce::Rectangle<float> getGlassScreenBounds() const;
    juce::Rectangle<float> getWavePlotBounds() const;

    /** Applies the current drag mode at pointer x (local). */
    void applyDragAt (float x, const TrackRef& track, juce::Rectangle<float> plot);
    /** Opens the randomizer popover in a call-out box pointing at `screenArea` (right-click or
        the arrow of the randomize button). */
    void openRandomizerMenu (juce::Rectangle<int> screenArea);

    int getDragMode() const noexcept { return dragMode; }

    /** Repaints what the session moved since the last call: the playhead and the grains where
        they were and where they are now, or the whole canvas when anything else it shows
        changed, and an armed learn target's highlight, which pulses with the clock, on every
        call. The editor's poll calls it every tick; nothing moved, nothing is repainted. */
    void repaintWhatMoved();

    static bool isSupportedAudioPath (const juce::String& path);
    /** Whether a drag carries at least one supported audio file: the canvas and the track list
        both accept such a drag. */
    static bool containsSupportedAudioPath (const juce::StringArray& paths);

    //==============================================================================
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& files, int, int) override;

private:
    struct Strip
    {
        float r, y0;
        juce::Rectangle<float> loop, full, undo, randomize, copy;
    };
    Strip getStrip() const;

    void drawScreen (juce::Graphics&, juce::Rectangle<float> glass, juce::Rectangle<float> plot) const;
    void drawStaticLayer (juce::Graphics&, const TrackRef& track, juce::Rectangle<float> glass, juce::Rectangle<float> plot,
                          float s, float e, bool grainsShown);
    void drawRegionHandle (juce::Graphics&, float x, float top, float bottom, bool isStart, bool active) const;
    void drawStemGrains (juce::Graphics&, juce::Rectangle<float> plot, const GrainPicture& picture) const;
    void drawStrip (juce::Graphics&, const TrackWaveformView& view) const;

    /** Where paint() draws the region's handles and the playhead, in x. */
    struct MarkerXs
    {
        float start, end, playhead;
    };
    MarkerXs getMarkerXs (const TrackWaveformView& view, float playhead) const;

    /** An element map mode can pick as a learn target, as paint() highlights it. */
    struct LearnSpot
    {
        juce::Rectangle<float> area;
        MidiTarget target;
        float corner;
        bool compact;
    };
    enum LearnSpotIndex { regionStartSpot, regionEndSpot, playheadSpot, loopSpot, randomizeSpot, numLearnSpots };
    std::array<LearnSpot, numLearnSpots> getLearnSpots (MarkerXs marks) const;

    void openLoopMenu();

    SessionFace& session;
    juce::Point<float> hoverPosition { -100.0f, -100.0f };
    int dragMode = 0; // 0 none, 1 playhead, 2 region start, 3 region end
    bool fileDragOver = false;

    struct StaticKey
    {
        TrackRef track;
        float start = 0.0f, end = 0.0f;
        juce::Rectangle<float> plot;
        float scale = 0.0f, overviewSum = 0.0f;
        bool grainsShown = false;
        bool operator== (const StaticKey& o) const noexcept
        {
            return track == o.track && start == o.start && end == o.end && plot == o.plot && scale == o.scale
                && overviewSum == o.overviewSum && grainsShown == o.grainsShown;
        }
    };
    StaticKey staticKey;
    juce::Image staticLayer;

    /** What the canvas showed at the last poll, from the session. */
    struct DrawnState
    {
        TrackRef track;
        float start = 0.0f, end = 0.0f, overviewSum = 0.0f;
        int loopMode = 0;
        bool rawBypass = false, grainsShown = false, canUndo = false, scopeAll = false, locks = false, clip = false,
             flashing = false, learning = false;
        juce::int64 mappingVersion = 0;

        bool operator== (const DrawnState&) const noexcept;
    };
    DrawnState readDrawnState() const;
    /** The playhead's and the grains' areas as painted now, in map mode with the playhead's
        learn highlight. */
    void collectMovingAreas (std::vector<juce::Rectangle<float>>& areas) const;
    /** Repaints the highlight of the armed learn target, if it is one of the canvas's. */
    void repaintPulsingLearnSpot();
    DrawnState drawnState;
    std::vector<juce::Rectangle<float>> drawnMovingAreas, movingAreas;
    bool drawnKnown = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformCanvas)
};

} // namespace velun
