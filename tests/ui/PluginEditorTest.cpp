// The window as a host opens it: createEditor() on a processor holding the factory session.
// The window is still a placeholder; this keeps the processor's factory for it (which lives with
// the window, so the processor never includes the window's headers) linked and drawing, and
// leaves what it shows in build/screenshots for a person to look at.
#include "processor/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <memory>
#include <set>

TEST (PluginEditor, TheHostsEditorOpensAtItsSizeAndDrawsItsTitle)
{
    VelunAudioProcessor p;
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 960);
    EXPECT_EQ (editor->getHeight(), 620);

    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    ASSERT_EQ (image.getWidth(), 960);
    ASSERT_EQ (image.getHeight(), 620);

    // The background and the anti-aliased title: more than one colour, so it is not a blank window.
    std::set<juce::uint32> colours;
    for (int y = 0; y < image.getHeight(); y += 2)
        for (int x = 0; x < image.getWidth(); x += 2)
            colours.insert (image.getPixelAt (x, y).getARGB());
    EXPECT_GT (colours.size(), 4u);
    EXPECT_EQ (image.getPixelAt (5, 5).getARGB(), 0xff16181cu) << "the window's background";

    const auto folder = juce::File (SORVANE_SCREENSHOT_DIR);
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("placeholder-editor.png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    juce::PNGImageFormat png;
    ASSERT_TRUE (png.writeImageToStream (image, out));
}
