#pragma once
// One module card of the rack: a header with title, move arrows, tempo sync (Grain Engine),
// randomize, copy and power, and a body with the module's controls. Controls are not components:
// the card draws them and hit-tests them itself. Every gesture is one write through the session
// face into the selected track (the audio thread reads it at its next block and never waits).

#include "ui/CachedCardBody.h"
#include "ui/rack/ControlCardsPanel.h"
#include "ui/rack/ModuleControlTable.h"

namespace velun
{

class EffectsRackPods;

class ControlCardsPanel::RackModuleCard : public juce::Component
{
public:
    /** A control of the card; its table and layout live in ModuleControlTable.h. */
    using ControlWidget = ModuleControl;

    /** The header is the band above this y. */
    static constexpr float headerHeight = 41.0f;

    RackModuleCard (ControlCardsPanel& owner, int index, RackModuleType type);
    ~RackModuleCard() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** Refills the controls for the card's size and the selected stem's ADSR view. */
    void rebuildWidgets();

    void openModuleRandomizeMenu (juce::Rectangle<int> screenArea);
    /** A screen rectangle for a menu `menuWidth` wide opened at `area` (local), kept on the card. */
    juce::Rectangle<int> getModuleMenuScreenAnchor (juce::Rectangle<float> area, int menuWidth) const;
    static void drawMiniHeaderIcon (juce::Graphics&, juce::Rectangle<float> area, const char* text, bool hover);
    /** The Analog Filter card's response display in `area` (card coordinates), painted before its
        controls from the stem's mode, cutoff, resonance and their LFO offsets; `alpha` is the
        body's opacity. */
    void paintFilterOledCurve (juce::Graphics&, juce::Rectangle<float> area, const TrackReadout&, float alpha) const;

    void paintWidget (juce::Graphics&, const ControlWidget&, int index, const TrackReadout&, float opacity) const;
    /** Writes normalised value `v` of a knob or fader through the face. */
    void writeControlValue (const TrackRef&, const ControlWidget&, float v);
    void updateVerticalFaderFromY (float y, const TrackRef&, const ControlWidget&);
    void updateHorizontalFaderFromX (float x, const TrackRef&, const ControlWidget&);

    /** The Creative FX card's body (its effect pods), laid over the card; null on other cards. */
    EffectsRackPods* getPods() const noexcept { return pods.get(); }

    /** The MIDI-learn target of a control of this card on the selected track (or on whichever
        track is selected, when the rack follows the selection). */
    MidiTarget makeLearnTarget (int kind, int sub) const;

    /** Repaints what the session moved since the last call and nothing else: a control whose
        value, LFO ring or text changed (an LFO turning a knob), the filter curve, an effect pod,
        or the whole card when its header or state changed. The editor's poll calls it every
        tick; it costs a few comparisons when nothing moved. */
    void repaintWhatMoved();

    /** Whether this card's rack entry is folded to its header. */
    bool isCollapsed() const;
    const std::vector<ControlWidget>& getWidgets() const noexcept { return widgets; }

    ControlCardsPanel& owner;
    int index = 0;
    RackModuleType type = RackModuleType::GrainEngine;
    std::vector<ControlWidget> widgets;
    int hoveredHeaderButton = 0;     // 1 earlier, 2 later, 4 power, 5 copy, 6 randomize, 7 tempo sync
    int hoveredWidget = -1;
    bool hoverBadge = false;
    int draggingWidget = -1;
    float dragStartY = 0.0f;
    float dragStartValue = 0.0f;
    // The value a fader had before the first press of a click: that press jumps the fader to
    // the pointer, and a double-click that follows decides from the value before the jump.
    int clickStartWidget = -1;
    float clickStartValue = 0.0f;
    int flashCountdown = 0;          // editor ticks left of the flash after a roll

private:
    /** What one control or pod shows that the session can move without the card knowing. */
    struct DrawnControl
    {
        float value = 0.0f, low = -1.0f, high = -1.0f, current = -1.0f;
        int lfoShape = -1; // -1: no LFO running
        bool on = false;
        juce::String text;

        bool operator== (const DrawnControl&) const noexcept;
    };
    /** What the card shows outside its controls. */
    struct DrawnCard
    {
        TrackRef track;
        bool enabled = false, bypassed = false, collapsed = false, flashing = false, locked = false, canPaste = false,
             synced = false, learning = false;
        int octave = 0, targetKey = 0, detectedKey = 0, filterMode = 0, fxSlots = 0;
        float filterCutoff = 0.0f, filterResonance = 0.0f, filterCutoffOffset = 0.0f, filterResonanceOffset = 0.0f;
        juce::String summary;

        bool sameOutsideFilterCurve (const DrawnCard&) const noexcept;
        bool sameFilterCurve (const DrawnCard&) const noexcept;
    };
    DrawnCard readDrawnCard (const TrackRef&, const TrackReadout&) const;
    DrawnControl readDrawnControl (const ControlWidget&, const TrackReadout&, float bpm) const;
    /** The area a control paints into, its knob's shadow and learn highlight included. */
    static juce::Rectangle<float> getPaintedArea (const ControlWidget&);
    /** Repaints the highlight of each of the card's learn targets that pulses now (the header's
        alone while `collapsed`). */
    void repaintPulsingLearnSpots (bool collapsed);
    void handleWidgetPress (const juce::MouseEvent&, const TrackRef&, int widgetIndex);
    bool handleMapModeWidgetPress (const juce::MouseEvent&, int widgetIndex);
    void openTargetKeyMenu (const ControlWidget&);
    void rackChangedAndRepaint();
    void scheduleAdsrViewRebuild();
    int findWidgetAt (juce::Point<float>) const;

    theme::CachedCardBody body;
    DrawnCard drawnCard;
    std::vector<DrawnControl> drawnControls; // one a widget
    bool drawnKnown = false;
    TrackReadout reading;                    // the poll's copy of the track, kept so it needs no allocation
    std::unique_ptr<EffectsRackPods> pods;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RackModuleCard)
};

} // namespace velun
