// orvex-keyd's receive and playout threads are real-time code: per datagram and per played edge
// they must not allocate, free or take a mutex. This executable counts every such call made
// inside their real-time sections (rt_calls.h) while a client keys through the station for two
// seconds: the design's one byte per tick, and the extended stream signed with a pass phrase,
// each with lost datagrams, the station's reports, the serial lines where the machine has them,
// the operator's stop and the shutdown. The counts must be 0.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "domain/link/byte_link.h"
#include "domain/link/link_auth.h"
#include "domain/link/link_messages.h"
#include "platform/realtime/mono_clock.h"
#include "station/key_server.h"
#include "support/extended_datagram.h"
#include "support/rt_calls/rt_calls.h"
#include "support/shared_port_lock.h"

namespace orvex::station {
namespace {

constexpr const char* kPassPhrase = "open sesame";
constexpr const char* kPort = "/dev/ttyS0";
constexpr int64_t kTickNs = 5 * kNsPerMs;  // the tick of test::ExtendedDatagram

// A client on one UDP socket, its answers read with a timeout. Plain POSIX rather than
// test::UdpPeer: it runs on a thread of its own, sending on absolute deadlines, with no event
// loop, while the test thread runs the station's.
class Client {
public:
    explicit Client(uint16_t port) : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        to_.sin_family = AF_INET;
        to_.sin_port = htons(port);
        to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval timeout{10, 0};  // generous: a loaded machine answers late, not never
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~Client() { ::close(fd_); }
    void Send(const void* bytes, size_t n) {
        ::sendto(fd_, bytes, n, 0, reinterpret_cast<const sockaddr*>(&to_), sizeof to_);
    }
    std::optional<std::vector<uint8_t>> Receive() {
        std::vector<uint8_t> buffer(2048);
        const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
        if (n < 0) return std::nullopt;
        buffer.resize(size_t(n));
        return buffer;
    }

private:
    int fd_;
    sockaddr_in to_{};
};

bool SerialLinesHere() {
    const int fd = ::open(kPort, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    int bits = 0;
    const bool ok = fd >= 0 && ioctl(fd, TIOCMGET, &bits) == 0;
    if (fd >= 0) ::close(fd);
    return ok;
}

// 2 s of Morse-like keying: marks of 1 and 3 ticks, gaps of 1, 3 and 7, one datagram lost in
// 40, and after it a second of key-up so that the playout's silences run too.
std::vector<uint8_t> Keying() {
    std::vector<uint8_t> ticks;
    const int marks[] = {1, 3, 1, 1, 3, 3, 1};
    const int gaps[] = {1, 1, 3, 1, 7, 1, 3};
    for (int i = 0; ticks.size() < 400; ++i) {
        ticks.insert(ticks.end(), size_t(marks[i % 7]), 1);
        ticks.insert(ticks.end(), size_t(gaps[i % 7]), 0);
    }
    ticks.insert(ticks.end(), 200, 0);
    return ticks;
}

class KeydRealtime : public ::testing::TestWithParam<bool> {};

TEST_P(KeydRealtime, ReceivingAndPlayingAllocateNothingAndTakeNoLock) {
    if (!orvex::test::RtCallsCounted()) GTEST_SKIP() << "the allocator is the sanitizer's";
    const bool extended = GetParam();
    QTemporaryDir dir;
    KeydOptions options;
    options.listen = Endpoint::Ipv4(0x7F000001, 0);
    options.gate.ids = {"JA1ZZZ"};
    options.playout.adaptive = true;
    if (extended) {
        options.keyFilePath = dir.filePath(QStringLiteral("station.key"));
        QFile f(options.keyFilePath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kPassPhrase);
        f.write("\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        options.gate.authenticate = true;
    }
    std::optional<orvex::test::SharedPortLock> portLock;
    if (SerialLinesHere()) {
        portLock.emplace(kPort);
        options.serial = true;
        options.serialSettings.device = kPort;
    }
    SCOPED_TRACE(options.serial ? "keying /dev/ttyS0" : "no serial lines here: the record only");

    QString text;
    QTextStream out(&text);
    KeyServer server(options, out);
    const Outcome opened = server.Open();
    ASSERT_TRUE(opened.ok) << qPrintable(opened.error);

    std::atomic<bool> done{false};
    std::atomic<bool> admitted{false};
    orvex::test::RtCalls before;
    std::thread client([&] {
        Client c(server.LocalPort());
        c.Send("JA1ZZZ", 6);
        const auto ok = c.Receive();
        admitted = ok && std::string(ok->begin(), ok->end()) == link::kOk;
        link::LinkKey session{};
        if (admitted && extended) {
            const uint8_t first = 0;
            c.Send(&first, 1);
            const auto offerBytes = c.Receive();
            link::Offer offer;
            link::LinkKey pass{};
            admitted = offerBytes &&
                       link::DecodeOffer(offerBytes->data(), offerBytes->size(), offer) ==
                           link::DecodeResult::Ok &&
                       link::DerivePassKey(kPassPhrase, offer.salt, pass);
            link::DeriveSessionKey(pass, offer.nonce, session);
        }
        if (!admitted) {
            done = true;
            return;
        }
        const std::vector<uint8_t> ticks = Keying();
        std::array<uint8_t, link::kDefaultHistory> history{};
        int64_t at = MonotonicNs();
        for (size_t k = 0; k < ticks.size(); ++k) {
            // The first tenth of a second is the warm-up (the session starts, the tick is
            // learned): the count starts after it.
            if (k == 20) before = orvex::test::RtCalls::Now();
            std::rotate(history.begin(), history.begin() + 1, history.end());
            history.back() = ticks[k];
            if (k % 40 != 39) {
                if (extended) {
                    const std::vector<uint8_t> bytes = test::ExtendedDatagram(k, history, &session);
                    c.Send(bytes.data(), bytes.size());
                } else {
                    c.Send(&ticks[k], 1);
                }
            }
            at += kTickNs;
            const timespec ts = ToTimespec(at);
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
            }
        }
        done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    client.join();
    ASSERT_TRUE(admitted) << qPrintable(text);
    server.SendStop();  // the operator's stop: the receive thread sends it
    const int64_t until = MonotonicNs() + 200 * kNsPerMs;
    while (MonotonicNs() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    server.Finish();  // both threads end, releasing the lines
    const orvex::test::RtCalls seen = orvex::test::RtCalls::Now() - before;

    out.flush();
    EXPECT_GT(text.count(QStringLiteral("key down at")), 50) << qPrintable(text);
    if (extended) {
        EXPECT_TRUE(text.contains(QStringLiteral("extended stream from"))) << qPrintable(text);
    }
    orvex::test::ExpectNoRtCalls(seen, "on the receive or playout thread");
}

INSTANTIATE_TEST_SUITE_P(Streams, KeydRealtime, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ExtendedSigned" : "Design"; });

}  // namespace
}  // namespace orvex::station
