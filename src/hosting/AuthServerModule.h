#pragma once
#include "platform/http/HttpMiddleware.h"
#include "platform/http/listener/HttpDispatcher.h"
#include "platform/http/stages/CompressMiddleware.h"
#include "platform/http/stages/CorsMiddleware.h"
#include "platform/service/ServiceServer.h"

#include <memory>
#include <string>

namespace ow::hosting {

// The auth server: the contracts of its model below "<url>auth", behind request logging,
// cross-origin and compression (outermost first).
class TAuthServerModule {
public:
    static constexpr const char* SERVER_PATH_SEGMENT = "auth";
    // Its own share of the listener's worker threads, so that a flood of slow task queries on the
    // API host cannot hold up logins. A login holds a worker and a database connection for a few
    // milliseconds, a large project's tasks hold them for a second: of the 32 that one shared
    // pool had (bounding this process's MySQL connections well below MariaDB's 151), the API
    // takes the larger part.
    static constexpr unsigned WORKER_THREADS = 8;

    TAuthServerModule();
    ~TAuthServerModule();  // stops the listener

    // Fails with an error naming the url when it cannot be registered.
    void StartAuthServer(const std::string& ABaseUrl, const std::string& AModelName);

    bool Active() const { return HttpDispatcher.Active(); }
    // Refuses new requests and starts the listener's drain; releasing the host waits for the
    // rest. Lets several hosts drain at once.
    void BeginStop() { HttpDispatcher.BeginStop(); }
    // Set before the start; a load benchmark may try other sizes.
    unsigned WorkerThreads = WORKER_THREADS;
    // The service server's effective base URL.
    const std::string& BaseUrl() const noexcept { return ServiceServer.BaseUrl(); }

private:
    static std::shared_ptr<http::IHttpServerMiddleware> ServiceServerLoggingMiddlewareCreate();

    service::TServiceServer ServiceServer;
    http::TGenericMiddleware ServiceServerLogging;
    std::shared_ptr<http::TCorsMiddleware> ServiceServerCORS;
    std::shared_ptr<http::TCompressMiddleware> ServiceServerCompress;
    std::unique_ptr<http::THttpMiddlewareChain> FChain;
    // Last, so that it stops first: no request runs while the parts above are destroyed.
    http::THttpDispatcher HttpDispatcher;
};

} // namespace ow::hosting
