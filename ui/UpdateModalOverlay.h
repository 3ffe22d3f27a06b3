#pragma once
// The in-window software-update dialog: a dark veil over the whole editor with one centred card
// for the current step (checking, up to date, update available, downloading, installer ready,
// check unavailable) and up to three buttons. It drives the update service's manual checks and
// installer downloads and follows their results, which arrive on the message thread. Leaving the
// program (browser, file manager) goes only through the service's own argument-list openers.
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include "update/UpdateResults.h"

namespace velun
{

class SessionFace;

class UpdateModalOverlay : public juce::Component,
                           public juce::Timer
{
public:
    enum DialogState
    {
        Checking = 0,
        UpToDate = 1,
        UpdateAvailable = 2,
        Downloading = 3,
        InstallerLaunched = 4,
        CheckUnavailable = 5
    };

    static constexpr int maxCardWidth = 452, cardHeight = 196, buttonHeight = 30;
    static constexpr int animationHz = 30;

    /** Hidden until openAndCheck(); drives the update service through the face. */
    explicit UpdateModalOverlay (SessionFace& face);
    ~UpdateModalOverlay() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void timerCallback() override;

    /** Reloads the stored update state and shows the dialog; starts a manual check unless an
        installer download is running (then it shows that download). */
    void openAndCheck();
    /** What the settings menu's update item shows: the running download, else the update already
        known, else (nothing known) the same as openAndCheck. */
    void showKnownUpdate();
    /** Starts the installer download and shows its progress. */
    void beginDirectDownload();
    /** Runs the action of button 0, 1 or 2 in the current state; nothing for a button the state
        does not have. */
    void handleButtonClick (int button);
    /** Hides the dialog and stops its animation; a running check or download goes on. */
    void close();

    /** What the service's results do to the dialog (their callbacks call these). */
    void handleCheckResult (const UpdateCheckResult& result);
    void handleDownloadResult (const InstallerDownloadResult& result);

    juce::Rectangle<int> getCardBounds() const;
    /** Button 0, 1 or 2; drawn and hit-tested only when the state has a label for it. */
    juce::Rectangle<int> getButtonBounds (int button) const;
    /** The label of button 0, 1 or 2 in the current state, empty when it has none. */
    juce::String getButtonLabel (int button) const;

    /** The download status line: percentage and megabytes from the service's figures. */
    static juce::String makeDownloadStatusText (float progress, juce::int64 downloaded, juce::int64 total);

    int dialogState = Checking;   // a DialogState; the settings menu may set it before showing
    juce::String errorText;       // shown when the check is unavailable; empty: the default text
    juce::File installerFile;     // the downloaded installer
    int hoveredButton = -1;       // -1 none, else 0, 1 or 2
    float animationPhase = 0.0f;  // 0..1, the sweep of the indeterminate bar

protected:
    void drawProgressBar (juce::Graphics& g, juce::Rectangle<float> area, float fraction);
    void drawButtonRow (juce::Graphics& g, const juce::String& label0, const juce::String& label1,
                        const juce::String& label2);

private:
    int buttonAt (juce::Point<int> p) const;
    void showOnTop();
    bool isStandalone() const;

    SessionFace& face;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateModalOverlay)
};

} // namespace velun
