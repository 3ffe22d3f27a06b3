/*
 * Shows the selected track's modules as a scrolling column of cards and carries out what the
 * rack's menus choose. A menu result is turned into an edit of the session through the face, after
 * which the canvas is rebuilt from the session where the shown rack may have changed, and the
 * owner is told through a callback where the branch calls for it. Menus answer later, so they
 * carry track references rather than indices and look the index up again when the answer comes.
 * The canvas keeps its cards in the order of the track's rack layout, and card positions are
 * derived from that order.
 */
#include "ui/rack/ControlCardsPanel.h"

#include "engine/TrackModId.h"
#include "ui/ThemePalette.h"
#include "ui/VelunLookAndFeel.h"
#include "ui/rack/CollapsedSummary.h"
#include "ui/rack/LfoPopoverComponent.h"
#include "ui/rack/RackLayout.h"
#include "ui/rack/RackModuleCard.h"

#include <algorithm>

namespace velun
{

namespace
{
constexpr int viewportInset = 6;
const juce::Colour scrollThumb { 0xff3a3c44 };
const juce::Colour panelOutline { 0xff23242b };

/** Custom name when set, else the file name. */
juce::String displayNameOf (SessionFace& face, int stemIndex)
{
    return face.getTrackDisplayName (face.getTrack (stemIndex));
}

} // namespace

//==============================================================================
ControlCardsPanel::ControlCardsPanel (SessionFace& f) : face (f)
{
    canvas = std::make_unique<RackCanvas> (*this);
    viewport.setScrollBarsShown (true, false, false, false);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, scrollThumb);
    // The false leaves ownership of the canvas with the panel's unique_ptr; the viewport must not
    // delete it. The canvas has to exist before this call and before the rebuild below, which
    // reads the viewport's visible size.
    viewport.setViewedComponent (canvas.get(), false);
    addAndMakeVisible (viewport);
    canvas->rebuildAndLayout();
    repaint();
}

ControlCardsPanel::~ControlCardsPanel()
{
    // The canvas is taken out of the viewport while it still exists, then destroyed along with its
    // cards while the rest of the panel they refer to is still whole.
    viewport.setViewedComponent (nullptr, false);
    canvas.reset();
}

void ControlCardsPanel::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    g.setColour (theme::bgRackBay);
    g.fillRoundedRectangle (area, 15.0f);
    // Stroking the outline builds a path round the whole bay, which a repaint of one card's
    // control inside has no pixel of.
    if (! area.reduced (20.0f).contains (g.getClipBounds().toFloat()))
    {
        // The 20 pixel inset in the test is larger than the 15 pixel corner radius, so a clip
        // lying wholly inside it can touch neither the straight edges nor the rounded corners.
        g.setColour (panelOutline);
        g.drawRoundedRectangle (area.reduced (0.5f), 15.0f, 0.9f);
    }
}

void ControlCardsPanel::resized()
{
    viewport.setBounds (getLocalBounds().reduced (viewportInset));
    // Must follow setBounds, since the visible width is that of the viewport's new size. The cards
    // are only placed again, not rebuilt.
    canvas->updateLayoutForWidth (viewport.getMaximumVisibleWidth());
}

void ControlCardsPanel::notifyRackChanged()
{
    if (onRackChanged)
        onRackChanged();
}

void ControlCardsPanel::openLfoPopover (const juce::String& title, int modId, juce::Component& card,
                                        juce::Rectangle<int> screenArea)
{
    // When this callback is set it takes over completely: neither the selected track nor the
    // repaint handling below is looked at.
    if (onOpenLfoPopover)
    {
        onOpenLfoPopover (title, modId, card, screenArea);
        return;
    }

    const auto track = face.getSelectedTrack();
    if (track.isEmpty())
        return;

    // A knob's or fader's LFO moves what the waveform shows, so the panel reports it; an FX
    // pod's only repaints its card.
    const bool reportsRackChange = getFxSlotForTrackModId (modId) < 0;
    // The popover can outlive both the card, which a rebuild may delete, and the panel, so its
    // callbacks hold safe pointers and test them before use.
    juce::Component::SafePointer<juce::Component> safeCard (&card);
    juce::Component::SafePointer<ControlCardsPanel> safePanel (this);

    launchLfoPopover (title, face, track, modId, &card, screenArea,
                      [safeCard, safePanel, reportsRackChange]
                      {
                          if (safeCard != nullptr)
                              safeCard->repaint();
                          if (reportsRackChange && safePanel != nullptr)
                              safePanel->notifyRackChanged();
                      },
                      [safePanel, track]
                      {
                          // Answers whether the popover still belongs to what is on screen: false
                          // once another track is selected or the panel has gone.
                          return safePanel != nullptr && safePanel->getFace().getSelectedTrack() == track;
                      });
}

void ControlCardsPanel::repaintAllCards()
{
    for (auto& card : canvas->cards)
        card->repaint();
}

void ControlCardsPanel::showRackMenu (const juce::String& menuId, const juce::PopupMenu& menu, juce::Component& owner,
                                      juce::Rectangle<int> screenArea, std::function<void (int)> onResult)
{
    // The early return matters because onResult is moved from here; only one of the two paths may
    // consume it.
    if (showMenu)
    {
        showMenu (menuId, menu, owner, screenArea, std::move (onResult));
        return;
    }
    juce::PopupMenu shownMenu (menu);
    theme::showVelunPopupMenu (shownMenu, &owner, screenArea, menuId, std::move (onResult));
}

juce::String ControlCardsPanel::getCollapsedSummary (const TrackReadout& track, RackModuleType type)
{
    // The velun:: prefix is needed: without it the name would find this member function and call
    // itself for ever.
    return velun::getCollapsedSummary (track, type);
}

//==============================================================================
// Whole-rack menu
namespace
{
// Item ids double as the message from menu to handler. They start at 1 because JUCE reports 0 for
// a dismissed menu. From 200 and from 400 the id also carries a track's position in the list, so
// 203 means send to the track listed at 3 and 403 means fetch from it; each range has room for 200
// positions.
enum CopyTrackItem
{
    copyAllItem = 1, pasteAllItem = 2, applyAllToAllItem = 3,
    expandAllItem = 60, collapseAllItem = 61, restoreOrderItem = 62,
    sendToFirst = 200, fetchFromFirst = 400
};

// Same scheme for a single module: fixed actions first, then 100 plus the listed position, which
// the handler accepts up to 299.
enum ModuleCopyItem { copyModuleItem = 1, pasteModuleItem = 2, applyModuleToAllItem = 3, applyModuleToFirst = 100 };

/** Where the track a menu listed at `listedIndex` is now; -1 when it has left the session. */
int indexNowOf (const SessionFace& face, const ControlCardsPanel::MenuTracks& tracks, int listedIndex)
{
    if (listedIndex < 0 || listedIndex >= (int) tracks.listed.size())
        return -1;
    // With A, B and C listed and A removed while the menu was open, choosing C arrives as position
    // 2 and comes back as 1.
    return face.indexOfTrack (tracks.listed[(size_t) listedIndex]);
}
} // namespace

// Records which track stood at each index when the menu opened. Every track is listed, the menu's
// own included, so that a position in the list equals the index built into the item ids.
ControlCardsPanel::MenuTracks ControlCardsPanel::getMenuTracks() const
{
    MenuTracks tracks;
    tracks.own = face.getSelectedTrack();
    const int numStems = face.getNumStems();
    tracks.listed.reserve ((size_t) std::max (0, numStems));
    for (int i = 0; i < numStems; ++i)
        tracks.listed.push_back (face.getTrack (i));
    return tracks;
}

void ControlCardsPanel::openCopyTrackMenu (juce::Rectangle<int> screenArea)
{
    const int stemIndex = face.getSelectedStemIndex();
    if (face.getTrack (stemIndex).isEmpty())
        return;

    // The result comes after this function has returned, perhaps after the panel has gone, hence
    // the safe pointer. The track list is captured by value as it stands now, to match the ids in
    // the menu built alongside it.
    juce::Component::SafePointer<ControlCardsPanel> safe (this);
    showRackMenu ("copyTrack", buildCopyTrackMenu (stemIndex), *this, screenArea, [safe, tracks = getMenuTracks()] (int result)
    {
        if (safe != nullptr && result > 0)
            safe->applyCopyTrackMenuResult (result, tracks);
    });
}

juce::PopupMenu ControlCardsPanel::buildCopyTrackMenu (int stemIndex) const
{
    const auto name = displayNameOf (face, stemIndex);
    const int numStems = face.getNumStems();

    juce::PopupMenu menu;
    menu.addSectionHeader ("All Modules: " + name);
    menu.addItem (copyAllItem, "Copy All Modules from " + name);
    // Without a clip the item stays visible but disabled, and no source name is asked for.
    const bool canPaste = face.hasAllModulesClip();
    menu.addItem (pasteAllItem, "Paste All Modules onto " + name
                                    + (canPaste ? " (from " + face.getAllModulesClipSourceName() + ")" : juce::String()),
                  canPaste);

    if (numStems > 1)
    {
        menu.addSeparator();
        menu.addItem (applyAllToAllItem, "Apply " + name + "'s Modules to ALL Tracks");
        juce::PopupMenu sendTo, fetchFrom;
        for (int i = 0; i < numStems; ++i)
        {
            // The menu's own track is left out but the ids are not closed up: with three tracks
            // and index 1 selected, the send items are 200 and 202. The handler relies on this to
            // find the right list entry.
            if (i == stemIndex)
                continue;
            sendTo.addItem (sendToFirst + i, displayNameOf (face, i));
            fetchFrom.addItem (fetchFromFirst + i, displayNameOf (face, i));
        }
        menu.addSubMenu ("Send Current Track's Modules To", sendTo);
        menu.addSubMenu ("Copy Modules From Another Track", fetchFrom);
    }

    menu.addSeparator();
    menu.addItem (expandAllItem, "Expand All Modules");
    menu.addItem (collapseAllItem, "Collapse All Modules");
    menu.addItem (restoreOrderItem, "Restore Default Module Order");
    return menu;
}

void ControlCardsPanel::applyCopyTrackMenuResult (int result, const MenuTracks& tracks)
{
    // The menu's track may have moved or gone, and another may be selected by now. Edits go to the
    // track the menu was opened for, and nothing happens if it has left.
    const int stemIndex = face.indexOfTrack (tracks.own);
    if (result <= 0 || stemIndex < 0)
        return;

    // Rebuilds before notifying, so that whoever listens finds the cards already in step with the
    // session.
    const auto rebuildRepaintAndNotify = [this]
    {
        canvas->rebuildAndLayout();
        repaint();
        notifyRackChanged();
    };

    if (result == copyAllItem)
    {
        face.copyAllModulesFromStem (stemIndex);
        notifyRackChanged();
        repaint();
    }
    else if (result == pasteAllItem)
    {
        face.pasteAllModulesToStem (stemIndex);
        rebuildRepaintAndNotify();
    }
    else if (result == applyAllToAllItem)
    {
        face.applyAllModulesToAllStems (stemIndex);
        notifyRackChanged();
    }
    else if (result == expandAllItem || result == collapseAllItem)
    {
        const bool collapse = result == collapseAllItem;
        face.editRackLayout (stemIndex, [collapse] (std::vector<RackModuleEntry>& layout)
        {
            for (auto& entry : layout)
                entry.collapsed = collapse;
        });
        // Heights depend on the collapsed flags, so the cards need laying out again. No rack
        // change is reported, as only the flags differ and no module setting does.
        canvas->rebuildAndLayout();
        repaint();
    }
    else if (result == restoreOrderItem)
    {
        // Replaces the entries whole, so the collapsed flags come from the default layout along
        // with the order.
        face.editRackLayout (stemIndex, [] (std::vector<RackModuleEntry>& layout) { layout = getDefaultRackLayout(); });
        canvas->rebuildAndLayout();
        repaint();
    }
    else if (result >= sendToFirst && result < fetchFromFirst)
    {
        // Both ends are looked up afresh: the source by its own reference, the target from the
        // listed position. A target that has left gives -1 and the choice is dropped.
        const int to = indexNowOf (face, tracks, result - sendToFirst);
        if (to >= 0)
            face.applyAllModulesToStem (stemIndex, to);
    }
    else if (result >= fetchFromFirst && result < 600)
    {
        // The reverse of sending: the other track is the source and the menu's own track is
        // overwritten, which is why this branch rebuilds the cards and the one above does not.
        const int from = indexNowOf (face, tracks, result - fetchFromFirst);
        if (from >= 0)
        {
            face.applyAllModulesToStem (from, stemIndex);
            rebuildRepaintAndNotify();
        }
    }
}

//==============================================================================
// One module's copy menu
void ControlCardsPanel::openSingleModuleCopyMenu (RackModuleType type, juce::Rectangle<int> screenArea)
{
    const int stemIndex = face.getSelectedStemIndex();
    if (face.getTrack (stemIndex).isEmpty())
        return;

    juce::Component::SafePointer<ControlCardsPanel> safe (this);
    // The type's number is part of the menu id, so a handler set in showMenu can tell one module's
    // menu from another's.
    showRackMenu ("copyMod_" + juce::String (static_cast<int> (type)), buildSingleModuleCopyMenu (type, stemIndex), *this,
                  screenArea, [safe, type, tracks = getMenuTracks()] (int result)
    {
        if (safe != nullptr && result > 0)
            safe->applySingleModuleCopyMenuResult (result, type, tracks);
    });
}

juce::PopupMenu ControlCardsPanel::buildSingleModuleCopyMenu (RackModuleType type, int stemIndex) const
{
    const auto title = getRackModuleTitle (type);
    const int numStems = face.getNumStems();

    juce::PopupMenu menu;
    menu.addSectionHeader (title + " Settings");
    menu.addItem (copyModuleItem, "Copy " + title + " Settings");
    menu.addItem (pasteModuleItem, "Paste " + title + " Settings", face.canPasteModule (type));

    if (numStems > 1)
    {
        menu.addSeparator();
        menu.addItem (applyModuleToAllItem, "Apply " + title + " to ALL Tracks");
        juce::PopupMenu toTrack;
        for (int i = 0; i < numStems; ++i)
            if (i != stemIndex)
                toTrack.addItem (applyModuleToFirst + i, displayNameOf (face, i));
        menu.addSubMenu ("Apply " + title + " To Track", toTrack);
    }
    return menu;
}

// Works like the whole-rack handler but for one module type. A result that matches no branch, 0
// included, changes nothing.
void ControlCardsPanel::applySingleModuleCopyMenuResult (int result, RackModuleType type, const MenuTracks& tracks)
{
    const int stemIndex = face.indexOfTrack (tracks.own);
    if (stemIndex < 0)
        return;

    if (result == copyModuleItem)
    {
        face.copyModuleFromStem (stemIndex, type);
        repaintAllCards();   // the copy buttons light up
    }
    else if (result == pasteModuleItem)
    {
        // No type is passed: which module gets pasted is up to the face's clip. The menu enables
        // this item only when the face reports that the clip can be pasted for this type.
        face.pasteModuleToStem (stemIndex);
        canvas->rebuildAndLayout();
        repaint();
        notifyRackChanged();
    }
    else if (result == applyModuleToAllItem)
    {
        face.applyModuleToAllStems (stemIndex, type);
        notifyRackChanged();
    }
    else if (result >= applyModuleToFirst && result < 300)
    {
        const int to = indexNowOf (face, tracks, result - applyModuleToFirst);
        if (to >= 0)
            face.applyModuleToStem (stemIndex, to, type);
    }
}

//==============================================================================
// One module's randomize menu
namespace
{
// Ids 1 to 5 are the five styles, each being its flavour plus 1: id 1 is flavour 0, and id 5, all
// styles, is flavour 4. The other ids must stay outside that range, which the handler tests as a
// block.
enum RandomizeItem { rollFirstStyle = 1, rollAllStyles = 5, undoRollItem = 10, lockModuleItem = 20 };
constexpr int flashTicks = 14;
} // namespace

juce::PopupMenu ControlCardsPanel::buildModuleRandomizeMenu (RackModuleType type) const
{
    const auto title = getRackModuleTitle (type);
    const int flavour = face.getRandFlavor();
    // The locked modules are a bit mask with one bit per type value: the type with value 3 is
    // tested with 1 << 3 = 8.
    const bool locked = (face.getRandLockedMods() & (1 << static_cast<int> (type))) != 0;

    juce::PopupMenu menu;
    menu.addSectionHeader ("Randomize " + title);
    // The tick marks the randomizer's current flavour, which is the last style rolled from such a
    // menu unless it was set elsewhere. A ticked style can still be chosen and rolls again.
    menu.addItem (rollAllStyles, "Roll All Styles (Default)", true, flavour == 4);
    menu.addSeparator();
    menu.addItem (rollFirstStyle, "Roll Ambient Cloud", true, flavour == 0);
    menu.addItem (rollFirstStyle + 1, "Roll Rhythmic & Textural", true, flavour == 1);
    menu.addItem (rollFirstStyle + 2, "Roll Experimental", true, flavour == 2);
    menu.addItem (rollFirstStyle + 3, "Gentle Nudge (~20%)", true, flavour == 3);
    menu.addSeparator();
    menu.addItem (lockModuleItem, "Lock " + title + " from Randomize All", true, locked);
    // The label's "  (Ctrl+" tail is what the menu look-and-feel draws as a shortcut.
    menu.addItem (undoRollItem, "Undo Last Roll  (Ctrl+Z)", face.canUndoRandomize());
    return menu;
}

// The card is a plain pointer, used without a check that it still exists, so a caller must pass
// null once the card has been destroyed. Null only skips the flash.
void ControlCardsPanel::applyModuleRandomizeMenuResult (int result, RackModuleType type, const TrackRef& track, RackModuleCard* card)
{
    if (result >= rollFirstStyle && result <= rollAllStyles)
    {
        // A roll is of the track the menu was opened for; undo and the lock are the session's
        // and still apply when that track has gone.
        const int stemIndex = face.indexOfTrack (track);
        if (stemIndex < 0)
            return;
        const int flavour = result - 1;   // the chosen style becomes the randomizer's current one
        face.setRandFlavor (flavour);
        face.randomizeModuleOnStem (stemIndex, type, flavour);
        // The card shows whichever track is selected now: it flashes only for the rolled one.
        if (card != nullptr && face.getSelectedTrack() == track)
        {
            // Has to come before the rebuild below, which deletes the cards if the layout's types
            // no longer match them and would leave this pointer dangling.
            card->flashCountdown = flashTicks;
            card->repaint();
        }
        canvas->rebuildAndLayout();
        repaint();
        notifyRackChanged();
    }
    else if (result == undoRollItem)
    {
        // A false return means nothing was undone, so there is nothing to redraw or report.
        if (face.undoLastRandomize())
        {
            canvas->rebuildAndLayout();
            repaint();
            notifyRackChanged();
        }
    }
    else if (result == lockModuleItem)
    {
        // A toggle, so the same item both locks and unlocks. The layout is untouched and the cards
        // only need repainting.
        face.toggleRandLockedModule (type);
        repaintAllCards();
        notifyRackChanged();
    }
}

//==============================================================================
// Canvas
ControlCardsPanel::RackCanvas::RackCanvas (ControlCardsPanel& o) : owner (o) {}

ControlCardsPanel::RackCanvas::~RackCanvas()
{
    destroyCards();
}

ControlCardsPanel::RackModuleCard* ControlCardsPanel::RackCanvas::getCard (int i) const noexcept
{
    return i >= 0 && i < (int) cards.size() ? cards[(size_t) i].get() : nullptr;
}

// Returns the first card of that type in rack order, or null when the rack has none. The pointer
// is good only until the cards are next recreated.
ControlCardsPanel::RackModuleCard* ControlCardsPanel::RackCanvas::findCard (RackModuleType type) const noexcept
{
    for (auto& card : cards)
        if (card->type == type)
            return card.get();
    return nullptr;
}

// Each card leaves the child list before it is deleted. Working from the back keeps the remaining
// entries of the vector where they are.
void ControlCardsPanel::RackCanvas::destroyCards()
{
    while (! cards.empty())
    {
        removeChildComponent (cards.back().get());
        cards.pop_back();
    }
}

// Brings the cards in step with the selected track's layout; needed after any change to the module
// order, the settings shown or the selected track. If the types match in order, the existing card
// components are kept and only their widgets are rebuilt, so safe pointers to them stay valid.
// Otherwise all the cards are replaced. With no track selected there are no cards at all.
void ControlCardsPanel::RackCanvas::rebuildAndLayout()
{
    auto& face = owner.getFace();
    const int selected = face.getSelectedStemIndex();
    const int width = owner.getViewport().getMaximumVisibleWidth();

    if (face.getTrack (selected).isEmpty())
    {
        destroyCards();
        updateLayoutForWidth (width);
        return;
    }

    const auto layout = face.getRackLayout (selected);
    // The sizes are compared first because std::equal is given no end for the cards and would read
    // past them if the layout were longer.
    const bool sameTypes = layout.size() == cards.size()
        && std::equal (layout.begin(), layout.end(), cards.begin(),
                       [] (const RackModuleEntry& e, const std::unique_ptr<RackModuleCard>& c) { return e.type == c->type; });

    if (sameTypes)
    {
        for (size_t i = 0; i < cards.size(); ++i)
        {
            // The stored index must equal the card's place in the vector.
            cards[i]->index = (int) i;
            cards[i]->rebuildWidgets();
            cards[i]->repaint();
        }
    }
    else
    {
        destroyCards();
        for (size_t i = 0; i < layout.size(); ++i)
        {
            auto card = std::make_unique<RackModuleCard> (owner, (int) i, layout[i].type);
            card->rebuildWidgets();
            addAndMakeVisible (*card);
            // Moving the unique_ptr does not move the component, so the child added just above
            // keeps its address.
            cards.push_back (std::move (card));
        }
    }
    updateLayoutForWidth (width);
}

// Sizes the canvas and places the existing cards without creating or deleting any, so it is enough
// for a change of width. Heights are read from the session each time, not stored in the cards.
void ControlCardsPanel::RackCanvas::updateLayoutForWidth (int width)
{
    auto& face = owner.getFace();
    const int selected = face.getSelectedStemIndex();
    const auto track = face.getTrack (selected);
    const int viewportHeight = owner.getViewport().getMaximumVisibleHeight();

    if (track.isEmpty())
    {
        const auto empty = layoutEmptyRackCanvas (width, viewportHeight);
        setSize (empty.width, empty.height);
        return;
    }

    // Heights follow the cards; a card whose entry has gone (the rack changed under it and no
    // rebuild ran yet) counts as expanded.
    const auto layout = face.getRackLayout (selected);
    // The number of FX slots and the envelope's target can both affect how tall a card is, so a
    // change to either calls for a new layout even when the order is the same.
    const int numFxSlots = face.getTrackNumFxSlots (track);
    const int adsrTarget = (int) face.getTrackParameter (track, trackrow::adsrTarget);
    std::vector<int> heights;
    heights.reserve (cards.size());
    for (size_t i = 0; i < cards.size(); ++i)
    {
        const bool collapsed = i < layout.size() && layout[i].collapsed;
        heights.push_back (getRackCardHeight (cards[i]->type, collapsed, numFxSlots, adsrTarget));
    }

    const auto placed = layoutRackCanvas (width, viewportHeight, heights);
    setSize (placed.width, placed.height);
    // The heights were collected in card order, so the placement at i belongs to the card at i.
    for (size_t i = 0; i < cards.size(); ++i)
        cards[i]->setBounds (placed.cards[i]);
    repaint();
}

// Swaps the module with the one delta places away; those in between stay put. Moving index 0 by -1
// gives target -1 and is refused, with no wrap round to the end.
void ControlCardsPanel::RackCanvas::moveModule (int index, int delta)
{
    auto& face = owner.getFace();
    const int selected = face.getSelectedStemIndex();
    const int target = index + delta;
    bool moved = false;
    // The lambda captures locals by reference and sets the flag tested below, so editRackLayout
    // has to run it before returning.
    face.editRackLayout (selected, [&] (std::vector<RackModuleEntry>& layout)
    {
        const int n = (int) layout.size();
        if (index < 0 || index >= n || target < 0 || target >= n)
            return;
        std::swap (layout[(size_t) index], layout[(size_t) target]);
        moved = true;
    });
    if (! moved)
        return;

    // Swapping the two cards avoids a rebuild and keeps both components alive. The lower bounds
    // were checked in the lambda; the upper ones are checked again because the number of cards can
    // differ from the layout's.
    if (index < (int) cards.size() && target < (int) cards.size())
    {
        std::swap (cards[(size_t) index], cards[(size_t) target]);
        // The cards swapped places but still hold their old indices; a later move started from a
        // stale one would act on the wrong module.
        cards[(size_t) index]->index = index;
        cards[(size_t) target]->index = target;
        updateLayoutForWidth (owner.getViewport().getMaximumVisibleWidth());
    }
    else
    {
        // The cards were already out of step with the layout, so they are made afresh from it.
        rebuildAndLayout();
    }
}

} // namespace velun
