#pragma once
// The two JSON documents the update service reads: the version manifest the API answers with and
// the state file it keeps on disk. Both come from outside the program, so both are read with
// limits on size and nesting, and with every field's type checked.

#include <juce_core/juce_core.h>

#include <optional>

namespace velun::updatedocs
{
/** A manifest or state file is a few hundred bytes; anything past this is not one. */
constexpr int maxDocumentBytes = 1 << 20;
/** JUCE's JSON parser recurses once per level: deeper text would overflow the stack. */
constexpr int maxNestingDepth = 64;

/** JUCE's parser gathers a number's integer part in 64 bits and its exponent in an int: more
    digits than these overflow. */
constexpr int maxIntegerDigits = 18;
constexpr int maxExponentDigits = 9;

struct JsonShape
{
    int depth = 0;                  // the deepest nesting of arrays and objects
    int longestIntegerDigits = 0;   // the most digits in a number's integer part
    int longestExponentDigits = 0;  // the most digits in a number's exponent
    bool strayMinus = false;        // a minus not followed by a digit (the parser reads it as one)
};

/** What the parser would meet, strings in either quote (as the parser accepts them) skipped. */
JsonShape measureJson (const juce::String& text);

/** Parses `size` bytes of UTF-8 JSON (up to a first zero byte); a void var when they are more
    than maxDocumentBytes, not UTF-8, nested deeper than maxNestingDepth, hold a number whose
    integer part or exponent has more digits than JUCE's parser can gather or a minus without a
    digit after it, or are no JSON object or array. */
juce::var parseBoundedJson (const void* data, size_t size);

struct ReleaseManifest
{
    bool ok = false;
    juce::String latestVersion;      // each string trimmed
    int latestBuild = 0;
    juce::String releaseNotes;
    bool hasDiskImageUrl = false;    // "download_url_mac" was present
    juce::String diskImageUrl;
    juce::String packageUrl;
    juce::String packageSha512;
    juce::String diskImageSha512;
};

/** The manifest's fields; nothing when it is not a JSON object or a field it names has the
    wrong type (a string that is no string, a build that is no number, an "ok" that is no
    bool). A null reads as a missing field. */
std::optional<ReleaseManifest> readReleaseManifest (const juce::var& manifest);

struct StoredUpdateState
{
    bool autoCheckUpdates = true;
    juce::String latestVersion;      // each string trimmed
    int latestBuild = 0;
    juce::String releaseNotes;
    juce::String downloadUrl;
    juce::String directInstallerUrl;
    juce::String directInstallerSha512;
};

/** The state file's fields; nothing when the text is not a bounded JSON object. A field of the
    wrong type reads as missing, so the rest of the file (the automatic-check switch above
    all) still counts. */
std::optional<StoredUpdateState> readStoredUpdateState (const void* data, size_t size);

/** Reads the state file: only a regular file of at most maxDocumentBytes is opened, so a FIFO,
    a device or a huge file is never read. */
std::optional<StoredUpdateState> loadStoredUpdateState (const juce::File& file);
} // namespace velun::updatedocs
