#include "ui/PluginEditor.h"

#include "processor/PluginProcessor.h"
#include "processor/SessionFace.h"
#include "ui/NoiseTile.h"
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

// Keeps a call-out box inside the window: 6 px in from every edge while it fits, else at 6.
int clampCallOutEdge (int pos, int size, int windowSize)
{
    if (pos < 6)
        return 6;
    return std::min (pos, std::max (12, windowSize - size) - 6);
}
} // namespace

VelunAudioProcessorEditor::VelunAudioProcessorEditor (VelunAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      audioProcessor (p),
      topBar (session()),
      waveform (session()),
      stemList (session()),
      rackPanel (session()),
      updateDialog (session())
{
    topBar.setRepaintsOnMouseActivity (true);
    waveform.setRepaintsOnMouseActivity (true);

    lookAndFeel.menuParent = this;
    setLookAndFeel (&lookAndFeel);

    addAndMakeVisible (topBar);
    addAndMakeVisible (waveform);
    addAndMakeVisible (stemList);
    addAndMakeVisible (rackPanel);
    addChildComponent (updateDialog);

    topBar.onSettingsMenuRequested = [] (juce::Rectangle<int>) {};
    topBar.onSaveMenuRequested = [] (juce::Rectangle<int>) {};
    topBar.onSessionMenuRequested = [] (juce::Rectangle<int>) {};
    topBar.onMidiMenuRequested = [] (juce::Rectangle<int>) {};
    topBar.onTempoMenuRequested = [] (juce::Rectangle<int>) {};
    topBar.onPreviousSessionRequested = [this]
    {
        if (session().stepSessionPreset (-1))
            syncAllPanels();
    };
    topBar.onNextSessionRequested = [this]
    {
        if (session().stepSessionPreset (+1))
            syncAllPanels();
    };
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
    stemList.onAddAudioRequested = [] {};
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

velun::SessionFace& VelunAudioProcessorEditor::session() noexcept
{
    return audioProcessor.getSessionFace();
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
void VelunAudioProcessorEditor::saveCurrentOrPromptSaveAs (std::function<void (bool)> onDone)
{
    const auto file = session().getCurrentSessionFile();
    if (file == juce::File())
    {
        promptSaveAs (std::move (onDone));
        return;
    }

    const auto saved = session().saveSessionToFile (file);
    if (saved)
    {
        topBar.saveFlashCountdown = 52;
        topBar.stateDirty = false;
        topBar.repaint();
    }
    if (onDone)
        onDone (saved);
}

void VelunAudioProcessorEditor::promptSaveAs (std::function<void (bool)> onDone)
{
    auto start = session().getCurrentSessionFile();
    if (start == juce::File())
        start = session().getPresetsDirectory().getChildFile ("My Velun Snapshot.velun");

    fileChooser = std::make_unique<juce::FileChooser> ("Save Velun Snapshot", start, "*.velun");
    const auto flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                     | juce::FileBrowserComponent::warnAboutOverwriting;

    fileChooser->launchAsync (flags, [safeThis = juce::Component::SafePointer<VelunAudioProcessorEditor> (this),
                                      onDone = std::move (onDone)] (const juce::FileChooser& chooser)
    {
        if (safeThis == nullptr)
            return;
        const auto file = chooser.getResult();
        auto saved = false;
        if (file != juce::File())
        {
            saved = safeThis->session().saveSessionToFile (file);
            if (saved)
            {
                safeThis->topBar.saveFlashCountdown = 52;
                safeThis->topBar.stateDirty = false;
                safeThis->topBar.repaint();
            }
        }
        if (onDone)
            onDone (saved);
    });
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

    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff1d1d21), 0.0f,
                                                       juce::Colour (0xff16161a), bounds.getHeight()));
    g.fillAll();

    {
        juce::Graphics::ScopedSaveState state (g);
        g.setTiledImageFill (velun::theme::getAnodizedNoiseTile(), 0, 0, 0.2475f);
        g.fillAll();
    }

    g.setColour (juce::Colour (0xff282930));
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (0.0f, bounds.getWidth() - 1.0f),
                            std::max (0.0f, bounds.getHeight() - 1.0f), 8.0f, 1.0f);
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
    auto& midi = face.getMidiEngine();

    if (face.isStandalone() && ! juce::Process::isForegroundProcess())
        juce::PopupMenu::dismissAllActiveMenus();

    if (const auto counter = face.getUpdateStateCounter(); counter != lastUpdateStateCounter)
    {
        lastUpdateStateCounter = counter;
        if (updateDialog.isVisible())
            updateDialog.repaint();
        topBar.repaint();
    }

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

    if (const auto activity = midi.activityCount.load(); activity != topBar.lastMidiActivity)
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
    {
        if (card != nullptr && card->flashCountdown > 0)
        {
            --card->flashCountdown;
            card->repaint();
        }
    }

    waveform.repaint();
    topBar.repaint();

    if (const auto version = (juce::int64) midi.version.load(); version != lastMappingVersion)
    {
        lastMappingVersion = version;
        stemList.repaint();
        repaintModuleCards();
    }
    else if (midi.learnMode.load())
    {
        // The learn highlights pulse.
        stemList.repaint();
        repaintModuleCards();
    }

    if (const auto stem = face.getSelectedStem(); stem != nullptr && stem->lfos.hasAnyActive())
        repaintModuleCards();

    if (face.isTailActive())
        stemList.repaint();
}

//==============================================================================
void VelunAudioProcessorEditor::leaveOrEnterMapMode()
{
    session().getMidiEngine().toggleMapMode();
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
    const auto mapMode = face.getMidiEngine().learnMode.load();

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
        face.getMidiEngine().removeSelectedMapping (face.getSelectedStemIndex());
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

//==============================================================================
// The processor's factory for its window lives with the window: the processor never includes
// the window's headers.
juce::AudioProcessorEditor* VelunAudioProcessor::createEditor()
{
    return new VelunAudioProcessorEditor (*this);
}
