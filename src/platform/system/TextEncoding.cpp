/*
 * Turns bytes into UTF-8 according to their byte-order mark. DecodeBomText picks the encoding and
 * strips the mark; UTF-16 then goes through Utf16ToUtf8, which joins surrogate pairs and writes
 * each code point with AppendUtf8.
 */
#include "platform/system/TextEncoding.h"
#include "platform/system/AsciiText.h"

namespace ow {

namespace {

std::string Utf16ToUtf8(std::string_view ABytes, bool ABigEndian)
{
    std::string out;
    out.reserve(ABytes.size());
    auto unit = [&](std::size_t i) -> char16_t {
        auto hi = static_cast<unsigned char>(ABytes[ABigEndian ? i : i + 1]);
        auto lo = static_cast<unsigned char>(ABytes[ABigEndian ? i + 1 : i]);
        return char16_t(hi << 8 | lo);
    };
    std::size_t i = 0;
    for (; i + 1 < ABytes.size(); i += 2) {
        char16_t u = unit(i);
        // A high surrogate needs two more bytes for its partner, hence the i + 3 bound.
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < ABytes.size()) {
            char16_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
                AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(low) - 0xDC00));
                i += 2;
                continue;
            }
        }
        // Only the lone surrogate is replaced; the unit after it is decoded on its own in the next
        // round.
        AppendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? char32_t(0xFFFD) : char32_t(u));
    }
    if (i < ABytes.size())
        AppendUtf8(out, 0xFFFD);
    return out;
}

} // namespace

// Does not check ACode: surrogates and values above U+10FFFF are for the caller to keep out.
// U+20AC takes the three-byte branch and becomes E2 82 AC.
void AppendUtf8(std::string& AOut, char32_t ACode)
{
    if (ACode < 0x80) {
        AOut += char(ACode);
    } else if (ACode < 0x800) {
        AOut += char(0xC0 | (ACode >> 6));
        AOut += char(0x80 | (ACode & 0x3F));
    } else if (ACode < 0x10000) {
        AOut += char(0xE0 | (ACode >> 12));
        AOut += char(0x80 | ((ACode >> 6) & 0x3F));
        AOut += char(0x80 | (ACode & 0x3F));
    } else {
        AOut += char(0xF0 | (ACode >> 18));
        AOut += char(0x80 | ((ACode >> 12) & 0x3F));
        AOut += char(0x80 | ((ACode >> 6) & 0x3F));
        AOut += char(0x80 | (ACode & 0x3F));
    }
}

std::string DecodeBomText(std::string_view ABytes)
{
    if (ABytes.starts_with("\xEF\xBB\xBF"))
        return std::string(StripUtf8Bom(ABytes));
    if (ABytes.starts_with("\xFF\xFE"))
        return Utf16ToUtf8(ABytes.substr(2), false);
    if (ABytes.starts_with("\xFE\xFF"))
        return Utf16ToUtf8(ABytes.substr(2), true);
    return std::string(ABytes);
}

} // namespace ow
