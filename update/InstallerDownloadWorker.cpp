#include "update/UpdateManager.h"

#include "update/Sha512.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace velun
{
namespace
{
    const char* const noResponseMessage = "Could not download installer from the download server (check connection or firewall).";
    const char* const tempFileMessage = "Unable to write temporary update file to disk.";
    const char* const cancelledMessage = "Download cancelled.";
    const char* const writeErrorMessage = "Disk write error while saving update.";
    const char* const interruptedMessage = "Download interrupted before completion. Please try again.";
    const char* const checksumMessage = "Installer checksum verification failed. Please retry in a moment.";
    const char* const finalizeMessage = "Could not finalize downloaded installer file.";
    const char* const wrongPlatformMessage = "This installer is not for this system.";
    const char* const tooLargeMessage = "Download stopped: the installer is larger than expected.";

    constexpr juce::int64 minimumInstallerBytes = 65536;

    /** A SHA-512 written out: 128 hexadecimal digits (already in lower case). */
    bool isSha512Hex (const juce::String& text)
    {
        return text.length() == 128 && text.containsOnly ("0123456789abcdef");
    }

    bool endsWithExtension (const juce::String& url, const char* extension)
    {
        return url.trim().endsWithIgnoreCase (extension);
    }

    UpdateManager::InstallerDownloadResult failure (const juce::String& message)
    {
        UpdateManager::InstallerDownloadResult r;
        r.errorMessage = message;
        return r;
    }

    UpdateManager::InstallerDownloadResult cancelledResult()
    {
        auto r = failure (cancelledMessage);
        r.cancelled = true;
        return r;
    }
} // namespace

UpdateManager::InstallerDownloadWorker::InstallerDownloadWorker (UpdateManager& ownerManager)
    : juce::Thread ("VelunUpdateDownloader"), owner (ownerManager)
{
}

UpdateManager::InstallerDownloadWorker::~InstallerDownloadWorker()
{
    {
        // Nothing is reported once the service is going away.
        const juce::ScopedLock sl (lock);
        pendingCallback = nullptr;
    }
    signalThreadShouldExit();
    cancel();
    waitForThreadToExit (-1);
}

void UpdateManager::InstallerDownloadWorker::cancel()
{
    // Under the lock, so a download started after this by a new trigger is never broken off.
    // The aborter refuses the job's later requests too: a cancel that comes before the job's
    // thread has started its request, or between the package and the disk image, still ends it.
    const juce::ScopedLock sl (lock);
    restartRequested = false;
    cancelRequested.store (true);
    requests.abortAll();
}

bool UpdateManager::InstallerDownloadWorker::stopRequested() const
{
    return cancelRequested.load() || threadShouldExit();
}

void UpdateManager::InstallerDownloadWorker::trigger (std::function<void (InstallerDownloadResult)> callback)
{
    // Never waits for a running download (the message thread calls this): that one is broken
    // off and a new one follows on the same thread, reporting to the callback installed here.
    bool startJob = false;
    {
        const juce::ScopedLock sl (lock);
        pendingCallback = std::move (callback);
        startJob = ! jobRunning;
        jobRunning = true;
        if (startJob)
        {
            cancelRequested.store (false);
            requests.allowNewRequests();
        }
        else
        {
            restartRequested = true;
            cancelRequested.store (true);
            requests.abortAll();
        }
        owner.downloadedBytes.store (0);
        owner.totalBytes.store (0);
        owner.downloadProgress.store (0.0f);
        owner.downloadingInstaller.store (true);
    }
    owner.bumpStateCounter();
    if (startJob)
    {
        // A finished job's thread has nothing left to do but return.
        waitForThreadToExit (-1);
        startThread();
    }
}

juce::String UpdateManager::InstallerDownloadWorker::makeBaseName (const juce::String& version, int build)
{
    // Digits and single inner dots only: nothing from the manifest can name another folder.
    auto digits = version.retainCharacters ("0123456789.");
    while (digits.contains (".."))
        digits = digits.replace ("..", ".");
    digits = digits.trimCharactersAtStart (".").trimCharactersAtEnd (".");
    if (digits.isEmpty())
        digits = "latest";

    auto name = juce::String ("Velun-") + UpdateManager::productSlug + "-Update-v" + digits;
    if (build >= 1)
        name << "-b" << build;
    return name;
}

void UpdateManager::InstallerDownloadWorker::run()
{
    for (;;)
    {
        const auto result = downloadOnce();

        // Under the lock, so that a trigger either installs its callback before this takes it
        // out or sees the job finished and starts a new one.
        const juce::ScopedLock sl (lock);
        if (restartRequested && ! threadShouldExit())
        {
            // Broken off by a newer trigger: its download starts now, and reports.
            restartRequested = false;
            cancelRequested.store (false);
            requests.allowNewRequests();
            owner.downloadedBytes.store (0);
            owner.totalBytes.store (0);
            owner.downloadProgress.store (0.0f);
            continue;
        }

        owner.downloadingInstaller.store (false);
        owner.bumpStateCounter();
        if (auto callback = std::exchange (pendingCallback, nullptr); callback != nullptr)
            juce::MessageManager::callAsync ([callback = std::move (callback), result] { callback (result); });
        jobRunning = false;
        return;
    }
}

UpdateManager::InstallerDownloadResult UpdateManager::InstallerDownloadWorker::downloadOnce()
{
    juce::String url, expected, version;
    int build = 0;
    {
        const juce::ScopedLock sl (owner.recordLock);
        url = owner.directInstallerUrl.isNotEmpty() ? owner.directInstallerUrl : owner.downloadUrl;
        expected = owner.directInstallerSha512.trim().toLowerCase();
        version = owner.latestVersion;
        build = owner.latestBuild;
    }
    url = url.trim();

    // Anything that is not an http(s) address of an installer gets the default package, which
    // the manifest gave no checksum for.
    const bool knownKind = endsWithExtension (url, ".pkg") || endsWithExtension (url, ".dmg") || endsWithExtension (url, ".exe");
    if (url.isEmpty() || ! knownKind || ! AbortableWebRequest::isHttpUrl (url))
    {
        url = owner.endpoints.defaultInstallerPkgUrl;
        expected = {};
    }

    // A Windows program is never fetched here, let alone run.
    if (endsWithExtension (url, ".exe"))
        return failure (wrongPlatformMessage);

    // A checksum that is given but cannot be one is not skipped: the download could not be
    // verified, so it fails before anything is fetched.
    if (expected.isNotEmpty() && ! isSha512Hex (expected))
        return failure (checksumMessage);

    const auto limits = owner.getLimits();
    const juce::String extension = endsWithExtension (url, ".dmg") ? ".dmg" : ".pkg";
    const auto folder = owner.getUpdatesDownloadDir();
    const auto baseName = makeBaseName (version, build);

    if (auto result = fetchInstaller (url, limits, folder.getChildFile (baseName + extension),
                                      folder.getChildFile (baseName + extension + ".part"), expected))
        return *result;

    if (stopRequested())
        return cancelledResult();

    // A package that is not there falls back to the disk image, which has no checksum in the record.
    if (extension == ".pkg")
        if (auto result = fetchInstaller (owner.endpoints.defaultInstallerDmgUrl, limits, folder.getChildFile (baseName + ".dmg"),
                                          folder.getChildFile (baseName + ".dmg.part"), {}))
            return *result;

    return stopRequested() ? cancelledResult() : failure (noResponseMessage);
}

std::optional<UpdateManager::InstallerDownloadResult>
UpdateManager::InstallerDownloadWorker::fetchInstaller (const juce::String& url, const Limits& limits,
                                                        const juce::File& finalFile, const juce::File& tempFile,
                                                        const juce::String& expected)
{
    if (attemptObserver != nullptr)
        attemptObserver (url);

    // A stale temporary file from an earlier attempt must not end up inside this one.
    tempFile.deleteFile();

    AbortableWebRequest::Options options;
    options.connectTimeoutMs = installerTimeoutMs;
    options.maxRedirects = 5;
    options.maxBodyBytes = limits.maxInstallerBytes;
    options.floorBytes = limits.downloadStallBytes;
    options.floorWindowMs = limits.downloadStallWindowMs;

    const bool checked = expected.isNotEmpty();
    std::unique_ptr<juce::FileOutputStream> out;
    // Hashed as it arrives: nothing of the download is kept in memory.
    crypto::Sha512Hasher hasher;
    juce::int64 total = -1, downloaded = 0;
    std::optional<InstallerDownloadResult> stoppedWith;   // why the receiver stopped the request

    AbortableWebRequest::Receiver receiver;
    receiver.onHead = [&] (const AbortableWebRequest::Head& head) {
        // An error page is no installer: the caller may try another address.
        if (head.status >= 400)
            return false;
        total = head.announcedLength;
        if (total >= 1)
            owner.totalBytes.store (total);
        out = std::make_unique<juce::FileOutputStream> (tempFile, 16384);
        if (out->openedOk())
            return true;
        stoppedWith = failure (tempFileMessage);
        return false;
    };
    receiver.onBody = [&] (const char* data, size_t size) {
        if (stopRequested())
            return false;
        if (! out->write (data, size))
        {
            stoppedWith = failure (writeErrorMessage);
            return false;
        }
        if (checked)
            hasher.update (data, size);
        downloaded += (juce::int64) size;
        owner.downloadedBytes.store (downloaded);
        if (total >= 1)
            owner.downloadProgress.store ((float) std::min (0.99, (double) downloaded / (double) total));
        return true;
    };

    AbortableWebRequest request (requests, juce::URL (url), options);
    const auto outcome = request.run (receiver);

    const auto discard = [&] (InstallerDownloadResult result) {
        out = nullptr;
        tempFile.deleteFile();
        return result;
    };
    // A request broken off by a cancel ends like a short read: it is still a cancel.
    if (stopRequested())
        return discard (cancelledResult());
    if (outcome == AbortableWebRequest::Outcome::tooLarge)
        return discard (failure (tooLargeMessage));
    if (stoppedWith)
        return discard (*stoppedWith);
    if (out == nullptr)
        return std::nullopt;

    // curl calls a body complete only when it is as long as announced; one that ended too soon,
    // stalled or trickled below the floor is interrupted.
    out->flush();
    if (outcome != AbortableWebRequest::Outcome::complete || downloaded < minimumInstallerBytes)
        return discard (failure (interruptedMessage));
    if (out->getStatus().failed())
        return discard (failure (writeErrorMessage));
    out = nullptr;

    juce::String digest;
    if (checked)
    {
        digest = hasher.finishHex();
        if (digest != expected)
        {
            tempFile.deleteFile();
            return failure (checksumMessage);
        }
    }

    // rename() replaces the old file in one step: the final name never shows a partial file.
    if (std::rename (tempFile.getFullPathName().toRawUTF8(), finalFile.getFullPathName().toRawUTF8()) != 0)
    {
        tempFile.deleteFile();
        return failure (finalizeMessage);
    }

    owner.downloadProgress.store (1.0f);
    if (checked)
        owner.rememberVerifiedInstaller (finalFile, digest);

    InstallerDownloadResult result;
    result.success = true;
    result.installerFile = finalFile.getFullPathName();
    result.checksumVerified = checked;
    return result;
}
} // namespace velun
