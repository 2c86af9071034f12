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

// Binds one listener and words the outcome for the user: a warning when it is open beyond
// this machine, or why it could not bind. Sets `port` to the port it took, when it took one.
template <typename Listener>
void Bind(Listener& listener, const ListenAddress& where, const char* what, QString& error,
          QStringList& lines, quint16& port) {
    if (!listener.Listen(where, &error)) {
        lines << QStringLiteral("orvex: cannot take %1 on %2: %3")
                     .arg(QLatin1String(what), Where(where), error);
        return;
    }
    port = listener.Port();
    qCDebug(lcLogger) << what << "on port" << port;
    if (!AllLoopback(BindAddresses(where)))
        lines << QStringLiteral(
                     "orvex: warning: %1 are taken on %2: anyone who can reach it can key the "
                     "transmitter")
                     .arg(QLatin1String(what), Where(where));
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
        Bind(*cwdaemon_, *config.cwdaemon, "cwdaemon requests", error, lines, cwdaemonPort_);
    }
    if (config.rigctld) {
        rigctld_ = new RigctldListener(*desk_, desk_);
        Bind(*rigctld_, *config.rigctld, "rigctld commands", error, lines, rigctldPort_);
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
