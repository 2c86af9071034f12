// The frameless windows moved by their custom title bars with a real window manager running:
// a click on the bar never starts a move, a drag moves the window by the pointer's way and ends
// with the release, and the program's idea of where the window is matches the screen's.

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include "processes.h"
#include "x_session.h"

namespace orvex::e2e {
namespace {

QString Num(int v) { return QString::number(v); }

TEST(TitleBarUnderAWindowManager, AClickNeverMovesTheWindowAndADragMovesItByThePointersWay) {
    XSession x;
    ASSERT_TRUE(x.Start());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcessEnvironment env = x.Env();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("orvex.app.debug=true"));
    Child orvex;
    ASSERT_TRUE(orvex.Start(
        BinaryDir() + QStringLiteral("/src/orvex"),
        {QStringLiteral("--config-dir"), dir.path(), QStringLiteral("--virtual-board")}, env));
    ASSERT_TRUE(orvex.WaitFor(QStringLiteral("orvex.app: board ready"))) << qPrintable(orvex.Err());

    QPoint mainWindowAt;
    for (const QString& title : {QStringLiteral("キーボード入力"), QStringLiteral("ORVEX V4.0")}) {
        SCOPED_TRACE(qPrintable(title));
        const QString id = x.FindWindow(title);
        ASSERT_FALSE(id.isEmpty());
        const QPoint start = x.SettledPosition(id);
        // On the bar's caption side, clear of the minimise and close boxes at its right end.
        const QPoint grab = start + QPoint(300, 20);

        // A click as quick as a synthetic one, then the pointer goes on elsewhere.
        x.Xdotool({QStringLiteral("mousemove"), Num(grab.x()), Num(grab.y()),
                   QStringLiteral("click"), QStringLiteral("1")});
        x.Xdotool({QStringLiteral("mousemove"), Num(grab.x() + 200), Num(grab.y() + 150)});
        EXPECT_EQ(x.SettledPosition(id), start) << "a click moved the window";

        // A drag with the button held down, in steps as a hand moves.
        const QPoint way(120, 60);
        x.Xdotool({QStringLiteral("mousemove"), Num(grab.x()), Num(grab.y()),
                   QStringLiteral("mousedown"), QStringLiteral("1")});
        for (int step = 1; step <= 6; ++step) {
            QThread::msleep(40);
            x.Xdotool({QStringLiteral("mousemove"), Num(grab.x() + way.x() * step / 6),
                       Num(grab.y() + way.y() * step / 6)});
        }
        x.SettledPosition(id);
        x.Xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        const QPoint moved = x.SettledPosition(id);
        EXPECT_NEAR(moved.x(), start.x() + way.x(), 2);
        EXPECT_NEAR(moved.y(), start.y() + way.y(), 2);

        // Released: the pointer no longer carries the window.
        x.Xdotool({QStringLiteral("mousemove"), Num(grab.x() + 400), Num(grab.y() + 300)});
        EXPECT_EQ(x.SettledPosition(id), moved) << "the window followed the pointer";
        if (title == QStringLiteral("ORVEX V4.0")) mainWindowAt = moved;
    }

    EXPECT_TRUE(orvex.StopWith(SIGTERM)) << qPrintable(orvex.Err());
    // The main window stores where the program believes it is: where the screen shows it.
    QFile ini(dir.filePath(QStringLiteral("Orvex.ini")));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(ini.readAll());
    static const QRegularExpression form(
        QStringLiteral("\\[Client\\]\\s*Left=(-?\\d+)\\s*Top=(-?\\d+)"));
    const QRegularExpressionMatch m = form.match(text);
    ASSERT_TRUE(m.hasMatch()) << qPrintable(text);
    EXPECT_EQ(QPoint(m.captured(1).toInt(), m.captured(2).toInt()), mainWindowAt);
}

}  // namespace
}  // namespace orvex::e2e
