#include "engine/link_socket.h"

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>

namespace orvex {

namespace {

// Errors a queue may hold at once are bounded by its buffer; this many per wake-up keeps one
// wake-up short, and the descriptor wakes again for the rest.
constexpr int kErrorsPerWake = 64;

}  // namespace

LinkSocket::LinkSocket(QObject* parent) : QObject(parent) {}

LinkSocket::~LinkSocket() { close(); }

void LinkSocket::SetErrno(int error) { error_ = QString::fromLocal8Bit(std::strerror(error)); }

bool LinkSocket::bind() {
    close();
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        SetErrno(errno);
        return false;
    }
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_IP, IP_RECVERR, &one, sizeof one);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
        SetErrno(errno);
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &LinkSocket::OnActivated);
    return true;
}

void LinkSocket::close() {
    delete notifier_;
    notifier_ = nullptr;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

quint16 LinkSocket::localPort() const {
    if (fd_ < 0) return 0;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
    return ntohs(local.sin_port);
}

void LinkSocket::OnActivated() {
    DrainErrors();
    if (!hasPendingDatagrams()) return;
    // As QUdpSocket does: quiet until a datagram is read, so that a reader that leaves one
    // waiting for a moment is not woken over and over meanwhile.
    notifier_->setEnabled(false);
    emit readyRead();
}

void LinkSocket::DrainErrors() {
    for (int i = 0; i < kErrorsPerWake && fd_ >= 0; ++i) {
        char data[1];
        char control[512];
        sockaddr_in offender{};
        iovec io{data, sizeof data};
        msghdr message{};
        message.msg_name = &offender;
        message.msg_namelen = sizeof offender;
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        if (::recvmsg(fd_, &message, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) return;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_RECVERR) continue;
            sock_extended_err error{};
            std::memcpy(&error, CMSG_DATA(c), sizeof error);
            // ICMP destination unreachable, port unreachable: nobody listens there.
            if (error.ee_origin == SO_EE_ORIGIN_ICMP && error.ee_type == 3 && error.ee_code == 3)
                emit portUnreachable(QHostAddress(ntohl(offender.sin_addr.s_addr)),
                                     ntohs(offender.sin_port));
        }
    }
}

bool LinkSocket::hasPendingDatagrams() {
    if (fd_ < 0) return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        char byte;
        if (::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) >= 0) return true;
        // A refusal waiting as the socket's error is reported once, in place of the peek.
        if (errno != ECONNREFUSED && errno != EINTR) return false;
    }
    return false;
}

qint64 LinkSocket::readDatagram(char* data, qint64 maxSize, QHostAddress* from, quint16* fromPort) {
    if (fd_ < 0) return -1;
    if (notifier_ != nullptr) notifier_->setEnabled(true);
    for (int attempt = 0; attempt < 2; ++attempt) {
        sockaddr_in sender{};
        socklen_t length = sizeof sender;
        const ssize_t n = ::recvfrom(fd_, data, static_cast<size_t>(maxSize), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&sender), &length);
        if (n >= 0) {
            if (from != nullptr) *from = QHostAddress(ntohl(sender.sin_addr.s_addr));
            if (fromPort != nullptr) *fromPort = ntohs(sender.sin_port);
            return n;
        }
        if (errno != ECONNREFUSED && errno != EINTR) {
            SetErrno(errno);
            return -1;
        }
    }
    return -1;
}

qint64 LinkSocket::writeDatagram(const char* data, qint64 size, const QHostAddress& to,
                                 quint16 toPort) {
    if (fd_ < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(toPort);
    address.sin_addr.s_addr = htonl(to.toIPv4Address());
    for (int attempt = 0; attempt < 2; ++attempt) {
        const ssize_t n =
            ::sendto(fd_, data, static_cast<size_t>(size), MSG_DONTWAIT | MSG_NOSIGNAL,
                     reinterpret_cast<sockaddr*>(&address), sizeof address);
        if (n >= 0) return n;
        // An earlier datagram's refusal fails this send once; this one has not gone yet.
        if (errno != ECONNREFUSED && errno != EINTR) {
            SetErrno(errno);
            return -1;
        }
    }
    return -1;
}

}  // namespace orvex
