#include "update/UpdateManager.h"

#include "files/AtomicFileWrite.h"
#include "update/Sha512.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace velun
{
namespace
{
    constexpr int startupRefreshAction = 4;

    /** The leading integers of the first three dot-separated tokens; 0 where there are none. */
    std::array<int, 3> versionTriple (const juce::String& text)
    {
        const auto tokens = juce::StringArray::fromTokens (text.trim(), ".", "");
        std::array<int, 3> v { 0, 0, 0 };
        for (int i = 0; i < 3 && i < tokens.size(); ++i)
        {
            // Leading digits only: "v1" reads as 0, "2rc1" as 2.
            const auto digits = tokens[i].initialSectionContainingOnly ("0123456789");
            v[(size_t) i] = digits.isEmpty() ? 0 : digits.substring (0, 9).getIntValue();
        }
        return v;
    }

    juce::String trimmedString (const juce::var& object, const char* key)
    {
        const auto& value = object[key];
        return value.isVoid() ? juce::String() : value.toString().trim();
    }

    int intOr (const juce::var& object, const char* key, int fallback)
    {
        const auto& value = object[key];
        if (value.isVoid())
            return fallback;
        const double d = (double) value;
        if (! std::isfinite (d))
            return fallback;
        return (int) juce::jlimit (-2147483647.0, 2147483647.0, d);
    }

    /** The deepest nesting of arrays and objects, so a body that would overflow the recursive
        JSON parser's stack is refused before it is parsed. */
    int jsonNestingDepth (const juce::String& text)
    {
        int depth = 0, deepest = 0;
        bool inString = false, escaped = false;
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;
            if (inString)
            {
                if (escaped)
                    escaped = false;
                else if (c == '\\')
                    escaped = true;
                else if (c == '"')
                    inString = false;
                continue;
            }
            if (c == '"')
                inString = true;
            else if (c == '[' || c == '{')
                deepest = std::max (deepest, ++depth);
            else if (c == ']' || c == '}')
                --depth;
        }
        return deepest;
    }
} // namespace

//==============================================================================
UpdateManager::UpdateManager (UpdateEndpoints e)
    : juce::Thread ("VelunUpdateWorker"),
      endpoints (std::move (e))
{
    downloadUrl = endpoints.websiteUrl;
    checkWorker = std::make_unique<UpdateCheckWorker> (*this);
    downloadWorker = std::make_unique<InstallerDownloadWorker> (*this);
    loadUpdateStateFromDisk();
    refreshBackgroundStatusAsync();
}

UpdateManager::~UpdateManager()
{
    // Every thread is told to exit before its requests are broken off, so none opens a new
    // one afterwards; then each is waited for, never killed.
    signalThreadShouldExit();
    checkWorker->signalThreadShouldExit();
    apiRequests.abortAll();

    downloadWorker = nullptr;
    checkWorker = nullptr;
    waitForThreadToExit (-1);
}

//==============================================================================
void UpdateManager::refreshBackgroundStatusAsync()
{
    if (isThreadRunning())
        return;
    {
        const juce::ScopedLock sl (recordLock);
        pendingAction = startupRefreshAction;
    }
    startThread();
}

void UpdateManager::run()
{
    int action = 0;
    {
        const juce::ScopedLock sl (recordLock);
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
    if (manifest.isObject() && ! threadShouldExit())
        updateVersionInfoFromResponse (manifest);
}

//==============================================================================
juce::File UpdateManager::getVelunAppDataDir() const
{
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
    const auto file = getUpdateStateFile();
    if (! file.existsAsFile())
        return;
    const auto state = juce::JSON::parse (file.loadFileAsString());
    if (! state.isObject())
        return;

    const auto& autoCheck = state["auto_check_updates"];
    autoCheckUpdates.store (autoCheck.isVoid() ? true : (bool) autoCheck);

    const auto latest = trimmedString (state, "latest_version");
    const int build = intOr (state, "latest_build", 0);
    if (latest.isEmpty())
        return;

    const bool available = isUpdateAvailableFor (latest, build);
    {
        const juce::ScopedLock sl (recordLock);
        latestVersion = latest;
        latestBuild = build;
        releaseNotes = trimmedString (state, "release_notes");
        if (const auto url = trimmedString (state, "download_url"); url.isNotEmpty())
            downloadUrl = url;
        if (const auto url = trimmedString (state, "direct_installer_url"); url.isNotEmpty())
            directInstallerUrl = url;
        directInstallerSha512 = trimmedString (state, "direct_installer_sha512");
    }
    updateAvailable.store (available);
}

void UpdateManager::saveUpdateStateToDisk() const
{
    const juce::ScopedLock saving (saveLock);

    // DynamicObject keeps insertion order, which is the file's property order.
    auto* object = new juce::DynamicObject();
    juce::var state (object);
    object->setProperty ("auto_check_updates", autoCheckUpdates.load());
    {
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
    return directInstallerUrl.isNotEmpty() ? directInstallerUrl : downloadUrl;
}

juce::String UpdateManager::getLatestVersionDisplayLabel() const
{
    const juce::ScopedLock sl (recordLock);
    auto label = "v" + latestVersion;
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
    return versionTriple (remote) > versionTriple (current);
}

bool UpdateManager::isUpdateAvailableFor (const juce::String& latest, int build)
{
    if (isRemoteVersionNewer (installedVersion, latest))
        return true;
    if (isRemoteVersionNewer (latest, installedVersion))
        return false;
    return build > installedBuild;
}

//==============================================================================
void UpdateManager::updateVersionInfoFromResponse (const juce::var& manifest)
{
    if (! manifest.isObject())
        return;

    const auto version = trimmedString (manifest, "latest_version");
    const int build = intOr (manifest, "latest_build", 0);
    const auto notes = trimmedString (manifest, "release_notes");
    auto dmgUrl = trimmedString (manifest, "download_url_mac");
    if (manifest["download_url_mac"].isVoid())
        dmgUrl = endpoints.defaultInstallerDmgUrl;
    const auto pkgUrl = trimmedString (manifest, "installer_pkg_url_mac");
    const auto pkgSha = trimmedString (manifest, "sha512_pkg_mac");
    const auto dmgSha = trimmedString (manifest, "sha512_dmg_mac");

    // The package wins unless only the disk image carries a checksum.
    const bool usePackage = pkgUrl.isNotEmpty() && (pkgSha.isNotEmpty() || dmgSha.isEmpty());
    const auto chosenUrl = usePackage ? pkgUrl : dmgUrl;
    const auto chosenSha = usePackage ? pkgSha : dmgSha;

    if (version.isEmpty())
        return;

    const bool available = isUpdateAvailableFor (version, build);
    {
        const juce::ScopedLock sl (recordLock);
        latestVersion = version;
        latestBuild = build;
        releaseNotes = notes;
        if (dmgUrl.isNotEmpty())
            downloadUrl = dmgUrl;
        if (chosenUrl.isNotEmpty())
            directInstallerUrl = chosenUrl;
        directInstallerSha512 = chosenSha;
    }
    updateAvailable.store (available);
    saveUpdateStateToDisk();
    bumpStateCounter();
}

//==============================================================================
juce::var UpdateManager::getJsonFromApi (const juce::String& path, int& statusCode)
{
    statusCode = 0;
    if (endpoints.updateApiBaseUrl.isEmpty())
        return {};

    AbortableWebRequest::Options options;
    options.extraHeaders = "Accept: application/json\r\n";
    options.connectionTimeoutMs = apiTimeoutMs;
    AbortableWebRequest request (apiRequests, juce::URL (endpoints.updateApiBaseUrl + path), options);
    statusCode = request.getStatusCode();

    auto* stream = request.getStream();
    if (stream == nullptr)
        return {};

    // Read at most one byte past the limit: a body that big is refused, not parsed.
    juce::MemoryBlock body;
    if (stream->readIntoMemoryBlock (body, maxManifestBytes + 1) > (size_t) maxManifestBytes)
        return {};

    const auto text = juce::String::fromUTF8 (static_cast<const char*> (body.getData()), (int) body.getSize());
    if (jsonNestingDepth (text) > 64)
        return {};
    return juce::JSON::parse (text);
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

//==============================================================================
bool UpdateManager::openUpdateDownloadPage()
{
    return opener.openWebPage (getUpdateDownloadUrl());
}

void UpdateManager::rememberVerifiedInstaller (const juce::File& file, const juce::String& sha512)
{
    const juce::ScopedLock sl (recordLock);
    verifiedInstaller = file;
    verifiedInstallerSha512 = sha512;
}

bool UpdateManager::showVerifiedInstaller (const juce::File& installer)
{
    juce::File expectedFile;
    juce::String expectedSha;
    {
        const juce::ScopedLock sl (recordLock);
        expectedFile = verifiedInstaller;
        expectedSha = verifiedInstallerSha512;
    }
    if (expectedSha.length() != 128 || installer != expectedFile || ! installer.existsAsFile()
        || installer.hasFileExtension ("exe"))
        return false;
    // Hashed again: the file may have been replaced since it was checked.
    if (crypto::sha512HexOfFile (installer) != expectedSha)
        return false;
    return opener.showInFolder (installer);
}
} // namespace velun
