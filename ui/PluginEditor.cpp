#include "ui/PluginEditor.h"

#include "processor/SessionFace.h"
#include "ui/CachedPictureBlit.h"
#include "ui/EditorMenus.h"
#include "ui/MidiLearnUi.h"
#include "ui/NoiseTile.h"
#include "ui/SessionOpenNotice.h"
#include "files/FileNameText.h"
#include "ui/ThemePalette.h"

#include <algorithm>

namespace
{
// Rows of the track list, expanded and collapsed, and the padding under the last row.
constexpr int rowHeight = 46, collapsedRowHeight = 40, rowsPadding = 6;
constexpr int rowsMinWidth = 160, collapsedRowsMinWidth = 28;

// Ticks the waveform outline flashes after the session changed under it.
constexpr int stemChangeFlashTicks = 14;
// Ticks the MIDI light stays on after a message.
constexpr int midiLightTicks = 8;
// The canonical state is rendered whole for the unsaved-changes mark: only every 12th tick.
constexpr int dirtyCheckEveryTicks = 12;
// Ticks the save button flashes after a snapshot was written (about 1.2 s).
constexpr int saveFlashTicks = 52;
// Dropped files named in the notice before the rest are only counted.
constexpr int maxFilesNamed = 4;

// Keeps a call-out box inside the window: 6 px in from every edge while it fits, else at 6.
int clampCallOutEdge (int pos, int size, int windowSize)
{
    if (pos < 6)
        return 6;
    return std::min (pos, std::max (12, windowSize - size) - 6);
}
} // namespace

VelunAudioProcessorEditor::VelunAudioProcessorEditor (juce::AudioProcessor& p, velun::SessionFace& face)
    : juce::AudioProcessorEditor (p),
      sessionFace (face),
      topBar (session()),
      waveform (session()),
      stemList (session()),
      rackPanel (session()),
      updateDialog (session()),
      prompts (session(), makePromptsHost())
{
    chooserOpener = [this] (const velun::ChooserRequest& request, std::function<void (const juce::Array<juce::File>&)> onChosen)
    {
        velun::launchNativeChooser (fileChooser, request, std::move (onChosen));
    };

    topBar.setRepaintsOnMouseActivity (true);
    waveform.setRepaintsOnMouseActivity (true);

    lookAndFeel.menuParent = this;
    setLookAndFeel (&lookAndFeel);

    addAndMakeVisible (topBar);
    addAndMakeVisible (waveform);
    addAndMakeVisible (stemList);
    addAndMakeVisible (rackPanel);
    addChildComponent (updateDialog);

    topBar.onSettingsMenuRequested = [this] (juce::Rectangle<int> area) { openSettingsGearMenu (area); };
    topBar.onSaveMenuRequested = [this] (juce::Rectangle<int> area) { openSaveDropdownMenu (area); };
    topBar.onSessionMenuRequested = [this] (juce::Rectangle<int> area) { openSessionSnapshotMenu (area); };
    topBar.onMidiMenuRequested = [this] (juce::Rectangle<int> area) { openMidiDropdownMenu (area); };
    topBar.onTempoMenuRequested = [this] (juce::Rectangle<int> area) { openTempoDropdownMenu (area); };
    const auto stepSession = [this] (int delta)
    {
        confirmDiscardOrSaveThenRun ([safeThis = juce::Component::SafePointer<VelunAudioProcessorEditor> (this), delta]
        {
            if (safeThis != nullptr && safeThis->session().stepSessionPreset (delta))
                safeThis->syncAllPanels();
        });
    };
    topBar.onPreviousSessionRequested = [stepSession] { stepSession (-1); };
    topBar.onNextSessionRequested = [stepSession] { stepSession (+1); };
    topBar.onMapModeChanged = [this]
    {
        waveform.repaint();
        stemList.repaint();
        repaintModuleCards();
        topBar.repaint();
    };
    topBar.onRawBypassChanged = [this]
    {
        waveform.repaint();
        repaintModuleCards();
        topBar.repaint();
    };

    stemList.onStemsChanged = [this]
    {
        rackPanel.getCanvas().rebuildAndLayout();
        rackPanel.repaint();
        waveform.repaint();
    };
    stemList.onAddAudioRequested = [this] { openAddAudioDialog(); };
    stemList.onFilesRefused = [this] (const juce::StringArray& refused) { showFilesNotAdded (refused); };
    stemList.onCollapsedChanged = [this]
    {
        resized();
        repaint();
    };

    waveform.onStemEdited = [this]
    {
        rackPanel.getCanvas().rebuildAndLayout();
        rackPanel.repaint();
    };
    waveform.onStemsAdded = [this]
    {
        sizeRowsContainer();
        stemList.getRowsContainer().repaint();
        stemList.repaint();
        rackPanel.getCanvas().rebuildAndLayout();
        rackPanel.repaint();
    };
    waveform.onCopyTrackMenuRequested = [this] (juce::Rectangle<int> area) { rackPanel.openCopyTrackMenu (area); };
    waveform.onRandomized = [this]
    {
        // Adopt the change as our own so the next tick does not flash it a second time.
        lastStemStateVersion = session().getStemStateVersion();
        syncAllPanels();
    };
    waveform.onRandomizerSettingsChanged = [this]
    {
        repaintModuleCards();
        waveform.repaint();
    };
    waveform.onFilesRefused = [this] (const juce::StringArray& refused) { showFilesNotAdded (refused); };
    rackPanel.onRackChanged = [this] { waveform.repaint(); };

    setResizable (true, true);
    setResizeLimits (minWidth, minHeight, maxWidth, maxHeight);
    setSize (defaultWidth, defaultHeight);
    setWantsKeyboardFocus (true);

    lastStemListVersion = session().getStemListVersion();
    lastStemStateVersion = session().getStemStateVersion();
    lastUpdateStateCounter = session().getUpdateStateCounter();

    sizeRowsContainer();
    stemList.getRowsContainer().repaint();
    stemList.repaint();
    refreshDirtyFlag();

    // What happened before the window (a host's state, the app's relaunch) is told now: a
    // failed write first, as it is often why tracks came without their audio.
    noticeFailedWritesAndOpens();
    noticeUnreadableStemFiles();

    startTimerHz (pollHz);
}

VelunAudioProcessorEditor::~VelunAudioProcessorEditor()
{
    // No tick may run on a half-destroyed window, and the panels must not outlive the look they
    // point at; the modal and the chooser hold safe pointers to us and go before the panels.
    stopTimer();
    setLookAndFeel (nullptr);
    warningModal = {};
    fileChooser.reset();
}

void VelunAudioProcessorEditor::showNotice (const juce::String& title, const juce::String& message, const juce::String& details)
{
    notices.post ({ title, message, details });
}

void VelunAudioProcessorEditor::noticeFailedWritesAndOpens()
{
    // Saves, recordings and the factory sounds may fail outside any click of ours (at launch,
    // in a host, on the recorder thread): each is said once the window shows.
    auto& face = session();
    if (face.hasUnreportedWriteFailures())
        for (const auto& failure : face.takeUnreportedWriteFailures())
            showWriteFailed (failure);
    if (face.mayHaveFailedOpens())
        for (const auto& failure : face.takeFailedOpens())
            showOpenFailed (failure);
}

void VelunAudioProcessorEditor::noticeUnreadableStemFiles()
{
    lastSessionOpenSerial = session().getSessionOpenReportSerial();
    if (auto report = session().takeUnshownSessionOpenReport())
        notices.post (velun::makeSessionOpenNotice (*report));
}

velun::SessionFace& VelunAudioProcessorEditor::session() noexcept
{
    return sessionFace;
}

//==============================================================================
void VelunAudioProcessorEditor::sizeRowsContainer()
{
    const auto collapsed = stemList.isCollapsed();
    const auto numStems = session().getNumStems();
    auto& viewport = stemList.getViewport();

    stemList.getRowsContainer().setSize (
        std::max (viewport.getMaximumVisibleWidth(), collapsed ? collapsedRowsMinWidth : rowsMinWidth),
        std::max (viewport.getHeight(), numStems * (collapsed ? collapsedRowHeight : rowHeight) + rowsPadding));
}

void VelunAudioProcessorEditor::refreshDirtyFlag()
{
    const auto dirty = session().checkIsStateDirty();
    if (topBar.stateDirty != dirty)
    {
        topBar.stateDirty = dirty;
        topBar.repaint();
    }
}

void VelunAudioProcessorEditor::repaintModuleCards()
{
    for (auto& card : rackPanel.getCanvas().cards)
        if (card != nullptr)
            card->repaint();
}

void VelunAudioProcessorEditor::syncAllPanels()
{
    sizeRowsContainer();
    stemList.getRowsContainer().repaint();
    stemList.repaint();

    rackPanel.getCanvas().rebuildAndLayout();
    rackPanel.repaint();
    waveform.repaint();

    refreshDirtyFlag();
    topBar.repaint();
}

//==============================================================================
velun::SessionPrompts::Host VelunAudioProcessorEditor::makePromptsHost()
{
    // Called while the members are being built: every function here runs later, when the
    // prompts open something, and the prompts die with the window.
    velun::SessionPrompts::Host host;
    host.openChooser = [this] (const velun::ChooserRequest& request, std::function<void (const juce::Array<juce::File>&)> onChosen)
    {
        if (chooserOpener)
            chooserOpener (request, std::move (onChosen));
        else if (onChosen)
            onChosen ({});
    };
    host.askQuestion = [this] (const velun::WarningRequest& question, std::function<void (int)> onAnswer)
    {
        warningModal = velun::theme::showVelunWarningModal (this, question.title, question.message, question.buttons[0],
                                                            question.buttons[1], question.buttons[2], std::move (onAnswer));
    };
    host.onSaved = [this]
    {
        topBar.saveFlashCountdown = saveFlashTicks;
        topBar.stateDirty = false;
        topBar.repaint();
    };
    host.syncAllPanels = [this] { syncAllPanels(); };
    host.onFilesNotAdded = [this] (const juce::StringArray& paths, const juce::String& reason)
    {
        // A snapshot that just opened names its stems past the budget in its own notice, with
        // every other track it could not load: saying it twice would only stack two cards.
        if (reason == velun::SessionPrompts::audioBudgetReason && session().getSessionOpenReportSerial() != lastSessionOpenSerial)
            return;
        showFilesNotAdded (paths, reason);
    };
    host.onSnapshotNotLoaded = [this] (const juce::File& snapshot) { showSnapshotNotLoaded (snapshot); };
    return host;
}

void VelunAudioProcessorEditor::saveCurrentOrPromptSaveAs (std::function<void (bool)> onDone)
{
    prompts.saveCurrentOrPromptSaveAs (std::move (onDone));
}

void VelunAudioProcessorEditor::promptSaveAs (std::function<void (bool)> onDone)
{
    prompts.promptSaveAs (std::move (onDone));
}

void VelunAudioProcessorEditor::confirmDiscardOrSaveThenRun (std::function<void()> action)
{
    prompts.confirmDiscardOrSaveThenRun (std::move (action));
}

void VelunAudioProcessorEditor::openAddAudioDialog()
{
    prompts.openAddAudioDialog();
}

void VelunAudioProcessorEditor::loadPresetFromFile()
{
    prompts.loadPresetFromFile();
}

void VelunAudioProcessorEditor::showFilesNotAdded (const juce::StringArray& paths, const juce::String& reason)
{
    if (paths.isEmpty())
        return;

    juce::StringArray names, badlyNamed;
    for (const auto& path : paths)
    {
        const auto name = juce::File::isAbsolutePath (path) ? velun::fileNameText::readableFileName (path)
                                                            : velun::fileNameText::readablePath (path);
        names.add (name);
        if (! velun::fileNameText::isWellFormedPath (path))
            badlyNamed.add (name);
    }

    auto list = names.joinIntoString (", ", 0, maxFilesNamed);
    if (names.size() > maxFilesNamed)
        list << " and " << (names.size() - maxFilesNamed) << " more";

    auto message = (names.size() == 1 ? juce::String ("This file could not be added as a track: ")
                                      : juce::String ("These files could not be added as tracks: ")) + list;
    if (reason.isNotEmpty())
        message << ". " << reason;
    if (! badlyNamed.isEmpty())
        message << ". " << (badlyNamed.size() == 1 ? "The name of " : "The names of ") << badlyNamed.joinIntoString (", ")
                << (badlyNamed.size() == 1 ? " is" : " are")
                << " not UTF-8 text, which a session cannot keep: rename "
                << (badlyNamed.size() == 1 ? "it" : "them") << " in the file manager and add "
                << (badlyNamed.size() == 1 ? "it" : "them") << " again.";
    warningModal = velun::theme::showVelunWarningModal (
        this, "Files Not Added", message, "OK", "Add Audio Files...", "Close",
        [safeThis = juce::Component::SafePointer<VelunAudioProcessorEditor> (this)] (int answer)
        {
            if (safeThis != nullptr && answer == 2)
                safeThis->openAddAudioDialog();
        });
}

void VelunAudioProcessorEditor::showSnapshotNotLoaded (const juce::File& snapshot)
{
    warningModal = velun::theme::showVelunWarningModal (
        this, "Snapshot Not Loaded",
        "This snapshot could not be loaded: " + snapshot.getFileName() + ". The session is unchanged.",
        "OK", "Load Snapshot...", "Close",
        [safeThis = juce::Component::SafePointer<VelunAudioProcessorEditor> (this)] (int answer)
        {
            if (safeThis != nullptr && answer == 2)
                safeThis->loadPresetFromFile();
        });
}

void VelunAudioProcessorEditor::showWriteFailed (const velun::WriteFailure& failure)
{
    // Where the failure leaves the session itself unkept (its snapshot, the settings that carry it
    // across launches), Save As is one click away: it can still be kept somewhere else. A
    // recording or the factory sounds are not helped by it: their text can be copied instead.
    const auto message = velun::describeWriteFailure (failure, velun::fileNameText::withHomeAsTilde (failure.where.getFullPathName()));
    if (failure.sessionUnkept)
        showNotice ("Not Written", message, "Save As...", [this] { promptSaveAs ({}); });
    else
        showNotice ("Not Written", message);
}

void VelunAudioProcessorEditor::showOpenFailed (const velun::FailedOpen& failure)
{
    // What did not open can still be pasted into a file manager or a browser by hand.
    const auto what = failure.what + " " + velun::fileNameText::withHomeAsTilde (failure.address);
    showNotice ("Could Not Open", what + " did not open. " + failure.why, "Copy Address",
                [address = failure.address] { juce::SystemClipboard::copyTextToClipboard (address); });
}

void VelunAudioProcessorEditor::showNotice (const juce::String& title, const juce::String& message,
                                            const juce::String& actionLabel, std::function<void()> action)
{
    notices.post ({ title, message, {}, actionLabel, std::move (action) });
}

//==============================================================================
velun::MenuActions VelunAudioProcessorEditor::makeMenuActions()
{
    // Some actions run later (after an unsaved-changes question): they find the window again.
    const juce::Component::SafePointer<VelunAudioProcessorEditor> safeThis (this);
    velun::MenuActions actions;
    actions.prompts = &prompts;
    actions.syncAllPanels = [safeThis]
    {
        if (safeThis != nullptr)
            safeThis->syncAllPanels();
    };
    actions.repaintTopBar = [safeThis]
    {
        if (safeThis != nullptr)
            safeThis->topBar.repaint();
    };
    actions.showUpdateDialog = [safeThis]
    {
        if (safeThis != nullptr)
            safeThis->showUpdateDialog();
    };
    actions.checkForUpdates = [safeThis]
    {
        if (safeThis != nullptr)
            safeThis->updateDialog.openAndCheck();
    };
    actions.toggleAutoCheckUpdates = [safeThis]
    {
        if (safeThis != nullptr)
        {
            auto& face = safeThis->session();
            face.setAutoCheckUpdates (! face.getUpdateStatus().autoCheckUpdates);
        }
    };
    // Never JUCE's revealToUser or launchInDefaultBrowser: on Linux they go through a shell.
    actions.revealToUser = [safeThis] (const juce::File& file)
    {
        if (safeThis == nullptr)
            return;
        const auto& face = safeThis->session();
        if (file.isDirectory())
            face.openFolder (file);
        else
            face.showInFolder (file);
    };
    actions.openInBrowser = [safeThis] (const juce::URL& url)
    {
        if (safeThis != nullptr)
            safeThis->session().openWebPage (url.toString (true));
    };
    actions.showWriteFailed = [safeThis] (const velun::WriteFailure& failure)
    {
        if (safeThis != nullptr)
            safeThis->showWriteFailed (failure);
    };
    actions.websiteAddress = session().getWebsiteAddress();
    return actions;
}

void VelunAudioProcessorEditor::showTopBarMenu (velun::ShownMenu&& menu, juce::Rectangle<int> screenArea,
                                                const char* menuId, MenuRunner run)
{
    // The menu and the lists its ids point into live until the answer.
    auto shown = std::make_shared<velun::ShownMenu> (std::move (menu));
    velun::theme::showVelunPopupMenu (shown->menu, &topBar, screenArea, menuId,
        [safeThis = juce::Component::SafePointer<VelunAudioProcessorEditor> (this), shown, run] (int result)
        {
            if (safeThis != nullptr && result > 0)
                run (safeThis->session(), *shown, result, safeThis->makeMenuActions());
        });
}

void VelunAudioProcessorEditor::openTempoDropdownMenu (juce::Rectangle<int> screenArea)
{
    showTopBarMenu (velun::buildTempoMenu (session()), screenArea, "tempoHeaderMenu", velun::runTempoMenuResult);
}

void VelunAudioProcessorEditor::openMidiDropdownMenu (juce::Rectangle<int> screenArea)
{
    showTopBarMenu (velun::buildMidiMenu (session()), screenArea, "midiHeaderMenu", velun::runMidiMenuResult);
}

void VelunAudioProcessorEditor::openSaveDropdownMenu (juce::Rectangle<int> screenArea)
{
    showTopBarMenu (velun::buildSaveMenu (session()), screenArea, "saveMenu", velun::runSaveMenuResult);
}

void VelunAudioProcessorEditor::openSessionSnapshotMenu (juce::Rectangle<int> screenArea)
{
    showTopBarMenu (velun::buildSessionSnapshotMenu (session()), screenArea, "sessionMenu",
                    velun::runSessionSnapshotMenuResult);
}

void VelunAudioProcessorEditor::openSettingsGearMenu (juce::Rectangle<int> screenArea)
{
    const auto& face = session();
    const auto updates = face.getUpdateStatus();
    velun::UpdateMenuState state;
    state.downloading = updates.downloadingInstaller;
    state.downloadFraction = (double) updates.downloadProgress;
    state.updateAvailable = updates.updateAvailable;
    state.latestVersion = face.getLatestUpdateVersionLabel();
    state.installedVersion = velun::SessionFace::getInstalledVersionLabel();
    state.autoCheckUpdates = updates.autoCheckUpdates;
    showTopBarMenu (velun::buildSettingsGearMenu (session(), state), screenArea, "gearMenu",
                    velun::runSettingsGearMenuResult);
}

void VelunAudioProcessorEditor::showUpdateDialog()
{
    updateDialog.showKnownUpdate();
}

//==============================================================================
void VelunAudioProcessorEditor::parentHierarchyChanged()
{
    if (! session().isStandalone())
        return;

    // The standalone app's window: our background colour and the system's own title bar. The
    // switch recreates the native window, so it waits until the app has placed the window
    // (done inside its constructor, which is where this is first called from).
    for (auto* parent = getParentComponent(); parent != nullptr; parent = parent->getParentComponent())
    {
        if (auto* window = dynamic_cast<juce::DocumentWindow*> (parent))
        {
            if (! window->isUsingNativeTitleBar())
            {
                juce::MessageManager::callAsync ([safeWindow = juce::Component::SafePointer<juce::DocumentWindow> (window)]
                {
                    if (safeWindow != nullptr && ! safeWindow->isUsingNativeTitleBar())
                    {
                        safeWindow->setBackgroundColour (velun::theme::bgMain);
                        safeWindow->setUsingNativeTitleBar (true);
                    }
                });
            }
            break;
        }
    }
}

void VelunAudioProcessorEditor::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int cacheWidth = juce::roundToInt (bounds.getWidth() * scale);
    const int cacheHeight = juce::roundToInt (bounds.getHeight() * scale);

    if (cacheWidth > 0 && cacheHeight > 0)
    {
        if (backgroundCache.getWidth() != cacheWidth || backgroundCache.getHeight() != cacheHeight
            || backgroundCacheScale != scale)
        {
            backgroundCache = juce::Image (juce::Image::RGB, cacheWidth, cacheHeight, false, juce::SoftwareImageType());
            backgroundCacheScale = scale;
            juce::Graphics cg (backgroundCache);
            cg.addTransform (juce::AffineTransform::scale (scale));
            cg.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff1d1d21), 0.0f,
                                                                juce::Colour (0xff16161a), bounds.getHeight()));
            cg.fillAll();
            cg.setTiledImageFill (velun::theme::getAnodizedNoiseTile(), 0, 0, 0.2475f);
            cg.fillAll();
        }
        velun::theme::drawCachedPicture (g, backgroundCache, scale);
    }

    // The window's outline: stroking it builds a path round the whole window, which a small
    // repaint inside (a meter, a pulsing learn highlight) has no pixel of.
    if (! bounds.reduced (12.0f).contains (g.getClipBounds().toFloat()))
    {
        g.setColour (juce::Colour (0xff282930));
        g.drawRoundedRectangle (0.5f, 0.5f, std::max (0.0f, bounds.getWidth() - 1.0f),
                                std::max (0.0f, bounds.getHeight() - 1.0f), 8.0f, 1.0f);
    }
}

void VelunAudioProcessorEditor::resized()
{
    auto area = getLocalBounds();
    const auto width = getWidth(), height = getHeight();

    topBar.setBounds (area.removeFromTop (52));

    const auto waveformHeight = juce::jlimit (195, 245, (int) (0.27f * (float) area.getHeight()));
    waveform.setBounds (area.removeFromTop (waveformHeight));

    auto lower = area.withTrimmedLeft (std::min (24, area.getWidth()));
    lower = lower.withTrimmedRight (std::min (24, lower.getWidth()));
    lower = lower.withTrimmedTop (std::min (10, lower.getHeight()));
    lower = lower.withTrimmedBottom (std::min (10, lower.getHeight()));

    if (stemList.isCollapsed())
    {
        stemList.setBounds (lower.removeFromLeft (50));
        lower.removeFromLeft (12);
    }
    else
    {
        const auto listWidth = juce::jlimit (248, 300, (int) (0.265f * (float) lower.getWidth()));
        stemList.setBounds (lower.removeFromLeft (listWidth));
        lower.removeFromLeft (18);
    }

    rackPanel.setBounds (lower);
    updateDialog.setBounds (getLocalBounds());

    for (auto* child : getChildren())
    {
        if (dynamic_cast<velun::theme::VelunWarningModalOverlay*> (child) != nullptr)
            child->setBounds (getLocalBounds());
        else if (dynamic_cast<juce::CallOutBox*> (child) != nullptr)
            child->setTopLeftPosition (clampCallOutEdge (child->getX(), child->getWidth(), width),
                                       clampCallOutEdge (child->getY(), child->getHeight(), height));
    }

    sizeRowsContainer();
}

//==============================================================================
void VelunAudioProcessorEditor::timerCallback()
{
    auto& face = session();

    if (face.isStandalone() && ! juce::Process::isForegroundProcess())
        juce::PopupMenu::dismissAllActiveMenus();

    // Minimised or hidden, nothing is painted and nothing polled: the changes wait for the
    // window to come back, which then repaints whole.
    if (! isShownOnScreen())
    {
        // A few looks a second are enough to notice the window coming back.
        hiddenSinceLastTick = true;
        if (isTimerRunning() && getTimerInterval() != 1000 / hiddenPollHz)
            startTimerHz (hiddenPollHz);
        return;
    }
    if (hiddenSinceLastTick)
    {
        hiddenSinceLastTick = false;
        if (isTimerRunning())
            startTimerHz (pollHz);
        repaint();
    }

    noticeFailedWritesAndOpens();

    if (const auto counter = face.getUpdateStateCounter(); counter != lastUpdateStateCounter)
    {
        lastUpdateStateCounter = counter;
        if (updateDialog.isVisible())
            updateDialog.repaint();
        topBar.repaint();
    }

    if (face.getSessionOpenReportSerial() != lastSessionOpenSerial)
        noticeUnreadableStemFiles();
    notices.showNextWhenFree();

    if (const auto version = face.getStemListVersion(); version != lastStemListVersion)
    {
        lastStemListVersion = version;
        sizeRowsContainer();
        stemList.getRowsContainer().repaint();
        stemList.repaint();
        rackPanel.getCanvas().rebuildAndLayout();
        rackPanel.repaint();
    }

    if (dirtyCheckTick++ >= dirtyCheckEveryTicks - 1)
    {
        dirtyCheckTick = 0;
        refreshDirtyFlag();
    }

    if (const auto version = face.getStemStateVersion(); version != lastStemStateVersion)
    {
        lastStemStateVersion = version;
        waveform.flashCountdown = stemChangeFlashTicks;
        waveform.repaint();
        syncAllPanels();
    }

    if (topBar.saveFlashCountdown > 0)
        --topBar.saveFlashCountdown;

    if (const auto activity = face.getMidiActivityCount(); activity != topBar.lastMidiActivity)
    {
        topBar.lastMidiActivity = activity;
        topBar.midiActivityCountdown = midiLightTicks;
    }
    else if (topBar.midiActivityCountdown > 0)
    {
        --topBar.midiActivityCountdown;
    }

    if (waveform.flashCountdown > 0)
        --waveform.flashCountdown;

    for (auto& card : rackPanel.getCanvas().cards)
        if (card != nullptr && card->flashCountdown > 0)
            --card->flashCountdown;

    if (const auto version = face.getMidiMappingVersion(); version != lastMappingVersion)
    {
        lastMappingVersion = version;
        stemList.repaint();
        repaintModuleCards();
    }

    // Each panel compares what it shows with the session and repaints only what moved: a knob
    // an LFO turns, the playhead and grains, the meters, a level light, the CPU readout, and
    // the highlight of an armed learn target, which pulses with the clock.
    topBar.repaintWhatMoved();
    waveform.repaintWhatMoved();
    stemList.repaintWhatMoved();
    for (auto& card : rackPanel.getCanvas().cards)
        if (card != nullptr)
            card->repaintWhatMoved();
}

bool VelunAudioProcessorEditor::isShownOnScreen() const
{
    // Before a host puts the window on screen there is no peer, and a repaint costs nothing: the
    // poll then runs as usual, so the window is up to date the moment it appears.
    const auto* peer = getPeer();
    return peer == nullptr || (! peer->isMinimised() && isShowing());
}

//==============================================================================
void VelunAudioProcessorEditor::leaveOrEnterMapMode()
{
    session().toggleMidiMapMode();
    syncAllPanels();
}

bool VelunAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    auto& face = session();
    const auto mods = key.getModifiers();
    const auto command = mods.isCommandDown();
    const auto shift = mods.isShiftDown();
    const auto code = key.getKeyCode();
    const auto letter = [code] (char c) { return code == c || code == juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) c); };
    const auto mapMode = face.isMidiMapMode();

    if (command && letter ('b'))
    {
        stemList.setCollapsed (! stemList.isCollapsed());
        return true;
    }

    if (command && letter ('m'))
    {
        leaveOrEnterMapMode();
        return true;
    }

    // Plain keys count only without modifiers, as KeyPress::operator== (int) compares them.
    if (mapMode && key == juce::KeyPress::escapeKey)
    {
        leaveOrEnterMapMode();
        return true;
    }

    if (mapMode && (key == juce::KeyPress::backspaceKey || key == juce::KeyPress::deleteKey))
    {
        face.removeSelectedMidiMapping();
        syncAllPanels();
        return true;
    }

    if (command && letter ('r'))
    {
        face.triggerRandomize();
        waveform.flashCountdown = stemChangeFlashTicks;
        waveform.repaint();
        lastStemStateVersion = face.getStemStateVersion();
        syncAllPanels();
        return true;
    }

    if (command && letter ('t'))
    {
        face.tapTempo();
        syncAllPanels();
        return true;
    }

    if (command && ! shift && letter ('z'))
    {
        if (! face.undoLastRandomize())
            return false; // nothing to undo: the host may use the key
        lastStemStateVersion = face.getStemStateVersion();
        syncAllPanels();
        return true;
    }

    if (command && ! shift && letter ('s'))
    {
        saveCurrentOrPromptSaveAs ({});
        return true;
    }

    if (command && shift && letter ('s'))
    {
        promptSaveAs ({});
        return true;
    }

    const auto up = key == juce::KeyPress::upKey, down = key == juce::KeyPress::downKey;
    if ((up || down) && face.getNumStems() >= 2)
    {
        const auto current = face.getSelectedStemIndex();
        const auto next = juce::jlimit (0, face.getNumStems() - 1, current + (up ? -1 : 1));
        if (next != current)
        {
            face.setSelectedStemIndex (next);
            stemList.ensureSelectedRowVisible();
            syncAllPanels();
        }
        return true; // also at either end of the list
    }

    if (key == juce::KeyPress::spaceKey && face.isStandalone())
    {
        const auto state = face.getTransportState();
        face.setTransportState (state == velun::TransportState::Playing ? velun::TransportState::Paused
                                                                 : velun::TransportState::Playing);
        topBar.repaint();
        return true;
    }

    return false;
}
