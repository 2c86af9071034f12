#include "app/terminal_log.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstring>

#include "engine/engine_log.h"
#include "platform/realtime/realtime_log.h"

namespace orvex {

namespace {

QtMessageHandler g_next = nullptr;

bool IsOperatorLine(QtMsgType type, const char* category) {
    if (type != QtInfoMsg && type != QtWarningMsg) return false;
    if (category == nullptr) return false;
    return std::strcmp(category, lcEngine().categoryName()) == 0 ||
           std::strcmp(category, lcLink().categoryName()) == 0 ||
           std::strcmp(category, lcRealtime().categoryName()) == 0;
}

void Terminal(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (!IsOperatorLine(type, context.category)) {
        if (g_next != nullptr) g_next(type, context, text);
        return;
    }
    std::FILE* out = type == QtInfoMsg ? stdout : stderr;
    const QByteArray line = text.toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), out);
    std::fflush(out);
}

}  // namespace

void InstallTerminalLog() {
    if (g_next != nullptr) return;
    g_next = qInstallMessageHandler(Terminal);
}

}  // namespace orvex
