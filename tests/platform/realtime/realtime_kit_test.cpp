// Real-time priority for a user who is not root, end to end: the probe program asks for it the
// way Orvex's hot threads do, run as `nobody`, against the kernel's RLIMIT_RTPRIO and against a
// RealtimeKit daemon that the test starts on a system bus of its own.
//
// The bus is private (its own socket in a temporary folder, handed to every process through
// DBUS_SYSTEM_BUS_ADDRESS), so the test neither needs nor disturbs a machine's system bus, and a
// bus without RealtimeKit stays without it (the machine's bus would start it on demand).
// RealtimeKit asks polkit whether the caller may have real-time scheduling; polkit says yes to
// the active session of a desktop user, and `nobody` here has no session. A polkit rule that
// says yes to `nobody` for that one action stands in for the session while the test runs.
//
// Needs root (to start the daemons and to become `nobody`); skipped otherwise.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/realtime/priority_ladder.h"
#include "support/wait_until.h"

namespace orvex {
namespace {

using test::WaitUntil;

const QString kRealtimeKit = QStringLiteral("org.freedesktop.RealtimeKit1");
const QString kPolkit = QStringLiteral("org.freedesktop.PolicyKit1");
const char* const kRtkitDaemon = "/usr/libexec/rtkit-daemon";
const char* const kPolkitDaemon = "/usr/lib/polkit-1/polkitd";

// One probe thread's report: its fields by key ("source", "policy", "priority", ...).
using Fields = std::map<std::string, std::string>;

struct ProbeRun {
    int exitCode = -1;
    std::map<std::string, Fields> threads;  // by thread name
    std::string stderrText;
};

ProbeRun ParseProbe(const QByteArray& out) {
    ProbeRun run;
    for (const QByteArray& rawLine : out.split('\n')) {
        const std::string line = rawLine.toStdString();
        if (line.empty()) continue;
        const auto nameEnd = line.find(' ');
        Fields fields;
        std::size_t pos = nameEnd;
        while (pos != std::string::npos && pos < line.size()) {
            const std::size_t keyStart = pos + 1;
            const std::size_t eq = line.find('=', keyStart);
            if (eq == std::string::npos) break;
            const std::string key = line.substr(keyStart, eq - keyStart);
            // "detail" is last and may hold spaces.
            const std::size_t end = key == "detail" ? std::string::npos : line.find(' ', eq);
            fields[key] = line.substr(eq + 1, end == std::string::npos ? end : end - eq - 1);
            pos = end;
        }
        run.threads[line.substr(0, nameEnd)] = fields;
    }
    return run;
}

// The probe's exit code when its RLIMIT_RTPRIO could not be set, or it could not become nobody.
constexpr int kCannotSetRtprio = 125;
constexpr int kCannotBecomeNobody = 126;

// Ends the probe's child before it runs the probe. Qt may start the child with vfork, so that it
// runs in the test's memory until it executes the probe. The thread sanitizer's _exit winds up
// its bookkeeping in that shared memory, and the test crashed right after: under it, the raw
// system call, which it does not wrap. Elsewhere _exit, before which the address sanitizer clears
// what the child's frames marked on the shared stack.
[[noreturn]] void LeaveChild(int code) {
#if defined(__SANITIZE_THREAD__)
    syscall(SYS_exit_group, code);
    __builtin_unreachable();
#else
    _exit(code);
#endif
}

struct RunAs {
    bool nobody = true;
    std::optional<rlim_t> rtprio;  // RLIMIT_RTPRIO, soft and hard
};

ProbeRun RunProbe(const QStringList& args, const QString& busAddress, RunAs as = {}) {
    uid_t uid = 0;
    gid_t gid = 0;
    if (as.nobody) {
        const passwd* pw = getpwnam("nobody");
        if (pw == nullptr) return {};
        uid = pw->pw_uid;
        gid = pw->pw_gid;
    }
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), busAddress);
    env.insert(QStringLiteral("HOME"), QStringLiteral("/nonexistent"));
    probe.setProcessEnvironment(env);
    const std::optional<rlim_t> rtprio = as.rtprio;
    probe.setChildProcessModifier([uid, gid, rtprio] {
        if (rtprio) {
            const rlimit limit{*rtprio, *rtprio};
            if (setrlimit(RLIMIT_RTPRIO, &limit) != 0) LeaveChild(kCannotSetRtprio);
        }
        if (uid != 0 && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
            LeaveChild(kCannotBecomeNobody);
    });
    probe.start(QStringLiteral(ORVEX_RT_PROBE), args);
    if (!probe.waitForFinished(test::kWaitCapMs)) {
        probe.kill();
        probe.waitForFinished();
        return {};
    }
    ProbeRun run = ParseProbe(probe.readAllStandardOutput());
    run.exitCode = probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -1;
    run.stderrText = probe.readAllStandardError().toStdString();
    return run;
}

const QStringList kHotThreads = {QStringLiteral("orvex-tick:%1").arg(kTickPriority),
                                 QStringLiteral("orvex-read:%1").arg(kReadPriority)};

// A system bus of the test's own, and the daemons started on it; all stopped on destruction.
class PrivateSystemBus {
public:
    PrivateSystemBus() {
        dir_.setAutoRemove(true);
        // `nobody` must reach the socket inside.
        QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                               QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                               QFileDevice::ExeOther);
        socket_ = dir_.filePath(QStringLiteral("system_bus_socket"));
        address_ = QStringLiteral("unix:path=") + socket_;
    }

    ~PrivateSystemBus() {
        if (watchConnected_) QDBusConnection::disconnectFromBus(watchName());
        for (auto it = daemons_.rbegin(); it != daemons_.rend(); ++it) {
            QProcess& p = **it;
            p.terminate();
            if (!p.waitForFinished(5000)) {
                p.kill();
                p.waitForFinished(5000);
            }
        }
        if (!rule_.isEmpty()) QFile::remove(rule_);
    }

    PrivateSystemBus(const PrivateSystemBus&) = delete;
    PrivateSystemBus& operator=(const PrivateSystemBus&) = delete;

    QString address() const { return address_; }

    // Starts the bus; empty on success, else why not.
    std::string StartBus() {
        QFile conf(dir_.filePath(QStringLiteral("bus.conf")));
        if (!conf.open(QIODevice::WriteOnly)) return "cannot write the bus configuration";
        conf.write(
            QStringLiteral(
                R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)")
                .arg(address_)
                .toUtf8());
        conf.close();
        const QString dbus = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (dbus.isEmpty()) return "dbus-daemon is not installed (scripts/install-deps.sh)";
        QProcess& bus = Start(dbus, {QStringLiteral("--config-file=") + conf.fileName(),
                                     QStringLiteral("--nofork"), QStringLiteral("--nopidfile")});
        if (!WaitUntil(
                [&] { return QFile::exists(socket_) || bus.state() == QProcess::NotRunning; }))
            return "dbus-daemon did not create its socket";
        if (bus.state() == QProcess::NotRunning) return "dbus-daemon ended: " + Output(bus);
        QDBusConnection watch = QDBusConnection::connectToBus(address_, watchName());
        watchConnected_ = true;
        if (!watch.isConnected())
            return "cannot connect to the test bus: " + watch.lastError().message().toStdString();
        return {};
    }

    // Says yes to `nobody` for RealtimeKit's real-time action, as a desktop session would.
    std::string GrantNobodyLikeASession() {
        rule_ =
            QStringLiteral("/etc/polkit-1/rules.d/49-orvex-realtime-test-%1.rules").arg(getpid());
        QFile rule(rule_);
        if (!rule.open(QIODevice::WriteOnly)) return "cannot write " + rule_.toStdString();
        rule.write(R"(polkit.addRule(function(action, subject) {
    if (action.id == "org.freedesktop.RealtimeKit1.acquire-real-time" && subject.user == "nobody")
        return polkit.Result.YES;
});
)");
        return {};
    }

    // Starts a daemon on the bus and waits until it owns `name`; empty on success.
    std::string StartService(const char* program, const QStringList& args, const QString& name) {
        if (!QFile::exists(QString::fromLatin1(program)))
            return std::string(program) + " is not installed (scripts/install-deps.sh)";
        QProcess& daemon = Start(QString::fromLatin1(program), args);
        QDBusConnection watch(watchName());
        if (!WaitUntil([&] {
                return watch.interface()->isServiceRegistered(name).value() ||
                       daemon.state() == QProcess::NotRunning;
            }) ||
            daemon.state() == QProcess::NotRunning)
            return std::string(program) + " did not come up on the bus: " + Output(daemon);
        return {};
    }

private:
    QString watchName() const { return QStringLiteral("orvex-rt-test-watch"); }

    QProcess& Start(const QString& program, const QStringList& args) {
        daemons_.push_back(std::make_unique<QProcess>());
        QProcess& p = *daemons_.back();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address_);
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        p.waitForStarted();
        return p;
    }

    static std::string Output(QProcess& p) {
        p.waitForReadyRead(100);
        return p.readAll().toStdString();
    }

    QTemporaryDir dir_;
    QString socket_;
    QString address_;
    QString rule_;
    bool watchConnected_ = false;
    std::vector<std::unique_ptr<QProcess>> daemons_;
};

// Held while a test's polkit rule exists. Every polkit daemon reads every rule, so a test that
// expects a refusal must not run while another test's rule says yes (ctest runs cases in
// parallel, each in a process of its own).
class PolkitRuleLock {
public:
    PolkitRuleLock()
        : fd_(open("/tmp/orvex-realtime-test.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (fd_ >= 0) flock(fd_, LOCK_EX);
    }
    ~PolkitRuleLock() {
        if (fd_ >= 0) close(fd_);
    }
    PolkitRuleLock(const PolkitRuleLock&) = delete;
    PolkitRuleLock& operator=(const PolkitRuleLock&) = delete;

private:
    int fd_;
};

class RealtimeAsNobody : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP()
                << "needs root: starts a bus and RealtimeKit, and runs the probe as nobody";
        if (getpwnam("nobody") == nullptr) GTEST_SKIP() << "no user nobody";
    }

    // The bus with RealtimeKit on it and polkit to ask; skips the test when this machine cannot
    // run them, with the reason.
    void StartRealtimeKit(const QStringList& rtkitArgs, bool asSession = true) {
        lock_ = std::make_unique<PolkitRuleLock>();
        bus_ = std::make_unique<PrivateSystemBus>();
        std::string error = bus_->StartBus();
        if (error.empty() && asSession) error = bus_->GrantNobodyLikeASession();
        if (error.empty()) error = bus_->StartService(kPolkitDaemon, {"--no-debug"}, kPolkit);
        if (error.empty())
            error =
                bus_->StartService(kRtkitDaemon, QStringList{"--stderr"} + rtkitArgs, kRealtimeKit);
        if (!error.empty()) GTEST_SKIP() << "RealtimeKit cannot run here: " << error;
    }

    QString MissingBus() const {
        return QStringLiteral("unix:path=") + missing_.filePath(QStringLiteral("no_bus_here"));
    }

    std::unique_ptr<PolkitRuleLock> lock_;  // released after the bus and its rule are gone
    std::unique_ptr<PrivateSystemBus> bus_;
    QTemporaryDir missing_;
};

void ExpectGranted(const ProbeRun& run, const char* thread, const std::string& source,
                   const std::string& policy, int priority) {
    SCOPED_TRACE(thread);
    ASSERT_EQ(run.threads.count(thread), 1u) << run.stderrText;
    const Fields& f = run.threads.at(thread);
    EXPECT_EQ(f.at("source"), source) << f.at("detail");
    EXPECT_EQ(f.at("policy"), policy);
    EXPECT_EQ(f.at("priority"), std::to_string(priority));
    EXPECT_EQ(f.at("comm"), thread);
    EXPECT_EQ(f.at("reset"), "SCHED_OTHER") << "a helper thread can always go back";
    EXPECT_NE(
        run.stderrText.find(std::string(thread) + ": " + policy + " " + std::to_string(priority) +
                            " (" + (source == "Kernel" ? "kernel" : source) + ")\n"),
        std::string::npos)
        << run.stderrText;
}

TEST_F(RealtimeAsNobody, RootGetsTheKernelsFifoAndNoBusIsAsked) {
    const ProbeRun run = RunProbe(kHotThreads, MissingBus(), RunAs{false, std::nullopt});
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ExpectGranted(run, "orvex-tick", "Kernel", "SCHED_FIFO", kTickPriority);
    ExpectGranted(run, "orvex-read", "Kernel", "SCHED_FIFO", kReadPriority);
    EXPECT_EQ(run.threads.at("orvex-tick").at("child"), "SCHED_FIFO") << "inherited";
    EXPECT_EQ(run.threads.at("orvex-tick").at("rttime"), "unlimited/unlimited")
        << "RLIMIT_RTTIME is RealtimeKit's rule only";
}

TEST_F(RealtimeAsNobody, KernelGrantsUnderRlimitRtprioInTheLaddersOrder) {
    struct Case {
        rlim_t rtprio;
        int tick, read;
    } cases[] = {{20, 20, 19}, {40, 40, 38}, {99, 40, 38}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rtprio);
        const ProbeRun run = RunProbe(kHotThreads, MissingBus(), RunAs{true, c.rtprio});
        if (run.exitCode == kCannotSetRtprio) {
            rlimit limit{};
            getrlimit(RLIMIT_RTPRIO, &limit);
            GTEST_SKIP() << "this machine does not let root raise RLIMIT_RTPRIO to " << c.rtprio
                         << " (hard limit " << limit.rlim_max << ", no CAP_SYS_RESOURCE)";
        }
        ASSERT_EQ(run.exitCode, 0) << run.stderrText;
        ExpectGranted(run, "orvex-tick", "Kernel", "SCHED_FIFO", c.tick);
        ExpectGranted(run, "orvex-read", "Kernel", "SCHED_FIFO", c.read);
    }
}

TEST_F(RealtimeAsNobody, WithoutASystemBusRunsAtNormalPriorityAndSaysWhy) {
    const ProbeRun run = RunProbe({QStringLiteral("orvex-tick:40")}, MissingBus());
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    const Fields& f = run.threads.at("orvex-tick");
    EXPECT_EQ(f.at("source"), "None");
    EXPECT_EQ(f.at("policy"), "SCHED_OTHER");
    EXPECT_EQ(f.at("priority"), "0");
    EXPECT_EQ(f.at("comm"), "orvex-tick");
    EXPECT_EQ(
        f.at("detail").rfind("kernel: Operation not permitted; RealtimeKit: no system bus", 0), 0u)
        << f.at("detail");
    EXPECT_EQ(f.at("rttime"), "unlimited/unlimited") << "no limit lowered for a missing service";
    EXPECT_EQ(run.stderrText.rfind("orvex-tick: normal priority (real-time refused: kernel: "
                                   "Operation not permitted; RealtimeKit: no system bus",
                                   0),
              0u)
        << run.stderrText;
}

TEST_F(RealtimeAsNobody, ABusWithoutRealtimeKitIsReported) {
    PrivateSystemBus bus;
    const std::string error = bus.StartBus();
    if (!error.empty()) GTEST_SKIP() << "no bus here: " << error;
    const ProbeRun run = RunProbe({QStringLiteral("orvex-tick:40")}, bus.address());
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    const Fields& f = run.threads.at("orvex-tick");
    EXPECT_EQ(f.at("source"), "None");
    EXPECT_EQ(f.at("policy"), "SCHED_OTHER");
    EXPECT_NE(f.at("detail").find("RealtimeKit: reading MaxRealtimePriority: "
                                  "org.freedesktop.DBus.Error.ServiceUnknown"),
              std::string::npos)
        << f.at("detail");
}

TEST_F(RealtimeAsNobody, RealtimeKitGrantsTheLadderUnderItsMaximum) {
    StartRealtimeKit({});
    if (IsSkipped()) return;  // RealtimeKit could not be started here
    const ProbeRun run = RunProbe(kHotThreads, bus_->address());
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    // rtkit's defaults: SCHED_RR, at most 20, RLIMIT_RTTIME at most 200 ms.
    ExpectGranted(run, "orvex-tick", "RealtimeKit", "SCHED_RR", 20);
    ExpectGranted(run, "orvex-read", "RealtimeKit", "SCHED_RR", 19);
    for (const auto& [name, f] : run.threads) {
        EXPECT_EQ(f.at("child"), "SCHED_OTHER") << name << ": granted with SCHED_RESET_ON_FORK";
        EXPECT_EQ(f.at("rttime"), "200000/200000") << name;
    }
}

TEST_F(RealtimeAsNobody, RealtimeKitsOwnLimitsAreRead) {
    StartRealtimeKit(
        {"--scheduling-policy=FIFO", "--max-realtime-priority=5", "--rttime-usec-max=50000"});
    if (IsSkipped()) return;  // RealtimeKit could not be started here
    if (IsSkipped()) return;  // RealtimeKit could not be started here
    const ProbeRun run = RunProbe(kHotThreads, bus_->address());
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ExpectGranted(run, "orvex-tick", "RealtimeKit", "SCHED_FIFO", 5);
    ExpectGranted(run, "orvex-read", "RealtimeKit", "SCHED_FIFO", 4);
    EXPECT_EQ(run.threads.at("orvex-tick").at("rttime"), "50000/50000");
}

TEST_F(RealtimeAsNobody, RealtimeKitsRefusalIsReported) {
    StartRealtimeKit({}, /*asSession=*/false);
    if (IsSkipped()) return;  // RealtimeKit could not be started here
    const ProbeRun run = RunProbe({QStringLiteral("orvex-tick:40")}, bus_->address());
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    const Fields& f = run.threads.at("orvex-tick");
    EXPECT_EQ(f.at("source"), "None");
    EXPECT_EQ(f.at("policy"), "SCHED_OTHER");
    EXPECT_NE(f.at("detail").find("RealtimeKit: MakeThreadRealtime(20): "
                                  "org.freedesktop.DBus.Error.AccessDenied"),
              std::string::npos)
        << f.at("detail");
}

TEST_F(RealtimeAsNobody, WithoutAQtApplicationTheBusIsNotTried) {
    StartRealtimeKit({});
    if (IsSkipped()) return;  // RealtimeKit could not be started here
    const ProbeRun run =
        RunProbe({QStringLiteral("--no-app"), QStringLiteral("orvex-tick:40")}, bus_->address());
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    const Fields& f = run.threads.at("orvex-tick");
    EXPECT_EQ(f.at("source"), "None");
    EXPECT_EQ(f.at("detail"),
              "kernel: Operation not permitted; RealtimeKit: no Qt application object to reach "
              "the system bus with");
}

}  // namespace
}  // namespace orvex
