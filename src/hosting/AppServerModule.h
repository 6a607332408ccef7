#pragma once
#include "platform/http/HttpMiddleware.h"
#include "platform/http/listener/HttpDispatcher.h"
#include "platform/http/stages/CompressMiddleware.h"
#include "platform/http/stages/HttpLogMiddleware.h"
#include "platform/http/static/StaticFileServer.h"

#include <memory>
#include <string>

namespace ow::hosting {

// The web-app host: the browser client's files, read-only from the configured folder, below
// the url's "app" segment. Compression is outermost, the framework's request log innermost, so
// that a file that cannot be opened is answered 500 "ServerError" and that answer is compressed
// like any other.
class TAppServerModule {
public:
    static constexpr const char* SERVER_PATH_SEGMENT = "app";

    TAppServerModule();
    ~TAppServerModule();  // stops the listener
    TAppServerModule(const TAppServerModule&) = delete;
    TAppServerModule& operator=(const TAppServerModule&) = delete;

    // Serves serverConfig's webAppFolder at ABaseUrl + "app" ("/" put in between when missing).
    // Throws when the listener cannot register the url; a host is started once.
    void StartAppServer(const std::string& ABaseUrl);
    bool Active() const { return HttpDispatcher.Active(); }
    // Refuses new requests and starts the listener's drain; releasing the host waits for the
    // rest. Lets several hosts drain at once.
    void BeginStop() { HttpDispatcher.BeginStop(); }
    // The effective base URL; empty before the start.
    const std::string& BaseUrl() const { return StaticServer.BaseUrl(); }

    // Its parts, outermost stage first.
    http::THttpDispatcher HttpDispatcher;
    http::TStaticFileServer StaticServer;
    std::shared_ptr<http::TCompressMiddleware> StaticServerCompress;
    std::shared_ptr<http::THttpLogMiddleware> StaticServerLogging;

private:
    std::shared_ptr<const http::THttpMiddlewareChain> FChain;
};

} // namespace ow::hosting
