#include "app/ServerApplication.h"

#include "api/ApiService.h"
#include "app/StartReport.h"
#include "app/StdoutLogView.h"
#include "auth/AuthService.h"
#include "config/ServerConfig.h"
#include "hosting/ApiServerModule.h"
#include "hosting/AppServerModule.h"
#include "hosting/AuthServerModule.h"
#include "logging/FileLogAppender.h"
#include "logging/LogLine.h"
#include "logging/Logger.h"
#include "logging/MemoLogAppender.h"
#include "platform/ini/IniFile.h"
#include "platform/system/ExecutablePath.h"
#include "platform/system/Version.h"

namespace ow::app {

TServerApplication::TServerApplication(IMainView& AView, std::string AExeFilePath)
    : FView(AView), FExeFilePath(std::move(AExeFilePath)), FExeFolder(FExeFilePath.substr(0, FExeFilePath.rfind('/') + 1))
{
}

TServerApplication::~TServerApplication()
{
    FormClose();
}

void TServerApplication::AttachAppenders()
{
    {
        const ini::TIniFile iniFile(FExeFolder + "VontrelServer.ini");
        FmemoLogLevel = iniFile.ReadInteger("Settings", "memoLogLevel", 3);
        FfileLogLevel = iniFile.ReadInteger("Settings", "FileLogLevel", 4);
    }
    auto logger = logging::Logger();
    logger->AddAppender(std::make_shared<logging::TMemoLogAppender>(FmemoLogLevel, FView.LogView()));
    auto file = std::make_shared<logging::TFileLogAppender>(FfileLogLevel, "VontrelServer", FExeFolder);
    // A log file that cannot be written is told where someone looks, once, and fails nothing.
    file->SetFailureReport([view = FView.LogView()](const std::string& AMessage) {
        ReportError(AMessage);
        view->AppendLine(logging::FormatLogLine(2, AMessage));
    });
    logger->AddAppender(std::move(file));
}

void TServerApplication::InitTimerTick()
{
    if (FTicked)
        return;
    FTicked = true;
    FView.SetCaption(FView.Caption() + " ver " + std::string(FileVersionText()));
    config::serverConfig = std::make_unique<config::TServerConfig>();
    config::LoadServerConfig(ChangeFileExt(FExeFilePath, ".json"));
    StartServers();
}

namespace {
std::string SwaggerUiUrl(const std::string& ABaseUrl)
{
    return ABaseUrl + (!ABaseUrl.empty() && !ABaseUrl.ends_with('/') ? "/" : "") + "swaggerui";
}
} // namespace

void TServerApplication::StartServers()
{
    LogStartReport(FExeFolder);

    // Before the hosts: a service server publishes what is registered when it starts.
    auth::RegisterAuthService();
    api::RegisterApiService();
    const std::string& url = config::serverConfig->url();
    AuthServerModule = std::make_unique<hosting::TAuthServerModule>();
    AuthServerModule->StartAuthServer(url, "Auth");
    ApiServerModule = std::make_unique<hosting::TApiServerModule>();
    ApiServerModule->StartApiServer(url, "Api");
    AppServerModule = std::make_unique<hosting::TAppServerModule>();
    AppServerModule->StartAppServer(url);

    logging::Logger()->Log(1, "Exe=" + FExeFilePath);
    UpdateGUI();
}

void TServerApplication::UpdateGUI()
{
    // Through the log view's own queue, so that the lines keep their place after the log lines
    // already on their way; not through the logger: no time stamp, nothing in the log file.
    auto view = FView.LogView();
    view->AppendLine(AuthServerModule && AuthServerModule->Active()
                         ? "AuthServer started at: " + AuthServerModule->BaseUrl()
                         : std::string("AuthServer stopped"));
    view->AppendLine(ApiServerModule && ApiServerModule->Active()
                         ? "ApiServer started at: " + ApiServerModule->BaseUrl()
                         : std::string("ApiServer stopped"));
}

void TServerApplication::FormClose()
{
    // All refuse new requests at once and drain together: the port closes now, and slow clients
    // hold the close for one drain time, not one per host.
    if (AuthServerModule)
        AuthServerModule->BeginStop();
    if (ApiServerModule)
        ApiServerModule->BeginStop();
    if (AppServerModule)
        AppServerModule->BeginStop();
    AuthServerModule.reset();
    ApiServerModule.reset();
    AppServerModule.reset();
    // Last: no request can read the configuration once every listener has stopped.
    config::serverConfig.reset();
}

std::optional<std::string> TServerApplication::AuthSwaggerUiUrl() const
{
    if (!AuthServerModule)
        return std::nullopt;
    return SwaggerUiUrl(AuthServerModule->BaseUrl());
}

std::optional<std::string> TServerApplication::ApiSwaggerUiUrl() const
{
    if (!ApiServerModule)
        return std::nullopt;
    return SwaggerUiUrl(ApiServerModule->BaseUrl());
}

} // namespace ow::app
