#pragma once
// The module rack: the selected track's module cards as a scrolling masonry of two or three
// columns. The panel decides which cards exist, where they go and how tall they are, and owns the
// rack's copy menus; the cards (RackModuleCard.h) edit the stem. Everything runs on the message
// thread and reaches the session only through its SessionFace.

#include <cstddef>   // engine/RackModule.h uses size_t without including it

#include "engine/RackModule.h"
#include "processor/SessionFace.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace velun
{

class ControlCardsPanel : public juce::Component
{
public:
    class RackModuleCard;
    class RackCanvas;

    explicit ControlCardsPanel (SessionFace& face);
    ~ControlCardsPanel() override;

    /** Called after a card or menu changed the selected track's module state (the editor
        repaints its waveform canvas); skipped when empty. */
    std::function<void()> onRackChanged;

    /** Shows one of the rack's menus: its id ("randMod_2", "copyMod_0", "copyTrack", "targetKey"),
        the menu, the component that owns it, the screen area under which it opens, and what to
        do with the chosen id (0 or less: dismissed). When empty the window's popup helper
        shows it (inside the window, a second press on the same button closing it); tests set
        it to take the menu instead. */
    std::function<void (const juce::String& menuId, const juce::PopupMenu& menu, juce::Component& owner,
                        juce::Rectangle<int> screenArea, std::function<void (int)> onResult)> showMenu;

    /** Opens the LFO popover of a control: its caption as title, its TrackModId, the card it
        belongs to and the badge's screen area. When set it stands in for the popover (tests);
        when empty openLfoPopover opens the popover itself. */
    std::function<void (const juce::String& title, int modId, juce::Component& card, juce::Rectangle<int> screenArea)>
        onOpenLfoPopover;

    /** Opens the LFO popover of the selected stem's LFO `modId` over `card`, pointing at
        `screenArea` (the badge on screen), or calls onOpenLfoPopover instead when set. Each edit
        repaints `card` and, unless `modId` is an FX slot's, calls onRackChanged. The popover
        closes when its stem is no longer the selected one. */
    void openLfoPopover (const juce::String& title, int modId, juce::Component& card, juce::Rectangle<int> screenArea);

    void paint (juce::Graphics&) override;
    void resized() override;

    RackCanvas& getCanvas() noexcept { return *canvas; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    SessionFace& getFace() noexcept { return face; }

    //==============================================================================
    // Menus. Each has a builder (from the session's state now) and an applier (a chosen id for
    // the tracks the menu was opened for), so the two halves can be checked apart.

    /** The tracks a menu was opened for: its own, and the list as the menu numbered its "to
        track" items. Menus show asynchronously and the list may change meanwhile (a host
        restore, MIDI, another action), so a pick finds these tracks again where they are now,
        and does nothing with one that has left the session. */
    struct MenuTracks
    {
        TrackRef own;
        std::vector<TrackRef> listed;
    };
    /** The selected track and the list as they are now. */
    MenuTracks getMenuTracks() const;

    /** The whole-rack menu of the selected stem ("copyTrack"); the editor opens it from its COPY TRK button. */
    void openCopyTrackMenu (juce::Rectangle<int> screenArea);
    juce::PopupMenu buildCopyTrackMenu (int stemIndex) const;
    void applyCopyTrackMenuResult (int result, const MenuTracks& tracks);

    /** The copy menu of one module of the selected stem ("copyMod_" + type). */
    void openSingleModuleCopyMenu (RackModuleType type, juce::Rectangle<int> screenArea);
    juce::PopupMenu buildSingleModuleCopyMenu (RackModuleType type, int stemIndex) const;
    void applySingleModuleCopyMenuResult (int result, RackModuleType type, const MenuTracks& tracks);

    /** The randomize menu of one module ("randMod_" + type); `card` flashes when alive and
        still showing `track`. */
    juce::PopupMenu buildModuleRandomizeMenu (RackModuleType type) const;
    void applyModuleRandomizeMenuResult (int result, RackModuleType type, const TrackRef& track, RackModuleCard* card);

    /** The line a collapsed card shows. */
    static juce::String getCollapsedSummary (const TrackReadout& track, RackModuleType type);

    //==============================================================================
    /** Calls onRackChanged when set. */
    void notifyRackChanged();
    void repaintAllCards();
    /** Shows a menu through showMenu, or the window's popup helper when that is empty. */
    void showRackMenu (const juce::String& menuId, const juce::PopupMenu& menu, juce::Component& owner,
                       juce::Rectangle<int> screenArea, std::function<void (int)> onResult);

private:
    SessionFace& face;
    juce::Viewport viewport;
    std::unique_ptr<RackCanvas> canvas;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControlCardsPanel)
};

/** The viewport's content: one card per entry of the selected stem's rack layout, in that order. */
class ControlCardsPanel::RackCanvas : public juce::Component
{
public:
    explicit RackCanvas (ControlCardsPanel& owner);
    ~RackCanvas() override;

    /** Brings the cards in line with the selected stem's rack layout (reusing them while the
        sequence of module types is unchanged, so hover and drag state survive) and lays out. */
    void rebuildAndLayout();
    /** Places the cards in masonry for a viewport width. */
    void updateLayoutForWidth (int width);
    /** Moves rack entry `index` by `delta` places; out-of-range moves do nothing. */
    void moveModule (int index, int delta);

    int getNumCards() const noexcept { return (int) cards.size(); }
    RackModuleCard* getCard (int index) const noexcept;
    /** The card showing `type`, or null. */
    RackModuleCard* findCard (RackModuleType type) const noexcept;

    ControlCardsPanel& owner;
    std::vector<std::unique_ptr<RackModuleCard>> cards;

private:
    void destroyCards();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RackCanvas)
};

} // namespace velun
