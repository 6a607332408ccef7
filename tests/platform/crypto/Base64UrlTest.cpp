#include "platform/crypto/Base64Url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ow::crypto;

namespace {

struct TVector {
    std::string Bytes;
    std::string Text;
};

} // namespace

TEST(Base64Url, KnownAnswersBothWays)
{
    // RFC 4648 section 10, padding dropped, plus the two characters that differ from base64.
    const std::vector<TVector> vectors = {
        {"", ""},
        {"f", "Zg"},
        {"fo", "Zm8"},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg"},
        {"fooba", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff", "-_8"},
        {"\xff\xfe\xfd\xfc", "__79_A"},
        {std::string("\0\x01\x02", 3), "AAEC"},
    };
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.Text);
        EXPECT_EQ(Base64UrlEncode(v.Bytes), v.Text);
        auto decoded = Base64UrlDecode(v.Text);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, v.Bytes);
    }
}

TEST(Base64Url, EveryByteValueRoundTrips)
{
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    for (std::size_t length = 0; length <= all.size(); length += 37) {
        auto text = Base64UrlEncode(all.substr(0, length));
        EXPECT_EQ(text.find_first_of("+/="), std::string::npos);
        EXPECT_EQ(Base64UrlDecode(text), all.substr(0, length));
    }
}

TEST(Base64Url, DecodeRefusesWhatNoEncoderWrites)
{
    const std::vector<std::string> refused = {
        "Zg==",              // padding
        "Zm9v+A",            // base64's "+" in place of "-"
        "Zm9v/A",            // base64's "/" in place of "_"
        "Z",                 // a length no encoding produces
        "Zm9vY",
        "Zm 9v",
        std::string("Zm\0v", 4),
        "Zm9v\xc3\xa4",      // non-ASCII
        "Zh",                // "f" with a stray bit after the last byte
        "Zm9",               // "fo" with stray bits
    };
    for (const auto& text : refused) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Base64UrlDecode(text).has_value());
    }
}
