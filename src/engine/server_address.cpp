#include "engine/server_address.h"

#include <QHostInfo>

#include "domain/keyer/sw_info.h"

namespace orvex {

namespace {

bool IsIpv4Literal(const QString& text, QHostAddress* out) {
    QHostAddress address;
    if (!address.setAddress(text)) return false;
    if (address.protocol() != QAbstractSocket::IPv4Protocol) return false;
    *out = address;
    return true;
}

}  // namespace

ServerAddress::ServerAddress(QObject* parent) : QObject(parent) {}

ServerAddress::~ServerAddress() {
    if (lookupId_ >= 0) QHostInfo::abortHostLookup(lookupId_);
}

bool ServerAddress::SetPortText(const QString& portText) {
    const quint16 oldPort = port_;
    if (portText != portText_) {
        portText_ = portText;
        port_ = ParsePort(portText);
    }
    return port_ != oldPort;
}

QString ServerAddress::NormalisePortText() {
    portText_ = QString::number(port_);
    return portText_;
}

void ServerAddress::SetIpText(const QString& ipText) {
    ipText_ = ipText;
    ++lookupGeneration_;
    if (lookupId_ >= 0) {
        QHostInfo::abortHostLookup(lookupId_);
        lookupId_ = -1;
    }
    address_.clear();
    if (IsIpv4Literal(ipText, &address_)) {
        resolve_ = Resolve::Resolved;
    } else if (ipText.isEmpty()) {
        // The field's default: nowhere to send to. Not worth a log line on every switch click.
        resolve_ = Resolve::Failed;
    } else {
        // Looked up when a datagram or a start first needs it, not on every keystroke.
        resolve_ = Resolve::Unresolved;
    }
}

bool ServerAddress::Ready() {
    switch (resolve_) {
        case Resolve::Resolved:
            return true;
        case Resolve::Unresolved:
            StartLookup();
            return false;
        case Resolve::Pending:
        case Resolve::Failed:
            return false;
    }
    return false;
}

void ServerAddress::RetryIfFailed() {
    if (resolve_ == Resolve::Failed && !ipText_.isEmpty()) resolve_ = Resolve::Unresolved;
}

void ServerAddress::StartLookup() {
    resolve_ = Resolve::Pending;
    emit lookupStarted();
    const int generation = lookupGeneration_;
    lookupId_ = QHostInfo::lookupHost(
        ipText_, this, [this, generation](const QHostInfo& info) { LookupDone(generation, info); });
}

void ServerAddress::LookupDone(int generation, const QHostInfo& info) {
    if (generation != lookupGeneration_) return;  // the field changed meanwhile
    lookupId_ = -1;
    address_.clear();
    // The socket is IPv4 only: take the first IPv4 address the name has.
    for (const QHostAddress& a : info.addresses()) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol) {
            address_ = a;
            break;
        }
    }
    resolve_ = address_.isNull() ? Resolve::Failed : Resolve::Resolved;
    emit lookupDone(Known());
}

}  // namespace orvex
