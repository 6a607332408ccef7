#pragma once
// The program's start-up and shutdown, driven alike by the window and by the headless runner.
#include "app/MainView.h"
#include "platform/system/ExecutablePath.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ow::hosting {
class TAuthServerModule;
class TApiServerModule;
class TAppServerModule;
} // namespace ow::hosting

namespace ow::app {

class TServerApplication {
public:
    // AExeFilePath: the executable whose folder holds the settings files, the configuration
    // and the logs; the running one but in tests.
    explicit TServerApplication(IMainView& AView, std::string AExeFilePath = ExeFilePath());
    ~TServerApplication();

    // Program start: thresholds from "VontrelServer.ini", then the memo and the file appender
    // attached to the process-wide logger, in that order. Fails when the log file number cannot
    // be stored.
    void AttachAppenders();

    // The one-shot start-up tick: caption suffix, configuration, start report, servers.
    void InitTimerTick();
    void StartServers();
    // The status lines of the service servers, straight into the log view.
    void UpdateGUI();
    // Stops the servers in order, then releases the configuration. Safe before the first tick
    // and when called twice.
    void FormClose();

    // The Swagger UI pages of the service servers; none while a host was never created.
    std::optional<std::string> AuthSwaggerUiUrl() const;
    std::optional<std::string> ApiSwaggerUiUrl() const;

    std::int32_t memoLogLevel() const noexcept { return FmemoLogLevel; }
    std::int32_t fileLogLevel() const noexcept { return FfileLogLevel; }

private:
    IMainView& FView;
    std::string FExeFilePath;
    std::string FExeFolder;
    std::int32_t FmemoLogLevel = 3;
    std::int32_t FfileLogLevel = 4;
    bool FTicked = false;
    std::unique_ptr<hosting::TAuthServerModule> AuthServerModule;
    std::unique_ptr<hosting::TApiServerModule> ApiServerModule;
    std::unique_ptr<hosting::TAppServerModule> AppServerModule;
};

} // namespace ow::app
