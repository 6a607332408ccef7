#pragma once
#include "platform/http/HttpContext.h"

#include <memory>
#include <mutex>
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
    struct TRootFolder;
    // The root folder, open; null (AError set) while it cannot be opened.
    std::shared_ptr<const TRootFolder> Root(int& AError) const;

    std::string FBaseUrl;
    std::string FBaseAuthority;
    std::vector<std::string> FBaseSegments;
    std::string FRootFolder;
    std::string FRootPath;  // absolute
    // Kept open: opening the root by name per request cost two of the eight system calls of a
    // small file. Kept only while the name still leads to it, so that a folder moved into its
    // place (a deployment) or created again is served at once.
    mutable std::mutex FRootLock;
    mutable std::shared_ptr<const TRootFolder> FRoot;
};

} // namespace ow::http
