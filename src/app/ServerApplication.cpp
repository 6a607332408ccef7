#include "app/ServerApplication.h"

#include "app/StartReport.h"
#include "config/ServerConfig.h"
#include "logging/FileLogAppender.h"
#include "logging/Logger.h"
#include "logging/MemoLogAppender.h"
#include "platform/ini/IniFile.h"
#include "platform/system/ExecutablePath.h"
#include "platform/system/Version.h"

namespace ow::app {

TServerApplication::TServerApplication(IMainView& AView) : FView(AView) {}

TServerApplication::~TServerApplication()
{
    FormClose();
}

void TServerApplication::AttachAppenders()
{
    AttachAppenders(ExeFolder());
}

void TServerApplication::AttachAppenders(const std::string& AExeFolder)
{
    {
        const ini::TIniFile iniFile(AExeFolder + "VontrelServer.ini");
        FmemoLogLevel = iniFile.ReadInteger("Settings", "memoLogLevel", 3);
        FfileLogLevel = iniFile.ReadInteger("Settings", "FileLogLevel", 4);
    }
    auto logger = logging::Logger();
    logger->AddAppender(std::make_shared<logging::TMemoLogAppender>(FmemoLogLevel, FView.LogView()));
    logger->AddAppender(std::make_shared<logging::TFileLogAppender>(FfileLogLevel, "VontrelServer", AExeFolder));
}

void TServerApplication::InitTimerTick()
{
    if (FTicked)
        return;
    FTicked = true;
    FView.SetCaption(FView.Caption() + " ver " + std::string(FileVersionText()));
    config::serverConfig = std::make_unique<config::TServerConfig>();
    config::LoadServerConfig();
    StartServers();
}

void TServerApplication::StartServers()
{
    LogStartReport(ExeFolder());
}

void TServerApplication::UpdateGUI()
{
}

void TServerApplication::FormClose()
{
    config::serverConfig.reset();
}

} // namespace ow::app
