/*
 * Shows the session's stems as a scrolling list that can be selected, muted, soloed, reordered,
 * renamed and replaced, in a wide or a collapsed form. The outer panel draws the card, header
 * buttons and well, and a child inside the viewport draws the rows and handles their mouse input.
 * The list itself lives in the session: edits go there first, then the rows are resized and
 * repainted and the listeners told. Menus, choosers and call-outs finish later, so they carry a
 * track reference and look its row up again. A press arms a drag, movement starts it and the
 * release moves the stem.
 */
#include "ui/StemListPanel.h"

#include "processor/SessionFace.h"
#include "ui/MidiLearnUi.h"
#include "ui/ThemePalette.h"
#include "ui/ThemePrimitives.h"
#include "ui/TrackRowLayout.h"
#include "ui/VelunLookAndFeel.h"
#include "ui/WaveformCanvas.h"

#include <algorithm>
#include <cmath>

namespace velun
{
namespace
{
// Spare height under the last row. The 4 px margin that ensureSelectedRowVisible leaves below a
// row has to fit inside it, or the last row could not be scrolled that far.
constexpr int rowsPadding = 6;
// Measured from the press position: a press at y 100 is still a click at 104.9 and becomes a drag
// at 105.
constexpr float dragStartTravel = 5.0f; // px of vertical travel before a press becomes a reorder
constexpr int muteKind = (int) MidiTargetKind::StemMute, soloKind = (int) MidiTargetKind::StemSolo, selectKind = (int) MidiTargetKind::SelectStem;

// Track options menu ids
enum TrackOptionsItem
{
    // Ids start at 1 because JUCE reports 0 when a menu is closed without a choice, and both the
    // menu callback and applyTrackOptionsResult drop anything not above 0.
    copyAllItem = 1,
    pasteAllItem = 2,
    applyAllItem = 3,
    duplicateItem = 10,
    renameItem = 11,
    resetNameItem = 12,
    replaceItem = 13,
    revealItem = 14,
    removeItem = 99
};

// Ctrl with the left button counts as a popup press on every platform, not just macOS, so a
// Ctrl-click cannot be given another meaning in the rows without changing this.
bool isPopupPress (const juce::MouseEvent& e) { return e.mods.isRightButtonDown() || e.mods.isCtrlDown(); }

/** A row's level light colour. */
juce::Colour levelLightColour (const TrackRowView& row, bool collapsed)
{
    // Mute wins over solo. When neither applies, the level becomes the alpha between a floor and
    // 0.95: on a collapsed row 0.05 gives 0.2, so a silent light stays visible, 0.5 gives 0.5, and
    // 1.3 gives 0.95.
    const auto level = row.level;
    if (collapsed)
        return row.muted ? theme::recRed.withAlpha (0.75f)
             : row.soloed ? theme::accentAmber
                          : theme::textPrimary.withAlpha (level < 0.2f ? 0.2f : std::min (0.95f, level));
    // An expanded row has its own S button to show solo, so its light shows only mute and level.
    // The floor here is 0.18.
    return row.muted ? theme::textDim.withAlpha (0.25f)
                     : theme::textPrimary.withAlpha (level < 0.18f ? 0.18f : std::min (0.95f, level));
}

/** A learn target of a row and where its highlight goes. */
struct RowLearnSpot
{
    // In the coordinates of the rows component, so it can be passed both to painting and to a
    // partial repaint.
    juce::Rectangle<float> area;
    MidiTarget target;
    float cornerSize = 4.0f;
};

/** The learn targets a row shows in map mode: mute, solo and SEL on an expanded row, the whole
    body (select) on a collapsed one. Painting and the pulse's repaint both read them. */
midiui::LearnSpotList<RowLearnSpot, 3> rowLearnSpots (const TrackRowLayout& row)
{
    // The list type is sized for three spots, the number an expanded row adds. A further learn
    // target needs that size raised along with the add call.
    midiui::LearnSpotList<RowLearnSpot, 3> spots;
    if (row.collapsed)
    {
        // A collapsed row has no room for buttons, so mute and solo cannot be learned there;
        // mouseDown offers the same single target.
        spots.add ({ row.body(), { selectKind, row.row, 0 }, 5.0f });
    }
    else
    {
        spots.add ({ row.muteLearn(), { muteKind, row.row, 0 }, 4.0f });
        spots.add ({ row.soloLearn(), { soloKind, row.row, 0 }, 4.0f });
        spots.add ({ row.select(), { selectKind, row.row, 0 }, 4.0f });
    }
    return spots;
}

void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, juce::Font font, juce::Colour c,
               juce::Justification j = juce::Justification::centred, bool ellipsis = false)
{
    // Colour and font stay set on the graphics context afterwards, so callers set their own colour
    // again before filling shapes.
    g.setColour (c);
    g.setFont (font);
    g.drawText (text, box, j, ellipsis);
}

} // namespace

juce::MouseCursor::StandardCursorType getRowReorderCursor() noexcept
{
    // An up-down arrow, drawn by X itself. JUCE 7.0.5 builds its dragging hand from a GIF whose
    // decoder reads before the start of its buffer, so that cursor is never asked for.
    return juce::MouseCursor::UpDownResizeCursor;
}

//==============================================================================
StemListPanel::StemListPanel (SessionFace& s) : session (s), rows (*this)
{
    // Hover looks depend on the mouse, so both components repaint when it enters, leaves, presses
    // or releases. Moves inside them are handled by their own mouseMove.
    setRepaintsOnMouseActivity (true);
    rows.setRepaintsOnMouseActivity (true);
    // The false keeps ownership here: rows is a member, and a viewport that deleted it would free
    // it twice.
    viewport.setViewedComponent (&rows, false);
    viewport.setScrollBarsShown (true, false);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xff3a3c44));
    addAndMakeVisible (viewport);
}

StemListPanel::~StemListPanel()
{
    // Destroys a chooser that may still be open before the other members go, so its dialog does
    // not outlast the panel.
    replaceChooser.reset();
}

void StemListPanel::setCollapsed (bool shouldBeCollapsed)
{
    // Setting the current state again does nothing, which also keeps onCollapsedChanged from
    // firing without a change.
    if (collapsed == shouldBeCollapsed)
        return;
    collapsed = shouldBeCollapsed;
    // The scroll bar is hidden when collapsed because the strip is too narrow for it; the wheel
    // and drag scrolling still move the view. This comes before sizeRows, which reads the width
    // the bar leaves free.
    viewport.setScrollBarsShown (! collapsed, false);
    if (onCollapsedChanged)
        onCollapsedChanged();
    // Runs after the callback, so a panel that its owner has just resized gets rows of the new
    // width. It is needed even when the owner does nothing, as the row height has changed.
    sizeRows();
    rows.repaint();
    repaint();
}

void StemListPanel::sizeRows()
{
    const auto rowH = collapsed ? collapsedRowHeight : expandedRowHeight;
    // The width follows the viewport down to a minimum of 160, or 28 when collapsed. The height is
    // at least the viewport's, so the rows component also covers the empty space below a short
    // list and receives the mouse there.
    rows.setSize (std::max (collapsed ? 28 : 160, viewport.getMaximumVisibleWidth()),
                  std::max (viewport.getHeight(), session.getNumStems() * rowH + rowsPadding));
}

void StemListPanel::ensureSelectedRowVisible()
{
    // No selection or an index past the end leaves the scroll position alone.
    const auto s = session.getSelectedStemIndex();
    if (s < 0 || s >= session.getNumStems())
        return;
    const auto rowH = collapsed ? collapsedRowHeight : expandedRowHeight;
    const auto top = s * rowH;
    const auto viewY = viewport.getViewPositionY();
    const auto viewH = viewport.getViewHeight();
    // Scrolls by the least amount. With 40 px rows and a 120 px view at 0, row 5 spans 200 to 240,
    // so the view moves to 240 - 120 + 4 = 124 and leaves 4 px under the row. A row above the view
    // is aligned to its top, and the inner limit of -4 keeps the result from going below 0.
    if (top < viewY)
        viewport.setViewPosition (viewport.getViewPositionX(), top);
    else if (top + rowH > viewY + viewH)
        viewport.setViewPosition (viewport.getViewPositionX(), std::max (top + rowH - viewH, -4) + 4);
}

bool StemListPanel::hasAnySolo() const
{
    // Stops at the first soloed row. Both paint and mouseDown ask this, so the solo-off button
    // takes clicks exactly when it is shown.
    for (int i = 0, n = session.getNumStems(); i < n; ++i)
        if (session.getTrackRow (i).soloed)
            return true;
    return false;
}

void StemListPanel::notifyStemsChanged()
{
    if (onStemsChanged)
        onStemsChanged();
}

juce::Rectangle<float> StemListPanel::getAddBounds() const
{
    // The expanded header is laid out from the right edge. At a width of 260 the solo-off button
    // spans 100 to 154, the add button 160 to 216 and the toggle 222 to 245, with 6 px between
    // them. Moving one of the three means checking the other two. Collapsed, the add button drops
    // to the bottom of the strip.
    const auto w = (float) getWidth(), h = (float) getHeight();
    return collapsed ? juce::Rectangle<float> ((w - 28.0f) / 2.0f, h - 34.0f, 28.0f, 21.0f)
                     : juce::Rectangle<float> (w - 100.0f, 12.0f, 56.0f, 21.0f);
}

juce::Rectangle<float> StemListPanel::getToggleBounds() const
{
    const auto w = (float) getWidth();
    return collapsed ? juce::Rectangle<float> ((w - 28.0f) / 2.0f, 11.5f, 28.0f, 21.0f)
                     : juce::Rectangle<float> (w - 38.0f, 12.0f, 23.0f, 21.0f);
}

juce::Rectangle<float> StemListPanel::getSoloOffBounds() const
{
    // Has no collapsed form, so callers check the state before using it.
    return { (float) getWidth() - 160.0f, 12.0f, 54.0f, 21.0f };
}

void StemListPanel::resized()
{
    auto area = getLocalBounds();
    // These margins keep the viewport 2 px inside the top and bottom of the well that paint draws.
    // In an expanded panel 300 px high the viewport runs from 47 to 287 and the well from 45 to
    // 289, so the two sets of numbers have to change together.
    area = collapsed ? area.reduced (9, 13) : area.reduced (13);
    // The amounts taken for the header and, when collapsed, for the add button are limited to what
    // is left, so a very small panel ends with an empty viewport and not a negative one.
    area.removeFromTop (std::min (34, area.getHeight()));
    if (collapsed)
        area.removeFromBottom (std::min (30, area.getHeight()));
    viewport.setBounds (area);
    sizeRows();
}

void StemListPanel::mouseMove (const juce::MouseEvent& e)
{
    const auto add = getAddBounds().contains (e.position);
    const auto tog = getToggleBounds().expanded (2.0f).contains (e.position);
    // Repaints on a change of hover only, not on each movement across the header.
    if (add != hoverAdd || tog != hoverToggle)
    {
        hoverAdd = add;
        hoverToggle = tog;
        repaint();
    }
}

void StemListPanel::mouseExit (const juce::MouseEvent&)
{
    if (hoverAdd || hoverToggle)
    {
        hoverAdd = hoverToggle = false;
        repaint();
    }
}

void StemListPanel::mouseDown (const juce::MouseEvent& e)
{
    // The toggle is tested first and its area is grown by 3 px for easier clicking, so a press on
    // the rim between two buttons goes to the toggle.
    if (getToggleBounds().expanded (3.0f).contains (e.position))
    {
        setCollapsed (! collapsed);
    }
    else if (! collapsed && hasAnySolo() && getSoloOffBounds().contains (e.position))
    {
        // Clears solo on every track, not just the selected one. The panel is repainted as well as
        // the rows, since its solo-off button disappears and the long title returns.
        for (int i = 0, n = session.getNumStems(); i < n; ++i)
            session.setTrackParameter (session.getTrack (i), trackrow::soloed, 0.0f);
        rows.repaint();
        repaint();
    }
    else if (getAddBounds().expanded (2.0f).contains (e.position))
    {
        if (onAddAudioRequested)
            onAddAudioRequested();
    }
}

void StemListPanel::drawSidebarToggleIcon (juce::Graphics& g, juce::Rectangle<float> r, bool isCollapsed, juce::Colour c)
{
    g.setColour (c);
    g.drawRoundedRectangle (r, 2.2f, 1.2f);
    // The divider sits at 34% of the width and the chevron is centred in the part to its right. In
    // a 14 px icon starting at 0 the divider is at 4.76 and the chevron centre near 9.56.
    const auto d = r.getX() + 0.34f * r.getWidth();
    g.drawLine (d, r.getY() + 1.0f, d, r.getBottom() - 1.0f, 1.1f);
    g.setColour (c.withAlpha (0.22f));
    g.fillRect (juce::Rectangle<float> (r.getX() + 1.2f, r.getY() + 1.2f, d - r.getX() - 1.4f, r.getHeight() - 2.4f));
    const auto cx = d + 0.52f * (r.getRight() - d), cy = r.getCentreY();
    juce::Path chevron;
    // Mirrors the chevron about its centre: with a centre of 9.56 the tip is at 11.06 when
    // collapsed and at 8.06 when expanded.
    const auto s = isCollapsed ? 1.0f : -1.0f; // points right when collapsed
    chevron.startNewSubPath (cx - 1.4f * s, cy - 2.4f);
    chevron.lineTo (cx + 1.5f * s, cy);
    chevron.lineTo (cx - 1.4f * s, cy + 2.4f);
    g.setColour (c);
    g.strokePath (chevron, juce::PathStrokeType (1.25f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// Takes a snapshot of what the rows would show now and compares it with the snapshot of the last
// call. A change of list, selection, mode or flags repaints everything; otherwise only the level
// lights and pulsing highlights that moved are repainted, which keeps frequent calls cheap.
void StemListPanel::repaintWhatMoved()
{
    const auto count = session.getNumStems();
    const auto selected = session.getSelectedStemIndex();
    const auto mapMode = session.isMidiMapMode();
    // Clearing keeps the vector's storage, and the swap at the end hands the two buffers back and
    // forth, so a steady list needs no new storage for its rows.
    rowsNow.clear();
    for (int i = 0; i < count; ++i)
    {
        const auto track = session.getTrackRow (i);
        DrawnRow row;
        row.track = track.track;
        row.muted = track.muted;
        row.soloed = track.soloed;
        // The finished colour is stored, not the level. Levels that end in the same colour, such
        // as two values above 0.95, then count as unchanged.
        if (! track.track.isEmpty())
            row.light = levelLightColour (track, collapsed).getARGB();
        rowsNow.push_back (row);
    }

    const auto sameRowsApartFromLights = [&]
    {
        // Indexes both lists up to the new size, so it may run only after the sizes were found
        // equal; the condition below keeps that order. Lights are left out because they have their
        // own, smaller repaint.
        for (size_t i = 0; i < rowsNow.size(); ++i)
            if (rowsNow[i].track != drawnRows[i].track || rowsNow[i].muted != drawnRows[i].muted
                || rowsNow[i].soloed != drawnRows[i].soloed)
                return false;
        return true;
    };

    // The first call has nothing to compare with, so drawnKnown is false and everything is
    // painted. Track names are not part of the comparison: code that renames a track has to
    // repaint the rows itself, as afterListChanged does.
    if (! drawnKnown || rowsNow.size() != drawnRows.size() || selected != drawnSelected || mapMode != drawnMapMode
        || collapsed != drawnCollapsed || ! sameRowsApartFromLights())
    {
        rows.repaint();
        repaint();
    }
    else
    {
        // The lights sit in one column: one rectangle around those that changed.
        juce::Rectangle<float> changed;
        for (size_t i = 0; i < rowsNow.size(); ++i)
            if (rowsNow[i].light != drawnRows[i].light)
            {
                // Grown by 2 px so the soft edge of the ellipse is covered too; otherwise traces
                // of the old colour could stay around it.
                const auto area = TrackRowLayout ((int) i, collapsed, (float) rows.getWidth()).levelLight().expanded (2.0f);
                changed = changed.isEmpty() ? area : changed.getUnion (area);
            }
        if (! changed.isEmpty())
            rows.repaint (changed.getSmallestIntegerContainer());

        // An armed target's highlight pulses with the clock: its pixels alone, on every tick.
        if (mapMode && midiui::isAnyTargetPulsing (session))
            for (int i = 0; i < count; ++i)
                for (const auto& spot : rowLearnSpots (TrackRowLayout (i, collapsed, (float) rows.getWidth())))
                    midiui::repaintIfPulsing (rows, session, spot.target, spot.area);
    }

    // Done on both branches, so the next call compares against this state whichever way it was
    // repainted.
    std::swap (drawnRows, rowsNow);
    drawnSelected = selected;
    drawnMapMode = mapMode;
    drawnCollapsed = collapsed;
    drawnKnown = true;
}

void StemListPanel::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    // The 3 px inset leaves room for the edge around the card, and the limits at 0 keep the
    // rectangle valid before the panel has a size.
    const juce::Rectangle<float> card (3.0f, 3.0f, std::max (0.0f, w - 6.0f), std::max (0.0f, h - 6.0f));
    body.draw (g, { getWidth(), getHeight() }, card, 14.0f, true);

    const auto toggle = getToggleBounds();
    const auto add = getAddBounds();
    if (! collapsed)
    {
        // The title and the solo-off button share the header. At a width of 260 the button starts
        // at 100, which the long title's box, ending at 151, would run under; the short one ends
        // at 85.
        const auto solo = hasAnySolo();
        if (solo)
            drawText (g, "STEMS", { 17.0f, 13.0f, 68.0f, 22.0f }, theme::makeFont (9.6f, false, 0.1f), theme::textMuted,
                      juce::Justification::centredLeft);
        else
            drawText (g, "STEM CHANNELS", { 17.0f, 13.0f, 134.0f, 22.0f }, theme::makeFont (10.2f, false, 0.15f),
                      theme::textMuted, juce::Justification::centredLeft);
        if (solo)
        {
            theme::drawHardwareButton (g, getSoloOffBounds(), true, false, theme::accentAmber, 5.5f);
            drawText (g, "SOLO x", getSoloOffBounds(), theme::makeFont (9.2f, true), theme::accentAmber);
        }
        theme::drawHardwareButton (g, add, false, hoverAdd, theme::textPrimary, 5.5f);
        drawText (g, "+ ADD", add, theme::makeFont (9.4f, false, 0.08f), hoverAdd ? theme::textPrimary : theme::textRow);
        theme::drawHardwareButton (g, toggle, false, hoverToggle, theme::textPrimary, 5.5f);
        drawSidebarToggleIcon (g, juce::Rectangle<float> (14.0f, 12.0f).withCentre (toggle.getCentre()), false,
                               hoverToggle ? theme::textPrimary : theme::textMuted);
        g.setColour (theme::hairline);
        g.fillRect (15.0f, 41.0f, card.getRight() - 12.0f - 15.0f, 1.0f);
    }
    else
    {
        theme::drawHardwareButton (g, toggle, true, hoverToggle, theme::textPrimary, 5.5f);
        drawSidebarToggleIcon (g, { toggle.getX() + 7.0f, 16.0f, 14.0f, 12.0f }, true,
                               hoverToggle ? juce::Colours::white : theme::textPrimary);
        g.setColour (theme::hairline);
        g.fillRect (11.0f, 41.0f, card.getRight() - 8.0f - 11.0f, 1.0f);
        theme::drawHardwareButton (g, add, false, hoverAdd, theme::textPrimary, 5.5f);
        drawText (g, "+", add, theme::makeFont (13.5f), hoverAdd ? theme::textPrimary : theme::textMuted);
    }

    // drop well under the header
    const auto cw = card.getWidth(), ch = card.getHeight();
    // The well starts 34 px below the header's top inset, or less when the card is too low to hold
    // it, so its height does not become negative.
    const auto a = std::min (34.0f, std::max (0.0f, ch - 16.0f));
    juce::Rectangle<float> well;
    if (! collapsed)
        well = { 11.0f, 11.0f + a, std::max (0.0f, cw - 16.0f), std::max (0.0f, ch - 16.0f) - a };
    else
    {
        // Leaves up to 30 px at the bottom for the add button. In a panel 300 px high the well
        // ends at 259 and the button starts at 266.
        const auto r = std::max (0.0f, ch - 16.0f) - a;
        well = { 8.0f, 11.0f + a, std::max (0.0f, cw - 10.0f), r - std::min (r, 30.0f) };
    }
    const auto corner = collapsed ? 8.0f : 9.0f;
    g.setColour (juce::Colour (0xff131317));
    g.fillRoundedRectangle (well, corner);
    // The outline turns amber while supported files hover over the panel, as the sign that a drop
    // will be taken.
    g.setColour (fileDragOver ? theme::accentAmber.withAlpha (0.6f) : juce::Colour (0xff26272e));
    g.drawRoundedRectangle (well.reduced (0.5f), corner, 0.85f);
}

bool StemListPanel::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Decides whether the other drag callbacks are called at all: files that fail this test cause
    // no highlight and cannot be dropped here.
    return WaveformCanvas::containsSupportedAudioPath (files);
}

void StemListPanel::fileDragEnter (const juce::StringArray&, int, int)
{
    fileDragOver = true;
    repaint();
}

void StemListPanel::fileDragExit (const juce::StringArray&)
{
    fileDragOver = false;
    repaint();
}

void StemListPanel::filesDropped (const juce::StringArray& files, int, int)
{
    // JUCE sends no fileDragExit after a drop, so the highlight has to be cleared here or it would
    // stay on.
    fileDragOver = false;
    // A mixed drop is handled in one go: what could be added is shown and announced first, and the
    // refused files are reported last, when the list is already up to date.
    const auto refused = session.addStemsFromFiles (files);
    sizeRows();
    rows.repaint();
    repaint();
    notifyStemsChanged();
    if (! refused.isEmpty() && onFilesRefused)
        onFilesRefused (refused);
}

//==============================================================================
StemListPanel::RowsContainer::RowsContainer (StemListPanel& o) : owner (&o) {}

int StemListPanel::RowsContainer::rowHeight() const noexcept
{
    // Painting and drag positions use this height, while sizeRows and the scrolling into view use
    // the two row height constants. They have to agree, or rows would be cut off or drop gaps
    // would land in the wrong place.
    return TrackRowLayout::heightOf (owner->collapsed);
}

void StemListPanel::RowsContainer::paint (juce::Graphics& g)
{
    auto& session = owner->session;
    const auto count = session.getNumStems();
    const auto selected = session.getSelectedStemIndex();
    const auto mapMode = session.isMidiMapMode();

    // The hint is drawn only in the wide form; a collapsed strip stays blank when there are no
    // stems.
    if (count == 0)
    {
        if (! owner->collapsed)
        {
            g.setColour (theme::textDim);
            g.setFont (theme::makeFont (11.5f));
            g.drawMultiLineText ("No stems loaded.\nClick '+ ADD' or drop audio files.", 10, 32, getWidth() - 20,
                                 juce::Justification::left);
        }
        return;
    }

    for (int i = 0; i < count; ++i)
    {
        // A repaint of one row's light or learn highlight leaves the other rows unpainted: a row
        // draws within its band, but for the highlight's brackets, a few pixels past it at most.
        const auto band = TrackRowLayout (i, owner->collapsed, (float) getWidth()).band().expanded (0.0f, 4.0f);
        if (! g.clipRegionIntersects (band.getSmallestIntegerContainer()))
            continue;
        if (owner->collapsed)
            paintCollapsedRow (g, i, selected, mapMode);
        else
            paintExpandedRow (g, i, selected, mapMode);
    }
    // Drawn after all the rows so that neither of the two rows beside the gap covers it.
    drawReorderInsertionLine (g, count, rowHeight(), (float) getWidth());
}

void StemListPanel::RowsContainer::paintExpandedRow (juce::Graphics& g, int i, int selected, bool mapMode)
{
    auto& face = owner->session;
    const auto track = face.getTrackRow (i);
    if (track.track.isEmpty())
        return;

    const auto w = (float) getWidth();
    const TrackRowLayout row (i, false, w);
    const auto y0 = row.y0, cy = row.cy;
    const auto body = row.body();
    const auto outline = row.outline();
    const auto isSelected = i == selected;
    // Hover is switched off during a drag, so the row passing under the pointer does not light up
    // beside the insertion line.
    const auto hovered = i == hoveredRow && ! dragging;
    const auto muted = track.muted, soloed = track.soloed;

    // One background is chosen, in this order: the row being dragged, the selected row, the
    // hovered row. A press selects the row before it can be dragged, so testing the selection
    // first would hide the drag look.
    if (dragging && i == dragFromIndex)
    {
        g.setColour (theme::accentEmber.withAlpha (0.16f));
        g.fillRoundedRectangle (outline, 7.0f);
        g.setColour (theme::accentAmber.withAlpha (0.7f));
        g.drawRoundedRectangle (outline, 7.0f, 1.1f);
    }
    else if (isSelected)
    {
        g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff25262c), body.getY(), juce::Colour (0xff1c1d22),
                                                           body.getBottom()));
        g.fillRoundedRectangle (body, 7.0f);
        g.setColour (juce::Colour (0xff565864));
        g.drawRoundedRectangle (outline, 7.0f, 0.95f);
        g.setColour (theme::textPrimary);
        g.fillRoundedRectangle ({ 3.6f, y0 + 9.0f, 2.2f, 25.0f }, 1.1f);
    }
    else if (hovered)
    {
        g.setColour (juce::Colour (0xff1a1b20));
        g.fillRoundedRectangle (body, 7.0f);
    }

    g.setColour (juce::Colour (0xff1c1d22));
    // Cut to a whole pixel so the 1 px line stays sharp: a row starting at 10.5 gives 53.5, then
    // 53, and the line is drawn at 54.
    g.fillRect (6.0f, (float) ((int) (y0 + 43.0f) + 1), w - 12.0f, 1.0f);

    const auto muteBox = row.mute(), soloBox = row.solo();
    theme::drawHardwareButton (g, muteBox, muted, hovered, theme::recRed, 4.0f);
    drawText (g, "M", muteBox, theme::makeFont (9.2f, true), muted ? theme::recRed : theme::textMuted);
    theme::drawHardwareButton (g, soloBox, soloed, hovered, theme::accentAmber, 4.0f);
    drawText (g, "S", soloBox, theme::makeFont (9.2f, true), soloed ? theme::accentAmber : theme::textMuted);

    g.setColour (levelLightColour (track, false));
    g.fillEllipse (row.levelLight());

    // The overview's width depends on hover, and the name is given the space that is left, so both
    // have to use the same value or they would overlap.
    const auto m = TrackRowLayout::overviewWidth (hovered);
    drawText (g, face.getTrackDisplayName (track.track), row.name (m),
              theme::makeFont (11.5f, isSelected), muted ? theme::textDim : (isSelected ? theme::textPrimary : theme::textRow),
              juce::Justification::centredLeft, true);

    g.setColour (muted ? juce::Colour (0xff2f3038) : (isSelected ? juce::Colour (0xffd8dae4) : juce::Colour (0xff686a75)));
    const auto overview = face.getTrackMiniOverview (track.track);
    for (int k = 0; k < (int) overview.size(); ++k)
    {
        // Bars are about 1.04 px apart and each is cut to a whole pixel. If the overview starts at
        // 202, bar 10 is drawn at 212 and bar 30 at 233, so now and then a column is left empty.
        const auto x = (float) (int) (w - m + 2.0f + (float) k * 1.0416666f);
        // Half the bar's height, mirrored about the row's centre: a value of 0.5 gives a bar 10 px
        // high, 1.0 gives 20 px, and silence still shows as a line of 2.4 px.
        const auto a = std::max (1.2f, 10.0f * overview[(size_t) k]);
        g.fillRect (x, cy - a, 1.0f, 2.0f * a);
    }

    // In map mode the SEL button appears and the options dots do not, which matches mouseDown:
    // there the options area is not tested and the menu opens by a popup press.
    if (mapMode)
    {
        const auto sel = row.select();
        theme::drawHardwareButton (g, sel, false, hovered, midiui::midiViolet, 4.0f);
        drawText (g, "SEL", sel, theme::makeFont (8.2f, true), theme::textMuted);
        for (const auto& spot : rowLearnSpots (row))
            midiui::drawControlHighlight (g, spot.area, face, spot.target, selected, spot.cornerSize, true);
    }
    else if (hovered)
    {
        const auto opts = row.options();
        theme::drawHardwareButton (g, opts, false, hoverOptions, theme::textPrimary, 4.2f);
        g.setColour (hoverOptions ? juce::Colours::white : theme::textRow);
        // Three dots of 2.5 px, set 4.3 px apart around the button's centre.
        for (auto dx : { -4.3f, 0.0f, 4.3f })
            g.fillEllipse (opts.getCentreX() - 1.25f + dx, cy - 1.25f, 2.5f, 2.5f);
    }
}

void StemListPanel::RowsContainer::paintCollapsedRow (juce::Graphics& g, int i, int selected, bool mapMode)
{
    // Read again for each row painted, so flags and level are those of this moment. A row whose
    // track is gone is left blank.
    const auto track = owner->session.getTrackRow (i);
    if (track.track.isEmpty())
        return;

    const auto w = (float) getWidth();
    const TrackRowLayout row (i, true, w);
    const auto y0 = row.y0;
    const auto body = row.body();
    const auto isSelected = i == selected;
    const auto muted = track.muted;

    if (isSelected)
    {
        g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff25262c), y0, juce::Colour (0xff1c1d22), y0 + 36.0f));
        g.fillRoundedRectangle (body, 6.0f);
        g.setColour (juce::Colour (0xff565864));
        g.drawRoundedRectangle ({ 1.9f, y0 + 0.4f, std::max (0.0f, w - 3.8f), 35.2f }, 6.0f, 0.9f);
        g.setColour (theme::textPrimary);
        g.fillRoundedRectangle ({ 2.7f, y0 + 7.0f, 2.0f, 22.0f }, 1.0f);
    }
    else if (i == hoveredRow && ! dragging)
    {
        g.setColour (juce::Colour (0xff1c1d23));
        g.fillRoundedRectangle (body, 6.0f);
    }

    // The number is the position in the list, not something tied to the track: the first row shows
    // 01, and the numbers stay in sequence after a reorder. The box is shorter than the row to
    // leave room for the level light below.
    drawText (g, juce::String::formatted ("%02d", i + 1), body.withHeight (27.0f), theme::makeFont (10.2f, isSelected),
              muted ? theme::textDim : (isSelected ? theme::textPrimary : theme::textMuted));

    g.setColour (levelLightColour (track, true));
    g.fillEllipse (row.levelLight());

    if (mapMode)
        for (const auto& spot : rowLearnSpots (row))
            midiui::drawControlHighlight (g, spot.area, owner->session, spot.target, selected, spot.cornerSize, true);
}

void StemListPanel::RowsContainer::drawReorderInsertionLine (juce::Graphics& g, int count, int rowH, float width) const
{
    // dropIndex names a gap, not a row. Gap 2 is above row 2 and gap 3 below it, so both would
    // leave row 2 where it is, and no line is drawn for them.
    if (! dragging || dragFromIndex < 0 || dropIndex < 0 || dropIndex == dragFromIndex || dropIndex == dragFromIndex + 1)
        return;

    auto y = (float) (dropIndex * rowH) + 0.5f;
    // Keeps the thick line inside the rows at both ends. With four rows of 40 px, gap 0 moves from
    // 0.5 to 2.5 and gap 4 from 160.5 to 158.5.
    y = y < 2.5f ? 2.5f : std::min (y, (float) (count * rowH) - 1.5f);
    g.setColour (theme::accentAmber.withAlpha (0.35f));
    g.drawLine (6.0f, y, width - 6.0f, y, 4.2f);
    g.setColour (theme::accentAmber);
    g.drawLine (6.0f, y, width - 6.0f, y, 1.8f);
    g.fillEllipse (3.5f, y - 2.6f, 5.2f, 5.2f);
    g.fillEllipse (width - 8.7f, y - 2.6f, 5.2f, 5.2f);
}

//==============================================================================
void StemListPanel::RowsContainer::mouseMove (const juce::MouseEvent& e)
{
    // Not limited to the number of stems: paint compares the value with rows that exist, so an
    // index past the end highlights nothing.
    const auto row = TrackRowLayout::rowAt (e.position.y, owner->collapsed);
    const auto options = ! owner->collapsed
                      && TrackRowLayout (row, false, (float) getWidth()).optionsHit().contains (e.position);
    if (row != hoveredRow || options != hoverOptions)
    {
        hoveredRow = row;
        hoverOptions = options;
        repaint();
    }
}

void StemListPanel::RowsContainer::mouseExit (const juce::MouseEvent&)
{
    // The value -1 matches no row, so the hover look and the options button both disappear.
    hoveredRow = -1;
    hoverOptions = false;
    repaint();
}

void StemListPanel::RowsContainer::selectRow (int row, bool arm, juce::Point<float> pos)
{
    // Selection happens on the press, not on the release, so a drag starts with its row already
    // selected.
    owner->session.setSelectedStemIndex (row);
    owner->notifyStemsChanged();
    repaint();
    if (arm)
    {
        // Arms a reorder without starting it. mouseDrag needs the row and the press position from
        // here, and equal indices mean that nothing moves yet.
        dragFromIndex = dropIndex = row;
        mouseDownPos = pos;
    }
}

void StemListPanel::RowsContainer::mouseDown (const juce::MouseEvent& e)
{
    // Each press starts from a clean state. Presses that do not arm a row, such as those on M, S
    // or the menu, leave the index at -1, and mouseDrag then ignores the movement that follows.
    dragging = false;
    dragFromIndex = dropIndex = -1;

    auto& session = owner->session;
    const auto row = TrackRowLayout::rowAt (e.position.y, owner->collapsed);
    // The component can be taller than its rows, so a press may land below the last one; it then
    // does nothing and keeps the selection.
    if (e.position.y < 0.0f || row < 0 || row >= session.getNumStems())
        return;
    const auto track = session.getTrack (row);
    if (track.isEmpty())
        return;
    const auto name = session.getTrackDisplayName (track);

    const TrackRowLayout layout (row, owner->collapsed, (float) getWidth());
    const auto at = e.position;
    const auto popup = isPopupPress (e);
    const auto mapMode = session.isMidiMapMode();
    const auto selected = session.getSelectedStemIndex();
    const auto atPointer = juce::Rectangle<int> (e.getScreenX(), e.getScreenY(), 2, 2);
    // Holds a safe pointer, so it can still be called after the rows component has been deleted.
    const auto repaintRows = [safe = juce::Component::SafePointer<RowsContainer> (this)]
    {
        if (safe != nullptr)
            safe->repaint();
    };

    if (owner->collapsed)
    {
        // With no buttons on a collapsed row, its whole body is the target: a popup press maps it
        // in map mode and opens the menu otherwise, while a plain press still selects.
        if (mapMode && popup)
            midiui::handleControlClick (e, this, layout.body(), session, { selectKind, row, 0 }, selected,
                                        "Select " + name, repaintRows);
        else if (popup)
            openTrackOptionsMenu (row, atPointer);
        else
            selectRow (row, true, e.position);
        return;
    }

    if (mapMode)
    {
        // The controls are tested before the popup press, so a right-click on M, S or SEL goes to
        // MIDI mapping and a right-click elsewhere on the row opens the menu.
        if (layout.muteHit().contains (at))
            midiui::handleControlClick (e, this, layout.mute(), session, { muteKind, row, 0 }, selected,
                                        name + " Mute", repaintRows);
        else if (layout.soloHit().contains (at))
            midiui::handleControlClick (e, this, layout.solo(), session, { soloKind, row, 0 }, selected,
                                        name + " Solo", repaintRows);
        else if (layout.selectHit().contains (at))
            midiui::handleControlClick (e, this, layout.select(), session, { selectKind, row, 0 },
                                        selected, "Select " + name, repaintRows);
        else if (popup)
            openTrackOptionsMenu (row, atPointer);
        else
            selectRow (row, false, e.position);
        return;
    }

    // Outside map mode the popup press comes first, so a right-click on M or S opens the menu and
    // does not toggle the flag.
    if (popup)
        openTrackOptionsMenu (row, atPointer);
    else if (layout.optionsHit().contains (at))
        openTrackOptionsMenu (row, localAreaToGlobal (layout.options().toNearestInt()));
    else if (layout.muteHit().contains (at))
    {
        session.toggleTrackFlag (track, trackrow::muted);
        repaint();
    }
    else if (layout.soloHit().contains (at))
    {
        // Solo also changes the panel's header, with its short title and solo-off button, so the
        // owner is repainted too. Mute has no effect there and repaints the rows alone.
        session.toggleTrackFlag (track, trackrow::soloed);
        owner->repaint();
        repaint();
    }
    else
        selectRow (row, true, e.position);
}

void StemListPanel::RowsContainer::mouseDrag (const juce::MouseEvent& e)
{
    auto& session = owner->session;
    const auto count = session.getNumStems();
    // Nothing to do unless a row was armed and there are at least two to reorder. Map mode is
    // checked here as well, because a collapsed row is armed even in that mode.
    if (dragFromIndex < 0 || count < 2 || session.isMidiMapMode())
        return;

    if (! dragging)
    {
        // Small movements of the hand stay a click. Only vertical travel counts, as rows move only
        // up and down.
        if (std::abs (e.position.y - mouseDownPos.y) < dragStartTravel)
            return;
        dragging = true;
        setMouseCursor (getRowReorderCursor());
    }

    auto& viewport = owner->viewport;
    // Scrolling depends on the place in the visible part, not in the full list, so the position is
    // taken relative to the viewport.
    const auto yInView = e.getEventRelativeTo (&viewport).position.y;
    const auto viewY = viewport.getViewPositionY();
    // Within 18 px of an edge each drag event scrolls by 10 px. Going up stops at 0: an offset of
    // 25 becomes 15 and one of 7 becomes 0. Going down relies on the viewport to stop at the end
    // of the list.
    if (yInView < 18.0f && viewY > 0)
        viewport.setViewPosition (viewport.getViewPositionX(), viewY >= 11 ? viewY - 10 : 0);
    else if (yInView > (float) viewport.getHeight() - 18.0f)
        viewport.setViewPosition (viewport.getViewPositionX(), viewY + 10);

    // after a scroll the rows moved under the pointer: measure against them again
    const auto y = e.getEventRelativeTo (this).position.y;
    // Rounds to the nearest gap between rows. With 40 px rows, y 59 gives 1 and y 70 gives 2. The
    // result may equal the number of rows, which means after the last one.
    const auto to = juce::jlimit (0, count, (int) std::round (y / (float) rowHeight()));
    if (to != dropIndex)
    {
        dropIndex = to;
        repaint();
    }
}

void StemListPanel::RowsContainer::mouseUp (const juce::MouseEvent&)
{
    // The press was a plain click; disarming is enough, because the row was already selected in
    // mouseDown.
    if (! dragging)
    {
        dragFromIndex = dropIndex = -1;
        return;
    }

    setMouseCursor (juce::MouseCursor::NormalCursor);
    dragging = false;
    // The indices are copied and then cleared before the stem is moved, so the repaints and
    // listeners called from afterListChanged no longer see a drag.
    const auto from = dragFromIndex;
    auto to = dropIndex;
    dragFromIndex = dropIndex = -1;

    const auto count = owner->session.getNumStems();
    // The number of stems is read again because the list may have changed during the drag; indices
    // that no longer fit cancel the move.
    if (from >= 0 && from < count && to >= 0 && to <= count)
    {
        // the insertion point counts the dragged row itself; the list without it is one shorter
        if (from < to)
            --to;
        // Dragging row 1 to gap 3 gives a target of 2, one place down. Gap 2 gives 1, its own
        // place, so nothing moves. Dragging row 3 up to gap 1 needs no correction.
        if (to != from && owner->session.moveStem (from, to))
        {
            afterListChanged (true);
            return;
        }
    }
    // Reached when nothing moved or the session refused; it removes the insertion line and the
    // drag look.
    repaint();
}

void StemListPanel::RowsContainer::afterListChanged (bool bringSelectedIntoView)
{
    // The order matters: the new height has to be set before scrolling, since the viewport limits
    // its position by it, and the listeners come last so that they find the panel finished.
    owner->sizeRows();
    repaint();
    owner->repaint();
    if (bringSelectedIntoView)
        owner->ensureSelectedRowVisible();
    owner->notifyStemsChanged();
}

//==============================================================================
void StemListPanel::RowsContainer::openTrackOptionsMenu (int row, juce::Rectangle<int> screenArea)
{
    auto& session = owner->session;
    const auto track = session.getTrack (row);
    if (track.isEmpty())
        return;

    const auto name = session.getTrackDisplayName (track);
    // Read once, so the paste item's text and its enabled state agree.
    const auto clip = session.hasAllModulesClip();

    juce::PopupMenu menu;
    menu.addSectionHeader (name);
    menu.addItem (duplicateItem, "Duplicate Track");
    menu.addItem (renameItem, "Rename Track...");
    if (session.getTrackCustomName (track).isNotEmpty())
        menu.addItem (resetNameItem, "Reset Track Name");
    menu.addItem (replaceItem, "Replace Audio File...");
    // Greyed out when the file is no longer on disk, as there would be nothing to show.
    menu.addItem (revealItem, "Reveal Audio File in File Manager", session.getTrackFile (track).existsAsFile());
    menu.addSeparator();
    menu.addItem (copyAllItem, "Copy All Modules from " + name);
    // Without a copied set the item stays in the menu but is disabled, and the name of the source
    // is left off.
    menu.addItem (pasteAllItem,
                  "Paste All Modules onto " + name + (clip ? " (" + session.getAllModulesClipSourceName() + ")" : juce::String()),
                  clip);
    if (session.getNumStems() > 1)
        menu.addItem (applyAllItem, "Apply " + name + "'s Modules to ALL Tracks");
    menu.addSeparator();
    menu.addItem (removeItem, "Remove Track");

    // The track, not its row: the list may change while the menu is open.
    theme::showVelunPopupMenu (menu, this, screenArea, "stemOpts_" + juce::String (row),
                               [safe = juce::Component::SafePointer<RowsContainer> (this), track] (int result)
                               {
                                   if (safe != nullptr && result > 0)
                                       safe->applyTrackOptionsResult (track, result);
                               });
}

void StemListPanel::RowsContainer::applyTrackOptionsResult (const TrackRef& track, int result)
{
    auto& session = owner->session;
    // Looks up where the track is now. If it was removed while the menu was open the result is -1,
    // and the choice is dropped so that it does not hit another track.
    const int row = session.indexOfTrack (track);
    if (row < 0 || result <= 0)
        return;

    switch (result)
    {
        case duplicateItem:
            // The new row makes the list taller, so it is resized and the selected row scrolled
            // into view; if the session refuses, nothing is refreshed.
            if (session.duplicateStemAt (row))
                afterListChanged (true);
            break;
        case renameItem:
            openRenamePopoverForRow (row);
            break;
        case resetNameItem:
            // An empty custom name means none is set: openTrackOptionsMenu offers the reset only
            // while the name is not empty.
            session.setTrackCustomName (track, {});
            afterListChanged (false);
            break;
        case replaceItem:
            promptReplaceAudioForRow (row);
            break;
        case revealItem:
            session.showInFolder (session.getTrackFile (track));
            break;
        case copyAllItem:
            session.copyAllModulesFromStem (row);
            break;
        // Pasting changes a track's modules but not the list, so the listeners are told without
        // resizing or repainting the rows.
        case pasteAllItem:
            session.pasteAllModulesToStem (row);
            owner->notifyStemsChanged();
            break;
        case applyAllItem:
            session.applyAllModulesToAllStems (row);
            owner->notifyStemsChanged();
            break;
        case removeItem:
            session.removeStemAt (row);
            afterListChanged (false);
            break;
        default:
            break;
    }
}

// Opens the rename call-out over a row and returns its content, or null when the row has no track.
// The call-out owns the content, so the pointer is usable only while it is open.
StemListPanel::RowsContainer::TrackRenamePopover* StemListPanel::RowsContainer::openRenamePopoverForRow (int row)
{
    auto& session = owner->session;
    const auto track = session.getTrack (row);
    if (track.isEmpty())
        return nullptr;

    const auto w = getWidth();
    // The width is the row's minus 8 px on each side, with a minimum of 32: a 200 px list gives
    // 184, while 48 px or less gives 32.
    const juce::Rectangle<int> anchor (8, row * rowHeight() + 4, w < 49 ? 32 : w - 16, owner->collapsed ? 32 : 38);

    // The track itself, not its row: the list may change while the call-out is open.
    auto popover = std::make_unique<TrackRenamePopover> (
        session.getTrackDisplayName (track),
        [safe = juce::Component::SafePointer<RowsContainer> (this), &session, track] (const juce::String& text)
        {
            session.setTrackCustomName (track, text);
            if (safe != nullptr)
                safe->afterListChanged (false);
        });
    // Taken before the move below, which leaves the unique pointer empty.
    auto* shown = popover.get();
    launchInWindowCallOutBox (std::move (popover), this, localAreaToGlobal (anchor));
    return shown;
}

void StemListPanel::RowsContainer::promptReplaceAudioForRow (int row)
{
    const auto track = owner->session.getTrack (row);
    if (track.isEmpty())
        return;

    const auto folder = owner->session.getTrackFile (track).getParentDirectory();
    // Starts in the folder of the current file, and in the user's music folder if that one no
    // longer exists.
    const auto start = folder.isDirectory() ? folder : juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    // The panel keeps the chooser because launchAsync returns at once and the object has to live
    // until the person answers. Asking again replaces a chooser that is still open.
    owner->replaceChooser = std::make_unique<juce::FileChooser> ("Replace Track Audio File", start,
                                                                 "*.wav;*.aif;*.aiff;*.flac;*.mp3;*.ogg");
    owner->replaceChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                        [handle = makeReplaceAudioHandler (row)] (const juce::FileChooser& fc)
                                        {
                                            // A cancelled dialog gives an empty file, which
                                            // applyReplaceAudioResult drops because it does not
                                            // exist on disk.
                                            handle (fc.getResult());
                                        });
}

std::function<void (const juce::File&)> StemListPanel::RowsContainer::makeReplaceAudioHandler (int row)
{
    // The track itself, not its row: while the chooser is open the list may change, and the
    // row would then name another track (or none).
    return [safe = juce::Component::SafePointer<RowsContainer> (this), track = owner->session.getTrack (row)] (const juce::File& file)
    {
        if (safe != nullptr)
            safe->applyReplaceAudioResult (track, file);
    };
}

void StemListPanel::RowsContainer::applyReplaceAudioResult (const TrackRef& track, const juce::File& file)
{
    // Covers a cancelled chooser, a file deleted in the meantime and a row that had no track when
    // the chooser was opened.
    if (track.isEmpty() || ! file.existsAsFile())
        return;
    auto& session = owner->session;
    const int row = session.indexOfTrack (track);
    if (row < 0)
        return; // removed while the chooser was open
    if (! session.replaceStemAudioFile (row, file))
    {
        // The track keeps its audio; the person is told which file was refused.
        if (owner->onFilesRefused)
            owner->onFilesRefused ({ file.getFullPathName() });
        return;
    }
    // The track is selected only after the replacement worked, so a refused file leaves the
    // selection as it was.
    session.setSelectedStemIndex (row);
    afterListChanged (false);
}

//==============================================================================
StemListPanel::RowsContainer::TrackRenamePopover::TrackRenamePopover (const juce::String& initialName,
                                                                     std::function<void (const juce::String&)> commit)
    : onCommit (std::move (commit))
{
    setRepaintsOnMouseActivity (true);
    setSize (248, 82);

    editor.setMultiLine (false);
    editor.setReturnKeyStartsNewLine (false);
    editor.setFont (theme::makeFont (12.0f));
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff0e0f13));
    editor.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff2b2d36));
    editor.setColour (juce::TextEditor::focusedOutlineColourId, theme::accentEmber);
    editor.setColour (juce::TextEditor::textColourId, theme::textPrimary);
    editor.setColour (juce::CaretComponent::caretColourId, theme::accentAmber);
    // The false keeps the editor from sending a change notification for its initial text.
    editor.setText (initialName, false);
    editor.selectAll();
    // Return commits and closes; Escape closes without calling onCommit, so the old name stays.
    editor.onReturnKey = [this] { commitAndDismiss(); };
    editor.onEscapeKey = [this] { dismiss(); };
    addAndMakeVisible (editor);

    // Focus is asked for 30 ms later, when the call-out has had time to appear; a component not
    // yet on screen cannot take the keyboard. The safe pointer covers a popover closed within that
    // time. Selecting the text again lets typing replace the whole name.
    juce::Timer::callAfterDelay (30, [safe = juce::Component::SafePointer<TrackRenamePopover> (this)]
    {
        if (safe == nullptr)
            return;
        safe->editor.grabKeyboardFocus();
        safe->editor.selectAll();
    });
}

juce::Rectangle<float> StemListPanel::RowsContainer::TrackRenamePopover::getSaveBounds() const
{
    // Shares its top and height with the editor. At the width of 248 the editor ends at 184 and
    // the button starts at 190; both follow the width, so the gap of 6 px stays.
    return { (float) getWidth() - 58.0f, 34.0f, 48.0f, 28.0f };
}

void StemListPanel::RowsContainer::TrackRenamePopover::dismiss()
{
    // Outside a call-out box there is no such parent, and the call does nothing.
    if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
}

void StemListPanel::RowsContainer::TrackRenamePopover::commitAndDismiss()
{
    // The text is handed over as typed, without trimming or a check for an empty name, and it is
    // read before the box is told to close.
    if (onCommit)
        onCommit (editor.getText());
    dismiss();
}

void StemListPanel::RowsContainer::TrackRenamePopover::resized()
{
    editor.setBounds (10, 34, getWidth() - 74, 28);
}

void StemListPanel::RowsContainer::TrackRenamePopover::mouseMove (const juce::MouseEvent& e)
{
    // Remembered for paint, which has no mouse event of its own and uses the position to light up
    // SAVE.
    lastMousePos = e.position;
    repaint();
}

void StemListPanel::RowsContainer::TrackRenamePopover::mouseDown (const juce::MouseEvent& e)
{
    if (getSaveBounds().contains (e.position))
        commitAndDismiss();
}

void StemListPanel::RowsContainer::TrackRenamePopover::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    theme::drawPopoverBackground (g, bounds);
    drawText (g, "RENAME TRACK", { 11.0f, 9.0f, 160.0f, 16.0f }, theme::makeFont (9.0f, false, 0.14f), theme::textMuted,
              juce::Justification::centredLeft);
    const auto save = getSaveBounds();
    theme::drawHardwareButton (g, save, true, save.contains (lastMousePos), theme::accentEmber, 5.5f);
    drawText (g, "SAVE", save, theme::makeFont (9.0f, true, 0.08f), juce::Colours::white);
}

} // namespace velun
