#include "hosting/AppServerModule.h"

#include "config/ServerConfig.h"
#include "hosting/HostUrl.h"
#include "hosting/ListenerLog.h"
#include "logging/Logger.h"
#include "platform/system/Exceptions.h"

namespace ow::hosting {

TAppServerModule::TAppServerModule()
    : StaticServerCompress(std::make_shared<http::TCompressMiddleware>(1024)),
      // The framework's request lines have no destination in this program.
      StaticServerLogging(std::make_shared<http::THttpLogMiddleware>())
{
}

TAppServerModule::~TAppServerModule()
{
    // First, while the chain and the file server are still whole: Stop waits for requests in
    // flight.
    HttpDispatcher.Stop();
}

void TAppServerModule::StartAppServer(const std::string& ABaseUrl)
{
    if (!config::serverConfig)
        throw Exception("The web-app host cannot start before the server configuration exists");
    const std::string baseUrl = ServerBaseUrl(ABaseUrl, SERVER_PATH_SEGMENT);
    const std::string& rootFolder = config::serverConfig->webAppFolder();

    LogListenerReports();
    StaticServer.SetBaseUrl(baseUrl);
    StaticServer.SetRootFolder(rootFolder);
    FChain = std::make_shared<const http::THttpMiddlewareChain>(
        std::vector<std::shared_ptr<http::IHttpServerMiddleware>>{StaticServerCompress, StaticServerLogging},
        [this](http::THttpServerContext& AContext) { StaticServer.Handle(AContext); });
    // Files come from the page cache and go out by sendfile; compressing one takes a bounded
    // time (a whole file up to 256 KiB, else 64 KiB a turn). So the chain runs on the I/O
    // thread, as a static file server's does: the worker hand-off cost three times the CPU of a
    // 1 KiB page (80 against 26 us) and kept gzip to half of nginx's rate on the load benchmark.
    HttpDispatcher.Start(
        baseUrl, [chain = FChain](http::THttpServerContext& AContext) { chain->Handle(AContext); },
        http::THandlerThreads::Io, 0, ConfiguredTlsFiles());

    logging::Logger()->Log(1, "App server module listening at \"" + baseUrl + "\", rootDir: " + rootFolder);
}

} // namespace ow::hosting
