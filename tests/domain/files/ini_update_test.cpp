// Whole-file saves: one replacement per save under one fixed temporary, stale temporaries,
// the write lock, and the failure report.

#include "domain/files/ini_update.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <functional>
#include <thread>
#include <vector>

#include "domain/files/ini_file.h"
#include "domain/files/keyboard_settings.h"
#include "domain/files/main_settings.h"
#include "domain/files/usbio_settings.h"
#include "support/temp_dir.h"

namespace orvex {
namespace {

class IniUpdateTest : public ::testing::Test {
protected:
    QString path(const QString& name = QStringLiteral("Orvex.ini")) const { return dir.file(name); }
    QStringList entries() const {
        return QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    }
    test::TempDir dir;
};

// How often the folder saw a file renamed onto `name` while `run` ran: a save that replaces
// the file once per key shows one rename per key.
int renamesOnto(const QString& folder, const QString& name, const std::function<void()>& run) {
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return -1;
    if (inotify_add_watch(fd, QFile::encodeName(folder).constData(), IN_MOVED_TO) < 0) {
        close(fd);
        return -1;
    }
    run();
    int count = 0;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        for (char* p = buffer; p < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            if (event->len > 0 && QString::fromUtf8(event->name) == name) ++count;
            p += sizeof(inotify_event) + event->len;
        }
    }
    close(fd);
    return count;
}

TEST_F(IniUpdateTest, EachWindowSaveReplacesItsFileExactlyOnce) {
    MainSettings main;
    main.IP = QStringLiteral("192.0.2.1");
    KeyBoardSettings keyboard;
    keyboard.Memo[2] = QStringLiteral("CQ CQ");
    const struct {
        const char* name;
        std::function<int(const QString&)> save;
    } saves[] = {
        {"Orvex.ini", [&](const QString& p) { return SaveMainSettings(p, main); }},
        {"Orvex.ini",
         [&](const QString& p) {
             return SaveFavorite(p, 2, {1, 40, 2, 5, 5, true});
         }},
        {"CwKeyBoard.ini", [&](const QString& p) { return SaveKeyBoardSettings(p, keyboard); }},
        {"USB_IO.ini", [&](const QString& p) { return SaveUsbIoSettings(p, {}, 0x81); }},
        {"USB_IO.ini", [&](const QString& p) { return SaveCurrentDevice(p, "B VID=1352"); }},
    };
    for (const auto& s : saves) {
        // Twice: the first save creates the file, the second replaces an existing one.
        for (int round = 0; round < 2; ++round) {
            int result = -7;
            EXPECT_EQ(renamesOnto(dir.path(), s.name, [&] { result = s.save(path(s.name)); }), 1)
                << s.name << " round " << round;
            EXPECT_EQ(result, 0) << s.name;
        }
    }
    EXPECT_EQ(LoadMainSettings(path()).IP, "192.0.2.1");
    EXPECT_EQ(LoadMainSettings(path()).FavoriteAry[1], (TFavorite{1, 40, 2, 5, 5, true}));
    EXPECT_EQ(LoadKeyBoardSettings(path("CwKeyBoard.ini")).Memo[2], "CQ CQ");
    EXPECT_EQ(LoadUsbIoSettings(path("USB_IO.ini")).TxPortJ1, 0x81);
    EXPECT_EQ(LoadUsbIoSettings(path("USB_IO.ini")).CurrentDevice, "B VID=1352");
    EXPECT_EQ(entries(), (QStringList{"CwKeyBoard.ini", "Orvex.ini", "USB_IO.ini"}));
}

TEST_F(IniUpdateTest, TemporaryHasOneFixedNameBesideTheFile) {
    EXPECT_EQ(IniTemporaryPath(path()), path() + ".tmp");
    // A symbolic link is followed: the temporary sits beside the file it names.
    ASSERT_TRUE(QDir(dir.path()).mkdir("real"));
    ASSERT_TRUE(QFile::link(path("real/Orvex.ini"), path()));
    EXPECT_EQ(IniTemporaryPath(path()), path("real/Orvex.ini") + ".tmp");
}

TEST_F(IniUpdateTest, SaveThroughASymbolicLinkKeepsTheLink) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("real"));
    ASSERT_TRUE(dir.write("real/Orvex.ini", "[Extra]\nnote=kept\n"));
    ASSERT_TRUE(QFile::link(path("real/Orvex.ini"), path()));
    ASSERT_EQ(SaveMainSettings(path(), MainSettings{}), 0);
    EXPECT_TRUE(QFileInfo(path()).isSymLink());
    EXPECT_TRUE(dir.read("real/Orvex.ini").startsWith("[Extra]\nnote=kept\n\n[Client]\n"));
    EXPECT_EQ(QDir(path("real")).entryList(QDir::Files | QDir::Hidden), QStringList{"Orvex.ini"});
}

TEST_F(IniUpdateTest, SaveOverAStaleTemporaryWritesTheFileAndLeavesNoTemporary) {
    ASSERT_TRUE(dir.write("Orvex.ini.tmp", QByteArray(100000, 'x')));  // longer than the file
    ASSERT_EQ(SaveMainSettings(path(), MainSettings{}), 0);
    EXPECT_EQ(LoadMainSettings(path()), MainSettings{});
    EXPECT_FALSE(dir.read("Orvex.ini").contains("xxx"));
    EXPECT_EQ(entries(), QStringList{"Orvex.ini"});
}

// A kill can leave a temporary with a read-only file's permissions; it must not block saves.
TEST_F(IniUpdateTest, ReadOnlyStaleTemporaryDoesNotBlockSaves) {
    ASSERT_TRUE(dir.write("Orvex.ini.tmp", "[Client]\nLeft="));
    ASSERT_EQ(chmod(QFile::encodeName(path("Orvex.ini.tmp")).constData(), 0444), 0);
    ASSERT_EQ(SaveMainSettings(path(), MainSettings{}), 0);
    EXPECT_EQ(entries(), QStringList{"Orvex.ini"});
    ASSERT_TRUE(dir.write("Orvex.ini.tmp", "x"));
    ASSERT_EQ(chmod(QFile::encodeName(path("Orvex.ini.tmp")).constData(), 0444), 0);
    EXPECT_TRUE(RemoveStaleIniTemporary(path()));
    EXPECT_EQ(entries(), QStringList{"Orvex.ini"});
}

TEST_F(IniUpdateTest, LoadAtStartRemovesAStaleTemporary) {
    const std::function<void(const QString&)> loads[] = {
        [](const QString& p) { (void)LoadClientPosition(p); },
        [](const QString& p) { (void)LoadMainSettings(p); },
        [](const QString& p) { (void)LoadKeyBoardSettings(p); },
        [](const QString& p) { (void)LoadUsbIoSettings(p); },
    };
    for (const auto& load : loads) {
        ASSERT_TRUE(dir.write("Orvex.ini", "[Client]\nLeft=5\n"));
        ASSERT_TRUE(dir.write("Orvex.ini.tmp", "[Client]\nLeft="));  // cut short by a kill
        load(path());
        EXPECT_EQ(entries(), QStringList{"Orvex.ini"});
        EXPECT_EQ(dir.read("Orvex.ini"), "[Client]\nLeft=5\n");
    }
}

TEST_F(IniUpdateTest, TemporaryInUseOrNotAFileIsNotRemoved) {
    // A save of another process holds the temporary's lock.
    ASSERT_TRUE(dir.write("Orvex.ini.tmp", "in progress"));
    const int fd = open(QFile::encodeName(path("Orvex.ini.tmp")).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    EXPECT_FALSE(RemoveStaleIniTemporary(path()));
    EXPECT_TRUE(QFile::exists(path("Orvex.ini.tmp")));
    close(fd);
    EXPECT_TRUE(RemoveStaleIniTemporary(path()));
    EXPECT_FALSE(QFile::exists(path("Orvex.ini.tmp")));
    EXPECT_FALSE(RemoveStaleIniTemporary(path()));  // nothing there

    ASSERT_TRUE(QDir(dir.path()).mkdir("Orvex.ini.tmp"));
    EXPECT_FALSE(RemoveStaleIniTemporary(path()));
    EXPECT_TRUE(QFileInfo(path("Orvex.ini.tmp")).isDir());
}

TEST_F(IniUpdateTest, SaveKeepsTheFilesPermissions) {
    ASSERT_EQ(SaveKeyBoardSettings(path("CwKeyBoard.ini"), {}), 0);
    const QByteArray name = QFile::encodeName(path("CwKeyBoard.ini"));
    ASSERT_EQ(chmod(name.constData(), 0640), 0);
    ASSERT_EQ(SaveKeyBoardSettings(path("CwKeyBoard.ini"), {}), 0);
    struct stat st {};
    ASSERT_EQ(stat(name.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Two writers of the same file (threads here; two Orvex processes behave the same, the lock is
// on the file) never lose each other's keys: each loads the file under the lock.
TEST_F(IniUpdateTest, ConcurrentWritersLoseNoKey) {
    constexpr int kRounds = 40;
    auto writer = [&](const QString& key) {
        for (int i = 1; i <= kRounds; ++i) ASSERT_EQ(WriteIniInteger(path(), "S", key, i), 0);
    };
    auto counter = [&](const QString& key) {
        for (int i = 1; i <= kRounds; ++i) {
            ASSERT_TRUE(UpdateIniFile(path(), [&](IniDocument& d) {
                return d.WriteInteger("C", key, d.ReadInteger("C", key, 0) + 1);
            }));
        }
    };
    std::vector<std::thread> threads;
    threads.emplace_back(writer, QStringLiteral("a"));
    threads.emplace_back(writer, QStringLiteral("b"));
    threads.emplace_back(counter, QStringLiteral("n"));
    threads.emplace_back(counter, QStringLiteral("n"));
    for (auto& t : threads) t.join();
    EXPECT_EQ(ReadIniInteger(path(), "S", "a", 0), kRounds);
    EXPECT_EQ(ReadIniInteger(path(), "S", "b", 0), kRounds);
    EXPECT_EQ(ReadIniInteger(path(), "C", "n", 0), 2 * kRounds);
    EXPECT_EQ(entries(), QStringList{"Orvex.ini"});
}

TEST_F(IniUpdateTest, CancelledUpdateWritesNothing) {
    ASSERT_TRUE(dir.write("Orvex.ini", "[S]\nk=1\n"));
    QString reason;
    EXPECT_FALSE(UpdateIniFile(
        path(), [](IniDocument& d) { return d.WriteInteger("S", "k", 2) && false; }, &reason));
    EXPECT_EQ(dir.read("Orvex.ini"), "[S]\nk=1\n");
    EXPECT_EQ(entries(), QStringList{"Orvex.ini"});
}

// A save that cannot reach the disk names the file and the reason to the failure handler, once
// per save, and leaves the old file and no temporary. Folder permissions do not stop root, so the
// failures are made with things in the way that stop anyone.
TEST_F(IniUpdateTest, FailedSaveIsReportedWithFileAndReason) {
    struct Report {
        QString path;
        QString reason;
    };
    std::vector<Report> reports;
    SetIniSaveFailureHandler([&](const QString& p, const QString& reason) {
        reports.push_back({p, reason});
    });
    struct Reset {
        ~Reset() { SetIniSaveFailureHandler({}); }
    } reset;

    // Each case in a folder of its own; `target` is the file the save is asked to write.
    const struct {
        const char* what;
        const char* target;
        const char* inTheWay;  // a folder made at this path first, or nullptr
        const char* reasonContains;
    } cases[] = {
        {"temporary is a folder", "a/Orvex.ini", "a/Orvex.ini.tmp", "directory"},
        {"file is a folder", "b/Orvex.ini", "b/Orvex.ini",
         "cannot read the existing file: not a regular file"},
        {"folder is missing", "c/gone/Orvex.ini", "c", "No such file or directory"},
    };
    for (const auto& c : cases) {
        const QString target = path(c.target);
        ASSERT_TRUE(QDir().mkpath(path(c.inTheWay)));
        const QString folder = QFileInfo(path(c.inTheWay)).path();
        const auto listing = [&] {
            return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        };
        const QStringList before = listing();
        reports.clear();
        EXPECT_EQ(SaveMainSettings(target, MainSettings{}), -1) << c.what;
        ASSERT_EQ(reports.size(), 1u) << c.what;
        EXPECT_EQ(reports[0].path, target) << c.what;
        EXPECT_TRUE(reports[0].reason.contains(QLatin1String(c.reasonContains)))
            << c.what << ": " << reports[0].reason.toStdString();
        EXPECT_EQ(listing(), before) << c.what;
    }

    // The single-key operations keep their contract: -1, and no report.
    reports.clear();
    EXPECT_EQ(WriteIniInteger(path("gone/x.ini"), "S", "k", 1), -1);
    EXPECT_TRUE(reports.empty());
}

}  // namespace
}  // namespace orvex
