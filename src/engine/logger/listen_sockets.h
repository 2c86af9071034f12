#pragma once
// Where a logger listener binds: the loopback addresses for a bare port, else the one address
// given, and the loop that opens a socket on each. Called when a listener starts.

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include "domain/logger/listen_address.h"

namespace orvex {

// The addresses to bind: 127.0.0.1 and ::1 for no host; the host as a literal address
// ("localhost" is the loopback pair). Empty when the host is no address.
QList<QHostAddress> BindAddresses(const ListenAddress& where);

// Whether every address is a loopback one (no warning needed).
bool AllLoopback(const QList<QHostAddress>& addresses);

// Opens one `Socket`, a child of `owner`, on each address of `where`, all on one port (a port
// of 0 picks one on the first address; the others take the same). `open(socket, address,
// port)` binds or listens; `boundPort(socket)` reads the port taken; `keep(socket)` takes each
// socket that opened. A socket that fails is deleted, its reason left in `error`. Returns false
// only when the host is no address.
template <typename Socket, typename Open, typename BoundPort, typename Keep>
bool OpenOnEachAddress(const ListenAddress& where, QObject* owner, QString* error, Open open,
                       BoundPort boundPort, Keep keep) {
    const QList<QHostAddress> addresses = BindAddresses(where);
    if (addresses.isEmpty()) {
        if (error) *error = QStringLiteral("%1 is not an address").arg(where.host);
        return false;
    }
    quint16 port = static_cast<quint16>(where.port);
    for (const QHostAddress& a : addresses) {
        auto* s = new Socket(owner);
        if (!open(*s, a, port)) {
            if (error) *error = s->errorString();
            delete s;
            continue;
        }
        port = boundPort(*s);
        keep(s);
    }
    return true;
}

}  // namespace orvex
