#include "update/UpdateManager.h"

namespace velun
{
namespace
{
    const char* const unreachableMessage =
        "Could not reach the update server. Check your internet or host firewall settings.";
}

UpdateManager::UpdateCheckWorker::UpdateCheckWorker (UpdateManager& ownerManager)
    : juce::Thread ("VelunUpdateCheck"), owner (ownerManager)
{
}

UpdateManager::UpdateCheckWorker::~UpdateCheckWorker()
{
    {
        // Nothing is reported once the service is going away.
        const juce::ScopedLock sl (lock);
        pendingCallback = nullptr;
    }
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

void UpdateManager::UpdateCheckWorker::trigger (std::function<void (UpdateCheckResult)> callback)
{
    waitForThreadToExit (1500);
    {
        // A callback still waiting is dropped uncalled: only the newest caller hears back.
        const juce::ScopedLock sl (lock);
        pendingCallback = std::move (callback);
    }
    owner.checkingForUpdates.store (true);
    owner.bumpStateCounter();
    // Does nothing while a check that outlived the wait still runs; that one reports to the
    // callback just installed.
    startThread();
}

void UpdateManager::UpdateCheckWorker::run()
{
    UpdateCheckResult result;
    int status = 0;
    const auto manifest = owner.getJsonFromApi (UpdateManager::getVersionQueryPath(), status);

    if (manifest.isObject() && (bool) manifest["ok"] == true && ! threadShouldExit())
    {
        owner.updateVersionInfoFromResponse (manifest);
        result.success = true;
        result.updateAvailable = owner.updateAvailable.load();
        const juce::ScopedLock sl (owner.recordLock);
        result.latestVersion = owner.latestVersion;
        result.latestBuild = owner.latestBuild;
        result.releaseNotes = owner.releaseNotes;
    }
    else
    {
        result.errorMessage = unreachableMessage;
    }

    owner.checkingForUpdates.store (false);
    owner.bumpStateCounter();

    std::function<void (UpdateCheckResult)> callback;
    {
        const juce::ScopedLock sl (lock);
        callback = std::exchange (pendingCallback, nullptr);
    }
    if (callback != nullptr)
        juce::MessageManager::callAsync ([callback = std::move (callback), result] { callback (result); });
}
} // namespace velun
