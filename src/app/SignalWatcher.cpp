/*
 * Turns SIGINT and SIGTERM into events. A signalfd makes them readable, a thread polls it together
 * with an eventfd, and the destructor writes to the eventfd to end that thread. The signals must
 * already be blocked, or their default action ends the process before the descriptor can deliver
 * them.
 */
#include "app/SignalWatcher.h"

#include "platform/system/Exceptions.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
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

// Threads inherit the mask of the thread that creates them, which is how one early call covers the
// later ones.
void TSignalWatcher::BlockTerminationSignals()
{
    sigset_t set = TerminationSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

TSignalWatcher::TSignalWatcher(std::function<void()> AOnRepeat, QObject* AParent)
    : QObject(AParent), FOnRepeat(std::move(AOnRepeat))
{
    sigset_t set = TerminationSignals();
    FSignals = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    FWake = ::eventfd(0, EFD_CLOEXEC);
    if (FSignals < 0 || FWake < 0) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        if (FSignals >= 0)
            ::close(FSignals);
        if (FWake >= 0)
            ::close(FWake);
        throw Exception(std::string("Cannot watch for termination signals: ") + std::strerror(error));
    }
    FThread = std::thread([this] { Watch(); });
}

TSignalWatcher::~TSignalWatcher()
{
    const std::uint64_t one = 1;
    (void)!::write(FWake, &one, sizeof one);
    // Joined before the descriptors are closed, since Watch polls both until it returns.
    FThread.join();
    ::close(FSignals);
    ::close(FWake);
}

void TSignalWatcher::Watch()
{
    bool first = true;
    for (;;) {
        pollfd watched[2] = {{FSignals, POLLIN, 0}, {FWake, POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (watched[1].revents != 0)
            return;
        bool received = false;
        signalfd_siginfo info;
        // Empties the nonblocking descriptor, so SIGINT and SIGTERM pending together count as one
        // request.
        while (::read(FSignals, &info, sizeof info) == sizeof info)
            received = true;
        if (!received)
            continue;
        if (first) {
            first = false;
            QMetaObject::invokeMethod(this, [this] { emit TerminationRequested(); }, Qt::QueuedConnection);
        } else if (FOnRepeat) {
            FOnRepeat();
        }
    }
}

} // namespace ow::app
