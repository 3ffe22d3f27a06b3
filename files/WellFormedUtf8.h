#pragma once
// Whether text from outside (a host's state block, a snapshot file, a downloaded document) is
// UTF-8 that means what its bytes say.
//
// The framework's own check passes overlong forms, and its decoder then reads "\xC0\xBC" as '<'.
// Our pre-checks scan bytes, so such text would show them one document and the framework's
// parser another; every byte below 0x80 must be the character it is, and nothing else may be.

#include <cstddef>

namespace velun
{
/** True when the bytes before the first zero byte (or all `length` of them) are well-formed
    UTF-8: no overlong form, no stray or missing continuation byte, nothing past U+10FFFF.
    Encoded surrogates pass, as the framework writes a string holding one (a JSON "\ud83d"
    escape makes one) that way and reads it back as the same character. */
bool isWellFormedUtf8 (const char* bytes, size_t length) noexcept;
} // namespace velun
