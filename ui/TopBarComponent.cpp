/*
 * Lays out, paints and handles the mouse for a bar of controls whose values live in the session,
 * which is asked again on each paint. A press is matched against a freshly computed layout, then
 * changes the session or calls one of the owner's callbacks to open a menu. Tempo and fader drags
 * run from mouseDown through mouseDrag to mouseUp by way of shared flags, and a tempo click waits
 * in a deferred call so that a double-click can cancel it. The repaintWhatMoved method compares
 * the session with the last snapshot and invalidates as little as it can; paint then skips groups
 * outside that area. Map mode turns most presses into the choice of a MIDI learn target.
 */
#include "ui/TopBarComponent.h"

#include "engine/SessionValues.h"
#include "processor/SessionFace.h"
#include "ui/FittedText.h"
#include "ui/MidiLearnUi.h"
#include "ui/NoiseTile.h"
#include "ui/ThemeDrawingHelpers.h"
#include "ui/ThemePalette.h"
#include "ui/ThemePrimitives.h"
#include "ui/Wordmark.h"

#include <cmath>
#include <vector>

namespace velun
{

namespace
{
// Divides the mouse distance from faderX in updateMasterFromMouse, so it has to match the width of
// the track that the layout hands to the painter.
constexpr float faderTrackWidth = 62.0f;
constexpr float maxMasterVolume = sessionrow::masterVolume.maxValue;   // the fader's right end: +1.6 dB over unity
constexpr float defaultMasterVolume = sessionrow::masterVolume.defaultValue;
constexpr float bpmDragThreshold = 2.5f;  // px a press must move before it is a drag
// Pixels of vertical travel for one BPM. A 23 px drag moves the tempo by 20 BPM at the coarse rate
// and by about 3.8 at the fine one.
constexpr float pixelsPerBpmFine = 6.0f, pixelsPerBpmCoarse = 1.15f;
constexpr float minBpm = sessionrow::tempoBpm.minValue, maxBpm = sessionrow::tempoBpm.maxValue;
constexpr float bpmTextWidth = 45.0f;     // the pill's text box, right of its note icon

// MIDI target kinds of the bar's learnable controls
constexpr int kindHostSync = (int) MidiTargetKind::HostSync, kindPreviewPlay = (int) MidiTargetKind::PreviewPlay, kindTuning = (int) MidiTargetKind::TuningReference, kindMasterVolume = (int) MidiTargetKind::MasterVolume,
              kindMasterBpm = (int) MidiTargetKind::MasterTempo, kindRawBypass = (int) MidiTargetKind::RawBypass,
              kindTransportPlay = (int) MidiTargetKind::TransportPlay, kindTransportPause = (int) MidiTargetKind::TransportPause, kindTransportStop = (int) MidiTargetKind::TransportStop, kindWavRecord = (int) MidiTargetKind::WavRecord;

bool isPopupClick (const juce::MouseEvent& e) noexcept
{
    // on Linux isPopupMenu() is the right button only; Ctrl-click asks for the menu as well
    return e.mods.isRightButtonDown() || e.mods.isCtrlDown();
}

// The press that switches the reference and the pill that shows it share this test, so the text
// and the next switch cannot disagree about the current side.
bool isNear432 (float hz) noexcept { return sessionrow::isAlternateTuning (hz); }

/** A control that map mode can pick as a learn target: where a press picks it, where its
    highlight is drawn, and what it is. */
struct LearnSpot
{
    // The two areas differ for the master fader, which accepts presses in a larger area than the
    // one outlined; the other targets use the same rectangle for both.
    juce::Rectangle<float> hit, highlight;
    int kind;
    const char* label;
    float corner;
};

/** The bar's learn targets for a layout, in the order they are drawn: the transport (standalone)
    or host sync and preview (plug-in), then the master controls. */
std::vector<LearnSpot> learnSpotsOf (const TopBarComponent::Layout& lay)
{
    std::vector<LearnSpot> spots;
    // Eight is the larger of the two sets: four transport buttons and four master controls. The
    // plug-in's set has six.
    spots.reserve (8);
    const auto add = [&spots] (juce::Rectangle<float> hit, juce::Rectangle<float> highlight, int kind, const char* label,
                               float corner) { spots.push_back ({ hit, highlight, kind, label, corner }); };
    // Just the controls that this mode shows are listed, so a hidden one can neither be picked nor
    // highlighted.
    if (lay.standalone)
    {
        add (lay.play(),    lay.play(),    kindTransportPlay,  "Transport Play",  14.0f);
        add (lay.pause(),   lay.pause(),   kindTransportPause, "Transport Pause", 14.0f);
        add (lay.stop(),    lay.stop(),    kindTransportStop,  "Transport Stop",  14.0f);
        add (lay.record(),  lay.record(),  kindWavRecord,      "WAV Record",      14.0f);
    }
    else
    {
        add (lay.sync(),    lay.sync(),    kindHostSync,       "Host Sync",       12.0f);
        add (lay.preview(), lay.preview(), kindPreviewPlay,    "Preview Play",    14.0f);
    }
    add (lay.bpm(),      lay.bpm(),    kindMasterBpm,    "Master Tempo BPM",        12.0f);
    add (lay.tuning(),   lay.tuning(), kindTuning,       "440/432 Hz Reference",    12.0f);
    add (lay.raw(),      lay.raw(),    kindRawBypass,    "Master RAW Audio Bypass", 12.0f);
    // Presses are taken in the wider hit area, while the highlight follows the fader itself.
    add (lay.faderHit(), lay.fader(),  kindMasterVolume, "Master Output Volume",    6.0f);
    return spots;
}

/** Left to right: a transparent white fading into `solid`, or the other way round. */
void drawGuideLine (juce::Graphics& g, float x0, float x1, float y, bool fadeIn)
{
    const auto clear = juce::Colours::white.withAlpha (0.0f);
    const auto solid = juce::Colour (0x34ffffff);
    // Both gradient points share the same y, which makes the blend run purely from left to right.
    // Callers must pass x1 greater than x0.
    g.setGradientFill (juce::ColourGradient (fadeIn ? clear : solid, x0, y, fadeIn ? solid : clear, x1, y, false));
    g.fillRect (juce::Rectangle<float> (x0, y, x1 - x0, 1.0f));
}

void drawLabel (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, const juce::Font& font,
                juce::Colour colour, juce::Justification just = juce::Justification::centred)
{
    g.setFont (font);
    g.setColour (colour);
    g.drawText (text, area, just, true);
}

void drawLamp (juce::Graphics& g, float x, float cy, juce::Colour colour, bool glow)
{
    if (glow)
    {
        g.setColour (colour.withAlpha (0.32f));
        g.fillEllipse (x - 1.8f, cy - 4.3f, 8.2f, 8.2f);
    }
    g.setColour (colour);
    g.fillEllipse (x, cy - 2.3f, 4.6f, 4.6f);
}

const juce::String& caret()
{
    // The escaped bytes are UTF-8, which a plain String constructor would not decode. The static
    // is built on the first call and lives on, so returning a reference is fine.
    static const auto text = juce::String::fromUTF8 ("\xe2\x96\xbe"); // a small down-pointing triangle
    return text;
}
} // namespace

//==============================================================================
TopBarComponent::Layout::Layout (float width, float height, bool standalone, bool recording) noexcept
    : w (width), h (height), standalone (standalone), recording (standalone && recording),
      ty ((height - 25.0f) / 2.0f), gy ((height - 28.0f) / 2.0f), cy (height / 2.0f),
      gearX (width - 50.0f), cpuX (width - 114.0f), midiX (width - 184.0f), faderX (width - 272.0f),
      rawX (width - 352.0f), tuningX (width - 404.0f), bpmX (width - 478.0f),
      leftLimit (standalone ? (this->recording ? 385.0f : 349.0f) : 314.0f),
      rightLimit (width - 488.0f)
{
    // The title takes the room between the left group and the tempo pill, within 138 to 256 px. A
    // standalone bar 1200 wide has limits of 349 and 712 when not recording: the gap of 363 gives
    // a width of 256 and titleX = 402.5.
    titleW = juce::jlimit (138.0f, 256.0f, rightLimit - leftLimit);
    // Centres the title between the limits. The inner jmax matters in a narrow bar: when the title
    // is wider than the gap, rightLimit - titleW drops below leftLimit, and the clamp would get an
    // upper bound under its lower one. The title then starts at leftLimit.
    titleX = juce::jlimit (leftLimit, juce::jmax (leftLimit, rightLimit - titleW), (leftLimit + rightLimit - titleW) / 2.0f);
}

TopBarComponent::TopBarComponent (SessionFace& s) : session (s) {}

TopBarComponent::~TopBarComponent() = default;

TopBarComponent::Layout TopBarComponent::getLayout() const
{
    // Worked out anew on each call, so hit tests and painting follow a resize or the start of a
    // recording, which moves the left limit from 349 to 385. Recording counts in standalone mode
    // alone.
    const auto standalone = session.isStandalone();
    return Layout ((float) getWidth(), (float) getHeight(), standalone, standalone && session.isRecording());
}

juce::Rectangle<int> TopBarComponent::toScreenArea (juce::Rectangle<float> area) const
{
    // Position and size are rounded separately, to the nearest whole pixel with halves going away
    // from zero, before the move to screen coordinates.
    const auto round = [] (float v) { return (int) std::lround (v); };
    return localAreaToGlobal (juce::Rectangle<int> (round (area.getX()), round (area.getY()),
                                                    round (area.getWidth()), round (area.getHeight())));
}

void TopBarComponent::updateMasterFromMouse (float x)
{
    const auto fx = getLayout().faderX;
    // The distance along the track becomes 0..1 and is scaled to the volume range: 31 px past
    // faderX is 0.5, half of the maximum. Positions beyond either end hold the end value, so a
    // drag may leave the fader.
    session.setMasterVolume (juce::jlimit (0.0f, 1.0f, (x - fx) / faderTrackWidth) * maxMasterVolume);
    repaint();
}

//==============================================================================
void TopBarComponent::mouseMove (const juce::MouseEvent& e)
{
    // Kept for isHovered, which paint uses for the hover looks. JUCE sends mouseDrag instead of
    // mouseMove while a button is down, so this stays where it was during a drag.
    mousePos = e.position;
    gearHovered = getLayout().gear().contains (mousePos);
    repaint();
}

void TopBarComponent::mouseExit (const juce::MouseEvent&)
{
    // A point outside the bar, so that no control still counts as hovered after the mouse has
    // left.
    mousePos = { -100.0f, -100.0f };
    gearHovered = false;
    repaint();
}

bool TopBarComponent::handleMapModeClick (const juce::MouseEvent& e, const Layout& lay)
{
    // The first spot that contains the press wins, in the order of the list.
    for (const auto& l : learnSpotsOf (lay))
    {
        if (! l.hit.contains (e.position))
            continue;

        // The callback may run after this call has returned. The safe pointer turns it into a
        // no-op if the bar has been deleted by then, where a bare this would dangle.
        juce::Component::SafePointer<TopBarComponent> safeThis (this);
        // The target has the same form, kind with -1 and 0, as in repaintWhatMoved and
        // paintLearnTargets. All three must agree, or the highlight would belong to a different
        // target from the one being learned.
        midiui::handleControlClick (e, this, l.highlight, session, MidiTarget { l.kind, -1, 0 },
                                    session.getSelectedStemIndex(), l.label,
                                    [safeThis]
                                    {
                                        if (safeThis != nullptr && safeThis->onMapModeChanged)
                                            safeThis->onMapModeChanged();
                                    });
        return true;
    }
    return false;
}

// Routes a press to the first area that contains it. Since the layout is taken once at the top,
// the whole press is judged against one set of boxes even if handling it changes the layout, as
// starting a recording does. A press on empty space changes nothing and causes no repaint.
void TopBarComponent::mouseDown (const juce::MouseEvent& e)
{
    const auto lay = getLayout();
    const auto pos = e.position;
    const auto popup = isPopupClick (e);

    // A tempo menu still waiting for a double-click: a second press on the pill makes one, a
    // press anywhere else means the person has moved on.
    pendingTempoMenu.cancel();

    // The gear, the title, save and the MIDI button answer in map mode too; everything else
    // then picks a learn target instead of acting.
    if (lay.gearHit().contains (pos))
        openSettingsMenu (lay);
    else if (lay.title().contains (pos))
        pressTitle (lay, pos.x);
    else if (lay.saveHit().contains (pos))
        openSaveMenu (lay);
    else if (lay.midi().contains (pos))
        pressMidiButton (lay, pos.x, popup);
    else if (session.isMidiMapMode())
        handleMapModeClick (e, lay);
    else if (pressControl (lay, pos, popup))
        repaint();
}

void TopBarComponent::openSettingsMenu (const Layout& lay)
{
    // The owner opens the menu; the bar supplies just the button's screen area to place it by.
    // Without a callback the press does nothing.
    if (onSettingsMenuRequested)
        onSettingsMenuRequested (toScreenArea (lay.gear()));
}

void TopBarComponent::openSaveMenu (const Layout& lay)
{
    if (onSaveMenuRequested)
        onSaveMenuRequested (toScreenArea (lay.save()));
}

void TopBarComponent::pressTitle (const Layout& lay, float x)
{
    // The title has three zones: 22 px at each end step to the previous or next session and the
    // middle opens the menu. For a width of 256 they are 0 to 22, 22 to 234 and 234 to 256. The
    // painter uses the same 22, so change both together.
    if (x < lay.titleX + 22.0f)
    {
        if (onPreviousSessionRequested)
            onPreviousSessionRequested();
    }
    else if (x >= lay.titleX + lay.titleW - 22.0f)
    {
        if (onNextSessionRequested)
            onNextSessionRequested();
    }
    else if (onSessionMenuRequested)
    {
        onSessionMenuRequested (toScreenArea (lay.title()));
    }
}

void TopBarComponent::pressMidiButton (const Layout& lay, float x, bool popup)
{
    // The arrow part opens the menu, and so does a popup click anywhere on the button. The zone
    // starts at 46, 2 px before the dividing line drawn at 48.
    if (popup || x >= lay.midiX + 46.0f)
    {
        if (onMidiMenuRequested)
            onMidiMenuRequested (toScreenArea (lay.midi()));
    }
    else
    {
        // The mode changes before the callback is called, so a listener that asks the session sees
        // the new one.
        session.toggleMidiMapMode();
        if (onMapModeChanged)
            onMapModeChanged();
    }
}

bool TopBarComponent::pressControl (const Layout& lay, juce::Point<float> pos, bool popup)
{
    // Asks only the group that this mode shows. A true result means something was pressed, and
    // mouseDown repaints on it.
    if (lay.standalone ? pressTransport (lay, pos) : pressHostSyncOrPreview (lay, pos))
        return true;

    // The popup flag matters to the tempo pill alone; the controls below react the same way to
    // either kind of click. The tuning press goes to the default when the alternate is current and
    // to the alternate from any other value.
    if (lay.bpm().contains (pos))
        pressTempo (lay, pos.y, popup);
    else if (lay.tuning().contains (pos))
        session.setMasterTuningHz (isNear432 (session.getMasterTuningHz()) ? sessionrow::masterTuningHz.defaultValue : sessionrow::alternateTuningHz);
    else if (lay.raw().contains (pos))
        toggleRawBypass();
    else if (lay.faderHit().contains (pos))
        startFaderDrag (pos.x);
    else
        return false;

    return true;
}

bool TopBarComponent::pressTransport (const Layout& lay, juce::Point<float> pos)
{
    if (lay.play().contains (pos))
    {
        session.setTransportState (TransportState::Playing);
    }
    else if (lay.pause().contains (pos))
    {
        // Pause works as a toggle. As the test is for Playing, pressing it while stopped starts
        // playback, just as it does while paused.
        session.setTransportState (session.getTransportState() == TransportState::Playing ? TransportState::Paused
                                                                                         : TransportState::Playing);
    }
    else if (lay.stop().contains (pos))
    {
        // Stopping also ends a running recording, so Stop finishes both with one press.
        session.setTransportState (TransportState::Stopped);
        if (session.isRecording())
            session.stopWavRecording();
    }
    else if (lay.record().contains (pos))
    {
        // A second press ends the recording and leaves the transport running. A first press starts
        // the transport too, but not if the recording failed to start or playback is already under
        // way.
        if (session.isRecording())
            session.stopWavRecording();
        else if (session.startWavRecording() && session.getTransportState() != TransportState::Playing)
            session.setTransportState (TransportState::Playing);
    }
    else
    {
        return false;
    }
    return true;
}

bool TopBarComponent::pressHostSyncOrPreview (const Layout& lay, juce::Point<float> pos)
{
    // These are the plug-in's counterpart to the transport; each press flips the current session
    // value.
    if (lay.sync().contains (pos))
        session.setHostSyncEnabled (! session.isHostSyncEnabled());
    else if (lay.preview().contains (pos))
        session.setPreviewPlay (! session.isPreviewPlaying());
    else
        return false;
    return true;
}

void TopBarComponent::pressTempo (const Layout& lay, float y, bool popup)
{
    if (popup)
    {
        // A popup click opens the menu at once and returns before a drag begins, so the following
        // mouse-up does not see a plain click and opens no second menu.
        if (onTempoMenuRequested)
            onTempoMenuRequested (toScreenArea (lay.bpm()));
        return;
    }

    // Arms a drag without changing the tempo. Whether it turns out to be a click or a drag is
    // settled by bpmDragMoved, and the starting tempo is kept so that mouseDrag works from it and
    // does not add up rounded steps.
    bpmDragging = true;
    bpmDragMoved = false;
    bpmDragStartY = y;
    bpmDragStartBpm = session.getEffectiveBpm();
}

void TopBarComponent::toggleRawBypass()
{
    // The session changes first, so the callback can read the new state.
    session.setRawBypass (! session.isRawBypassed());
    if (onRawBypassChanged)
        onRawBypassChanged();
}

void TopBarComponent::startFaderDrag (float x)
{
    // There is no threshold as on the tempo pill: the press itself moves the volume to the
    // pointer.
    faderDragging = true;
    updateMasterFromMouse (x);
}

void TopBarComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (bpmDragging)
    {
        const auto d = bpmDragStartY - e.position.y; // upward is faster
        // The threshold applies until the first real movement. After that, small distances count
        // as well, so the drag can return to the starting tempo.
        if (! bpmDragMoved && std::abs (d) <= bpmDragThreshold)
            return;

        bpmDragMoved = true;
        const auto fine = e.mods.isShiftDown();
        // Computed from the whole distance since the press. From 120 BPM, 23 px up gives 140; with
        // Shift held it is 120 + 3.83, rounded to 123.8. Pressing Shift halfway rescales the
        // entire distance, so the tempo jumps at that point.
        auto bpm = juce::jlimit (minBpm, maxBpm, bpmDragStartBpm + d / (fine ? pixelsPerBpmFine : pixelsPerBpmCoarse));
        // halves away from zero (not juce::roundToInt, which rounds them to even)
        bpm = fine ? std::round (bpm * 10.0f) / 10.0f : std::round (bpm);
        session.setManualBpm (bpm, true);
        repaint();
    }
    else if (faderDragging)
    {
        updateMasterFromMouse (e.position.x);
    }
}

void TopBarComponent::mouseUp (const juce::MouseEvent& e)
{
    const auto lay = getLayout();
    // Must be worked out before the flags are cleared below. A release outside the pill is not a
    // click, even if the pointer did not count as dragged.
    const auto wasClick = bpmDragging && ! bpmDragMoved && lay.bpm().contains (e.position);

    bpmDragging = false;
    faderDragging = false;
    repaint();

    // The second click of a double-click opens nothing; a single click opens the menu once it is
    // clear that no second click follows.
    if (wasClick && e.getNumberOfClicks() < 2)
    {
        // The screen area is taken now and copied into the deferred call, because the layout is a
        // local that will be gone by then. The callback is looked up when the call runs.
        const auto area = toScreenArea (lay.bpm());
        pendingTempoMenu.defer ([this, area]
        {
            if (onTempoMenuRequested)
                onTempoMenuRequested (area);
        });
    }
}

void TopBarComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto lay = getLayout();

    // In map mode a click picks the learn target; a double-click must not reset what it picked.
    if (session.isMidiMapMode())
        return;

    if (lay.bpm().contains (e.position))
    {
        // Drops a menu still waiting from the first click, so it does not open on top of the
        // reset.
        pendingTempoMenu.cancel();
        bpmDragging = false;
        bpmDragMoved = true; // the closing mouse-up opens no menu
        // Undoes a manual tempo in the way that fits the mode: standalone goes back to the
        // preset's tempo, the plug-in to the host's.
        if (session.isStandalone())
            session.unlockAndRestorePresetBpm();
        else
            session.setHostTempoSync (true); // also lets go of the user's lock
        repaint();
    }
    else if (lay.faderHit().contains (e.position))
    {
        // The presses of the double-click have already moved the volume to the pointer through
        // startFaderDrag; this overwrites that with the default.
        session.setMasterVolume (defaultMasterVolume);
        repaint();
    }
}

//==============================================================================
bool TopBarComponent::DrawnState::operator== (const DrawnState& o) const noexcept
{
    // Covers each field that readDrawnState fills in. A new field has to be added here too, or a
    // change in it would not cause a repaint. Floats are compared exactly, so the smallest change
    // counts.
    return title == o.title && bpm == o.bpm && tuningHz == o.tuningHz && masterVolume == o.masterVolume
        && downloadProgress == o.downloadProgress && transport == o.transport && recordingSeconds == o.recordingSeconds
        && channelFilter == o.channelFilter && selected == o.selected && mappingVersion == o.mappingVersion
        && dirty == o.dirty && saveFlashing == o.saveFlashing && bpmAccent == o.bpmAccent && rawBypass == o.rawBypass
        && midiLit == o.midiLit && mapMode == o.mapMode && recording == o.recording && hostSync == o.hostSync
        && preview == o.preview && downloading == o.downloading && updateAvailable == o.updateAvailable;
}

TopBarComponent::DrawnState TopBarComponent::readDrawnState() const
{
    // Read once, so the three download fields come from the same status.
    const auto updates = session.getUpdateStatus();
    DrawnState d;
    d.title = session.getCurrentSessionTitle();
    d.bpm = session.getEffectiveBpm();
    d.tuningHz = session.getMasterTuningHz();
    d.masterVolume = session.getMasterVolume();
    d.downloading = updates.downloadingInstaller;
    d.downloadProgress = updates.downloadProgress;
    d.updateAvailable = updates.updateAvailable;
    d.transport = static_cast<int> (session.getTransportState());
    d.recording = session.isStandalone() && session.isRecording();
    // Cut to whole seconds, the precision of the time on the record pill. A running recording
    // therefore repaints the bar once a second and not at each check.
    d.recordingSeconds = d.recording ? (int) session.getRecordingDurationSeconds() : 0;
    d.channelFilter = session.getMidiChannelFilter();
    d.mapMode = session.isMidiMapMode();
    // The MIDI lamp depends on how many mappings are active. The version stands for the mappings
    // here, so they need not be compared one by one.
    d.mappingVersion = session.getMidiMappingVersion();
    d.selected = session.getSelectedStemIndex();
    d.dirty = stateDirty;
    // The countdown is reduced to on or off. Comparing the number itself would repaint the full
    // bar at each step of the flash; the same goes for the MIDI lamp below.
    d.saveFlashing = saveFlashCountdown > 0;
    d.midiLit = midiActivityCountdown > 0;
    d.bpmAccent = session.isHostTempoSync() || session.isBpmLockedByUser();
    d.rawBypass = session.isRawBypassed();
    d.hostSync = session.isHostSyncEnabled();
    d.preview = session.isPreviewPlaying();
    return d;
}

std::array<float, 2> TopBarComponent::readDrawnMeters() const
{
    std::array<float, 2> bars { session.getOutputPeakLeft(), session.getOutputPeakRight() };
    for (auto& p : bars)
    {
        p = juce::jlimit (0.0f, 1.0f, p);
        // Peaks up to 0.015 count as silence. They would be about 0.27 px tall, and without this a
        // faint changing signal would keep the meters repainting for nothing visible.
        if (p <= 0.015f)
            p = 0.0f;
    }
    return bars;
}

juce::String TopBarComponent::readCpuText() const
{
    // One decimal, so a load of 0.1234 reads "CPU 12.3%". The text is what repaintWhatMoved
    // compares, and changes too small to show cost no repaint.
    return "CPU " + juce::String (session.getCpuLoad() * 100.0, 1) + "%";
}

void TopBarComponent::repaintWhatMoved()
{
    const auto state = readDrawnState();
    const auto meters = readDrawnMeters();
    auto cpuText = readCpuText();

    // Until the first snapshot exists there is nothing to compare with, so the whole bar is
    // repainted. A change in the main state also repaints everything, which makes the smaller
    // areas below unnecessary.
    if (! drawnKnown || ! (state == drawnState))
    {
        repaint();
    }
    else
    {
        const auto lay = getLayout();
        // A fixed box that must keep covering both meters: if they move in the layout or grow,
        // this has to follow, or old pixels would stay behind. Values that did not change request
        // no repaint.
        if (meters != drawnMeters)
            repaint (juce::Rectangle<float> (lay.faderX + 69.0f, lay.cy - 12.0f, 13.0f, 24.0f).getSmallestIntegerContainer());
        if (cpuText != drawnCpuText)
            repaint (lay.cpu().getSmallestIntegerContainer());
        // The learn highlights can pulse while the state stays the same, so they are checked
        // separately, with the same spots that paintLearnTargets draws.
        if (state.mapMode)
            for (const auto& spot : learnSpotsOf (lay))
                midiui::repaintIfPulsing (*this, session, MidiTarget { spot.kind, -1, 0 }, spot.highlight);
    }

    // Stored on both paths, after the comparisons. Storing before them would compare the new
    // values with themselves and find no change.
    drawnState = state;
    drawnMeters = meters;
    drawnCpuText = std::move (cpuText);
    drawnKnown = true;
}

bool TopBarComponent::isHovered (juce::Rectangle<float> area) const noexcept
{
    return area.contains (mousePos);
}

void TopBarComponent::paint (juce::Graphics& g)
{
    const auto lay = getLayout();
    // Read once and handed on, so the MIDI button and the learn highlights agree within one paint.
    const auto mapMode = session.isMidiMapMode();

    paintBackground (g, lay);

    // The meters and the CPU readout repaint their own small areas many times a second: the
    // groups such a repaint does not touch are left out rather than drawn and clipped away.
    // Each area takes in a few pixels beyond its group's boxes for rims and antialiasing.
    const auto touched = [&g, &lay] (float left, float right)
    {
        // Tests the full height, widened by 4 px on each side. A meter repaint covers faderX + 69
        // to 82, and the fader's widened range ends at faderX + 68, so the fader is skipped.
        return g.clipRegionIntersects (juce::Rectangle<float> (left - 4.0f, 0.0f, right - left + 8.0f, lay.h).getSmallestIntegerContainer());
    };

    // The groups up to the RAW button are treated as one, because the small repaints for the
    // meters and the CPU readout lie to the right of it.
    if (touched (0.0f, lay.raw().getRight()))
    {
        theme::drawVelunWordmark (g, 24.0f, lay.h / 2.0f - 8.4f, 16.8f);
        if (lay.standalone)
            paintTransport (g, lay);
        else
            paintHostSyncAndPreview (g, lay);
        paintTitleGuides (g, lay);
        paintSaveButton (g, lay);
        paintTitleBox (g, lay);
        paintTempo (g, lay);
        paintTuningReference (g, lay);
        paintRawBypass (g, lay);
    }
    if (touched (lay.faderX - 29.0f, lay.faderX + 64.0f)) // the cap reaches 6 px past the track
        paintOutputFader (g, lay);
    if (touched (lay.meter (0).getX(), lay.meter (1).getRight()))
        paintMeters (g, lay);
    if (touched (lay.midi().getX(), lay.midi().getRight()))
        paintMidiButton (g, lay, mapMode);
    if (touched (lay.cpu().getX(), lay.cpu().getRight()))
        paintCpuLoad (g, lay);
    if (touched (lay.gearX + 1.0f, lay.gearX + 32.0f)) // the download arc reaches 2 px left of the dish
        paintSettingsGear (g, lay);
    // Comes last so the highlights lie over the controls they mark.
    if (mapMode)
        paintLearnTargets (g, lay);
}

void TopBarComponent::paintBackground (juce::Graphics& g, const Layout& lay)
{
    const auto bounds = getLocalBounds().toFloat();
    // The gradient spans the whole bar and not the clip, so a small repaint blends in with the
    // pixels around it.
    g.setGradientFill (theme::detail::verticalGradient (juce::Colour (0xff1e1e23), juce::Colour (0xff19191e), bounds));
    g.fillRect (bounds);
    if (theme::isNoiseOverlayVisible (g, 0.225f))
    {
        // No saved state is needed here: the setColour that follows replaces the tiled fill.
        g.setTiledImageFill (theme::getAnodizedNoiseTile(), 0, 0, 0.225f);
        g.fillRect (bounds);
    }
    g.setColour (juce::Colour (0x16ffffff));
    g.fillRect (0.0f, 0.0f, lay.w, 1.0f);
    g.setColour (juce::Colour (0xff282930));
    g.fillRect (0.0f, lay.h - 1.0f, lay.w, 1.0f);
}

void TopBarComponent::paintHostSyncAndPreview (juce::Graphics& g, const Layout& lay)
{
    const auto syncOn = session.isHostSyncEnabled();
    // With textPrimary as the accent, drawHardwareButton lights the body in accentEmber when on.
    theme::drawHardwareButton (g, lay.sync(), syncOn, isHovered (lay.sync()), theme::textPrimary, 12.0f);
    drawLabel (g, "SYNC", lay.sync(), theme::makeFont (9.8f, false, 0.1f), syncOn ? theme::textPrimary : theme::textMuted);

    const auto previewOn = session.isPreviewPlaying();
    const auto cy = lay.cy;
    theme::drawCircularDishButton (g, lay.preview(), previewOn, isHovered (lay.preview()));
    juce::Path triangle;
    // The x values are fixed, since this group does not move with the bar's width. They have to be
    // changed along with the preview button's place in the layout.
    triangle.addTriangle (245.9f, cy - 4.5f, 245.9f, cy + 4.5f, 254.3f, cy);
    g.setColour (previewOn ? juce::Colours::white : theme::textMuted);
    g.fillPath (triangle);
}

void TopBarComponent::paintTitleGuides (juce::Graphics& g, const Layout& lay)
{
    // hairlines leading to the save button and away from the title
    const auto guideStart = lay.leftLimit + 2.0f;
    const auto saveX = lay.save().getX();
    const auto titleRight = lay.titleX + lay.titleW;
    // More than 14 px of room, less the 6 px gap before the button, leaves a line longer than 8
    // px. In a tighter bar the line is left out, which also keeps its right end from passing its
    // left.
    if (saveX - guideStart > 14.0f)
        drawGuideLine (g, guideStart, saveX - 6.0f, lay.cy - 0.5f, true);
    if (lay.rightLimit - titleRight > 14.0f)
        drawGuideLine (g, titleRight + 6.0f, lay.rightLimit, lay.cy - 0.5f, false);
}

void TopBarComponent::paintSaveButton (juce::Graphics& g, const Layout& lay)
{
    const auto saveArea = lay.save();
    const auto flashing = saveFlashCountdown > 0;
    const auto hover = isHovered (lay.saveHit());
    theme::drawCircularDishButton (g, saveArea, flashing, hover);
    // The first match wins: the flash after a save beats the unsaved mark, and that beats
    // hovering. A hovered button therefore stays amber while there are unsaved changes.
    const auto colour = flashing ? juce::Colours::white
                      : stateDirty ? theme::accentAmber
                      : hover ? theme::textPrimary : theme::textMuted;
    theme::drawSaveIcon (g, saveArea.reduced (6.25f), colour, flashing);
}

void TopBarComponent::paintTitleBox (juce::Graphics& g, const Layout& lay)
{
    const auto tx = lay.titleX, tw = lay.titleW, ty = lay.ty, cy = lay.cy;
    const auto box = lay.title();
    const auto overBox = isHovered (box);
    // The same 22 px zones as in pressTitle, so the part that lights up is the part a click will
    // use.
    const auto overPrev = overBox && mousePos.x < tx + 22.0f;
    const auto overNext = overBox && mousePos.x >= tx + tw - 22.0f;
    const auto overMiddle = overBox && ! overPrev && ! overNext;

    g.setColour (juce::Colour (overMiddle ? 0xff18191e : 0xff111216));
    g.fillRoundedRectangle (box, 12.5f);

    if (overPrev || overNext)
    {
        juce::Graphics::ScopedSaveState state (g);
        // The highlighted end is a plain rectangle. Clipping to the box's outline keeps its
        // corners from sticking out past the rounded ends, and the saved state lifts the clip
        // afterwards.
        g.reduceClipRegion (theme::detail::roundedRectPath (box, 12.5f));
        g.setColour (juce::Colour (0x14ffffff));
        g.fillRect (overPrev ? box.withWidth (22.0f) : box.withTrimmedLeft (tw - 22.0f));
    }

    g.setColour (stateDirty ? theme::accentEmber.withAlpha (overBox ? 0.68f : 0.52f)
                            : juce::Colour (overBox ? 0xff686a75 : 0xff474952));
    theme::detail::strokeRoundedRect (g, { tx + 0.4f, ty + 0.4f, tw - 0.8f, 24.2f }, 12.5f, 0.95f);

    g.setColour (juce::Colour (0x20ffffff));
    // Rounded to whole pixels, because titleX can fall on a half and a 1 px line would then blur
    // over two columns.
    for (const auto sepX : { std::round (tx + 22.0f), std::round (tx + tw - 22.0f) })
        g.fillRect (sepX, ty + 5.0f, 1.0f, 15.0f);

    const auto chevron = [&g, cy] (float tipX, float dir, bool lit)
    {
        juce::Path p;
        // The arms lie on the side that dir points to, so 1 gives an arrow pointing left and -1
        // one pointing right.
        p.startNewSubPath (tipX + 3.6f * dir, cy - 3.6f);
        p.lineTo (tipX, cy);
        p.lineTo (tipX + 3.6f * dir, cy + 3.6f);
        g.setColour (lit ? juce::Colours::white : theme::textMuted);
        g.strokePath (p, theme::detail::roundStroke (1.35f));
    };
    chevron (tx + 9.6f, 1.0f, overPrev);
    chevron (tx + tw - 9.8f, -1.0f, overNext);

    if (stateDirty)
    {
        g.setColour (theme::accentAmber);
        g.fillEllipse (tx + 29.5f, cy - 2.4f, 4.8f, 4.8f);
    }

    // The dot for unsaved changes ends 34.3 px from the left edge; starting the text at about 37
    // instead of 30 clears it. The cast drops the fraction so the text box starts on a whole
    // pixel.
    const auto textLeft = (float) ((int) (tx + 22.0f) + (stateDirty ? 15 : 8));
    // Leaves 16 px before the right-hand zone for the caret, which is drawn from this x. At the
    // smallest title width of 138 some 70 px remain for the name.
    const auto textRight = (float) ((int) (tx + tw - 22.0f) - 16);
    drawLabel (g, session.getCurrentSessionTitle().toUpperCase(),
               { textLeft, ty, juce::jmax (24.0f, textRight - textLeft), 25.0f },
               theme::makeFont (9.9f, false, 0.09f), theme::textPrimary);
    drawLabel (g, caret(), { textRight, ty, 13.0f, 25.0f }, theme::makeFont (9.0f),
               overMiddle ? theme::textPrimary : theme::textMuted);
}

void TopBarComponent::paintTempo (juce::Graphics& g, const Layout& lay)
{
    const auto pill = lay.bpm();
    // Host tempo sync colours the pill in the plug-in alone; a tempo locked by the user does so in
    // both modes.
    const auto accent = (! lay.standalone && session.isHostTempoSync()) || session.isBpmLockedByUser();
    // The hover position is not updated during a drag, and the pointer may leave the pill, so
    // dragging counts as hovering to keep the look steady.
    const auto hover = isHovered (pill) || bpmDragging;
    theme::drawHardwareButton (g, pill, accent || bpmDragging, hover, theme::textPrimary, 12.0f);
    theme::drawNoteSyncIcon (g, { lay.bpmX + 7.5f, lay.cy - 5.5f, 11.0f, 11.0f },
                             accent ? theme::accentAmber : hover ? theme::textPrimary : theme::textMuted);
    // measured in the bold face, so the text keeps its form when a drag starts
    const auto text = fitBpmPillText (session.getEffectiveBpm(), theme::makeFont (9.6f, true, 0.04f), bpmTextWidth);
    // The width is the one the text was fitted to above. Using another here could cut off a text
    // that was measured to fit.
    drawLabel (g, text, { (float) (int) lay.bpmX + 19.0f, lay.ty, bpmTextWidth, 25.0f }, theme::makeFont (9.6f, bpmDragging, 0.04f),
               hover || accent ? theme::textPrimary : theme::textRow);
}

void TopBarComponent::paintTuningReference (juce::Graphics& g, const Layout& lay)
{
    const auto r = lay.tuning();
    const auto at432 = isNear432 (session.getMasterTuningHz());
    g.setColour (juce::Colour (0xff131317));
    g.fillRoundedRectangle (r, 12.0f);
    // The alternate tuning's outline takes precedence over the hover one, so hovering makes no
    // difference while it is active.
    g.setColour (juce::Colour (at432 ? 0xff787b88 : isHovered (r) ? 0xff50525c : 0xff32333b));
    // The fixed size is that of a 46 by 25 box inset by 0.4 on each side, and must follow if the
    // pill's size changes.
    theme::detail::strokeRoundedRect (g, { r.getX() + 0.4f, r.getY() + 0.4f, 45.2f, 24.2f }, 12.0f, 0.85f);
    drawLabel (g, at432 ? "432 Hz" : "440 Hz", r, theme::makeFont (9.8f, false, 0.04f),
               at432 ? theme::textPrimary : theme::textMuted);
}

void TopBarComponent::paintRawBypass (juce::Graphics& g, const Layout& lay)
{
    const auto r = lay.raw();
    const auto on = session.isRawBypassed();
    const auto hover = isHovered (r);
    theme::drawHardwareButton (g, r, on, hover, theme::accentAmber, 12.0f);
    if (on)
    {
        g.setColour (theme::accentAmber.withAlpha (0.3f));
        // Starts 1.8 px left of the lamp and is 3.6 wider, so both are centred 9.8 px from the
        // button's left edge. It goes first, under the lamp.
        g.fillEllipse (r.getX() + 5.7f, lay.cy - 4.3f, 8.2f, 8.2f);
    }
    g.setColour (on ? theme::accentAmber : hover ? theme::textMuted : theme::textDim);
    g.fillEllipse (r.getX() + 7.5f, lay.cy - 2.3f, 4.6f, 4.6f);
    drawLabel (g, "RAW", { (float) (int) r.getX() + 14.0f, lay.ty, 30.0f, 25.0f }, theme::makeFont (9.3f, on, 0.07f),
               on ? juce::Colours::white : hover ? theme::textPrimary : theme::textMuted);
}

void TopBarComponent::paintOutputFader (juce::Graphics& g, const Layout& lay)
{
    const auto fx = lay.faderX;
    drawLabel (g, "OUT", { (float) (int) fx - 29.0f, lay.ty, 25.0f, 25.0f }, theme::makeFont (9.2f, false, 0.1f),
               theme::textMuted, juce::Justification::centredRight);
    // The reverse of updateMasterFromMouse: dividing by the maximum turns the volume back into a
    // 0..1 position, and a volume outside the range is held at the end of the track.
    theme::drawHardwareFader (g, lay.fader(), juce::jlimit (0.0f, 1.0f, session.getMasterVolume() / maxMasterVolume),
                              isHovered ({ fx - 4.0f, lay.ty - 4.0f, 70.0f, 33.0f }), faderDragging, 1.0f);
}

void TopBarComponent::paintMeters (juce::Graphics& g, const Layout& lay)
{
    const auto peaks = readDrawnMeters();
    for (int i = 0; i < 2; ++i)
    {
        const auto m = lay.meter (i);
        g.setColour (juce::Colour (0xff0a0a0d));
        g.fillRoundedRectangle (m, 2.2f);
        const auto p = peaks[(size_t) i];
        if (p > 0.0f)
        {
            // The bar grows upward from a fixed foot 19.4 px below the box's top. A peak of 0.5 is
            // 8.9 px tall and starts at 10.5; a full peak fills the 17.8 px.
            const auto barH = 17.8f * p;
            g.setColour (juce::Colour (0xfff2f2f6));
            g.fillRoundedRectangle (m.getX() + 1.6f, m.getY() + 1.6f + 17.8f - barH, 1.2f, barH, 0.6f);
        }
        g.setColour (juce::Colour (0xff7e808a));
        // Stroked after the bar, so the frame stays whole over it.
        theme::detail::strokeRoundedRect (g, { m.getX() + 0.4f, m.getY() + 0.4f, 3.6f, 20.2f }, 2.2f, 0.95f);
    }
}

void TopBarComponent::paintMidiButton (juce::Graphics& g, const Layout& lay, bool mapMode)
{
    const int activeMappings = session.getMidiMappingView().activeCount;

    const auto r = lay.midi();
    const auto mx = lay.midiX, cy = lay.cy;
    const auto hover = isHovered (r);
    theme::drawHardwareButton (g, r, mapMode, hover, midiui::midiViolet, 12.0f);

    // The lamp shows one thing at a time: incoming MIDI in white first, then map mode in violet,
    // and otherwise whether there are active mappings.
    if (midiActivityCountdown > 0)
        drawLamp (g, mx + 7.5f, cy, juce::Colours::white, true);
    else if (mapMode)
        drawLamp (g, mx + 7.5f, cy, midiui::midiViolet.brighter (0.35f), true);
    else
        drawLamp (g, mx + 7.5f, cy, activeMappings > 0 ? theme::textPrimary : theme::textDim, false);

    const auto channel = session.getMidiChannelFilter();
    // Channel 0 shows the plain name; a filter on channel 5 shows "M:5".
    drawLabel (g, channel == 0 ? juce::String ("MIDI") : "M:" + juce::String (channel),
               { (float) (int) mx + 14.0f, lay.ty, 34.0f, 25.0f }, theme::makeFont (9.4f, mapMode, 0.07f),
               mapMode ? juce::Colours::white : hover ? theme::textPrimary : theme::textRow);
    g.setColour (juce::Colour (0xff2e3038));
    g.fillRect ((float) (int) (mx + 48.0f), lay.ty + 5.0f, 1.0f, 15.0f);
    drawLabel (g, caret(), { mx + 48.0f, lay.ty, 16.0f, 25.0f }, theme::makeFont (9.0f),
               mapMode ? juce::Colours::white : theme::textMuted);
}

void TopBarComponent::paintCpuLoad (juce::Graphics& g, const Layout& lay)
{
    drawLabel (g, readCpuText(), lay.cpu(),
               theme::makeFont (9.4f, false, 0.04f), theme::textDim, juce::Justification::centredRight);
}

void TopBarComponent::paintSettingsGear (juce::Graphics& g, const Layout& lay)
{
    // the dish, with the update's download progress round it or a badge when one is waiting
    const auto gx = lay.gearX, gy = lay.gy;
    theme::drawCircularDishButton (g, lay.gear(), false, gearHovered);
    theme::drawGearIcon (g, { gx + 6.2f, gy + 6.2f, 15.6f, 15.6f }, gearHovered ? theme::textPrimary : theme::textMuted);

    const auto updates = session.getUpdateStatus();
    if (updates.downloadingInstaller)
    {
        const auto progress = updates.downloadProgress;
        // Below 5 percent the arc stays at pi / 10, exactly a twentieth of the circle, so a
        // download that has just begun is visible and the arc does not jump when it passes that
        // point. Progress above 1 is held at a full turn.
        const auto end = progress < 0.05f ? juce::MathConstants<float>::pi / 10.0f
                                          : juce::MathConstants<float>::twoPi * juce::jmin (1.0f, progress);
        juce::Path arc;
        // Starts at the top and runs clockwise, 1.2 px outside a 28 px dish. Half of the 1.8 px
        // stroke comes on top, so it reaches 2.1 px past the dish, and the area tested in paint
        // allows for it.
        arc.addCentredArc (gx + 14.0f, gy + 14.0f, 15.2f, 15.2f, 0.0f, 0.0f, end, true);
        g.setColour (theme::accentAmber);
        g.strokePath (arc, theme::detail::roundStroke (1.8f));
    }
    else if (updates.updateAvailable)
    {
        // The badge appears when no download is running. Halo and dot share one centre, 24.1 px
        // across and 4.1 down from the gear's corner.
        g.setColour (theme::accentAmber.withAlpha (0.28f));
        g.fillEllipse (gx + 19.8f, gy - 0.2f, 8.6f, 8.6f);
        g.setColour (theme::accentAmber);
        g.fillEllipse (gx + 21.5f, gy + 1.5f, 5.2f, 5.2f);
    }
}

void TopBarComponent::paintLearnTargets (juce::Graphics& g, const Layout& lay)
{
    const auto selected = session.getSelectedStemIndex();
    for (const auto& spot : learnSpotsOf (lay))
        midiui::drawControlHighlight (g, spot.highlight, session, MidiTarget { spot.kind, -1, 0 }, selected,
                                      spot.corner, true);
}

void TopBarComponent::paintTransport (juce::Graphics& g, const Layout& lay)
{
    // Read once, so the three buttons cannot show two states as current in the same paint.
    const auto state = session.getTransportState();
    const auto cy = lay.cy;
    const auto glyph = [] (bool on) { return on ? juce::Colours::white : theme::textMuted; };

    const auto playing = state == TransportState::Playing;
    theme::drawCircularDishButton (g, lay.play(), playing, isHovered (lay.play()));
    juce::Path triangle;
    // A triangle's visual weight lies a third of the way from its flat side. Starting 3.2 px left
    // of the centre with a width of 8.4 puts that point within half a pixel of the middle of the
    // dish.
    const auto px = lay.play().getCentreX() - 3.2f;
    triangle.addTriangle (px, cy - 4.5f, px, cy + 4.5f, px + 8.4f, cy);
    g.setColour (glyph (playing));
    g.fillPath (triangle);

    const auto paused = state == TransportState::Paused;
    theme::drawCircularDishButton (g, lay.pause(), paused, isHovered (lay.pause()));
    g.setColour (glyph (paused));
    const auto pcx = lay.pause().getCentreX();
    // The two bars mirror each other round the centre: -3.8 to -1.0 and 1.0 to 3.8.
    g.fillRoundedRectangle (pcx - 3.8f, cy - 4.5f, 2.8f, 9.0f, 0.6f);
    g.fillRoundedRectangle (pcx + 1.0f, cy - 4.5f, 2.8f, 9.0f, 0.6f);

    const auto stopped = state == TransportState::Stopped;
    // The dish is not drawn as on when stopped, since that is the resting state; the glyph is
    // merely a little brighter.
    theme::drawCircularDishButton (g, lay.stop(), false, isHovered (lay.stop()));
    g.setColour (stopped ? theme::textPrimary : theme::textMuted);
    g.fillRoundedRectangle (juce::Rectangle<float> (8.0f, 8.0f).withCentre (lay.stop().getCentre()), 1.2f);

    const auto rec = lay.record();
    // Uses the layout's flag and does not ask the session again, so the shape drawn fits the width
    // that the layout gave this button.
    if (lay.recording)
    {
        // a pill wide enough for the running time
        theme::drawHardwareButton (g, rec, true, isHovered (rec), theme::recRed, 14.0f);
        g.setColour (theme::recRed);
        g.fillEllipse (rec.getX() + 9.0f, cy - 3.5f, 7.0f, 7.0f);
        const auto seconds = (int) session.getRecordingDurationSeconds();
        // Minutes are not folded into hours: 3725 seconds read 62:05. The left trim clears the red
        // dot, which ends 16 px in.
        drawLabel (g, juce::String::formatted ("%02d:%02d", seconds / 60, seconds % 60),
                   rec.withTrimmedLeft (18.0f).withTrimmedRight (4.0f), theme::makeFont (9.6f, true, 0.04f),
                   juce::Colours::white);
    }
    else
    {
        const auto hover = isHovered (rec);
        theme::drawCircularDishButton (g, rec, false, hover);
        // At rest the red is made duller and darker, so that the full colour is kept for hovering
        // and for a running recording.
        g.setColour (hover ? theme::recRed : theme::recRed.withMultipliedSaturation (0.6f).withMultipliedBrightness (0.8f));
        g.fillEllipse (juce::Rectangle<float> (8.0f, 8.0f).withCentre (rec.getCentre()));
    }
}

} // namespace velun
