/*
 * Answers GET and HEAD requests with files from one root folder. Handle turns the raw URL path
 * into a decoded relative path, obtains the open root folder, and opens the target beneath it; a
 * folder leads to a redirect or to its index file, and a regular file becomes the response body.
 * Names that do not resolve end as 404, while other open errors are thrown. The root descriptor is
 * shared between requests under a lock and replaced when the root's name leads to another folder.
 */
#include "platform/http/static/StaticFileServer.h"
#include "platform/system/FileDescriptor.h"

#include "platform/http/static/HttpDate.h"
#include "platform/http/static/MimeTypes.h"
#include "platform/http/static/OpenBeneath.h"
#include "platform/system/Exceptions.h"

#include <boost/url/parse.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace ow::http {

namespace {
// Tried in this order, so "index.html" wins where both exist.
constexpr std::array<const char*, 2> IndexFiles{"index.html", "index.htm"};

int HexValue(char c) noexcept
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Returns false for a "%" without two hex digits after it, with AOut then holding only the part
// before. A "+" stays a plus.
bool PercentDecode(std::string_view AText, std::string& AOut)
{
    AOut.clear();
    for (std::size_t i = 0; i < AText.size(); ++i) {
        if (AText[i] != '%') {
            AOut.push_back(AText[i]);
            continue;
        }
        if (i + 2 >= AText.size())
            return false;
        const int high = HexValue(AText[i + 1]), low = HexValue(AText[i + 2]);
        if (high < 0 || low < 0)
            return false;
        // "%2e" gives 2 * 16 + 14 = 46, the dot.
        AOut.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return true;
}

// A segment that could name something other than one entry of its folder.
bool IsUnsafeSegment(std::string_view ASegment) noexcept
{
    // The explicit length of 3 keeps the NUL in the set; taken as a C string, the literal would
    // end before it.
    return ASegment == "." || ASegment == ".." || ASegment.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos;
}

// Turns open()'s errno into the answer: absent is 404, anything else a server-side failure.
bool IsAbsent(int AError) noexcept
{
    // Errors outside this list, such as EACCES or EMFILE, make Handle throw instead of answering
    // 404.
    switch (AError) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EXDEV:
    case ENXIO:
    case ENODEV:
        return true;
    default:
        return false;
    }
}

[[noreturn]] void ThrowCannotOpen(const std::string& APath, int AError)
{
    throw EInOutError("Cannot open file \"" + APath + "\": " + std::strerror(AError));
}

void NotFound(THttpResponse& AResponse)
{
    AResponse.Reset();
    AResponse.SetStatus(404);
}
} // namespace

TStaticFileServer::TStaticFileServer(const std::string& ABaseUrl, const std::string& ARootFolder)
{
    SetBaseUrl(ABaseUrl);
    SetRootFolder(ARootFolder);
}

void TStaticFileServer::SetBaseUrl(const std::string& ABaseUrl)
{
    auto url = boost::urls::parse_absolute_uri(ABaseUrl);
    if (!url)
        throw Exception("Invalid base URL \"" + ABaseUrl + "\"");
    // Empty segments are dropped, so a base with or without a trailing slash gives the same list.
    // The members change only after the URL has parsed.
    std::vector<std::string> segments;
    for (auto segment : url->segments())
        if (!segment.empty())
            segments.emplace_back(segment);
    FBaseUrl = ABaseUrl;
    FBaseAuthority = url->encoded_authority();
    FBaseSegments = std::move(segments);
}

// An open root folder with the identity it had when opened. Requests hold it through a shared_ptr,
// so replacing FRoot does not close the descriptor under one still using it.
struct TStaticFileServer::TRootFolder {
    TRootFolder(int AFd, const struct stat& AInfo) noexcept : Fd(AFd), Device(AInfo.st_dev), Inode(AInfo.st_ino) {}

    const TFileDescriptor Fd;
    const dev_t Device;
    const ino_t Inode;
};

TStaticFileServer::~TStaticFileServer() = default;

std::shared_ptr<const TStaticFileServer::TRootFolder> TStaticFileServer::Root(int& AError) const
{
    struct stat named{};
    if (::stat(FRootPath.c_str(), &named) != 0) {
        AError = errno;
        return nullptr;
    }
    {
        // The lock covers only the comparison and the pointer copy, not the system calls. Two
        // threads may therefore both open a new root; the later one stays cached and the other
        // lives until its request ends.
        std::lock_guard lock(FRootLock);
        if (FRoot && FRoot->Device == named.st_dev && FRoot->Inode == named.st_ino)
            return FRoot;
    }
    // O_PATH yields a descriptor that serves as a starting point for lookups without needing read
    // permission on the folder itself.
    const int fd = ::open(FRootPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat opened{};
    // The identity is taken from the descriptor, not from the earlier stat, since the name may
    // have come to lead elsewhere in between.
    if (fd < 0 || ::fstat(fd, &opened) != 0) {
        AError = errno;
        if (fd >= 0)
            ::close(fd);
        return nullptr;
    }
    auto root = std::make_shared<const TRootFolder>(fd, opened);
    std::lock_guard lock(FRootLock);
    FRoot = root;
    return root;
}

void TStaticFileServer::SetRootFolder(const std::string& ARootFolder)
{
    {
        std::lock_guard lock(FRootLock);
        FRoot.reset();
    }
    std::filesystem::path root(ARootFolder.empty() ? "." : ARootFolder);
    if (root.is_relative())
        root = std::filesystem::current_path() / root;
    FRootFolder = ARootFolder;
    // Normalised as text only: symbolic links stay in the path and are followed again by each stat
    // in Root.
    FRootPath = root.lexically_normal().string();
}

// With the base segment "app", "/App//js/a%20b.js" gives "js/a b.js": the base matches without
// regard to case, the empty segment is skipped, and the rest keeps its case.
bool TStaticFileServer::RelativePath(const THttpRequest& ARequest, std::string& APath) const
{
    std::string_view rest = ARequest.RawPath;
    if (!rest.starts_with('/'))
        return false;
    APath.clear();
    std::string segment;
    std::size_t index = 0;
    while (!rest.empty()) {
        rest.remove_prefix(1);  // the "/"
        const auto slash = rest.find('/');
        const std::string_view raw = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        // Decoded before judging, so that "%2e%2e" and "%2f" are seen for what they are.
        if (!PercentDecode(raw, segment))
            return false;
        if (segment.empty())
            continue;
        if (index < FBaseSegments.size()) {
            if (!EqualsNoCase(segment, FBaseSegments[index++]))
                return false;
            continue;
        }
        if (IsUnsafeSegment(segment))
            return false;
        if (!APath.empty())
            APath.push_back('/');
        APath += segment;
    }
    // The path ended before the whole base was matched.
    if (index < FBaseSegments.size())
        return false;
    // The base itself was asked for; an empty path would fail to open, while "." names the root
    // folder.
    if (APath.empty())
        APath = ".";
    return true;
}

void TStaticFileServer::Redirect(THttpServerContext& AContext) const
{
    const THttpRequest& request = AContext.Request();
    std::string_view authority = request.Host();
    if (authority.empty())
        authority = FBaseAuthority;
    // Relative links in an index page resolve against the folder only when the URL ends in a
    // slash. Path and query are reused in raw form, so "/docs?x=1" becomes "/docs/?x=1" without
    // encoding anything again.
    std::string location = request.Scheme + "://" + std::string(authority) + request.RawPath + "/";
    if (request.HasQuery)
        location += "?" + request.RawQuery;
    THttpResponse& response = AContext.Response();
    response.Reset();
    response.SetStatus(301);
    response.Headers.Set("Location", std::move(location));
}

void TStaticFileServer::Handle(THttpServerContext& AContext) const
{
    const THttpRequest& request = AContext.Request();
    THttpResponse& response = AContext.Response();
    if (request.Method != "GET" && request.Method != "HEAD") {
        response.Reset();
        response.SetMethodNotAllowed("GET, HEAD");
        return;
    }
    std::string path;
    if (!RelativePath(request, path))
        return NotFound(response);

    int rootError = 0;
    // Held until Handle returns, which keeps the descriptor in root open even if another request
    // replaces the cached folder.
    const auto rootFolder = Root(rootError);
    if (!rootFolder) {
        if (IsAbsent(rootError))
            return NotFound(response);
        ThrowCannotOpen(FRootFolder, rootError);
    }
    const int root = rootFolder->Fd.Get();

    // Gives -1 for an absent file and throws on other failures. AInfo describes the opened
    // descriptor, not whatever the name leads to later.
    auto open = [&](const std::string& ARelative, struct stat& AInfo) -> int {
        const int fd = OpenBeneath(root, ARelative);
        if (fd < 0) {
            if (IsAbsent(-fd))
                return -1;
            ThrowCannotOpen(ARelative, -fd);
        }
        if (::fstat(fd, &AInfo) != 0) {
            // Saved first, because close may overwrite errno.
            const int error = errno;
            ::close(fd);
            ThrowCannotOpen(ARelative, error);
        }
        return fd;
    };

    struct stat info{};
    TFileDescriptor file(open(path, info));
    if (file.Get() < 0)
        return NotFound(response);
    std::string served = path;
    if (S_ISDIR(info.st_mode)) {
        if (!request.RawPath.ends_with('/'))
            return Redirect(AContext);
        TFileDescriptor index(-1);
        for (const char* name : IndexFiles) {
            const std::string candidate = path == "." ? std::string(name) : path + "/" + name;
            // This overwrites info, so on a match the size and date below are those of the index
            // file, not of the folder.
            TFileDescriptor fd(open(candidate, info));
            if (fd.Get() >= 0 && S_ISREG(info.st_mode)) {
                index = TFileDescriptor(fd.Release());
                served = candidate;
                break;
            }
        }
        if (index.Get() < 0)
            return NotFound(response);
        file = TFileDescriptor(index.Release());
    } else if (!S_ISREG(info.st_mode) || request.RawPath.ends_with('/')) {
        // A FIFO or device is not served, nor is a regular file asked for with a trailing slash.
        return NotFound(response);
    }

    response.Reset();
    response.SetStatus(200);
    response.Headers.Set("Last-Modified", FormatHttpDate(info.st_mtime));
    // For a folder, served names the index file, so the type comes from its extension.
    response.Headers.Set("Content-Type", std::string(MediaTypeForFileName(served)));
    // Release hands the descriptor over to the body. The length is the size seen by fstat, and
    // HEAD gets the same body as GET here.
    response.SetFileBody(TFileBody::FromDescriptor(file.Release(), static_cast<std::uint64_t>(info.st_size)));
}

} // namespace ow::http
