#pragma once
// Where a logger listener binds: the loopback addresses for a bare port, else the one address
// given. Called on the loggers' thread when a listener starts.

#include <QHostAddress>
#include <QList>

#include "domain/logger/listen_address.h"

namespace orvex {

// The addresses to bind: 127.0.0.1 and ::1 for no host; the host as a literal address
// ("localhost" is the loopback pair). Empty when the host is no address.
QList<QHostAddress> BindAddresses(const ListenAddress& where);

// Whether every address is a loopback one (no warning needed).
bool AllLoopback(const QList<QHostAddress>& addresses);

}  // namespace orvex
