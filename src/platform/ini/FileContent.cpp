#include "platform/ini/FileContent.h"

#include "platform/system/FileDescriptor.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <unordered_map>

namespace ow::ini {

namespace {

std::chrono::nanoseconds SinceEpoch(const timespec& ATime) noexcept
{
    return std::chrono::seconds(ATime.tv_sec) + std::chrono::nanoseconds(ATime.tv_nsec);
}

bool operator==(const timespec& ALeft, const timespec& ARight) noexcept
{
    return ALeft.tv_sec == ARight.tv_sec && ALeft.tv_nsec == ARight.tv_nsec;
}

struct TCachedContent {
    TFileIdentity Identity;
    std::string Content;
};

// The program reads a handful of files by fixed names; the bound only guards against a caller
// that would name many.
constexpr std::size_t MaxCachedFiles = 64;

struct TCache {
    std::mutex Lock;
    std::unordered_map<std::string, TCachedContent> Contents;
};

// Never destroyed: a thread that still reads settings while the program ends finds it intact.
TCache& Cache()
{
    static TCache* cache = new TCache;
    return *cache;
}

}  // namespace

TFileIdentity TFileIdentity::Of(const struct stat& AInfo) noexcept
{
    return {AInfo.st_dev, AInfo.st_ino, AInfo.st_size, AInfo.st_mtim, AInfo.st_ctim};
}

bool TFileIdentity::operator==(const TFileIdentity& AOther) const noexcept
{
    return Device == AOther.Device && Inode == AOther.Inode && Size == AOther.Size && Modified == AOther.Modified &&
           Changed == AOther.Changed;
}

TFileContent ReadFileContent(const std::string& AFileName)
{
    // Non-blocking, so that a pipe of that name is refused instead of waited on. Plain reads into
    // a buffer of the file's size: a stream cost a buffer and locale set-up per file.
    TFileDescriptor file(::open(AFileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file)
        return {};
    struct stat info {};
    // A folder opens, but reading it fails.
    if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    TFileContent result;
    std::string& content = result.Bytes;
    if (info.st_size > 0)
        content.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    for (;;) {
        if (done == content.size())
            content.resize(done + 4096);  // grown since the fstat
        const ssize_t n = ::read(file.Get(), content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    content.resize(done);
    result.Identity = TFileIdentity::Of(info);
    return result;
}

std::string ReadCachedFileContent(const std::string& AFileName, std::chrono::nanoseconds ASettledAfter)
{
    struct stat info {};
    if (::stat(AFileName.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    TCache& cache = Cache();
    {
        std::lock_guard lock(cache.Lock);
        const auto cached = cache.Contents.find(AFileName);
        if (cached != cache.Contents.end() && cached->second.Identity == TFileIdentity::Of(info))
            return cached->second.Content;
    }
    // Taken before the read: a write after it gets a change time of at least this moment, less
    // one tick of the file clock, and so differs from a change time settled long before it.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    TFileContent content = ReadFileContent(AFileName);
    if (content.Identity && SinceEpoch(now) - SinceEpoch(content.Identity->Changed) >= ASettledAfter) {
        std::lock_guard lock(cache.Lock);
        if (cache.Contents.size() >= MaxCachedFiles && !cache.Contents.contains(AFileName))
            cache.Contents.clear();
        cache.Contents.insert_or_assign(AFileName, TCachedContent{*content.Identity, content.Bytes});
    }
    return std::move(content.Bytes);
}

}  // namespace ow::ini
