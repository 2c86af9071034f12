/*
 * Translates between the main window's settings record and its INI file, and handles the numbered
 * favorite slots kept in the same file. Loading reads the file once into a document and picks
 * every field from it, favorites included. Saving sets the window's own keys in one replacement
 * but leaves the favorites alone, as those are written one slot at a time by SaveFavorite. Key
 * names are repeated in the load and save functions and have to match, or a saved value would come
 * back as its default.
 */
#include "domain/files/main_settings.h"

#include <cstdint>
#include <limits>

#include "domain/files/ini_document.h"
#include "domain/files/ini_update.h"

namespace orvex {
namespace {

const QString kClient = QStringLiteral("Client");
const QString kTargetServer = QStringLiteral("TargetServer");
const QString kControlSw = QStringLiteral("ControlSw");
const QString kSideTone = QStringLiteral("SideTone");
const QString kKeyPort = QStringLiteral("KeyPort");
const QString kDashPort = QStringLiteral("DashPort");
const QString kActiveTimeSection = QStringLiteral("ActiveTime");
const QString kKeyMode = QStringLiteral("KeyMode");

constexpr int kDefaultActiveTimeSeconds = 5;

// Switch indexes 0 to 3 become the keys SW4 to SW7, and the labels SW4-Label to SW7-Label.
QString swKey(int index) { return QStringLiteral("SW%1").arg(index + 4); }
QString swLabelKey(int index) { return QStringLiteral("SW%1-Label").arg(index + 4); }
QString favoriteSection(int slot) { return QStringLiteral("Favorite%1").arg(slot); }

// Seconds in the file, milliseconds in memory. A value whose milliseconds overflow 32 bits
// would wrap to a meaningless (possibly negative) interval; it counts as unusable instead.
int activeTimeFromSeconds(int seconds) {
    // Widened to 64 bits before multiplying, so that the range check sees the true product:
    // 2147483 s gives 2147483000 ms and fits, while 2147484 s exceeds 2147483647 and falls back to
    // 5000 ms.
    const std::int64_t ms = static_cast<std::int64_t>(seconds) * 1000;
    if (ms > std::numeric_limits<std::int32_t>::max() ||
        ms < std::numeric_limits<std::int32_t>::min())
        return kDefaultActiveTimeSeconds * 1000;
    return static_cast<int>(ms);
}

}  // namespace

// Speed 0 is the mark of an unused slot; it is also what favorite() yields when the slot's section
// has no Speed key.
bool IsEmpty(const TFavorite& favorite) { return favorite.Speed == 0; }

namespace {

ClientPosition clientPosition(const IniDocument& d) {
    ClientPosition p;
    p.Left = d.ReadInteger(kClient, QStringLiteral("Left"), 0);
    p.Top = d.ReadInteger(kClient, QStringLiteral("Top"), 0);
    return p;
}

TFavorite favorite(const IniDocument& d, int slot) {
    TFavorite f;
    // A slot outside 1..kFavoriteCount gives a default-constructed favorite without looking up any
    // key.
    if (slot < 1 || slot > kFavoriteCount) return f;
    const QString section = favoriteSection(slot);
    f.Mode = d.ReadInteger(section, QStringLiteral("MODE"), 0);
    f.Speed = d.ReadInteger(section, QStringLiteral("Speed"), 0);
    f.Ratio = d.ReadInteger(section, QStringLiteral("Ratio"), 0);
    f.DotSpace = d.ReadInteger(section, QStringLiteral("DotSpace"), 5);
    f.DashSpace = d.ReadInteger(section, QStringLiteral("DashSpace"), 5);
    f.Reverse = d.ReadBool(section, QStringLiteral("Reverse"), false);
    return f;
}

}  // namespace

ClientPosition LoadClientPosition(const QString& path) {
    return clientPosition(LoadIniForStart(path));
}

// Missing keys get the defaults given here. When the file exists but cannot be read, text and
// switches still get their defaults, but ReadInteger returns -1 for the plain integer fields.
MainSettings LoadMainSettings(const QString& path) {
    MainSettings s;
    const IniDocument d = LoadIniForStart(path);
    const ClientPosition client = clientPosition(d);
    s.Left = client.Left;
    s.Top = client.Top;

    s.IP = d.ReadString(kTargetServer, QStringLiteral("IP"), QString());
    s.Port = d.ReadString(kTargetServer, QStringLiteral("Port"), QStringLiteral("50004"));
    s.ID = d.ReadString(kTargetServer, QStringLiteral("ID"), QString());

    for (int i = 0; i < 4; ++i) {
        // A switch without a stored label shows its key name, so index 0 falls back to "SW4".
        s.SwLabel[i] = d.ReadString(kControlSw, swLabelKey(i), swKey(i));
        s.Sw[i] = d.ReadBool(kControlSw, swKey(i), false);
    }

    s.SideTone = d.ReadBool(kSideTone, QStringLiteral("SW"), true);
    // The key's spelling is part of the file format and is the same in SaveMainSettings; changing
    // it would make existing files read as 800.
    s.Frequency = d.ReadString(kSideTone, QStringLiteral("Freqency"), QStringLiteral("800"));
    s.Volume = d.ReadInteger(kSideTone, QStringLiteral("Volume"), 30);
    s.SampleRate = d.ReadInteger(kSideTone, QStringLiteral("SampleRate"), 48000);

    // Both ports use the key J2 and are told apart only by their section.
    s.DotIO = d.ReadInteger(kKeyPort, QStringLiteral("J2"), 3);
    s.DashIO = d.ReadInteger(kDashPort, QStringLiteral("J2"), 2);
    s.ActiveTime = activeTimeFromSeconds(
        d.ReadInteger(kActiveTimeSection, QStringLiteral("Time(S)"), kDefaultActiveTimeSeconds));

    s.Mode = d.ReadInteger(kKeyMode, QStringLiteral("MODE"), 0);
    s.Speed = d.ReadInteger(kKeyMode, QStringLiteral("Speed"), 50);
    s.Contact = d.ReadInteger(kKeyMode, QStringLiteral("Contact"), 0);
    s.Ratio = d.ReadInteger(kKeyMode, QStringLiteral("Ratio"), 0);
    s.DotSpace = d.ReadInteger(kKeyMode, QStringLiteral("DotSpace"), 5);
    s.DashSpace = d.ReadInteger(kKeyMode, QStringLiteral("DashSpace"), 5);
    s.Reverse = d.ReadBool(kKeyMode, QStringLiteral("Reverse"), false);
    s.StereoPlug = d.ReadBool(kKeyMode, QStringLiteral("StereoPlug"), true);
    s.Local = d.ReadBool(kKeyMode, QStringLiteral("Local"), true);
    s.KeyBoard = d.ReadBool(kKeyMode, QStringLiteral("KeyBoard"), true);

    // Slots count from 1 and the array from 0, so Favorite1 lands in FavoriteAry[0].
    for (int slot = 1; slot <= kFavoriteCount; ++slot) s.FavoriteAry[slot - 1] = favorite(d, slot);
    return s;
}

// FavoriteAry is not written: changes made to it in memory reach the file only through
// SaveFavorite. The Favorite sections already in the file are kept, because the save changes keys
// in the loaded document and does not build a new one.
int SaveMainSettings(const QString& path, const MainSettings& s) {
    return SaveIniRecord(path, [&s](IniWriter& w) {
        w.integer(kClient, QStringLiteral("Left"), s.Left);
        w.integer(kClient, QStringLiteral("Top"), s.Top);

        w.str(kTargetServer, QStringLiteral("IP"), s.IP);
        w.str(kTargetServer, QStringLiteral("Port"), s.Port);
        w.str(kTargetServer, QStringLiteral("ID"), s.ID);

        for (int i = 0; i < 4; ++i) {
            w.str(kControlSw, swLabelKey(i), s.SwLabel[i]);
            w.boolean(kControlSw, swKey(i), s.Sw[i]);
        }

        w.boolean(kSideTone, QStringLiteral("SW"), s.SideTone);
        w.str(kSideTone, QStringLiteral("Freqency"), s.Frequency);
        w.integer(kSideTone, QStringLiteral("Volume"), s.Volume);
        w.integer(kSideTone, QStringLiteral("SampleRate"), s.SampleRate);

        w.integer(kKeyPort, QStringLiteral("J2"), s.DotIO);
        w.integer(kDashPort, QStringLiteral("J2"), s.DashIO);
        // Back to whole seconds, the reverse of activeTimeFromSeconds. The division drops any
        // remainder: 5000 is stored as 5, and so is 5999.
        w.integer(kActiveTimeSection, QStringLiteral("Time(S)"), s.ActiveTime / 1000);

        w.integer(kKeyMode, QStringLiteral("MODE"), s.Mode);
        w.integer(kKeyMode, QStringLiteral("Speed"), s.Speed);
        w.integer(kKeyMode, QStringLiteral("Contact"), s.Contact);
        w.integer(kKeyMode, QStringLiteral("Ratio"), s.Ratio);
        w.integer(kKeyMode, QStringLiteral("DotSpace"), s.DotSpace);
        w.integer(kKeyMode, QStringLiteral("DashSpace"), s.DashSpace);
        w.boolean(kKeyMode, QStringLiteral("Reverse"), s.Reverse);
        // In the other modes the switch is forced on; the file keeps the choice made for mode 0.
        if (s.Mode == 0) w.boolean(kKeyMode, QStringLiteral("StereoPlug"), s.StereoPlug);
        w.boolean(kKeyMode, QStringLiteral("Local"), s.Local);
        w.boolean(kKeyMode, QStringLiteral("KeyBoard"), s.KeyBoard);
    });
}

TFavorite LoadFavorite(const QString& path, int slot) {
    IniDocument d;
    // A plain load, without the stale-temporary removal that LoadIniForStart does for a window's
    // start.
    d.Load(path);
    return favorite(d, slot);
}

int SaveFavorite(const QString& path, int slot, const TFavorite& f) {
    // Refused before the file is opened, so a bad slot never creates a section such as Favorite0.
    // This -1 is not reported to the save-failure handler, unlike a file that could not be
    // replaced.
    if (slot < 1 || slot > kFavoriteCount) return -1;
    const QString section = favoriteSection(slot);
    // All six keys go into one replacement of the file, so a crash cannot leave a slot with a mix
    // of old and new values.
    return SaveIniRecord(path, [&](IniWriter& w) {
        w.integer(section, QStringLiteral("MODE"), f.Mode);
        w.integer(section, QStringLiteral("Speed"), f.Speed);
        w.integer(section, QStringLiteral("Ratio"), f.Ratio);
        w.integer(section, QStringLiteral("DotSpace"), f.DotSpace);
        w.integer(section, QStringLiteral("DashSpace"), f.DashSpace);
        w.boolean(section, QStringLiteral("Reverse"), f.Reverse);
    });
}

}  // namespace orvex
