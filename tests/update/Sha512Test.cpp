/*
 * Checks the SHA-512 code against two independent references: fixed digests of known messages, and
 * what the system's sha512sum prints for generated files. The in-memory functions get the bytes
 * directly, while the file function reads what the test has just written, so each file must be
 * complete on disk before it is hashed. Digests are compared as hex text, 128 digits for 64 bytes.
 */
#include <gtest/gtest.h>

#include "update/Sha512.h"
#include "update/UpdateManager.h"
#include "update/UpdateRig.h"

#include <string>

namespace
{
struct KnownDigest
{
    std::string message;
    const char* hex;
};

// FIPS 180-4 example messages (one block, empty, two blocks of 896 bits).
const KnownDigest fipsVectors[] = {
    { "abc",
      "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f" },
    { "",
      "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e" },
    { "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
      "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909" },
};

TEST (Sha512, MatchesTheStandardsTestVectors)
{
    for (const auto& v : fipsVectors)
    {
        SCOPED_TRACE (v.message);
        EXPECT_EQ (velun::UpdateManager::computeSha512Hex (v.message.data(), v.message.size()), juce::String (v.hex));

        // The raw digest is checked as well. Group size 0 makes toHexString print the bytes
        // without spaces, as the vectors are written.
        unsigned char digest[64] {};
        velun::crypto::detail::sha512 (digest, reinterpret_cast<const unsigned char*> (v.message.data()), v.message.size());
        EXPECT_EQ (juce::String::toHexString (digest, 64, 0), juce::String (v.hex));
    }
}

/** What the system's sha512sum says about a file. */
juce::String sha512sumOf (const juce::File& file)
{
    juce::ChildProcess tool;
    if (! tool.start (juce::StringArray { "sha512sum", file.getFullPathName() }))
        return {};
    // The tool prints the digest, a space and the file name, so the text before the first space is
    // the digest.
    return tool.readAllProcessOutput().upToFirstOccurrenceOf (" ", false, false).trim();
}

// Lengths around the padding boundaries (112 and 128 bytes a block) and a large file.
TEST (Sha512, AgreesWithSha512sumOnFilesOfEveryPaddingCase)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("sha");
    ASSERT_TRUE (folder.createDirectory());
    // Padding adds at least 17 bytes: a marker byte and a 16-byte length. So 111 bytes fill one
    // block exactly (111 + 17 = 128) and 112 need a second; 239 fill two (256) and 240 need a
    // third.
    for (size_t length : { 0ul, 1ul, 111ul, 112ul, 127ul, 128ul, 129ul, 239ul, 240ul, 1000003ul })
    {
        SCOPED_TRACE (length);
        const auto bytes = updatetest::installerBytes (length, (juce::int64) length);
        const auto file = folder.getChildFile ("data-" + juce::String ((int) length));
        {
            // replaceWithData would delete the file for zero bytes.
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk());
            // The stream opens an existing file at its end, so an earlier run's content has to be
            // cut off first.
            ASSERT_TRUE (out.setPosition (0) && out.truncate().wasOk());
            ASSERT_TRUE (out.write (bytes.data(), bytes.size()));
        }

        const auto expected = sha512sumOf (file);
        // If sha512sum could not start, the text is empty and the test stops here.
        ASSERT_EQ (expected.length(), 128);
        EXPECT_EQ (velun::UpdateManager::computeSha512Hex (bytes.data(), bytes.size()), expected);
        EXPECT_EQ (velun::crypto::sha512HexOfFile (file), expected);
    }
}
} // namespace
