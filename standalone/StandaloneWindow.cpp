#include "standalone/StandaloneWindow.h"

#include "processor/PluginProcessor.h"
#include "standalone/AudioSettingsDialog.h"
#include "standalone/DesktopWorkArea.h"
#include "standalone/StandaloneHost.h"
#include "standalone/WindowPlacement.h"
#include "standalone/WindowManagerSizeHints.h"
#include "ui/PluginEditor.h"
#include "ui/ThemePalette.h"

namespace velun
{
namespace
{
// A usual title bar and border, for the first placement: the window manager says what its
// frame is only once it has framed the window.
const juce::BorderSize<int> guessedFrame { 30, 2, 2, 2 };
// How many of the timer's ticks (at 4 Hz) a placement lost to the window manager is asked for again.
constexpr int placementChecks = 6;
// Where the audio notice sits: over the waveform, under the top bar.
constexpr int bannerTop = 52 + 12, bannerSideMargin = 24, bannerMaxWidth = 820;
}

//==============================================================================
class StandaloneWindow::Content : public juce::Component
{
public:
    explicit Content (StandaloneHost& h)
        : host (h), editor (h.getProcessor().createEditorIfNeeded())
    {
        addAndMakeVisible (editor.get());
        // Inside the editor, over its panels: the menus, call-outs and modals it opens are
        // added to it after this, so they are drawn above the notice.
        editor->addChildComponent (banner);
        setSize (editor->getWidth(), editor->getHeight());
    }

    ~Content() override
    {
        editor->removeChildComponent (&banner);
        host.getProcessor().editorBeingDeleted (editor.get());
        editor.reset();
    }

    void resized() override
    {
        {
            const juce::ScopedValueSetter<bool> scope (resizingEditor, true);
            editor->setBounds (getLocalBounds());
        }
        placeBanner();
    }

    void childBoundsChanged (juce::Component* child) override
    {
        // The editor's own corner resizer: the window follows it.
        if (! resizingEditor && child == editor.get())
            setSize (editor->getWidth(), editor->getHeight());
    }

    /** In the editor's coordinates, which fills this. */
    void placeBanner()
    {
        const auto width = std::min (bannerMaxWidth, editor->getWidth() - 2 * bannerSideMargin);
        banner.setBounds ((editor->getWidth() - width) / 2, bannerTop, width, AudioProblemBanner::height);
    }

    StandaloneHost& host;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    AudioProblemBanner banner;
    bool resizingEditor = false;
};

//==============================================================================
StandaloneWindow::StandaloneWindow (StandaloneHost& h, juce::PropertySet& s)
    : juce::DocumentWindow (makeTitle ({}), theme::bgMain,
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::maximiseButton
                                | juce::DocumentWindow::closeButton,
                            false),
      host (h), settings (s)
{
    // The system's title bar from the start: switching later keeps the old outer size, and the
    // editor then opens bigger than it was made.
    setUsingNativeTitleBar (true);

    content = new Content (host);
    setContentOwned (content, true);
    setResizable (true, false);
    setResizeLimits (VelunAudioProcessorEditor::minWidth, VelunAudioProcessorEditor::minHeight,
                     VelunAudioProcessorEditor::maxWidth, VelunAudioProcessorEditor::maxHeight);

    content->banner.onOpenSettings = [this] { openAudioSettings(); };
    host.onOpenAudioSettings = [this] { openAudioSettings(); };
    host.onAudioProblemChanged = [this] { content->banner.setProblem (host.getAudioProblem()); };
    host.onPlayRefused = [safeThis = juce::Component::SafePointer<StandaloneWindow> (this)]
    {
        // Asked under the session's lock: the notice lights up after it.
        juce::MessageManager::callAsync ([safeThis]
        {
            if (safeThis != nullptr)
                safeThis->content->banner.flash();
        });
    };
    host.onSessionFileChanged = [this] (const juce::File& file) { setName (makeTitle (file)); };
    content->banner.setProblem (host.getAudioProblem());

    // Where it opens is decided before the window manager has framed it, with a frame guessed,
    // and once more with the real frame as soon as it is known.
    if (settings.containsKey (windowXKey) && settings.containsKey (windowYKey))
        rememberedFrameTopLeft = juce::Point<int> (settings.getIntValue (windowXKey), settings.getIntValue (windowYKey));
    mouseAtLaunch = juce::Desktop::getInstance().getMousePosition();
    wantedSize = { content->getWidth(), content->getHeight() };
    // A window manager places a new window's frame, not its inside, at the position asked for.
    const auto frame = placeFrame (guessedFrame);
    setBounds (frame.withSize (frame.getWidth() - guessedFrame.getLeftAndRight(),
                               frame.getHeight() - guessedFrame.getTopAndBottom()));

    addToDesktop();
    // Before the window is mapped: the window manager has the limits from its first look.
    keepSizeLimits();
    setVisible (true);
    startTimerHz (4);
}

StandaloneWindow::~StandaloneWindow()
{
    stopTimer();
    host.onOpenAudioSettings = nullptr;
    host.onAudioProblemChanged = nullptr;
    host.onPlayRefused = nullptr;
    host.onSessionFileChanged = nullptr;
    delete settingsDialog.getComponent();
    clearContentComponent();
}

juce::String StandaloneWindow::makeTitle (const juce::File& sessionFile)
{
    return sessionFile == juce::File() ? juce::String ("Sorvane") : sessionFile.getFileName() + " - Sorvane";
}

juce::AudioProcessorEditor* StandaloneWindow::getEditor() const
{
    return content != nullptr ? content->editor.get() : nullptr;
}

AudioProblemBanner& StandaloneWindow::getBanner()
{
    return content->banner;
}

void StandaloneWindow::closeButtonPressed()
{
    juce::JUCEApplicationBase::quit();
}

//==============================================================================
juce::BorderSize<int> StandaloneWindow::getFrame() const
{
    if (auto* peer = getPeer())
        if (const auto frame = peer->getFrameSizeIfPresent())
            return *frame;
    return {};
}

juce::Rectangle<int> StandaloneWindow::placeFrame (juce::BorderSize<int> frame) const
{
    WindowPlacementRequest request;
    request.workAreas = findDisplayWorkAreas();
    request.rememberedFrameTopLeft = rememberedFrameTopLeft;
    request.wantedSize = wantedSize;
    request.minimumSize = { VelunAudioProcessorEditor::minWidth, VelunAudioProcessorEditor::minHeight };
    request.frame = frame;
    request.mouse = mouseAtLaunch;
    return placeWindowFrame (request);
}

void StandaloneWindow::placeOnceFramed (juce::BorderSize<int> frame)
{
    if (placedInside)
        return;
    // JUCE rounds the frame to logical pixels: scaled, it can be up to half a pixel a side
    // larger than it says.
    if (auto* peer = getPeer(); peer != nullptr && peer->getPlatformScaleFactor() != 1.0)
        frame = { frame.getTop(), frame.getLeft(), frame.getBottom() + 1, frame.getRight() + 1 };

    // Placed again as if the frame had been known from the start (JUCE now puts the frame round
    // the inside it is given).
    placedInside = frame.subtractedFrom (placeFrame (frame));
    keepPlacedFor = placementChecks;
    if (frame != guessedFrame && ! isMinimised() && ! isFullScreen())
        setBounds (*placedInside);
}

void StandaloneWindow::keepPlaced()
{
    if (! placedInside || keepPlacedFor <= 0)
        return;
    // A move asked for while the window manager is still mapping the window can be lost: its
    // answer to the first placement then arrives after it, and nothing moves. Asked again on
    // the next ticks until the window is seen where it was put.
    if (getBounds() == *placedInside || isMinimised() || isFullScreen())
        keepPlacedFor = 0;
    else
    {
        --keepPlacedFor;
        setBounds (*placedInside);
    }
}

void StandaloneWindow::savePlacement()
{
    if (getPeer() == nullptr || isMinimised() || isFullScreen())
        return;
    const auto frame = getFrame();
    settings.setValue (windowXKey, getX() - frame.getLeft());
    settings.setValue (windowYKey, getY() - frame.getTop());
}

void StandaloneWindow::moved()
{
    juce::DocumentWindow::moved();
    correctLimitsForFrame();
}

void StandaloneWindow::focusGained (FocusChangeType)
{
    // The window takes the keyboard focus itself when it becomes active with nothing inside
    // holding it (at launch, or back from a dialog): the editor's shortcuts hear only keys sent
    // to the editor or to a component inside it.
    if (auto* editor = getEditor(); editor != nullptr && editor->isShowing())
        editor->grabKeyboardFocus();
}

void StandaloneWindow::timerCallback()
{
    correctLimitsForFrame();
    keepPlaced();
    // JUCE rewrites the hints with the position and size alone whenever it sets the window's
    // bounds, once also at the first paint of a new window without moving it; the limits come
    // back only if the window manager answers with a configure event, which it does not when
    // nothing moved.
    keepSizeLimits();
}

void StandaloneWindow::keepSizeLimits()
{
    if (auto* peer = getPeer())
        keepSizeLimitsWithWindowManager (*peer,
                                         { VelunAudioProcessorEditor::minWidth, VelunAudioProcessorEditor::minHeight },
                                         { VelunAudioProcessorEditor::maxWidth, VelunAudioProcessorEditor::maxHeight });
}

void StandaloneWindow::correctLimitsForFrame()
{
    // The limits keepSizeLimits() writes never count the frame. JUCE's own, written on each
    // configure event, are its limits less the frame (it takes them as outer sizes): its limits
    // get the frame added once the window manager has framed the window.
    auto* peer = getPeer();
    const auto frame = peer != nullptr ? peer->getFrameSizeIfPresent() : juce::ComponentPeer::OptionalBorderSize {};
    if (! frame || (limitsSet && *frame == limitsFrame))
        return;

    placeOnceFramed (*frame);
    limitsSet = true;
    limitsFrame = *frame;
    const auto w = limitsFrame.getLeftAndRight(), h = limitsFrame.getTopAndBottom();
    getConstrainer()->setSizeLimits (VelunAudioProcessorEditor::minWidth + w, VelunAudioProcessorEditor::minHeight + h,
                                     VelunAudioProcessorEditor::maxWidth + w, VelunAudioProcessorEditor::maxHeight + h);
    keepSizeLimits();
}

void StandaloneWindow::openAudioSettings()
{
    showAudioSettingsDialog (host.getDeviceManager(), this, settingsDialog,
                             [&h = host] (const juce::String& output) { h.outputChosenByPerson (output); });
}

} // namespace velun
