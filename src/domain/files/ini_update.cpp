#include "domain/files/ini_update.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <exception>
#include <string>
#include <utility>

#include "domain/files/ini_file.h"

namespace orvex {
namespace {

IniSaveFailureHandler& failureHandler() {
    static IniSaveFailureHandler handler;
    return handler;
}

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// A symbolic link is followed to the file it names, so that the link stays a link; a dangling
// link names the file that the save will create.
QString resolvedPath(const QString& path) {
    const QFileInfo info(path);
    if (!info.isSymLink()) return path;
    const QString target = info.symLinkTarget();
    return target.isEmpty() ? path : target;
}

template <typename Call>
int retryOnEintr(Call call) {
    int rc;
    do {
        rc = call();
    } while (rc < 0 && errno == EINTR);
    return rc;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The fixed temporary of one settings file, opened and locked. The lock is what makes it ours:
// any writer (in this process or another) holds it from the load of the old text to the
// rename; a stale temporary has no holder.
class LockedTemporary {
public:
    explicit LockedTemporary(QString target)
        : target_(std::move(target)),
          targetName_(QFile::encodeName(target_)),
          tempName_(targetName_ + ".tmp") {}

    ~LockedTemporary() {
        if (fd_ >= 0) {
            // Not renamed: the temporary is ours (locked, and still the one under its name),
            // so nothing is left behind by a failed save.
            if (!renamed_) ::unlink(tempName_.constData());
            ::close(fd_);  // releases the lock
        }
    }

    // Creates or opens the temporary and takes its lock (O_NONBLOCK: a FIFO in its place must
    // not hang the save; it is refused below). A writer that waited for the lock may
    // find that the file it locked was meanwhile renamed into place or removed: that one is not
    // the temporary any more, so it tries again on a fresh one.
    bool Open(QString* reason) {
        for (int attempt = 0; attempt < 1000; ++attempt) {
            const int fd = retryOnEintr([&] {
                return ::open(tempName_.constData(),
                              O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
            });
            if (fd < 0) {
                const int error = errno;
                // A stale temporary we may not write (it took a read-only file's permissions
                // before a kill) is removed, not kept in the way of every later save.
                if (error == EACCES && attempt == 0 && RemoveStaleIniTemporary(target_)) continue;
                return fail(reason, error);
            }
            if (retryOnEintr([&] { return ::flock(fd, LOCK_EX); }) != 0) {
                const int error = errno;
                ::close(fd);
                return fail(reason, error);
            }
            struct stat held {};
            struct stat named {};
            if (::fstat(fd, &held) == 0 && ::lstat(tempName_.constData(), &named) == 0 &&
                sameFile(held, named)) {
                if (!S_ISREG(held.st_mode)) {
                    ::close(fd);
                    if (reason)
                        *reason = QStringLiteral("%1 is not a regular file").arg(tempPath());
                    return false;
                }
                fd_ = fd;
                return true;
            }
            ::close(fd);
        }
        if (reason) *reason = QStringLiteral("%1 stays busy").arg(tempPath());
        return false;
    }

    // Writes `bytes` into the temporary, flushes it, gives it the file's permissions and
    // renames it over the file; then flushes the folder so that the rename itself survives a
    // power cut.
    bool Commit(const std::string& bytes, QString* reason) {
        if (retryOnEintr([&] { return ::ftruncate(fd_, 0); }) != 0) return fail(reason, errno);
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n =
                ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return fail(reason, n < 0 ? errno : ENOSPC);
            done += static_cast<std::size_t>(n);
        }
        struct stat existing {};
        if (::stat(targetName_.constData(), &existing) == 0)
            (void)::fchmod(fd_, existing.st_mode & 07777);
        if (retryOnEintr([&] { return ::fsync(fd_); }) != 0) return fail(reason, errno);
        if (::rename(tempName_.constData(), targetName_.constData()) != 0)
            return fail(reason, errno);
        renamed_ = true;
        syncFolder();
        return true;
    }

    QString tempPath() const { return target_ + QStringLiteral(".tmp"); }

private:
    static bool fail(QString* reason, int error) {
        if (reason) *reason = errnoText(error);
        return false;
    }

    void syncFolder() const {
        QByteArray folder = QFile::encodeName(QFileInfo(target_).absolutePath());
        const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) return;
        (void)retryOnEintr([&] { return ::fsync(dir); });
        ::close(dir);
    }

    const QString target_;
    const QByteArray targetName_;
    const QByteArray tempName_;
    int fd_ = -1;
    bool renamed_ = false;
};

}  // namespace

QString IniTemporaryPath(const QString& path) {
    return resolvedPath(path) + QStringLiteral(".tmp");
}

bool UpdateIniFile(const QString& path, const std::function<bool(IniDocument&)>& apply,
                   QString* reason) {
    try {
        const QString target = resolvedPath(path);
        LockedTemporary temporary(target);
        if (!temporary.Open(reason)) return false;
        // Loaded under the lock: a key written by another process a moment ago is kept.
        IniDocument document;
        // A file we cannot read is left alone: rewriting it would throw away what it holds.
        if (document.Load(target) == IniDocument::LoadStatus::Failed) {
            if (reason)
                *reason = QStringLiteral("cannot read the existing file: %1")
                              .arg(document.FailureReason());
            return false;
        }
        if (!apply(document)) {
            if (reason) *reason = QStringLiteral("nothing to write");
            return false;
        }
        const std::optional<std::string> text = document.Serialize();
        if (!text) {
            if (reason)
                *reason = QStringLiteral("the new text would exceed %1 bytes or memory ran out")
                              .arg(kIniFileSizeLimit);
            return false;
        }
        return temporary.Commit(*text, reason);
    } catch (const std::exception&) {
        if (reason) *reason = QStringLiteral("out of memory");
        return false;
    }
}

bool RemoveStaleIniTemporary(const QString& path) {
    const QByteArray name = QFile::encodeName(IniTemporaryPath(path));
    // Read-only is enough for the lock, and opens a temporary whatever its permissions.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    bool removed = false;
    // A held lock means a save is under way (another Orvex sharing the folder): not stale.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
            ::lstat(name.constData(), &named) == 0 && sameFile(held, named))
            removed = ::unlink(name.constData()) == 0;
    }
    ::close(fd);
    return removed;
}

IniDocument LoadIniForStart(const QString& path) {
    RemoveStaleIniTemporary(path);
    IniDocument document;
    document.Load(path);
    return document;
}

int SaveIniRecord(const QString& path, const std::function<void(IniWriter&)>& fill) {
    bool everyKey = true;
    QString reason;
    const bool written = UpdateIniFile(
        path,
        [&](IniDocument& document) {
            IniWriter writer(document);
            fill(writer);
            everyKey = writer.ok();
            return true;
        },
        &reason);
    if (!written) {
        if (const IniSaveFailureHandler& handler = failureHandler()) handler(path, reason);
        return -1;
    }
    return everyKey ? 0 : -1;
}

void SetIniSaveFailureHandler(IniSaveFailureHandler handler) {
    failureHandler() = std::move(handler);
}

}  // namespace orvex
