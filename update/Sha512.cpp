/*
 * Hashes data with nettle and writes digests as lower-case hex, in one call or in pieces. A hasher
 * is set up by its constructor, fed in stream order and closed by finishHex; sha512HexOfFile
 * drives that same sequence in 64 KiB chunks.
 */
#include "update/Sha512.h"

#include <nettle/sha2.h>

namespace velun::crypto
{
namespace
{
    juce::String toLowerHex (const unsigned char* bytes, size_t count)
    {
        static constexpr char digits[] = "0123456789abcdef";
        std::string text (count * 2, '0');
        for (size_t i = 0; i < count; ++i)
        {
            // High nibble first: a byte 0xa7 becomes 'a', then '7'.
            text[2 * i] = digits[bytes[i] >> 4];
            text[2 * i + 1] = digits[bytes[i] & 0x0f];
        }
        return juce::String (text);
    }
} // namespace

namespace detail
{
    void sha512 (unsigned char* digest64, const unsigned char* data, size_t length)
    {
        sha512_ctx context;
        sha512_init (&context);
        if (length > 0)
            sha512_update (&context, length, data);
        sha512_digest (&context, SHA512_DIGEST_SIZE, digest64);
    }
} // namespace detail

juce::String sha512Hex (const void* data, size_t length)
{
    unsigned char digest[SHA512_DIGEST_SIZE];
    detail::sha512 (digest, static_cast<const unsigned char*> (data), length);
    return toLowerHex (digest, sizeof (digest));
}

struct Sha512Hasher::Context
{
    sha512_ctx state;
};

Sha512Hasher::Sha512Hasher() : context (std::make_unique<Context>())
{
    sha512_init (&context->state);
}

// Defaulted here, where Context is complete, because unique_ptr must see the whole type to delete
// it.
Sha512Hasher::~Sha512Hasher() = default;

void Sha512Hasher::update (const void* data, size_t length)
{
    if (length > 0)
        sha512_update (&context->state, length, static_cast<const unsigned char*> (data));
}

juce::String Sha512Hasher::finishHex()
{
    unsigned char digest[SHA512_DIGEST_SIZE];
    // nettle resets the context here, so a second call would not repeat this digest.
    sha512_digest (&context->state, SHA512_DIGEST_SIZE, digest);
    return toLowerHex (digest, sizeof (digest));
}

juce::String sha512HexOfFile (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};

    Sha512Hasher hasher;
    juce::HeapBlock<unsigned char> chunk (65536);
    for (;;)
    {
        const int got = in.read (chunk.get(), 65536);
        if (got < 0)
            return {};
        if (got == 0)
            break;
        hasher.update (chunk.get(), (size_t) got);
    }
    // A read error can also end the loop with zero bytes; without this test the digest of a
    // partial file would pass for the whole.
    if (in.getStatus().failed())
        return {};
    return hasher.finishHex();
}
} // namespace velun::crypto
