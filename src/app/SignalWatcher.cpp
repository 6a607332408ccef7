#include "app/SignalWatcher.h"

#include "platform/system/Exceptions.h"

#include <QSocketNotifier>

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ow::app {

namespace {
sigset_t TerminationSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}
} // namespace

void TSignalWatcher::BlockTerminationSignals()
{
    sigset_t set = TerminationSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

TSignalWatcher::TSignalWatcher(QObject* AParent) : QObject(AParent)
{
    sigset_t set = TerminationSignals();
    FDescriptor = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (FDescriptor < 0)
        throw Exception(std::string("Cannot watch for termination signals: ") + std::strerror(errno));
    FNotifier = new QSocketNotifier(FDescriptor, QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, [this] {
        signalfd_siginfo info;
        while (::read(FDescriptor, &info, sizeof info) == sizeof info) {
        }
        emit TerminationRequested();
    });
}

TSignalWatcher::~TSignalWatcher()
{
    delete FNotifier;
    if (FDescriptor >= 0)
        ::close(FDescriptor);
}

} // namespace ow::app
