#include "platform/system/LogSafeText.h"

namespace ow {

namespace {

void AppendEscaped(std::string& AOut, std::string_view ABytes)
{
    static const char hex[] = "0123456789ABCDEF";
    for (char c : ABytes) {
        const auto byte = static_cast<unsigned char>(c);
        AOut += '%';
        AOut += hex[byte >> 4];
        AOut += hex[byte & 0x0F];
    }
}

bool IsContinuation(unsigned char AByte) noexcept
{
    return (AByte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at the start of AText and its code point; 0 when the
// first byte starts none (RFC 3629: no overlong forms, no surrogates, nothing past U+10FFFF).
std::size_t Sequence(std::string_view AText, char32_t& ACode) noexcept
{
    const auto first = static_cast<unsigned char>(AText[0]);
    std::size_t length;
    char32_t minimum;
    if (first < 0x80) {
        ACode = first;
        return 1;
    }
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
        minimum = 0x80;
        ACode = first & 0x1F;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        minimum = 0x800;
        ACode = first & 0x0F;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        minimum = 0x10000;
        ACode = first & 0x07;
    } else {
        return 0;
    }
    if (AText.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(AText[i]);
        if (!IsContinuation(byte))
            return 0;
        ACode = (ACode << 6) | (byte & 0x3F);
    }
    if (ACode < minimum || ACode > 0x10FFFF || (ACode >= 0xD800 && ACode <= 0xDFFF))
        return 0;
    return length;
}

bool BreaksLines(char32_t ACode) noexcept
{
    return ACode < 0x20 || (ACode >= 0x7F && ACode <= 0x9F) || ACode == 0x2028 || ACode == 0x2029;
}

} // namespace

void AppendLogSafe(std::string& AOut, std::string_view AText)
{
    while (!AText.empty()) {
        char32_t code = 0;
        std::size_t length = Sequence(AText, code);
        if (length == 0) {
            AppendEscaped(AOut, AText.substr(0, 1));  // one byte at a time: the next may start a valid one
            AText.remove_prefix(1);
            continue;
        }
        if (BreaksLines(code))
            AppendEscaped(AOut, AText.substr(0, length));
        else
            AOut.append(AText.substr(0, length));
        AText.remove_prefix(length);
    }
}

std::string LogSafe(std::string_view AText)
{
    std::string out;
    out.reserve(AText.size());
    AppendLogSafe(out, AText);
    return out;
}

} // namespace ow
