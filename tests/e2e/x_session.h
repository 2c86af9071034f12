#pragma once
// A virtual X display of its own (Xvfb, on a display number the server picks) with a real
// window manager (openbox) on it, and xdotool to drive the pointer and read window positions:
// what a frameless window does when a window manager takes part cannot be seen offscreen.

#include <QPoint>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include "processes.h"

namespace orvex::e2e {

class XSession {
public:
    ~XSession() {
        wm_.Signal(SIGTERM);
        xvfb_.Signal(SIGTERM);
    }

    // Starts the display and the window manager; false (with a test failure) when either
    // cannot be started.
    bool Start() {
        // -displayfd: the server writes the number it chose once it accepts clients.
        if (!xvfb_.Start(
                QStringLiteral("Xvfb"),
                {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                 QStringLiteral("0"), QStringLiteral("1920x1200x24"), QStringLiteral("-nolisten"),
                 QStringLiteral("tcp")}))
            return false;
        static const QRegularExpression number(QStringLiteral("^(\\d+)\\s*$"));
        QRegularExpressionMatch m;
        WaitUntil([&] {
            m = number.match(xvfb_.Out());
            return m.hasMatch() || !xvfb_.Running();
        });
        if (!m.hasMatch()) {
            ADD_FAILURE() << "Xvfb did not start: " << qPrintable(xvfb_.Err());
            return false;
        }
        display_ = QStringLiteral(":") + m.captured(1);

        if (!wm_.Start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")}, Env()))
            return false;
        // The manager is ready once it has announced itself on the root window.
        const bool ready = WaitUntil([&] {
            return Run(QStringLiteral("xprop"),
                       {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                       .contains(QStringLiteral("window id")) ||
                   !wm_.Running();
        });
        if (!ready || !wm_.Running()) {
            ADD_FAILURE() << "openbox did not start: " << qPrintable(wm_.Err());
            return false;
        }
        return true;
    }

    // The environment of a program on this display.
    QProcessEnvironment Env() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display_);
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("XAUTHORITY"));
        return env;
    }

    // Runs a command on the display and returns what it printed.
    QString Run(const QString& program, const QStringList& args) const {
        QProcess p;
        p.setProcessEnvironment(Env());
        p.start(program, args);
        if (!p.waitForFinished(kWaitCapMs)) {
            p.kill();
            p.waitForFinished();
        }
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    // xdotool with the given commands (chained in one run, as xdotool allows).
    void Xdotool(const QStringList& args) const { Run(QStringLiteral("xdotool"), args); }

    // The X window of the visible top-level window titled exactly `title` (empty when none).
    QString FindWindow(const QString& title) const {
        QString id;
        WaitUntil([&] {
            id =
                Run(QStringLiteral("xdotool"),
                    {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                     QStringLiteral("--name"),
                     QStringLiteral("^") + QRegularExpression::escape(title) + QStringLiteral("$")})
                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                    .value(0);
            return !id.isEmpty();
        });
        return id;
    }

    // Where the window's top-left corner is on the screen, as the X server has it.
    QPoint Position(const QString& window) const {
        static const QRegularExpression at(QStringLiteral("Position: (-?\\d+),(-?\\d+)"));
        const QRegularExpressionMatch m =
            at.match(Run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), window}));
        return m.hasMatch() ? QPoint(m.captured(1).toInt(), m.captured(2).toInt()) : QPoint();
    }

    // The position once it has stopped changing for a moment (a window manager moves a window
    // a little after the pointer).
    QPoint SettledPosition(const QString& window) const {
        QPoint last = Position(window);
        for (int i = 0; i < 50; ++i) {
            QThread::msleep(100);
            const QPoint now = Position(window);
            if (now == last) return now;
            last = now;
        }
        return last;
    }

private:
    Child xvfb_;
    Child wm_;
    QString display_;
};

}  // namespace orvex::e2e
