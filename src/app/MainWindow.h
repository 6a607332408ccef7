#pragma once
#include "app/MainView.h"
#include "app/ServerApplication.h"

#include <QWidget>

#include <memory>

class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace ow::app {

// The main window: a thin view over TServerApplication.
class TFMain : public QWidget, public IMainView {
    Q_OBJECT
public:
    // The view keeps this many lines, the newest; the log file keeps everything.
    static constexpr int MaxLogLines = 100000;

    // AExeFilePath: see TServerApplication.
    explicit TFMain(QWidget* AParent = nullptr, std::string AExeFilePath = ExeFilePath());
    ~TFMain() override;

    TServerApplication& Application() noexcept { return FApplication; }

    std::string Caption() const override;
    void SetCaption(const std::string& ACaption) override;
    std::shared_ptr<logging::ILogView> LogView() override { return FLogView; }

    QPlainTextEdit* memoInfo;
    QPushButton* btnAuthSwaggerUI;
    QPushButton* btnApiSwaggerUI;
    QPushButton* btnExit;
    QTimer* initTimer;

protected:
    void closeEvent(QCloseEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;

private:
    void initTimerTimer();
    void btnExitClick();
    void btnAuthSwaggerUIClick();
    void btnApiSwaggerUIClick();

    std::shared_ptr<logging::ILogView> FLogView;
    TServerApplication FApplication;
};

} // namespace ow::app
