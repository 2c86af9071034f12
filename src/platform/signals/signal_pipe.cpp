/*
 * Carries signal numbers from the handler to the event loop through a pipe whose descriptors are
 * file-scope, because the handler receives no object pointer. The pipe is opened before any
 * handler that writes to it is installed.
 */
#include "platform/signals/signal_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

namespace orvex {

namespace {

int g_pipe[2] = {-1, -1};

void OnSignal(int signalNumber) {
    // write() may change errno, which the interrupted code may be about to read.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full pipe only means the loop has signals waiting already.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

}  // namespace

SignalPipe::SignalPipe(std::initializer_list<int> signalNumbers, QObject* parent)
    : QObject(parent) {
    // Non-blocking at both ends: the handler cannot hang on a full pipe, and Drain's loop ends
    // when the pipe is empty.
    if (::pipe2(g_pipe, O_NONBLOCK | O_CLOEXEC) != 0) return;
    notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SignalPipe::Drain);
    for (int s : signalNumbers) {
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        if (::sigaction(s, &action, nullptr) == 0) signals_.push_back(s);
    }
}

SignalPipe::~SignalPipe() {
    // Default actions first, so no handler writes into a closed pipe.
    for (int s : signals_) std::signal(s, SIG_DFL);
    // The notifier must go before the descriptor it watches is closed.
    delete notifier_;
    notifier_ = nullptr;
    for (int& fd : g_pipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

void SignalPipe::Drain() {
    unsigned char byte = 0;
    while (::read(g_pipe[0], &byte, 1) == 1) emit received(byte);
}

}  // namespace orvex
