// Menus and call-out boxes inside the window: where they open, that a second click on a menu's
// button closes it, that the click which closed it does not reopen it, and that a call-out box is
// kept inside the window.
#include "EditorRig.h"

#include "ui/VelunLookAndFeel.h"

#include <gtest/gtest.h>

#include <cmath>

using editorrig::OpenEditor;

//==============================================================================
struct PlacementCase
{
    const char* what;
    // The anchor is x, y, width and height in the parent's coordinates, so a button { 100, 20, 60,
    // 24 } has its bottom edge at y = 44.
    juce::Rectangle<int> anchor;
    // Sizes travel as points here: x is a width and y a height for both parent and menu. Only
    // expected is a position, the menu's top-left corner inside the parent.
    juce::Point<int> parent, menu, expected;
};

// Placement is checked as plain arithmetic, with no window open. The cases cover a 2 px overlap
// with the button and a 4 px margin to the window's edges, and the order in which these give way:
// below first, then above, then pushed inside, with the top and left margin winning if both sides
// cannot be met.
TEST (PopupMenuPlacement, MenusOpenUnderTheirButtonAndStayInsideTheWindow)
{
    // Worked numbers: below is 20 + 24 - 2 = 42 and above is 800 - 150 + 2 = 652. Right-aligned is
    // 1150 - 200 = 950, while the plain push inside is 1160 - 200 - 4 = 956. With no room either
    // way, 250 - 150 - 4 = 96. A 396 px menu in a 400 px window has an upper bound of 0, below the
    // lower bound of 4, so it lands at 4.
    const PlacementCase cases[] = {
        { "under the button, overlapping it by 2", { 100, 20, 60, 24 }, { 1160, 860 }, { 200, 150 }, { 100, 42 } },
        { "a 20 px button near the right edge: right edges aligned", { 1130, 20, 20, 24 }, { 1160, 860 }, { 200, 150 }, { 950, 42 } },
        { "a 19 px button near the right edge: only pushed 4 px inside", { 1130, 20, 19, 24 }, { 1160, 860 }, { 200, 150 }, { 956, 42 } },
        { "no room below: above the button, overlapping by 2", { 100, 800, 60, 24 }, { 1160, 860 }, { 200, 150 }, { 100, 652 } },
        { "exactly 2 px above: still above", { 100, 152, 60, 24 }, { 1160, 300 }, { 200, 150 }, { 100, 4 } },
        { "room neither below nor above: kept 4 px inside", { 100, 100, 60, 24 }, { 1160, 250 }, { 200, 150 }, { 100, 96 } },
        { "left of the window: 4 px in", { -50, 20, 60, 24 }, { 1160, 860 }, { 200, 150 }, { 4, 42 } },
        { "a menu as wide as the window: the lower bound wins", { 300, 20, 60, 24 }, { 400, 860 }, { 396, 150 }, { 4, 42 } },
        { "a menu taller than the window: the lower bound wins", { 100, 20, 60, 24 }, { 1160, 100 }, { 200, 400 }, { 100, 4 } },
    };

    // The loop goes on after a mismatch, and the case's text tells which row failed.
    for (const auto& c : cases)
        EXPECT_EQ (velun::theme::placePopupMenu (c.anchor, c.parent, c.menu), c.expected) << c.what;
}

TEST (PopupMenuLabels, ACmdSuffixBecomesABadge)
{
    using velun::theme::splitMenuItemShortcut;
    // The given argument is a shortcut passed in beside the text. It comes back unchanged when the
    // text holds no usable suffix and gives way when it does.
    const auto check = [] (const char* text, const char* given, const char* label, const char* shortcut)
    {
        const auto parts = splitMenuItemShortcut (text, given);
        EXPECT_EQ (parts.label, juce::String (label)) << text;
        EXPECT_EQ (parts.shortcut, juce::String (shortcut)) << text;
    };
    check ("Undo Last Roll  (Ctrl+Z)", "", "Undo Last Roll", "Ctrl+Z");
    // The suffix in the text beats the "x" passed in.
    check ("Save Snapshot As...  (Ctrl+Shift+S)", "x", "Save Snapshot As...", "Ctrl+Shift+S");
    // A single space before the bracket is not enough: two are needed, so ordinary bracketed text
    // stays part of the label.
    check ("Undo Last Roll (Ctrl+Z)", "given", "Undo Last Roll (Ctrl+Z)", "given");
    // Without the closing bracket nothing is split off, and the text is kept whole.
    check ("Undo Last Roll  (Ctrl+Z", "", "Undo Last Roll  (Ctrl+Z", "");
    // Splitting here would leave an empty label, so the text stays as it is.
    check ("  (Ctrl+Z)", "", "  (Ctrl+Z)", "");
}

TEST (PopupMenuLook, ItemSizes)
{
    velun::theme::VelunLookAndFeel look;
    const auto size = [&look] (const juce::String& text, bool separator, int standardHeight)
    {
        int w = 0, h = 0;
        look.getIdealPopupMenuItemSize (text, separator, standardHeight, w, h);
        return juce::Point<int> (w, h);
    };
    // A separator has a fixed size, whatever text or height is asked for.
    EXPECT_EQ (size ("", true, 0), juce::Point<int> (60, 9));
    // A standard height of 0 means no preference and gives 26, whereas 1 counts as a real request
    // and is raised to the minimum of 24.
    EXPECT_EQ (size ("Short", false, 0), juce::Point<int> (172, 26));
    EXPECT_EQ (size ("Short", false, 1), juce::Point<int> (172, 24));
    EXPECT_EQ (size ("Short", false, 24), juce::Point<int> (172, 24));
    EXPECT_EQ (size ("Short", false, 30), juce::Point<int> (172, 30));

    const juce::String longText ("A rather long menu item text that needs more room");
    const auto textWidth = (int) std::ceil (look.getPopupMenuFont().getStringWidthFloat (longText));
    // The width is the text plus 62, but at least 172. Text of 110 px would give exactly 172, so
    // only from 111 px on does the next check exercise the sum and not the minimum.
    ASSERT_GE (textWidth, 111);
    EXPECT_EQ (size (longText, false, 0).x, textWidth + 62);
    EXPECT_EQ (look.getPopupMenuBorderSize(), 12);
}

//==============================================================================
// A real menu over the real window.
struct PopupMenuInWindow : editorrig::WindowOnDesktop
{
    // Holds one of each kind of row: a header, items with a shortcut suffix, a separator, a ticked
    // item, one that is both disabled and ticked, and a submenu. The IDs start at 1 because JUCE
    // keeps 0 for a menu dismissed without a choice.
    static juce::PopupMenu makeMenu()
    {
        juce::PopupMenu menu;
        menu.addSectionHeader ("Snapshots");
        menu.addItem (1, "Save Snapshot  (Ctrl+S)");
        menu.addItem (2, "Save Snapshot As...  (Ctrl+Shift+S)");
        menu.addSeparator();
        menu.addItem (3, "Ticked", true, true);
        menu.addItem (4, "Disabled  (Ctrl+Z)", false, true);
        juce::PopupMenu sub;
        sub.addItem (10, "Inside");
        menu.addSubMenu ("More", sub);
        return menu;
    }

    // Looks only at the editor's direct children, so a menu opened as a desktop window would not
    // be found. Returns null when no menu is showing.
    juce::Component* findMenu() const
    {
        for (auto* child : rig->editor->getChildren())
            if (child->isVisible() && child->getName() == "menu")
                return child;
        return nullptr;
    }

    // Acts as one click on a menu button. The area is given in the editor's coordinates but handed
    // over in screen coordinates. Calling it again with the same id while that menu is open closes
    // it, and each outcome arrives later as "id:result" in results.
    void open (const juce::String& id, juce::Rectangle<int> areaInEditor)
    {
        auto menu = makeMenu();
        velun::theme::showVelunPopupMenu (menu, &rig->editor->getTopBar(),
                                          rig->editor->localAreaToGlobal (areaInEditor), id,
                                          [this, id] (int r) { results.add (id + ":" + juce::String (r)); });
    }

    juce::StringArray results;
};

TEST_F (PopupMenuInWindow, OpensInsideTheWindowUnderItsButton)
{
    // The button's right edge is at 1140. A menu at least 172 wide starting at x = 1100 would end
    // at 1272, past the window's 1160, so this position forces the right-aligned case.
    const juce::Rectangle<int> button (1100, 14, 40, 24);
    open ("save", button);
    auto* menu = findMenu();
    ASSERT_NE (menu, nullptr) << "the menu is a child of the editor, not a desktop window";
    // The size is taken from the menu itself, so this check holds whatever the font makes of the
    // text widths.
    EXPECT_EQ (menu->getPosition(), velun::theme::placePopupMenu (button, { 1160, 860 }, { menu->getWidth(), menu->getHeight() }));
    EXPECT_EQ (menu->getRight(), button.getRight()) << "right-aligned with a button near the right edge";
    EXPECT_EQ (menu->getY(), button.getBottom() - 2);
    EXPECT_NE (dynamic_cast<velun::theme::VelunLookAndFeel*> (&menu->getLookAndFeel()), nullptr)
        << "the menu is drawn with the window's look";
    EXPECT_FALSE (menu->isOpaque()) << "the card's shadow shows the window through the menu's corners";

    // Running the loop gives timers and queued messages the chance to close the menu wrongly.
    editorrig::runMessageLoop (200);
    EXPECT_EQ (findMenu(), menu) << "it stays open until a click or a choice";
    EXPECT_TRUE (results.isEmpty()) << results.joinIntoString (",");
    editorrig::saveScreenshot (rig->snapshot(), "menu-open");
}

TEST_F (PopupMenuInWindow, ASecondClickOnTheButtonClosesTheMenuAndTheClosingClickDoesNotReopenIt)
{
    // The tracker is held by reference, so the checks below see each change that open() makes to
    // it.
    auto& tracker = velun::theme::getPopupMenuTracker();
    const juce::Rectangle<int> button (200, 14, 60, 24);

    open ("tempo", button);
    EXPECT_EQ (tracker.openMenuId, "tempo");
    ASSERT_NE (findMenu(), nullptr);

    open ("tempo", button); // the second click on its button
    EXPECT_TRUE (tracker.openMenuId.isEmpty());
    // The open id is cleared at once, but the callback comes through the message loop and has to
    // be waited for.
    ASSERT_TRUE (editorrig::runMessageLoopUntil ([this] { return results.size() == 1; }, 1000));
    EXPECT_EQ (results[0], "tempo:0") << "a dismissed menu reports 0";
    EXPECT_EQ (findMenu(), nullptr);

    // The menu was dismissed by a click outside it that landed on its own button: that click
    // must not open it again.
    open ("tempo", button);
    // 20 ms is well inside the guard time, so a menu that was merely late in appearing would show
    // up here.
    editorrig::runMessageLoop (20);
    EXPECT_EQ (findMenu(), nullptr);
    EXPECT_TRUE (tracker.openMenuId.isEmpty());

    // Later clicks open it again.
    editorrig::runMessageLoop (250);
    // The 250 ms just waited exceed the 219 ms guard, so this click counts as a new one.
    open ("tempo", button);
    EXPECT_EQ (tracker.openMenuId, "tempo");
    EXPECT_NE (findMenu(), nullptr);
}

TEST_F (PopupMenuInWindow, AClickAfterTheGuardTimeReopensTheMenu)
{
    auto& tracker = velun::theme::getPopupMenuTracker();
    tracker.lastClosedMenuId = "midi";
    // The closing is faked by writing the tracker directly, which puts the click 220 ms after it,
    // just past the guard, without a real wait.
    tracker.lastClosedAtMs = juce::Time::getMillisecondCounter() - 220;
    open ("midi", { 300, 14, 60, 24 });
    EXPECT_EQ (tracker.openMenuId, "midi");
    EXPECT_NE (findMenu(), nullptr);

    juce::PopupMenu::dismissAllActiveMenus();
    // The dismissal is worked off before the tracker is written again, so that it cannot overwrite
    // the values planted next.
    editorrig::runMessageLoop (50);
    tracker.lastClosedMenuId = "midi";
    tracker.lastClosedAtMs = juce::Time::getMillisecondCounter() - 150;
    open ("midi", { 300, 14, 60, 24 });
    EXPECT_NE (tracker.openMenuId, "midi") << "within 219 ms of closing it stays closed";
}

TEST_F (PopupMenuInWindow, OpeningAnotherMenuClosesTheFirst)
{
    open ("a", { 100, 14, 60, 24 });
    open ("b", { 400, 14, 60, 24 });
    // Waiting for the first menu's callback also proves the next check: its late arrival must not
    // clear the id of the menu opened since.
    ASSERT_TRUE (editorrig::runMessageLoopUntil ([this] { return results.contains ("a:0"); }, 1000));
    EXPECT_EQ (velun::theme::getPopupMenuTracker().openMenuId, "b");
    auto* menu = findMenu();
    ASSERT_NE (menu, nullptr);
    // At x = 400 there is room to the right, so the menu keeps the button's left edge.
    EXPECT_EQ (menu->getX(), 400);
}

//==============================================================================
TEST (CallOutInWindow, ABoxIsKeptInsideTheWindow)
{
    OpenEditor rig;
    ASSERT_NE (rig.editor, nullptr);
    auto& editor = *rig.editor;

    auto content = std::make_unique<juce::Component>();
    content->setSize (220, 120);
    // Pointing at the bottom-right corner of the window.
    auto& box = velun::launchInWindowCallOutBox (std::move (content), &editor.getWaveform(),
                                                 editor.localAreaToGlobal (juce::Rectangle<int> (1150, 850, 8, 8)));
    // The box deletes itself, so the plain reference is good only until the dismissal. The safe
    // pointer turns null at that moment.
    juce::Component::SafePointer<juce::Component> safeBox (&box);
    ASSERT_EQ (box.getParentComponent(), &editor);
    EXPECT_TRUE (editor.getLocalBounds().reduced (10).contains (box.getBounds())) << box.getBounds().toString();

    // Dragged partly outside, it comes back 6 px inside on the next layout.
    box.setTopLeftPosition (-40, 800);
    // Calling resized() runs the editor's layout again without a change of size.
    editor.resized();
    EXPECT_EQ (box.getPosition(), juce::Point<int> (6, 860 - box.getHeight() - 6));
    box.setTopLeftPosition (1100, -30);
    editor.resized();
    EXPECT_EQ (box.getPosition(), juce::Point<int> (1160 - box.getWidth() - 6, 6));

    // Larger than the window: at 6, 6.
    box.setSize (1300, 900);
    box.setTopLeftPosition (100, 100);
    editor.resized();
    // The upper bound for x would be 1160 - 1300 - 6 = -146, so the lower bound of 6 wins, as it
    // does for y.
    EXPECT_EQ (box.getPosition(), juce::Point<int> (6, 6));

    box.dismiss();
    // Deletion happens in the message loop, so it is awaited while the editor still exists.
    editorrig::runMessageLoopUntil ([&] { return safeBox == nullptr; }, 1000);
    EXPECT_EQ (safeBox, nullptr) << "the box deletes itself when dismissed";
}
