#include "FreePort.h"

#include "platform/system/FileDescriptor.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>

namespace ow::test {
namespace {

// The ports the kernel hands to connect() and bind(0); a port found free there can be taken by
// any outgoing connection in the moment before the program binds it.
std::pair<int, int> EphemeralRange()
{
    std::ifstream file("/proc/sys/net/ipv4/ip_local_port_range");
    int low = 32768, high = 60999;
    file >> low >> high;
    return {low, high};
}

// The widest range of unprivileged ports outside the ephemeral one.
std::pair<int, int> CandidateRange()
{
    const auto [low, high] = EphemeralRange();
    const int below = low - 10000, above = 65535 - high;
    if (below >= above)
        return {10000, low - 1};
    return {high + 1, 65535};
}

// Nothing bound to the port on any address, in the way the program binds it: one socket on
// [::] that takes both families, or IPv4 alone where the system has no IPv6.
bool Bindable(int APort)
{
    const auto port = htons(static_cast<std::uint16_t>(APort));
    if (TFileDescriptor fd(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0)); fd) {
        int off = 0;
        ::setsockopt(fd.Get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_any;
        address.sin6_port = port;
        return ::bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    TFileDescriptor fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = port;
    return fd && ::bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

// Tests run as separate processes at once: each claims its ports with a lock that the system
// drops when the process ends, however it ends.
std::filesystem::path ClaimFolder()
{
    auto folder = std::filesystem::temp_directory_path() / ("ow-test-ports-" + std::to_string(::getuid()));
    ::mkdir(folder.c_str(), 0700);
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid())
        throw std::runtime_error("the port claim folder is not this user's own: " + folder.string());
    return folder;
}

// Held while its descriptor is open. The lock is one of the open file, so this process's own
// claims refuse it too.
TFileDescriptor Claim(const std::filesystem::path& AFolder, int APort)
{
    const auto file = AFolder / std::to_string(APort);
    TFileDescriptor fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd && ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0)
        fd.Reset();
    return fd;
}

}  // namespace

int FreePort()
{
    static std::mutex lock;
    std::lock_guard guard(lock);
    static const auto folder = ClaimFolder();
    static std::mt19937 random{std::random_device{}()};
    const auto [low, high] = CandidateRange();
    std::uniform_int_distribution<int> pick(low, high);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const int port = pick(random);
        auto claim = Claim(folder, port);
        if (claim && Bindable(port)) {
            claim.Release();  // held until the process ends
            return port;
        }
    }
    throw std::runtime_error("no free port");
}

}  // namespace ow::test
