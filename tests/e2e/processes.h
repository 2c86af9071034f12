#pragma once
// The real executables as child processes: orvex (offscreen, its own settings folder, the
// virtual board) and orvex-keyd on 127.0.0.1 with a port the system picked.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <csignal>
#include <functional>

#include "support/station_port_file.h"
#include "support/wait_until.h"

namespace orvex::e2e {

// Generous: machines are shared and a cold start of the GUI can take a while. Nothing is
// measured against it; it only ends a run that hangs.
constexpr int kWaitCapMs = 20000;

// The shared wait, with the longer cap a whole-program run needs.
inline bool WaitUntil(const std::function<bool()>& done, int capMs = kWaitCapMs) {
    return test::WaitUntil(done, capMs);
}

// The build folder: from the environment when set, else the folder above this executable's
// (build/tests/orvex_e2e_tests).
inline QString BinaryDir() {
    QString dir = qEnvironmentVariable("ORVEX_BINARY_DIR");
    if (dir.isEmpty()) dir = QCoreApplication::applicationDirPath() + QStringLiteral("/..");
    return dir;
}

// A child process with both output channels collected as they come.
class Child {
public:
    Child() { process_.setProcessChannelMode(QProcess::SeparateChannels); }
    ~Child() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(kWaitCapMs);
        }
    }

    bool Start(const QString& program, const QStringList& args,
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
        process_.setProgram(program);
        process_.setArguments(args);
        process_.setProcessEnvironment(env);
        process_.start();
        if (!process_.waitForStarted(kWaitCapMs)) {
            ADD_FAILURE() << qPrintable(program) << ": " << qPrintable(process_.errorString());
            return false;
        }
        return true;
    }

    QString Out() {
        out_ += process_.readAllStandardOutput();
        return QString::fromUtf8(out_);
    }
    QString Err() {
        err_ += process_.readAllStandardError();
        return QString::fromUtf8(err_);
    }
    bool Running() const { return process_.state() != QProcess::NotRunning; }

    // Waits until `text` shows on either channel (false when the process ended first).
    bool WaitFor(const QString& text) {
        return WaitUntil(
                   [&] { return Out().contains(text) || Err().contains(text) || !Running(); }) &&
               (Out().contains(text) || Err().contains(text));
    }

    // Only a process that runs: the id of one that never started (0) would name the test's own
    // process group.
    void Signal(int number) {
        const auto pid = static_cast<pid_t>(process_.processId());
        if (pid > 0) ::kill(pid, number);
    }
    // To the process's standard input.
    void Write(const QByteArray& bytes) {
        process_.write(bytes);
        process_.waitForBytesWritten(kWaitCapMs);
    }
    void CloseInput() { process_.closeWriteChannel(); }

    // Sends the signal and waits for the end; true when the process exited by itself with 0.
    bool StopWith(int number) {
        Signal(number);
        return WaitForExit();
    }
    bool WaitForExit() {
        if (!WaitUntil([&] { return !Running(); })) return false;
        Out();
        Err();
        return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
    }
    int ExitCode() const { return process_.exitCode(); }

protected:
    QProcess process_;
    QByteArray out_;
    QByteArray err_;
};

// orvex-keyd on 127.0.0.1, on a port the system picks and reports in its port file.
class Keyd : public Child {
public:
    bool Start(QStringList args) {
        for (const std::string& a : portFile_.Args()) args << QString::fromStdString(a);
        if (!Child::Start(BinaryDir() + QStringLiteral("/src/orvex-keyd"), args)) return false;
        WaitUntil([&] {
            port_ = portFile_.Port();
            return port_ != 0 || !Running();
        });
        return port_ != 0;
    }
    quint16 port() const { return port_; }

private:
    test::StationPortFile portFile_;
    quint16 port_ = 0;
};

// orvex offscreen, with the application's debug lines on so the test can see the start-up
// finish ("board ready": the first device check ran after the show, the keyboard window's
// request has been handled) before it signals the process.
class Orvex : public Child {
public:
    bool Start(const QString& configDir, QStringList extra = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"),
                   QStringLiteral("orvex.app.debug=true\norvex.logger.debug=true"));
        QStringList args{QStringLiteral("--config-dir"), configDir,
                         QStringLiteral("--virtual-board")};
        args << extra;
        return Child::Start(BinaryDir() + QStringLiteral("/src/orvex"), args, env);
    }
    bool WaitReady() { return WaitFor(QStringLiteral("orvex.app: board ready")); }
};

}  // namespace orvex::e2e
