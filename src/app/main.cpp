/*
 * Starts the server with a window or, given --headless, with a plain event loop. Signals are
 * prepared first; then the chosen runner creates the Qt application, the front end with its log
 * appenders and, last, the signal watcher. An exception while the front end is set up is shown and
 * gives exit code 1.
 */
#include "app/HeadlessRunner.h"
#include "app/MainWindow.h"
#include "app/SignalWatcher.h"
#include "app/StdoutLogView.h"
#include "platform/http/listener/HttpDispatcher.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>

#include <csignal>
#include <cstring>
#include <memory>

namespace {

bool HasArgument(int argc, char** argv, const char* AName)
{
    // Starts at 1 to skip the program name. The whole argument must match, so "--headless=1" does
    // not count.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], AName) == 0)
            return true;
    return false;
}

int RunHeadless(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    std::unique_ptr<ow::app::THeadlessRunner> runner;
    try {
        runner = std::make_unique<ow::app::THeadlessRunner>();
        runner->Application().AttachAppenders();
    } catch (const std::exception& error) {
        ow::app::ReportError(error.what());
        return 1;
    }
    // Declared after the runner and so destroyed before it: the watcher's thread has ended by the
    // time the runner goes. A repeated signal calls CutDrains on that thread.
    ow::app::TSignalWatcher watcher(&ow::http::THttpDispatcher::CutDrains);
    QObject::connect(&watcher, &ow::app::TSignalWatcher::TerminationRequested, [&] { runner->Close(0); });
    return application.exec();
}

int RunWindow(int argc, char** argv)
{
    QApplication application(argc, argv);
    std::unique_ptr<ow::app::TFMain> FMain;
    try {
        FMain = std::make_unique<ow::app::TFMain>();
        FMain->Application().AttachAppenders();
    } catch (const std::exception& error) {
        QMessageBox::critical(nullptr, QStringLiteral("Ordana Web Server"), QString::fromUtf8(error.what()));
        return 1;
    }
    ow::app::TSignalWatcher watcher(&ow::http::THttpDispatcher::CutDrains);
    // A signal takes the same path as closing the window by hand, through closeEvent.
    QObject::connect(&watcher, &ow::app::TSignalWatcher::TerminationRequested, FMain.get(), &QWidget::close);
    FMain->show();
    return application.exec();
}

} // namespace

int main(int argc, char** argv)
{
    // Before any thread exists, so that only the watcher sees these signals.
    ow::app::TSignalWatcher::BlockTerminationSignals();
    // A reader of standard output or a client that goes away must not end the program: writes
    // to them fail with EPIPE instead, on every thread.
    std::signal(SIGPIPE, SIG_IGN);
    return HasArgument(argc, argv, "--headless") ? RunHeadless(argc, argv) : RunWindow(argc, argv);
}
