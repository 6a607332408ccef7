#include "platform/http/static/OpenBeneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <string_view>

namespace ow::http {

namespace {
constexpr int OpenFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// Kernels before 5.6, and some container sandboxes, have no openat2.
std::atomic<bool> openat2Missing{false};

std::string DescriptorPath(int AFd)
{
    char link[PATH_MAX];
    const std::string proc = "/proc/self/fd/" + std::to_string(AFd);
    const ssize_t length = ::readlink(proc.c_str(), link, sizeof link);
    if (length <= 0 || length == static_cast<ssize_t>(sizeof link))
        return {};
    return std::string(link, static_cast<std::size_t>(length));
}

// Opens normally, then asks the kernel where the file it opened really lies: this judges the
// object actually opened, so a link swapped in between cannot slip through.
int OpenAndVerify(int ARootFd, const std::string& ARelativePath)
{
    const int fd = ::openat(ARootFd, ARelativePath.c_str(), OpenFlags);
    if (fd < 0)
        return -errno;
    const std::string root = DescriptorPath(ARootFd);
    const std::string opened = DescriptorPath(fd);
    const bool inside = !root.empty() && !opened.empty() &&
                        (opened == root || (opened.starts_with(root) &&
                                            (root.ends_with('/') || opened[root.size()] == '/')));
    if (!inside) {
        ::close(fd);
        return -ENOENT;
    }
    return fd;
}
} // namespace

int OpenBeneath(int ARootFd, const std::string& ARelativePath) noexcept
{
    try {
        if (!openat2Missing.load(std::memory_order_relaxed)) {
            open_how how{};
            how.flags = OpenFlags;
            how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
            const long fd = ::syscall(SYS_openat2, ARootFd, ARelativePath.c_str(), &how, sizeof how);
            if (fd >= 0)
                return static_cast<int>(fd);
            const int error = errno;
            if (error == ENOSYS || error == EPERM)
                openat2Missing.store(true, std::memory_order_relaxed);
            // EXDEV: the path left the folder, or went through an absolute link, which may
            // still end inside; the check below tells which.
            else if (error != EXDEV)
                return -error;
        }
        return OpenAndVerify(ARootFd, ARelativePath);
    } catch (...) {
        return -ENOMEM;
    }
}

} // namespace ow::http
