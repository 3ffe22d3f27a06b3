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
    // Never waits for a running check (the message thread calls this): that check reports to
    // the callback installed here; a callback still waiting is dropped uncalled.
    bool startJob = false;
    {
        const juce::ScopedLock sl (lock);
        pendingCallback = std::move (callback);
        startJob = ! jobRunning;
        jobRunning = true;
        owner.checkingForUpdates.store (true);
    }
    owner.bumpStateCounter();
    if (startJob)
    {
        // A finished job's thread has nothing left to do but return.
        waitForThreadToExit (-1);
        startThread();
    }
}

void UpdateManager::UpdateCheckWorker::run()
{
    UpdateCheckResult result;
    int status = 0;
    const auto manifest = owner.getJsonFromApi (UpdateManager::getVersionQueryPath(), status);
    const auto& ok = manifest["ok"];

    if (ok.isBool() && (bool) ok && ! threadShouldExit() && owner.updateVersionInfoFromResponse (manifest))
    {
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

    // Under the lock, so that a trigger either installs its callback before this takes it out
    // or sees the job finished and starts a new one. The service that is going away tells this
    // thread to exit before it breaks the request off, and a broken-off check ends at once:
    // it is not reported.
    const juce::ScopedLock sl (lock);
    owner.checkingForUpdates.store (false);
    owner.bumpStateCounter();
    if (auto callback = std::exchange (pendingCallback, nullptr); callback != nullptr && ! threadShouldExit())
        juce::MessageManager::callAsync ([callback = std::move (callback), result] { callback (result); });
    jobRunning = false;
}
} // namespace velun
