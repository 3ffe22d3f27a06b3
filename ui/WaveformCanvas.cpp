/*
 * Shows the selected track's waveform with its play region, playhead and grains above a strip of
 * buttons, and turns presses, drags and file drops into calls on the session. The session is read
 * afresh for each paint, press and refresh; kept here are the cached backdrop, the last drawn
 * state, the drag mode, the hover point and the flash count. Painting, hit tests and partial
 * repaints share the same bounds functions, so a change to one of those reaches them together.
 * repaintWhatMoved compares the new state with the last and repaints everything or just the moving
 * parts.
 */
#include "ui/WaveformCanvas.h"

#include "processor/SessionFace.h"
#include "ui/CachedPictureBlit.h"
#include "ui/MidiLearnUi.h"
#include "ui/RandomizerPopover.h"
#include "ui/SoftShadow.h"
#include "ui/ThemePalette.h"
#include "ui/ThemePrimitives.h"
#include "ui/VelunLookAndFeel.h"

#include <algorithm>
#include <array>
#include <memory>
#include <cmath>

namespace velun
{
namespace
{
constexpr float stripButtonHeight = 23.0f;
constexpr float minDrawnRegion = 0.015f;  // a thinner region is drawn this wide
// Wider than minDrawnRegion, so a region left by a drag is drawn at its true width; the drawn
// minimum matters for regions set in other ways.
constexpr float minRegionGap = 0.02f;     // the handles never come closer than this
// The value flashCountdown gets after a randomize; the button is drawn lit while the count is
// above 0.
constexpr int flashTicks = 14;

// Target kinds of the mappable elements
constexpr int loopKind = (int) MidiTargetKind::LoopMode, regionStartKind = (int) MidiTargetKind::RegionStart, regionEndKind = (int) MidiTargetKind::RegionEnd, playheadKind = (int) MidiTargetKind::PlayheadPosition, randomizeKind = (int) MidiTargetKind::RandomizeTrigger;

const char* const loopModeNames[] { "FORWARD", "PENDULUM", "REVERSE", "FREEZE", "RANDOM" };

/** A plot smaller than 40 x 30 px is not drawn. */
bool isTooSmallToDraw (juce::Rectangle<float> plot) { return plot.getWidth() < 40.0f || plot.getHeight() < 30.0f; }

// Halves away from zero: pixel positions of the rulers.
float roundPx (float v) { return std::round (v); }

bool isPopupPress (const juce::MouseEvent& e) { return e.mods.isRightButtonDown() || e.mods.isCtrlDown(); }

juce::Point<float> grainCentre (const GrainPicture::Grain& grain, juce::Rectangle<float> plot)
{
    return { plot.getX() + grain.position * plot.getWidth(), plot.getY() + grain.row * plot.getHeight() };
}

/** The unit of a grain's dots: the widest is 4.4 of it across. */
float grainSize (const GrainPicture::Grain& grain)
{
    // For values from 0 to 1 the unit runs from 0.65 * 3.8 = 2.47 to 1 * 14.3 = 14.3, which makes
    // the widest dot 10.9 to 62.9 px across. Drawing and collectMovingAreas both use it, so the
    // repainted area follows the dot's size.
    return (0.65f + 0.35f * grain.amplitude) * (3.8f + 10.5f * grain.lengthValue);
}

float playheadX (juce::Rectangle<float> plot, float s, float e, float playhead)
{
    // jlimit needs s <= e; getMarkerXs ensures that by widening the end first.
    return plot.getX() + juce::jlimit (s, e, playhead) * plot.getWidth();
}

// One number standing for the bars, so that drawnState and staticKey can notice changed audio
// without keeping a copy of the overview.
float sumOf (const TrackOverview& overview)
{
    float sum = 0.0f;
    for (auto v : overview)
        sum += v;
    return sum;
}

void drawCentredText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, juce::Font font,
                      juce::Colour colour)
{
    g.setColour (colour);
    g.setFont (font);
    g.drawText (text, box, juce::Justification::centred, false);
}
} // namespace

//==============================================================================
WaveformCanvas::WaveformCanvas (SessionFace& s) : session (s)
{
    // JUCE then also repaints when the mouse enters, leaves, is pressed or is released.
    setRepaintsOnMouseActivity (true);
}

WaveformCanvas::~WaveformCanvas() = default;

juce::Rectangle<float> WaveformCanvas::getGlassScreenBounds() const
{
    // A canvas of 800 x 200 px gets a glass of 752 x 154 at (24, 10), with 36 px left below it for
    // the strip. The min and max calls keep the sizes from going negative while the canvas is very
    // small or not yet sized.
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto t = std::min (h, 10.0f);
    const auto b = std::min (h - t, 36.0f);
    return { 24.0f, t, std::max (w - 48.0f, 0.0f), std::max (h - t - b, 0.0f) };
}

juce::Rectangle<float> WaveformCanvas::getWavePlotBounds() const
{
    // The plot is the track's 0 to 1 range in pixels. The 800 x 200 canvas gives 716 x 130 at (42,
    // 22); the 18 px at both sides leave room for handles standing at 0 and 1.
    const auto glass = getGlassScreenBounds();
    return { glass.getX() + 18.0f, glass.getY() + 12.0f, std::max (glass.getWidth() - 36.0f, 0.0f),
             std::max (glass.getHeight() - 24.0f, 0.0f) };
}

WaveformCanvas::Strip WaveformCanvas::getStrip() const
{
    Strip s;
    // r is the glass's right edge. Loop and full are placed from the left, the others back from r:
    // with r = 776, undo starts at 524, randomize at 554 and copy at 680. The places are fixed, so
    // a hidden FULL or undo button leaves a gap and moves nothing.
    s.r = 24.0f + std::max ((float) getWidth() - 48.0f, 0.0f);
    s.y0 = (float) getHeight() - 26.0f;
    s.loop = { 24.0f, s.y0, 134.0f, stripButtonHeight };
    s.full = { 166.0f, s.y0, 48.0f, stripButtonHeight };
    s.undo = { s.r - 252.0f, s.y0, 24.0f, stripButtonHeight };
    s.randomize = { s.r - 222.0f, s.y0, 118.0f, stripButtonHeight };
    s.copy = { s.r - 96.0f, s.y0, 96.0f, stripButtonHeight };
    return s;
}

WaveformCanvas::MarkerXs WaveformCanvas::getMarkerXs (const TrackWaveformView& view, float playhead) const
{
    const auto plot = getWavePlotBounds();
    const auto s = view.regionStart;
    // A region of 0.5 to 0.505 is drawn as 0.5 to 0.515, so its two handles stay apart. The
    // playhead is held inside this drawn region, not the stored one.
    const auto e = std::max (view.regionEnd, s + minDrawnRegion);
    return { plot.getX() + s * plot.getWidth(), plot.getX() + e * plot.getWidth(), playheadX (plot, s, e, playhead) };
}

std::array<WaveformCanvas::LearnSpot, WaveformCanvas::numLearnSpots> WaveformCanvas::getLearnSpots (MarkerXs marks) const
{
    const auto glass = getGlassScreenBounds();
    const auto strip = getStrip();
    // -1 when the MIDI rack follows the selection, otherwise the selected stem's index. The
    // randomize target below uses -1 in both cases.
    const auto stemIndex = session.isMidiRackFollowingSelection() ? -1 : session.getSelectedStemIndex();
    const auto handleTop = glass.getY() + 12.0f, handleHeight = glass.getHeight() - 24.0f;
    // a box under the playhead that follows it, kept clear of the glass's ends
    const auto xPlay = juce::jmax (glass.getX() + 28.0f, juce::jmin (marks.playhead - 23.0f, glass.getRight() - 74.0f));

    std::array<LearnSpot, numLearnSpots> spots;
    // The two handle boxes mirror each other: both reach 10 px outside the region and 16 px into
    // it.
    spots[regionStartSpot] = { { marks.start - 10.0f, handleTop, 26.0f, handleHeight }, { regionStartKind, stemIndex, 0 }, 5.0f, true };
    spots[regionEndSpot] = { { marks.end - 16.0f, handleTop, 26.0f, handleHeight }, { regionEndKind, stemIndex, 0 }, 5.0f, true };
    // The box is 46 px wide, so the limit of 74 px from the right edge keeps 28 px clear, as on
    // the left. On a very narrow glass the left limit wins.
    spots[playheadSpot] = { { xPlay, glass.getBottom() - 24.0f, 46.0f, 19.0f }, { playheadKind, stemIndex, 0 }, 5.0f, true };
    spots[loopSpot] = { strip.loop, { loopKind, stemIndex, 0 }, 6.0f, false };
    spots[randomizeSpot] = { strip.randomize, { randomizeKind, -1, 0 }, 6.0f, false };
    return spots;
}

bool WaveformCanvas::isSupportedAudioPath (const juce::String& path)
{
    // Goes by the name's ending in either case and opens no file.
    for (auto* ext : { ".wav", ".aif", ".aiff", ".flac", ".mp3", ".ogg" })
        if (path.endsWithIgnoreCase (ext))
            return true;
    return false;
}

// One match is enough to accept the drag; filesDropped hands over the whole list and reports what
// the session refused.
bool WaveformCanvas::containsSupportedAudioPath (const juce::StringArray& paths)
{
    for (const auto& path : paths)
        if (isSupportedAudioPath (path))
            return true;
    return false;
}

//==============================================================================
void WaveformCanvas::paint (juce::Graphics& g)
{
    const auto glass = getGlassScreenBounds();
    const auto plot = getWavePlotBounds();
    // collectMovingAreas and repaintPulsingLearnSpot make the same test, so they ask for no
    // repaint of things that are not drawn.
    if (isTooSmallToDraw (plot))
        return;

    const auto track = session.getSelectedTrack();
    const auto view = session.getTrackWaveform (track);
    // Without a track there is no strip, handle or playhead, and mouseDown ignores presses in this
    // state too.
    if (! view.present)
    {
        drawScreen (g, glass, plot);
        g.setColour (juce::Colour (0xff292a32));
        g.drawRoundedRectangle (glass.reduced (0.5f), 14.0f, 1.0f);
        drawCentredText (g, "Drop audio files (.wav, .aif, .flac, .mp3) onto viewport or click + ADD", glass,
                         theme::makeFont (12.5f, false, 0.04f), theme::textMuted);
        if (fileDragOver)
        {
            g.setColour (theme::textPrimary.withAlpha (0.08f));
            g.fillRoundedRectangle (glass, 14.0f);
            g.setColour (theme::textPrimary.withAlpha (0.65f));
            g.drawRoundedRectangle (glass, 14.0f, 1.5f);
        }
        return;
    }

    const auto s = view.regionStart;
    const auto e = std::max (view.regionEnd, s + minDrawnRegion);
    const auto picture = session.getTrackGrainPicture (track);
    // The playhead comes from the same picture as the grains, so the two belong together.
    const auto marks = getMarkerXs (view, picture.playhead);
    const auto rawBypass = session.isRawBypassed();
    const auto grainsShown = view.grainEnabled && ! rawBypass;

    // The backdrop covers the glass and must come first. The handles, grains and playhead are left
    // out of its cache because they change with a drag or from moment to moment.
    drawStaticLayer (g, track, glass, plot, s, e, grainsShown);

    drawRegionHandle (g, marks.start, glass.getY() + 9.0f, glass.getBottom() - 9.0f, true, dragMode == 2);
    drawRegionHandle (g, marks.end, glass.getY() + 9.0f, glass.getBottom() - 9.0f, false, dragMode == 3);

    if (grainsShown)
        drawStemGrains (g, plot, picture);

    if (rawBypass)
    {
        const juce::Rectangle<float> badge (glass.getRight() - 94.0f, glass.getY() + 10.0f, 80.0f, 19.0f);
        g.setColour (juce::Colour (0xd814151b));
        g.fillRoundedRectangle (badge, 9.5f);
        g.setColour (theme::accentAmber.withAlpha (0.72f));
        g.drawRoundedRectangle (badge.reduced (0.4f), 9.5f, 0.9f);
        drawCentredText (g, "RAW AUDIO", badge, theme::makeFont (8.4f, true, 0.1f), theme::accentAmber);
    }

    // playhead, held inside the drawn region
    const auto xPlayhead = marks.playhead;
    g.setColour (juce::Colours::white.withAlpha (0.14f));
    g.drawLine (xPlayhead, glass.getY() + 4.0f, xPlayhead, glass.getBottom() - 4.0f, 4.5f);
    g.setColour (juce::Colours::white.withAlpha (0.94f));
    g.drawLine (xPlayhead, glass.getY() + 4.0f, xPlayhead, glass.getBottom() - 4.0f, 1.4f);
    {
        // Dragging the playhead makes its tab wider, 10 px instead of 8.4; the moving area of 16
        // px holds both.
        const auto w = dragMode == 1 ? 10.0f : 8.4f;
        const juce::Rectangle<float> tab (xPlayhead - w / 2.0f, glass.getBottom() - 11.5f, w, 9.5f);
        g.setColour (juce::Colour (0xff18191e));
        g.fillRoundedRectangle (tab, 2.2f);
        g.setColour (juce::Colours::white.withAlpha (0.9f));
        g.drawRoundedRectangle (tab, 2.2f, 1.0f);
    }

    g.setColour (juce::Colour (0xff2b2c34));
    g.drawRoundedRectangle (glass.reduced (0.5f), 14.0f, 0.95f);

    drawStrip (g, view);

    if (fileDragOver)
    {
        g.setColour (theme::textPrimary.withAlpha (0.08f));
        g.fillRoundedRectangle (glass, 14.0f);
        g.setColour (theme::textPrimary.withAlpha (0.65f));
        g.drawRoundedRectangle (glass, 14.0f, 1.5f);
    }

    // Drawn last, so the highlights lie over the controls they mark, in the areas that presses in
    // map mode use.
    if (session.isMidiMapMode())
    {
        const auto selected = session.getSelectedStemIndex();
        for (const auto& spot : getLearnSpots (marks))
            midiui::drawControlHighlight (g, spot.area, session, spot.target, selected, spot.corner, spot.compact);
    }
}

bool WaveformCanvas::DrawnState::operator== (const DrawnState& o) const noexcept
{
    // What paint() shows apart from the playhead, the grains, the hover and the drag and file-drag
    // looks. Anything new that it draws from the session has to be added here, or repaintWhatMoved
    // will not notice it changing.
    return track == o.track && start == o.start && end == o.end && overviewSum == o.overviewSum && loopMode == o.loopMode
        && rawBypass == o.rawBypass && grainsShown == o.grainsShown && canUndo == o.canUndo && scopeAll == o.scopeAll
        && locks == o.locks && clip == o.clip && flashing == o.flashing && learning == o.learning
        && mappingVersion == o.mappingVersion;
}

WaveformCanvas::DrawnState WaveformCanvas::readDrawnState() const
{
    DrawnState d;
    const auto track = session.getSelectedTrack();
    const auto view = session.getTrackWaveform (track);
    d.learning = session.isMidiMapMode();
    d.mappingVersion = session.getMidiMappingVersion();
    // Kept as on or off instead of the count, so a flash costs a full repaint when it starts and
    // when it ends, not at each step.
    d.flashing = flashCountdown > 0;
    d.canUndo = session.canUndoRandomize();
    d.scopeAll = session.isRandomizeScopeAll();
    d.locks = session.hasRandomizerLocks();
    d.clip = session.hasAllModulesClip();
    d.rawBypass = session.isRawBypassed();
    // With no track the fields below stay as constructed, so an empty canvas compares equal from
    // one call to the next.
    if (view.present)
    {
        d.track = track;
        d.start = view.regionStart;
        d.end = view.regionEnd;
        d.overviewSum = sumOf (session.getTrackOverview (track));
        d.loopMode = view.loopMode;
        d.grainsShown = view.grainEnabled && ! d.rawBypass;
    }
    return d;
}

void WaveformCanvas::collectMovingAreas (std::vector<juce::Rectangle<float>>& areas) const
{
    // Clearing keeps the vector's memory, so refilling it on later calls seldom allocates.
    areas.clear();
    const auto track = session.getSelectedTrack();
    const auto view = session.getTrackWaveform (track);
    const auto plot = getWavePlotBounds();
    if (! view.present || isTooSmallToDraw (plot))
        return;

    // As paint() places them: the playhead's glow, line and tab, in map mode the learn highlight
    // that follows it, and every grain's widest dot.
    const auto glass = getGlassScreenBounds();
    const auto picture = session.getTrackGrainPicture (track);
    const auto marks = getMarkerXs (view, picture.playhead);
    // 8 px to both sides covers the 4.5 px glow and the tab at its widest, 10 px plus its outline.
    areas.push_back ({ marks.playhead - 8.0f, glass.getY(), 16.0f, glass.getHeight() });
    if (session.isMidiMapMode())
        areas.push_back (midiui::getHighlightPaintArea (getLearnSpots (marks)[playheadSpot].area).toFloat());

    // The same condition under which paint() leaves the grains out.
    if (! view.grainEnabled || session.isRawBypassed())
        return;
    for (int i = 0; i < picture.count; ++i)
    {
        const auto& grain = picture.grains[(size_t) i];
        // The widest dot plus 1 px all round for its soft edge: a unit of 10 gives 46 px.
        const auto side = 4.4f * grainSize (grain) + 2.0f;
        areas.push_back (juce::Rectangle<float> (side, side).withCentre (grainCentre (grain, plot)));
    }
}

void WaveformCanvas::repaintWhatMoved()
{
    const auto state = readDrawnState();
    collectMovingAreas (movingAreas);

    // The first call has nothing to compare with and repaints the whole canvas, as does any change
    // outside the moving parts.
    if (! drawnKnown || ! (state == drawnState))
    {
        repaint();
    }
    else
    {
        // The areas are compared in the order they were collected: playhead, highlight, grains. A
        // grain that starts or ends changes the count and so counts as movement.
        if (movingAreas != drawnMovingAreas)
        {
            // Where they were and where they are, as one rectangle: JUCE's renderer clips every
            // fill and image to each rectangle of a repaint, so many small ones cost more.
            juce::Rectangle<float> moved;
            // The old places are included so that what stood there is painted over. A playhead
            // going from x 100 to 103 covers 92 to 108 and 95 to 111, so 92 to 111 is repainted,
            // rounded outwards to whole pixels.
            for (const auto* areas : { &drawnMovingAreas, &movingAreas })
                for (const auto& area : *areas)
                    moved = moved.isEmpty() ? area : moved.getUnion (area);
            repaint (moved.getSmallestIntegerContainer());
        }
        if (state.learning)
            repaintPulsingLearnSpot();
    }

    drawnState = state;
    // Done after a full repaint as well, because the next partial one needs to know where things
    // were last drawn. The swap keeps both buffers for reuse.
    std::swap (drawnMovingAreas, movingAreas);
    drawnKnown = true;
}

void WaveformCanvas::repaintPulsingLearnSpot()
{
    const auto track = session.getSelectedTrack();
    const auto view = session.getTrackWaveform (track);
    if (! view.present || isTooSmallToDraw (getWavePlotBounds()))
        return; // paint() shows no highlights then

    const auto marks = getMarkerXs (view, session.getTrackGrainPicture (track).playhead);
    // The other spots may pulse while nothing moves, and the area comparison would miss that.
    for (const auto& spot : getLearnSpots (marks))
        midiui::repaintIfPulsing (*this, session, spot.target, spot.area);
}

// Painted straight to the screen when there is no track, and into the cached layer otherwise.
void WaveformCanvas::drawScreen (juce::Graphics& g, juce::Rectangle<float> glass, juce::Rectangle<float> plot) const
{
    // screen edge and body
    g.setColour (juce::Colour (0x1affffff));
    g.drawRoundedRectangle ({ glass.getX() - 1.0f, glass.getY() - 0.2f, glass.getWidth() + 2.0f, glass.getHeight() + 2.0f },
                            15.0f, 0.9f);
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff060609), glass.getY(), juce::Colour (0xff0a0a0e),
                                                       glass.getBottom()));
    g.fillRoundedRectangle (glass, 14.0f);
    {
        // the glass is sunk into the panel; the blurred masks are cached, so a repaint only blits
        juce::Path glassShape;
        glassShape.addRoundedRectangle (glass, 14.0f);
        theme::drawInnerShadow (g, glassShape, { juce::Colour (0xeb000000), 16, { 0, 4 } });
        theme::drawInnerShadow (g, glassShape, { juce::Colour (0x90000000), 4, { 0, 1 } });
    }

    // rulers, fading towards both ends
    for (int i = 0; i <= 72; ++i)
    {
        // Every sixth of the 73 ticks is long, which makes 13. Rounding x keeps the 1 px ticks on
        // whole pixels, so they are equally sharp.
        const auto major = i % 6 == 0;
        const auto x = roundPx (plot.getX() + 12.0f + ((float) i / 72.0f) * (plot.getWidth() - 24.0f));
        // The sine is 0 at both ends and 1 in the middle, so the opacity goes from 0.35 up to 1
        // and back.
        const auto alpha = 0.35f + 0.65f * std::sin (juce::MathConstants<float>::pi * (float) i / 72.0f);
        g.setColour (juce::Colour (major ? 0xff4c4e59 : 0xff2d2e36).withMultipliedAlpha (alpha));
        g.fillRect (x, glass.getY() + 7.5f, 1.0f, major ? 4.2f : 2.2f);
    }
    for (int j = 0; j <= 28; ++j)
    {
        // Every fourth of the 29 ticks is long; all of them end 9 px in from the glass's right
        // edge and grow to the left.
        const auto major = j % 4 == 0;
        const auto y = roundPx (glass.getY() + 18.0f + ((float) j / 28.0f) * (glass.getHeight() - 36.0f));
        const auto length = major ? 4.0f : 2.0f;
        g.setColour (juce::Colour (major ? 0xff454752 : 0xff282930));
        g.fillRect (glass.getRight() - 9.0f - length, y, length, 1.0f);
    }
    const auto centreY = plot.getY() + plot.getHeight() / 2.0f;
    g.setColour (juce::Colour (0xff15151b));
    g.fillRect (plot.getX(), roundPx (centreY), plot.getWidth() - 12.0f, 1.0f);
}

void WaveformCanvas::drawStaticLayer (juce::Graphics& g, const TrackRef& track, juce::Rectangle<float> glass,
                                      juce::Rectangle<float> plot, float s, float e, bool grainsShown)
{
    // The screen, the region's glow and the bars change only with the region, the size, the
    // audio or whether grains show: between those they are one cached picture, so a repaint
    // while grains move only blits them.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto overview = session.getTrackOverview (track);
    // The plot stands for the canvas size and with it for the glass. The scale belongs to the key
    // because the picture is held in physical pixels and would blur on a display with another
    // scale.
    const StaticKey key { track, s, e, plot, scale, sumOf (overview), grainsShown };
    if (staticLayer.isNull() || ! (key == staticKey))
    {
        staticKey = key;
        // A canvas of 800 x 200 at scale 1.5 needs 1200 x 300 pixels. The transform below lets the
        // drawing code keep using the canvas's own coordinates. The max calls avoid an image of
        // zero size.
        staticLayer = juce::Image (juce::Image::ARGB, std::max (1, juce::roundToInt ((float) getWidth() * scale)),
                                   std::max (1, juce::roundToInt ((float) getHeight() * scale)), true);
        juce::Graphics bg (staticLayer);
        bg.addTransform (juce::AffineTransform::scale (scale));
        drawScreen (bg, glass, plot);

        const auto centreY = plot.getY() + plot.getHeight() / 2.0f;
        const auto xStart = plot.getX() + s * plot.getWidth();
        const auto xEnd = plot.getX() + e * plot.getWidth();

        // region shading
        {
            juce::Graphics::ScopedSaveState save (bg);
            juce::Path clip;
            clip.addRoundedRectangle (glass.reduced (1.0f), 13.0f);
            // The glow is filled as a plain rectangle over the glass's full height; without the
            // clip it would show in the rounded corners when the region reaches an end.
            bg.reduceClipRegion (clip);
            const auto cx = (xStart + xEnd) / 2.0f, cy = centreY + 0.12f * plot.getHeight();
            // A narrow region still gets a soft glow: 200 px would give a radius of 110, so 120 is
            // used, while 716 px gives about 394.
            const auto radius = std::max (0.55f * (xEnd - xStart), 120.0f);
            const auto ember = theme::accentEmber.withAlpha (grainsShown ? 0.13f : 0.04f);
            bg.setGradientFill (juce::ColourGradient (ember, cx, cy, ember.withAlpha (0.0f), cx + radius, cy, true));
            bg.fillRect (juce::Rectangle<float> (xStart, glass.getY(), std::max (xEnd - xStart, 2.0f), glass.getHeight()));
        }

        // bars
        constexpr auto numBars = (int) std::tuple_size<TrackOverview>::value;
        const auto q = plot.getWidth() / (float) numBars;
        // The bar takes 54 % of its slot within limits: a 5 px slot gives 2.7 px, a 2 px slot 1.6
        // and a 10 px slot 3.2. It is centred in the slot.
        const auto bw = juce::jlimit (1.6f, 3.2f, q * 0.54f);
        for (int i = 0; i < numBars; ++i)
        {
            const auto t = ((float) i + 0.5f) / (float) numBars;
            // Half the bar's height, as it is mirrored about the centre line. In a plot 130 px
            // high a value of 1 gives 52, so 104 px in all; silence still shows as 3.6 px.
            const auto h = std::max (overview[(size_t) i] * 0.4f * plot.getHeight(), 1.8f);
            const juce::Rectangle<float> bar (plot.getX() + (float) i * q + (q - bw) / 2.0f, centreY - h, bw, 2.0f * h);
            // The bar's middle decides, so a bar is coloured as a whole even when a region edge
            // cuts through it.
            if (t >= s && t <= e)
            {
                bg.setColour (theme::getSpectrumColour (t).withAlpha (0.76f));
                bg.fillRoundedRectangle (bar, 0.45f * bw);
                // Light caps at both ends, left off short bars, where they would cover most of the
                // bar.
                if (h > 6.5f)
                {
                    bg.setColour (juce::Colour (0xfff0f5ff).withAlpha (0.85f));
                    bg.fillRoundedRectangle (bar.withHeight (1.8f), 0.9f);
                    bg.fillRoundedRectangle (bar.withTrimmedTop (bar.getHeight() - 1.8f), 0.9f);
                }
            }
            else
            {
                bg.setColour (juce::Colour (0xff3e404a).withAlpha (0.24f));
                bg.fillRoundedRectangle (bar, 0.45f * bw);
            }
        }
    }
    // Runs on each paint, whether the layer was just rebuilt or not.
    velun::theme::drawCachedPicture (g, staticLayer, scale);
}

void WaveformCanvas::drawRegionHandle (juce::Graphics& g, float x, float top, float bottom, bool isStart, bool active) const
{
    g.setColour (active ? juce::Colours::white : juce::Colour (0xff9ea1ad).withAlpha (0.72f));
    const auto d = isStart ? 6.5f : -6.5f; // both brackets open towards the inside of the region
    juce::Path bracket;
    bracket.startNewSubPath (x + d, top);
    bracket.lineTo (x, top);
    bracket.lineTo (x, bottom);
    bracket.lineTo (x + d, bottom);
    g.strokePath (bracket, juce::PathStrokeType (active ? 2.0f : 1.25f, juce::PathStrokeType::mitered,
                                                 juce::PathStrokeType::butt));
    // A grip 16 px high, centred on the handle's line.
    g.fillRoundedRectangle ({ x - 1.6f, (top + bottom) / 2.0f - 8.0f, 3.2f, 16.0f }, 1.5f);
}

void WaveformCanvas::drawStemGrains (juce::Graphics& g, juce::Rectangle<float> plot, const GrainPicture& picture) const
{
    for (int i = 0; i < picture.count; ++i)
    {
        const auto& grain = picture.grains[(size_t) i];
        const auto centre = grainCentre (grain, plot);
        // Held to 0 to 1 because it scales opacity, which must stay in that range.
        const auto m = juce::jlimit (0.0f, 1.0f, grain.amplitude);
        const auto k = grainSize (grain);
        const auto dot = [&] (float diameter, juce::Colour colour)
        {
            g.setColour (colour);
            g.fillEllipse (juce::Rectangle<float> (diameter, diameter).withCentre (centre));
        };
        // From the largest and faintest to the smallest and brightest, each over the one before: a
        // unit of 10 gives 44, 26 and 11.6 px.
        dot (4.4f * k, theme::accentEmber.withAlpha (0.16f * m));
        dot (2.6f * k, juce::Colour (0xfff0f5ff).withAlpha (0.28f * m));
        dot (1.16f * k, juce::Colours::white.withAlpha (0.9f * m));
    }
}

void WaveformCanvas::drawStrip (juce::Graphics& g, const TrackWaveformView& view) const
{
    const auto strip = getStrip();
    const auto y0 = strip.y0;
    const auto hovered = [this] (juce::Rectangle<float> r) { return r.contains (hoverPosition); };

    theme::drawHardwareButton (g, strip.loop, false, hovered (strip.loop), theme::textPrimary, 6.0f);
    // Keeps the index inside the five names whatever value the session holds.
    const auto mode = juce::jlimit (0, 4, view.loopMode);
    drawCentredText (g, "LOOP: " + juce::String (loopModeNames[mode]) + "  " + juce::String::fromUTF8 ("\xe2\x96\xbe"),
                     { 32.0f, y0, 118.0f, stripButtonHeight }, theme::makeFont (9.8f, false, 0.09f), theme::textRow);

    // A region within 0.005 of both ends counts as full and hides the button. mouseDown repeats
    // this test, so the button reacts only while it is drawn.
    if (view.regionStart > 0.005f || view.regionEnd < 0.995f)
    {
        theme::drawHardwareButton (g, strip.full, true, hovered (strip.full), theme::textPrimary, 6.0f);
        drawCentredText (g, "FULL", strip.full, theme::makeFont (9.4f, false, 0.08f), theme::textPrimary);
    }

    // mouseDown asks the same question before it accepts a press here.
    if (session.canUndoRandomize())
    {
        const auto hover = hovered (strip.undo);
        theme::drawHardwareButton (g, strip.undo, false, hover, theme::textPrimary, 6.0f);
        const auto x = strip.undo.getX();
        g.setColour (hover ? theme::textPrimary : theme::textMuted);
        juce::Path arc;
        arc.addCentredArc (x + 12.5f, y0 + 12.5f, 4.4f, 4.4f, 0.0f, -0.65f * juce::MathConstants<float>::pi,
                           0.75f * juce::MathConstants<float>::pi, true);
        g.strokePath (arc, juce::PathStrokeType (1.3f));
        juce::Path head;
        head.startNewSubPath (x + 8.4f, y0 + 7.7f);
        head.lineTo (x + 8.0f, y0 + 10.7f);
        head.lineTo (x + 11.0f, y0 + 10.2f);
        g.strokePath (head, juce::PathStrokeType (1.25f));
    }

    {
        const auto& b = strip.randomize;
        const auto x = b.getX();
        const auto hover = hovered (b);
        const auto flashing = flashCountdown > 0;
        theme::drawHardwareButton (g, b, flashing, hover, theme::textPrimary, 6.0f);
        const auto content = flashing ? juce::Colours::white : (hover ? theme::textPrimary : theme::textRow);
        g.setColour (content);
        const juce::Rectangle<float> die (x + 8.5f, y0 + 6.3f, 10.4f, 10.4f);
        g.drawRoundedRectangle (die, 2.4f, 1.2f);
        // Five pips as on a die, placed at 0.27, 0.5 and 0.73 of its 10.4 px side.
        for (auto [px, py] : { std::pair { 2.808f, 2.808f }, { 7.592f, 2.808f }, { 5.2f, 5.2f }, { 2.808f, 7.592f }, { 7.592f, 7.592f } })
            g.fillEllipse (juce::Rectangle<float> (1.768f, 1.768f).withCentre ({ die.getX() + px, die.getY() + py }));
        drawCentredText (g, session.isRandomizeScopeAll() ? "RAND ALL" : "RAND TRK",
                         juce::Rectangle<int> ((int) (x + 22.0f), (int) y0, 78, 23).toFloat(),
                         theme::makeFont (9.2f, false, 0.08f), content);
        g.setColour (juce::Colour (0xff2e3038));
        g.fillRect (b.getRight() - 17.0f, y0 + 4.5f, 1.0f, 14.0f);
        // Amber tells that some randomizer settings are locked, and takes precedence over the
        // hover colour.
        const auto arrowColour = session.hasRandomizerLocks() ? theme::accentAmber : (hover ? theme::textPrimary : theme::textMuted);
        drawCentredText (g, juce::String::fromUTF8 ("\xe2\x96\xbe"), { b.getRight() - 17.0f, y0, 17.0f, stripButtonHeight },
                         theme::makeFont (9.0f), arrowColour);
    }

    {
        const auto& b = strip.copy;
        const auto x = b.getX();
        const auto hover = hovered (b);
        const auto clip = session.hasAllModulesClip();
        const auto text = hover ? theme::textPrimary : theme::textRow;
        theme::drawHardwareButton (g, b, clip, hover, theme::textPrimary, 6.0f);
        theme::drawCopyIcon (g, { x + 7.5f, y0 + 5.5f, 12.0f, 12.0f }, clip ? theme::accentAmber : text, clip);
        drawCentredText (g, "COPY TRK " + juce::String::fromUTF8 ("\xe2\x96\xbe"),
                         juce::Rectangle<int> ((int) (x + 21.0f), (int) y0, 73, 23).toFloat(),
                         theme::makeFont (9.2f, false, 0.07f), text);
    }
}

//==============================================================================
void WaveformCanvas::mouseMove (const juce::MouseEvent& e)
{
    hoverPosition = e.position;
    repaint();
}

void WaveformCanvas::mouseExit (const juce::MouseEvent&)
{
    // A point outside all the buttons, so none stays lit after the mouse has left.
    hoverPosition = { -100.0f, -100.0f };
    repaint();
}

void WaveformCanvas::mouseDown (const juce::MouseEvent& e)
{
    const auto track = session.getSelectedTrack();
    const auto view = session.getTrackWaveform (track);
    if (! view.present)
        return;

    const auto strip = getStrip();
    const auto x = e.position.x, y = e.position.y;
    const auto inStrip = y >= strip.y0 && y < strip.y0 + stripButtonHeight;
    // Both ranges include their first edge and leave out their last, so a press on the far edge is
    // not a hit.
    const auto inSpan = [&] (juce::Rectangle<float> b) { return inStrip && x >= b.getX() && x < b.getRight(); };
    const auto toScreen = [this] (juce::Rectangle<float> b) { return localAreaToGlobal (b.toNearestInt()); };

    // Tested before map mode is looked at, so copying, like undo below, works while mapping.
    if (inSpan (strip.copy))
    {
        if (onCopyTrackMenuRequested)
            onCopyTrackMenuRequested (toScreen (strip.copy));
        return;
    }

    if (session.canUndoRandomize() && inSpan (strip.undo))
    {
        // Listeners are told and the canvas repainted only if the session really undid something.
        if (session.undoLastRandomize())
        {
            if (onRandomized)
                onRandomized();
            repaint();
        }
        return;
    }

    const auto mapMode = session.isMidiMapMode();
    // Handed on as a callback that may run after this press, so it holds a SafePointer instead of
    // this.
    const auto repaintThis = [safe = juce::Component::SafePointer<WaveformCanvas> (this)]
    {
        if (safe != nullptr)
            safe->repaint();
    };
    // In map mode a press picks a learn target; its menu points at the area its highlight covers.
    const auto pickLearnTarget = [&] (LearnSpotIndex i, const char* label)
    {
        const auto spot = getLearnSpots (getMarkerXs (view, session.getTrackPlayhead (track)))[(size_t) i];
        midiui::handleControlClick (e, this, spot.area, session, spot.target, session.getSelectedStemIndex(), label,
                                    repaintThis);
    };

    if (inSpan (strip.randomize))
    {
        // The arrow zone starts 2 px left of the drawn divider: with r = 776 the divider is at 655
        // and the zone at 653. It opens the menu in map mode too, where a plain press on the rest
        // of the button picks the learn target.
        const auto inArrow = x >= strip.r - 123.0f;
        if (isPopupPress (e) || inArrow)
            openRandomizerMenu (toScreen (strip.randomize));
        else if (mapMode)
            pickLearnTarget (randomizeSpot, "Randomize Trigger");
        else
        {
            // The flash count is set before the repaint, so that paint already shows the button
            // lit.
            session.triggerRandomize();
            flashCountdown = flashTicks;
            repaint();
            if (onRandomized)
                onRandomized();
        }
        return;
    }

    const auto plot = getWavePlotBounds();
    const auto glass = getGlassScreenBounds();
    const auto xStart = plot.getX() + view.regionStart * plot.getWidth();
    const auto xEnd = plot.getX() + view.regionEnd * plot.getWidth();

    // While mapping, a press never moves the playhead or a handle: this branch returns whatever
    // was hit, and FULL does not react.
    if (mapMode)
    {
        if (inSpan (strip.loop))
            pickLearnTarget (loopSpot, "Loop Mode");
        else if (glass.contains (e.position))
        {
            // The start is tested first and wins when both handles are within reach. Anywhere else
            // on the glass means the playhead, not just the spot near it.
            if (std::abs (x - xStart) < 16.0f)
                pickLearnTarget (regionStartSpot, "Region Start [");
            else if (std::abs (x - xEnd) < 16.0f)
                pickLearnTarget (regionEndSpot, "Region End ]");
            else
                pickLearnTarget (playheadSpot, "Playhead Position");
        }
        return;
    }

    if (inSpan (strip.loop))
    {
        openLoopMenu();
        return;
    }

    const auto fullShown = view.regionStart > 0.005f || view.regionEnd < 0.995f;
    if (fullShown && inSpan (strip.full))
    {
        // The playhead is left where it is, since a region of 0 to 1 holds any position.
        session.setTrackParameter (track, trackrow::regionStart, 0.0f);
        session.setTrackParameter (track, trackrow::regionEnd, 1.0f);
        if (onStemEdited)
            onStemEdited();
        repaint();
        return;
    }

    // The strip begins 10 px below the glass, so presses between its buttons end here, while those
    // just under the glass can still take hold of the playhead's tab.
    if (y > glass.getBottom() + 10.0f)
        return;

    // dragMode is 0 for no drag, 1 for the playhead, 2 for the region start and 3 for its end.
    // With handles at x 100 and 110, a press at 108 takes the start, as it is tested first.
    if (std::abs (x - xStart) < 12.0f)
        dragMode = 2;
    else if (std::abs (x - xEnd) < 12.0f)
        dragMode = 3;
    else
    {
        dragMode = 1;
        // The playhead jumps to the press at once; a handle stays put until the mouse moves, so
        // merely pressing it edits nothing.
        applyDragAt (x, track, plot);
    }
    repaint();
}

void WaveformCanvas::mouseDrag (const juce::MouseEvent& e)
{
    // Set only by a press that took hold of something, so drags begun on a button or in map mode
    // do nothing.
    if (dragMode == 0)
        return;
    // The selection is read again for each move, so the drag edits whichever track is selected at
    // that moment.
    if (const auto track = session.getSelectedTrack(); ! track.isEmpty())
        applyDragAt (e.position.x, track, getWavePlotBounds());
}

void WaveformCanvas::mouseUp (const juce::MouseEvent&)
{
    dragMode = 0;
    repaint();
}

void WaveformCanvas::applyDragAt (float x, const TrackRef& track, juce::Rectangle<float> plot)
{
    // The plot's 42 to 758 maps to 0 to 1, so x = 400 gives 358 / 716 = 0.5; positions beyond the
    // ends are held at them. The divisor is at least 1, which rules out a division by zero.
    const auto u = juce::jlimit (0.0f, 1.0f, (x - plot.getX()) / std::max (plot.getWidth(), 1.0f));
    if (dragMode == 1)
    {
        session.seekTrack (track, u);
    }
    else if (dragMode == 2)
    {
        const auto end = session.getTrackParameter (track, trackrow::regionEnd);
        // The start stops 0.02 before the end: with the end at 0.5, a drag to 0.49 gives 0.48.
        // With the end at 0.01 the limit would be negative, so it becomes 0.
        const auto start = std::min (u, std::max (end - minRegionGap, 0.0f));
        session.setTrackParameter (track, trackrow::regionStart, start);
        // A start dragged past the playhead pushes it along.
        if (start > session.getTrackPlayhead (track))
            session.seekTrack (track, start);
        if (onStemEdited)
            onStemEdited();
    }
    else if (dragMode == 3)
    {
        const auto start = session.getTrackParameter (track, trackrow::regionStart);
        // The mirror case: with the start at 0.3, a drag to 0.1 gives 0.32. With the start at 0.99
        // the limit is held at 1, so the end never passes the track's end.
        const auto end = std::max (std::min (start + minRegionGap, 1.0f), u);
        session.setTrackParameter (track, trackrow::regionEnd, end);
        if (session.getTrackPlayhead (track) > end)
            session.seekTrack (track, end);
        // Called for each step of the drag, not once at its end.
        if (onStemEdited)
            onStemEdited();
    }
    repaint();
}

//==============================================================================
void WaveformCanvas::openLoopMenu()
{
    const auto track = session.getSelectedTrack();
    const auto view = session.getTrackWaveform (track);
    if (! view.present)
        return;

    juce::PopupMenu menu;
    // Ids are the loop mode plus 1, since 0 is the answer of a dismissed menu: Reverse is id 3 and
    // is stored as 2. The names must therefore stay in the order of loopModeNames.
    const auto current = view.loopMode + 1;
    int id = 1;
    for (auto* name : { "Forward", "Pendulum", "Reverse", "Freeze", "Random" })
    {
        menu.addItem (id, name, true, id == current);
        ++id;
    }

    const auto area = localAreaToGlobal (getStrip().loop.toNearestInt());
    theme::showVelunPopupMenu (menu, this, area, "loop",
                               [safe = juce::Component::SafePointer<WaveformCanvas> (this), track] (int result)
                               {
                                   // the track the menu was opened for, even if the selection moved
                                   if (safe == nullptr || result <= 0)
                                       return;
                                   safe->session.setTrackParameter (track, trackrow::loopMode, (float) (result - 1));
                                   safe->repaint();
                               });
}

void WaveformCanvas::openRandomizerMenu (juce::Rectangle<int> screenArea)
{
    // The call-out box owns the popover and may outlive this canvas: its callbacks hold only a
    // safe pointer and do nothing once the canvas is gone.
    const juce::Component::SafePointer<WaveformCanvas> safe (this);
    auto popover = std::make_unique<RandomizerPopoverComponent> (
        session,
        [safe]
        {
            if (safe == nullptr)
                return;
            safe->flashCountdown = flashTicks;
            safe->repaint();
            if (safe->onRandomized)
                safe->onRandomized();
            // Asked again because the caller's function may have deleted the canvas.
            if (safe != nullptr)
                safe->repaint();
        },
        [safe]
        {
            if (safe == nullptr)
                return;
            if (safe->onRandomizerSettingsChanged)
                safe->onRandomizerSettingsChanged();
            if (safe != nullptr)
                safe->repaint();
        });
    launchInWindowCallOutBox (std::move (popover), this, screenArea);
}

//==============================================================================
bool WaveformCanvas::isInterestedInFileDrag (const juce::StringArray& files)
{
    return containsSupportedAudioPath (files);
}

void WaveformCanvas::fileDragEnter (const juce::StringArray&, int, int)
{
    fileDragOver = true;
    repaint();
}

void WaveformCanvas::fileDragExit (const juce::StringArray&)
{
    fileDragOver = false;
    repaint();
}

void WaveformCanvas::filesDropped (const juce::StringArray& files, int, int)
{
    // Cleared here as well as in fileDragExit, so the highlight does not outlast the drop.
    fileDragOver = false;
    const auto refused = session.addStemsFromFiles (files);
    // Called even when the session refused every file; the refused ones are reported separately
    // afterwards.
    if (onStemsAdded)
        onStemsAdded();
    if (! refused.isEmpty() && onFilesRefused)
        onFilesRefused (refused);
    repaint();
}

} // namespace velun
