/*
 * Hosts the API service over HTTP. StartApiServer configures and builds the service, wraps its
 * handler in a chain of middleware and hands that chain to the dispatcher, whose worker threads
 * run the requests. The token stage gets its secret once, at the start, and asks NeedsUser for
 * each decision on whether a path requires a login.
 */
#include "hosting/ApiServerModule.h"

#include "config/ServerConfig.h"
#include "hosting/HostUrl.h"
#include "hosting/ListenerLog.h"
#include "logging/Logger.h"
#include "platform/http/stages/BearerTokenMiddleware.h"
#include "platform/service/ServiceRegistry.h"

namespace ow::hosting {

TApiServerModule::TApiServerModule()
    : ServiceServerCompress(std::make_shared<http::TCompressMiddleware>(1024)),
      ServiceServerCORS(std::make_shared<http::TCorsMiddleware>()),
      ServiceServerLogging(std::make_shared<http::THttpLogMiddleware>(
          http::THttpLogMiddleware::TSink(),
          // The request lines have no destination; the error line holds the code that the client
          // was told, so it goes where an operator looks.
          [](const std::string& ALine) { logging::Logger()->Log(2, ALine); }))
{
    ServiceServer.SetModelName("Api");
    ServiceServer.SetOpenApiEnabled(true);
    ServiceServer.SetSwaggerUi({.Enabled = true, .ShowFilter = true, .TryItOutEnabled = true});
}

TApiServerModule::~TApiServerModule()
{
    // The listener's handler uses the chain through a bare pointer and the token stage calls back
    // into this object, so requests must end while both are whole.
    HttpDispatcher.Stop();
}

std::string TApiServerModule::ServiceServerJWTGetSecret()
{
    return config::serverConfig ? config::serverConfig->jwtTokenSecret() : std::string();
}

bool TApiServerModule::NeedsUser(const http::THttpRequest& ARequest) const
{
    std::string_view path = ARequest.Path;
    const std::string& base = ServiceServer.BasePath();
    // A path outside the base is treated as needing a user, so exemptions apply only below it.
    if (!StartsWithNoCase(path, base))
        return true;
    // With the base "/Vontrel/api", "/vontrel/API/swaggerui" leaves "/swaggerui" and is exempt;
    // "/Vontrel/apix" leaves "x" and needs a user.
    path.remove_prefix(base.size());
    return !(path.empty() || path == "/" || EqualsNoCase(path, "/openapi/swagger.json") ||
             EqualsNoCase(path, "/swaggerui"));
}

void TApiServerModule::StartApiServer(const std::string& ABaseUrl, const std::string& AModelName)
{
    service::RegisterOpenApiService();
    ServiceServer.SetBaseUrl(ServerBaseUrl(ABaseUrl, SERVER_PATH_SEGMENT));
    ServiceServer.SetModelName(AModelName);
    logging::Logger()->Log(1, "API XDataServer.ModelName=" + AModelName);

    LogListenerReports();
    // Comes after the url and model name are set, and before the handler is taken for the chain.
    ServiceServer.Build();
    auto serviceServerJwt = std::make_shared<http::TBearerTokenMiddleware>(
        ServiceServerJWTGetSecret(), [this](const http::THttpRequest& ARequest) { return NeedsUser(ARequest); });
    FChain = std::make_unique<http::THttpMiddlewareChain>(
        std::vector<std::shared_ptr<http::IHttpServerMiddleware>>{serviceServerJwt, ServiceServerCompress,
                                                                  ServiceServerCORS, ServiceServerLogging},
        ServiceServer.Handler());
    // FChain keeps ownership and the lambda only borrows, so FChain must not be replaced while the
    // listener runs.
    HttpDispatcher.Start(
        ServiceServer.BaseUrl(), [chain = FChain.get()](http::THttpServerContext& AContext) { chain->Handle(AContext); },
        http::THandlerThreads::Workers, WorkerThreads, ConfiguredTlsFiles());

    logging::Logger()->Log(1, "Api server module listening at \"" + ServiceServer.BaseUrl() + "\"");
}

} // namespace ow::hosting
