// The window as a host opens it: createEditor() on a processor holding the factory session, drawn
// into an image and, on a display, opened as a real top-level window. What it shows is left in
// build/screenshots for a person to look at.
#include "EditorRig.h"
#include "ui/NoiseTile.h"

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

namespace
{
juce::Image drawBackgroundDirectly (int width, int height)
{
    juce::Image direct (juce::Image::RGB, width, height, false, juce::SoftwareImageType());
    juce::Graphics g (direct);
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff1d1d21), 0.0f, juce::Colour (0xff16161a), (float) height));
    g.fillAll();
    g.setTiledImageFill (velun::theme::getAnodizedNoiseTile(), 0, 0, 0.2475f);
    g.fillAll();
    return direct;
}

/** Pixels compared in the margin left of the track list, which no panel covers. */
int expectMarginMatches (const juce::Image& image, const juce::Image& direct)
{
    int compared = 0;
    for (int y = 60; y < image.getHeight() - 12; ++y)
        for (int x = 4; x < 22; ++x, ++compared)
            if (image.getPixelAt (x, y).getARGB() != direct.getPixelAt (x, y).getARGB())
            {
                ADD_FAILURE() << "background differs at " << x << ", " << y;
                return compared;
            }
    return compared;
}
} // namespace

TEST (PluginEditor, TheKeptBackgroundIsTheGradientAndNoiseDrawnInPlace)
{
    OpenEditor rig;
    ASSERT_NE (rig.editor, nullptr);

    // Painted twice, so the second picture comes from the kept background.
    rig.snapshot();
    EXPECT_GT (expectMarginMatches (rig.snapshot(), drawBackgroundDirectly (1160, 860)), 10000);

    // After a resize the kept picture is drawn again for the new height.
    rig.editor->setSize (980, 720);
    rig.snapshot();
    EXPECT_GT (expectMarginMatches (rig.snapshot(), drawBackgroundDirectly (980, 720)), 10000);
}
