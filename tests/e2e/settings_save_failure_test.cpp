// A save at exit that cannot reach the disk is one line on standard error naming the file and
// the reason; the program still ends as usual.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>

#include "processes.h"

namespace orvex::e2e {
namespace {

TEST(OrvexSaveFailure, FailedSaveAtExitIsOneLineNamingTheFileAndReason) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A folder where the temporary of the file must go stops the save for anyone, root too
    // (folder permissions would not).
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Orvex.ini.tmp")));

    Orvex orvex;
    ASSERT_TRUE(orvex.Start(dir.path()));
    ASSERT_TRUE(orvex.WaitReady()) << qPrintable(orvex.Err());
    EXPECT_TRUE(orvex.StopWith(SIGTERM)) << "exit " << orvex.ExitCode() << "\n"
                                         << qPrintable(orvex.Err());

    const QString file = dir.filePath(QStringLiteral("Orvex.ini"));
    QStringList lines;
    for (const QString& line : orvex.Err().split(QLatin1Char('\n')))
        if (line.contains(QLatin1String("not saved"))) lines << line;
    ASSERT_EQ(lines.size(), 1) << qPrintable(orvex.Err());
    EXPECT_EQ(lines[0],
              QStringLiteral("orvex: settings not saved to %1: Is a directory").arg(file));
    EXPECT_FALSE(QFile::exists(file));
    // The keyboard window's file is not in the way and was saved.
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("CwKeyBoard.ini"))));
}

}  // namespace
}  // namespace orvex::e2e
