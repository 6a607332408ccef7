#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// The ASCII text rules of the protocols and files the program reads: case folds only A-Z, and
// the blanks are those of the format at hand, never the locale's.
namespace ow {

constexpr char LowerAscii(char c) noexcept { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
// AText with its ASCII letters in lower case.
std::string LowerAscii(std::string_view AText);

bool EqualsNoCase(std::string_view ALeft, std::string_view ARight) noexcept;
bool StartsWithNoCase(std::string_view AText, std::string_view APrefix) noexcept;

// AText without the spaces and tabs around it (HTTP's optional white space).
std::string_view TrimSpaces(std::string_view AText) noexcept;
// AText without the characters around it that AIsBlank accepts.
template <class TPredicate>
constexpr std::string_view TrimIf(std::string_view AText, TPredicate AIsBlank) noexcept
{
    while (!AText.empty() && AIsBlank(AText.front()))
        AText.remove_prefix(1);
    while (!AText.empty() && AIsBlank(AText.back()))
        AText.remove_suffix(1);
    return AText;
}
// AText without the characters of ABlanks around it.
std::string_view TrimAny(std::string_view AText, std::string_view ABlanks) noexcept;
// Whether AText holds nothing but spaces, tabs and line ends.
bool IsBlankText(std::string_view AText) noexcept;

// Whether a comma-separated list ("close, keep-alive") names AToken, any case.
bool ListHasToken(std::string_view AList, std::string_view AToken) noexcept;

// Takes exactly ACount decimal digits from the front of AText into AValue; false, and AText as
// it was, when they are not there.
bool ReadDigits(std::string_view& AText, int ACount, int& AValue) noexcept;
// Takes AChar from the front of AText; false when AText does not start with it.
bool Skip(std::string_view& AText, char AChar) noexcept;

// Appends AValue's decimal or lower-case hexadecimal digits.
void AppendDecimal(std::string& AOut, std::uint64_t AValue);
void AppendDecimal(std::string& AOut, std::int64_t AValue);
void AppendHex(std::string& AOut, std::uint64_t AValue);

// AText without a leading UTF-8 byte-order mark, which some Windows tools write.
std::string_view StripUtf8Bom(std::string_view AText) noexcept;

} // namespace ow
