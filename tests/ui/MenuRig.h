#pragma once
// A real processor holding the factory session, the window's prompts over a host whose
// choosers and questions the test answers, and a menu flattened into lines to compare.

#include "processor/PluginProcessor.h"
#include "ui/EditorMenus.h"
#include "ui/SessionPrompts.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace menurig
{

/** One line per item: "# header", "---", "> sub-menu" with its items indented by two spaces,
    and "<id> <text>" with " (off)" when disabled and " [x]" when ticked. */
inline void flattenInto (const juce::PopupMenu& menu, const std::string& indent, std::vector<std::string>& out)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, false); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            out.push_back (indent + "---");
        else if (item.isSectionHeader)
            out.push_back (indent + "# " + item.text.toStdString());
        else if (item.subMenu != nullptr)
        {
            out.push_back (indent + "> " + item.text.toStdString());
            flattenInto (*item.subMenu, indent + "  ", out);
        }
        else
            out.push_back (indent + std::to_string (item.itemID) + " " + item.text.toStdString()
                           + (item.isEnabled ? "" : " (off)") + (item.isTicked ? " [x]" : ""));
    }
}

inline std::vector<std::string> flatten (const juce::PopupMenu& menu)
{
    std::vector<std::string> lines;
    flattenInto (menu, "", lines);
    return lines;
}

/** The line of the item with this id anywhere in the menu, empty when there is none. */
inline std::string lineOf (const juce::PopupMenu& menu, int id)
{
    for (const auto& line : flatten (menu))
    {
        const auto trimmed = line.substr (line.find_first_not_of (' '));
        if (trimmed.rfind (std::to_string (id) + " ", 0) == 0)
            return trimmed;
    }
    return {};
}

/** A window stand-in: records what the prompts open and lets the test answer. */
struct FakeWindow
{
    std::vector<velun::ChooserRequest> choosers;
    std::function<void (const juce::Array<juce::File>&)> pendingChooser;
    std::vector<velun::WarningRequest> questions;
    std::function<void (int)> pendingQuestion;
    int saveFlashes = 0;
    int syncs = 0;
    int topBarRepaints = 0;
    std::vector<juce::File> revealed;
    struct NotAdded { juce::StringArray paths; juce::String reason; };
    std::vector<NotAdded> filesNotAdded;
    std::vector<juce::File> snapshotsNotLoaded;

    velun::SessionPrompts::Host host()
    {
        velun::SessionPrompts::Host h;
        h.openChooser = [this] (const velun::ChooserRequest& request, auto onChosen)
        {
            choosers.push_back (request);
            pendingChooser = std::move (onChosen);
        };
        h.askQuestion = [this] (const velun::WarningRequest& question, auto onAnswer)
        {
            questions.push_back (question);
            pendingQuestion = std::move (onAnswer);
        };
        h.onSaved = [this] { ++saveFlashes; };
        h.syncAllPanels = [this] { ++syncs; };
        h.onFilesNotAdded = [this] (const juce::StringArray& paths, const juce::String& reason) { filesNotAdded.push_back ({ paths, reason }); };
        h.onSnapshotNotLoaded = [this] (const juce::File& snapshot) { snapshotsNotLoaded.push_back (snapshot); };
        return h;
    }

    void choose (const juce::Array<juce::File>& files)
    {
        ASSERT_TRUE (pendingChooser != nullptr) << "no chooser is open";
        auto callback = std::move (pendingChooser);
        pendingChooser = nullptr;
        callback (files);
    }

    void answer (int result)
    {
        ASSERT_TRUE (pendingQuestion != nullptr) << "no question is open";
        auto callback = std::move (pendingQuestion);
        pendingQuestion = nullptr;
        callback (result);
    }
};

/** The processor as a host makes it; HOME is the test's own folder, whose presets folder starts empty. */
class SessionWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        presets = VelunAudioProcessor::getPresetsDirectory();
        for (const auto& f : presets.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            f.deleteRecursively();
        processor = std::make_unique<VelunAudioProcessor>();
        prompts = std::make_unique<velun::SessionPrompts> (face(), window.host());

        actions.prompts = prompts.get();
        actions.syncAllPanels = [this] { ++window.syncs; };
        actions.repaintTopBar = [this] { ++window.topBarRepaints; };
        actions.revealToUser = [this] (const juce::File& f) { window.revealed.push_back (f); };
    }

    void TearDown() override
    {
        prompts.reset();
        processor.reset();
        for (const auto& f : presets.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            f.deleteRecursively();
    }

    velun::SessionFace& face() { return processor->getSessionFace(); }

    /** Makes the session differ from its clean point, as a turned knob does. */
    void touchSession()
    {
        auto stem = processor->getStemAt (0);
        ASSERT_NE (stem, nullptr);
        stem->volume.store (stem->volume.load() * 0.5f + 0.01f);
        ASSERT_TRUE (face().checkIsStateDirty());
    }

    juce::File presets;
    std::unique_ptr<VelunAudioProcessor> processor;
    FakeWindow window;
    std::unique_ptr<velun::SessionPrompts> prompts;
    velun::MenuActions actions;
};

} // namespace menurig
