/*
 * Keeps the record of the latest known release, in memory under recordLock and in a JSON state
 * file, and refreshes it from the version API. Construction loads the stored record and then
 * starts a one-off background refresh. A manifest fetched by getJsonFromApi goes to
 * updateVersionInfoFromResponse, which replaces the record, saves it and moves stateCounter on.
 * Manual checks and downloads are handed to two worker objects that refer back to this one. The
 * file and digest of a verified installer are remembered, so that it can be hashed again before it
 * is shown.
 */
#include "update/UpdateManager.h"

#include "files/AtomicFileWrite.h"
#include "update/Sha512.h"
#include "update/UpdateDocuments.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace velun
{
namespace
{
    constexpr int startupRefreshAction = 4;

    /** The leading digits of the first three dot-separated tokens, without leading zeros;
        empty where there are none. Kept as text: a token of any length compares by its value. */
    std::array<juce::String, 3> versionTriple (const juce::String& text)
    {
        const auto tokens = juce::StringArray::fromTokens (text.trim(), ".", "");
        // Entries without a token stay empty, and a "0" token is stripped to empty too, so "1.2"
        // and "1.2.0" give the same triple.
        std::array<juce::String, 3> v;
        for (int i = 0; i < 3 && i < tokens.size(); ++i)
        {
            // Leading digits only: "v1" reads as 0, "2rc1" as 2.
            v[(size_t) i] = tokens[i].initialSectionContainingOnly ("0123456789").trimCharactersAtStart ("0");
        }
        return v;
    }

    /** Compares two digit strings without leading zeros by the numbers they write. */
    int compareDigits (const juce::String& a, const juce::String& b)
    {
        // With no leading zeros the longer string is the larger number: "10" beats "9" by length,
        // where plain text order would put "9" higher. At equal length, text order and numeric
        // order agree.
        if (a.length() != b.length())
            return a.length() < b.length() ? -1 : 1;
        return a.compare (b);
    }
} // namespace

//==============================================================================
UpdateManager::UpdateManager (UpdateEndpoints e)
    : juce::Thread ("VelunUpdateWorker"),
      endpoints (std::move (e))
{
    // Has to come before the state is loaded, which replaces this address only with a non-empty
    // stored one.
    downloadUrl = endpoints.websiteUrl;
    checkWorker = std::make_unique<UpdateCheckWorker> (*this);
    downloadWorker = std::make_unique<InstallerDownloadWorker> (*this);
    // Loaded before the refresh starts, because the refresh thread reads autoCheckUpdates and must
    // see the stored setting, not the default.
    loadUpdateStateFromDisk();
    refreshBackgroundStatusAsync();
}

UpdateManager::~UpdateManager()
{
    // Every thread's requests are broken off and no new one starts; then each thread is
    // waited for, never killed. A request ends at once even while its name lookup hangs: the
    // lookup is left behind inside libcurl (AbortableWebRequest.cpp).
    signalThreadShouldExit();
    // The exit flags are set before the requests are broken off, so a thread that comes back from
    // an aborted request already finds its flag raised.
    checkWorker->signalThreadShouldExit();
    apiRequests.abortAll();

    // The workers hold a reference to this object, so they go while its members still exist.
    downloadWorker = nullptr;
    checkWorker = nullptr;
    // The refresh thread uses this object's members as well; -1 waits for it without a time limit.
    waitForThreadToExit (-1);
}

//==============================================================================
void UpdateManager::refreshBackgroundStatusAsync()
{
    if (isThreadRunning())
        return;
    {
        const juce::ScopedLock sl (recordLock);
        // Set before the thread starts, since run() looks for it once and ends if it finds 0.
        pendingAction = startupRefreshAction;
    }
    startThread();
}

void UpdateManager::run()
{
    int action = 0;
    {
        const juce::ScopedLock sl (recordLock);
        // Taking the action also clears it, so one request leads to one refresh.
        action = std::exchange (pendingAction, 0);
    }
    if (action == startupRefreshAction)
        performBackgroundRefresh();
}

void UpdateManager::performBackgroundRefresh()
{
    if (! autoCheckUpdates.load())
        return;
    int status = 0;
    const auto manifest = getJsonFromApi (getVersionQueryPath(), status);
    // A failed request gives a void var, which is no object, and the stored record stays as it
    // was. The exit check keeps a closing instance from starting to apply and save a manifest.
    if (manifest.isObject() && ! threadShouldExit())
        updateVersionInfoFromResponse (manifest);
}

//==============================================================================
juce::File UpdateManager::getVelunAppDataDir() const
{
    // On macOS JUCE returns the user's Library folder here, so "Application Support" has to be
    // added by hand.
    auto velunDir = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                        .getChildFile ("Application Support")
                        .getChildFile ("Velun");
    velunDir.createDirectory();
    auto dir = velunDir.getChildFile ("Sorvane");
    dir.createDirectory();
    return dir;
}

juce::File UpdateManager::getUpdateStateFile() const
{
    return getVelunAppDataDir().getChildFile ("update_state_v1.json");
}

juce::File UpdateManager::getUpdatesDownloadDir() const
{
    auto dir = getVelunAppDataDir().getChildFile ("Updates");
    dir.createDirectory();
    return dir;
}

void UpdateManager::reloadFromDisk()
{
    loadUpdateStateFromDisk();
    bumpStateCounter();
}

void UpdateManager::loadUpdateStateFromDisk()
{
    // The same limits as a manifest: a state file nested past the parser's stack would take
    // every instance down at construction.
    const auto state = updatedocs::loadStoredUpdateState (getUpdateStateFile());
    if (! state)
        return;

    // Taken over even when the file names no release: the setting counts without a version, while
    // the rest of the record does not.
    autoCheckUpdates.store (state->autoCheckUpdates);
    if (state->latestVersion.isEmpty())
        return;

    // Worked out afresh, because the installed program may have changed since the file was
    // written. A stored 1.1.0 build 38 is an update for build 37, but no longer once build 38
    // itself is running.
    const bool available = isUpdateAvailableFor (state->latestVersion, state->latestBuild);
    {
        const juce::ScopedLock sl (recordLock);
        latestVersion = state->latestVersion;
        latestBuild = state->latestBuild;
        releaseNotes = state->releaseNotes;
        // An empty stored address must not wipe out the website address set by the constructor.
        if (state->downloadUrl.isNotEmpty())
            downloadUrl = state->downloadUrl;
        if (state->directInstallerUrl.isNotEmpty())
            directInstallerUrl = state->directInstallerUrl;
        directInstallerSha512 = state->directInstallerSha512;
    }
    updateAvailable.store (available);
}

void UpdateManager::saveUpdateStateToDisk() const
{
    // Held from reading the record to the end of the write, so of two saves at once the later one
    // writes the newer record. The order is saveLock, then recordLock: calling this with
    // recordLock held could deadlock against another save.
    const juce::ScopedLock saving (saveLock);

    // DynamicObject keeps insertion order, which is the file's property order.
    auto* object = new juce::DynamicObject();
    // The var takes a counted reference to the object and frees it; the raw pointer is good only
    // while the var lives.
    juce::var state (object);
    object->setProperty ("auto_check_updates", autoCheckUpdates.load());
    {
        // Released before the file is written, so that readers of the record do not wait for the
        // disk.
        const juce::ScopedLock sl (recordLock);
        object->setProperty ("latest_version", latestVersion);
        object->setProperty ("latest_build", latestBuild);
        object->setProperty ("release_notes", releaseNotes);
        object->setProperty ("download_url", downloadUrl);
        object->setProperty ("direct_installer_url", directInstallerUrl);
        object->setProperty ("direct_installer_sha512", directInstallerSha512);
    }
    const auto text = juce::JSON::toString (state, true, 15);
    const auto file = getUpdateStateFile();
    // A crash or a full disk mid-write must not leave a truncated state file behind.
    writeFileAtomically (file, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

void UpdateManager::setAutoCheckUpdates (bool enabled)
{
    // Stored before the refresh is started, which would otherwise read the old value and might end
    // without asking.
    autoCheckUpdates.store (enabled);
    saveUpdateStateToDisk();
    bumpStateCounter();
    if (enabled)
        refreshBackgroundStatusAsync();
}

//==============================================================================
juce::String UpdateManager::getLatestVersionString() const  { const juce::ScopedLock sl (recordLock); return latestVersion; }
int UpdateManager::getLatestBuildNumber() const             { const juce::ScopedLock sl (recordLock); return latestBuild; }
juce::String UpdateManager::getLatestReleaseNotes() const   { const juce::ScopedLock sl (recordLock); return releaseNotes; }
juce::String UpdateManager::getUpdateDownloadUrl() const    { const juce::ScopedLock sl (recordLock); return downloadUrl; }

juce::String UpdateManager::getDirectInstallerUrl() const
{
    const juce::ScopedLock sl (recordLock);
    // Until a direct installer address is known, the general download address is returned, which
    // may be a web page rather than a file.
    return directInstallerUrl.isNotEmpty() ? directInstallerUrl : downloadUrl;
}

juce::String UpdateManager::getLatestVersionDisplayLabel() const
{
    const juce::ScopedLock sl (recordLock);
    auto label = "v" + latestVersion;
    // A build of 0 or less is left out: the starting record reads "v1.1.0 (Build 37)", with build
    // 0 it would read "v1.1.0".
    if (latestBuild > 0)
        label << " (Build " << latestBuild << ")";
    return label;
}

juce::String UpdateManager::getInstalledVersionLabel()
{
    return juce::String ("v") + installedVersion + " (Build " + juce::String (installedBuild) + ")";
}

bool UpdateManager::isRemoteVersionNewer (const juce::String& current, const juce::String& remote)
{
    const auto a = versionTriple (remote), b = versionTriple (current);
    // The first differing part decides. For current "1.9.0" and remote "1.10.0" the first parts
    // are equal, then "10" is longer than "9", so the result is true. Equal versions give false.
    for (size_t i = 0; i < a.size(); ++i)
        if (const auto order = compareDigits (a[i], b[i]); order != 0)
            return order > 0;
    return false;
}

bool UpdateManager::isUpdateAvailableFor (const juce::String& latest, int build)
{
    if (isRemoteVersionNewer (installedVersion, latest))
        return true;
    // The same test with the arguments swapped finds older releases, so the build number decides
    // only between equal versions. Against 1.1.0 build 37, 1.1.0 build 38 is an update and 1.0.9
    // build 99 is not.
    if (isRemoteVersionNewer (latest, installedVersion))
        return false;
    return build > installedBuild;
}

//==============================================================================
bool UpdateManager::updateVersionInfoFromResponse (const juce::var& manifest)
{
    // A manifest with a field of the wrong type is not trusted at all: an array read as text
    // would be stored as "[Array]".
    const auto m = updatedocs::readReleaseManifest (manifest);
    if (! m)
        return false;

    const auto dmgUrl = m->hasDiskImageUrl ? m->diskImageUrl : endpoints.defaultInstallerDmgUrl;

    // The package wins unless only the disk image carries a checksum.
    const bool usePackage = m->packageUrl.isNotEmpty() && (m->packageSha512.isNotEmpty() || m->diskImageSha512.isEmpty());
    // Address and checksum are chosen by the same flag, so that the digest is not paired with the
    // other file. If neither file has a checksum, a package with an address is still preferred.
    const auto chosenUrl = usePackage ? m->packageUrl : dmgUrl;
    const auto chosenSha = usePackage ? m->packageSha512 : m->diskImageSha512;

    // The manifest was well formed, hence true, but without a version nothing is recorded, saved
    // or counted.
    if (m->latestVersion.isEmpty())
        return true;

    const bool available = isUpdateAvailableFor (m->latestVersion, m->latestBuild);
    {
        // The fields change under one lock, so a save running on another thread cannot mix two
        // releases.
        const juce::ScopedLock sl (recordLock);
        latestVersion = m->latestVersion;
        latestBuild = m->latestBuild;
        releaseNotes = m->releaseNotes;
        if (dmgUrl.isNotEmpty())
            downloadUrl = dmgUrl;
        if (chosenUrl.isNotEmpty())
            directInstallerUrl = chosenUrl;
        directInstallerSha512 = chosenSha;
    }
    // Raised only after the record is in place, so whoever sees the flag finds the matching
    // release. The save follows outside recordLock, as its lock order requires, and the counter
    // moves last, when everything it announces is done.
    updateAvailable.store (available);
    saveUpdateStateToDisk();
    bumpStateCounter();
    return true;
}

//==============================================================================
juce::var UpdateManager::getJsonFromApi (const juce::String& path, int& statusCode)
{
    statusCode = 0;
    // An empty base address means the network side is off: no request is made and the status stays
    // 0.
    if (endpoints.updateApiBaseUrl.isEmpty())
        return {};

    AbortableWebRequest::Options options;
    options.headers.add ("Accept: application/json");
    options.connectTimeoutMs = apiTimeoutMs;
    options.deadlineMs = getLimits().manifestDeadlineMs;
    // A body larger than a manifest can be is refused, not parsed.
    options.maxBodyBytes = updatedocs::maxDocumentBytes;

    juce::MemoryBlock body;
    AbortableWebRequest::Receiver receiver;
    // The lambda appends to the local buffer by reference, which works because run() returns
    // before the buffer goes out of scope.
    receiver.onBody = [&body] (const char* data, size_t size) {
        body.append (data, size);
        return true;
    };
    // Tied to apiRequests, so that the destructor's abortAll() can break it off.
    AbortableWebRequest request (apiRequests, juce::URL (endpoints.updateApiBaseUrl + path), options);
    const auto outcome = request.run (receiver);
    // Read before the outcome is judged, so the caller gets the status even when the body is
    // dropped.
    statusCode = request.getStatusCode();
    if (outcome != AbortableWebRequest::Outcome::complete)
        return {};
    return updatedocs::parseBoundedJson (body.getData(), body.getSize());
}

void UpdateManager::setLimits (const Limits& newLimits)
{
    const juce::ScopedLock sl (recordLock);
    limits = newLimits;
}

UpdateManager::Limits UpdateManager::getLimits() const
{
    const juce::ScopedLock sl (recordLock);
    return limits;
}

void UpdateManager::checkForUpdatesNowAsync (std::function<void (UpdateCheckResult)> callback)
{
    if (checkWorker != nullptr)
        checkWorker->trigger (std::move (callback));
}

void UpdateManager::startInstallerDownloadAsync (std::function<void (InstallerDownloadResult)> callback)
{
    if (downloadWorker != nullptr)
        downloadWorker->trigger (std::move (callback));
}

void UpdateManager::cancelInstallerDownload()
{
    if (downloadWorker != nullptr)
        downloadWorker->cancel();
}

void UpdateManager::setDownloadAttemptObserver (std::function<void (const juce::String& url)> observer)
{
    // Assigned without a lock, while the download thread reads the same function object; hence the
    // rule that no download may be running.
    if (downloadWorker != nullptr)
        downloadWorker->attemptObserver = std::move (observer);
}

//==============================================================================
bool UpdateManager::openUpdateDownloadPage()
{
    // The getter returns a copy, so recordLock is not held while the browser is being opened.
    return opener.openWebPage (getUpdateDownloadUrl());
}

void UpdateManager::rememberVerifiedInstaller (const juce::File& file, const juce::String& sha512)
{
    // File and digest are replaced together, so that showVerifiedInstaller cannot pair one file
    // with another's digest.
    const juce::ScopedLock sl (recordLock);
    verifiedInstaller = file;
    verifiedInstallerSha512 = sha512;
}

bool UpdateManager::showVerifiedInstaller (const juce::File& installer)
{
    juce::File expectedFile;
    juce::String expectedSha;
    {
        // Copied out so that hashing a large installer does not keep the record locked.
        const juce::ScopedLock sl (recordLock);
        expectedFile = verifiedInstaller;
        expectedSha = verifiedInstallerSha512;
    }
    // A SHA-512 in hex has 128 characters, so the empty digest held before any download was
    // verified is turned down here, before the file is read.
    if (expectedSha.length() != 128 || installer != expectedFile || ! installer.existsAsFile()
        || installer.hasFileExtension ("exe"))
        return false;
    // Hashed again: the file may have been replaced since it was checked.
    if (crypto::sha512HexOfFile (installer) != expectedSha)
        return false;
    return opener.showInFolder (installer);
}
} // namespace velun
