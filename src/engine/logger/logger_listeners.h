#pragma once
// The loggers' ways in, on a thread of their own: the cwdaemon and rigctld listeners and the
// LoggerDesk they share.
//
// Constructed, started and destroyed on the windows' thread by the program's wiring. The
// listeners run on their own normal-priority thread with its own event loop, so that neither a
// flood of requests nor a thousand connections reach the windows or the keying engine; only
// what a logger asks for crosses, as the desk's queued signals.

#include <QObject>
#include <QStringList>
#include <memory>
#include <optional>

#include "domain/logger/listen_address.h"

class QThread;

namespace orvex {

class CwdaemonListener;
class LoggerDesk;
class RigctldListener;

class LoggerListeners {
public:
    struct Config {
        std::optional<ListenAddress> cwdaemon;
        std::optional<ListenAddress> rigctld;
    };

    LoggerListeners();
    ~LoggerListeners();  // closes the listeners and ends the thread
    LoggerListeners(const LoggerListeners&) = delete;
    LoggerListeners& operator=(const LoggerListeners&) = delete;

    // Starts the thread and binds what `config` names. Returns the lines for standard error:
    // what could not be bound, and a warning for each address that is not a loopback one.
    QStringList Start(const Config& config);
    void Stop();

    // Lives on the loggers' thread: connect to its signals and post to it, never call it.
    LoggerDesk* Desk() const { return desk_; }
    quint16 CwdaemonPort() const { return cwdaemonPort_; }
    quint16 RigctldPort() const { return rigctldPort_; }

private:
    std::unique_ptr<QThread> thread_;
    LoggerDesk* desk_ = nullptr;
    CwdaemonListener* cwdaemon_ = nullptr;
    RigctldListener* rigctld_ = nullptr;
    quint16 cwdaemonPort_ = 0;
    quint16 rigctldPort_ = 0;
};

}  // namespace orvex
