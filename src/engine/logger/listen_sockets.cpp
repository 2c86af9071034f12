#include "engine/logger/listen_sockets.h"

namespace orvex {

QList<QHostAddress> BindAddresses(const ListenAddress& where) {
    if (where.host.isEmpty() ||
        where.host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)};
    QHostAddress a;
    if (!a.setAddress(where.host)) return {};
    return {a};
}

bool AllLoopback(const QList<QHostAddress>& addresses) {
    for (const QHostAddress& a : addresses)
        if (!a.isLoopback()) return false;
    return true;
}

}  // namespace orvex
