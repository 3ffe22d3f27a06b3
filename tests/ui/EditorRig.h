#pragma once
// Opens the window the way a host does: createEditor() on a processor that loaded the factory
// session (the test runner's HOME is a temporary folder, so the factory stems are synthesised
// there), optionally added to the desktop as a top-level window, with the message loop run for
// real time so the 45 Hz poll and the layout happen. Saves what it shows into build/screenshots.

#include "processor/PluginProcessor.h"
#include "ui/PluginEditor.h"
#include "ui/VelunLookAndFeel.h"
#include "ui/WarningModal.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <set>

namespace juce
{
// Readable rectangles in test failures.
template <typename T>
void PrintTo (const Rectangle<T>& r, std::ostream* os) { *os << r.toString(); }
} // namespace juce

namespace editorrig
{

inline bool hasDisplay()
{
    const auto* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != 0;
}

/** Runs the message loop for `ms` of real time, in small steps. */
inline void runMessageLoop (int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    while (juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

/** Runs the message loop until `done` holds or `ms` passed; returns `done()`. */
template <typename Predicate>
bool runMessageLoopUntil (Predicate done, int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    while (! done() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    return done();
}

/** Ctrl (Cmd on macOS) + `key`, with Shift when `shift`: a shortcut as the window receives it. */
inline juce::KeyPress command (int key, bool shift = false)
{
    auto mods = juce::ModifierKeys::commandModifier | (shift ? juce::ModifierKeys::shiftModifier : 0);
    return juce::KeyPress (key, juce::ModifierKeys (mods), 0);
}

/** The warning modal the window shows over itself now, or nullptr when none is up. */
inline velun::theme::VelunWarningModalOverlay* shownModal (VelunAudioProcessorEditor& editor)
{
    auto* overlay = dynamic_cast<velun::theme::VelunWarningModalOverlay*> (editor.getWarningModal().getComponent());
    if (overlay == nullptr || overlay->getParentComponent() != &editor || ! overlay->isVisible())
        return nullptr;
    return overlay;
}

/** Distinct colours on a grid of every `step`-th pixel. */
inline size_t countColours (const juce::Image& image, int step = 3)
{
    std::set<juce::uint32> colours;
    for (int y = 0; y < image.getHeight(); y += step)
        for (int x = 0; x < image.getWidth(); x += step)
            colours.insert (image.getPixelAt (x, y).getARGB());
    return colours.size();
}

/** Writes `image` as build/screenshots/<name>.png. */
inline void saveScreenshot (const juce::Image& image, const juce::String& name)
{
    const auto folder = juce::File (SORVANE_SCREENSHOT_DIR);
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    juce::PNGImageFormat png;
    ASSERT_TRUE (png.writeImageToStream (image, out));
}

/** A processor with the factory session and its window. */
struct OpenEditor
{
    /** With `manualTicks` the editor's own timer is stopped before anything runs: the test makes
        every poll tick itself with tick(). */
    explicit OpenEditor (bool onDesktop = false, bool manualTicks = false)
    {
        editor.reset (dynamic_cast<VelunAudioProcessorEditor*> (processor.createEditorIfNeeded()));
        if (editor == nullptr)
            return;
        if (manualTicks)
            editor->stopTimer();
        if (onDesktop)
        {
            editor->setTopLeftPosition (40, 40);
            editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowIsResizable);
            editor->setVisible (true);
            // Menus close themselves while no window of the process has the focus.
            editor->toFront (true);
            editor->grabKeyboardFocus();
            runMessageLoopUntil ([this] { return editor->hasKeyboardFocus (true); }, 1000);
        }
    }

    ~OpenEditor() { editor.reset(); }

    juce::Image snapshot() const
    {
        return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    }

    /** One poll tick, as the editor's timer makes it. */
    void tick() { static_cast<juce::Timer&> (*editor).timerCallback(); }

    velun::SessionFace& session() { return processor.getSessionFace(); }

    VelunAudioProcessor processor;
    std::unique_ptr<VelunAudioProcessorEditor> editor;
};

//==============================================================================
/** A test fixture: the window on the desktop, settled, with no popup menu remembered from an
    earlier test (the popup helper's second-click rule would otherwise see a stale menu). */
struct WindowOnDesktop : ::testing::Test
{
    void SetUp() override
    {
        if (! hasDisplay())
            GTEST_SKIP() << "needs an X display (scripts/with-display.sh)";
        rig = std::make_unique<OpenEditor> (true);
        ASSERT_NE (rig->editor, nullptr);
        runMessageLoop (100);
        velun::theme::getPopupMenuTracker() = {};
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        runMessageLoop (50);
        rig.reset();
        velun::theme::getPopupMenuTracker() = {};
    }

    std::unique_ptr<OpenEditor> rig;
};

} // namespace editorrig
