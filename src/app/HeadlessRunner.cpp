/*
 * Runs the server application without a window: a one-shot timer triggers the start-up tick about
 * a second after construction, and an exception from that tick is reported and closes the program
 * with status 1.
 */
#include "app/HeadlessRunner.h"

#include "app/StdoutLogView.h"

#include <QCoreApplication>

#include <cstdio>

namespace ow::app {

THeadlessRunner::THeadlessRunner() : FLogView(std::make_shared<TStdoutLogView>()), FApplication(*this)
{
    FInitTimer.setInterval(1000);
    FInitTimer.setSingleShot(true);
    connect(&FInitTimer, &QTimer::timeout, this, &THeadlessRunner::initTimerTimer);
    FInitTimer.start();
}

THeadlessRunner::~THeadlessRunner() = default;

void THeadlessRunner::initTimerTimer()
{
    FInitTimer.stop();
    try {
        FApplication.InitTimerTick();
    } catch (const std::exception& error) {
        ReportError(error.what());
        Close(1);
    }
}

void THeadlessRunner::Close(int AExitCode)
{
    // A close before the first tick must not be followed by a start-up.
    FInitTimer.stop();
    FApplication.FormClose();
    QCoreApplication::exit(AExitCode);
}

} // namespace ow::app
