/*
 * Copies text byte by byte, replacing those below 0x20 and 0x7F with their hex form: a line feed
 * becomes "%0A".
 */
#include "logging/LogText.h"

namespace ow::logging {

void AppendEscapingControls(std::string& AOut, std::string_view AText)
{
    static const char Hex[] = "0123456789ABCDEF";
    for (char c : AText) {
        // Unsigned, so that UTF-8 bytes from 0x80 up do not compare as below 0x20.
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            AOut += '%';
            AOut += Hex[byte >> 4];
            AOut += Hex[byte & 0x0F];
        } else {
            AOut += c;
        }
    }
}

std::string EscapeControls(std::string_view AText)
{
    std::string out;
    out.reserve(AText.size());
    AppendEscapingControls(out, AText);
    return out;
}

} // namespace ow::logging
