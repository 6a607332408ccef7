/*
 * Helpers that compare, trim, scan and convert text without using a locale. The case-insensitive
 * ones rest on the LowerAscii for a single character. ReadDigits and Skip are parser steps: they
 * move the caller's view forward on success and leave it untouched on failure. The trimming
 * functions return views into their argument, so its text has to outlive the result.
 */
#include "platform/system/AsciiText.h"

#include <algorithm>
#include <charconv>

namespace ow {

std::string LowerAscii(std::string_view AText)
{
    std::string text(AText);
    for (char& c : text)
        c = LowerAscii(c);
    return text;
}

bool EqualsNoCase(std::string_view ALeft, std::string_view ARight) noexcept
{
    return ALeft.size() == ARight.size() &&
           std::equal(ALeft.begin(), ALeft.end(), ARight.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

bool StartsWithNoCase(std::string_view AText, std::string_view APrefix) noexcept
{
    // An empty prefix matches any text, which is how a server at the root accepts paths in
    // Dispatch.
    return AText.size() >= APrefix.size() && EqualsNoCase(AText.substr(0, APrefix.size()), APrefix);
}

std::string_view TrimAny(std::string_view AText, std::string_view ABlanks) noexcept
{
    // Blank text returns early, so the search from the end below is sure to find something: " ab "
    // has first 1 and last 2, length 2.
    const auto first = AText.find_first_not_of(ABlanks);
    if (first == std::string_view::npos)
        return {};
    return AText.substr(first, AText.find_last_not_of(ABlanks) - first + 1);
}

std::string_view TrimSpaces(std::string_view AText) noexcept { return TrimAny(AText, " \t"); }

bool IsBlankText(std::string_view AText) noexcept { return AText.find_first_not_of(" \t\r\n") == std::string_view::npos; }

bool ListHasToken(std::string_view AList, std::string_view AToken) noexcept
{
    while (!AList.empty()) {
        // Without a comma the position is npos: substr then takes the whole rest, and the list is
        // emptied to end the loop.
        auto comma = AList.find(',');
        if (EqualsNoCase(TrimSpaces(AList.substr(0, comma)), AToken))
            return true;
        AList = comma == std::string_view::npos ? std::string_view() : AList.substr(comma + 1);
    }
    return false;
}

namespace {
void AppendDigits(std::string& AOut, std::integral auto AValue, int ABase)
{
    // The longest 64-bit value takes 20 characters in decimal, sign included, and 16 in hex, so
    // to_chars cannot run out of room.
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, AValue, ABase);
    AOut.append(digits, result.ptr);
}
} // namespace

void AppendDecimal(std::string& AOut, std::uint64_t AValue) { AppendDigits(AOut, AValue, 10); }
void AppendDecimal(std::string& AOut, std::int64_t AValue) { AppendDigits(AOut, AValue, 10); }
void AppendHex(std::string& AOut, std::uint64_t AValue) { AppendDigits(AOut, AValue, 16); }

bool ReadDigits(std::string_view& AText, int ACount, int& AValue) noexcept
{
    if (AText.size() < std::size_t(ACount))
        return false;
    // Collected in a local so that a bad character leaves both arguments unchanged. With ACount 4,
    // "2024-05" gives 2024 and leaves "-05".
    int value = 0;
    for (int i = 0; i < ACount; ++i) {
        const char c = AText[std::size_t(i)];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    AValue = value;
    AText.remove_prefix(std::size_t(ACount));
    return true;
}

bool Skip(std::string_view& AText, char AChar) noexcept
{
    if (AText.empty() || AText.front() != AChar)
        return false;
    AText.remove_prefix(1);
    return true;
}

std::string_view StripUtf8Bom(std::string_view AText) noexcept
{
    if (AText.starts_with("\xEF\xBB\xBF"))
        AText.remove_prefix(3);
    return AText;
}

} // namespace ow
