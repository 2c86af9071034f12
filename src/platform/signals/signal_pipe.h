#pragma once
// POSIX signals as ordinary events of a Qt event loop. A signal handler may do almost nothing
// (certainly not close a window, write settings or release a transmitter's lines), so it only
// writes the signal's number into a pipe, which is async-signal-safe; a QSocketNotifier on the
// other end emits `received` in the loop, where the program reacts as to any other event.

#include <QObject>
#include <initializer_list>
#include <vector>

class QSocketNotifier;

namespace orvex {

class SignalPipe : public QObject {
    Q_OBJECT
public:
    // Installs handlers for the given signals. One instance per process; the destructor puts
    // the default actions back.
    explicit SignalPipe(std::initializer_list<int> signalNumbers, QObject* parent = nullptr);
    ~SignalPipe() override;

    // False when the pipe could not be made: the signals then keep their default action.
    bool active() const { return notifier_ != nullptr; }

signals:
    void received(int signalNumber);

private:
    void Drain();
    QSocketNotifier* notifier_ = nullptr;
    std::vector<int> signals_;  // those whose handler was installed
};

}  // namespace orvex
