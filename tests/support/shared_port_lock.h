#pragma once
// Test suites run in parallel processes, and more than one of them keys the machine's serial
// port. Two tests on the same port see each other's lines, so each test that touches the port
// holds this lock for its whole run: an exclusive flock on a file named after the port, which
// the kernel releases if the test process dies.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

namespace orvex::test {

class SharedPortLock {
public:
    explicit SharedPortLock(const std::string& port) {
        std::string name = "/tmp/orvex-test-port";
        for (char c : port) name += (c == '/') ? '_' : c;
        name += ".lock";
        fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);  // waits for the test holding the port
    }
    ~SharedPortLock() {
        if (fd_ >= 0) ::close(fd_);  // closing drops the lock
    }
    SharedPortLock(const SharedPortLock&) = delete;
    SharedPortLock& operator=(const SharedPortLock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace orvex::test
