#pragma once
// The system's sleep notices. systemd-logind announces PrepareForSleep(true) on the system bus
// just before the machine sleeps and PrepareForSleep(false) once it is awake again; Orvex frees
// the board and drops the server link before the sleep and looks for the board again after it.
// A machine without a system bus (a container, a bare X session) simply gives no notices.

#include <QObject>
#include <QString>

namespace orvex {

class PowerNotices : public QObject {
    Q_OBJECT
public:
    explicit PowerNotices(QObject* parent = nullptr);

    // Subscribes to logind's PrepareForSleep on the system bus. Returns false when there is no
    // system bus or no logind on it; nothing is ever reported then, and `why` (when given)
    // says why, for the program's log.
    bool Subscribe(QString* why = nullptr);

signals:
    void suspend();  // the machine is about to sleep
    void resume();   // the machine woke up

public slots:
    // logind's signal: true before the sleep, false after it. A slot (not a lambda) because
    // QtDBus delivers bus signals only to slots named by their signature.
    void PrepareForSleep(bool start);
};

}  // namespace orvex
