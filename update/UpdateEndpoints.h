#pragma once
// Where the update service asks for versions and fetches installers.

#include <juce_core/juce_core.h>

namespace velun
{
/** The update service's addresses. The product's values are build settings (CMake cache
    variables SORVANE_UPDATE_API_BASE_URL, SORVANE_UPDATE_DOWNLOAD_BASE_URL and
    SORVANE_WEBSITE_URL); tests hand in their own so that nothing leaves the machine. */
struct UpdateEndpoints
{
    juce::String updateApiBaseUrl;        // scheme and host, no trailing slash
    juce::String websiteUrl;              // the first page a manual download opens
    juce::String defaultInstallerPkgUrl;  // path ends in "Velun-Sorvane-Installer.pkg"
    juce::String defaultInstallerDmgUrl;  // path ends in "Velun-Sorvane-macOS.dmg"

    /** The addresses this build was configured with. */
    static UpdateEndpoints fromBuildSettings();

    /** The API at `apiBaseUrl` and both default installers under `downloadBaseUrl`. */
    static UpdateEndpoints make (const juce::String& apiBaseUrl, const juce::String& downloadBaseUrl,
                                 const juce::String& websiteUrl);
};
} // namespace velun
