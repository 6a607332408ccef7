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
    // API host cannot hold up logins. Each worker holds one database connection while a login
    // runs. Measured against MariaDB on loopback (bench/login/run): 8 workers gave half the
    // rate of 32, and 48 a sixth more than 32. On a quiet host 64 logged in a tenth more users
    // per second than 48 at 256 connections and as many at 16 and 64; 80 or 96 gave no more
    // than 64. With the API's share this process holds at most 112 connections, below
    // MariaDB's default 151.
    static constexpr unsigned WORKER_THREADS = 64;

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
