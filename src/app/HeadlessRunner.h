#pragma once
#include "app/MainView.h"
#include "app/ServerApplication.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <string>

namespace ow::app {

// The program without a window: log view lines go to standard output, errors to standard error,
// and a failed start-up tick ends the program with status 1.
class THeadlessRunner : public QObject, public IMainView {
    Q_OBJECT
public:
    THeadlessRunner();
    ~THeadlessRunner() override;

    TServerApplication& Application() noexcept { return FApplication; }

    std::string Caption() const override { return FCaption; }
    void SetCaption(const std::string& ACaption) override { FCaption = ACaption; }
    std::shared_ptr<logging::ILogView> LogView() override { return FLogView; }

    // Closes as closing the window does, then ends the event loop with AExitCode.
    void Close(int AExitCode = 0);

private:
    void initTimerTimer();

    std::string FCaption = "Ordana Web Server";
    std::shared_ptr<logging::ILogView> FLogView;
    QTimer FInitTimer;
    TServerApplication FApplication;
};

} // namespace ow::app
