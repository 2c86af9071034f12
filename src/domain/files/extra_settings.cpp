#include "domain/files/extra_settings.h"

#include <QFileInfo>
#include <algorithm>

#include "domain/files/ini_document.h"
#include "domain/files/ini_update.h"

namespace orvex {
namespace {

const QString kSidetone = QStringLiteral("Sidetone");
const QString kOutput = QStringLiteral("Output");
const QString kLatencyFrames = QStringLiteral("LatencyFrames");
const QString kRiseFallMs = QStringLiteral("RiseFallMs");
const QString kLoggers = QStringLiteral("Loggers");
const QString kCwdaemon = QStringLiteral("Cwdaemon");
const QString kRigctld = QStringLiteral("Rigctld");

}  // namespace

ExtraSettings LoadExtraSettings(const QString& path) {
    ExtraSettings s;
    const IniDocument d = LoadIniForStart(path);
    if (d.Status() != IniDocument::LoadStatus::Ok) return s;  // unreadable: the defaults hold
    s.Output = d.ReadString(kSidetone, kOutput, s.Output);
    s.LatencyFrames = std::clamp(d.ReadInteger(kSidetone, kLatencyFrames, s.LatencyFrames),
                                 kMinLatencyFrames, kMaxLatencyFrames);
    s.RiseFallMs =
        std::clamp(d.ReadInteger(kSidetone, kRiseFallMs, s.RiseFallMs), 0, kMaxRiseFallMs);
    s.Cwdaemon = d.ReadString(kLoggers, kCwdaemon, s.Cwdaemon);
    s.Rigctld = d.ReadString(kLoggers, kRigctld, s.Rigctld);
    return s;
}

namespace {

void Fill(IniWriter& w, const ExtraSettings& s) {
    w.str(kSidetone, kOutput, s.Output);
    w.integer(kSidetone, kLatencyFrames, s.LatencyFrames);
    w.integer(kSidetone, kRiseFallMs, s.RiseFallMs);
    w.str(kLoggers, kCwdaemon, s.Cwdaemon);
    w.str(kLoggers, kRigctld, s.Rigctld);
}

}  // namespace

int SaveExtraSettings(const QString& path, const ExtraSettings& s) {
    return SaveIniRecord(path, [&](IniWriter& w) { Fill(w, s); });
}

bool CreateExtraSettingsIfMissing(const QString& path) {
    if (QFileInfo::exists(path)) return false;
    return UpdateIniFile(path, [](IniDocument& d) {
        // Another process may have written it meanwhile: its values stay.
        if (!d.Entries().empty()) return false;
        IniWriter w(d);
        Fill(w, ExtraSettings{});
        return w.ok();
    });
}

}  // namespace orvex
