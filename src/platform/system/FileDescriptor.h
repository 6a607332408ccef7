/*
 * Ties a descriptor's lifetime to one object: moves pass it on through Release, which leaves -1
 * behind, while destruction and replacement close it through Reset.
 */
#pragma once
#include <unistd.h>

namespace ow {

// The one owner of an open file descriptor: closes it when destroyed or replaced.
class TFileDescriptor {
public:
    TFileDescriptor() noexcept = default;
    explicit TFileDescriptor(int AFd) noexcept : FFd(AFd) {}
    ~TFileDescriptor() { Reset(); }
    TFileDescriptor(TFileDescriptor&& AOther) noexcept : FFd(AOther.Release()) {}
    TFileDescriptor& operator=(TFileDescriptor&& AOther) noexcept
    {
        if (this != &AOther)
            Reset(AOther.Release());
        return *this;
    }
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;

    int Get() const noexcept { return FFd; }
    // 0 is a valid descriptor, so only negative values count as empty.
    explicit operator bool() const noexcept { return FFd >= 0; }
    // The caller takes over closing the returned descriptor.
    int Release() noexcept
    {
        const int fd = FFd;
        FFd = -1;
        return fd;
    }
    // AFd must not be the descriptor already held, since that one is closed before AFd is stored.
    void Reset(int AFd = -1) noexcept
    {
        if (FFd >= 0)
            ::close(FFd);
        FFd = AFd;
    }

private:
    int FFd = -1;
};

} // namespace ow
