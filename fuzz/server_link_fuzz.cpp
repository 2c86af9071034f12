// Datagrams from anyone through the server link's receive decision (ClassifyServerDatagram),
// across handshakes, stops and changes of server, with the link's states kept as the link keeps
// them (ServerLink::OnReadyRead, DrainDatagrams, PollForStop).
//
//   [known] [server a b c d] [server port hi lo] then events: [event] ...
//   known: bit 0, the server's address is resolved
//   event % 5: 0 datagram [sender kind] [a b c d] [port hi lo] [length] [length bytes]
//              1 the connect button, 2 a keying step, 3 the disconnect button or the handshake's
//              time-out, 4 a new server [known] [a b c d] [port hi lo]
//   sender kind % 7: 0 the server itself, 1 the server's address from the given port, 2 the
//              given address from the server's port, 3 the given address and port, 4 the given
//              address as IPv4-mapped IPv6, 5 an IPv6 address (::1, or from the given bytes),
//              6 no address at all
//
// The datagram is read as the link reads it (at most the read size for the state), into a
// buffer of its own so that a read past what was read is caught. Must hold for every datagram:
//   - the decision is what the whole datagram says: only the server's exact address and port
//     count, only exactly "OK" / "NO" while handshaking (anything else then fails the
//     handshake), only exactly "STOP" otherwise; a truncated read never passes for a word;
//   - a stranger's datagram is decided without a look at its bytes (they are poisoned under
//     AddressSanitizer) and changes neither the state nor the STOP flag;
//   - the STOP flag is raised only by the server's "STOP" outside the handshake, and the link
//     is down after the next keying step; Connected is reached only by the server's "OK".

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "domain/link/byte_link.h"
#include "engine/server_datagram.h"
#include "fuzz_check.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVEX_FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ORVEX_FUZZ_ASAN 1
#endif
#ifdef ORVEX_FUZZ_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

using orvex::ServerDatagram;

enum class State { Disconnected, Handshaking, Connected };

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
    bool Has(std::size_t n) const { return size - pos >= n; }
    std::uint8_t Byte() { return pos < size ? data[pos++] : 0; }
    std::uint32_t Ipv4() {
        std::uint32_t a = 0;
        for (int i = 0; i < 4; ++i) a = (a << 8) | Byte();
        return a;
    }
    std::uint16_t Port() {
        const std::uint16_t hi = Byte();
        return static_cast<std::uint16_t>((hi << 8) | Byte());
    }
};

// The server as the test knows it, in plain numbers, beside the link's own view of it.
struct Server {
    bool known = false;
    std::uint32_t ipv4 = 0;
    std::uint16_t port = 0;
    orvex::ServerEndpoint endpoint;
    void Set(Reader& in) {
        known = (in.Byte() & 1) != 0;
        ipv4 = in.Ipv4();
        port = in.Port();
        endpoint = {known, QHostAddress(ipv4), port};
    }
};

// The sender: the address the socket would report, and whether it is the server, worked out
// from the raw numbers, not by QHostAddress.
struct Sender {
    QHostAddress address;
    std::uint16_t port = 0;
    bool isServer = false;
};

Sender MakeSender(std::uint8_t kind, std::uint32_t ipv4, std::uint16_t port, const Server& s) {
    Sender out;
    switch (kind % 7) {
        case 0:
            ipv4 = s.ipv4;
            port = s.port;
            break;
        case 1:
            ipv4 = s.ipv4;
            break;
        case 2:
            port = s.port;
            break;
        case 3:
            break;
        case 4: {
            Q_IPV6ADDR mapped{};
            mapped[10] = mapped[11] = 0xFF;
            for (int i = 0; i < 4; ++i) mapped[12 + i] = (ipv4 >> (24 - 8 * i)) & 0xFF;
            out.address = QHostAddress(mapped);
            out.port = port;
            return out;  // the same host, but not as the IPv4-only socket reports it: not exact
        }
        case 5: {
            Q_IPV6ADDR v6{};
            if ((ipv4 & 1) != 0) {
                v6[15] = 1;  // ::1, which Qt's tolerant comparison takes for 127.0.0.1
            } else {
                v6[0] = 0x20;
                v6[1] = 0x01;
                for (int i = 0; i < 4; ++i) v6[12 + i] = (ipv4 >> (24 - 8 * i)) & 0xFF;
            }
            out.address = QHostAddress(v6);
            out.port = port;
            return out;
        }
        default:
            out.port = port;
            return out;  // no address
    }
    out.address = QHostAddress(ipv4);
    out.port = port;
    out.isServer = s.known && ipv4 == s.ipv4 && port == s.port;
    return out;
}

bool Is(const std::uint8_t* bytes, std::size_t n, std::string_view word) {
    return orvex::link::IsWord(bytes, n, word);
}

// What the whole datagram must be taken for.
ServerDatagram Expected(bool handshaking, bool isServer, const std::uint8_t* bytes, std::size_t n) {
    if (!isServer) return ServerDatagram::Dropped;
    if (handshaking) {
        if (Is(bytes, n, orvex::link::kOk)) return ServerDatagram::Admitted;
        if (Is(bytes, n, orvex::link::kNo)) return ServerDatagram::Refused;
        return ServerDatagram::BadReply;
    }
    if (Is(bytes, n, orvex::link::kStop)) return ServerDatagram::Stop;
    // A message of the extended link, as far as the read holds it: the link decodes it itself.
    const std::size_t read = std::min(n, static_cast<std::size_t>(orvex::kStopReadSize));
    if (read >= orvex::link::kHeadSize && bytes[0] == orvex::link::kMagic0 &&
        bytes[1] == orvex::link::kMagic1 && bytes[2] == orvex::link::kLinkVersion)
        return ServerDatagram::Link;
    return ServerDatagram::Dropped;
}

// Decides one datagram read as the link reads it; a stranger's bytes are poisoned meanwhile.
ServerDatagram Decide(bool handshaking, const Server& server, const Sender& sender,
                      const std::uint8_t* datagram, std::size_t length) {
    const auto readSize =
        static_cast<std::size_t>(handshaking ? orvex::kHandshakeReadSize : orvex::kStopReadSize);
    const std::size_t n = std::min(length, readSize);
    // A server's datagram in a buffer of exactly what was read; a stranger's in whole 8-byte
    // granules, all poisoned.
    const std::size_t capacity =
        sender.isServer ? std::max<std::size_t>(n, 1) : (n + 8) & ~std::size_t{7};
    const std::unique_ptr<char[]> buffer(new char[capacity]);
    std::memcpy(buffer.get(), datagram, n);
#ifdef ORVEX_FUZZ_ASAN
    if (!sender.isServer) ASAN_POISON_MEMORY_REGION(buffer.get(), capacity);
#endif
    const ServerDatagram got =
        orvex::ClassifyServerDatagram(handshaking, server.endpoint, sender.address, sender.port,
                                      buffer.get(), static_cast<qint64>(n));
#ifdef ORVEX_FUZZ_ASAN
    if (!sender.isServer) ASAN_UNPOISON_MEMORY_REGION(buffer.get(), capacity);
#endif
    FUZZ_CHECK(orvex::IsFromServer(server.endpoint, sender.address, sender.port) ==
               sender.isServer);
    return got;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 7 || size > 64 * 1024) return 0;
    Reader in{data, size};
    Server server;
    server.Set(in);

    State state = State::Disconnected;
    bool stopFlag = false;
    while (in.Has(1)) {
        switch (in.Byte() % 5) {
            case 0: {
                const std::uint8_t kind = in.Byte();
                const std::uint32_t ipv4 = in.Ipv4();
                const std::uint16_t port = in.Port();
                const std::uint8_t wanted = in.Byte();  // before the bytes left are counted
                const std::size_t length = std::min<std::size_t>(wanted, in.size - in.pos);
                const std::uint8_t* bytes = in.data + in.pos;
                in.pos += length;
                const Sender sender = MakeSender(kind, ipv4, port, server);

                const bool handshaking = state == State::Handshaking;
                const ServerDatagram got = Decide(handshaking, server, sender, bytes, length);
                const ServerDatagram want = Expected(handshaking, sender.isServer, bytes, length);
                FUZZ_CHECK_MSG(got == want, "got %d, want %d (handshaking %d, length %zu)",
                               static_cast<int>(got), static_cast<int>(want), handshaking, length);

                const State stateBefore = state;
                const bool flagBefore = stopFlag;
                switch (got) {
                    case ServerDatagram::Dropped:
                    case ServerDatagram::Link:  // decoded and acted on by the link itself
                        break;
                    case ServerDatagram::Admitted:
                        state = State::Connected;
                        break;
                    case ServerDatagram::Refused:
                    case ServerDatagram::BadReply:
                        state = State::Disconnected;
                        break;
                    case ServerDatagram::Stop:
                        stopFlag = true;
                        break;
                }
                if (!sender.isServer) FUZZ_CHECK(state == stateBefore && stopFlag == flagBefore);
                if (stopFlag && !flagBefore) {
                    FUZZ_CHECK(stateBefore != State::Handshaking);
                    FUZZ_CHECK(sender.isServer && Is(bytes, length, orvex::link::kStop));
                }
                if (state == State::Connected && stateBefore != State::Connected)
                    FUZZ_CHECK(sender.isServer && Is(bytes, length, orvex::link::kOk));
                break;
            }
            case 1:  // connect: whatever was pending belongs to no connection yet
                if (state == State::Disconnected) {
                    state = State::Handshaking;
                    stopFlag = false;
                }
                break;
            case 2:  // keying step: a raised STOP flag ends the link now
                if (stopFlag) {
                    stopFlag = false;
                    state = State::Disconnected;
                }
                FUZZ_CHECK(!stopFlag);
                break;
            case 3:  // disconnect, or the handshake timed out
                state = State::Disconnected;
                break;
            default: {  // a new server: a running handshake cannot finish against it
                server.Set(in);
                if (state == State::Handshaking) state = State::Disconnected;
                break;
            }
        }
    }
    return 0;
}
