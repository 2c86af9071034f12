#include "platform/power/power_notices.h"

#include <QDBusConnection>
#include <QDBusError>

namespace orvex {

PowerNotices::PowerNotices(QObject* parent) : QObject(parent) {}

bool PowerNotices::Subscribe(QString* why) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        if (why != nullptr)
            *why = QStringLiteral("no system bus, no power notices: ") + bus.lastError().message();
        return false;
    }
    const bool ok = bus.connect(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
        SLOT(PrepareForSleep(bool)));
    if (!ok && why != nullptr)
        *why = QStringLiteral("power notices not available: ") + bus.lastError().message();
    return ok;
}

void PowerNotices::PrepareForSleep(bool start) {
    if (start)
        emit suspend();
    else
        emit resume();
}

}  // namespace orvex
