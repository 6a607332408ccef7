#pragma once
#include <string>
#include <string_view>

namespace ow {

// UTF-8 text from bytes: a byte-order mark picks UTF-8, UTF-16 LE or UTF-16 BE and is dropped;
// without one the bytes are taken as UTF-8, the system's encoding here. Unpaired surrogates and
// an odd last byte become U+FFFD rather than failing.
std::string DecodeBomText(std::string_view ABytes);

void AppendUtf8(std::string& AOut, char32_t ACode);

} // namespace ow
