// orvex_soak: Orvex keying for a long time against orvex-keyd, watched from outside.
//
//   orvex_soak [--minutes N | --seconds S] [--tick MS] [--hog] [--keep DIR]
//   orvex_soak --analyze DIR/status.csv [--tick MS]      the figures of a kept record again
//
// The real executables, as an operator runs them: orvex offscreen on a settings folder of its
// own (virtual board, tick MS, default 1 ms; electronic keyer at speed 50, dot contact held from
// the start by a paddle script, so it sends dots without end) connected to orvex-keyd on
// 127.0.0.1, which runs at real-time priority (SCHED_FIFO 50) and records the arrival of every
// status byte. Every 10 s: orvex's resident memory, open descriptors, threads and datagrams so
// far. At the end: datagrams against expected, gaps between datagrams over 2, 5, 10 and 50 ms,
// the largest, runs of equal key state off their median length, and the CPU time of orvex's
// threads. --hog adds a busy thread pinned to the first core (a loaded machine).

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <map>
#include <thread>

#include "soak_analysis.h"
#include "support/station_port_file.h"

namespace {

struct Options {
    double seconds = 30 * 60;
    double tickMs = 1;
    bool hog = false;
    QString keep;
    QString analyze;  // a record to analyse, no run
    int sampleS = 10;
};

bool parse(const QStringList& args, Options& o) {
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        auto next = [&](double& v) {
            bool ok = false;
            if (i + 1 < args.size()) v = args[++i].toDouble(&ok);
            return ok && v > 0;
        };
        double v = 0;
        if (a == "--minutes" && next(v)) {
            o.seconds = v * 60;
        } else if (a == "--seconds" && next(v)) {
            o.seconds = v;
        } else if (a == "--tick" && next(v)) {
            o.tickMs = v;
        } else if (a == "--hog") {
            o.hog = true;
        } else if (a == "--analyze" && i + 1 < args.size()) {
            o.analyze = args[++i];
        } else if (a == "--keep" && i + 1 < args.size()) {
            o.keep = args[++i];
        } else {
            return false;
        }
    }
    return true;
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

struct Sample {
    double s = 0;
    qint64 rssKb = 0;
    int fds = 0;
    int threads = 0;
    qint64 datagrams = 0;
    qint64 expected = 0;  // one per tick from the first datagram to the last so far
    double load = 0;      // the machine's 1-minute load average
};

Sample sample(qint64 pid, const QString& record, double s, double tickMs) {
    Sample x;
    x.s = s;
    const QString proc = QStringLiteral("/proc/%1").arg(pid);
    for (const QByteArray& line : readFile(proc + "/status").split('\n')) {
        if (line.startsWith("VmRSS:"))
            x.rssKb = line.mid(6).trimmed().split(' ').value(0).toLongLong();
        if (line.startsWith("Threads:")) x.threads = line.mid(8).trimmed().toInt();
    }
    x.fds = static_cast<int>(QDir(proc + "/fd")
                                 .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                                 .size());
    // Only the first and last datagrams are parsed: the record grows by a line a tick, and
    // parsing all of it every 10 s would load the machine the soak is watching.
    QByteArray text = readFile(record);
    text.truncate(text.lastIndexOf('\n') + 1);  // a line being written is not counted yet
    x.datagrams = text.count('\n');
    const qsizetype firstEnd = text.indexOf('\n', text.indexOf('\n') + 1);  // header, first
    const qsizetype lastStart = text.lastIndexOf('\n', text.size() - 2) + 1;
    const std::vector<orvex::soak::Datagram> first =
        orvex::soak::ParseRecord(text.left(firstEnd < 0 ? text.size() : firstEnd));
    const std::vector<orvex::soak::Datagram> last = orvex::soak::ParseRecord(text.mid(lastStart));
    if (!first.empty() && !last.empty())
        x.expected = static_cast<qint64>((last.back().us - first.front().us) / 1000.0 / tickMs) + 1;
    x.load = QString::fromUtf8(readFile("/proc/loadavg")).section(' ', 0, 0).toDouble();
    return x;
}

// CPU time (ticks of the clock) of each thread of `pid`, by thread name.
std::map<QString, qint64> threadTimes(qint64 pid) {
    std::map<QString, qint64> out;
    const QString task = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& tid : QDir(task).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray stat = readFile(task + "/" + tid + "/stat");
        const qsizetype open = stat.indexOf('(');
        const qsizetype close = stat.lastIndexOf(')');
        if (open < 0 || close < open) continue;
        const QString name = QString::fromUtf8(stat.mid(open + 1, close - open - 1)) + "/" + tid;
        const QList<QByteArray> f = stat.mid(close + 2).split(' ');
        if (f.size() > 12) out[name] = f[11].toLongLong() + f[12].toLongLong();  // utime + stime
    }
    return out;
}

// Starts a child with this thread's scheduling set to SCHED_FIFO `priority` for the fork, so
// the child inherits it; this thread goes back to normal afterwards.
bool startRealtime(QProcess& process, const QString& program, const QStringList& args,
                   int priority) {
    sched_param rt{};
    rt.sched_priority = priority;
    const bool raised = pthread_setschedparam(pthread_self(), SCHED_FIFO, &rt) == 0;
    process.start(program, args);
    const bool started = process.waitForStarted(10000);
    sched_param normal{};
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
    if (!raised) std::printf("note: orvex-keyd runs at normal priority (SCHED_FIFO refused)\n");
    return started;
}

void row(const char* name, const QString& value) {
    std::printf("%-44s %s\n", name, qPrintable(value));
}

// The figures of orvex-keyd's record (after the first 2 s, while the connection and the first
// element settle).
void printRecordFigures(const std::vector<orvex::soak::Datagram>& datagrams, double tickMs) {
    using namespace orvex::soak;
    const std::int64_t skipUs = 2'000'000;
    const GapFigures g = Gaps(datagrams, tickMs, skipUs);
    const RunFigures r = Runs(datagrams, tickMs, skipUs);
    std::printf("\n%-44s %s\n", "figure", "value");
    row("datagrams (after the first 2 s)", QString::number(g.datagrams));
    row("expected (span / tick + 1)", QString::number(g.expected));
    row("missing", QString::number(g.expected - g.datagrams));
    row("gaps > 2 ms / > 5 / > 10 / > 50", QStringLiteral("%1 / %2 / %3 / %4")
                                               .arg(g.over2ms)
                                               .arg(g.over5ms)
                                               .arg(g.over10ms)
                                               .arg(g.over50ms));
    row("largest gap (ms)", QString::number(g.maxMs, 'f', 2));
    row("gap p99 / p99.99 (ms)",
        QStringLiteral("%1 / %2").arg(g.p99Ms, 0, 'f', 3).arg(g.p9999Ms, 0, 'f', 3));
    QString large;
    for (const auto& [atS, ms] : g.large)
        large += QStringLiteral("%1%2 s (%3 ms)")
                     .arg(large.isEmpty() ? "" : ", ")
                     .arg(atS, 0, 'f', 3)
                     .arg(ms, 0, 'f', 1);
    if (!large.isEmpty()) row("gaps > 50 ms start at", large);
    row("gaps > 50 ms on the 100 ms grid of the first",
        QStringLiteral("%1 of %2").arg(g.over50OnGrid100).arg(g.over50ms));
    row("runs (key down and up)", QString::number(r.runs));
    row("median run down / up (datagrams)",
        QStringLiteral("%1 / %2").arg(r.medianDown).arg(r.medianUp));
    row("median run down / up (ms)",
        QStringLiteral("%1 / %2").arg(r.medianDownMs, 0, 'f', 2).arg(r.medianUpMs, 0, 'f', 2));
    row("runs off their median (datagrams)", QString::number(r.offCount));
    row("runs off their median by > 2 ticks (time)", QString::number(r.offTime));
    row("worst run off its median (ms)", QString::number(r.worstOffMs, 'f', 2));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options o;
    if (!parse(QCoreApplication::arguments(), o)) {
        std::fprintf(stderr,
                     "usage: orvex_soak [--minutes N | --seconds S] [--tick MS] [--hog] "
                     "[--keep DIR]\n       orvex_soak --analyze RECORD.csv [--tick MS]\n");
        return 2;
    }
    if (!o.analyze.isEmpty()) {
        printRecordFigures(orvex::soak::ParseRecord(readFile(o.analyze)), o.tickMs);
        return 0;
    }
    QTemporaryDir temp;
    const QString dir = o.keep.isEmpty() ? temp.path() : o.keep;
    QDir().mkpath(dir);
    const QString record = dir + "/status.csv";

    std::atomic<bool> hogging{o.hog};
    std::thread hog;
    if (o.hog) {
        hog = std::thread([&] {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(0, &one);
            sched_setaffinity(0, sizeof one, &one);
            unsigned long spin = 0;
            while (hogging.load(std::memory_order_relaxed)) {
                ++spin;
                asm volatile("" : "+r"(spin));  // keeps the loop from being optimised away
            }
        });
    }

    // orvex-keyd's output goes to a file: it prints a line for every word it decodes, and a
    // pipe nobody drains while this thread sleeps between samples fills within minutes and
    // blocks the server's main thread, the one that records the status bytes.
    QProcess keyd;
    const QString keydOutput = dir + "/orvex-keyd.out";
    keyd.setProcessChannelMode(QProcess::MergedChannels);
    keyd.setStandardOutputFile(keydOutput);
    const orvex::test::StationPortFile portFile;
    QStringList keydArgs{"--id", "SOAK", "--record", record};
    for (const std::string& arg : portFile.Args()) keydArgs << QString::fromStdString(arg);
    if (!startRealtime(keyd, QStringLiteral(ORVEX_SOAK_KEYD), keydArgs, 50)) {
        std::fprintf(stderr, "cannot start orvex-keyd\n");
        return 1;
    }
    const std::uint16_t keydPort = portFile.WaitForPort(
        [&keyd] {
            keyd.waitForFinished(0);  // lets the process notice that the child has ended
            return keyd.state() != QProcess::NotRunning;
        },
        20000);
    if (keydPort == 0) {
        std::fprintf(stderr, "orvex-keyd did not start:\n%s\n", readFile(keydOutput).constData());
        return 1;
    }
    const QString port = QString::number(keydPort);

    const int tickMs = static_cast<int>(o.tickMs);
    writeFile(dir + "/Orvex.ini", QStringLiteral("[TargetServer]\nIP=127.0.0.1\nPort=%1\nID=SOAK\n"
                                                 "\n[KeyMode]\nMODE=2\nSpeed=50\nKeyBoard=0\n")
                                      .arg(port)
                                      .toUtf8());
    writeFile(dir + "/USB_IO.ini", QStringLiteral("[Watch Timer]\nmS=%1\n").arg(tickMs).toUtf8());
    // Dot contact (J2 bit 3) closed from the start and never released.
    writeFile(dir + "/held.paddle", "0 07\n");

    QProcess orvex;
    orvex.setProcessChannelMode(QProcess::SeparateChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    orvex.setProcessEnvironment(env);
    // Kept for a look afterwards (with --keep): what the program said, what the server said.
    orvex.setStandardOutputFile(dir + "/orvex.out");
    orvex.setStandardErrorFile(dir + "/orvex.err");
    orvex.start(QStringLiteral(ORVEX_SOAK_ORVEX),
                {"--config-dir", dir, "--virtual-board", "--paddle-script", dir + "/held.paddle",
                 "--connect-at-start"});
    if (!orvex.waitForStarted(10000)) {
        std::fprintf(stderr, "cannot start orvex\n");
        return 1;
    }
    const qint64 pid = orvex.processId();

    std::printf("soak: %.0f s at a %g ms tick%s; orvex pid %lld, orvex-keyd port %s, folder %s\n",
                o.seconds, o.tickMs, o.hog ? ", CPU hog on core 0" : "",
                static_cast<long long>(pid), qPrintable(port), qPrintable(dir));
    std::printf("%8s %10s %5s %8s %12s %12s %6s\n", "t (s)", "RSS (kB)", "fds", "threads",
                "datagrams", "expected", "load");
    std::fflush(stdout);

    QElapsedTimer clock;
    clock.start();
    std::vector<Sample> samples;
    std::map<QString, qint64> cpuStart;
    for (;;) {
        const double s = static_cast<double>(clock.elapsed()) / 1000.0;
        if (orvex.state() == QProcess::NotRunning) {
            std::fprintf(stderr, "orvex ended early:\n%s\n",
                         readFile(dir + "/orvex.err").constData());
            break;
        }
        const Sample x = sample(pid, record, s, o.tickMs);
        if (samples.empty()) cpuStart = threadTimes(pid);
        samples.push_back(x);
        std::printf("%8.0f %10lld %5d %8d %12lld %12lld %6.2f\n", s,
                    static_cast<long long>(x.rssKb), x.fds, x.threads,
                    static_cast<long long>(x.datagrams), static_cast<long long>(x.expected),
                    x.load);
        std::fflush(stdout);
        if (s >= o.seconds) break;
        const qint64 nextMs = static_cast<qint64>(samples.size()) * o.sampleS * 1000;
        while (clock.elapsed() < nextMs && orvex.state() != QProcess::NotRunning) {
            orvex.waitForFinished(
                static_cast<int>(std::min<qint64>(nextMs - clock.elapsed(), 1000)));
        }
    }
    const std::map<QString, qint64> cpuEnd = threadTimes(pid);
    const double cpuSeconds = static_cast<double>(clock.elapsed()) / 1000.0;

    ::kill(static_cast<pid_t>(pid), SIGTERM);
    orvex.waitForFinished(20000);
    ::kill(static_cast<pid_t>(keyd.processId()), SIGTERM);
    keyd.waitForFinished(10000);
    hogging.store(false);
    if (hog.joinable()) hog.join();
    const QByteArray keydOut = readFile(keydOutput);

    const std::vector<orvex::soak::Datagram> datagrams = orvex::soak::ParseRecord(readFile(record));
    printRecordFigures(datagrams, o.tickMs);
    if (!samples.empty()) {
        const Sample& a = samples.size() > 1 ? samples[1] : samples.front();  // after the start
        const Sample& b = samples.back();
        row("RSS at 10 s / end / growth (kB)",
            QStringLiteral("%1 / %2 / %3").arg(a.rssKb).arg(b.rssKb).arg(b.rssKb - a.rssKb));
        row("descriptors at 10 s / end", QStringLiteral("%1 / %2").arg(a.fds).arg(b.fds));
        row("threads at 10 s / end", QStringLiteral("%1 / %2").arg(a.threads).arg(b.threads));
    }
    std::vector<std::pair<double, QString>> busiest;
    const double hz = static_cast<double>(sysconf(_SC_CLK_TCK));
    for (const auto& [name, end] : cpuEnd) {
        const auto start = cpuStart.find(name);
        const qint64 used = end - (start == cpuStart.end() ? 0 : start->second);
        busiest.push_back({100.0 * static_cast<double>(used) / hz / cpuSeconds, name});
    }
    std::sort(busiest.rbegin(), busiest.rend());
    for (std::size_t i = 0; i < busiest.size() && i < 6; ++i)
        row(qPrintable(QStringLiteral("CPU of thread %1 (%)").arg(busiest[i].second)),
            QString::number(busiest[i].first, 'f', 1));
    if (!samples.empty()) {
        double sum = 0;
        double peak = 0;
        for (const Sample& x : samples) {
            sum += x.load;
            peak = std::max(peak, x.load);
        }
        row("1-min load average, mean / peak of samples",
            QStringLiteral("%1 / %2")
                .arg(sum / static_cast<double>(samples.size()), 0, 'f', 2)
                .arg(peak, 0, 'f', 2));
    }
    row("load average at the end", QString::fromUtf8(readFile("/proc/loadavg").trimmed()));

    // The server's own view: its totals and its timing scope. When it counted more status bytes
    // than its record holds, the figures above cover only the recorded part.
    std::printf("\norvex-keyd:\n");
    qint64 statusBytes = -1;
    static const QRegularExpression counted(QStringLiteral("status bytes (\\d+)"));
    for (const QByteArray& line : keydOut.split('\n')) {
        if (!line.startsWith("summary:") && !line.startsWith("scope:")) continue;
        std::printf("  %s\n", line.constData());
        const QRegularExpressionMatch c = counted.match(QString::fromUtf8(line));
        if (c.hasMatch()) statusBytes = c.captured(1).toLongLong();
    }
    const qint64 recorded = static_cast<qint64>(datagrams.size());
    if (statusBytes > recorded)
        std::printf("note: the record holds %lld of the %lld status bytes orvex-keyd counted\n",
                    static_cast<long long>(recorded), static_cast<long long>(statusBytes));
    return 0;
}
