#include "platform/http/listener/ConnectionBudget.h"

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>

namespace ow::http {

namespace {
constexpr std::size_t DescriptorsPerConnection = 2;  // its socket and a file it sends
constexpr std::size_t ReservedDescriptors = 64;

std::size_t OpenDescriptors() noexcept
{
    std::size_t count = 0;
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder)
        return 0;
    while (::readdir(folder))
        ++count;
    ::closedir(folder);
    return count > 3 ? count - 3 : 0;  // ".", ".." and the folder's own descriptor
}
} // namespace

std::size_t ConnectionCap(std::size_t ALimit, std::size_t AOpen) noexcept
{
    const std::size_t used = AOpen + ReservedDescriptors;
    return ALimit > used ? std::max<std::size_t>(1, (ALimit - used) / DescriptorsPerConnection) : 1;
}

TConnectionBudget& TConnectionBudget::Instance()
{
    // Never destroyed: connections give their share back while the listener shuts down at exit.
    static TConnectionBudget* budget = new TConnectionBudget();
    return *budget;
}

void TConnectionBudget::Configure(std::size_t AMaxConnections)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    const auto descriptors = static_cast<std::size_t>(limit.rlim_cur);
    const std::size_t cap = AMaxConnections ? AMaxConnections : ConnectionCap(descriptors, OpenDescriptors());
    std::lock_guard lock(FLock);
    FCap = cap;
    FDescriptorLimit = descriptors;
}

std::size_t TConnectionBudget::DescriptorLimit() const
{
    std::lock_guard lock(FLock);
    return FDescriptorLimit;
}

std::size_t TConnectionBudget::Cap() const
{
    std::lock_guard lock(FLock);
    return FCap;
}

bool TConnectionBudget::Take(std::function<void()> AResume)
{
    std::lock_guard lock(FLock);
    if (FOpen < FCap) {
        ++FOpen;
        return true;
    }
    FWaiting.push_back(std::move(AResume));
    return false;
}

void TConnectionBudget::Give() noexcept
{
    std::vector<std::function<void()>> waiting;
    {
        std::lock_guard lock(FLock);
        --FOpen;
        waiting.swap(FWaiting);
    }
    // All of them: one whose port has closed meanwhile must not keep the others waiting; those
    // that find the cap reached again wait anew.
    for (auto& resume : waiting)
        resume();
}

} // namespace ow::http
