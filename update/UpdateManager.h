#pragma once
// The update service: the latest known release and its state file, version checks against the
// maker's API, and the installer download with its SHA-512 check. One per plug-in instance.

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "update/AbortableWebRequest.h"
#include "files/ExternalOpener.h"
#include "update/Sha512.h"
#include "update/UpdateEndpoints.h"
#include "update/UpdateResults.h"

namespace velun
{
class UpdateManager final : private juce::Thread
{
public:
    using UpdateCheckResult = velun::UpdateCheckResult;
    using InstallerDownloadResult = velun::InstallerDownloadResult;

    class UpdateCheckWorker;
    class InstallerDownloadWorker;

    static constexpr const char* installedVersion = "1.1.0";
    static constexpr int installedBuild = 37;
    static constexpr const char* productSlug = "sorvane";
    static constexpr int apiTimeoutMs = 6000;
    static constexpr int installerTimeoutMs = 12000;

    /** How long the network may take and how much it may send. */
    struct Limits
    {
        /** A version check gives up after this long, however the server drips its answer. */
        int manifestDeadlineMs = 20000;
        /** Every this many milliseconds of a download, counted from its start, must bring at
            least `downloadStallBytes`, or it ends as stalled: a server that trickles, or sends
            a burst now and then, is as good as stalled. */
        int downloadStallWindowMs = 30000;
        juce::int64 downloadStallBytes = 65536;
        /** No installer of this program comes near this; a download past it is stopped. */
        juce::int64 maxInstallerBytes = juce::int64 (1) << 30;
    };

    /** Tests shorten the deadlines; takes effect for the next check or download. */
    void setLimits (const Limits& newLimits);
    Limits getLimits() const;

    /** Loads the state file and starts the start-up refresh (which asks the API only while
        automatic checking is on). */
    explicit UpdateManager (UpdateEndpoints endpoints = UpdateEndpoints::fromBuildSettings());
    ~UpdateManager() override;

    //==============================================================================
    void refreshBackgroundStatusAsync();
    /** True while the start-up refresh's own thread runs. */
    bool isBackgroundRefreshRunning() const  { return isThreadRunning(); }
    void reloadFromDisk();
    void loadUpdateStateFromDisk();
    void saveUpdateStateToDisk() const;
    void setAutoCheckUpdates (bool enabled);

    juce::String getLatestVersionString() const;
    int getLatestBuildNumber() const;
    juce::String getLatestReleaseNotes() const;
    juce::String getUpdateDownloadUrl() const;
    juce::String getDirectInstallerUrl() const;
    juce::String getLatestVersionDisplayLabel() const;
    static juce::String getInstalledVersionLabel();

    static bool isRemoteVersionNewer (const juce::String& current, const juce::String& remote);
    /** Whether a release (version, build) is newer than the installed one. */
    static bool isUpdateAvailableFor (const juce::String& latestVersion, int latestBuild);

    /** Applies a version manifest (any thread); nothing unless it is a JSON object with a
        "latest_version". False when it is refused: no object, or a field of the wrong type. */
    bool updateVersionInfoFromResponse (const juce::var& manifest);

    /** Starts a manual check; `callback` is called once, on the message thread. */
    void checkForUpdatesNowAsync (std::function<void (UpdateCheckResult)> callback);

    /** GET of the API base URL + path (worker threads). A void var when there was no answer,
        the answer is cut short, larger or deeper than a manifest can be, takes past the
        manifest deadline or is no JSON. */
    juce::var getJsonFromApi (const juce::String& path, int& statusCode);

    /** SHA-512 of the buffer as 128 lower-case hex characters. */
    static juce::String computeSha512Hex (const void* data, size_t length)  { return crypto::sha512Hex (data, length); }

    /** Downloads the record's installer; `callback` is called once, on the message thread. */
    void startInstallerDownloadAsync (std::function<void (InstallerDownloadResult)> callback);
    void cancelInstallerDownload();

    /** Lets tests act at a chosen moment of a download: called on the download's thread as each
        installer address is about to be asked for. Set it while no download runs. */
    void setDownloadAttemptObserver (std::function<void (const juce::String& url)> observer);

    //==============================================================================
    // What the update dialog calls to leave the program. On this platform a downloaded
    // installer is never run: the dialog's "open" and "show file" both show it in its folder.

    /** Opens the record's download page in the default browser (http and https only). */
    bool openUpdateDownloadPage();

    /** Shows a downloaded installer in its folder, only when it is the file whose SHA-512 the
        last download verified and it still has that digest. Nothing downloaded is ever run. */
    bool showVerifiedInstaller (const juce::File& installer);

    /** Lets tests see the argument lists instead of starting programs. */
    void setExternalLauncher (ExternalOpener::Launcher launcher)  { opener.setLauncher (std::move (launcher)); }

    /** The same opener for the window's own pages and folders (help page, snapshot folder). */
    const ExternalOpener& getExternalOpener() const noexcept  { return opener; }

    //==============================================================================
    juce::File getVelunAppDataDir() const;
    juce::File getUpdateStateFile() const;
    juce::File getUpdatesDownloadDir() const;

    const UpdateEndpoints& getEndpoints() const noexcept  { return endpoints; }

    static juce::String getVersionQueryPath()  { return juce::String ("/v1/version?product=") + productSlug; }

    //==============================================================================
    // Read by the window without a lock.
    std::atomic<bool> updateAvailable { false };
    std::atomic<bool> autoCheckUpdates { true };
    std::atomic<bool> checkingForUpdates { false };
    std::atomic<bool> downloadingInstaller { false };
    std::atomic<float> downloadProgress { 0.0f };
    std::atomic<juce::int64> downloadedBytes { 0 };
    std::atomic<juce::int64> totalBytes { 0 };
    std::atomic<juce::int64> stateCounter { 1 };

private:
    friend class UpdateCheckWorker;
    friend class InstallerDownloadWorker;

    void run() override;
    void performBackgroundRefresh();
    void bumpStateCounter()  { stateCounter.fetch_add (1); }
    void rememberVerifiedInstaller (const juce::File& file, const juce::String& sha512);

    const UpdateEndpoints endpoints;

    juce::CriticalSection recordLock;
    juce::String latestVersion { installedVersion };
    int latestBuild = installedBuild;
    juce::String releaseNotes;
    juce::String downloadUrl;
    juce::String directInstallerUrl;
    juce::String directInstallerSha512;
    int pendingAction = 0;   // 4: start-up refresh
    Limits limits;
    juce::File verifiedInstaller;
    juce::String verifiedInstallerSha512;

    mutable juce::CriticalSection saveLock;
    WebRequestAborter apiRequests;
    ExternalOpener opener;

    std::unique_ptr<UpdateCheckWorker> checkWorker;
    std::unique_ptr<InstallerDownloadWorker> downloadWorker;

    JUCE_DECLARE_NON_COPYABLE (UpdateManager)
};

//==============================================================================
class UpdateManager::UpdateCheckWorker final : public juce::Thread
{
public:
    explicit UpdateCheckWorker (UpdateManager& ownerManager);
    ~UpdateCheckWorker() override;

    void trigger (std::function<void (UpdateCheckResult)> callback);
    void run() override;

private:
    UpdateManager& owner;
    juce::CriticalSection lock;
    std::function<void (UpdateCheckResult)> pendingCallback;
    bool jobRunning = false;   // under lock: a check has been started and not yet reported
};

//==============================================================================
class UpdateManager::InstallerDownloadWorker final : public juce::Thread
{
public:
    explicit InstallerDownloadWorker (UpdateManager& ownerManager);
    ~InstallerDownloadWorker() override;

    /** Starts a download reporting to `callback`; a download already running is broken off and
        the new one follows it. Never waits. */
    void trigger (std::function<void (InstallerDownloadResult)> callback);
    /** Asks a running download to stop and breaks off a request that waits for the server. */
    void cancel();
    void run() override;

    std::function<void (const juce::String& url)> attemptObserver;   // set while no download runs

    /** "Velun-sorvane-Update-v" + the version's digits and dots + "-b" + build, safe as a file
        name whatever the manifest said. */
    static juce::String makeBaseName (const juce::String& version, int build);

private:
    InstallerDownloadResult downloadOnce();
    /** Downloads `url` into `tempFile`, checks it against `expected` (a SHA-512; empty: none)
        and moves it to `finalFile`. Nothing when the server gave no installer to try (no
        answer, an error status): the caller may try another address. */
    std::optional<InstallerDownloadResult> fetchInstaller (const juce::String& url, const Limits& limits,
                                                           const juce::File& finalFile, const juce::File& tempFile,
                                                           const juce::String& expected);
    bool stopRequested() const;

    UpdateManager& owner;
    juce::CriticalSection lock;
    std::function<void (InstallerDownloadResult)> pendingCallback;
    bool jobRunning = false;          // under lock: a download has been started and not yet reported
    bool restartRequested = false;    // under lock: a newer trigger waits for the running download to stop
    std::atomic<bool> cancelRequested { false };
    WebRequestAborter requests;
};
} // namespace velun
