#pragma once
// How the framework's menus and call-out boxes look and where they open: every menu of the window
// goes through showVelunPopupMenu and every floating editor through launchInWindowCallOutBox, so
// they all open inside the plug-in window, next to what opened them, and stay inside it.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace velun::theme
{

/** The window's look: dark rounded menu cards with soft shadows, pill highlights, round ticks,
    shortcut badges and small-caps section headers. */
class VelunLookAndFeel : public juce::LookAndFeel_V4
{
public:
    VelunLookAndFeel();
    ~VelunLookAndFeel() override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuBackgroundWithOptions (juce::Graphics&, int width, int height,
                                             const juce::PopupMenu::Options&) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator,
                            bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                            const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;
    void drawPopupMenuItemWithOptions (juce::Graphics&, const juce::Rectangle<int>& area, bool isHighlighted,
                                       const juce::PopupMenu::Item&, const juce::PopupMenu::Options&) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& title) override;
    void drawPopupMenuSectionHeaderWithOptions (juce::Graphics&, const juce::Rectangle<int>& area,
                                                const juce::String& title,
                                                const juce::PopupMenu::Options&) override;
    juce::Font getPopupMenuFont() override;
    void drawPopupMenuUpDownArrow (juce::Graphics&, int width, int height, bool isScrollUpArrow) override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    void getIdealPopupMenuItemSizeWithOptions (const juce::String& text, bool isSeparator,
                                               int standardMenuItemHeight, int& idealWidth, int& idealHeight,
                                               const juce::PopupMenu::Options&) override;
    void preparePopupMenuWindow (juce::Component& newWindow) override;
    juce::Component* getParentComponentForMenuOptions (const juce::PopupMenu::Options&) override;
    int getPopupMenuBorderSize() override;
    int getPopupMenuBorderSizeWithOptions (const juce::PopupMenu::Options&) override;
    void drawResizableFrame (juce::Graphics&, int width, int height, const juce::BorderSize<int>&) override;

    /** The component that hosts popup menus (the editor registers itself); empty otherwise. */
    juce::Component::SafePointer<juce::Component> menuParent;
};

/** A menu item's text split into its label and the shortcut in its badge:
    "Save Snapshot  (Ctrl+S)" shows "Save Snapshot" with the badge "Ctrl+S". */
struct MenuItemLabel
{
    juce::String label, shortcut;
};
MenuItemLabel splitMenuItemShortcut (const juce::String& text, const juce::String& givenShortcut);

/** Which menu is open and which was last dismissed without a choice, so that a second click on a
    menu's button closes the menu instead of opening it again. */
struct PopupMenuToggleTracker
{
    juce::String openMenuId;
    juce::String lastClosedMenuId;
    juce::uint32 lastClosedAtMs = 0;
};
PopupMenuToggleTracker& getPopupMenuTracker();

/** The dismissing click landed on the menu's own button when it came within this many ms. */
constexpr juce::uint32 menuReopenGuardMs = 219;

/** Where a menu of `menuSize` opens for an anchor area `anchor` inside a parent of `parentSize`
    (all in the parent's coordinates): under the anchor, overlapping it by 2 px, right-aligned
    with it near the right edge, above it when it does not fit below, always inside the parent. */
juce::Point<int> placePopupMenu (juce::Rectangle<int> anchor, juce::Point<int> parentSize, juce::Point<int> menuSize);

/** Shows the menu asynchronously inside the plug-in window. `onResult` gets the chosen id, or 0
    when the menu was dismissed. A second call with the id of the open menu closes it. The anchor
    may be null. */
void showVelunPopupMenu (juce::PopupMenu& menu, juce::Component* anchor, juce::Rectangle<int> screenArea,
                         const juce::String& menuId, std::function<void (int)> onResult);

/** The component menus and call-outs are parented to: the editor above the anchor, else the
    anchor's top-level component; without an anchor the default look's menu parent; may be null. */
juce::Component* findMenuParent (juce::Component* anchor);

} // namespace velun::theme

namespace velun
{

/** The look of the window's call-out boxes: the card colour with a deep soft shadow. */
class VelunCallOutLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ~VelunCallOutLookAndFeel() override;

    void drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics&, const juce::Path&, juce::Image&) override;
    int getCallOutBoxBorderSize (const juce::CallOutBox&) override;
    float getCallOutBoxCornerSize (const juce::CallOutBox&) override;
};

VelunCallOutLookAndFeel& getVelunCallOutLookAndFeel();

/** Shows `content` in a call-out box pointing at `screenArea`, inside the plug-in window and at
    least 10 px in from its edges. The box owns the content and deletes itself when dismissed. */
juce::CallOutBox& launchInWindowCallOutBox (std::unique_ptr<juce::Component> content, juce::Component* anchor,
                                            juce::Rectangle<int> screenArea);

} // namespace velun
