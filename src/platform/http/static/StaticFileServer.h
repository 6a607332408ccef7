#pragma once
#include "platform/http/HttpContext.h"

#include <atomic>
#include <string>
#include <vector>

namespace ow::http {

// Serves the files below one folder, opened anew on every request, under one base URL. No
// request path reaches outside the folder: "." and ".." segments (also percent-encoded),
// encoded slashes, backslashes, NUL bytes and symbolic links that lead out are all 404.
class TStaticFileServer {
public:
    TStaticFileServer() = default;
    TStaticFileServer(const std::string& ABaseUrl, const std::string& ARootFolder);
    ~TStaticFileServer();
    TStaticFileServer(const TStaticFileServer&) = delete;
    TStaticFileServer& operator=(const TStaticFileServer&) = delete;

    // Both are set before the listener starts and fixed while it runs.
    // Throws on a base URL that is not an absolute URL.
    void SetBaseUrl(const std::string& ABaseUrl);
    // A relative folder is taken against the current working folder now; the folder need not
    // exist (every request is 404 until it does).
    void SetRootFolder(const std::string& ARootFolder);
    const std::string& BaseUrl() const noexcept { return FBaseUrl; }
    const std::string& RootFolder() const noexcept { return FRootFolder; }

    // Answers one request; the handler at the end of the host's chain. A file that exists but
    // cannot be opened throws EInOutError, for the error stage to answer.
    void Handle(THttpServerContext& AContext) const;

private:
    // The segments below the base URL, decoded; false when the path is not one to serve.
    bool RelativePath(const THttpRequest& ARequest, std::string& APath) const;
    void Redirect(THttpServerContext& AContext) const;
    // The root folder's descriptor, opened at the first request that finds the folder; -errno
    // while it cannot be opened.
    int RootDescriptor() const;

    std::string FBaseUrl;
    std::string FBaseAuthority;
    std::vector<std::string> FBaseSegments;
    std::string FRootFolder;
    std::string FRootPath;  // absolute
    // Kept open: a path walk per request from the root's name cost two of the eight system
    // calls of a small file.
    mutable std::atomic<int> FRootFd{-1};
};

} // namespace ow::http
