#include "domain/files/extra_settings.h"

#include <QFileInfo>
#include <algorithm>
#include <limits>
#include <optional>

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
const QString kReceive = QStringLiteral("ReceiveAudio");
const QString kEnabled = QStringLiteral("Enabled");
const QString kVolume = QStringLiteral("Volume");
const QString kMute = QStringLiteral("MuteWhileKeying");
const QString kHangMs = QStringLiteral("HangMs");

}  // namespace

ExtraSettings LoadExtraSettings(const QString& path, QStringList* problems) {
    ExtraSettings s;
    const IniDocument d = LoadIniForStart(path);
    if (d.Status() != IniDocument::LoadStatus::Ok) return s;  // unreadable: the defaults hold
    s.Output = d.ReadString(kSidetone, kOutput, s.Output);
    // A value the command line would refuse is not guessed at (a clamp would turn a typo of
    // 64 into 8192 frames): the default holds, and the operator is told which key and why.
    const auto number = [&](const QString& section, const QString& key, int lo, int hi, int& into) {
        const std::optional<QString> text = d.Value(section, key);
        if (!text || text->trimmed().isEmpty()) return;
        // Read as every other integer of the settings files (decimal, or 0x hex).
        constexpr int kNotANumber = std::numeric_limits<int>::min();
        const int v = d.ReadInteger(section, key, kNotANumber);
        if (v != kNotANumber && v >= lo && v <= hi) {
            into = v;
            return;
        }
        if (problems != nullptr)
            *problems << QStringLiteral(
                             "%1: [%2] %3=%4 is not a whole number from %5 to %6; "
                             "%7 used")
                             .arg(QFileInfo(path).fileName(), section, key, *text)
                             .arg(lo)
                             .arg(hi)
                             .arg(into);
    };
    number(kSidetone, kLatencyFrames, kMinLatencyFrames, kMaxLatencyFrames, s.LatencyFrames);
    number(kSidetone, kRiseFallMs, 0, kMaxRiseFallMs, s.RiseFallMs);
    s.ReceiveEnabled = d.ReadBool(kReceive, kEnabled, s.ReceiveEnabled);
    number(kReceive, kVolume, 0, 100, s.ReceiveVolume);
    s.ReceiveMuteWhileKeying = d.ReadBool(kReceive, kMute, s.ReceiveMuteWhileKeying);
    number(kReceive, kHangMs, 0, kMaxReceiveHangMs, s.ReceiveHangMs);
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
    w.boolean(kReceive, kEnabled, s.ReceiveEnabled);
    w.integer(kReceive, kVolume, s.ReceiveVolume);
    w.boolean(kReceive, kMute, s.ReceiveMuteWhileKeying);
    w.integer(kReceive, kHangMs, s.ReceiveHangMs);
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
