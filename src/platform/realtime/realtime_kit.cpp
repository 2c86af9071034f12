#include "platform/realtime/realtime_kit.h"

#include <sys/resource.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QString>
#include <algorithm>
#include <optional>

#include "platform/realtime/priority_ladder.h"

namespace orvex::realtime_kit {

namespace {

const QString kService = QStringLiteral("org.freedesktop.RealtimeKit1");
const QString kPath = QStringLiteral("/org/freedesktop/RealtimeKit1");
const QString kInterface = QStringLiteral("org.freedesktop.RealtimeKit1");

// A connection of our own, closed when done. The shared QDBusConnection::systemBus() would
// remember a bus that was missing at its first use for the rest of the process.
class PrivateSystemBus {
public:
    explicit PrivateSystemBus(pid_t tid)
        : name_(QStringLiteral("orvex-realtime-%1").arg(tid)),
          bus_(QDBusConnection::connectToBus(QDBusConnection::SystemBus, name_)) {}
    ~PrivateSystemBus() { QDBusConnection::disconnectFromBus(name_); }
    PrivateSystemBus(const PrivateSystemBus&) = delete;
    PrivateSystemBus& operator=(const PrivateSystemBus&) = delete;

    QDBusConnection& bus() { return bus_; }

private:
    QString name_;
    QDBusConnection bus_;
};

std::string ErrorText(const QDBusMessage& reply) {
    return (reply.errorName() + QStringLiteral(": ") + reply.errorMessage()).toStdString();
}

// One property of the service as an integer, or the error in `error`.
std::optional<long long> ReadProperty(QDBusConnection& bus, const char* property, int timeoutMs,
                                      std::string& error) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << kInterface << QString::fromLatin1(property);
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        error = std::string("reading ") + property + ": " + ErrorText(reply);
        return std::nullopt;
    }
    bool ok = false;
    const long long value =
        reply.arguments().first().value<QDBusVariant>().variant().toLongLong(&ok);
    if (!ok) {
        error = std::string(property) + " is not a number";
        return std::nullopt;
    }
    return value;
}

// RealtimeKit serves only a process that the kernel will stop when a real-time thread runs
// longer than `usecMax` without sleeping. Lowers RLIMIT_RTTIME to that (never raises it).
bool CapRealtimeCpu(long long usecMax, std::string& error) {
    if (usecMax <= 0) {
        error = "RTTimeUSecMax is " + std::to_string(usecMax);
        return false;
    }
    rlimit limit{};
    if (getrlimit(RLIMIT_RTTIME, &limit) != 0) {
        error = "reading RLIMIT_RTTIME failed";
        return false;
    }
    const auto cap = static_cast<rlim_t>(usecMax);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= cap && limit.rlim_cur <= cap)
        return true;
    limit.rlim_max = limit.rlim_max == RLIM_INFINITY ? cap : std::min(limit.rlim_max, cap);
    limit.rlim_cur =
        limit.rlim_cur == RLIM_INFINITY ? limit.rlim_max : std::min(limit.rlim_cur, limit.rlim_max);
    if (setrlimit(RLIMIT_RTTIME, &limit) != 0) {
        error = "lowering RLIMIT_RTTIME to " + std::to_string(usecMax) + " us failed";
        return false;
    }
    return true;
}

}  // namespace

Answer MakeThreadRealtime(pid_t tid, int priority, int timeoutMs, PriorityLadder ladder) {
    Answer answer;
    if (QCoreApplication::instance() == nullptr) {
        // Only within the application object's life: a thread starting while the program shuts
        // down could otherwise reach a QtDBus whose own thread is already gone. The programs
        // create theirs before any hot thread starts.
        answer.error = "no Qt application object to reach the system bus with";
        return answer;
    }
    PrivateSystemBus connection(tid);
    QDBusConnection& bus = connection.bus();
    if (!bus.isConnected()) {
        answer.error = "no system bus (" + bus.lastError().message().toStdString() + ")";
        return answer;
    }
    const auto maxPriority = ReadProperty(bus, "MaxRealtimePriority", timeoutMs, answer.error);
    if (!maxPriority) return answer;
    const auto rtTimeMax = ReadProperty(bus, "RTTimeUSecMax", timeoutMs, answer.error);
    if (!rtTimeMax) return answer;

    answer.askedPriority =
        FitPriority(priority, static_cast<int>(std::clamp<long long>(*maxPriority, 0, 99)), ladder);
    if (answer.askedPriority == 0) {
        answer.error = "MaxRealtimePriority is " + std::to_string(*maxPriority);
        return answer;
    }
    if (!CapRealtimeCpu(*rtTimeMax, answer.error)) return answer;

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                       QStringLiteral("MakeThreadRealtime"));
    call << QVariant::fromValue(static_cast<qulonglong>(tid))
         << QVariant::fromValue(static_cast<uint>(answer.askedPriority));
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        answer.error =
            "MakeThreadRealtime(" + std::to_string(answer.askedPriority) + "): " + ErrorText(reply);
        return answer;
    }
    answer.granted = true;
    return answer;
}

}  // namespace orvex::realtime_kit
