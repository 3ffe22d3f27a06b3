#include <gtest/gtest.h>

#include "files/WellFormedUtf8.h"

#include <string>

// Each case is the bytes and whether they are well-formed; the edges of every row of the
// standard's table of well-formed sequences, and the overlong forms the framework decodes as
// ASCII.
TEST (WellFormedUtf8, TakesEveryWellFormedSequenceAndNothingElse)
{
    struct Case { std::string bytes; bool wellFormed; };
    const Case cases[] = {
        { "", true },
        { "<VelunState a=\"1\"/>", true },
        { "\xc2\x80 \xdf\xbf", true },                    // two bytes, lowest and highest
        { "\xe0\xa0\x80 \xef\xbf\xbf", true },            // three bytes
        { "\xed\xa0\x80", true },                         // an encoded surrogate, as the framework writes one
        { "\xf0\x90\x80\x80 \xf4\x8f\xbf\xbf", true },    // four bytes, up to U+10FFFF
        { "\xc0\xbc", false },                            // '<' in two bytes
        { "\xc1\xbf", false },
        { "\xe0\x80\xbc", false },                        // '<' in three bytes
        { "\xe0\x9f\xbf", false },
        { "\xf0\x80\x80\xbc", false },                    // '<' in four bytes
        { "\xf0\x8f\xbf\xbf", false },
        { "\xf4\x90\x80\x80", false },                    // past U+10FFFF
        { "\xf5\x80\x80\x80", false },
        { "\xff", false },
        { "\x80", false },                                // a continuation byte alone
        { "\xc3", false },                                // a sequence cut off by the end ...
        { "\xe2\x82", false },
        { "\xc3(", false },                               // ... or by an ASCII byte
        { std::string ("\xe2\x82\0\xac", 4), false },     // ... or by the zero byte
        { std::string ("ok\0\xff", 4), true },            // nothing after the zero byte is read
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::PrintToString (c.bytes));
        EXPECT_EQ (velun::isWellFormedUtf8 (c.bytes.data(), c.bytes.size()), c.wellFormed);
    }
}

TEST (WellFormedUtf8, ReadsNoFurtherThanTheLengthItIsGiven)
{
    const char bytes[] = "a\xc3\xa9";
    EXPECT_FALSE (velun::isWellFormedUtf8 (bytes, 2));   // the sequence is cut by the length
    EXPECT_TRUE (velun::isWellFormedUtf8 (bytes, 3));
}
