/*
 * Hosts the auth service over HTTP. StartAuthServer configures and builds the service, places its
 * handler behind the middleware chain and starts the dispatcher, which runs that chain on worker
 * threads. Unlike the API host's chain, this one has no token stage.
 */
#include "hosting/AuthServerModule.h"

#include "hosting/HostUrl.h"
#include "hosting/ListenerLog.h"
#include "logging/Logger.h"
#include "logging/LoggingMiddleware.h"
#include "platform/service/ServiceRegistry.h"

namespace ow::hosting {

// The logging stage is passed as a factory function; StartAuthServer calls Create to obtain the
// stage itself, so the logger is looked up then and not during construction.
TAuthServerModule::TAuthServerModule()
    : ServiceServerLogging(&TAuthServerModule::ServiceServerLoggingMiddlewareCreate),
      ServiceServerCORS(std::make_shared<http::TCorsMiddleware>()),
      ServiceServerCompress(std::make_shared<http::TCompressMiddleware>(1024))
{
    ServiceServer.SetModelName("Auth");
    ServiceServer.SetOpenApiEnabled(true);
    ServiceServer.SetSwaggerUi({.Enabled = true, .ShowFilter = true, .TryItOutEnabled = true});
}

TAuthServerModule::~TAuthServerModule()
{
    // Stop waits for requests in flight, which still reach the chain through a bare pointer.
    HttpDispatcher.Stop();
}

std::shared_ptr<http::IHttpServerMiddleware> TAuthServerModule::ServiceServerLoggingMiddlewareCreate()
{
    return std::make_shared<logging::TLoggingMiddleware>(logging::Logger());
}

void TAuthServerModule::StartAuthServer(const std::string& ABaseUrl, const std::string& AModelName)
{
    service::RegisterOpenApiService();
    ServiceServer.SetBaseUrl(ServerBaseUrl(ABaseUrl, SERVER_PATH_SEGMENT));
    ServiceServer.SetModelName(AModelName);

    LogListenerReports();
    ServiceServer.Build();
    FChain = std::make_unique<http::THttpMiddlewareChain>(
        std::vector<std::shared_ptr<http::IHttpServerMiddleware>>{ServiceServerLogging.Create(), ServiceServerCORS,
                                                                  ServiceServerCompress},
        ServiceServer.Handler());
    // The lambda borrows the chain that FChain owns, so FChain has to stay unchanged until the
    // dispatcher has stopped.
    HttpDispatcher.Start(
        ServiceServer.BaseUrl(), [chain = FChain.get()](http::THttpServerContext& AContext) { chain->Handle(AContext); },
        http::THandlerThreads::Workers, WorkerThreads, ConfiguredTlsFiles());

    logging::Logger()->Log(1, "Auth server module listening at \"" + ServiceServer.BaseUrl() + "\"");
}

} // namespace ow::hosting
