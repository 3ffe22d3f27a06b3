/*
 * Turns JSON bytes into typed records for the version manifest and the saved state.
 * parseBoundedJson checks size, encoding and the shape found by measureJson before JUCE's parser
 * runs, and the readers then take fields out by key and type. They differ in strictness: one
 * wrongly typed field rejects a whole manifest, while a state file loses just that field.
 * loadStoredUpdateState puts file checks in front of the state reader. The functions share no
 * mutable state.
 */
#include "update/UpdateDocuments.h"

#include "files/WellFormedUtf8.h"

#include <algorithm>
#include <cmath>

#include <sys/stat.h>

namespace velun::updatedocs
{
namespace
{
    enum class Kind { text, number, flag };

    bool hasKind (const juce::var& value, Kind kind)
    {
        switch (kind)
        {
            case Kind::text:   return value.isString();
            // A bool or a string of digits is no number here, although a var would convert either
            // one.
            case Kind::number: return value.isInt() || value.isInt64() || value.isDouble();
            case Kind::flag:   return value.isBool();
        }
        return false;
    }

    /** Present and not null. */
    bool isGiven (const juce::var& value)  { return ! value.isVoid() && ! value.isUndefined(); }

    bool fieldHasKind (const juce::var& object, const char* key, Kind kind)
    {
        // A missing key gives a void var, so an absent field passes and only a given value of
        // another kind fails.
        const auto& value = object[key];
        return ! isGiven (value) || hasKind (value, kind);
    }

    juce::String textOf (const juce::var& object, const char* key)
    {
        const auto& value = object[key];
        // The kind is tested first because toString would turn a number into text: a version given
        // as 12 reads as empty, not as "12".
        return value.isString() ? value.toString().trim() : juce::String();
    }

    int numberOf (const juce::var& object, const char* key)
    {
        const auto& value = object[key];
        if (! hasKind (value, Kind::number))
            return 0;
        const double d = (double) value;
        // An infinity would otherwise clamp to the largest int, and a NaN would slip through the
        // clamp into an undefined cast.
        if (! std::isfinite (d))
            return 0;
        // Clamped before the cast, since a double outside int's range has no defined conversion:
        // 3e9 becomes 2147483647, while 7.9 is cut to 7.
        return (int) juce::jlimit (-2147483647.0, 2147483647.0, d);
    }
} // namespace

// Scans once without recursion, so deep nesting costs no stack here. Two characters of history are
// enough to tell which part of a number a run of digits belongs to: in -12.5e+30 the 12 follows a
// minus with no e before it (integer, 2 digits), the 5 follows a point (not counted) and the 30
// follows "e+" (exponent, 2 digits).
JsonShape measureJson (const juce::String& text)
{
    enum class Run { integer, fraction, exponent };

    JsonShape shape;
    int depth = 0, digits = 0;
    Run run = Run::integer;
    juce::juce_wchar quote = 0, previous = 0, beforePrevious = 0;
    bool escaped = false, minusWaiting = false;
    const auto isE = [] (juce::juce_wchar x) { return x == 'e' || x == 'E'; };
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        // Whitespace keeps the minus waiting: "- 5" passes, "- x" is flagged.
        if (minusWaiting && ! juce::CharacterFunctions::isWhitespace (c))
        {
            // The parser takes whatever follows a minus as the number's first digit.
            minusWaiting = false;
            if (c < '0' || c > '9')
                shape.strayMinus = true;
        }

        if (quote != 0)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == quote)
                quote = 0;
        }
        else if (c >= '0' && c <= '9')
        {
            // The parser gathers a number's integer part in 64 bits and its exponent in an
            // int; the digits after a point only go into a double.
            if (digits++ == 0)
            {
                run = previous == '.' ? Run::fraction
                    : (isE (previous) || ((previous == '+' || previous == '-') && isE (beforePrevious))) ? Run::exponent
                    : Run::integer;
            }
            if (run == Run::integer)
                shape.longestIntegerDigits = std::max (shape.longestIntegerDigits, digits);
            else if (run == Run::exponent)
                shape.longestExponentDigits = std::max (shape.longestExponentDigits, digits);
        }
        else
        {
            digits = 0;
            // The parser takes single-quoted strings too: a '"' inside one must not hide brackets.
            if (c == '"' || c == '\'')
                quote = c;
            else if (c == '[' || c == '{')
                shape.depth = std::max (shape.depth, ++depth);
            else if (c == ']' || c == '}')
                --depth;
            else if (c == '-' && ! isE (previous))
                minusWaiting = true;
        }
        beforePrevious = previous;
        previous = c;
    }
    // A minus with nothing but whitespace after it is still waiting when the text ends.
    shape.strayMinus = shape.strayMinus || minusWaiting;
    return shape;
}

juce::var parseBoundedJson (const void* data, size_t size)
{
    // The size limit comes first: it bounds the scan for a zero byte and keeps the length within
    // an int.
    if (data == nullptr || size == 0 || size > (size_t) maxDocumentBytes)
        return {};
    // JUCE steps through UTF-8 by its lead bytes without looking for the end: a stray lead
    // byte would carry its reading past the buffer, and it reads an overlong form as the ASCII
    // bracket or quote the shape check never counted. Text that is not UTF-8 is no document.
    const auto* bytes = static_cast<const char*> (data);
    const auto length = (int) (std::find (bytes, bytes + size, '\0') - bytes);
    if (length == 0 || ! isWellFormedUtf8 (bytes, (size_t) length))
        return {};
    const auto text = juce::String::fromUTF8 (bytes, length);
    const auto shape = measureJson (text);
    // The limits themselves are accepted: 64 levels pass and 65 do not, an integer part of 18
    // digits passes and one of 19 does not.
    if (shape.depth > maxNestingDepth || shape.longestIntegerDigits > maxIntegerDigits
        || shape.longestExponentDigits > maxExponentDigits || shape.strayMinus)
        return {};
    return juce::JSON::parse (text);
}

std::optional<ReleaseManifest> readReleaseManifest (const juce::var& manifest)
{
    if (! manifest.isObject())
        return std::nullopt;

    static constexpr const char* textKeys[] = { "latest_version", "release_notes", "download_url_mac",
                                                "installer_pkg_url_mac", "sha512_pkg_mac", "sha512_dmg_mac" };
    // All kinds are checked before anything is copied, so a caller never gets a half-filled
    // manifest. Missing fields are no failure: they come out as empty text, 0 or false.
    for (auto* key : textKeys)
        if (! fieldHasKind (manifest, key, Kind::text))
            return std::nullopt;
    if (! fieldHasKind (manifest, "latest_build", Kind::number) || ! fieldHasKind (manifest, "ok", Kind::flag))
        return std::nullopt;

    ReleaseManifest m;
    m.ok = manifest["ok"].isBool() && (bool) manifest["ok"];
    m.latestVersion = textOf (manifest, "latest_version");
    m.latestBuild = numberOf (manifest, "latest_build");
    m.releaseNotes = textOf (manifest, "release_notes");
    // Tells an address given as "" from one that is absent or null; diskImageUrl is empty in each
    // case.
    m.hasDiskImageUrl = isGiven (manifest["download_url_mac"]);
    m.diskImageUrl = textOf (manifest, "download_url_mac");
    m.packageUrl = textOf (manifest, "installer_pkg_url_mac");
    m.packageSha512 = textOf (manifest, "sha512_pkg_mac");
    m.diskImageSha512 = textOf (manifest, "sha512_dmg_mac");
    return m;
}

std::optional<StoredUpdateState> readStoredUpdateState (const void* data, size_t size)
{
    const auto state = parseBoundedJson (data, size);
    if (! state.isObject())
        return std::nullopt;

    StoredUpdateState s;
    // Only a real bool replaces the default of true: a 0 or "false" leaves automatic checks on.
    if (const auto& autoCheck = state["auto_check_updates"]; autoCheck.isBool())
        s.autoCheckUpdates = (bool) autoCheck;
    s.latestVersion = textOf (state, "latest_version");
    s.latestBuild = numberOf (state, "latest_build");
    s.releaseNotes = textOf (state, "release_notes");
    s.downloadUrl = textOf (state, "download_url");
    s.directInstallerUrl = textOf (state, "direct_installer_url");
    s.directInstallerSha512 = textOf (state, "direct_installer_sha512");
    return s;
}

std::optional<StoredUpdateState> loadStoredUpdateState (const juce::File& file)
{
    struct stat info {};
    const auto path = file.getFullPathName();
    // Looked at before opening, because opening a FIFO can block. stat follows links, so a link to
    // a regular file is accepted.
    if (path.isEmpty() || ::stat (path.toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode)
        || info.st_size > (off_t) maxDocumentBytes)
        return std::nullopt;

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return std::nullopt;
    // Read no further than the limit: the file may have grown since it was looked at.
    juce::MemoryBlock bytes;
    // Asking for one byte past the limit shows whether the file is too long: 1048576 bytes pass,
    // 1048577 do not.
    if (in.readIntoMemoryBlock (bytes, maxDocumentBytes + 1) > (size_t) maxDocumentBytes)
        return std::nullopt;
    // An empty file yields zero bytes and so no state, the same answer as for a missing file.
    return readStoredUpdateState (bytes.getData(), bytes.getSize());
}
} // namespace velun::updatedocs
