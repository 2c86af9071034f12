#include "engine/logger/logger_listeners.h"

#include <QMetaObject>
#include <QThread>

#include "engine/logger/cwdaemon_listener.h"
#include "engine/logger/listen_sockets.h"
#include "engine/logger/logger_desk.h"
#include "engine/logger/logger_log.h"
#include "engine/logger/rigctld_listener.h"

namespace orvex {
namespace {

QString Where(const ListenAddress& a) {
    return QStringLiteral("%1:%2")
        .arg(a.host.isEmpty() ? QStringLiteral("127.0.0.1, ::1") : a.host)
        .arg(a.port);
}

}  // namespace

LoggerListeners::LoggerListeners() : thread_(std::make_unique<QThread>()) {
    thread_->setObjectName(QStringLiteral("orvex-loggers"));
}

LoggerListeners::~LoggerListeners() { Stop(); }

QStringList LoggerListeners::Start(const Config& config) {
    QStringList lines;
    if (!config.cwdaemon && !config.rigctld) return lines;
    // The sockets are bound here and handed over with their desk to the loggers' thread before
    // it starts (their notifiers move with them), so no call has to wait on that thread and
    // nothing bound here is shared with it afterwards.
    desk_ = new LoggerDesk;
    QString error;
    if (config.cwdaemon) {
        cwdaemon_ = new CwdaemonListener(*desk_, desk_);
        if (cwdaemon_->Listen(*config.cwdaemon, &error)) {
            cwdaemonPort_ = cwdaemon_->Port();
            qCDebug(lcLogger) << "cwdaemon requests on port" << cwdaemonPort_;
            if (!AllLoopback(BindAddresses(*config.cwdaemon)))
                lines << QStringLiteral(
                             "orvex: warning: cwdaemon requests are taken on %1: anyone "
                             "who can reach it can key the transmitter")
                             .arg(Where(*config.cwdaemon));
        } else {
            lines << QStringLiteral("orvex: cannot take cwdaemon requests on %1: %2")
                         .arg(Where(*config.cwdaemon), error);
        }
    }
    if (config.rigctld) {
        rigctld_ = new RigctldListener(*desk_, desk_);
        if (rigctld_->Listen(*config.rigctld, &error)) {
            rigctldPort_ = rigctld_->Port();
            qCDebug(lcLogger) << "rigctld commands on port" << rigctldPort_;
            if (!AllLoopback(BindAddresses(*config.rigctld)))
                lines << QStringLiteral(
                             "orvex: warning: rigctld commands are taken on %1: anyone "
                             "who can reach it can key the transmitter")
                             .arg(Where(*config.rigctld));
        } else {
            lines << QStringLiteral("orvex: cannot take rigctld commands on %1: %2")
                         .arg(Where(*config.rigctld), error);
        }
    }
    desk_->moveToThread(thread_.get());
    thread_->start();
    return lines;
}

void LoggerListeners::Stop() {
    if (desk_ == nullptr) return;
    LoggerDesk* desk = desk_;
    desk_ = nullptr;
    cwdaemon_ = nullptr;
    rigctld_ = nullptr;
    // The listeners are the desk's children: they go with it, on their own thread.
    QMetaObject::invokeMethod(
        desk, [desk] { delete desk; }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
}

}  // namespace orvex
