#include "config/ConfigText.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ow::config {

namespace {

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

// Unpaired surrogates and an odd last byte become U+FFFD rather than failing the whole file.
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
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < ABytes.size()) {
            char16_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(low) - 0xDC00));
                i += 2;
                continue;
            }
        }
        AppendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? char32_t(0xFFFD) : char32_t(u));
    }
    if (i < ABytes.size())
        AppendUtf8(out, 0xFFFD);
    return out;
}

} // namespace

std::string ReadConfigFile(const std::string& AFileName)
{
    int fd = ::open(AFileName.c_str(), O_RDONLY | O_CLOEXEC);
    std::string bytes;
    int error = fd < 0 ? errno : 0;
    char buffer[16384];
    while (error == 0) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            bytes.append(buffer, std::size_t(n));
        else if (n == 0)
            break;
        else if (errno != EINTR)
            error = errno;
    }
    if (fd >= 0)
        ::close(fd);
    if (error != 0)
        throw EConfigError("Cannot read the configuration file " + AFileName + ": " + std::strerror(error));
    return bytes;
}

std::string DecodeConfigText(const std::string& ABytes)
{
    std::string_view bytes = ABytes;
    std::string text;
    if (bytes.starts_with("\xEF\xBB\xBF"))
        text = bytes.substr(3);
    else if (bytes.starts_with("\xFF\xFE"))
        text = Utf16ToUtf8(bytes.substr(2), false);
    else if (bytes.starts_with("\xFE\xFF"))
        text = Utf16ToUtf8(bytes.substr(2), true);
    else
        text = bytes;
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
        throw EConfigError("The configuration file is empty");
    return text;
}

} // namespace ow::config
