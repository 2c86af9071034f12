// The source tree is ordered by layer, and each layer may lean only on the layers below it:
//
//   app  ->  ui  ->  engine/api  ->  domain
//    \        \___________________/    ^
//     \-> engine ----------------------/
//             \-> platform            |
//   station ----/----------------------/
//
// The platform layer wraps devices, threads and system services and knows no keying rule. The
// station (orvex-keyd) stands beside the client: it leans on domain and platform, never on the
// client's engine or windows.
//
// A window that reached into the engine's threads, or a pure rule that opened a device, would
// quietly undo what the layout promises. This test reads every project include line under src/
// and fails on an arrow the layout does not allow. Every include is written from src/, so a
// line without a folder is an arrow the test could not judge, and fails too.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <map>
#include <vector>

namespace {

// A file's layer: the longest matching prefix of its path under the source root.
const std::vector<QString> kLayers = {"src/domain/", "src/platform/", "src/engine/api/",
                                      "src/engine/", "src/ui/",       "src/app/",
                                      "src/station/"};

// What each layer may include (folders under src/, as include lines name them).
const std::map<QString, QStringList> kAllowed = {
    {"src/domain/", {"domain/"}},
    {"src/platform/", {"platform/"}},
    {"src/engine/api/", {"engine/api/", "domain/"}},
    {"src/engine/", {"engine/", "platform/", "domain/"}},
    {"src/ui/", {"ui/", "engine/api/", "domain/"}},
    {"src/app/", {"app/", "ui/", "engine/", "platform/", "domain/"}},
    {"src/station/", {"station/", "domain/", "platform/"}},
};

QString LayerOf(const QString& relativePath) {
    QString best;
    for (const QString& layer : kLayers)
        if (relativePath.startsWith(layer) && layer.size() > best.size()) best = layer;
    return best;
}

// The one include without a folder: the header uic makes from a window's Designer form, which
// the build writes where only a bare name finds it.
bool GeneratedForm(const QString& include) {
    static const QRegularExpression form(R"re(^ui_[a-z_]+\.h$)re");
    return form.match(include).hasMatch();
}

bool Allowed(const QString& layer, const QString& include) {
    if (layer == QLatin1String("src/ui/") && GeneratedForm(include)) return true;
    for (const QString& prefix : kAllowed.at(layer)) {
        if (include.startsWith(prefix)) return true;
    }
    return false;
}

struct Violation {
    QString file;
    QString include;
};

std::vector<Violation> CheckTree(const QString& root) {
    static const QRegularExpression includeLine(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<Violation> out;
    QDirIterator it(root + "/src", {"*.h", "*.cpp"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        const QString layer = LayerOf(relative);
        if (layer.isEmpty()) continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const auto match = includeLine.match(QString::fromUtf8(line));
            if (match.hasMatch() && !Allowed(layer, match.captured(1)))
                out.push_back({relative, match.captured(1)});
        }
    }
    return out;
}

TEST(IncludeRules, EveryIncludePointsDownTheLayers) {
    const std::vector<Violation> violations = CheckTree(QStringLiteral(ORVEX_SOURCE_DIR));
    for (const Violation& v : violations)
        ADD_FAILURE() << v.file.toStdString() << " includes " << v.include.toStdString();
    EXPECT_TRUE(violations.empty());
}

// The rule table itself: a window reaching the engine's threads and a pure rule opening a
// device are what the layout exists to stop.
TEST(IncludeRules, TableRefusesUpwardAndSidewaysArrows) {
    struct Case {
        const char* layer;
        const char* include;
        bool allowed;
    };
    const Case cases[] = {
        {"src/ui/", "engine/api/keyer_link.h", true},
        {"src/ui/", "engine/engine.h", false},
        {"src/ui/", "platform/audio/sidetone.h", false},
        {"src/ui/", "app/orvex_application.h", false},
        {"src/domain/", "platform/hid/virtual_board.h", false},
        {"src/domain/", "engine/api/engine_types.h", false},
        {"src/engine/api/", "engine/engine.h", false},
        {"src/engine/", "ui/main_window/orvex_form.h", false},
        {"src/platform/", "engine/usb_io_link.h", false},
        {"src/platform/", "domain/keyer/paddle_keyer.h", false},
        {"src/app/", "engine/engine.h", true},
        {"src/station/", "domain/morse/morse_table.h", true},
        {"src/station/", "platform/realtime/mono_clock.h", true},
        {"src/station/", "station/gate/client_gate.h", true},
        {"src/station/", "engine/engine.h", false},
        {"src/station/", "engine/api/engine_types.h", false},
        {"src/station/", "ui/controls/gx_button.h", false},
        {"src/engine/", "station/key_server.h", false},
        {"src/domain/", "station/lines/key_lines.h", false},
        // A bare include names no layer: it is refused wherever it is written.
        {"src/station/", "client_gate.h", false},
        {"src/domain/", "morse_table.h", false},
        {"src/ui/", "ui_orvex_form.h", true},
        {"src/station/", "ui_orvex_form.h", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Allowed(c.layer, c.include), c.allowed) << c.layer << " -> " << c.include;
}

}  // namespace
