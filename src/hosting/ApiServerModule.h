#pragma once
#include "platform/http/HttpMiddleware.h"
#include "platform/http/listener/HttpDispatcher.h"
#include "platform/http/stages/CompressMiddleware.h"
#include "platform/http/stages/CorsMiddleware.h"
#include "platform/http/stages/HttpLogMiddleware.h"
#include "platform/service/ServiceServer.h"

#include <memory>
#include <string>

namespace ow::hosting {

// The task API server: the contracts of its model below "<url>api", behind the bearer-token
// check, compression, cross-origin and the framework's request log (outermost first).
class TApiServerModule {
public:
    static constexpr const char* SERVER_PATH_SEGMENT = "api";
    // Its own share of the listener's worker threads (see TAuthServerModule::WORKER_THREADS).
    // At 64 connections (bench/tasks/run) 48 workers saved a twentieth more rows a second than
    // 24. 64 saved a twentieth more again, but would leave few of MariaDB's connections to
    // anyone else.
    static constexpr unsigned WORKER_THREADS = 48;

    TApiServerModule();
    ~TApiServerModule();  // stops the listener

    // Fails when the url cannot be registered or the token secret is empty. The secret in force
    // now is the one used for as long as the server runs.
    void StartApiServer(const std::string& ABaseUrl, const std::string& AModelName);

    bool Active() const { return HttpDispatcher.Active(); }
    // Refuses new requests and starts the listener's drain; releasing the host waits for the
    // rest. Lets several hosts drain at once.
    void BeginStop() { HttpDispatcher.BeginStop(); }
    // Set before the start; a load benchmark may try other sizes.
    unsigned WorkerThreads = WORKER_THREADS;
    const std::string& BaseUrl() const noexcept { return ServiceServer.BaseUrl(); }

private:
    static std::string ServiceServerJWTGetSecret();
    // Anonymous requests may reach only the service document and the two documentation pages;
    // every other path, the operations included, needs a valid token.
    bool NeedsUser(const http::THttpRequest& ARequest) const;

    service::TServiceServer ServiceServer;
    std::shared_ptr<http::TCompressMiddleware> ServiceServerCompress;
    std::shared_ptr<http::TCorsMiddleware> ServiceServerCORS;
    std::shared_ptr<http::THttpLogMiddleware> ServiceServerLogging;
    std::unique_ptr<http::THttpMiddlewareChain> FChain;
    http::THttpDispatcher HttpDispatcher;
};

} // namespace ow::hosting
