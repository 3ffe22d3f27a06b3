/*
 * Turns three base addresses, taken from the build or handed in by a caller, into the URLs the
 * update service works with; both ways in share the same trimming and joining.
 */
#include "update/UpdateEndpoints.h"

// Set by the build (CMakeLists.txt); empty values switch the network side off.
#ifndef SORVANE_UPDATE_API_BASE_URL
 #define SORVANE_UPDATE_API_BASE_URL ""
#endif
#ifndef SORVANE_UPDATE_DOWNLOAD_BASE_URL
 #define SORVANE_UPDATE_DOWNLOAD_BASE_URL ""
#endif
#ifndef SORVANE_WEBSITE_URL
 #define SORVANE_WEBSITE_URL ""
#endif

namespace velun
{
UpdateEndpoints UpdateEndpoints::fromBuildSettings()
{
    return make (SORVANE_UPDATE_API_BASE_URL, SORVANE_UPDATE_DOWNLOAD_BASE_URL, SORVANE_WEBSITE_URL);
}

UpdateEndpoints UpdateEndpoints::make (const juce::String& apiBaseUrl, const juce::String& downloadBaseUrl,
                                       const juce::String& websiteUrl)
{
    // The paths appended later bring their own leading slash, so "host/" and "host" must both end
    // up as "host".
    const auto noSlash = [] (const juce::String& s) { return s.trim().trimCharactersAtEnd ("/"); };

    UpdateEndpoints e;
    e.updateApiBaseUrl = noSlash (apiBaseUrl);
    e.websiteUrl = websiteUrl.trim();
    const auto downloads = noSlash (downloadBaseUrl);
    // Without a download base both installer URLs stay empty instead of becoming a bare path with
    // no host.
    if (downloads.isNotEmpty())
    {
        e.defaultInstallerPkgUrl = downloads + "/Velun-Sorvane-Installer.pkg";
        e.defaultInstallerDmgUrl = downloads + "/Velun-Sorvane-macOS.dmg";
    }
    return e;
}
} // namespace velun
