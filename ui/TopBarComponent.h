#pragma once
// The 52-pixel strip along the top of the window: logo, host sync and preview, the session title
// with its arrows, save, tempo, tuning reference, RAW bypass, output level and meters, the MIDI
// button, the CPU load and the settings gear. It reads the session through its face on every
// paint (the editor repaints it 45 times a second) and writes master values straight into it;
// whatever needs a menu or a prompt goes to the editor through the callbacks. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

#include <functional>

#include "ui/DeferredSingleClick.h"

namespace velun
{

class SessionFace;

class TopBarComponent : public juce::Component
{
public:
    explicit TopBarComponent (SessionFace& session);
    ~TopBarComponent() override;

    /** Where everything sits for a bar of width W and height H, in the bar's own pixels. Worked
        out from the size on every paint and hit test, so there is nothing to keep in step. */
    struct Layout
    {
        Layout (float width, float height, bool standalone = false, bool recording = false) noexcept;

        float w, h;
        bool standalone, recording;
        float ty, gy, cy;         // tops of the 25-high and 28-high rows, centre line
        float gearX, cpuX, midiX, faderX, rawX, tuningX, bpmX;
        float leftLimit, rightLimit;
        float titleX, titleW;

        juce::Rectangle<float> gear() const noexcept        { return { gearX, gy, 28.0f, 28.0f }; }
        juce::Rectangle<float> gearHit() const noexcept     { return { gearX - 3.0f, gy - 3.0f, 34.0f, 34.0f }; }
        juce::Rectangle<float> cpu() const noexcept         { return { cpuX, (h - 22.0f) / 2.0f, 58.0f, 22.0f }; }
        juce::Rectangle<float> midi() const noexcept        { return { midiX, ty, 64.0f, 25.0f }; }
        juce::Rectangle<float> fader() const noexcept       { return { faderX, ty, 62.0f, 25.0f }; }
        juce::Rectangle<float> faderHit() const noexcept    { return { faderX - 6.0f, ty - 10.0f, 74.0f, 45.0f }; }
        // the output meters right of the fader: 0 left, 1 right
        juce::Rectangle<float> meter (int i) const noexcept { return { faderX + (i == 0 ? 70.0f : 76.4f), cy - 10.5f, 4.4f, 21.0f }; }
        juce::Rectangle<float> raw() const noexcept         { return { rawX, ty, 46.0f, 25.0f }; }
        juce::Rectangle<float> tuning() const noexcept      { return { tuningX, ty, 46.0f, 25.0f }; }
        juce::Rectangle<float> bpm() const noexcept         { return { bpmX, ty, 68.0f, 25.0f }; }
        juce::Rectangle<float> sync() const noexcept        { return { 174.0f, ty, 54.0f, 25.0f }; }
        juce::Rectangle<float> preview() const noexcept     { return { 235.0f, gy, 28.0f, 28.0f }; }
        // the standalone app's transport in place of host sync and preview
        juce::Rectangle<float> play() const noexcept        { return { 174.0f, gy, 28.0f, 28.0f }; }
        juce::Rectangle<float> pause() const noexcept       { return { 209.0f, gy, 28.0f, 28.0f }; }
        juce::Rectangle<float> stop() const noexcept        { return { 244.0f, gy, 28.0f, 28.0f }; }
        juce::Rectangle<float> record() const noexcept      { return { 279.0f, gy, recording ? 64.0f : 28.0f, 28.0f }; }
        juce::Rectangle<float> title() const noexcept       { return { titleX, ty, titleW, 25.0f }; }
        juce::Rectangle<float> save() const noexcept        { return { titleX - 33.0f, gy, 27.0f, 27.0f }; }
        juce::Rectangle<float> saveHit() const noexcept     { return { titleX - 35.0f, gy - 2.0f, 31.0f, 31.0f }; }
    };

    Layout getLayout() const;

    /** Output level from a pointer x over the fader: 0 left of the track, 1.2 right of it. */
    void updateMasterFromMouse (float x);

    //==============================================================================
    std::function<void (juce::Rectangle<int>)> onSettingsMenuRequested, onSaveMenuRequested,
        onSessionMenuRequested;
    std::function<void()> onPreviousSessionRequested, onNextSessionRequested;
    std::function<void (juce::Rectangle<int>)> onMidiMenuRequested, onTempoMenuRequested;
    std::function<void()> onMapModeChanged, onRawBypassChanged;

    SessionFace& session;

    juce::Point<float> mousePos { -100.0f, -100.0f }; // (-100, -100) while the pointer is outside
    bool gearHovered = false;
    bool faderDragging = false;
    bool bpmDragging = false;       // a press on the BPM pill is in progress
    bool bpmDragMoved = false;      // ... and has moved far enough to be a drag
    float bpmDragStartY = 0.0f;
    float bpmDragStartBpm = 120.0f;

    bool stateDirty = false;        // unsaved-changes mark
    int saveFlashCountdown = 0;     // ticks the save tick stays lit
    int lastMidiActivity = 0;       // the engine's activity count at the last tick
    int midiActivityCountdown = 0;  // ticks the MIDI light stays lit
    DeferredSingleClick pendingTempoMenu; // a click on the BPM pill waits for a possible double-click

    //==============================================================================
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** Repaints what the session moved since the last call: the output meters or the CPU
        readout alone when only they changed, the whole bar when anything else it shows did,
        and an armed learn target's highlight, which pulses with the clock, on every call.
        The editor's poll calls it every tick; nothing moved, nothing is repainted. */
    void repaintWhatMoved();

private:
    /** What the bar showed at the last poll, from the session and the editor's countdowns. */
    struct DrawnState
    {
        juce::String title;
        float bpm = 0.0f, tuningHz = 0.0f, masterVolume = 0.0f, downloadProgress = 0.0f;
        int transport = 0, recordingSeconds = 0, channelFilter = 0, selected = 0;
        juce::int64 mappingVersion = 0;
        bool dirty = false, saveFlashing = false, bpmAccent = false, rawBypass = false, midiLit = false, mapMode = false,
             recording = false, hostSync = false, preview = false, downloading = false, updateAvailable = false;

        bool operator== (const DrawnState&) const noexcept;
    };
    DrawnState readDrawnState() const;
    /** Each meter's bar as painted: 0 when too low to show. */
    std::array<float, 2> readDrawnMeters() const;
    juce::String readCpuText() const;

    DrawnState drawnState;
    std::array<float, 2> drawnMeters {};
    juce::String drawnCpuText;
    bool drawnKnown = false;

    /** A rectangle of the bar as whole screen pixels (halves rounded away from zero). */
    juce::Rectangle<int> toScreenArea (juce::Rectangle<float> area) const;
    bool isHovered (juce::Rectangle<float> area) const noexcept;

    // What a press on each hit area does, in the order mouseDown tries them.
    void openSettingsMenu (const Layout&);
    void pressTitle (const Layout&, float x);
    void openSaveMenu (const Layout&);
    void pressMidiButton (const Layout&, float x, bool popup);
    bool handleMapModeClick (const juce::MouseEvent&, const Layout&);
    /** The transport or host sync and preview, then the tempo pill, tuning, RAW and the fader;
        false when the press hit none of them. */
    bool pressControl (const Layout&, juce::Point<float> pos, bool popup);
    bool pressTransport (const Layout&, juce::Point<float> pos);
    bool pressHostSyncOrPreview (const Layout&, juce::Point<float> pos);
    void pressTempo (const Layout&, float y, bool popup);
    void toggleRawBypass();
    void startFaderDrag (float x);

    // One group of the bar each, left to right, in the order paint draws them.
    void paintBackground (juce::Graphics&, const Layout&);
    void paintTransport (juce::Graphics&, const Layout&);
    void paintHostSyncAndPreview (juce::Graphics&, const Layout&);
    void paintTitleGuides (juce::Graphics&, const Layout&);
    void paintSaveButton (juce::Graphics&, const Layout&);
    void paintTitleBox (juce::Graphics&, const Layout&);
    void paintTempo (juce::Graphics&, const Layout&);
    void paintTuningReference (juce::Graphics&, const Layout&);
    void paintRawBypass (juce::Graphics&, const Layout&);
    void paintOutputFader (juce::Graphics&, const Layout&);
    void paintMeters (juce::Graphics&, const Layout&);
    void paintMidiButton (juce::Graphics&, const Layout&, bool mapMode);
    void paintCpuLoad (juce::Graphics&, const Layout&);
    void paintSettingsGear (juce::Graphics&, const Layout&);
    void paintLearnTargets (juce::Graphics&, const Layout&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TopBarComponent)
};

} // namespace velun
