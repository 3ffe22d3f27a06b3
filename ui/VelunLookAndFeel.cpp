/*
 * Gives JUCE's popup menus and call-out boxes their look and opens them inside the plugin window.
 * showVelunPopupMenu first asks a shared tracker whether the click should open or close a menu,
 * then finds a parent with findMenuParent and shows the menu; JUCE calls back into the look for
 * sizes and drawing, and the new menu is finally moved by placePopupMenu. The WithOptions
 * overrides lead to the plain ones, so both JUCE entry points draw alike. Call-out boxes use the
 * same parent search but have their own look. The tracker and menuParent are shared state without
 * locks, so this belongs on the message thread.
 */
#include "ui/VelunLookAndFeel.h"

#include "ui/SoftShadow.h"
#include "ui/ThemePalette.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>

namespace velun::theme
{

namespace
{
juce::Path roundedRect (juce::Rectangle<float> r, float corner)
{
    juce::Path p;
    p.addRoundedRectangle (r, corner);
    return p;
}

constexpr float disabledAlpha = 0.36f;
} // namespace

//==============================================================================
VelunLookAndFeel::VelunLookAndFeel()
{
    setColour (juce::ResizableWindow::backgroundColourId, bgMain);
    // Transparent because drawPopupMenuBackground paints the visible card itself; a solid colour
    // could fill the margin kept for the shadow.
    setColour (juce::PopupMenu::backgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::PopupMenu::textColourId, textRow);
    setColour (juce::PopupMenu::headerTextColourId, textMuted);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, bgCardHover);
    setColour (juce::PopupMenu::highlightedTextColourId, textPrimary);
    setColour (juce::AlertWindow::backgroundColourId, bgCard);
    setColour (juce::AlertWindow::textColourId, textRow);
    setColour (juce::AlertWindow::outlineColourId, bevelLight);
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xff23242a));
    setColour (juce::TextButton::buttonOnColourId, toggleGreenBg);
    setColour (juce::TextButton::textColourOffId, textPrimary);
    setColour (juce::TextButton::textColourOnId, textPrimary);
}

VelunLookAndFeel::~VelunLookAndFeel() = default;

void VelunLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // The menu window is transparent; the card sits inset in it so its shadow has room.
    const juce::Rectangle<float> card (7.0f, 5.0f, (float) width - 14.0f, (float) height - 13.0f);
    // The insets take 14 from the width and 13 from the height, so a tiny window would leave a
    // card too small for its corners of 11.
    if (card.getWidth() < 10.0f || card.getHeight() < 10.0f)
        return;

    const auto shape = roundedRect (card, 11.0f);
    drawDropShadow (g, shape, { { juce::Colour (0xd8000000), 8, { 0, 4 } },
                                { juce::Colour (0x88000000), 2, { 0, 1 } } });

    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff212227), card.getY(),
                                                       juce::Colour (0xff17171b), card.getBottom()));
    g.fillPath (shape);

    g.setColour (juce::Colour (0xee08080a));
    g.drawRoundedRectangle (7.2f, 5.2f, card.getWidth() - 0.4f, card.getHeight() - 0.4f, 11.0f, 1.0f);

    g.setColour (juce::Colour (0x26ffffff));
    g.drawRoundedRectangle (8.0f, 6.0f, card.getWidth() - 2.0f, card.getHeight() - 2.0f, 10.2f, 0.9f);
}

void VelunLookAndFeel::drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height,
                                                           const juce::PopupMenu::Options&)
{
    drawPopupMenuBackground (g, width, height);
}

MenuItemLabel splitMenuItemShortcut (const juce::String& text, const juce::String& givenShortcut)
{
    // Splits a shortcut written into the item's text: "Save  (Ctrl+S)" has its marker at 4 and
    // gives the label "Save" and the shortcut "Ctrl+S". The marker includes two spaces, so a
    // single space does not match.
    const auto marker = text.indexOf ("  (Ctrl+");
    // A marker at 0 would leave an empty label, so such text stays whole. A shortcut found in the
    // text wins over the given one.
    if (marker > 0 && text.endsWith (")"))
        return { text.substring (0, marker).trimEnd(),
                 text.substring (marker + 3, text.length() - 1) };
    return { text, givenShortcut };
}

void VelunLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                          bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                          const juce::String& text, const juce::String& shortcutKeyText,
                                          const juce::Drawable* icon, const juce::Colour* textColour)
{
    // A separator has no text or state, so it is drawn and left before the row layout starts.
    if (isSeparator)
    {
        g.setColour (juce::Colour (0x18ffffff));
        g.fillRect (area.getX() + 18, area.getY() + area.getHeight() / 2, std::max (0, area.getWidth() - 36), 1);
        return;
    }

    // The row is laid out from both ends of this pill: the mark at the left, then arrow and badge
    // from the right, and the label in what remains. The maximum with 0 keeps a very small area
    // from giving negative sizes.
    const juce::Rectangle<float> pill ((float) area.getX() + 12.0f, (float) area.getY() + 1.5f,
                                       std::max (0.0f, (float) area.getWidth() - 24.0f),
                                       std::max (0.0f, (float) area.getHeight() - 3.0f));
    const auto cy = pill.getCentreY();
    const auto alpha = isActive ? 1.0f : disabledAlpha;
    // This replaces a colour's alpha, so it suits opaque colours. Translucent ones below use
    // withMultipliedAlpha instead; with this helper an active row would turn them solid.
    const auto withAlpha = [alpha] (juce::Colour c) { return c.withAlpha (alpha); };
    // A disabled row under the mouse is not highlighted, but it still gets the ticked background
    // when it is ticked.
    const auto drawnHighlighted = isHighlighted && isActive;

    if (drawnHighlighted)
    {
        g.setColour (withAlpha (juce::Colour (0xff2c2d34)));
        g.fillRoundedRectangle (pill, 6.0f);
        g.setColour (juce::Colour (0x2affffff).withMultipliedAlpha (alpha));
        g.drawRoundedRectangle (pill.reduced (0.5f), 6.0f, 0.8f);
    }
    else if (isTicked)
    {
        g.setColour (juce::Colour (0x12ffffff).withMultipliedAlpha (alpha));
        g.fillRoundedRectangle (pill, 6.0f);
    }

    const juce::Point<float> mark (pill.getX() + 11.5f, cy);
    // An icon takes the place of the tick dot. A ticked item with an icon is still told apart by
    // its bold label and, unless highlighted, by its background.
    if (icon != nullptr)
    {
        icon->drawWithin (g, juce::Rectangle<float> (12.0f, 12.0f).withCentre (mark),
                          juce::RectanglePlacement::centred, alpha);
    }
    else if (isTicked)
    {
        g.setColour (juce::Colours::white.withAlpha (0.25f * alpha));
        g.fillEllipse (juce::Rectangle<float> (9.0f, 9.0f).withCentre (mark));
        g.setColour (juce::Colours::white.withAlpha (alpha));
        g.fillEllipse (juce::Rectangle<float> (4.4f, 4.4f).withCentre (mark));
    }

    const auto parts = splitMenuItemShortcut (text, shortcutKeyText);
    // The right limit of the free space. Arrow and badge each move it left by what they use, so
    // they must be drawn before the label.
    auto right = pill.getRight() - 10.0f;

    if (hasSubMenu)
    {
        juce::Path chevron;
        chevron.startNewSubPath (right - 7.0f, cy - 3.5f);
        chevron.lineTo (right - 2.8f, cy);
        chevron.lineTo (right - 7.0f, cy + 3.5f);
        g.setColour (withAlpha (drawnHighlighted ? textPrimary : textMuted));
        g.strokePath (chevron, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        right -= 14.0f;
    }

    if (parts.shortcut.isNotEmpty())
    {
        const auto badgeFont = makeFont (9.2f);
        // Rounded up so that the text fits, plus 6 at each side: a text width of 30.4 gives a
        // badge of 43, and the label then ends 8 before it.
        const auto bw = std::ceil (badgeFont.getStringWidthFloat (parts.shortcut)) + 12.0f;
        const juce::Rectangle<float> badge (right - bw, cy - 8.0f, bw, 16.0f);
        g.setColour (withAlpha (juce::Colour (0xff131317)));
        g.fillRoundedRectangle (badge, 4.0f);
        g.setColour (withAlpha (juce::Colour (0xff2e3038)));
        g.drawRoundedRectangle (badge.getX() + 0.4f, badge.getY() + 0.4f, bw - 0.8f, 15.2f, 4.0f, 0.8f);
        g.setColour (withAlpha (textMuted));
        g.setFont (badgeFont);
        g.drawText (parts.shortcut, badge, juce::Justification::centred, false);
        right -= bw + 8.0f;
    }

    juce::Colour labelColour;
    // A colour set on the item wins over the highlight and tick colours, but it is still dimmed
    // when the item is disabled.
    if (textColour != nullptr)
        labelColour = *textColour;
    else if (drawnHighlighted)
        labelColour = textPrimary;
    else
        labelColour = isTicked ? textPrimary : textRow;

    g.setColour (withAlpha (labelColour));
    g.setFont (makeFont (11.6f, isTicked));
    const auto labelX = (int) (pill.getX() + 23.0f);
    // For an area 200 wide at x = 0 the pill runs from 12 to 188. Without arrow or badge the label
    // starts at 35 and is 143 wide.
    auto labelWidth = (int) (right - pill.getX() - 23.0f);
    // Keeps a drawable width when a long shortcut has used up the row; the label may then overlap
    // the badge.
    if (labelWidth <= 20)
        labelWidth = 20;
    g.drawFittedText (parts.label, labelX, (int) pill.getY(), labelWidth, (int) pill.getHeight(),
                      juce::Justification::centredLeft, 1);
}

void VelunLookAndFeel::drawPopupMenuItemWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                     bool isHighlighted, const juce::PopupMenu::Item& item,
                                                     const juce::PopupMenu::Options&)
{
    // A default Colour means that the item has none of its own, which drawPopupMenuItem expects as
    // a null pointer.
    const auto* colour = item.colour != juce::Colour() ? &item.colour : nullptr;
    // An empty submenu gets an arrow just when the item has no ID. With an ID the item can be
    // chosen itself, so the arrow would mislead.
    const auto hasSubMenu = item.subMenu != nullptr && (item.itemID == 0 || item.subMenu->getNumItems() > 0);
    drawPopupMenuItem (g, area, item.isSeparator, item.isEnabled, isHighlighted, item.isTicked, hasSubMenu,
                       item.text, item.shortcutKeyDescription, item.image.get(), colour);
}

void VelunLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                   const juce::String& title)
{
    g.setColour (textDim.brighter (0.22f));
    g.setFont (makeFont (9.0f, true, 0.12f));
    g.drawFittedText (title.toUpperCase(), area.getX() + 21, area.getY() + 2, area.getWidth() - 42,
                      area.getHeight() - 4, juce::Justification::centredLeft, 1);
}

void VelunLookAndFeel::drawPopupMenuSectionHeaderWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                              const juce::String& title,
                                                              const juce::PopupMenu::Options&)
{
    drawPopupMenuSectionHeader (g, area, title);
}

juce::Font VelunLookAndFeel::getPopupMenuFont()
{
    return makeFont (11.8f);
}

void VelunLookAndFeel::drawPopupMenuUpDownArrow (juce::Graphics& g, int width, int height, bool isScrollUpArrow)
{
    g.setColour (juce::Colour (0xee18181d));
    g.fillRoundedRectangle (2.0f, 0.0f, (float) width - 4.0f, (float) height, 6.0f);

    const auto cx = (float) width * 0.5f, cy = (float) height * 0.5f;
    juce::Path arrow;
    // Graphics y grows downwards, so the upward arrow has its tip at cy - 3 and its base at cy +
    // 2.
    if (isScrollUpArrow)
        arrow.addTriangle (cx - 4.0f, cy + 2.0f, cx + 4.0f, cy + 2.0f, cx, cy - 3.0f);
    else
        arrow.addTriangle (cx - 4.0f, cy - 2.0f, cx + 4.0f, cy - 2.0f, cx, cy + 3.0f);
    g.setColour (textPrimary);
    g.fillPath (arrow);
}

void VelunLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator,
                                                  int standardMenuItemHeight, int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 60;
        idealHeight = 9;
        return;
    }

    // No standard height gives 26, heights from 1 to 24 give 24, and larger ones are kept.
    if (standardMenuItemHeight < 1)
        idealHeight = 26;
    else if (standardMenuItemHeight <= 24)
        idealHeight = 24;
    else
        idealHeight = standardMenuItemHeight;

    // The text is measured whole, with any "  (Ctrl+" part still in it, so the width also counts
    // the shortcut that is later drawn as a badge.
    const auto textWidth = (int) std::ceil (getPopupMenuFont().getStringWidthFloat (text));
    // The 62 covers margins, mark and badge padding. The minimum joins on smoothly: a text of 110
    // gives 172 and one of 111 gives 173.
    idealWidth = textWidth < 111 ? 172 : textWidth + 62;
}

void VelunLookAndFeel::getIdealPopupMenuItemSizeWithOptions (const juce::String& text, bool isSeparator,
                                                             int standardMenuItemHeight, int& idealWidth,
                                                             int& idealHeight, const juce::PopupMenu::Options&)
{
    getIdealPopupMenuItemSize (text, isSeparator, standardMenuItemHeight, idealWidth, idealHeight);
}

void VelunLookAndFeel::preparePopupMenuWindow (juce::Component& newWindow)
{
    // The card does not cover the whole window. An opaque window would promise JUCE that it does,
    // leaving the margin and corners undefined.
    newWindow.setOpaque (false);
}

juce::Component* VelunLookAndFeel::getParentComponentForMenuOptions (const juce::PopupMenu::Options& options)
{
    // The order matters: a parent named by the caller wins, then the registered one while it is on
    // screen, then JUCE's own choice.
    if (auto* parent = options.getParentComponent())
        return parent;
    if (menuParent != nullptr && menuParent->isShowing())
        return menuParent.getComponent();
    return juce::LookAndFeel_V4::getParentComponentForMenuOptions (options);
}

int VelunLookAndFeel::getPopupMenuBorderSize()
{
    // More than the card's inset of 5 at the top and 8 at the bottom, so the first and last rows
    // lie inside the drawn card.
    return 12;
}

int VelunLookAndFeel::getPopupMenuBorderSizeWithOptions (const juce::PopupMenu::Options&)
{
    return getPopupMenuBorderSize();
}

// Left empty so that components with this look get no rectangular frame where JUCE asks for one.
void VelunLookAndFeel::drawResizableFrame (juce::Graphics&, int, int, const juce::BorderSize<int>&) {}

//==============================================================================
PopupMenuToggleTracker& getPopupMenuTracker()
{
    // One tracker for all windows that use this code, created on first use. Menus with the same id
    // share their open and closed state.
    static PopupMenuToggleTracker tracker;
    return tracker;
}

juce::Component* findMenuParent (juce::Component* anchor)
{
    if (anchor != nullptr)
    {
        // This search starts at the anchor's parent, so an anchor that is itself the editor needs
        // the separate test below. Outside a plugin editor the top-level component serves instead.
        if (auto* editor = anchor->findParentComponentOfClass<juce::AudioProcessorEditor>())
            return editor;
        if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (anchor))
            return editor;
        return anchor->getTopLevelComponent();
    }

    // Without an anchor the registered parent of the default look is tried. A null result makes
    // the callers open a desktop window.
    if (auto* look = dynamic_cast<VelunLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        if (look->menuParent != nullptr && look->menuParent->isShowing())
            return look->menuParent.getComponent();

    return nullptr;
}

juce::Point<int> placePopupMenu (juce::Rectangle<int> a, juce::Point<int> parentSize, juce::Point<int> menuSize)
{
    const auto pw = parentSize.x, ph = parentSize.y, mw = menuSize.x, mh = menuSize.y;

    // Keeps v in 4 .. size - 4; the lower bound wins when the menu is nearly as big as the window.
    const auto keepInside = [] (int v, int parentExtent, int menuExtent)
    {
        // With less than 9 pixels to spare there is no real range between the margins, so the
        // limit becomes 4 and the menu starts at the top or left margin.
        const auto upper = parentExtent - menuExtent < 9 ? 4 : parentExtent - menuExtent - 4;
        return std::max (4, std::min (v, upper));
    };

    auto x = a.getX();
    // In a window 800 wide, a menu of 200 at a button from 700 to 780 would end at 900, so it
    // moves to 580. Anchors narrower than 20, such as a click point, have no useful right edge and
    // are just kept inside.
    if (a.getWidth() >= 20 && a.getX() + mw > pw - 6)
        x = a.getRight() - mw; // right edges aligned with a button near the right edge
    x = keepInside (x, pw, mw);

    auto y = a.getBottom() - 2; // overlaps the anchor by 2
    if (y + mh > ph - 4)
    {
        // Above is used when the menu fits there: with a height of 300 and an anchor at y = 500 in
        // a window 600 high, it goes to 202 and overlaps the anchor by 2. If neither side has
        // room, it may cover the anchor.
        if (a.getY() - mh >= 2)
            y = a.getY() - mh + 2;
        else
            y = keepInside (y, ph, mh);
    }

    return { x, y };
}

void showVelunPopupMenu (juce::PopupMenu& menu, juce::Component* anchor, juce::Rectangle<int> screenArea,
                         const juce::String& menuId, std::function<void (int)> onResult)
{
    auto& tracker = getPopupMenuTracker();
    const auto now = juce::Time::getMillisecondCounter();

    // Empty ids are left out of both tests, so menus without an id do not toggle.
    if (tracker.openMenuId.isNotEmpty() && tracker.openMenuId == menuId)
    {
        // A second click on the button of the open menu closes it.
        tracker.openMenuId = {};
        tracker.lastClosedMenuId = menuId;
        tracker.lastClosedAtMs = now;
        juce::PopupMenu::dismissAllActiveMenus();
        return;
    }

    // The unsigned difference stays right when the millisecond counter wraps: closed at 4294967290
    // and now at 10 gives 16. The remembered id is cleared on a match, so the guard swallows one
    // click and the next opens the menu.
    if (tracker.lastClosedMenuId.isNotEmpty() && tracker.lastClosedMenuId == menuId
        && (juce::uint32) (now - tracker.lastClosedAtMs) <= menuReopenGuardMs)
    {
        // This click is the one that just dismissed the menu by landing on its own button.
        tracker.lastClosedMenuId = {};
        return;
    }

    // A different menu may still be open; it is closed before the new id is recorded.
    juce::PopupMenu::dismissAllActiveMenus();
    tracker.openMenuId = menuId;

    auto* parent = findMenuParent (anchor);

    // A menu draws with its own look, not its target's: give it the window's.
    if (auto* lookSource = anchor != nullptr ? anchor : parent)
        menu.setLookAndFeel (&lookSource->getLookAndFeel());

    auto options = juce::PopupMenu::Options().withTargetScreenArea (screenArea);
    // withTargetComponent replaces the target area with the component's bounds, so the wanted area
    // has to be set again after it.
    if (anchor != nullptr)
        options = options.withTargetComponent (anchor).withTargetScreenArea (screenArea);
    if (parent != nullptr)
        options = options.withParentComponent (parent);

    menu.showMenuAsync (options, [menuId, onResult = std::move (onResult)] (int result)
    {
        auto& t = getPopupMenuTracker();
        // The callback of a replaced menu can run after the next one has stored its id. The
        // comparison keeps it from clearing an id that is not its own.
        if (t.openMenuId == menuId)
            t.openMenuId = {};
        // A result of 0 means closed without a choice, perhaps by a click on the menu's own
        // button, so the reopen guard is armed. After a real choice the button may open the menu
        // again at once.
        if (result == 0)
        {
            t.lastClosedMenuId = menuId;
            t.lastClosedAtMs = juce::Time::getMillisecondCounter();
        }
        else
        {
            t.lastClosedMenuId = {};
        }
        // The caller is told about a dismissal too, as result 0. This comes last, so the tracker
        // is up to date if the caller opens another menu from here.
        if (onResult)
            onResult (result);
    });

    // Placement by placePopupMenu needs a parent to measure against and an area with a size;
    // otherwise JUCE's own position stays.
    if (parent == nullptr || screenArea.getWidth() <= 0 || screenArea.getHeight() <= 0)
        return;

    // showMenuAsync has already added its window to the parent as a child named "menu". The search
    // runs from the front backwards and stops at the first match, so the topmost menu is the one
    // moved.
    for (int i = parent->getNumChildComponents(); --i >= 0;)
    {
        auto* child = parent->getChildComponent (i);
        if (child->isVisible() && child->getName() == "menu")
        {
            // The target is in screen coordinates but a child's position is relative to its
            // parent, so it is converted first; a null source means the screen.
            const auto area = parent->getLocalArea (nullptr, screenArea);
            child->setTopLeftPosition (placePopupMenu (area, { parent->getWidth(), parent->getHeight() },
                                                       { child->getWidth(), child->getHeight() }));
            break;
        }
    }
}

} // namespace velun::theme

//==============================================================================
namespace velun
{

VelunCallOutLookAndFeel::~VelunCallOutLookAndFeel() = default;

void VelunCallOutLookAndFeel::drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics& g,
                                                        const juce::Path& path, juce::Image&)
{
    // The path already includes the arrow, so shadow, fill and outline follow the box and its
    // pointer as one shape. The shadow goes first, under the fill.
    theme::drawDropShadow (g, path, { { juce::Colour (0xe6000000), 18, { 0, 7 } } });
    g.setColour (theme::bgCard);
    g.fillPath (path);
    g.setColour (juce::Colour (0xff34353e));
    g.strokePath (path, juce::PathStrokeType (1.0f));
}

int VelunCallOutLookAndFeel::getCallOutBoxBorderSize (const juce::CallOutBox&)
{
    // JUCE uses the larger of this and the arrow size as the margin around the content. The arrows
    // set below are 9, so 10 applies.
    return 10;
}

float VelunCallOutLookAndFeel::getCallOutBoxCornerSize (const juce::CallOutBox&)
{
    return 13.0f;
}

VelunCallOutLookAndFeel& getVelunCallOutLookAndFeel()
{
    // Components do not own their look, so it must outlive the boxes that use it; a static does.
    static VelunCallOutLookAndFeel look;
    return look;
}

juce::CallOutBox& launchInWindowCallOutBox (std::unique_ptr<juce::Component> content, juce::Component* anchor,
                                            juce::Rectangle<int> screenArea)
{
    auto* parent = theme::findMenuParent (anchor);

    // Without a parent the box becomes a desktop window and its target stays in screen
    // coordinates. In both branches the box owns the content and deletes itself when dismissed, so
    // the returned reference must not be kept beyond that.
    if (parent == nullptr)
    {
        auto& box = juce::CallOutBox::launchAsynchronously (std::move (content), screenArea, nullptr);
        box.setLookAndFeel (&getVelunCallOutLookAndFeel());
        box.setArrowSize (9.0f);
        // Lets a click outside the box dismiss it and still reach what lies under it, instead of
        // being swallowed.
        box.setDismissalMouseClicksAreAlwaysConsumed (false);
        return box;
    }

    // A box inside a parent takes its target in the parent's coordinates.
    const auto area = parent->getLocalArea (nullptr, screenArea);
    auto& box = juce::CallOutBox::launchAsynchronously (std::move (content), area, parent);
    box.setLookAndFeel (&getVelunCallOutLookAndFeel());
    box.setArrowSize (9.0f);
    box.setDismissalMouseClicksAreAlwaysConsumed (false);

    auto inside = parent->getLocalBounds().reduced (10);
    // A parent smaller than 20 in either direction gives an empty area, not a negative one.
    inside.setSize (std::max (0, inside.getWidth()), std::max (0, inside.getHeight()));
    // The launch placed the box before its look and arrow size were set. This lays it out again
    // with the new margin and keeps it 10 pixels from the parent's edges.
    box.updatePosition (area, inside);
    box.toFront (true);
    return box;
}

} // namespace velun
