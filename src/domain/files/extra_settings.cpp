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
const QString kReceive = QStringLiteral("ReceiveAudio");
const QString kEnabled = QStringLiteral("Enabled");
const QString kVolume = QStringLiteral("Volume");
const QString kMute = QStringLiteral("MuteWhileKeying");
const QString kHangMs = QStringLiteral("HangMs");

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
    s.ReceiveEnabled = d.ReadBool(kReceive, kEnabled, s.ReceiveEnabled);
    s.ReceiveVolume = std::clamp(d.ReadInteger(kReceive, kVolume, s.ReceiveVolume), 0, 100);
    s.ReceiveMuteWhileKeying = d.ReadBool(kReceive, kMute, s.ReceiveMuteWhileKeying);
    s.ReceiveHangMs =
        std::clamp(d.ReadInteger(kReceive, kHangMs, s.ReceiveHangMs), 0, kMaxReceiveHangMs);
    return s;
}

namespace {

void Fill(IniWriter& w, const ExtraSettings& s) {
    w.str(kSidetone, kOutput, s.Output);
    w.integer(kSidetone, kLatencyFrames, s.LatencyFrames);
    w.integer(kSidetone, kRiseFallMs, s.RiseFallMs);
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
