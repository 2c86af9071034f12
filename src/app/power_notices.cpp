/*
 * Turns one D-Bus signal into two Qt signals: once Subscribe() has connected it, the
 * PrepareForSleep slot receives each notice and emits suspend or resume according to its flag.
 */
#include "app/power_notices.h"

#include <QDBusConnection>
#include <QDBusError>

#include "app/app_log.h"

namespace orvex {

PowerNotices::PowerNotices(QObject* parent) : QObject(parent) {}

bool PowerNotices::Subscribe() {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        qCDebug(lcApp) << "no system bus, no power notices:" << bus.lastError().message();
        return false;
    }
    // `bus` is only a handle to Qt's shared system bus connection, so the subscription outlasts
    // this function.
    const bool ok = bus.connect(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
        SLOT(PrepareForSleep(bool)));
    if (!ok) qCDebug(lcApp) << "power notices not available:" << bus.lastError().message();
    return ok;
}

void PowerNotices::PrepareForSleep(bool start) {
    if (start)
        emit suspend();
    else
        emit resume();
}

}  // namespace orvex
