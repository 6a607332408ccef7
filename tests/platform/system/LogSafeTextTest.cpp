/*
 * Feeds LogSafe a table of texts and compares the results: control characters, line separators and
 * bytes that are not valid UTF-8 come out as % and two uppercase hex digits, the rest unchanged. A
 * percent sign is kept as it is, so escaped output cannot be told from a text that already held
 * "%0D".
 */
#include "platform/system/LogSafeText.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

TEST(LogSafeText, EscapesWhatCouldStartOrForgeALine)
{
    const struct {
        const char* Name;
        // A std::string, not a pointer, so that "a\0b"s keeps its three bytes across the NUL.
        std::string Text;
        std::string Logged;
    } cases[] = {
        {"plain text", "jane.doe@example.com", "jane.doe@example.com"},
        {"C0 controls and DEL", "a\r\nb\t\x7f", "a%0D%0Ab%09%7F"},
        {"NUL", "a\0b"s, "a%00b"},
        {"C1 controls", "x\xc2\x80y\xc2\x85z\xc2\x9f", "x%C2%80y%C2%85z%C2%9F"},
        {"line and paragraph separators", "a\xe2\x80\xa8[1] b\xe2\x80\xa9", "a%E2%80%A8[1] b%E2%80%A9"},
        {"other UTF-8 kept", "Zo\xc3\xab \xe2\x80\x93 \xe6\xbc\xa2 \xf0\x9f\x98\x80 \xc2\xa0", "Zo\xc3\xab \xe2\x80\x93 \xe6\xbc\xa2 \xf0\x9f\x98\x80 \xc2\xa0"},
        {"stray bytes", "\xff\xfe", "%FF%FE"},
        {"lone continuation byte", "a\x80z", "a%80z"},
        {"truncated sequence", "a\xe2\x80", "a%E2%80"},
        {"sequence cut by ASCII", "\xe2\x80" "A", "%E2%80A"},
        {"overlong form of a slash", "\xc0\xaf", "%C0%AF"},
        {"overlong three bytes", "\xe0\x80\xaf", "%E0%80%AF"},
        {"surrogate", "\xed\xa0\x80", "%ED%A0%80"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "%F4%90%80%80"},
        {"largest code point kept", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
        {"percent kept", "100%", "100%"},
    };
    for (const auto& c : cases) {
        // Names the table row in a failure message.
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ow::LogSafe(c.Text), c.Logged);
    }
}

} // namespace
