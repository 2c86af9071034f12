#pragma once
// Delivers POSIX signals to the Qt event loop: the handler only writes the signal number into a
// pipe (async-signal-safe); a QSocketNotifier on the other end emits `received` in the loop.

#include <QObject>
#include <initializer_list>
#include <vector>

class QSocketNotifier;

namespace orvex::keyd {

class SignalPipe : public QObject {
    Q_OBJECT
public:
    // Installs handlers for the given signals. One instance per process.
    explicit SignalPipe(std::initializer_list<int> signalNumbers, QObject* parent = nullptr);
    ~SignalPipe() override;

signals:
    void received(int signalNumber);

private:
    void Drain();
    QSocketNotifier* notifier_ = nullptr;
    std::vector<int> signals_;
};

}  // namespace orvex::keyd
