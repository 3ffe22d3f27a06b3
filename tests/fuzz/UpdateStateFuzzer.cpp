// libFuzzer target: arbitrary bytes as the update service's state file, read the way every
// plug-in instance reads it at construction (size and nesting limits, then the typed fields).
// No processor and no files: thousands of runs a second.
// Built only with clang (tests/fuzz/CMakeLists.txt). Run:
//   build-fuzz/tests/fuzz/sorvane_fuzz_update_state -max_total_time=60 build-fuzz/corpus-state \
//       tests/fuzz/update-state-corpus
#include "update/UpdateDocuments.h"
#include "update/UpdateManager.h"

#include <cstdint>
#include <cstdlib>

namespace
{
/** JUCE's JSON writer escapes a character beyond U+FFFF as two UTF-16 halves and its reader
    reads them back as two characters: only text without such characters comes back as it was. */
bool withinUtf16Units (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p > 0xffff)
            return false;
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto state = velun::updatedocs::readStoredUpdateState (data, size);
    if (! state)
        return 0;

    // Whatever was read, written back and read again it must say the same.
    auto* object = new juce::DynamicObject();
    juce::var written (object);
    object->setProperty ("auto_check_updates", state->autoCheckUpdates);
    object->setProperty ("latest_version", state->latestVersion);
    object->setProperty ("latest_build", state->latestBuild);
    object->setProperty ("release_notes", state->releaseNotes);
    object->setProperty ("download_url", state->downloadUrl);
    object->setProperty ("direct_installer_url", state->directInstallerUrl);
    object->setProperty ("direct_installer_sha512", state->directInstallerSha512);
    const auto text = juce::JSON::toString (written, true, 15);
    const auto again = velun::updatedocs::readStoredUpdateState (text.toRawUTF8(), text.getNumBytesAsUTF8());
    if (text.getNumBytesAsUTF8() <= (size_t) velun::updatedocs::maxDocumentBytes
        && (! again || again->latestBuild != state->latestBuild || again->autoCheckUpdates != state->autoCheckUpdates
            || (withinUtf16Units (state->latestVersion) && again->latestVersion != state->latestVersion)))
        std::abort();

    (void) velun::UpdateManager::isUpdateAvailableFor (state->latestVersion, state->latestBuild);
    return 0;
}
