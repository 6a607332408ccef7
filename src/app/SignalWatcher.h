#pragma once
#include <QObject>

#include <functional>
#include <thread>

namespace ow::app {

// SIGINT and SIGTERM, read on a thread of the watcher's own. The first becomes the Qt signal
// TerminationRequested on the GUI thread; each later one runs AOnRepeat on the watcher's thread
// at once, since the GUI thread may be busy closing by then. BlockTerminationSignals() must run
// before any thread starts, so that the signals reach the watcher's descriptor and no other
// thread.
class TSignalWatcher : public QObject {
    Q_OBJECT
public:
    static void BlockTerminationSignals();

    explicit TSignalWatcher(std::function<void()> AOnRepeat = {}, QObject* AParent = nullptr);
    ~TSignalWatcher() override;

signals:
    void TerminationRequested();

private:
    void Watch();

    int FSignals = -1;  // signalfd
    int FWake = -1;     // eventfd that ends Watch
    std::function<void()> FOnRepeat;
    std::thread FThread;
};

} // namespace ow::app
