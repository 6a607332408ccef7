/*
 * Pins down byte-wise text helpers with literal inputs and expected results: case folding,
 * trimming, token lookup in comma lists, number output and removal of a leading byte order mark.
 * Folding touches ASCII letters alone, so the bytes of UTF-8 letters pass through unchanged. The
 * tests share no state and may run in any order.
 */
#include "platform/system/AsciiText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

using namespace ow;

TEST(AsciiText, CaseFoldsOnlyAsciiLetters)
{
    EXPECT_TRUE(EqualsNoCase("Content-Type", "content-TYPE"));
    EXPECT_FALSE(EqualsNoCase("abc", "abcd"));
    // "[" and "{" are 'A'..'Z' and 'a'..'z' shifted by one: no fold joins them.
    EXPECT_FALSE(EqualsNoCase("[", "{"));
    EXPECT_FALSE(EqualsNoCase("\xC3\x84", "\xC3\xA4"));  // Ä and ä are not ASCII
    EXPECT_EQ(LowerAscii("GZip-\xC3\x84@Z["), "gzip-\xC3\x84@z[");
    EXPECT_TRUE(StartsWithNoCase("/Vontrel/API/x", "/vontrel/api"));
    EXPECT_FALSE(StartsWithNoCase("/v", "/vontrel"));
}

TEST(AsciiText, TrimsOnlyTheBlanksAskedFor)
{
    EXPECT_EQ(TrimSpaces(" \t a b \t "), "a b");
    EXPECT_EQ(TrimSpaces("\r\na\r\n"), "\r\na\r\n");
    EXPECT_EQ(TrimSpaces(" \t "), "");
    EXPECT_EQ(TrimAny("\v\fkey\r", " \t\r\v\f"), "key");
    // The length 5 is explicit because the leading NUL would otherwise end the text at once. The
    // cast matters where char is signed: a byte such as 0xC3 would be negative and count as a
    // blank.
    EXPECT_EQ(TrimIf(std::string_view("\0\x1f x\x01", 5), [](char c) { return static_cast<unsigned char>(c) <= ' '; }),
              "x");
    EXPECT_TRUE(IsBlankText(" \t\r\n"));
    EXPECT_TRUE(IsBlankText(""));
    EXPECT_FALSE(IsBlankText(" \v "));
}

TEST(AsciiText, FindsTokensInCommaLists)
{
    EXPECT_TRUE(ListHasToken("keep-alive, Close", "close"));
    EXPECT_TRUE(ListHasToken(" close ", "close"));
    // A token must match whole: "close" is a part of both entries here.
    EXPECT_FALSE(ListHasToken("closed, x-close", "close"));
    EXPECT_FALSE(ListHasToken("", "close"));
    EXPECT_TRUE(ListHasToken(",,gzip,", "gzip"));
}

TEST(AsciiText, AppendsDigitsAndStripsTheByteOrderMark)
{
    std::string out = "n=";
    AppendDecimal(out, std::numeric_limits<std::uint64_t>::max());
    out += ' ';
    AppendDecimal(out, std::numeric_limits<std::int64_t>::min());
    out += ' ';
    AppendHex(out, 0xBEEF);
    EXPECT_EQ(out, "n=18446744073709551615 -9223372036854775808 beef");
    EXPECT_EQ(StripUtf8Bom("\xEF\xBB\xBF{}"), "{}");
    EXPECT_EQ(StripUtf8Bom("\xEF\xBB{}"), "\xEF\xBB{}");
}
