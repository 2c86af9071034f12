#pragma once
// SIGINT and SIGTERM as an ordinary event of the GUI loop. A signal handler may do almost
// nothing, certainly not close a window and write settings, so it only writes the signal's
// number into a pipe; a QSocketNotifier on the other end emits `received` in the loop, where
// the main window is closed exactly as its "終了" button closes it.

#include <QObject>
#include <vector>

class QSocketNotifier;

namespace orvex {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers for SIGINT and SIGTERM. One instance per process; the destructor
    // puts the default actions back.
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // False when the pipe could not be made: the signals then keep their default action.
    bool active() const { return notifier_ != nullptr; }

signals:
    void received(int signalNumber);

private:
    void Drain();
    QSocketNotifier* notifier_ = nullptr;
    std::vector<int> signals_;
};

}  // namespace orvex
