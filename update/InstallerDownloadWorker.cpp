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

    constexpr int chunkBytes = 65536;
    constexpr juce::int64 minimumInstallerBytes = 65536;
    constexpr juce::int64 largestKeptInMemory = 0x0FFFFFFF;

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
    cancel();
    waitForThreadToExit (-1);
}

void UpdateManager::InstallerDownloadWorker::cancel()
{
    signalThreadShouldExit();
    requests.abortAll();
}

void UpdateManager::InstallerDownloadWorker::trigger (std::function<void (InstallerDownloadResult)> callback)
{
    cancel();
    waitForThreadToExit (2000);
    {
        const juce::ScopedLock sl (lock);
        pendingCallback = std::move (callback);
    }
    owner.downloadedBytes.store (0);
    owner.totalBytes.store (0);
    owner.downloadProgress.store (0.0f);
    owner.downloadingInstaller.store (true);
    owner.bumpStateCounter();
    // Does nothing while a download that outlived the wait still runs: having been asked to
    // exit, it reports a cancelled result to the callback just installed.
    startThread();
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

void UpdateManager::InstallerDownloadWorker::report (InstallerDownloadResult result)
{
    owner.downloadingInstaller.store (false);
    owner.bumpStateCounter();

    std::function<void (InstallerDownloadResult)> callback;
    {
        const juce::ScopedLock sl (lock);
        callback = std::exchange (pendingCallback, nullptr);
    }
    if (callback != nullptr)
        juce::MessageManager::callAsync ([callback = std::move (callback), result] { callback (result); });
}

void UpdateManager::InstallerDownloadWorker::run()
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
    {
        report (failure (wrongPlatformMessage));
        return;
    }

    const juce::String extension = endsWithExtension (url, ".dmg") ? ".dmg" : ".pkg";
    const auto folder = owner.getUpdatesDownloadDir();
    const auto baseName = makeBaseName (version, build);
    auto finalFile = folder.getChildFile (baseName + extension);
    auto tempFile = folder.getChildFile (baseName + extension + ".part");
    tempFile.deleteFile();

    AbortableWebRequest::Options options;
    options.connectionTimeoutMs = installerTimeoutMs;
    options.maxRedirects = 5;

    {
        AbortableWebRequest request (requests, juce::URL (url), options);
        if (auto* stream = request.getStream(); stream != nullptr && request.getStatusCode() < 400)
        {
            report (runStreamDownload (*stream, finalFile, tempFile, expected));
            return;
        }
    }

    if (threadShouldExit())
    {
        report (cancelledResult());
        return;
    }

    if (endsWithExtension (url, ".pkg"))
    {
        AbortableWebRequest request (requests, juce::URL (owner.endpoints.defaultInstallerDmgUrl), options);
        if (auto* stream = request.getStream(); stream != nullptr && request.getStatusCode() <= 399)
        {
            // The disk image has no checksum in the record.
            finalFile = folder.getChildFile (baseName + ".dmg");
            tempFile = folder.getChildFile (baseName + ".dmg.part");
            tempFile.deleteFile();
            report (runStreamDownload (*stream, finalFile, tempFile, {}));
            return;
        }
    }

    report (threadShouldExit() ? cancelledResult() : failure (noResponseMessage));
}

UpdateManager::InstallerDownloadResult
UpdateManager::InstallerDownloadWorker::runStreamDownload (juce::InputStream& stream, const juce::File& finalFile,
                                                           const juce::File& tempFile, const juce::String& expected)
{
    const bool checked = expected.length() == 128;
    const juce::int64 total = stream.getTotalLength();

    // Reserved, then appended to: a block made with a size and then appended to would hash
    // that many zero bytes ahead of the download.
    if (total >= 1)
        owner.totalBytes.store (total);
    const bool reserve = checked && total >= 1 && total <= largestKeptInMemory;
    juce::MemoryOutputStream keptBytes (reserve ? (size_t) total : (size_t) 256);

    auto out = std::make_unique<juce::FileOutputStream> (tempFile, 16384);
    if (! out->openedOk())
        return failure (tempFileMessage);

    const auto discard = [&] {
        out = nullptr;
        tempFile.deleteFile();
    };

    juce::HeapBlock<char> buffer (chunkBytes);
    juce::int64 downloaded = 0;
    for (;;)
    {
        if (threadShouldExit())
        {
            discard();
            return cancelledResult();
        }
        if (stream.isExhausted())
            break;

        const int got = stream.read (buffer.get(), chunkBytes);
        if (got < 1)
            break;

        if (! out->write (buffer.get(), (size_t) got))
        {
            discard();
            return failure (writeErrorMessage);
        }
        if (checked)
            keptBytes.write (buffer.get(), (size_t) got);

        downloaded += got;
        owner.downloadedBytes.store (downloaded);
        if (total >= 1)
            owner.downloadProgress.store ((float) std::min (0.99, (double) downloaded / (double) total));
    }

    // A request broken off by a cancel ends like a short read: it is still a cancel.
    if (threadShouldExit())
    {
        discard();
        return cancelledResult();
    }

    out->flush();
    const bool complete = downloaded >= minimumInstallerBytes && (total < 1 || downloaded >= total);
    if (! complete || out->getStatus().failed())
    {
        const bool writeFailed = complete;
        discard();
        return failure (writeFailed ? writeErrorMessage : interruptedMessage);
    }
    out = nullptr;

    juce::String digest;
    if (checked)
    {
        digest = crypto::sha512Hex (keptBytes.getData(), keptBytes.getDataSize());
        if (! digest.equalsIgnoreCase (expected))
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
