#pragma once
// Reading a settings file whole, and a process-wide cache of what was read: settings are read at
// every request, and under load every thread opening the same few files queued in the kernel for
// them, several microseconds an open. A cached content is given only while the file's identity
// (device, inode, size, modification and change times) is still the one it was read with, so an
// edit or a replacement is seen by the next reader as before.
#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <string>

namespace ow::ini {

// What tells one content of a file from another.
struct TFileIdentity {
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    timespec Modified{};
    timespec Changed{};

    static TFileIdentity Of(const struct stat& AInfo) noexcept;
    bool operator==(const TFileIdentity& AOther) const noexcept;
};

struct TFileContent {
    // Empty when the file cannot be opened or is not a regular file; what was read when reading
    // fails.
    std::string Bytes;
    // Of the file that was read; none when none was.
    std::optional<TFileIdentity> Identity;
};

TFileContent ReadFileContent(const std::string& AFileName);

// The same bytes, from the cache while the file is unchanged. A file is kept only once its last
// change lies ASettledAfter in the past when it is read: file times come from a coarse clock, and
// two writes of the same size within one of its ticks would otherwise look alike.
std::string ReadCachedFileContent(const std::string& AFileName,
                                  std::chrono::nanoseconds ASettledAfter = std::chrono::seconds(2));

}  // namespace ow::ini
