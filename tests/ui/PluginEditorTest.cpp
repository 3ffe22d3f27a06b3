// The window as a host opens it: createEditor() on a processor holding the factory session, drawn
// into an image and, on a display, opened as a real top-level window. What it shows is left in
// build/screenshots for a person to look at.
#include "EditorRig.h"

#include <gtest/gtest.h>

using editorrig::OpenEditor;

TEST (PluginEditor, TheHostsEditorOpensAtItsDefaultSizeAndPaintsTheWindow)
{
    OpenEditor rig;
    ASSERT_NE (rig.editor, nullptr);
    EXPECT_EQ (rig.processor.getActiveEditor(), rig.editor.get());
    EXPECT_EQ (rig.editor->getWidth(), 1160);
    EXPECT_EQ (rig.editor->getHeight(), 860);

    const auto image = rig.snapshot();
    ASSERT_EQ (image.getWidth(), 1160);
    ASSERT_EQ (image.getHeight(), 860);

    // A vertical gradient under a faint noise: many colours, dark, lighter at the top.
    EXPECT_GT (editorrig::countColours (image), 4u);
    const auto top = image.getPixelAt (12, 30), bottom = image.getPixelAt (12, 840);
    EXPECT_LT (top.getBrightness(), 0.2f);
    EXPECT_GE (top.getBrightness(), bottom.getBrightness()) << "the window darkens towards the bottom";

    editorrig::saveScreenshot (image, "editor-factory-session");
}

TEST (PluginEditor, TheEditorOpensAsATopLevelWindowAndPaints)
{
    if (! editorrig::hasDisplay())
        GTEST_SKIP() << "needs an X display (scripts/with-display.sh)";

    OpenEditor rig (true);
    ASSERT_NE (rig.editor, nullptr);
    ASSERT_NE (rig.editor->getPeer(), nullptr);
    editorrig::runMessageLoop (300);
    EXPECT_TRUE (rig.editor->isShowing());

    const auto image = rig.snapshot();
    EXPECT_GT (editorrig::countColours (image), 4u);
    editorrig::saveScreenshot (image, "editor-window");
}
