/*
 * Drives the dialog as a small state machine: dialogState picks the button labels, what a click
 * does and what paint draws. Opening the dialog sets that state and starts the animation timer,
 * and may start a check; the first button of an available update starts the download. Both answers
 * come back through callbacks to the two handle methods, which choose the next state and repaint.
 * Download progress has no callback here: paint asks the face for the current figures, and the
 * repaints made by the timer keep them fresh.
 */
#include "ui/UpdateModalOverlay.h"

#include "processor/SessionFace.h"
#include "ui/NoiseTile.h"
#include "ui/SoftShadow.h"
#include "ui/ThemePalette.h"
#include "ui/ThemePrimitives.h"

#include <algorithm>
#include <cmath>

namespace velun
{
namespace
{
// The alpha of 0xcc, 204 of 255, makes the veil 80 % opaque, so the window behind stays dimly
// visible.
const juce::Colour veilColour { 0xcc060609 };
const juce::Colour cardTopColour { 0xff202127 }, cardBottomColour { 0xff14151a };
const juce::Colour cardOutline { 0xff3e404b };
const juce::Colour dividerColour { 0xff2b2c34 };
const juce::Colour trackFill { 0xff0b0c10 }, trackOutline { 0xff2b2d36 };

constexpr float cardCorner = 12.0f;
constexpr float sweepWidthShare = 0.32f;
// Phase added per timer tick. At 30 ticks a second one cycle takes about 22 ticks, or 0.74 s, so a
// change of animationHz also changes the speed of the sweep.
constexpr float animationStep = 0.045f;

// Chosen when the installer was not shown and the download result says its checksum was not
// verified; notShownMessage covers the case where it was.
const char* const unverifiedMessage =
    "The installer was downloaded but not opened: the update server gave no checksum to verify it. "
    "Download it from the website instead.";
const char* const notShownMessage =
    "The installer was downloaded and verified, but the file manager could not be opened to show it. "
    "It is in the Updates folder.";

const char* const defaultReleaseNotes =
    "Includes the latest DSP, workflow, and stability improvements. Your presets and audio stems remain untouched.";

/** Where the sweep of an indeterminate bar starts, as a share of the track's width. */
float sweepOffset (float phase)
{
    // The sine moves the start back and forth between 0 and 0.68, so start plus width never passes
    // 1. Phase 0 gives 0.34, phase 0.25 gives 0.68 (the sweep touches the right end) and phase
    // 0.75 gives 0.
    return (0.5f + 0.5f * std::sin (juce::MathConstants<float>::twoPi * phase)) * (1.0f - sweepWidthShare);
}

void drawTitle (juce::Graphics& g, const juce::String& text, float height, int x, int y, int w)
{
    g.setColour (theme::textPrimary);
    g.setFont (theme::makeFont (height, true, 0.04f));
    g.drawText (text, x, y, w, 22, juce::Justification::centredLeft, true);
}

void drawBody (juce::Graphics& g, const juce::String& text, juce::Colour colour, float height,
               juce::Rectangle<int> box, int maxLines)
{
    g.setColour (colour);
    g.setFont (theme::makeFont (height));
    // The minimum scale of 1.0 keeps the letters from being squeezed: long text wraps up to
    // maxLines.
    g.drawFittedText (text, box, juce::Justification::topLeft, maxLines, 1.0f);
}
} // namespace

UpdateModalOverlay::UpdateModalOverlay (SessionFace& sessionFace)
    : face (sessionFace)
{
    setVisible (false);
    // The overlay takes the clicks on its whole area, so controls under the veil cannot be used
    // while it is shown.
    setInterceptsMouseClicks (true, true);
    // Without this the overlay could not take the focus, and Escape would not reach keyPressed.
    setWantsKeyboardFocus (true);
}

UpdateModalOverlay::~UpdateModalOverlay()
{
    // Stops the ticks before the members that timerCallback uses are destroyed.
    stopTimer();
}

bool UpdateModalOverlay::isStandalone() const
{
    return face.isStandalone();
}

//==============================================================================
juce::Rectangle<int> UpdateModalOverlay::getCardBounds() const
{
    // Leaves 20 pixels at each side of a narrow window. A width of 800 gives the full 452 at x =
    // 174; a width of 400 gives 360 at x = 20.
    const auto cw = std::min (getWidth() - 40, maxCardWidth);
    return { (getWidth() - cw) / 2, (getHeight() - cardHeight) / 2, cw, cardHeight };
}

juce::Rectangle<int> UpdateModalOverlay::getButtonBounds (int button) const
{
    const auto card = getCardBounds();
    // The 68 is two margins of 24 plus two gaps of 10. A card of 452 gives buttons 128 wide at
    // offsets 24, 162 and 300, the last ending 24 before the card's right edge.
    const auto bw = (card.getWidth() - 68) / 3;
    return { card.getX() + 24 + button * (bw + 10), card.getY() + 150, bw, buttonHeight };
}

juce::String UpdateModalOverlay::getButtonLabel (int button) const
{
    if (button < 0 || button > 2)
        return {};

    // Rows are indexed by DialogState and columns by button, so a new or moved state needs the
    // same change here. An empty string means that the state has no such button, which hides it
    // and disables its click.
    const char* const labels[6][3] = {
        { "", "", "CLOSE" },
        { "DONE", "", "" },
        { "DOWNLOAD & INSTALL", "OPEN IN BROWSER", "LATER" },
        { "", "BACKGROUND", "CANCEL" },
        { "DONE", "SHOW FILE", "" },
        { "RETRY", "OPEN WEBSITE", "CLOSE" },
    };

    // Handled before the table because only the standalone program can offer to quit itself.
    // Inside a host, row 4 of the table applies and button 0 reads DONE.
    if (dialogState == InstallerLaunched && isStandalone())
    {
        const char* const standaloneLabels[3] = { "QUIT VELUN", "SHOW FILE", "CLOSE" };
        return standaloneLabels[button];
    }
    // dialogState is a public int, so its value is checked before it indexes the table.
    if (dialogState < Checking || dialogState > CheckUnavailable)
        return {};
    return labels[dialogState][button];
}

int UpdateModalOverlay::buttonAt (juce::Point<int> p) const
{
    // The label test matches the one in drawButtonRow, so an empty place in the row cannot be
    // hovered or clicked.
    for (int i = 0; i < 3; ++i)
        if (getButtonLabel (i).isNotEmpty() && getButtonBounds (i).contains (p))
            return i;
    return -1;
}

//==============================================================================
void UpdateModalOverlay::showOnTop()
{
    setVisible (true);
    // Raises the overlay above its siblings without taking the focus. The opening methods take the
    // focus themselves; a download result that reopens the dialog does not.
    toFront (false);
}

void UpdateModalOverlay::showKnownUpdate()
{
    face.reloadUpdateState();
    const auto status = face.getUpdateStatus();
    const bool downloading = status.downloadingInstaller;
    // With nothing running and nothing known there is no state to show, so a real check starts. A
    // running download comes first, even when an update is also marked as available.
    if (! downloading && ! status.updateAvailable)
    {
        openAndCheck();
        return;
    }
    showOnTop();
    // JUCE expects a component to be on screen before it takes the focus, and setVisible alone
    // does not ensure that when a parent is hidden.
    if (isShowing())
        grabKeyboardFocus();
    startTimerHz (animationHz);
    dialogState = downloading ? Downloading : UpdateAvailable;
    repaint();
}

void UpdateModalOverlay::openAndCheck()
{
    face.reloadUpdateState();
    showOnTop();
    if (isShowing())
        grabKeyboardFocus();
    startTimerHz (animationHz);

    // No check is started during a download; its Checking state and later its result would replace
    // the progress display.
    if (face.getUpdateStatus().downloadingInstaller)
    {
        dialogState = Downloading;
        repaint();
        return;
    }

    // Set before the request goes out, so that the state chosen by handleCheckResult is the later
    // one however soon the answer comes.
    dialogState = Checking;
    errorText.clear();
    repaint();

    // The answer can arrive after the editor and this overlay were deleted. The SafePointer is
    // null by then and the result is dropped.
    face.checkForUpdatesNowAsync ([safeThis = juce::Component::SafePointer<UpdateModalOverlay> (this)] (auto result)
    {
        if (safeThis != nullptr)
            safeThis->handleCheckResult (result);
    });
}

void UpdateModalOverlay::handleCheckResult (const UpdateCheckResult& result)
{
    // A result changes the state but does not show the dialog, so a check that ends after close()
    // stays unseen.
    if (result.success)
    {
        dialogState = result.updateAvailable ? UpdateAvailable : UpToDate;
    }
    else if (face.getUpdateStatus().updateAvailable)
    {
        // A failed check does not hide a release the stored state already knows.
        dialogState = UpdateAvailable;
    }
    else
    {
        errorText = result.errorMessage;
        dialogState = CheckUnavailable;
    }
    repaint();
}

void UpdateModalOverlay::beginDirectDownload()
{
    dialogState = Downloading;
    errorText.clear();
    repaint();

    // Guarded like the check: the download may outlast this component, and then its result has no
    // dialog to go to.
    face.startInstallerDownloadAsync ([safeThis = juce::Component::SafePointer<UpdateModalOverlay> (this)] (auto result)
    {
        if (safeThis != nullptr)
            safeThis->handleDownloadResult (result);
    });
}

void UpdateModalOverlay::handleDownloadResult (const InstallerDownloadResult& result)
{
    // A cancelled download is not an error, so the dialog goes away without a message.
    if (result.cancelled)
    {
        close();
        return;
    }

    // An empty path becomes a default File, for which existsAsFile() is false, so a success
    // without a file takes the error branch below.
    const auto file = result.installerFile.isNotEmpty() ? juce::File (result.installerFile) : juce::File();
    if (result.success && file.existsAsFile())
    {
        installerFile = file;
        // Nothing downloaded is ever run: the service shows the installer in its folder, and
        // only when it is the file whose SHA-512 it verified. When it showed nothing, the
        // dialog says so instead of claiming the installer is open.
        if (face.showVerifiedInstaller (installerFile))
        {
            dialogState = InstallerLaunched;
        }
        else
        {
            // The two causes need different advice: an unverified file should be fetched from the
            // website, while a verified one can be found in its folder.
            errorText = result.checksumVerified ? notShownMessage : unverifiedMessage;
            dialogState = CheckUnavailable;
        }
    }
    else
    {
        errorText = result.errorMessage;
        dialogState = CheckUnavailable;
    }
    // The dialog may have been sent to the background, so it is shown again. The timer is not
    // restarted, as neither state set above is animated.
    showOnTop();
    repaint();
}

void UpdateModalOverlay::close()
{
    stopTimer();
    setVisible (false);
}

void UpdateModalOverlay::handleButtonClick (int button)
{
    // Rejects numbers outside 0 to 2 and buttons the state lacks, so the cases below can use a
    // plain else for the remaining labelled ones.
    if (getButtonLabel (button).isEmpty())
        return;

    switch (dialogState)
    {
        case Checking:
        case UpToDate:
            close();
            break;

        case UpdateAvailable:
            if (button == 0)
                beginDirectDownload();
            else
            {
                if (button == 1)
                    face.openUpdateDownloadPage();
                close();
            }
            break;

        case Downloading:
            // Both remaining buttons hide the dialog, but button 2 first asks the service to stop.
            if (button == 2)
                face.cancelInstallerDownload();
            close();   // BACKGROUND: the download goes on and its result reopens the dialog
            break;

        case InstallerLaunched:
            if (button == 1)
            {
                // The dialog can stay open for a long time, so the file is looked for again in
                // case it was moved or deleted. The dialog stays open either way.
                if (installerFile.existsAsFile())
                    face.showVerifiedInstaller (installerFile);
            }
            else if (button == 0 && isStandalone())
            {
                // Asks the application to quit instead of ending the process, so its own shutdown
                // handling runs. getInstance() is null when there is no JUCE application object.
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            }
            else
            {
                close();
            }
            break;

        case CheckUnavailable:
            // RETRY runs a new check even when the error came from a download; the download can
            // then be started again from the available update.
            if (button == 0)
                openAndCheck();
            else
            {
                if (button == 1)
                    face.openUpdateDownloadPage();
                close();
            }
            break;

        default:
            break;
    }
}

//==============================================================================
void UpdateModalOverlay::mouseMove (const juce::MouseEvent& e)
{
    const auto hovered = buttonAt (e.getPosition());
    // Mouse moves arrive often, so a repaint is asked for just when the hovered button changes.
    if (hovered != hoveredButton)
    {
        hoveredButton = hovered;
        repaint();
    }
}

void UpdateModalOverlay::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    // A click on the card between the buttons does nothing. One on the veil closes the dialog,
    // except during a download, where a stray click must not hide the progress.
    if (const auto button = buttonAt (p); button >= 0)
        handleButtonClick (button);
    else if (! getCardBounds().contains (p) && dialogState != Downloading)
        close();
}

bool UpdateModalOverlay::keyPressed (const juce::KeyPress& key)
{
    // Unlike a click on the veil, Escape also hides a running download, with the same effect as
    // BACKGROUND.
    if (key == juce::KeyPress::escapeKey)
        close();
    return true;   // nothing reaches the window behind the dialog
}

void UpdateModalOverlay::timerCallback()
{
    animationPhase += animationStep;
    // Subtracting 1 instead of resetting to 0 keeps the remainder, so the sweep does not jump:
    // 1.035 goes on as 0.035.
    if (animationPhase > 1.0f)
        animationPhase -= 1.0f;
    // The other states show nothing that moves. For Downloading this repaint is also what brings
    // new progress figures to the screen.
    if (dialogState == Checking || dialogState == Downloading)
        repaint();
}

//==============================================================================
juce::String UpdateModalOverlay::makeDownloadStatusText (float progress, juce::int64 downloaded, juce::int64 total)
{
    // Halves away from zero: 12.5 % shows as 13.
    const auto percent = juce::jlimit (0, 100, (int) std::lround (100.0 * (double) progress));
    const auto megabytes = [] (juce::int64 bytes) { return juce::String ((double) bytes / 1048576.0, 1) + " MB"; };

    // Half of 10485760 bytes gives "50%  (5.0 MB / 10.0 MB)". With a total of 0 just the received
    // amount follows, and with nothing received the percentage stands alone. A negative progress
    // shows as 0%.
    auto text = juce::String (percent) + "%";
    if (total > 0)
        text << "  (" << megabytes (downloaded) << " / " << megabytes (total) << ")";
    else if (downloaded > 0)
        text << "  (" << megabytes (downloaded) << ")";
    return text;
}

void UpdateModalOverlay::drawProgressBar (juce::Graphics& g, juce::Rectangle<float> area, float fraction)
{
    const auto corner = area.getHeight() * 0.5f;
    g.setColour (trackFill);
    g.fillRoundedRectangle (area, corner);
    g.setColour (trackOutline);
    g.drawRoundedRectangle (area.reduced (0.4f), corner, 0.8f);

    // A negative fraction means that the progress is unknown; paint passes -1 while checking.
    if (fraction < 0.0f)
    {
        const auto sweepWidth = sweepWidthShare * area.getWidth();
        const auto sweepHeight = area.getHeight() - 2.0f;
        g.setColour (theme::accentAmber.withAlpha (0.85f));
        g.fillRoundedRectangle (area.getX() + sweepOffset (animationPhase) * area.getWidth(), area.getY() + 1.0f,
                                sweepWidth, sweepHeight, sweepHeight * 0.5f);
        return;
    }

    // The fill sits 1 pixel inside the track. On a track of 404 by 8, fraction 0 gives a width of
    // 6, a full dot as the fill is 6 high; 0.5 gives 202 and 1 gives 402. The cap comes last, so
    // it wins over the minimum on a tiny track.
    const auto height = area.getHeight() - 2.0f;
    const auto width = juce::jmin (juce::jmax (juce::jmin (fraction, 1.0f) * area.getWidth(), 6.0f),
                                   area.getWidth() - 2.0f);
    g.setColour (theme::accentAmber);
    g.fillRoundedRectangle (area.getX() + 1.0f, area.getY() + 1.0f, width, height, height * 0.5f);
}

void UpdateModalOverlay::drawButtonRow (juce::Graphics& g, const juce::String& label0, const juce::String& label1,
                                        const juce::String& label2)
{
    const juce::String* labels[] = { &label0, &label1, &label2 };
    for (int i = 0; i < 3; ++i)
    {
        // Skipped buttons keep their place, so a lone CLOSE stays in the third column, where
        // getButtonBounds also tests for it.
        if (labels[i]->isEmpty())
            continue;

        const auto bounds = getButtonBounds (i);
        const auto hovered = hoveredButton == i;
        const auto lit = i == 0;
        theme::drawHardwareButton (g, bounds.toFloat(), lit, hovered, lit ? theme::accentAmber : theme::textMuted, 7.0f);

        g.setColour (lit ? juce::Colours::white : (hovered ? theme::textPrimary : theme::textRow));
        g.setFont (theme::makeFont (9.6f, lit, 0.06f));
        g.drawText (*labels[i], bounds, juce::Justification::centred, true);
    }
}

void UpdateModalOverlay::paint (juce::Graphics& g)
{
    g.fillAll (veilColour);

    const auto card = getCardBounds();
    const auto cx = card.getX(), cy = card.getY(), cw = card.getWidth();
    const auto x0 = cx + 24, w = cw - 48;
    const auto cardF = card.toFloat();

    juce::Path cardShape;
    cardShape.addRoundedRectangle (cardF, cardCorner);
    theme::drawDropShadow (g, cardShape, { { juce::Colour (0xf0000000), 32, { 0, 14 } },
                                           { juce::Colour (0x90000000), 8, { 0, 2 } } });
    g.setGradientFill (juce::ColourGradient::vertical (cardTopColour, (float) cy, cardBottomColour, (float) (cy + cardHeight)));
    g.fillPath (cardShape);
    {
        // The clip keeps the noise inside the rounded corners. The saved state removes it at the
        // end of this block, before the outline is drawn.
        const juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (cardShape);
        if (theme::isNoiseOverlayVisible (g, 0.2025f))
        {
            g.setTiledImageFill (theme::getAnodizedNoiseTile(), 0, 0, 0.2025f);
            g.fillRect (card);
        }
    }
    g.setColour (cardOutline);
    // Half a pixel of inset centres the 1-pixel line within the card's outermost pixels, so it is
    // not blurred over two rows.
    g.drawRoundedRectangle (cardF.getX() + 0.5f, cardF.getY() + 0.5f, (float) cw - 1.0f, (float) cardHeight - 1.0f,
                            cardCorner, 1.0f);

    // Header row
    const auto highlighted = dialogState == UpdateAvailable || dialogState == Downloading;
    g.setColour (highlighted ? theme::accentAmber : theme::textMuted);
    g.setFont (theme::makeFont (9.4f, true, 0.14f));
    // The text holds non-ASCII bytes, which juce::String must be told to read as UTF-8. It shares
    // one row with the installed version, which is aligned to the right.
    g.drawText (juce::String (juce::CharPointer_UTF8 ("SORVANE \xc2\xb7 VELUN SOFTWARE UPDATE")), x0, cy + 18, w, 14,
                juce::Justification::centredLeft, true);
    g.setColour (theme::textDim);
    g.setFont (theme::makeFont (9.2f, false, 0.04f));
    g.drawText ("Installed: " + SessionFace::getInstalledVersionLabel(), x0, cy + 18, w, 14,
                juce::Justification::centredRight, true);

    g.setColour (dividerColour);
    g.drawHorizontalLine (cy + 38, (float) x0, (float) (cx + cw - 24));

    switch (dialogState)
    {
        case Checking:
            drawTitle (g, "Checking for Updates...", 14.5f, x0, cy + 52, w);
            drawBody (g, "Contacting the update server for the latest release manifest.", theme::textMuted, 11.2f,
                      { x0, cy + 78, w, 18 }, 1);
            drawProgressBar (g, { (float) x0, (float) (cy + 112), (float) w, 7.0f }, -1.0f);
            break;

        case UpToDate:
            drawTitle (g, "Sorvane Is Up to Date", 14.5f, x0, cy + 54, w);
            drawBody (g, "You are running the latest release (" + SessionFace::getInstalledVersionLabel() + ").",
                      theme::textRow, 11.4f, { x0, cy + 82, w, 40 }, 2);
            break;

        case UpdateAvailable:
        {
            drawTitle (g, "Sorvane " + face.getLatestUpdateVersionLabel() + " Is Available", 14.5f, x0, cy + 50, w);
            const auto notes = face.getLatestReleaseNotes();
            drawBody (g, notes.isNotEmpty() ? notes : juce::String (defaultReleaseNotes), theme::textRow, 11.2f,
                      { x0, cy + 78, w, 54 }, 3);
            break;
        }

        case Downloading:
        {
            // One copy of the status serves both the text and the bar, so they agree within a
            // frame.
            const auto status = face.getUpdateStatus();
            const auto progress = status.downloadProgress;
            drawTitle (g, "Downloading Velun " + face.getLatestUpdateVersionLabel() + "...", 14.2f, x0, cy + 52, w);
            drawBody (g, makeDownloadStatusText (progress, status.downloadedBytes, status.totalBytes),
                      theme::textMuted, 10.8f, { x0, cy + 80, w, 18 }, 1);
            drawProgressBar (g, { (float) x0, (float) (cy + 108), (float) w, 8.0f }, progress);
            break;
        }

        case InstallerLaunched:
            drawTitle (g, "Installer Launched", 14.5f, x0, cy + 50, w);
            drawBody (g, isStandalone()
                             ? "The Velun Installer is now open. Quit Velun before finishing installation so the updated app can replace this version cleanly."
                             : "The Velun Installer is now open. Once installation finishes, restart your DAW to load the updated plugin.",
                      theme::textRow, 11.2f, { x0, cy + 78, w, 54 }, 3);
            break;

        case CheckUnavailable:
            drawTitle (g, "Update Check Unavailable", 14.2f, x0, cy + 50, w);
            drawBody (g, errorText.isNotEmpty() ? errorText : juce::String ("Unable to connect to the update server."),
                      theme::textRow, 11.2f, { x0, cy + 78, w, 54 }, 3);
            break;

        default:
            break;
    }

    drawButtonRow (g, getButtonLabel (0), getButtonLabel (1), getButtonLabel (2));
}

} // namespace velun
