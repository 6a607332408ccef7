/*
 * Turns a configuration file into text in two steps, raw bytes and then decoding, with
 * EConfigError for an unreadable or blank file.
 */
#include "config/ConfigText.h"
#include "platform/system/AsciiText.h"

#include "platform/system/TextEncoding.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ow::config {

std::string ReadConfigFile(const std::string& AFileName)
{
    int fd = ::open(AFileName.c_str(), O_RDONLY | O_CLOEXEC);
    std::string bytes;
    // Saved at once, because the close below may overwrite errno before the message is built.
    int error = fd < 0 ? errno : 0;
    char buffer[16384];
    // A failed open skips the loop, and a read interrupted by a signal is simply repeated.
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
    std::string text = DecodeBomText(ABytes);
    if (IsBlankText(text))
        throw EConfigError("The configuration file is empty");
    return text;
}

} // namespace ow::config
