#pragma once
// SHA-512 (FIPS 180-4), computed by nettle, for checking downloaded installers.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace velun::crypto
{
namespace detail
{
    /** Writes the 64-byte SHA-512 digest of `length` bytes at `data` into `digest64`. */
    void sha512 (unsigned char* digest64, const unsigned char* data, size_t length);
} // namespace detail

/** The digest as 128 lower-case hexadecimal characters, high nibble first. */
juce::String sha512Hex (const void* data, size_t length);

/** SHA-512 of bytes fed in pieces as they arrive, so nothing has to be kept to be hashed. */
class Sha512Hasher
{
public:
    Sha512Hasher();
    ~Sha512Hasher();

    void update (const void* data, size_t length);
    /** The digest of everything fed so far as 128 lower-case hex characters; ends the hashing. */
    juce::String finishHex();

private:
    struct Context;
    std::unique_ptr<Context> context;

    JUCE_DECLARE_NON_COPYABLE (Sha512Hasher)
};

/** The SHA-512 of a whole file as lower-case hex, read in chunks; empty when it can't be read. */
juce::String sha512HexOfFile (const juce::File& file);
} // namespace velun::crypto
