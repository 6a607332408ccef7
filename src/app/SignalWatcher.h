#pragma once
#include <QObject>

class QSocketNotifier;

namespace ow::app {

// SIGINT and SIGTERM as a Qt signal on the GUI thread. BlockTerminationSignals() must run before
// any thread starts, so that the signals reach the watcher's descriptor and no other thread.
class TSignalWatcher : public QObject {
    Q_OBJECT
public:
    static void BlockTerminationSignals();

    explicit TSignalWatcher(QObject* AParent = nullptr);
    ~TSignalWatcher() override;

signals:
    void TerminationRequested();

private:
    int FDescriptor = -1;
    QSocketNotifier* FNotifier = nullptr;
};

} // namespace ow::app
