#include "app/no_display.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>

namespace orvex {

namespace {

struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};

// Only touched on the main thread while the application object is being built.
QtMessageHandler g_previous = nullptr;
QList<HeldMessage>* g_held = nullptr;

void WhileStarting(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        // Qt would abort once this returns; nothing has been started that needs an orderly end.
        std::fputs(kNoDisplayLine, stderr);
        std::fflush(stderr);
        std::_Exit(1);
    }
    g_held->append({type, QByteArray(context.category ? context.category : "default"), text});
}

}  // namespace

void ExitCleanlyWithoutDisplay() {
    if (g_held) return;
    g_held = new QList<HeldMessage>;
    g_previous = qInstallMessageHandler(WhileStarting);
}

void DisplayFound() {
    if (!g_held) return;
    qInstallMessageHandler(g_previous);
    for (const HeldMessage& m : *g_held) {
        const QMessageLogContext context(nullptr, 0, nullptr, m.category.constData());
        if (g_previous) {
            g_previous(m.type, context, m.text);
        } else {
            qt_message_output(m.type, context, m.text);
        }
    }
    delete g_held;
    g_held = nullptr;
    g_previous = nullptr;
}

}  // namespace orvex
