#pragma once
// What a version check and an installer download report when they end: plain values, handed to
// their callbacks on the message thread, that the window may see without the update service.

#include <juce_core/juce_core.h>

namespace velun
{
struct UpdateCheckResult
{
    bool success = false;
    bool updateAvailable = false;
    juce::String latestVersion;
    int latestBuild = 0;
    juce::String releaseNotes;
    juce::String errorMessage;
};

struct InstallerDownloadResult
{
    bool success = false;
    bool cancelled = false;
    juce::String installerFile;   // full path of the final file; empty unless success
    juce::String errorMessage;
    bool checksumVerified = false; // its SHA-512 matched the manifest's
};

/** The update service's live figures, read without a lock (the window polls them). */
struct UpdateStatus
{
    bool updateAvailable = false;
    bool autoCheckUpdates = true;
    bool checkingForUpdates = false;
    bool downloadingInstaller = false;
    float downloadProgress = 0.0f;
    juce::int64 downloadedBytes = 0;
    juce::int64 totalBytes = 0;
};
} // namespace velun
