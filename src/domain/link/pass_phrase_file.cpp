#include "domain/link/pass_phrase_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvex::link {

namespace {

std::string ErrnoText() { return std::strerror(errno); }

}  // namespace

PassPhraseFile ReadPassPhraseFile(const std::string& path) {
    PassPhraseFile result;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        result.missing = errno == ENOENT;
        result.error = ErrnoText();
        return result;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0) result.othersCanRead = (st.st_mode & 077) != 0;
    std::string text;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result.error = ErrnoText();
            ::close(fd);
            return result;
        }
        if (n == 0) break;
        text.append(buffer, std::size_t(n));
        // Only the first line matters; stop reading a large file once it is known.
        if (text.find('\n') != std::string::npos || text.size() > kMaxPassPhraseBytes + 2) break;
    }
    ::close(fd);
    const std::size_t end = text.find('\n');
    std::string line = end == std::string::npos ? text : text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) {
        result.error = "the first line (the pass phrase) is empty";
        result.empty = true;
        return result;
    }
    if (line.size() > kMaxPassPhraseBytes) {
        result.error = "the pass phrase is longer than 1024 bytes";
        return result;
    }
    result.ok = true;
    result.phrase = std::move(line);
    return result;
}

bool WritePassPhraseFile(const std::string& path, const std::string& phrase, std::string* error) {
    if (phrase.empty() || phrase.size() > kMaxPassPhraseBytes ||
        phrase.find_first_of("\r\n") != std::string::npos) {
        *error = "a pass phrase is one line of 1 to 1024 bytes";
        return false;
    }
    const std::string temporary = path + ".new";
    // O_EXCL after removing a leftover: never write through a link someone else placed there.
    ::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = ErrnoText();
        return false;
    }
    ::fchmod(fd, 0600);  // whatever the umask
    const std::string text = phrase + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += std::size_t(n);
    }
    const bool written = done == text.size() && ::fsync(fd) == 0;
    const int writeErrno = errno;
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        errno = written ? errno : writeErrno;
        *error = ErrnoText();
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace orvex::link
