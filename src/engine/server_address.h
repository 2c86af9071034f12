#pragma once
// Where the server is, from the texts of the IP and Port fields: an IPv4 literal is taken at
// once, a host name is looked up asynchronously when a datagram or a start first needs it (not
// on every keystroke), once per distinct text; the port text is read by ParsePort. The server
// link asks it and hears when a look-up has ended (lookupDone). Engine thread only.

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QtGlobal>

#include "engine/server_datagram.h"

class QHostInfo;

namespace orvex {

class ServerAddress : public QObject {
    Q_OBJECT
public:
    explicit ServerAddress(QObject* parent = nullptr);
    ~ServerAddress() override;

    // The port field's text; true when the port it gives changed.
    bool SetPortText(const QString& portText);
    // The port field shows the port as it is held (16 bits) after a start.
    QString NormalisePortText();
    // The IP field's text: a new text forgets the address and any look-up of the old one.
    bool IpTextDiffers(const QString& ipText) const { return ipText != ipText_; }
    void SetIpText(const QString& ipText);

    // True when the address is known; starts a look-up when one is due.
    bool Ready();
    // A name that could not be found is looked up again at the next Ready (a start).
    void RetryIfFailed();

    bool Known() const { return resolve_ == Resolve::Resolved; }
    bool LookupDue() const { return resolve_ == Resolve::Unresolved; }
    // Nothing to send to: no IP text, or a name that could not be found.
    bool Missing() const { return resolve_ == Resolve::Failed; }
    const QString& IpText() const { return ipText_; }
    const QHostAddress& Address() const { return address_; }
    quint16 Port() const { return port_; }
    ServerEndpoint Endpoint() const { return {Known(), address_, port_}; }

signals:
    // A look-up began (the address is no longer due) or ended (Known() tells how).
    void lookupStarted();
    void lookupDone(bool found);

private:
    enum class Resolve { Unresolved, Pending, Resolved, Failed };

    void StartLookup();
    void LookupDone(int generation, const QHostInfo& info);

    QString ipText_;
    QString portText_;
    quint16 port_ = 50004;
    QHostAddress address_;
    Resolve resolve_ = Resolve::Failed;  // the empty IP text: no target yet
    int lookupGeneration_ = 0;           // look-ups answered for an older text are ignored
    int lookupId_ = -1;
};

}  // namespace orvex
