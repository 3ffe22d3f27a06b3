// libFuzzer target: arbitrary bytes as the body of the update API's version answer, read the way
// a check reads it: the bounded JSON parse, the typed read of the manifest's fields and the
// version rule on what it names. No processor and no network: thousands of runs a second.
// Built only with clang (tests/fuzz/CMakeLists.txt). Run:
//   build-fuzz/tests/fuzz/sorvane_fuzz_update_manifest -max_total_time=60 build-fuzz/corpus-manifest \
//       tests/fuzz/update-manifest-corpus
#include "update/UpdateDocuments.h"
#include "update/UpdateManager.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto manifest = velun::updatedocs::parseBoundedJson (data, size);
    const auto fields = velun::updatedocs::readReleaseManifest (manifest);
    if (! fields)
        return 0;

    // What a check stores must be what the manifest said, and the version rule must be a
    // strict order on it.
    if (fields->latestVersion != fields->latestVersion.trim())
        std::abort();
    using velun::UpdateManager;
    const auto& v = fields->latestVersion;
    if (UpdateManager::isRemoteVersionNewer (v, v))
        std::abort();
    if (UpdateManager::isRemoteVersionNewer (v, UpdateManager::installedVersion)
        && UpdateManager::isRemoteVersionNewer (UpdateManager::installedVersion, v))
        std::abort();
    (void) UpdateManager::isUpdateAvailableFor (v, fields->latestBuild);
    return 0;
}
